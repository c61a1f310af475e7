// The main component's report export: the save dialog, then the report workflow of
// ReportExport with the session's tracks, the active profile and the branding settings.

#include "app/MainComponent.h"
#include "app/ReportExport.h"

namespace kst::ui
{

void MainComponent::exportReport()
{
    if (model.tracks.empty())
    {
        setStatus (ReportExport::nothingToReportStatus());
        return;
    }

    ReportExport::askForDestination (*this, fileChooser, ReportExport::initialDestination(),
                                     [this] (const juce::File& pdf) { exportReportTo (pdf); });
}

void MainComponent::exportReportTo (const juce::File& file, std::function<void (bool)> completion)
{
    ReportExport::Request request;
    for (const auto& track : model.tracks)
        request.tracks.push_back (&track);
    request.profileName = model.profile.name;
    request.settings = settings;
    request.destination = file;
    // A render can end after the window is gone: the status line is then simply not there.
    request.setStatus = [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::String& text) {
        if (safe != nullptr)
            safe->setStatus (text);
    };
    request.completion = std::move (completion);
    ReportExport::run (pdfExport, std::move (request));
}

juce::String MainComponent::logoDataUri() const
{
    return ReportExport::logoDataUri (settings.logoPath);
}

} // namespace kst::ui
