#pragma once

#include "dsp/ChannelMode.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kst::ui
{

/** Menu bar item ids (also the commands' ids). */
namespace menuid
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
    scanMissingFiles = 502
};
} // namespace menuid

/** What the menus depend on, read from the main component when a menu is opened. */
struct MenuState
{
    int numTracks = 0;
    int selectedRow = -1; ///< model index, -1 for none
    bool playing = false; ///< the audition engine is playing
    bool looping = false; ///< the audition engine loops
    ChannelMode listeningMode = ChannelMode::stereo;
    bool codecActive = false;   ///< the decoded AAC is what is heard
    bool compareActive = false; ///< an A/B/C compare is running
    bool lastSessionExists = false;
    int numMissingFiles = 0; ///< session files not found on disk
    bool albumShown = false;
    bool spectrogramShown = false; ///< the inspector shows its spectrogram
    bool specReferenceShown = false;
    bool shortcutsShown = false;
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

/** The menu bar's names, left to right (menu index 0 to 5). */
juce::StringArray menuBarNames();

/** The entries of the menu at `menuIndex` for a state; an index outside the bar gives none. */
std::vector<MenuItem> menuItems (int menuIndex, const MenuState& state);

/** The entries of the menu called `menuName`; an unknown name gives none. */
std::vector<MenuItem> menuItems (const juce::String& menuName, const MenuState& state);

/** An item's text: the text alone, or with its shortcut as text + three blanks + "(" +
    shortcut + ")". The shortcut is only shown; the keys are handled by the window. */
juce::String menuItemText (const juce::String& text, const juce::String& shortcut);

/** The listening mode a Transport menu item toggles (mono, L-R, polarity, swap); none for any
    other id. */
std::optional<ChannelMode> listeningModeForMenuItem (int itemId) noexcept;

} // namespace kst::ui
