#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kst::ui
{

/** Menu bar item ids (also the commands' ids). */
namespace menuid
{
enum : int
{
    selectAllTracks = 100,
    removeSelectedTracks = 101,
    markPass = 102,
    markFail = 103,
    columns = 302,
    mainFileView = 304,
    checkForUpdates = 403,
    manual = 404,
    openAudioFiles = 500
};
} // namespace menuid

/** What the menus depend on, read from the main component when a menu is opened. */
struct MenuState
{
    int numTracks = 0;
    int selectedRow = -1;
};

/** One menu entry; id 0 is a separator. */
struct MenuItem
{
    int id = 0;
    juce::String text;
    bool ticked = false;
    bool enabled = true;

    bool isSeparator() const noexcept { return id == 0; }
};

/** The menu bar's names, left to right. */
juce::StringArray menuBarNames();

/** The entries of one menu for a state; an unknown name gives none. */
std::vector<MenuItem> menuItems (const juce::String& menuName, const MenuState& state);

/** An item's text: the text alone, or with its shortcut as text + three blanks + "(" +
    shortcut + ")". The shortcut is only shown; the keys are handled by the window. */
juce::String menuItemText (const juce::String& text, const juce::String& shortcut);

} // namespace kst::ui
