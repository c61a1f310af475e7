// Views and panels: the main file view, branding and the manual.

#include "ui/MainComponent.h"

#include "io/ShippedFiles.h"
#include "ui/DesktopServices.h"
#include "ui/MainStatusText.h"

namespace kst::ui
{

void MainComponent::showMainFileView()
{
    // Showing the main view only redoes the layout and repaints.
    resized();
    repaint();
}

void MainComponent::applyBranding()
{
    // The name goes only on a separate top-level window, never on this component itself; an empty
    // studio name falls back to "Kestrova".
    if (auto* window = getTopLevelComponent(); window != nullptr && window != this)
        window->setName (settings.studioName.isNotEmpty() ? settings.studioName : juce::String ("Kestrova"));

    repaint();
}

void MainComponent::openManual()
{
    const auto manual = shipped::find ("docs/Kestrova Manual.html");

    // A missing file and a failed open give the same status.
    if (manual.existsAsFile() && openDocument (manual))
        setStatus (statustext::manualOpened());
    else
        setStatus (statustext::manualMissing());
}

} // namespace kst::ui
