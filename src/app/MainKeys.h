#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kst::ui
{

/** What a key pressed in the main window asks for. */
enum class KeyCommand
{
    none, ///< not consumed
    togglePlay,
    nextMarker,
    previousMarker,
    selectPreviousTrack,
    selectNextTrack,
    selectAllTracks,
    toggleSettings,
    openFiles,
    mainFileView,
    removeSelected,
    toggleShortcuts,
    markPass,
    toggleAlbum,
    compare,
    codecPreview,
    modeDifference,
    markFail,
    toggleLoop,
    modeMono,
    notesMessage,
    modePolarity,
    modeSwap,
    selectProfile ///< profileNumber (1 to 5) names the box item
};

/** The decision for one key press. */
struct KeyDecision
{
    KeyCommand command = KeyCommand::none;
    int profileNumber = 0;
};

/** The main window's key table, tested in order, first match wins. "No modifier" means none of
    Shift, Ctrl, Alt and the command key; on this platform the command key is Ctrl. Escape,
    Backspace, Delete and "?" work with any modifiers; anything else with the command key, Ctrl
    or Alt held is not consumed; Shift with a letter acts like the letter. A digit 1 to 5 picks
    that profile only when that many profiles are loaded, else it is not consumed. */
KeyDecision classifyKey (const juce::KeyPress& key, int numProfiles);

} // namespace kst::ui
