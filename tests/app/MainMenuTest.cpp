/*
 * Checks the menu model. menuItemText joins a label and its shortcut. menuItems builds a bar
 * menu's entries from a MenuState, looked up by name or by index. MainMenuModel turns those
 * entries into JUCE popup menus and hands a chosen id to its callback. The largest test renders
 * the whole bar for prepared states and compares it line by line with a baseline table, patched in
 * each case by only the entries that differ. Other tests cover enabled states, unknown names and
 * indices, and the normalization sub-menu, whose ids belong to no command.
 */
#include "app/MainMenu.h"

#include "app/MainCommands.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

// Linear search by id that returns a pointer into items, or nullptr when no entry has the id. With
// duplicate ids the first match wins. The pointer stays valid only while the vector it came from
// lives.
const MenuItem* findItem (const std::vector<MenuItem>& items, int id)
{
    for (const auto& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

TEST (MainMenu, ItemTextCarriesTheShortcutAfterThreeBlanks)
{
    EXPECT_EQ (menuItemText ("Open Audio Files...", "Ctrl+O"), "Open Audio Files...   (Ctrl+O)");
    // An empty shortcut leaves the label unchanged: no trailing blanks and no brackets.
    EXPECT_EQ (menuItemText ("Columns...", {}), "Columns...");
}

TEST (MainMenu, EnabledStatesFollowTracksAndSelection)
{
    // One row per MenuState, holding the expected enabled flag of four Edit entries; the state is
    // brace-initialised by its first two members, a track count and a selected row.
    struct Case
    {
        const char* name;
        MenuState state;
        bool selectAll, remove, markPass, markFail;
    };

    // Select-all and remove need at least one track; the two marks also need a selected row, and
    // -1 stands for none.
    const Case cases[] = {
        { "no track", { 0, -1 }, false, false, false, false },
        { "tracks, none selected", { 3, -1 }, true, true, false, false },
        { "a track selected", { 3, 1 }, true, true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto edit = menuItems ("Edit", c.state);
        // Only this look-up is asserted; the ones below dereference directly, so all four ids must
        // be present in Edit.
        ASSERT_NE (findItem (edit, commandid::selectAllTracks), nullptr);
        EXPECT_EQ (findItem (edit, commandid::selectAllTracks)->enabled, c.selectAll);
        EXPECT_EQ (findItem (edit, commandid::removeSelectedTracks)->enabled, c.remove);
        EXPECT_EQ (findItem (edit, commandid::markPass)->enabled, c.markPass);
        EXPECT_EQ (findItem (edit, commandid::markFail)->enabled, c.markFail);
        // Labels do not depend on the state, so all three cases expect the same text.
        EXPECT_EQ (findItem (edit, commandid::selectAllTracks)->text, "Select All Tracks   (Ctrl+A)");
        EXPECT_EQ (findItem (edit, commandid::markFail)->text, "Mark FAIL   (F)");
    }
}

// Every name on the bar must give a menu that neither starts nor ends with a separator; a name
// that is not on the bar, such as Window, gives an empty list.
TEST (MainMenu, EveryBarNameHasItemsAndUnknownNamesNone)
{
    for (const auto& name : menuBarNames())
    {
        SCOPED_TRACE (name);
        // {} is a default MenuState: no tracks, nothing playing, nothing shown.
        const auto items = menuItems (name, {});
        ASSERT_FALSE (items.empty());
        EXPECT_FALSE (items.front().isSeparator());
        EXPECT_FALSE (items.back().isSeparator());
    }

    EXPECT_TRUE (menuItems ("Window", {}).empty());
    EXPECT_NE (findItem (menuItems ("File", {}), commandid::checkForUpdates), nullptr);
    EXPECT_NE (findItem (menuItems ("Help", {}), commandid::manual), nullptr);
}

} // namespace
} // namespace kst::ui

namespace kst::ui
{
namespace
{

/** One expected menu entry: menu index, id (0 for a separator), text, ticked, enabled. */
struct Row
{
    int menu;
    // Zero also marks every separator, which is why rows are never patched by id 0.
    int id;
    const char* text;
    bool ticked;
    bool enabled;
};

// Flattens one entry into a pipe-separated line, so whole bars compare as string arrays and a
// failure prints every field. For example, the Mark FAIL row in the Edit menu becomes "2 | <its
// id> | Mark FAIL   (F) | - | greyed".
juce::String describe (const Row& r)
{
    return juce::String (r.menu) + " | " + juce::String (r.id) + " | " + juce::String::fromUTF8 (r.text) + " | "
           + (r.ticked ? "ticked" : "-") + " | " + (r.enabled ? "enabled" : "greyed");
}

/** The whole bar for a state, one line per entry, in order. */
juce::StringArray renderBar (const MenuState& state)
{
    juce::StringArray lines;
    // Walks menus by index from 0 up to the number of bar names, so the int overload of menuItems
    // must follow menuBarNames' order.
    for (int menu = 0; menu < menuBarNames().size(); ++menu)
        for (const auto& item : menuItems (menu, state))
            lines.add (describe ({ menu, item.id, item.isSeparator() ? "" : item.text.toRawUTF8(), item.ticked,
                                   item.enabled }));
    return lines;
}

/** The bar with no session, nothing playing, nothing shown. */
const std::vector<Row> baseline = {
    { 0, commandid::openAudioFiles, "Open Audio Files...   (Ctrl+O)", false, true },
    { 0, 0, "", false, true },
    { 0, commandid::restoreLastSession, "Restore Last Session", false, false },
    { 0, commandid::settings, "Settings...   (Ctrl+,)", false, true },
    { 0, commandid::checkForUpdates, "Check for Updates...", false, true },
    { 0, 0, "", false, true },
    { 0, commandid::scanMissingFiles, "Scan for Missing Files...", false, false },
    { 0, 0, "", false, true },
    { 0, commandid::quit, "Quit   (Ctrl+Q)", false, true },
    { 1, commandid::playPause, "Play   (Space)", false, true },
    { 1, commandid::loop, "Loop   (L)", false, true },
    { 1, 0, "", false, true },
    { 1, commandid::modeMono, "Mono - sum (L+R)   (M)", false, true },
    { 1, commandid::modeDifference, "L-R - difference (side)   (D)", false, true },
    { 1, commandid::modePolarity, "Polarity flip   (P)", false, true },
    { 1, commandid::modeSwap, "Swap L / R   (X)", false, true },
    { 1, 0, "", false, true },
    { 1, commandid::codecPreview, "AAC codec A/B   (C)", false, true },
    { 2, commandid::selectAllTracks, "Select All Tracks   (Ctrl+A)", false, false },
    { 2, commandid::removeSelectedTracks, "Remove Selected Tracks   (Delete)", false, false },
    { 2, 0, "", false, true },
    { 2, commandid::markPass, "Mark PASS   (Return)", false, false },
    { 2, commandid::markFail, "Mark FAIL   (F)", false, false },
    { 3, commandid::compare, "Compare Selected Tracks (cycle A/B/C)   (B)", false, false },
    { 3, 0, "", false, true },
    { 3, commandid::exportReport, "Export Report...", false, true },
    { 4, commandid::mainFileView, "Main File View   (Esc)", false, true },
    { 4, commandid::albumView, "Album View   (A)", false, true },
    { 4, commandid::spectrogram, "Spectrogram", false, true },
    { 4, 0, "", false, true },
    { 4, commandid::specReference, "Delivery Reference", false, true },
    { 4, commandid::columns, "Columns...", false, true },
    { 5, commandid::shortcuts, "Keyboard Shortcuts & Hidden Features   (?)", false, true },
    { 5, 0, "", false, true },
    { 5, commandid::manual, "Kestrova Manual", false, true },
};

TEST (MainMenu, BarNamesInOrderAndOutOfRangeIndicesAreEmpty)
{
    // Six names in bar order, so the valid indices are 0 to 5; -1 and 6 lie just outside that
    // range and give nothing.
    EXPECT_EQ (menuBarNames().joinIntoString (","), "File,Transport,Edit,Compare,View,Help");
    EXPECT_TRUE (menuItems (-1, {}).empty());
    EXPECT_TRUE (menuItems (6, {}).empty());
    // The name look-up and the index agree.
    EXPECT_EQ (menuItems ("Compare", {}).size(), menuItems (3, {}).size());
}

TEST (MainMenu, WholeBarInPreparedStates)
{
    struct Case
    {
        const char* name;
        MenuState state;
        // Mutable copy of the default state; each case below applies only the fields it changes.
        std::vector<Row> changes; ///< entries that differ from the baseline, matched by id
    };

    // Starts from a default MenuState and applies one edit, so each case names only what it
    // changes.
    auto with = [] (auto edit) {
        MenuState s;
        edit (s);
        return s;
    };

    // Each expectation is the baseline with these rows swapped in. For example, two tracks with
    // none selected enable select-all, remove and also Compare, which stays greyed with a single
    // track, while the marks stay greyed without a selection.
    const std::vector<Case> cases = {
        { "no track", {}, {} },
        { "one track, none selected",
          with ([] (MenuState& s) { s.numTracks = 1; }),
          { { 2, commandid::selectAllTracks, "Select All Tracks   (Ctrl+A)", false, true },
            { 2, commandid::removeSelectedTracks, "Remove Selected Tracks   (Delete)", false, true } } },
        { "one track selected",
          with ([] (MenuState& s) {
              s.numTracks = 1;
              s.selectedRow = 0;
          }),
          { { 2, commandid::selectAllTracks, "Select All Tracks   (Ctrl+A)", false, true },
            { 2, commandid::removeSelectedTracks, "Remove Selected Tracks   (Delete)", false, true },
            { 2, commandid::markPass, "Mark PASS   (Return)", false, true },
            { 2, commandid::markFail, "Mark FAIL   (F)", false, true } } },
        { "two tracks, none selected",
          with ([] (MenuState& s) { s.numTracks = 2; }),
          { { 2, commandid::selectAllTracks, "Select All Tracks   (Ctrl+A)", false, true },
            { 2, commandid::removeSelectedTracks, "Remove Selected Tracks   (Delete)", false, true },
            { 3, commandid::compare, "Compare Selected Tracks (cycle A/B/C)   (B)", false, true } } },
        { "five tracks, compare on",
          with ([] (MenuState& s) {
              s.numTracks = 5;
              s.selectedRow = 3;
              // Compare on ticks the Compare entry as well as enabling it.
              s.compareActive = true;
          }),
          { { 2, commandid::selectAllTracks, "Select All Tracks   (Ctrl+A)", false, true },
            { 2, commandid::removeSelectedTracks, "Remove Selected Tracks   (Delete)", false, true },
            { 2, commandid::markPass, "Mark PASS   (Return)", false, true },
            { 2, commandid::markFail, "Mark FAIL   (F)", false, true },
            { 3, commandid::compare, "Compare Selected Tracks (cycle A/B/C)   (B)", true, true } } },
        { "codec active", with ([] (MenuState& s) { s.codecActive = true; }), { { 1, commandid::codecPreview, "AAC codec A/B   (C)", true, true } } },
        { "playing and looping", with ([] (MenuState& s) {
              // While playing, the first Transport entry reads Pause instead of Play, under the
              // same id.
              s.playing = true;
              s.looping = true;
          }),
          { { 1, commandid::playPause, "Pause   (Space)", false, true }, { 1, commandid::loop, "Loop   (L)", true, true } } },
        { "three missing files, last session on disk", with ([] (MenuState& s) {
              // The missing count is appended to the scan entry's label, and both File entries
              // become enabled.
              s.numMissingFiles = 3;
              s.lastSessionExists = true;
          }),
          { { 0, commandid::restoreLastSession, "Restore Last Session", false, true }, { 0, commandid::scanMissingFiles, "Scan for Missing Files... (3)", false, true } } },
        { "mono", with ([] (MenuState& s) { s.listeningMode = ChannelMode::mono; }), { { 1, commandid::modeMono, "Mono - sum (L+R)   (M)", true, true } } },
        { "L-R", with ([] (MenuState& s) { s.listeningMode = ChannelMode::leftMinusRight; }), { { 1, commandid::modeDifference, "L-R - difference (side)   (D)", true, true } } },
        { "polarity", with ([] (MenuState& s) { s.listeningMode = ChannelMode::polarity; }), { { 1, commandid::modePolarity, "Polarity flip   (P)", true, true } } },
        { "swap", with ([] (MenuState& s) { s.listeningMode = ChannelMode::swap; }), { { 1, commandid::modeSwap, "Swap L / R   (X)", true, true } } },
        { "every view shown", with ([] (MenuState& s) {
              s.albumShown = true;
              s.spectrogramShown = true;
              s.specReferenceShown = true;
              s.shortcutsShown = true;
          }),
          { { 4, commandid::albumView, "Album View   (A)", true, true }, { 4, commandid::spectrogram, "Spectrogram", true, true }, { 4, commandid::specReference, "Delivery Reference", true, true }, { 5, commandid::shortcuts, "Keyboard Shortcuts & Hidden Features   (?)", true, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray expected;
        // row is a copy, so baseline stays untouched for the next case. A change replaces the
        // whole row when ids match, and id 0 is skipped because every separator shares it.
        for (auto row : baseline)
        {
            for (const auto& change : c.changes)
                if (row.id != 0 && change.id == row.id)
                    row = change;
            expected.add (describe (row));
        }

        const auto actual = renderBar (c.state);
        // Sizes are asserted first, so the indexing below cannot run past the end of actual.
        ASSERT_EQ (actual.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ (actual[i], expected[i]);
    }
}

// The Transport menu carries the normalization preview, which a narrow transport bar cannot
// show: its choices in a sub-menu, the chosen one ticked, each reaching the transport's choice.
TEST (MainMenu, TransportMenuReachesTheNormalizationPreview)
{
    MenuState state;
    // normalizeId counts choices from 1, so 3 ticks the last of the three.
    state.normalizeChoices = { "Off (master level)", "Spotify", "Apple Music" };
    state.normalizeId = 3;
    const auto items = menuItems ("Transport", state);
    ASSERT_GE (items.size(), 2u);
    // The sub-menu is the last Transport entry, directly after a separator.
    EXPECT_TRUE (items[items.size() - 2].isSeparator());
    const auto& sub = items.back();
    ASSERT_TRUE (sub.isSubMenu());
    EXPECT_EQ (sub.text, "Normalization Preview");
    ASSERT_EQ (sub.subItems.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& item = sub.subItems[(size_t) i];
        EXPECT_EQ (item.text, state.normalizeChoices[i]);
        EXPECT_EQ (item.ticked, i + 1 == 3);
        EXPECT_TRUE (item.enabled);
        // normalizeChoiceOf maps a sub-item id back to its 1-based choice and gives 0 for any
        // other id, such as a command's.
        EXPECT_EQ (normalizeChoiceOf (item.id), i + 1);
        EXPECT_EQ (findCommand (item.id), nullptr); // no command's id
    }
    EXPECT_EQ (normalizeChoiceOf (commandid::playPause), 0);

    // The menu bar shows it as a sub-menu and hands a choice over by its id.
    int ran = 0;
    // The model reads state through the first callback and reports a chosen id through the second,
    // which here records it in ran.
    MainMenuModel model ([&state] { return state; }, [&ran] (int id) { ran = id; });
    // Index 1 is Transport in the bar order checked above.
    const auto menu = model.getMenuForIndex (1, "Transport");
    const juce::PopupMenu* shown = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Normalization Preview")
            shown = it.getItem().subMenu.get();
    ASSERT_NE (shown, nullptr);
    juce::StringArray texts;
    // Each text gets " *" when ticked, so one comparison checks both the order and the tick.
    for (juce::PopupMenu::MenuItemIterator it (*shown); it.next();)
        texts.add (it.getItem().text + (it.getItem().isTicked ? " *" : ""));
    EXPECT_EQ (texts, juce::StringArray ({ "Off (master level)", "Spotify", "Apple Music *" }));
    // The second choice's own id reaches the callback unchanged.
    model.menuItemSelected (sub.subItems[1].id, 1);
    EXPECT_EQ (ran, sub.subItems[1].id);
}

} // namespace
} // namespace kst::ui
