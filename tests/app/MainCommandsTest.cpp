// The main window's keys and menu commands run against a real main component: the consumed flag
// and what each one changes (listening mode, loop, views, selection, verdict, status line, the
// profile once the message loop has run).

#include "app/MainComponent.h"

#include "app/MainCommands.h"
#include "app/MainStatusText.h"
#include "model/SessionFile.h"

#include "MessagePump.h"
#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace kst::ui
{
namespace
{

using K = juce::KeyPress;
using M = juce::ModifierKeys;

/** Four profiles; "digital-delivery" (the first) is the default. */
void writeProfiles (const juce::File& folder)
{
    // The folder is made first so that each replaceWithText has somewhere to write.
    folder.createDirectory();
    // The numeric prefixes give the order the number keys follow below, where 2 picks loose and 4
    // picks vinyl. This first profile carries the id digital-delivery, which Effects expects when
    // nothing changes.
    folder.getChildFile ("1-strict.json")
        .replaceWithText (R"({"name": "Strict", "id": "digital-delivery", "rules": {"true_peak_dbtp": {"max": -1.0}}})");
    folder.getChildFile ("2-loose.json").replaceWithText (R"({"name": "Loose", "id": "loose", "rules": {}})");
    folder.getChildFile ("3-cd.json")
        .replaceWithText (R"({"name": "CD", "id": "cd", "rules": {"true_peak_dbtp": {"max": -0.1}}})");
    folder.getChildFile ("4-vinyl.json").replaceWithText (R"({"name": "Vinyl", "id": "vinyl", "rules": {}})");
}

// Builds an analysed stereo record whose loudness depends on n: rows 1, 2 and 3 measure -13, -12
// and -11 LUFS.
TrackRecord makeRecord (const juce::String& path, int n)
{
    TrackRecord r;
    r.file.path = path;
    // The two-digit hex of n repeated 32 times gives 64 hex characters, so n = 1 gives "0101...01"
    // and each record's hash differs.
    r.file.sha256 = juce::String::repeatedString (juce::String::toHexString (n).paddedLeft ('0', 2), 32);
    r.file.container = "WAV";
    r.file.sampleRate = 48000.0;
    r.file.numChannels = 2;
    // The record claims 60 s at 48 kHz, while the silent file behind it holds far fewer frames.
    r.file.lengthSamples = 48000 * 60;
    r.file.durationSec = 60.0;
    r.set ("lufs_i", -14.0 + n, "LUFS");
    r.set ("true_peak_dbtp", -2.0, "dBTP");
    return r;
}

/** A main component with no audio device, the four profiles and three analysed tracks, each
    with a short silent file behind it so that a selected track loads for playback. */
struct Fixture
{
    Fixture()
    {
        writeProfiles (home.file ("profiles"));
        home.file ("masters").createDirectory();
        // Each file is 4800 silent frames per channel, which is enough for a selected track to
        // load into the audition engine.
        for (auto name : { "one.wav", "two.wav", "three.wav" })
            test::writeWav (home.file ("masters/" + juce::String (name)), { std::vector<float> (4800), std::vector<float> (4800) });
        // Output::none builds the audition engine without an audio device.
        main = std::make_unique<MainComponent> (AuditionEngine::Output::none);
        // A real size is given so the component lays out its children as a shown window would.
        main->setBounds (0, 0, 1280, 860);
        main->loadProfilesFrom (home.file ("profiles"));
        main->addAnalysedRecords ({ makeRecord (path ("one.wav"), 1), makeRecord (path ("two.wav"), 2),
                                    makeRecord (path ("three.wav"), 3) });
        // Work deferred to the message loop by construction and adding records is delivered before
        // any test reads state.
        test::dispatchPendingMessages();
    }

    juce::String path (const juce::String& name) const { return home.file ("masters/" + name).getFullPathName(); }

    /** Selects `row` as a click on it does: in the table and in the window; -1 selects nothing. */
    void select (int row)
    {
        // -1 returns at once, so the default selectFirst leaves nothing selected.
        if (row < 0)
            return;
        // Both the table and the window are told, matching what a click does; the table's
        // selection count is checked separately.
        main->getTable().selectModelRow (row);
        main->selectRow (row);
    }

    test::TempHome home;
    std::unique_ptr<MainComponent> main;
};

/** One key press and whether the window must consume it. */
struct Press
{
    K key;
    // A press is expected to be consumed unless a case says otherwise.
    bool consumed = true;
};

Press key (int code, int mods = 0, bool consumed = true)
{
    // The text character is 0; the key code and modifiers alone decide the binding.
    return { K (code, M (mods), 0), consumed };
}

/** What a key sequence or menu command leaves behind. Defaults: nothing changed. */
struct Effects
{
    ChannelMode mode = ChannelMode::stereo;
    bool looping = false;
    bool album = false;
    bool shortcuts = false;
    bool specReference = false;
    bool settings = false;
    bool spectrogram = false;
    // Three is the fixture's track count, so only removal cases change it.
    int tracks = 3;
    int selectedRow = -1;    ///< the window's selected track
    int tableSelection = -1; ///< rows selected in the table; -1: as many as selectedRow implies
    juce::String profileId = "digital-delivery";
    Verdict verdictOfFirst = Verdict::unset;
    const char* status = nullptr; ///< null: the status line is unchanged; selectedPath: that track's path
};

/** The status a selection without failures or warnings shows: the track's full path. */
constexpr auto selectedPath = "<path of the selected track>";

void expectEffects (Fixture& f, const Effects& e, const juce::String& statusBefore)
{
    auto& main = *f.main;
    EXPECT_EQ (main.getAudition().channelMode.load(), e.mode);
    EXPECT_EQ (main.getAudition().looping, e.looping);
    EXPECT_EQ (main.isAlbumViewShown(), e.album);
    EXPECT_EQ (main.getAlbumButton().getToggleState(), e.album);
    EXPECT_EQ (main.isShortcutsShown(), e.shortcuts);
    EXPECT_EQ (main.isSpecReferenceShown(), e.specReference);
    EXPECT_EQ (main.isSettingsShown(), e.settings);
    EXPECT_EQ (main.getInspector().isSpectrogramShown(), e.spectrogram);
    EXPECT_EQ (static_cast<int> (main.getModel().tracks.size()), e.tracks);
    EXPECT_EQ (main.getSelectedRow(), e.selectedRow);
    // Worked example: Ctrl+A gives selectedRow 2 and tableSelection 3. Without the explicit 3, a
    // selected row would imply one table row, and no selection would imply zero.
    const int tableRows = e.tableSelection >= 0 ? e.tableSelection : (e.selectedRow >= 0 ? 1 : 0);
    EXPECT_EQ (static_cast<int> (main.getTable().selectedModelIndices().size()), tableRows);
    EXPECT_EQ (main.getModel().profile.id, e.profileId);
    // Verdicts are only checked while tracks remain, since the removal cases leave the model
    // empty.
    if (! main.getModel().tracks.empty())
    {
        EXPECT_EQ (main.getModel().tracks.front().verdict, e.verdictOfFirst);
    }
    // status is compared by address, so only the selectedPath constant itself means "the selected
    // track's path"; any other text is compared as a string.
    if (e.status == nullptr)
        EXPECT_EQ (main.getStatusText(), statusBefore);
    else if (e.status == selectedPath)
        EXPECT_EQ (main.getStatusText(), main.getModel().tracks[static_cast<size_t> (e.selectedRow)].file.path);
    else
        EXPECT_EQ (main.getStatusText(), juce::String (e.status));
}

// The exact text the N key writes, shared by its case below.
constexpr auto notes = "Notes: not built yet. Verdicts persist per track; free-text notes are on the backlog";

TEST (MainCommands, KeysAndTheirEffects)
{
    struct Case
    {
        const char* name;
        int selectFirst = -1; ///< row selected before the keys, -1 none
        std::vector<Press> presses;
        Effects expected;
    };

    // The ctrl name holds commandModifier, the modifier the window's Ctrl bindings are built with.
    const int shift = M::shiftModifier, ctrl = M::commandModifier, alt = M::altModifier;

    // Patterns in the cases: an unbound key or letter with Ctrl or Alt returns false. Toggles
    // pressed twice (A, M, P) return to the default. Return, F and Delete with nothing selected
    // are still consumed but change nothing.
    const std::vector<Case> cases = {
        { .name = "Ctrl+A selects every row (the last one becomes the track shown)",
          .presses = { key ('a', ctrl) },
          .expected = { .selectedRow = 2, .tableSelection = 3, .status = selectedPath } },
        { .name = "A alone toggles the album view", .presses = { key ('a') }, .expected = { .album = true } },
        { .name = "Shift+A acts like A; twice hides it again",
          .presses = { key ('A', shift), key ('a') },
          .expected = {} },
        { .name = "Ctrl+Return, Shift+Return and Shift+Space are not consumed",
          .selectFirst = 0,
          .presses = { key (K::returnKey, ctrl, false), key (K::returnKey, shift, false),
                       key (K::spaceKey, shift, false) },
          .expected = { .selectedRow = 0 } },
        { .name = "Return marks the selection PASS",
          .selectFirst = 0,
          .presses = { key (K::returnKey) },
          .expected = { .selectedRow = 0, .verdictOfFirst = Verdict::pass, .status = "one.wav verdict: PASS (saved - follows this audio)" } },
        { .name = "Shift+F marks it FAIL; Alt+F is not consumed",
          .selectFirst = 0,
          .presses = { key ('F', shift), key ('f', alt, false) },
          .expected = { .selectedRow = 0, .verdictOfFirst = Verdict::fail, .status = "one.wav verdict: FAIL (saved - follows this audio)" } },
        { .name = "Return and F with nothing selected are consumed and change nothing",
          .presses = { key (K::returnKey), key ('f') },
          .expected = {} },
        { .name = "5 with four profiles is not consumed", .presses = { key ('5', 0, false) }, .expected = {} },
        { .name = "2 picks the second profile", .presses = { key ('2') }, .expected = { .profileId = "loose" } },
        { .name = "4 picks the fourth profile", .presses = { key ('4') }, .expected = { .profileId = "vinyl" } },
        { .name = "Ctrl+2 is not consumed", .presses = { key ('2', ctrl, false) }, .expected = {} },
        { .name = "M M returns to stereo", .presses = { key ('m'), key ('m') }, .expected = {} },
        { .name = "M X leaves swap", .presses = { key ('m'), key ('x') }, .expected = { .mode = ChannelMode::swap } },
        { .name = "D is the difference", .presses = { key ('d') }, .expected = { .mode = ChannelMode::leftMinusRight } },
        { .name = "P then Shift+P returns to stereo", .presses = { key ('p'), key ('P', shift) }, .expected = {} },
        { .name = "L toggles the loop", .presses = { key ('l') }, .expected = { .looping = true } },
        { .name = "? with any modifiers toggles the shortcuts",
          .presses = { key ('?', shift), key ('?', ctrl | shift), key ('?', alt) },
          .expected = { .shortcuts = true } },
        { .name = "F1 shows the shortcuts", .presses = { key (K::F1Key) }, .expected = { .shortcuts = true } },
        { .name = "Ctrl+F1 is not consumed", .presses = { key (K::F1Key, ctrl, false) }, .expected = {} },
        { .name = "Escape with a modifier hides the album and the shortcuts",
          .presses = { key ('a'), key ('?', shift), key (K::escapeKey, ctrl | alt) },
          .expected = {} },
        { .name = "Ctrl+, opens the settings, Escape closes them",
          .presses = { key (',', ctrl), key (K::escapeKey, shift) },
          .expected = {} },
        { .name = "Ctrl+, opens the settings", .presses = { key (',', ctrl) }, .expected = { .settings = true } },
        { .name = "Ctrl+A then Delete removes every track",
          .presses = { key ('a', ctrl), key (K::deleteKey) },
          .expected = { .tracks = 0, .status = "3 track(s) removed" } },
        { .name = "Shift+Backspace removes the selected track",
          .selectFirst = 1,
          .presses = { key (K::backspaceKey, shift) },
          .expected = { .tracks = 2, .status = "1 track(s) removed" } },
        { .name = "Delete with nothing selected is consumed and removes nothing",
          .presses = { key (K::deleteKey) },
          .expected = {} },
        { .name = "N only writes the notes message", .presses = { key ('n') }, .expected = { .status = notes } },
        { .name = "Down, Down, Up select the first, second, then first track",
          .presses = { key (K::downKey), key (K::downKey), key (K::upKey) },
          .expected = { .selectedRow = 0, .status = selectedPath } },
        { .name = "Unbound keys and Ctrl or Alt letters are not consumed",
          .presses = { key ('q', 0, false), key ('m', ctrl, false), key ('m', alt, false), key ('x', ctrl, false),
                       key (K::downKey, shift, false) },
          .expected = {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        // The selection is made, and its messages delivered, before any key, so effects come only
        // from the presses.
        f.select (c.selectFirst);
        test::dispatchPendingMessages();
        // Asserting the starting selection stops a failed setup from being read as a key's effect.
        ASSERT_EQ (f.main->getSelectedRow(), c.selectFirst);
        // The status before the presses is kept for the Effects cases that expect it unchanged.
        const auto statusBefore = f.main->getStatusText();

        for (size_t i = 0; i < c.presses.size(); ++i)
        {
            SCOPED_TRACE ("press " + juce::String (static_cast<int> (i)) + ": " + c.presses[i].key.getTextDescription());
            // Each press's return value is checked against whether the window must consume it.
            EXPECT_EQ (f.main->keyPressed (c.presses[i].key), c.presses[i].consumed);
        }

        // A chosen profile is applied by the box's change handler on the next turn of the loop.
        test::dispatchPendingMessages();

        expectEffects (f, c.expected, statusBefore);
    }
}

TEST (MainCommands, MenuCommandsAndTheirEffects)
{
    struct Case
    {
        const char* name;
        int selectFirst = -1;
        std::vector<int> items; ///< chosen in order, each from the menu that holds it
        Effects expected;
    };

    const std::vector<Case> cases = {
        { .name = "Mono twice returns to stereo", .items = { commandid::modeMono, commandid::modeMono }, .expected = {} },
        { .name = "Mono then swap leaves swap",
          .items = { commandid::modeMono, commandid::modeSwap },
          .expected = { .mode = ChannelMode::swap } },
        { .name = "L-R", .items = { commandid::modeDifference }, .expected = { .mode = ChannelMode::leftMinusRight } },
        { .name = "Polarity", .items = { commandid::modePolarity }, .expected = { .mode = ChannelMode::polarity } },
        { .name = "Loop", .items = { commandid::loop }, .expected = { .looping = true } },
        { .name = "Album view", .items = { commandid::albumView }, .expected = { .album = true } },
        { .name = "Spectrogram", .items = { commandid::spectrogram }, .expected = { .spectrogram = true } },
        { .name = "Delivery reference", .items = { commandid::specReference }, .expected = { .specReference = true } },
        { .name = "Shortcuts", .items = { commandid::shortcuts }, .expected = { .shortcuts = true } },
        { .name = "Settings", .items = { commandid::settings }, .expected = { .settings = true } },
        { .name = "Main file view hides what the others showed",
          .items = { commandid::albumView, commandid::shortcuts, commandid::specReference, commandid::mainFileView },
          .expected = {} },
        { .name = "Check for updates says why it cannot",
          .items = { commandid::checkForUpdates },
          .expected = { .status = "Update check is not available on this platform" } },
        { .name = "Select all",
          .items = { commandid::selectAllTracks },
          .expected = { .selectedRow = 2, .tableSelection = 3, .status = selectedPath } },
        { .name = "Select all, then remove",
          .items = { commandid::selectAllTracks, commandid::removeSelectedTracks },
          .expected = { .tracks = 0, .status = "3 track(s) removed" } },
        { .name = "Mark PASS on the selection",
          .selectFirst = 0,
          .items = { commandid::markPass },
          .expected = { .selectedRow = 0, .verdictOfFirst = Verdict::pass, .status = "one.wav verdict: PASS (saved - follows this audio)" } },
        { .name = "Mark FAIL with nothing selected does nothing", .items = { commandid::markFail }, .expected = {} },
        { .name = "Compare with one track selected asks for more",
          .selectFirst = 0,
          .items = { commandid::compare },
          .expected = { .selectedRow = 0,
                        .status = "A/B: select 2-3 tracks first (Ctrl-click or Shift-click), then press A/B" } },
        { .name = "AAC preview with nothing selected does nothing", .items = { commandid::codecPreview }, .expected = {} },
        { .name = "Unknown ids do nothing", .items = { 0, 999, -5 }, .expected = {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        f.select (c.selectFirst);
        test::dispatchPendingMessages();
        const auto statusBefore = f.main->getStatusText();
        auto& menus = f.main->getMenuModel();

        for (const int id : c.items)
        {
            // The menu index that holds the item; commands run whatever index comes with them.
            int menuIndex = 0;
            // Each menu is searched for the id. Id 0 is skipped, so it and any id found nowhere
            // are sent with menu index 0.
            for (int m = 0; m < menus.getMenuBarNames().size(); ++m)
                for (const auto& item : menuItems (m, f.main->getMenuState()))
                    if (item.id == id && id != 0)
                        menuIndex = m;
            // The item runs through the same menu-bar model the window hands to the menu bar.
            menus.menuItemSelected (id, menuIndex);
        }

        // Messages are delivered before checking, as in the key test, so deferred changes such as
        // a profile choice land.
        test::dispatchPendingMessages();
        expectEffects (f, c.expected, statusBefore);
    }
}

/** The menus the window hands to the menu bar hold exactly the entries of the menu table for
    the window's state. */
TEST (MainCommands, MenusFollowTheWindowState)
{
    // Row 1, the album view, mono listening and looping are set so the menu state differs from its
    // defaults.
    Fixture f;
    f.select (1);
    f.main->toggleAlbumView();
    f.main->toggleListeningMode (ChannelMode::mono);
    f.main->getAudition().setLooping (true);

    // The snapshot is read once and used both for the field checks and as the input to menuItems
    // below.
    const auto state = f.main->getMenuState();
    EXPECT_EQ (state.numTracks, 3);
    EXPECT_EQ (state.selectedRow, 1);
    EXPECT_TRUE (state.albumShown);
    EXPECT_EQ (state.listeningMode, ChannelMode::mono);
    EXPECT_TRUE (state.looping);
    EXPECT_FALSE (state.playing);
    EXPECT_FALSE (state.compareActive);

    auto& menus = f.main->getMenuModel();
    const auto names = menus.getMenuBarNames();
    // The loop below walks all six menus; the index after the last is checked at the end.
    ASSERT_EQ (names.size(), 6);

    for (int m = 0; m < names.size(); ++m)
    {
        SCOPED_TRACE (names[m]);
        auto menu = menus.getMenuForIndex (m, names[m]);
        const auto expected = menuItems (m, state);

        // The built PopupMenu is walked in lockstep with the expected entries from menuItems.
        juce::PopupMenu::MenuItemIterator it (menu);
        size_t i = 0;
        while (it.next())
        {
            // The bound is asserted before indexing, so an extra built item fails instead of
            // reading past the end.
            ASSERT_LT (i, expected.size());
            const auto& item = it.getItem();
            SCOPED_TRACE (expected[i].text);
            EXPECT_EQ (item.isSeparator, expected[i].isSeparator());
            // Separators are only checked as separators; id, text, tick and enabled are compared
            // for real items.
            if (! item.isSeparator)
            {
                EXPECT_EQ (item.itemID, expected[i].id);
                EXPECT_EQ (item.text, expected[i].text);
                EXPECT_EQ (item.isTicked, expected[i].ticked);
                EXPECT_EQ (item.isEnabled, expected[i].enabled);
            }
            ++i;
        }
        // A built menu with fewer items than expected fails here.
        EXPECT_EQ (i, expected.size());
    }

    // An index past the last menu gives an empty menu.
    EXPECT_EQ (menus.getMenuForIndex (6, {}).getNumItems(), 0);
}

// View > Columns...: a choice that cannot be written to "columns.txt" is said in the status line,
// with the file; the column shows as chosen.
TEST (MainCommands, AColumnChoiceThatCannotBeSavedIsSaidInTheStatusLine)
{
    Fixture f;
    // The column choice is written to this file.
    const auto file = SessionTable::columnConfigFile();
    // Creating a child inside makes the config path a folder, so writing the file there must fail.
    ASSERT_TRUE (file.getChildFile ("inside").create()); // a folder where the file belongs

    f.main->getTable().columnChooserClosed (SessionTable::colVerdict);

    // The column is shown even though saving it failed.
    EXPECT_TRUE (f.main->getTable().getHeader().isColumnVisible (SessionTable::colVerdict));
    EXPECT_EQ (f.main->getStatusText(), "Column choice NOT saved - could not write " + file.getFullPathName());
    // The file is removed recursively because it is a folder, so later tests find nothing in its
    // place.
    EXPECT_TRUE (file.deleteRecursively());
}

/** Stands in for the application while it lives: counts the quit requests that reach it the
    way the window's close button sends them (systemRequestedQuit). */
class QuitProbe final : public juce::JUCEApplication
{
public:
    // createInstance is swapped only around construction and then restored, so the global factory
    // is left as it was.
    static std::unique_ptr<QuitProbe> make()
    {
        // The framework allows one application object, made by the function it was given.
        const auto previous = std::exchange (createInstance, []() -> juce::JUCEApplicationBase* { return nullptr; });
        auto probe = std::make_unique<QuitProbe>();
        createInstance = previous;
        return probe;
    }

    const juce::String getApplicationName() override { return "QuitProbe"; }
    const juce::String getApplicationVersion() override { return "0"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    // Counts the request instead of quitting, so the test process keeps running.
    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;
};

// File > Quit (Ctrl+Q) takes the close button's road: it asks the application to quit, which
// then shuts the window down in order.
TEST (MainCommands, QuitFromTheFileMenuOrCtrlQAsksTheApplicationToQuit)
{
    Fixture f;
    // The File menu is looked up by name here, while fileMenuItem below uses index 0.
    const auto file = menuItems ("File", f.main->getMenuState());
    ASSERT_FALSE (file.empty());
    EXPECT_EQ (file.back().id, commandid::quit);
    EXPECT_EQ (file.back().text, "Quit   (Ctrl+Q)");
    EXPECT_TRUE (file.back().enabled);

    auto probe = QuitProbe::make();
    // Constructing the probe made it the framework's single application instance, which is where
    // quit requests go.
    ASSERT_EQ (juce::JUCEApplicationBase::getInstance(), probe.get());

    // Both the menu item and the key must reach systemRequestedQuit, counted 1 then 2.
    f.main->getMenuModel().menuItemSelected (commandid::quit, 0);
    EXPECT_EQ (probe->quitRequests, 1);

    // Ctrl+Q is consumed, while the unmodified and Alt variants below return false.
    EXPECT_TRUE (f.main->keyPressed (juce::KeyPress ('q', M::commandModifier, 0)));
    EXPECT_EQ (probe->quitRequests, 2);

    // Q alone, or with Alt, asks nothing.
    EXPECT_FALSE (f.main->keyPressed (juce::KeyPress ('q', M::noModifiers, 0)));
    EXPECT_FALSE (f.main->keyPressed (juce::KeyPress ('q', M::altModifier, 0)));
    EXPECT_EQ (probe->quitRequests, 2);
    // The quit requests removed no tracks.
    EXPECT_EQ (f.main->getModel().tracks.size(), 3u);
}

/** The File menu entry with `id` as the window hands it to the menu bar. */
std::optional<juce::PopupMenu::Item> fileMenuItem (MainComponent& main, int id)
{
    // Index 0 is the File menu; the item is copied out of the built menu, or nullopt is returned
    // if no entry has the id.
    auto menu = main.getMenuModel().getMenuForIndex (0, "File");
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem();
    return std::nullopt;
}

TEST (MainCommands, FileMenuFollowsTheSessionOnDisk)
{
    test::TempHome home;
    // Only this file exists on disk; the three other session entries point to paths never created.
    const auto present = home.file ("masters/present.wav");
    ASSERT_TRUE (present.getParentDirectory().createDirectory());
    // 24000 samples at 48 kHz is half a second of tone.
    const auto tone = test::sine (440.0, 48000.0, 24000, -12.0);
    ASSERT_TRUE (test::writeWav (present, { tone, tone }));

    SessionFile session;
    session.files = { present.getFullPathName(), home.file ("old/a.wav").getFullPathName(),
                      home.file ("old/b.wav").getFullPathName(), home.file ("other/c.wav").getFullPathName() };
    const auto sessionFile = home.file ("album.kestsession");
    ASSERT_TRUE (sessionFile.replaceWithText (session.toJson()));

    // Polls for up to 60 s, delivering messages and sleeping 5 ms between checks. A final dispatch
    // delivers the last results, and the function returns whether no analysis is still in flight.
    auto waitForAnalyses = [] (MainComponent& main) {
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (main.getNumInFlight() > 0 && juce::Time::getMillisecondCounter() < end)
        {
            test::dispatchPendingMessages();
            juce::Thread::sleep (5);
        }
        test::dispatchPendingMessages();
        return main.getNumInFlight() == 0;
    };

    {
        // The first window lives in this inner scope and is destroyed before the second one is
        // built.
        MainComponent main (AuditionEngine::Output::none);
        main.setBounds (0, 0, 1280, 860);

        // Nothing saved, nothing missing: both session entries are greyed.
        ASSERT_FALSE (MainComponent::lastSessionFile().existsAsFile());
        ASSERT_TRUE (fileMenuItem (main, commandid::restoreLastSession).has_value());
        EXPECT_FALSE (fileMenuItem (main, commandid::restoreLastSession)->isEnabled);
        EXPECT_EQ (fileMenuItem (main, commandid::scanMissingFiles)->text, "Scan for Missing Files...");
        EXPECT_FALSE (fileMenuItem (main, commandid::scanMissingFiles)->isEnabled);

        // Opening the session queues analyses, so the menu is read only after they finish.
        main.openSessionFrom (sessionFile);
        ASSERT_TRUE (waitForAnalyses (main));

        EXPECT_TRUE (fileMenuItem (main, commandid::restoreLastSession)->isEnabled);
        // The entry's text carries the missing count: three of the four session files are absent.
        EXPECT_EQ (fileMenuItem (main, commandid::scanMissingFiles)->text, "Scan for Missing Files... (3)");
        EXPECT_TRUE (fileMenuItem (main, commandid::scanMissingFiles)->isEnabled);
    }

    // A new window restores that session from the File menu.
    MainComponent main (AuditionEngine::Output::none);
    main.setBounds (0, 0, 1280, 860);
    // The second window starts with no tracks, so whatever appears comes from the restore.
    ASSERT_TRUE (main.getModel().tracks.empty());
    main.getMenuModel().menuItemSelected (commandid::restoreLastSession, 0);
    ASSERT_TRUE (waitForAnalyses (main));
    // Only the present file becomes a track; the three absent ones are listed as missing and
    // counted in the menu text.
    ASSERT_EQ (main.getModel().tracks.size(), 1u);
    EXPECT_EQ (main.getModel().tracks.front().file.path, present.getFullPathName());
    EXPECT_EQ (main.getMissingFiles().size(), 3);
    EXPECT_EQ (fileMenuItem (main, commandid::scanMissingFiles)->text, "Scan for Missing Files... (3)");
}

} // namespace
} // namespace kst::ui
