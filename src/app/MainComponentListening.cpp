// Listening control's wiring: the ListeningWorkflow member does the work.

#include "app/MainComponent.h"

namespace kst::ui
{

void MainComponent::wireListening()
{
    listening.onStatus = [this] (const juce::String& text) { setStatus (text); };
    listening.selectedRow = [this] { return tracks.getSelectedRow(); };
    listening.onDiffPanelShown = [this] { resized(); };
    listening.onRatingsChanged = [this] { repaint(); }; // the counters follow the new rating

    transportBar.onCodec = [this] { listening.runCodecPreview(); };
    transportBar.onAbPressed = [this] { listening.abPressed(); };
    transportBar.onNormalizeChanged = [this] (int id) { listening.normalizationChosen (id); };
}

} // namespace kst::ui
