// The profile choice's wiring: a chosen profile re-rates the session and the views follow it.

#include "app/MainComponent.h"

namespace kst::ui
{

void MainComponent::wireProfileChoice()
{
    profileChoice.onStatus = [this] (const juce::String& text) { setStatus (text); };
    profileChoice.onChosen = [this] (const SpecProfile& profile) {
        model.setProfile (profile);
        table.refresh();

        // The meters' ceilings come from the profile: the track on the strip (the compare
        // source heard, else the selected track) gets them anew.
        const int compared = listening.compareRowHeard();
        updateMeterReferenceFor (compared >= 0 ? compared : getSelectedRow());
        repaint(); // the counters follow the new rating

        // The selected track's reasons are the old profile's until they are built anew.
        if (const auto text = tracks.selectionStatus(); text.isNotEmpty())
            setStatus (text);
    };
}

} // namespace kst::ui
