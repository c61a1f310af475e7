/*
 * Builds the menu bar's contents as plain data: each menu name yields its items, with enabled
 * flags taken from the track count and selected row, for the main component to turn into popup
 * menus and dispatch by id.
 */
#include "ui/MainMenu.h"

namespace kst::ui
{

juce::String menuItemText (const juce::String& text, const juce::String& shortcut)
{
    // For example ("Mark FAIL", "F") gives "Mark FAIL   (F)".
    return shortcut.isEmpty() ? text : text + "   (" + shortcut + ")";
}

juce::StringArray menuBarNames()
{
    return { "File", "Edit", "View", "Help" };
}

std::vector<MenuItem> menuItems (const juce::String& menuName, const MenuState& state)
{
    // No item built here is ever ticked.
    auto item = [] (int id, const juce::String& text, const juce::String& shortcut, bool enabled) {
        return MenuItem { id, menuItemText (text, shortcut), false, enabled };
    };
    // A default MenuItem has id 0 and so stands for a separator.
    const MenuItem rule;

    // Select-all and remove need at least one track; the mark entries need a selected row.
    const bool hasTracks = state.numTracks > 0;
    const bool hasSelection = state.selectedRow >= 0;

    if (menuName == "File")
        return { item (menuid::openAudioFiles, "Open Audio Files...", "Ctrl O", true), rule,
                 item (menuid::checkForUpdates, "Check for Updates...", {}, true) };

    if (menuName == "Edit")
        return { item (menuid::selectAllTracks, "Select All Tracks", "Ctrl+A", hasTracks),
                 item (menuid::removeSelectedTracks, "Remove Selected Tracks", "Delete", hasTracks), rule,
                 item (menuid::markPass, "Mark PASS", "Return", hasSelection),
                 item (menuid::markFail, "Mark FAIL", "F", hasSelection) };

    if (menuName == "View")
        return { item (menuid::mainFileView, "Main File View", "Esc", true), rule,
                 item (menuid::columns, "Columns...", {}, true) };

    if (menuName == "Help")
        return { item (menuid::manual, "Kestrova Manual", {}, true) };

    return {};
}

} // namespace kst::ui
