// Finding, listing and applying the delivery profiles.

#include "ui/MainComponent.h"

#include "io/ShippedFiles.h"
#include "ui/ProfileCatalog.h"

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
    // The list and the box are cleared and filled together so item id n always maps to profiles[n
    // - 1].
    profiles.clear();
    profileBox.clear (juce::dontSendNotification);

    const auto entries = ProfileCatalog::load (folder);
    int itemId = 1;

    for (const auto& entry : entries)
    {
        profiles.push_back (entry.profile);
        profileBox.addItem (entry.boxText, itemId++);
    }

    const auto chosen = ProfileCatalog::defaultIndex (entries);
    // When defaultIndex is negative nothing is selected, and applyProfileSelection then leaves the
    // model's profile as it was.
    if (chosen >= 0)
        profileBox.setSelectedId (chosen + 1, juce::dontSendNotification);

    applyProfileSelection();
}

void MainComponent::applyProfileSelection()
{
    const auto id = profileBox.getSelectedId();
    // Id 0, which means no selection, or an id past the list returns without touching the model.
    if (id < 1 || static_cast<size_t> (id) > profiles.size())
        return;

    // Item ids start at 1, hence id - 1.
    model.setProfile (profiles[static_cast<size_t> (id - 1)]);
    table.refresh();
    repaint(); // the counters follow the new rating
}

} // namespace kst::ui
