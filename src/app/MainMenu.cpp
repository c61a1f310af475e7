/*
 * Builds the menu bar from the command table. `menuItems` takes each command whose menu index
 * matches, in table order, with separators, and with its text, tick and enabled state for the
 * given state. It then appends a Normalization Preview sub-menu to the Transport menu.
 * Normalization choices use a reserved block of item ids so a selected id can be mapped back to
 * its choice. `MainMenuModel` rebuilds each menu from `stateNow` whenever asked, converts the
 * items to popup menus, and passes any selected id to `run`.
 */
#include "app/MainMenu.h"

#include "app/MainCommands.h"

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

namespace
{
// Item ids 700 to 799 hold choices 1 to 100. Choice 3 becomes 702, normalizeChoiceOf (702) gives 3
// back, and choice 101 or 0 gives 0.
constexpr int firstNormalizeItem = 700;
constexpr int lastNormalizeItem = 799;
} // namespace

int normalizeItemId (int choiceId)
{
    return choiceId >= 1 && choiceId <= lastNormalizeItem - firstNormalizeItem + 1 ? firstNormalizeItem + choiceId - 1 : 0;
}

int normalizeChoiceOf (int itemId)
{
    return itemId >= firstNormalizeItem && itemId <= lastNormalizeItem ? itemId - firstNormalizeItem + 1 : 0;
}

std::vector<MenuItem> menuItems (int menuIndex, const MenuState& state)
{
    std::vector<MenuItem> items;
    if (menuIndex < 0 || menuIndex >= menuBarNames().size())
        return items;

    for (const auto& command : commandTable())
    {
        if (command.menu != menuIndex)
            continue;
        // A rule above the menu's first item is ignored, so a menu never starts with a separator.
        if (command.separatorBefore && ! items.empty())
            items.push_back ({});
        items.push_back ({ command.id, menuItemText (command.nameIn (state), command.shortcut),
                           command.isTickedIn (state), command.isEnabledIn (state) });
    }

    // The Transport menu is found by its name, so this depends on "Transport" staying in
    // menuBarNames.
    if (menuBarNames()[menuIndex] == "Transport" && ! state.normalizeChoices.isEmpty())
    {
        MenuItem normalization { 0, "Normalization Preview" };
        for (int i = 0; i < state.normalizeChoices.size(); ++i)
            if (const auto id = normalizeItemId (i + 1); id != 0)
                normalization.subItems.push_back ({ id, state.normalizeChoices[i], i + 1 == state.normalizeId, true });
        items.push_back ({});
        // The parent has id 0, but its sub-items make it a sub-menu rather than a separator; it
        // always has at least one, because choice 1 always gets an id.
        items.push_back (std::move (normalization));
    }
    return items;
}

std::vector<MenuItem> menuItems (const juce::String& menuName, const MenuState& state)
{
    const auto index = menuBarNames().indexOf (menuName);
    return index < 0 ? std::vector<MenuItem> {} : menuItems (index, state);
}

//==============================================================================
MainMenuModel::MainMenuModel (std::function<MenuState()> stateNowToUse, std::function<void (int)> runToUse)
    : stateNow (std::move (stateNowToUse)), run (std::move (runToUse))
{
}

juce::StringArray MainMenuModel::getMenuBarNames()
{
    return menuBarNames();
}

juce::PopupMenu MainMenuModel::getMenuForIndex (int index, const juce::String& name)
{
    juce::ignoreUnused (name);

    // The lambda receives itself as `self` so it can recurse into nested sub-menus, since a lambda
    // cannot name itself.
    const auto build = [] (const std::vector<MenuItem>& items, auto& self) -> juce::PopupMenu {
        juce::PopupMenu menu;
        for (const auto& item : items)
        {
            if (item.isSeparator())
                menu.addSeparator();
            else if (item.isSubMenu())
                menu.addSubMenu (item.text, self (item.subItems, self), item.enabled);
            else
                menu.addItem (item.id, item.text, item.enabled, item.ticked);
        }
        return menu;
    };
    return build (menuItems (index, stateNow()), build);
}

void MainMenuModel::menuItemSelected (int itemId, int menuIndex)
{
    juce::ignoreUnused (menuIndex);
    // The menu index is not passed on; normalization ids (700 onward) reach `run` the same way as
    // command ids.
    run (itemId);
}

} // namespace kst::ui
