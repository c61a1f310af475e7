#pragma once

#include "app/MainKeys.h"
#include "app/MainMenu.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kst::ui
{

class MainComponent;

/** The ids of the main window's commands; a menu item's id is its command's id. */
namespace commandid
{
enum : int
{
    playPause = 1,
    loop = 2,
    modeMono = 3,
    modeDifference = 4,
    modePolarity = 5,
    modeSwap = 6,
    codecPreview = 7,
    selectAllTracks = 100,
    removeSelectedTracks = 101,
    markPass = 102,
    markFail = 103,
    compare = 201,
    exportReport = 202,
    albumView = 300,
    specReference = 301,
    columns = 302,
    spectrogram = 303,
    mainFileView = 304,
    shortcuts = 400,
    settings = 401,
    checkForUpdates = 403,
    manual = 404,
    openAudioFiles = 500,
    restoreLastSession = 501,
    scanMissingFiles = 502,
    quit = 503,
    // Reached by keys only.
    nextMarker = 600,
    previousMarker = 601,
    selectPreviousTrack = 602,
    selectNextTrack = 603,
    notes = 604,
    selectProfile1 = 611, ///< 611 to 615: the profile box's items 1 to 5
    selectProfile5 = 615
};
} // namespace commandid

/** One command of the main window: where the menu bar shows it, the keys that run it, when its
    menu item is enabled or ticked, and what it does. Plain data: its behaviour is functions
    without state, so the table is fixed once built. */
struct Command
{
    using NameRule = juce::String (*) (const MenuState&);
    using StateRule = bool (*) (const MenuState&);
    using Action = void (*) (MainComponent&);

    int id = 0;
    int menu = -1;                ///< index into menuBarNames(); -1 for a command of keys only
    bool separatorBefore = false; ///< a rule above its menu item
    juce::String name;            ///< its menu text, without the shortcut
    juce::String shortcut;        ///< the key as its menu item shows it; empty for none
    std::vector<KeyBinding> keys; ///< the key presses that run it
    /** A menu text that follows the state (Play or Pause); null: `name`. */
    NameRule nameFor = nullptr;
    StateRule isEnabled = nullptr; ///< null: always enabled
    StateRule isTicked = nullptr;  ///< null: never ticked
    /** A key of this command is consumed only while the command is enabled; otherwise keys run
        a command whatever its menu item shows (Return with nothing selected does nothing, but
        is consumed). */
    bool keyNeedsEnabled = false;
    Action run = nullptr; ///< what it does, through the window's public operations

    juce::String nameIn (const MenuState& state) const { return nameFor != nullptr ? nameFor (state) : name; }
    bool isEnabledIn (const MenuState& state) const { return isEnabled == nullptr || isEnabled (state); }
    bool isTickedIn (const MenuState& state) const { return isTicked != nullptr && isTicked (state); }
};

/** Every command of the main window, each once: the menu bar's items menu by menu in their
    order, then the commands of keys only. The menu model, the key handling and the commands the
    main component runs by id all read this table. Its actions call the main component's public
    operations (CommandTable.cpp). No two key bindings of the table match the same key press.
    The table is built before main() runs; another file's static initialiser must not read it. */
const std::vector<Command>& commandTable();

/** The command with this id, or null. */
const Command* findCommand (int id);

} // namespace kst::ui
