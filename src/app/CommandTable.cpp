// The main window's commands as data: one entry per command, with what each one does beside
// it, and the key listener that lets command keys reach the window before a text field.

#include "app/MainCommands.h"

#include "app/DesktopServices.h"
#include "app/MainComponent.h"
#include "app/MainStatusText.h"

namespace kst::ui
{
namespace
{

// Menu indices in menu-bar order, File first at 0; noMenu (-1) lies outside that range.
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

using M = KeyModifiers;
using K = juce::KeyPress;
using S = const MenuState&;

// The false flag makes this a key-code binding whose modifiers must match as given, unlike the
// case-blind character keys that letter() builds.
KeyBinding key (int code, KeyModifiers modifiers)
{
    return { code, false, modifiers };
}

/** A character key: compared case-blind, so that Shift with a letter acts like the letter. */
KeyBinding letter (char character, KeyModifiers modifiers = KeyModifiers::shiftOnly)
{
    // The default, shiftOnly, is what the plain letter keys (L, M, D, P and so on) use; Ctrl
    // letters such as Ctrl+O pass M::command instead.
    return { character, true, modifiers };
}

//==============================================================================
// When menu items are enabled or ticked, and the texts that follow the state.

bool hasTracks (S s)
{
    return s.numTracks > 0;
}

bool hasSelection (S s)
{
    // selectedRow is negative when no row is selected, so Mark PASS and Mark FAIL are greyed out
    // then.
    return s.selectedRow >= 0;
}

// One instantiation per mode gives each of the four listening-mode items its own tick test, all
// with the same signature.
template <ChannelMode mode>
bool listeningModeIs (S s)
{
    return s.listeningMode == mode;
}

/** A digit picks that item of the profile box, and only while that many are loaded. */
template <int n>
bool profileLoaded (S s)
{
    // Example: with 3 profiles loaded, profileLoaded<3> is true and profileLoaded<4> is false, so
    // the 4 key does nothing because the profile entries set keyNeedsEnabled.
    return n <= s.numProfiles;
}

juce::String playOrPause (S s)
{
    // Example: while playing the item reads "Pause"; when stopped it reads "Play", the same as the
    // entry's fixed name.
    return s.playing ? "Pause" : "Play";
}

juce::String scanMissingText (S s)
{
    auto text = juce::String ("Scan for Missing Files...");
    // The count is added only when it is above zero: 3 missing files give "Scan for Missing
    // Files... (3)". With none, the text is the plain name and the item is disabled by its
    // isEnabled test.
    if (s.numMissingFiles > 0)
        text << " (" << s.numMissingFiles << ")";
    return text;
}

//==============================================================================
// What the commands do, through the window's public operations.

void checkForUpdates (MainComponent& m)
{
    // When the check cannot be started, the status line says so; when it starts, nothing is shown
    // from here.
    if (! checkForUpdatesNow())
        m.setStatus (statustext::updatesUnavailable());
}

// The window's close button takes the same road: the application shuts the window down in
// order, and the session is kept on the way.
void quit (MainComponent&)
{
    // With no application instance the call does nothing.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

// Only the selected row is checked, passed as a one-element list. Any changed, missing or failed
// file is reported, and playback toggles whatever the check found.
void playPause (MainComponent& m)
{
    // A file replaced since its analysis is said and analysed again before it plays.
    if (const auto stale = m.checkForChangedFiles ({ m.getSelectedRow() }); ! stale.isEmpty())
        m.setStatus (statustext::changedOrMissing (stale.changed, stale.missing, stale.failed));
    m.getAudition().togglePlay();
}

void toggleLoop (MainComponent& m)
{
    auto& audition = m.getAudition();
    // Reads the public looping flag and sets its opposite, so a second L press restores the
    // earlier state.
    audition.setLooping (! audition.looping);
}

// The template fixes the mode at compile time, so each table entry names a function that takes
// only the window, like every other .run.
template <ChannelMode mode>
void toggleListeningMode (MainComponent& m)
{
    m.toggleListeningMode (mode);
}

template <Verdict verdict>
void markSelected (MainComponent& m)
{
    // The row is read when the key is pressed and handed to setVerdictOn unchanged; it is negative
    // when nothing is selected.
    m.setVerdictOn (m.getSelectedRow(), verdict);
}

void showNotesMessage (MainComponent& m)
{
    // The N key only sets this status text; no other state changes.
    m.setStatus ("Notes: not built yet. Verdicts persist per track; free-text notes are on the backlog");
}

/** Applied by the box's change handler on the next turn of the message loop. */
template <int n>
void pickProfile (MainComponent& m)
{
    // Because notification is asynchronous, the new profile is not yet in effect when this
    // returns, so nothing here may read it back.
    m.getProfileBox().setSelectedId (n, juce::sendNotificationAsync);
}

//==============================================================================
// The menu bar's items menu by menu in their order, then the commands of keys only. Keys run
// the Edit commands whatever the menu shows: with nothing selected they do nothing.
const std::vector<Command> table {
    // File
    { .id = commandid::openAudioFiles,
      .menu = fileMenu,
      .name = "Open Audio Files...",
      .shortcut = "Ctrl+O",
      .keys = { letter ('o', M::command) },
      .run = [] (MainComponent& m) { m.chooseOpenFiles(); } },
    { .id = commandid::restoreLastSession,
      .menu = fileMenu,
      .separatorBefore = true,
      .name = "Restore Last Session",
      .isEnabled = [] (S s) { return s.lastSessionExists; },
      .run = [] (MainComponent& m) { m.openSessionFrom (MainComponent::lastSessionFile()); } },
    { .id = commandid::settings,
      .menu = fileMenu,
      .name = "Settings...",
      .shortcut = "Ctrl+,",
      .keys = { key (',', M::command) },
      .run = [] (MainComponent& m) { m.toggleSettings(); } },
    { .id = commandid::checkForUpdates,
      .menu = fileMenu,
      .name = "Check for Updates...",
      .run = checkForUpdates },
    { .id = commandid::scanMissingFiles,
      .menu = fileMenu,
      .separatorBefore = true,
      .name = "Scan for Missing Files...",
      .nameFor = scanMissingText,
      .isEnabled = [] (S s) { return s.numMissingFiles > 0; },
      .run = [] (MainComponent& m) { m.scanForMissingFiles(); } },
    { .id = commandid::quit,
      .menu = fileMenu,
      .separatorBefore = true,
      .name = "Quit",
      .shortcut = "Ctrl+Q",
      .keys = { letter ('q', M::command) },
      .run = quit },

    // Transport
    { .id = commandid::playPause,
      .menu = transportMenu,
      .name = "Play",
      .shortcut = "Space",
      .keys = { key (K::spaceKey, M::none) },
      .nameFor = playOrPause,
      .run = playPause },
    { .id = commandid::loop,
      .menu = transportMenu,
      .name = "Loop",
      .shortcut = "L",
      .keys = { letter ('l') },
      .isTicked = [] (S s) { return s.looping; },
      .run = toggleLoop },
    { .id = commandid::modeMono,
      .menu = transportMenu,
      .separatorBefore = true,
      .name = "Mono - sum (L+R)",
      .shortcut = "M",
      .keys = { letter ('m') },
      .isTicked = listeningModeIs<ChannelMode::mono>,
      .run = toggleListeningMode<ChannelMode::mono> },
    { .id = commandid::modeDifference,
      .menu = transportMenu,
      .name = "L-R - difference (side)",
      .shortcut = "D",
      .keys = { letter ('d') },
      .isTicked = listeningModeIs<ChannelMode::leftMinusRight>,
      .run = toggleListeningMode<ChannelMode::leftMinusRight> },
    { .id = commandid::modePolarity,
      .menu = transportMenu,
      .name = "Polarity flip",
      .shortcut = "P",
      .keys = { letter ('p') },
      .isTicked = listeningModeIs<ChannelMode::polarity>,
      .run = toggleListeningMode<ChannelMode::polarity> },
    { .id = commandid::modeSwap,
      .menu = transportMenu,
      .name = "Swap L / R",
      .shortcut = "X",
      .keys = { letter ('x') },
      .isTicked = listeningModeIs<ChannelMode::swap>,
      .run = toggleListeningMode<ChannelMode::swap> },
    { .id = commandid::codecPreview,
      .menu = transportMenu,
      .separatorBefore = true,
      .name = "AAC codec A/B",
      .shortcut = "C",
      .keys = { letter ('c') },
      .isTicked = [] (S s) { return s.codecActive; },
      .run = [] (MainComponent& m) { m.runCodecPreview(); } },

    // Edit
    { .id = commandid::selectAllTracks,
      .menu = editMenu,
      .name = "Select All Tracks",
      .shortcut = "Ctrl+A",
      .keys = { letter ('a', M::command) },
      .isEnabled = hasTracks,
      .run = [] (MainComponent& m) { m.getTable().selectAllRows(); } },
    { .id = commandid::removeSelectedTracks,
      .menu = editMenu,
      .name = "Remove Selected Tracks",
      .shortcut = "Delete",
      .keys = { key (K::deleteKey, M::any), key (K::backspaceKey, M::any) },
      .isEnabled = hasTracks,
      .run = [] (MainComponent& m) { m.removeSelectedTracks(); } },
    { .id = commandid::markPass,
      .menu = editMenu,
      .separatorBefore = true,
      .name = "Mark PASS",
      .shortcut = "Return",
      .keys = { key (K::returnKey, M::none) },
      .isEnabled = hasSelection,
      .run = markSelected<Verdict::pass> },
    { .id = commandid::markFail,
      .menu = editMenu,
      .name = "Mark FAIL",
      .shortcut = "F",
      .keys = { letter ('f') },
      .isEnabled = hasSelection,
      .run = markSelected<Verdict::fail> },

    // Compare
    { .id = commandid::compare,
      .menu = compareMenu,
      .name = "Compare Selected Tracks (cycle A/B/C)",
      .shortcut = "B",
      .keys = { letter ('b'), letter ('r') },
      .isEnabled = [] (S s) { return s.numTracks >= 2; },
      .isTicked = [] (S s) { return s.compareActive; },
      .run = [] (MainComponent& m) { m.abPressed(); } },
    { .id = commandid::exportReport,
      .menu = compareMenu,
      .separatorBefore = true,
      .name = "Export Report...",
      .run = [] (MainComponent& m) { m.exportReport(); } },

    // View
    { .id = commandid::mainFileView,
      .menu = viewMenu,
      .name = "Main File View",
      .shortcut = "Esc",
      .keys = { key (K::escapeKey, M::any) },
      .run = [] (MainComponent& m) { m.showMainFileView(); } },
    { .id = commandid::albumView,
      .menu = viewMenu,
      .name = "Album View",
      .shortcut = "A",
      .keys = { letter ('a') },
      .isTicked = [] (S s) { return s.albumShown; },
      .run = [] (MainComponent& m) { m.toggleAlbumView(); } },
    { .id = commandid::spectrogram,
      .menu = viewMenu,
      .name = "Spectrogram",
      .isTicked = [] (S s) { return s.spectrogramShown; },
      .run = [] (MainComponent& m) { m.getInspector().toggleSpectrogram(); } },
    { .id = commandid::specReference,
      .menu = viewMenu,
      .separatorBefore = true,
      .name = "Delivery Reference",
      .isTicked = [] (S s) { return s.specReferenceShown; },
      .run = [] (MainComponent& m) { m.toggleSpecReference(); } },
    { .id = commandid::columns,
      .menu = viewMenu,
      .name = "Columns...",
      .run = [] (MainComponent& m) { m.showColumnChooser(); } },

    // Help
    { .id = commandid::shortcuts,
      .menu = helpMenu,
      .name = "Keyboard Shortcuts & Hidden Features",
      .shortcut = "?",
      .keys = { letter ('?', M::any), key (K::F1Key, M::notCommand) },
      .isTicked = [] (S s) { return s.shortcutsShown; },
      .run = [] (MainComponent& m) { m.toggleShortcuts(); } },
    { .id = commandid::manual,
      .menu = helpMenu,
      .separatorBefore = true,
      .name = "Kestrova Manual",
      .run = [] (MainComponent& m) { m.openManual(); } },

    // Keys only.
    { .id = commandid::nextMarker,
      .name = "Next issue marker",
      .keys = { key (K::rightKey, M::none) },
      .run = [] (MainComponent& m) { m.getInspector().gotoMarker (1); } },
    { .id = commandid::previousMarker,
      .name = "Previous issue marker",
      .keys = { key (K::leftKey, M::none) },
      .run = [] (MainComponent& m) { m.getInspector().gotoMarker (-1); } },
    { .id = commandid::selectPreviousTrack,
      .name = "Previous track",
      .keys = { key (K::upKey, M::none) },
      .run = [] (MainComponent& m) { m.selectAdjacentTrack (-1); } },
    { .id = commandid::selectNextTrack,
      .name = "Next track",
      .keys = { key (K::downKey, M::none) },
      .run = [] (MainComponent& m) { m.selectAdjacentTrack (1); } },
    { .id = commandid::notes,
      .name = "Notes",
      .keys = { letter ('n') },
      .run = showNotesMessage },
    { .id = commandid::selectProfile1,
      .name = "Profile 1",
      .keys = { key ('1', M::shiftOnly) },
      .isEnabled = profileLoaded<1>,
      .keyNeedsEnabled = true,
      .run = pickProfile<1> },
    { .id = commandid::selectProfile1 + 1,
      .name = "Profile 2",
      .keys = { key ('2', M::shiftOnly) },
      .isEnabled = profileLoaded<2>,
      .keyNeedsEnabled = true,
      .run = pickProfile<2> },
    { .id = commandid::selectProfile1 + 2,
      .name = "Profile 3",
      .keys = { key ('3', M::shiftOnly) },
      .isEnabled = profileLoaded<3>,
      .keyNeedsEnabled = true,
      .run = pickProfile<3> },
    { .id = commandid::selectProfile1 + 3,
      .name = "Profile 4",
      .keys = { key ('4', M::shiftOnly) },
      .isEnabled = profileLoaded<4>,
      .keyNeedsEnabled = true,
      .run = pickProfile<4> },
    { .id = commandid::selectProfile5,
      .name = "Profile 5",
      .keys = { key ('5', M::shiftOnly) },
      .isEnabled = profileLoaded<5>,
      .keyNeedsEnabled = true,
      .run = pickProfile<5> },
};

/** Runs a command key (one bound with Ctrl) before the text field that has the focus can type it: a
    field would otherwise insert the key's character (Ctrl+, types ","). Shared by every field;
    it finds the window from the field. */
class CommandKeysFirst : public juce::KeyListener
{
public:
    // Returning true consumes the key after the window has run it; returning false lets it go on
    // to the text field.
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
    {
        // Keys that are not command keys, and command keys that isFieldEditingKey accepts, stay
        // with the field. Ctrl+, is taken from the field, so it does not type a comma.
        if (origin == nullptr || ! isCommandKey (key) || isFieldEditingKey (key))
            return false;
        // The listener holds no window pointer; it walks up from the focused field, so one
        // instance serves fields anywhere below a MainComponent.
        auto* main = origin->findParentComponentOfClass<MainComponent>();
        // The window's keyPressed decides; if it does not handle the key, false passes it back to
        // the field.
        return main != nullptr && main->keyPressed (key);
    }
};

} // namespace

const std::vector<Command>& commandTable()
{
    // Returns the single table by reference, with its entries in menu-bar order followed by the
    // key-only commands.
    return table;
}

const Command* findCommand (int id)
{
    // A linear search over the 36 entries: the first entry with a matching id wins, and an unknown
    // id gives nullptr.
    for (const auto& command : commandTable())
        if (command.id == id)
            return &command;
    return nullptr;
}

void giveCommandKeysPrecedence (juce::Component& root)
{
    // Static so it outlives every field it is added to; it has no members, so all fields can share
    // one instance.
    static CommandKeysFirst listener;
    // Only text editors get the listener; every other component is passed over, but its children
    // are still searched.
    if (dynamic_cast<juce::TextEditor*> (&root) != nullptr)
        root.addKeyListener (&listener);
    // Walks the tree as it stands at the call, so fields added later get the listener only if this
    // is called again for them.
    for (auto* child : root.getChildren())
        giveCommandKeysPrecedence (*child);
}

} // namespace kst::ui
