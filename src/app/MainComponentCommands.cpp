// Menus and keys.

#include "app/MainComponent.h"

#include "app/DesktopServices.h"
#include "app/MainKeys.h"
#include "app/MainStatusText.h"

namespace kst::ui
{

juce::StringArray MainComponent::MenuModel::getMenuBarNames()
{
    return menuBarNames();
}

juce::PopupMenu MainComponent::MenuModel::getMenuForIndex (int index, const juce::String& name)
{
    juce::ignoreUnused (name);
    juce::PopupMenu menu;

    for (const auto& item : menuItems (index, owner.getMenuState()))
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
    MenuState state;
    state.numTracks = static_cast<int> (model.tracks.size());
    state.selectedRow = selectedRow;
    state.playing = audition.isPlaying();
    state.looping = audition.looping;
    state.listeningMode = audition.channelMode.load (std::memory_order_relaxed);
    state.codecActive = codec.isActive();
    state.compareActive = ! abRows.empty();
    state.lastSessionExists = lastSessionFile().existsAsFile();
    state.numMissingFiles = missingFiles.size();
    state.albumShown = isAlbumViewShown();
    state.spectrogramShown = inspector.isSpectrogramShown();
    state.specReferenceShown = isSpecReferenceShown();
    state.shortcutsShown = isShortcutsShown();
    return state;
}

void MainComponent::runMenuCommand (int itemId)
{
    if (const auto mode = listeningModeForMenuItem (itemId))
    {
        toggleListeningMode (*mode);
        return;
    }

    switch (itemId)
    {
    case menuid::openAudioFiles:
        chooseOpenFiles();
        break;
    case menuid::restoreLastSession:
        openSessionFrom (lastSessionFile());
        break;
    case menuid::settings:
        toggleSettings();
        break;
    case menuid::checkForUpdates:
        if (! checkForUpdatesNow())
            setStatus (statustext::updatesUnavailable());
        break;
    case menuid::scanMissingFiles:
        scanForMissingFiles();
        break;
    case menuid::playPause:
        audition.togglePlay();
        break;
    case menuid::loop:
        audition.setLooping (! audition.looping);
        break;
    case menuid::codecPreview:
        runCodecPreview();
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
    case menuid::compare:
        abPressed();
        break;
    case menuid::exportReport:
        exportReport();
        break;
    case menuid::mainFileView:
        showMainFileView();
        break;
    case menuid::albumView:
        toggleAlbumView();
        break;
    case menuid::spectrogram:
        inspector.toggleSpectrogram();
        break;
    case menuid::specReference:
        toggleSpecReference();
        break;
    case menuid::columns:
        table.showColumnChooser (&columnsButton);
        break;
    case menuid::shortcuts:
        toggleShortcuts();
        break;
    case menuid::manual:
        openManual();
        break;
    default:
        break;
    }
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto decision = classifyKey (key, static_cast<int> (profiles.size()));

    switch (decision.command)
    {
    case KeyCommand::none:
        return false;
    case KeyCommand::togglePlay:
        audition.togglePlay();
        break;
    case KeyCommand::nextMarker:
        inspector.gotoMarker (1);
        break;
    case KeyCommand::previousMarker:
        inspector.gotoMarker (-1);
        break;
    case KeyCommand::selectPreviousTrack:
        selectAdjacentTrack (-1);
        break;
    case KeyCommand::selectNextTrack:
        selectAdjacentTrack (1);
        break;
    case KeyCommand::selectAllTracks:
        table.selectAllRows();
        break;
    case KeyCommand::toggleSettings:
        toggleSettings();
        break;
    case KeyCommand::openFiles:
        chooseOpenFiles();
        break;
    case KeyCommand::mainFileView:
        showMainFileView();
        break;
    case KeyCommand::removeSelected:
        removeSelectedTracks();
        break;
    case KeyCommand::toggleShortcuts:
        toggleShortcuts();
        break;
    case KeyCommand::markPass:
        setVerdictOn (selectedRow, Verdict::pass);
        break;
    case KeyCommand::toggleAlbum:
        toggleAlbumView();
        break;
    case KeyCommand::compare:
        abPressed();
        break;
    case KeyCommand::codecPreview:
        runCodecPreview();
        break;
    case KeyCommand::modeDifference:
        toggleListeningMode (ChannelMode::leftMinusRight);
        break;
    case KeyCommand::markFail:
        setVerdictOn (selectedRow, Verdict::fail);
        break;
    case KeyCommand::toggleLoop:
        audition.setLooping (! audition.looping);
        break;
    case KeyCommand::modeMono:
        toggleListeningMode (ChannelMode::mono);
        break;
    case KeyCommand::notesMessage:
        setStatus ("Notes: not built yet. Verdicts persist per track; free-text notes are on the backlog");
        break;
    case KeyCommand::modePolarity:
        toggleListeningMode (ChannelMode::polarity);
        break;
    case KeyCommand::modeSwap:
        toggleListeningMode (ChannelMode::swap);
        break;
    case KeyCommand::selectProfile:
        // Applied by the box's change handler on the next turn of the message loop.
        profileBox.setSelectedId (decision.profileNumber, juce::sendNotificationAsync);
        break;
    }

    return true;
}

} // namespace kst::ui
