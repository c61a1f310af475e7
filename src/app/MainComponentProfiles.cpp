// Finding, listing and applying the delivery profiles.

#include "app/MainComponent.h"

#include "app/MainStatusText.h"
#include "app/ProfileCatalog.h"
#include "io/ShippedFiles.h"

namespace kst::ui
{

juce::File MainComponent::profilesDirectory()
{
    return shipped::profilesFolder();
}

void MainComponent::loadProfiles()
{
    loadProfilesFrom (profilesDirectory());
}

void MainComponent::loadProfilesFrom (const juce::File& folder)
{
    profiles.clear();
    profileBox.clear (juce::dontSendNotification);

    const auto scan = ProfileCatalog::scan (folder);
    const auto& entries = scan.entries;
    int itemId = 1;

    for (const auto& entry : entries)
    {
        profiles.push_back (entry.profile);
        profileBox.addItem (entry.boxText, itemId++);
    }

    const auto chosen = ProfileCatalog::defaultIndex (entries);
    if (chosen >= 0)
        profileBox.setSelectedId (chosen + 1, juce::dontSendNotification);

    applyProfileSelection();

    // A profile file that was left out is named with its reason, so a broken file never
    // silently hands the default to another profile; the intake's and the sessions' lines
    // that replace this one repeat it.
    skippedProfilesNote = ProfileCatalog::skippedStatus (scan.skipped);
    if (skippedProfilesNote.isNotEmpty())
        setStatus (skippedProfilesNote);
}

void MainComponent::selectSessionProfile (const juce::String& id)
{
    for (size_t i = 0; i < profiles.size(); ++i)
    {
        if (profiles[i].id == id)
        {
            profileBox.setSelectedId (static_cast<int> (i) + 1, juce::dontSendNotification);
            applyProfileSelection();
            return;
        }
    }

    // No loaded profile has it (its file was left out, or is gone): the active one stands in,
    // and is said to. A session without an id asks for none.
    sessionProfileWanted = id;
}

juce::String MainComponent::withProfileNotes (const juce::String& text) const
{
    juce::StringArray notes;
    if (sessionProfileWanted.isNotEmpty())
        notes.add (ProfileCatalog::standInStatus (sessionProfileWanted,
                                                  model.profile.name.isNotEmpty() ? model.profile.name : model.profile.id));
    if (skippedProfilesNote.isNotEmpty() && ! text.contains (skippedProfilesNote))
        notes.add (skippedProfilesNote);
    return statustext::withWarnings (text, notes);
}

juce::String MainComponent::sessionProfileId() const
{
    return sessionProfileWanted.isNotEmpty() ? sessionProfileWanted : model.profile.id;
}

void MainComponent::applyProfileSelection()
{
    const auto id = profileBox.getSelectedId();
    if (id < 1 || static_cast<size_t> (id) > profiles.size())
        return;

    model.setProfile (profiles[static_cast<size_t> (id - 1)]);
    sessionProfileWanted.clear(); // a profile chosen: the session's own from now on
    table.refresh();

    // The meters' ceilings come from the profile: the track on the strip (the compare source
    // heard, else the selected track) gets them anew.
    const int compared = listening.compareRowHeard();
    updateMeterReferenceFor (compared >= 0 ? compared : selectedRow);
    repaint(); // the counters follow the new rating

    // The selected track's reasons are the old profile's until they are built anew.
    if (const auto text = selectionStatus(); text.isNotEmpty())
        setStatus (text);
}

} // namespace kst::ui
