/*
 * Checks the menu model without building any menus. menuItemText appends a shortcut in parentheses
 * after three blanks. menuItems builds a bar's items from a MenuState, whose first value goes with
 * the track count and second with the selected track (-1 for none). Every name from menuBarNames
 * must yield a non-empty list that neither starts nor ends with a separator, and any other name
 * yields none.
 */
#include "ui/MainMenu.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

// Linear scan for the first item with `id`, or nullptr when absent; the pointer points into
// `items`, so it must not outlive that vector.
const MenuItem* findItem (const std::vector<MenuItem>& items, int id)
{
    for (const auto& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

TEST (MainMenu, ItemTextCarriesTheShortcutAfterThreeBlanks)
{
    EXPECT_EQ (menuItemText ("Open Audio Files...", "Ctrl O"), "Open Audio Files...   (Ctrl O)");
    // An empty shortcut leaves the label alone, with no blanks or parentheses.
    EXPECT_EQ (menuItemText ("Columns...", {}), "Columns...");
}

TEST (MainMenu, EnabledStatesFollowTracksAndSelection)
{
    struct Case
    {
        const char* name;
        MenuState state;
        bool selectAll, remove, markPass, markFail;
    };

    // E.g. { 3, -1 }: three tracks and nothing selected enable select-all and remove, but marking
    // needs a selected track.
    const Case cases[] = {
        { "no track", { 0, -1 }, false, false, false, false },
        { "tracks, none selected", { 3, -1 }, true, true, false, false },
        { "a track selected", { 3, 1 }, true, true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto edit = menuItems ("Edit", c.state);
        ASSERT_NE (findItem (edit, menuid::selectAllTracks), nullptr);
        EXPECT_EQ (findItem (edit, menuid::selectAllTracks)->enabled, c.selectAll);
        EXPECT_EQ (findItem (edit, menuid::removeSelectedTracks)->enabled, c.remove);
        EXPECT_EQ (findItem (edit, menuid::markPass)->enabled, c.markPass);
        EXPECT_EQ (findItem (edit, menuid::markFail)->enabled, c.markFail);
        EXPECT_EQ (findItem (edit, menuid::selectAllTracks)->text, "Select All Tracks   (Ctrl+A)");
        EXPECT_EQ (findItem (edit, menuid::markFail)->text, "Mark FAIL   (F)");
    }
}

TEST (MainMenu, EveryBarNameHasItemsAndUnknownNamesNone)
{
    for (const auto& name : menuBarNames())
    {
        SCOPED_TRACE (name);
        const auto items = menuItems (name, {});
        ASSERT_FALSE (items.empty());
        // A separator at either end would draw an empty rule at the menu's edge.
        EXPECT_FALSE (items.front().isSeparator());
        EXPECT_FALSE (items.back().isSeparator());
    }

    // "Window" is not a bar name, so it stands for the unknown-name case.
    EXPECT_TRUE (menuItems ("Window", {}).empty());
    EXPECT_NE (findItem (menuItems ("File", {}), menuid::checkForUpdates), nullptr);
    EXPECT_NE (findItem (menuItems ("Help", {}), menuid::manual), nullptr);
}

} // namespace
} // namespace kst::ui
