#pragma once

#include "dsp/ChannelMode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include <vector>

namespace kst::ui
{

/** What the menus (and the keys of commands that need to be enabled) depend on, read from the
    main component when a menu is opened or a key pressed. */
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
    int numProfiles = 0; ///< profiles loaded into the profile box
    /** The transport's normalization choices in order ("Off (master level)", then the
        platforms; choice n has id n) and the chosen id. */
    juce::StringArray normalizeChoices;
    int normalizeId = 1;
};

/** One menu entry; id 0 without sub-items is a separator, and an entry with sub-items opens
    them as a sub-menu. */
struct MenuItem
{
    int id = 0;
    juce::String text;
    bool ticked = false;
    bool enabled = true;
    std::vector<MenuItem> subItems;

    bool isSeparator() const noexcept { return id == 0 && subItems.empty(); }
    bool isSubMenu() const noexcept { return ! subItems.empty(); }
};

/** The menu item id of normalization choice `choiceId` (1 off, 2 onward the platforms), and
    back: 0 for an item id that is no normalization choice. */
int normalizeItemId (int choiceId);
int normalizeChoiceOf (int itemId);

/** The menu bar's names, left to right (menu index 0 to 5). */
juce::StringArray menuBarNames();

/** The entries of the menu at `menuIndex` for a state, from the command table (MainCommands.h):
    its commands of that menu in order, a separator where one has a rule above it; the Transport
    menu ends with the sub-menu "Normalization Preview" of the transport's choices, the chosen
    one ticked (so it is reached where the bar has no room for its box). An index outside the
    bar gives none. */
std::vector<MenuItem> menuItems (int menuIndex, const MenuState& state);

/** The entries of the menu called `menuName`; an unknown name gives none. */
std::vector<MenuItem> menuItems (const juce::String& menuName, const MenuState& state);

/** An item's text: the text alone, or with its shortcut as text + three blanks + "(" +
    shortcut + ")". The shortcut is only shown; the keys are handled by the window. */
juce::String menuItemText (const juce::String& text, const juce::String& shortcut);

/** The window's menu bar. It keeps no state of its own: each menu is built from menuItems when
    the framework asks for it, for the state that `stateNow` reads at that moment, so texts,
    ticks and enabled states are those of that moment; a chosen item's id goes to `run`
    whatever its menu. Message thread only. */
class MainMenuModel : public juce::MenuBarModel
{
public:
    MainMenuModel (std::function<MenuState()> stateNow, std::function<void (int commandId)> run);

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override;
    void menuItemSelected (int itemId, int menuIndex) override;

private:
    std::function<MenuState()> stateNow;
    std::function<void (int)> run;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainMenuModel)
};

} // namespace kst::ui
