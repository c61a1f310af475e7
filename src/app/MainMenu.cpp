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

std::vector<MenuItem> menuItems (int menuIndex, const MenuState& state)
{
    std::vector<MenuItem> items;
    if (menuIndex < 0 || menuIndex >= menuBarNames().size())
        return items;

    for (const auto& command : commandTable())
    {
        if (command.menu != menuIndex)
            continue;
        if (command.separatorBefore && ! items.empty())
            items.push_back ({});
        items.push_back ({ command.id, menuItemText (command.nameIn (state), command.shortcut),
                           command.isTickedIn (state), command.isEnabledIn (state) });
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
    juce::PopupMenu menu;

    for (const auto& item : menuItems (index, stateNow()))
    {
        if (item.isSeparator())
            menu.addSeparator();
        else
            menu.addItem (item.id, item.text, item.enabled, item.ticked);
    }

    return menu;
}

void MainMenuModel::menuItemSelected (int itemId, int menuIndex)
{
    juce::ignoreUnused (menuIndex);
    run (itemId);
}

} // namespace kst::ui
