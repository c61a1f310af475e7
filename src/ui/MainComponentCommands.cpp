// Menus and keys.

#include "ui/MainComponent.h"

#include "io/ShippedFiles.h"
#include "ui/DesktopServices.h"
#include "ui/MainKeys.h"
#include "ui/MainStatusText.h"

namespace kst::ui
{

juce::StringArray MainComponent::MenuModel::getMenuBarNames()
{
    return menuBarNames();
}

// The items are rebuilt from the current track count and selection each time the menu opens, so
// enabled states follow the table; the index is unused because the name alone picks the menu.
juce::PopupMenu MainComponent::MenuModel::getMenuForIndex (int index, const juce::String& name)
{
    juce::ignoreUnused (index);
    juce::PopupMenu menu;

    for (const auto& item : menuItems (name, owner.getMenuState()))
    {
        if (item.isSeparator())
            menu.addSeparator();
        else
            menu.addItem (item.id, item.text, item.enabled, item.ticked);
    }

    return menu;
}

void MainComponent::MenuModel::menuItemSelected (int itemId, int menuIndex)
{
    juce::ignoreUnused (menuIndex);
    owner.runMenuCommand (itemId);
}

MenuState MainComponent::getMenuState() const
{
    // The track count and the selected row are all the menus read; a selectedRow below 0 disables
    // the mark entries.
    return { static_cast<int> (model.tracks.size()), selectedRow };
}

// Ids without a case, such as the separator's 0, do nothing; the mark commands act on selectedRow,
// which the menu only enables when it is at least 0.
void MainComponent::runMenuCommand (int itemId)
{
    switch (itemId)
    {
    case menuid::openAudioFiles:
        chooseOpenFiles();
        break;
    case menuid::selectAllTracks:
        table.selectAllRows();
        break;
    case menuid::removeSelectedTracks:
        removeSelectedTracks();
        break;
    case menuid::markPass:
        setVerdictOn (selectedRow, Verdict::pass);
        break;
    case menuid::markFail:
        setVerdictOn (selectedRow, Verdict::fail);
        break;
    // The column chooser opens anchored at the columns button.
    case menuid::columns:
        table.showColumnChooser (&columnsButton);
        break;
    case menuid::mainFileView:
        showMainFileView();
        break;
    case menuid::manual:
        openManual();
        break;
    case menuid::checkForUpdates:
        // A false return from checkForUpdatesNow is reported in the status line as unavailable.
        if (! checkForUpdatesNow())
            setStatus (statustext::updatesUnavailable());
        break;
    default:
        break;
    }
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // classifyKey gets the profile count alongside the key, and a selectProfile decision carries
    // the number to select in decision.profileNumber.
    const auto decision = classifyKey (key, static_cast<int> (profiles.size()));

    switch (decision.command)
    {
    case KeyCommand::selectPreviousTrack:
        selectAdjacentTrack (-1);
        return true;
    case KeyCommand::selectNextTrack:
        selectAdjacentTrack (1);
        return true;
    case KeyCommand::selectAllTracks:
        table.selectAllRows();
        return true;
    case KeyCommand::openFiles:
        chooseOpenFiles();
        return true;
    case KeyCommand::mainFileView:
        showMainFileView();
        return true;
    case KeyCommand::removeSelected:
        removeSelectedTracks();
        return true;
    case KeyCommand::markPass:
        setVerdictOn (selectedRow, Verdict::pass);
        return true;
    case KeyCommand::markFail:
        setVerdictOn (selectedRow, Verdict::fail);
        return true;
    case KeyCommand::notesMessage:
        // The notes key only reports in the status line; nothing is stored.
        setStatus ("Notes: not built yet. Verdicts persist per track; free-text notes are on the backlog");
        return true;
    case KeyCommand::selectProfile:
        // profileNumber is used directly as a combo box item id, which loadProfilesFrom numbers
        // from 1; the async notification lets the box's change handling run after this key event
        // returns.
        profileBox.setSelectedId (decision.profileNumber, juce::sendNotificationAsync);
        return true;
    default:
        // Commands of views this window does not hold leave the key to others.
        return false;
    }
}

} // namespace kst::ui
