// Views and panels: the main file view, branding and the manual.

#include "app/MainComponent.h"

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
        albumPanel.refresh (selectedRow);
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

    if (manual.existsAsFile() && openDocument (manual))
        setStatus (statustext::manualOpened());
    else
        setStatus (statustext::manualMissing());
}

} // namespace kst::ui
