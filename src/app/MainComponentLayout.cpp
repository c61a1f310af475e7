// Layout of the window's parts and the painting of its own chrome (the painters are in
// ui/WindowChrome.h): title strip, header, counters and the empty state.

#include "app/MainComponent.h"

#include "app/MainLayout.h"
#include "app/MainStatusText.h"
#include "ui/WindowChrome.h"

namespace kst::ui
{

void MainComponent::resized()
{
    MainLayoutVisibility visible;
    visible.transport = transportBar.isVisible();
    visible.inspector = inspector.isVisible();
    visible.meters = meterStrip.isVisible();
    visible.diff = diffPanel.isVisible();
    visible.album = albumPanel.isVisible();
    if (visible.album)
    {
        // The album band asks for its content's height at the width it gets when the meters
        // stand beside it (the narrowest it is given, where lines break most).
        const int innerWidth = std::max (getWidth() - 24, 0);
        const int besideMeters = visible.meters ? 176 + 8 : 0;
        visible.albumWanted = albumPanel.contentHeightFor (std::max (innerWidth - besideMeters, 0)) + 12;
    }
    const auto layout = computeMainLayout (getWidth(), getHeight(), visible);

    profileCaption.setBounds (layout.profileCaption);
    profileBox.setBounds (layout.profileBox);
    reportButton.setBounds (layout.reportButton);
    columnsButton.setBounds (layout.columnsButton);
    specsButton.setBounds (layout.specsButton);
    albumButton.setBounds (layout.albumButton);
    helpButton.setBounds (layout.helpButton);
    statusLabel.setBounds (layout.statusLabel);
    countsArea = layout.countsArea;
    table.setBounds (layout.table);
    transportBar.setBounds (layout.transport);
    inspector.setBounds (layout.inspector);
    meterStrip.setBounds (layout.meters);
    diffPanel.setBounds (layout.diff);
    albumPanel.setBounds (layout.album);

    // The sheets lie over the table and the bands below it; the settings panel always keeps
    // those bounds.
    if (specRefPanel.isVisible())
        specRefPanel.setBounds (layout.sheet);
    if (shortcutsPanel.isVisible())
        shortcutsPanel.setBounds (layout.sheet);
    settingsPanel.setBounds (layout.sheet);
}

void MainComponent::paint (juce::Graphics& g)
{
    chrome::paintHeader (g, getWidth(), getHeight(), MainLayout::titleStripHeight, settings.studioName);

    if (! model.tracks.empty())
    {
        // Rows whose rating no longer stands for their file (changed, missing) count nowhere.
        const auto counts = StatusCounts::of (model.statuses, model.tracks.size(), [this] (size_t row) {
            return fileWatch.recordStands (model.tracks[row].file.path);
        });
        chrome::paintCounters (g, countsArea, counts.pass, counts.warn, counts.fail);
    }

    if (table.isVisible())
    {
        if (dragHover)
            chrome::paintDropFrame (g, getLocalBounds());
        return;
    }

    chrome::paintEmptyState (g, getWidth(), getHeight(), settings.studioName, dragHover,
                             statustext::dropHint (dragHover, dragCount));
}

} // namespace kst::ui
