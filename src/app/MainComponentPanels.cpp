// Views and panels: the main file view, branding and the manual.

#include "app/MainComponent.h"

#include "app/MainKeys.h"

#include "app/DesktopServices.h"
#include "app/MainStatusText.h"
#include "io/ShippedFiles.h"

namespace kst::ui
{

void MainComponent::toggleAlbumView()
{
    const bool show = ! albumPanel.isVisible();
    albumPanel.setVisible (show);
    albumButton.setToggleState (show, juce::dontSendNotification);
    if (show)
        albumPanel.refresh (getSelectedRow());
    resized();
}

void MainComponent::toggleSpecReference()
{
    const bool show = ! specRefPanel.isVisible();
    specRefPanel.setVisible (show);
    if (show)
    {
        specRefPanel.toFront (false);
        resized();
    }
}

void MainComponent::toggleShortcuts()
{
    const bool show = ! shortcutsPanel.isVisible();
    shortcutsPanel.setVisible (show);
    if (show)
    {
        shortcutsPanel.setKeyRows (shortcutKeyRows (getMenuState())); // the keys that work now
        specRefPanel.setVisible (false);
        shortcutsPanel.toFront (false);
        resized();
    }
}

void MainComponent::toggleSettings()
{
    const bool wasShown = settingsPanel.isVisible();
    showMainFileView();
    if (wasShown)
        return;

    settingsPanel.setVisible (true);
    settingsPanel.toFront (false);
    settingsPanel.resized();
}

void MainComponent::showMainFileView()
{
    shortcutsPanel.setVisible (false);
    settingsPanel.setVisible (false);
    specRefPanel.setVisible (false);
    diffPanel.setVisible (false);
    if (albumPanel.isVisible())
        toggleAlbumView();

    resized();
    repaint();
}

void MainComponent::applyBranding()
{
    if (auto* window = getTopLevelComponent(); window != nullptr && window != this)
        window->setName (settings.studioName.isNotEmpty() ? settings.studioName : juce::String ("Kestrova"));

    repaint();
}

void MainComponent::openManual()
{
    const auto manual = shipped::find ("docs/Kestrova Manual.html");
    if (! manual.existsAsFile())
    {
        setStatus (statustext::manualMissing());
        return;
    }

    // The opener is watched for a moment on a worker: when no application would take the page,
    // it ends at once with a failure, and the engineer is told where the manual lies instead.
    workers.launch ("open manual", [safe = juce::Component::SafePointer<MainComponent> (this),
                                    manual] (const OneShotWorkers::TokenPtr&) {
        const auto why = openDocumentReporting (manual, manualSettleMs);
        juce::MessageManager::callAsync ([safe, manual, why] {
            if (safe != nullptr)
                safe->setStatus (why.isEmpty() ? statustext::manualOpened() : statustext::manualNotOpened (manual, why));
        });
    });
}

} // namespace kst::ui
