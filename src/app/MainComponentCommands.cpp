// Menus and keys: the state the menus and keys read, and the commands they run (the commands
// themselves are the table in CommandTable.cpp).

#include "app/MainComponent.h"

#include "app/MainCommands.h"
#include "app/MainKeys.h"
#include "app/MainMenu.h"

namespace kst::ui
{

// Builds the snapshot that both the menus and the keys read, so keyPressed looks up a key against
// the same state the menus show.
MenuState MainComponent::getMenuState() const
{
    MenuState state;
    state.numTracks = static_cast<int> (model.tracks.size());
    state.selectedRow = getSelectedRow();
    state.playing = audition.isPlaying();
    state.looping = audition.looping;
    // The channel mode is an atomic; a relaxed load reads its current value without ordering any
    // other memory.
    state.listeningMode = audition.channelMode.load (std::memory_order_relaxed);
    state.codecActive = isCodecActive();
    // Compare counts as active whenever any A/B rows exist.
    state.compareActive = ! getAbRows().empty();
    state.lastSessionExists = lastSessionFile().existsAsFile();
    state.numMissingFiles = sessions.getMissingFiles().size();
    state.albumShown = isAlbumViewShown();
    state.spectrogramShown = inspector.isSpectrogramShown();
    state.specReferenceShown = isSpecReferenceShown();
    state.shortcutsShown = isShortcutsShown();
    state.numProfiles = static_cast<int> (profileChoice.getProfiles().size());
    state.normalizeChoices = transportBar.getNormalizeChoices();
    state.normalizeId = transportBar.getNormalizeId();
    return state;
}

void MainComponent::runCommand (int commandId)
{
    // Table commands are tried first; an id not in the table is tried as a normalize choice, and a
    // result of 0 means the id is ignored.
    if (const auto* command = findCommand (commandId))
        command->run (*this);
    else if (const auto choice = normalizeChoiceOf (commandId); choice != 0)
        transportBar.chooseNormalize (choice);
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto* command = commandForKey (key, getMenuState());
    // Returning false leaves the key unhandled, so JUCE passes it on to the parent components.
    if (command == nullptr)
        return false;
    command->run (*this);
    return true;
}

} // namespace kst::ui
