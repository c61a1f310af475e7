// The main component's report export: the save dialog, then the report workflow of
// ReportExport with the session's tracks, the files left out of it, the active profile and the
// branding settings.

#include "app/MainComponent.h"
#include "app/MainStatusText.h"
#include "app/ReportExport.h"

namespace kst::ui
{

void MainComponent::exportReport()
{
    // A record whose file was replaced since its analysis would put the old audio in the report.
    if (const auto changed = checkForChangedFiles (allRows()); ! changed.isEmpty())
    {
        setStatus (statustext::reportRefusedForChangedFiles (changed));
        return;
    }

    // A report written now would leave out the files still on their way and look complete.
    if (const auto busy = ReportExport::busyStatus (intakeBook.numInFlight(), intakeBook.isSearching());
        busy.isNotEmpty())
    {
        setStatus (busy);
        return;
    }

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
    // Another window may have saved other branding since this one last looked.
    settingsPanel.refreshFromFile();

    // Asked again here: files may have changed or been dropped while the save dialog was open.
    if (const auto changed = checkForChangedFiles (allRows()); ! changed.isEmpty())
    {
        setStatus (statustext::reportRefusedForChangedFiles (changed));
        if (completion)
            completion (false);
        return;
    }

    if (const auto busy = ReportExport::busyStatus (intakeBook.numInFlight(), intakeBook.isSearching());
        busy.isNotEmpty())
    {
        setStatus (busy);
        if (completion)
            completion (false);
        return;
    }

    std::vector<const TrackRecord*> tracks;
    tracks.reserve (model.tracks.size());
    for (const auto& track : model.tracks)
        tracks.push_back (&track);
    auto contents = ReportExport::contents (tracks, intakeBook.failures(), sessions.getMissingFiles());

    ReportExport::Request request;
    request.tracks = std::move (contents.tracks);
    request.excluded = std::move (contents.excluded);
    request.profileName = model.profile.name;
    request.rules = model.profile.rules;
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
