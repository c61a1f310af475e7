// Menus and keys: the command table, and the menu model and key handling that read it.

#include "app/MainComponent.h"

#include "app/DesktopServices.h"
#include "app/MainCommands.h"
#include "app/MainKeys.h"
#include "app/MainStatusText.h"

namespace kst::ui
{
namespace
{

enum Menu : int
{
    noMenu = -1,
    fileMenu = 0,
    transportMenu = 1,
    editMenu = 2,
    compareMenu = 3,
    viewMenu = 4,
    helpMenu = 5
};

KeyBinding key (int code, KeyModifiers modifiers)
{
    return { code, false, modifiers };
}

/** A character key: compared case-blind, so that Shift with a letter acts like the letter. */
KeyBinding letter (char character, KeyModifiers modifiers = KeyModifiers::shiftOnly)
{
    return { character, true, modifiers };
}

std::function<bool (const MenuState&)> listeningModeIs (ChannelMode mode)
{
    return [mode] (const MenuState& s) { return s.listeningMode == mode; };
}

/** Fills in the row of the table just added; each setter returns the row for the next. */
struct RowEditor
{
    Command& command;

    RowEditor ruleAbove() const
    {
        command.separatorBefore = true;
        return *this;
    }
    RowEditor keys (std::vector<KeyBinding> bindings) const
    {
        command.keys = std::move (bindings);
        return *this;
    }
    RowEditor named (std::function<juce::String (const MenuState&)> nameFor) const
    {
        command.nameFor = std::move (nameFor);
        return *this;
    }
    RowEditor enabledWhen (std::function<bool (const MenuState&)> isEnabled) const
    {
        command.isEnabled = std::move (isEnabled);
        return *this;
    }
    RowEditor tickedWhen (std::function<bool (const MenuState&)> isTicked) const
    {
        command.isTicked = std::move (isTicked);
        return *this;
    }
    RowEditor keyOnlyWhenEnabled() const
    {
        command.keyNeedsEnabled = true;
        return *this;
    }
    void runs (std::function<void (MainComponent&)> run) const { command.run = std::move (run); }
};

} // namespace

const std::vector<Command>& commandTable()
{
    static const std::vector<Command> table = [] {
        using M = KeyModifiers;
        using K = juce::KeyPress;
        using S = const MenuState&;

        std::vector<Command> t;
        auto add = [&t] (int id, int menu, const juce::String& name, const juce::String& shortcut = {}) {
            t.push_back ({ .id = id, .menu = menu, .name = name, .shortcut = shortcut });
            return RowEditor { t.back() };
        };
        auto hasTracks = [] (S s) { return s.numTracks > 0; };
        auto hasSelection = [] (S s) { return s.selectedRow >= 0; };

        // File
        add (commandid::openAudioFiles, fileMenu, "Open Audio Files...", "Ctrl O")
            .keys ({ letter ('o', M::command) })
            .runs ([] (MainComponent& m) { m.chooseOpenFiles(); });
        add (commandid::restoreLastSession, fileMenu, "Restore Last Session")
            .ruleAbove()
            .enabledWhen ([] (S s) { return s.lastSessionExists; })
            .runs ([] (MainComponent& m) { m.openSessionFrom (MainComponent::lastSessionFile()); });
        add (commandid::settings, fileMenu, "Settings...", "Ctrl ,")
            .keys ({ key (',', M::command) })
            .runs ([] (MainComponent& m) { m.toggleSettings(); });
        add (commandid::checkForUpdates, fileMenu, "Check for Updates...")
            .runs ([] (MainComponent& m) {
                if (! checkForUpdatesNow())
                    m.setStatus (statustext::updatesUnavailable());
            });
        add (commandid::scanMissingFiles, fileMenu, "Scan for Missing Files...")
            .ruleAbove()
            .named ([] (S s) {
                auto text = juce::String ("Scan for Missing Files...");
                if (s.numMissingFiles > 0)
                    text << " (" << s.numMissingFiles << ")";
                return text;
            })
            .enabledWhen ([] (S s) { return s.numMissingFiles > 0; })
            .runs ([] (MainComponent& m) { m.scanForMissingFiles(); });
        // The window's close button takes the same road: the application shuts the window down
        // in order, and the session is kept on the way.
        add (commandid::quit, fileMenu, "Quit", "Ctrl+Q")
            .ruleAbove()
            .keys ({ letter ('q', M::command) })
            .runs ([] (MainComponent&) {
                if (auto* application = juce::JUCEApplicationBase::getInstance())
                    application->systemRequestedQuit();
            });

        // Transport
        add (commandid::playPause, transportMenu, "Play", "Space")
            .keys ({ key (K::spaceKey, M::none) })
            .named ([] (S s) { return juce::String (s.playing ? "Pause" : "Play"); })
            .runs ([] (MainComponent& m) {
                // A file replaced since its analysis is said and analysed again before it plays.
                if (const auto changed = m.checkForChangedFiles ({ m.selectedRow }); ! changed.isEmpty())
                    m.setStatus (statustext::changedSinceAnalysis (changed));
                m.audition.togglePlay();
            });
        add (commandid::loop, transportMenu, "Loop", "L")
            .keys ({ letter ('l') })
            .tickedWhen ([] (S s) { return s.looping; })
            .runs ([] (MainComponent& m) { m.audition.setLooping (! m.audition.looping); });
        add (commandid::modeMono, transportMenu, "Mono - sum (L+R)", "M")
            .ruleAbove()
            .keys ({ letter ('m') })
            .tickedWhen (listeningModeIs (ChannelMode::mono))
            .runs ([] (MainComponent& m) { m.toggleListeningMode (ChannelMode::mono); });
        add (commandid::modeDifference, transportMenu, "L-R - difference (side)", "D")
            .keys ({ letter ('d') })
            .tickedWhen (listeningModeIs (ChannelMode::leftMinusRight))
            .runs ([] (MainComponent& m) { m.toggleListeningMode (ChannelMode::leftMinusRight); });
        add (commandid::modePolarity, transportMenu, "Polarity flip", "P")
            .keys ({ letter ('p') })
            .tickedWhen (listeningModeIs (ChannelMode::polarity))
            .runs ([] (MainComponent& m) { m.toggleListeningMode (ChannelMode::polarity); });
        add (commandid::modeSwap, transportMenu, "Swap L / R", "X")
            .keys ({ letter ('x') })
            .tickedWhen (listeningModeIs (ChannelMode::swap))
            .runs ([] (MainComponent& m) { m.toggleListeningMode (ChannelMode::swap); });
        add (commandid::codecPreview, transportMenu, "AAC codec A/B", "C")
            .ruleAbove()
            .keys ({ letter ('c') })
            .tickedWhen ([] (S s) { return s.codecActive; })
            .runs ([] (MainComponent& m) { m.runCodecPreview(); });

        // Edit. Keys run these whatever the menu shows: with nothing selected they do nothing.
        add (commandid::selectAllTracks, editMenu, "Select All Tracks", "Ctrl+A")
            .keys ({ letter ('a', M::command) })
            .enabledWhen (hasTracks)
            .runs ([] (MainComponent& m) { m.table.selectAllRows(); });
        add (commandid::removeSelectedTracks, editMenu, "Remove Selected Tracks", "Delete")
            .keys ({ key (K::deleteKey, M::any), key (K::backspaceKey, M::any) })
            .enabledWhen (hasTracks)
            .runs ([] (MainComponent& m) { m.removeSelectedTracks(); });
        add (commandid::markPass, editMenu, "Mark PASS", "Return")
            .ruleAbove()
            .keys ({ key (K::returnKey, M::none) })
            .enabledWhen (hasSelection)
            .runs ([] (MainComponent& m) { m.setVerdictOn (m.selectedRow, Verdict::pass); });
        add (commandid::markFail, editMenu, "Mark FAIL", "F")
            .keys ({ letter ('f') })
            .enabledWhen (hasSelection)
            .runs ([] (MainComponent& m) { m.setVerdictOn (m.selectedRow, Verdict::fail); });

        // Compare
        add (commandid::compare, compareMenu, "Compare Selected Tracks (cycle A/B/C)", "B")
            .keys ({ letter ('b'), letter ('r') })
            .enabledWhen ([] (S s) { return s.numTracks >= 2; })
            .tickedWhen ([] (S s) { return s.compareActive; })
            .runs ([] (MainComponent& m) { m.abPressed(); });
        add (commandid::exportReport, compareMenu, "Export Report...")
            .ruleAbove()
            .runs ([] (MainComponent& m) { m.exportReport(); });

        // View
        add (commandid::mainFileView, viewMenu, "Main File View", "Esc")
            .keys ({ key (K::escapeKey, M::any) })
            .runs ([] (MainComponent& m) { m.showMainFileView(); });
        add (commandid::albumView, viewMenu, "Album View", "A")
            .keys ({ letter ('a') })
            .tickedWhen ([] (S s) { return s.albumShown; })
            .runs ([] (MainComponent& m) { m.toggleAlbumView(); });
        add (commandid::spectrogram, viewMenu, "Spectrogram")
            .tickedWhen ([] (S s) { return s.spectrogramShown; })
            .runs ([] (MainComponent& m) { m.inspector.toggleSpectrogram(); });
        add (commandid::specReference, viewMenu, "Delivery Reference")
            .ruleAbove()
            .tickedWhen ([] (S s) { return s.specReferenceShown; })
            .runs ([] (MainComponent& m) { m.toggleSpecReference(); });
        add (commandid::columns, viewMenu, "Columns...")
            .runs ([] (MainComponent& m) { m.table.showColumnChooser (&m.columnsButton); });

        // Help
        add (commandid::shortcuts, helpMenu, "Keyboard Shortcuts & Hidden Features", "?")
            .keys ({ letter ('?', M::any), key (K::F1Key, M::notCommand) })
            .tickedWhen ([] (S s) { return s.shortcutsShown; })
            .runs ([] (MainComponent& m) { m.toggleShortcuts(); });
        add (commandid::manual, helpMenu, "Kestrova Manual")
            .ruleAbove()
            .runs ([] (MainComponent& m) { m.openManual(); });

        // Keys only.
        add (commandid::nextMarker, noMenu, "Next issue marker")
            .keys ({ key (K::rightKey, M::none) })
            .runs ([] (MainComponent& m) { m.inspector.gotoMarker (1); });
        add (commandid::previousMarker, noMenu, "Previous issue marker")
            .keys ({ key (K::leftKey, M::none) })
            .runs ([] (MainComponent& m) { m.inspector.gotoMarker (-1); });
        add (commandid::selectPreviousTrack, noMenu, "Previous track")
            .keys ({ key (K::upKey, M::none) })
            .runs ([] (MainComponent& m) { m.selectAdjacentTrack (-1); });
        add (commandid::selectNextTrack, noMenu, "Next track")
            .keys ({ key (K::downKey, M::none) })
            .runs ([] (MainComponent& m) { m.selectAdjacentTrack (1); });
        add (commandid::notes, noMenu, "Notes")
            .keys ({ letter ('n') })
            .runs ([] (MainComponent& m) {
                m.setStatus ("Notes: not built yet. Verdicts persist per track; free-text notes are on the backlog");
            });
        // A digit picks that item of the profile box, and only while that many are loaded.
        for (int n = 1; n <= commandid::selectProfile5 - commandid::selectProfile1 + 1; ++n)
            add (commandid::selectProfile1 + n - 1, noMenu, "Profile " + juce::String (n))
                .keys ({ key ('0' + n, M::shiftOnly) })
                .enabledWhen ([n] (S s) { return n <= s.numProfiles; })
                .keyOnlyWhenEnabled()
                // Applied by the box's change handler on the next turn of the message loop.
                .runs ([n] (MainComponent& m) { m.profileBox.setSelectedId (n, juce::sendNotificationAsync); });
        return t;
    }();
    return table;
}

namespace
{
/** Runs a command key (one bound with Ctrl) before the text field that has the focus can type it: a
    field would otherwise insert the key's character (Ctrl+, types ","). Shared by every field;
    it finds the window from the field. */
class CommandKeysFirst : public juce::KeyListener
{
public:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
    {
        if (origin == nullptr || ! isCommandKey (key) || isFieldEditingKey (key))
            return false;
        auto* main = origin->findParentComponentOfClass<MainComponent>();
        return main != nullptr && main->keyPressed (key);
    }
};
} // namespace

void giveCommandKeysPrecedence (juce::Component& root)
{
    static CommandKeysFirst listener;
    if (dynamic_cast<juce::TextEditor*> (&root) != nullptr)
        root.addKeyListener (&listener);
    for (auto* child : root.getChildren())
        giveCommandKeysPrecedence (*child);
}

const Command* findCommand (int id)
{
    for (const auto& command : commandTable())
        if (command.id == id)
            return &command;
    return nullptr;
}

//==============================================================================
juce::StringArray MainComponent::MenuModel::getMenuBarNames()
{
    return menuBarNames();
}

juce::PopupMenu MainComponent::MenuModel::getMenuForIndex (int index, const juce::String& name)
{
    juce::ignoreUnused (name);
    juce::PopupMenu menu;

    for (const auto& item : menuItems (index, owner.getMenuState()))
    {
        if (item.isSeparator())
            menu.addSeparator();
        else
            menu.addItem (item.id, item.text, item.enabled, item.ticked);
    }

    return menu;
}

void MainComponent::MenuModel::menuItemSelected (int itemId, int menuIndex)
{
    juce::ignoreUnused (menuIndex);
    owner.runCommand (itemId);
}

MenuState MainComponent::getMenuState() const
{
    MenuState state;
    state.numTracks = static_cast<int> (model.tracks.size());
    state.selectedRow = selectedRow;
    state.playing = audition.isPlaying();
    state.looping = audition.looping;
    state.listeningMode = audition.channelMode.load (std::memory_order_relaxed);
    state.codecActive = isCodecActive();
    state.compareActive = ! getAbRows().empty();
    state.lastSessionExists = lastSessionFile().existsAsFile();
    state.numMissingFiles = sessions.getMissingFiles().size();
    state.albumShown = isAlbumViewShown();
    state.spectrogramShown = inspector.isSpectrogramShown();
    state.specReferenceShown = isSpecReferenceShown();
    state.shortcutsShown = isShortcutsShown();
    state.numProfiles = static_cast<int> (profiles.size());
    return state;
}

void MainComponent::runCommand (int commandId)
{
    if (const auto* command = findCommand (commandId))
        command->run (*this);
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto* command = commandForKey (key, getMenuState());
    if (command == nullptr)
        return false;
    command->run (*this);
    return true;
}

} // namespace kst::ui
