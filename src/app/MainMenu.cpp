#include "app/MainMenu.h"

namespace kst::ui
{

juce::String menuItemText (const juce::String& text, const juce::String& shortcut)
{
    return shortcut.isEmpty() ? text : text + "   (" + shortcut + ")";
}

juce::StringArray menuBarNames()
{
    return { "File", "Transport", "Edit", "Compare", "View", "Help" };
}

std::optional<ChannelMode> listeningModeForMenuItem (int itemId) noexcept
{
    switch (itemId)
    {
    case menuid::modeMono:
        return ChannelMode::mono;
    case menuid::modeDifference:
        return ChannelMode::leftMinusRight;
    case menuid::modePolarity:
        return ChannelMode::polarity;
    case menuid::modeSwap:
        return ChannelMode::swap;
    default:
        return std::nullopt;
    }
}

std::vector<MenuItem> menuItems (int menuIndex, const MenuState& state)
{
    auto item = [] (int id, const juce::String& text, const juce::String& shortcut, bool ticked, bool enabled) {
        return MenuItem { id, menuItemText (text, shortcut), ticked, enabled };
    };
    auto command = [&item] (int id, const juce::String& text, const juce::String& shortcut) {
        return item (id, text, shortcut, false, true);
    };
    auto modeItem = [&] (int id, const juce::String& text, const juce::String& shortcut) {
        return item (id, text, shortcut, state.listeningMode == listeningModeForMenuItem (id), true);
    };
    const MenuItem rule;

    const bool hasTracks = state.numTracks > 0;
    const bool hasSelection = state.selectedRow >= 0;

    switch (menuIndex)
    {
    case 0: // File
    {
        auto scanText = juce::String ("Scan for Missing Files...");
        if (state.numMissingFiles > 0)
            scanText << " (" << state.numMissingFiles << ")";

        return { command (menuid::openAudioFiles, "Open Audio Files...", "Ctrl O"),
                 rule,
                 item (menuid::restoreLastSession, "Restore Last Session", {}, false, state.lastSessionExists),
                 command (menuid::settings, "Settings...", "Ctrl ,"),
                 command (menuid::checkForUpdates, "Check for Updates...", {}),
                 rule,
                 item (menuid::scanMissingFiles, scanText, {}, false, state.numMissingFiles > 0) };
    }
    case 1: // Transport
        return { command (menuid::playPause, state.playing ? "Pause" : "Play", "Space"),
                 item (menuid::loop, "Loop", "L", state.looping, true),
                 rule,
                 modeItem (menuid::modeMono, "Mono - sum (L+R)", "M"),
                 modeItem (menuid::modeDifference, "L-R - difference (side)", "D"),
                 modeItem (menuid::modePolarity, "Polarity flip", "P"),
                 modeItem (menuid::modeSwap, "Swap L / R", "X"),
                 rule,
                 item (menuid::codecPreview, "AAC codec A/B", "C", state.codecActive, true) };
    case 2: // Edit
        return { item (menuid::selectAllTracks, "Select All Tracks", "Ctrl+A", false, hasTracks),
                 item (menuid::removeSelectedTracks, "Remove Selected Tracks", "Delete", false, hasTracks),
                 rule,
                 item (menuid::markPass, "Mark PASS", "Return", false, hasSelection),
                 item (menuid::markFail, "Mark FAIL", "F", false, hasSelection) };
    case 3: // Compare
        return { item (menuid::compare, "Compare Selected Tracks (cycle A/B/C)", "B", state.compareActive,
                       state.numTracks >= 2),
                 rule,
                 command (menuid::exportReport, "Export Report...", {}) };
    case 4: // View
        return { command (menuid::mainFileView, "Main File View", "Esc"),
                 item (menuid::albumView, "Album View", "A", state.albumShown, true),
                 item (menuid::spectrogram, "Spectrogram", {}, state.spectrogramShown, true),
                 rule,
                 item (menuid::specReference, "Delivery Reference", {}, state.specReferenceShown, true),
                 command (menuid::columns, "Columns...", {}) };
    case 5: // Help
        return { item (menuid::shortcuts, "Keyboard Shortcuts & Hidden Features", "?", state.shortcutsShown, true),
                 rule,
                 command (menuid::manual, "Kestrova Manual", {}) };
    default:
        return {};
    }
}

std::vector<MenuItem> menuItems (const juce::String& menuName, const MenuState& state)
{
    const auto index = menuBarNames().indexOf (menuName);
    return index < 0 ? std::vector<MenuItem> {} : menuItems (index, state);
}

} // namespace kst::ui
