#include "app/ReportWorkflow.h"

#include "app/MainStatusText.h"
#include "app/ReportExport.h"

namespace kst::ui
{

ReportWorkflow::ReportWorkflow (SessionModel& modelToUse, const AppSettings& settingsToUse,
                                SettingsPanel& settingsPanelToUse, juce::Component& dialogOwnerToUse,
                                std::unique_ptr<juce::FileChooser>& fileChooserToUse)
    : model (modelToUse),
      settings (settingsToUse),
      settingsPanel (settingsPanelToUse),
      dialogOwner (dialogOwnerToUse),
      fileChooser (fileChooserToUse)
{
}

void ReportWorkflow::setStatus (const juce::String& text)
{
    if (onStatus)
        onStatus (text);
}

void ReportWorkflow::refuse (Request& request, const juce::String& reason)
{
    setStatus (reason);
    if (request.completion)
        request.completion (false);
}

void ReportWorkflow::startOrWait (Request request, bool resumed)
{
    // A record whose file was replaced since its analysis would put the old audio in the report:
    // the file is being analysed again, and the export waits for that. A file gone since its
    // analysis has nothing to wait for. A file whose new content could not be analysed is left
    // out of the report with its reason (ReportExport::contents), not a reason to refuse it.
    const auto stale = findChangedFiles ? findChangedFiles() : StaleFiles {};
    if (! stale.missing.isEmpty())
        return refuse (request, statustext::reportRefusedForChangedFiles (stale.changed, stale.missing));

    // A report written now would leave out the files still on their way and look complete.
    const auto now = outstanding ? outstanding() : Outstanding {};
    const bool busy = now.analysing > 0 || now.searching;
    if (! stale.changed.isEmpty() || (resumed && busy))
    {
        setStatus (statustext::reportWaitsForAnalysis (stale.changed, now.analysing));
        if (waiting != nullptr && waiting->completion)
            waiting->completion (false); // replaced by the newer request
        waiting = std::make_unique<Request> (std::move (request));
        return;
    }
    if (busy)
        return refuse (request, ReportExport::busyStatus (now.analysing, now.searching));

    if (! request.interactive)
        return render (request.file, std::move (request.completion), now);

    if (model.tracks.empty())
    {
        setStatus (ReportExport::nothingToReportStatus());
        return;
    }
    auto chosen = [this] (const juce::File& pdf) { exportReportTo (pdf); };
    if (chooseDestination)
        chooseDestination (ReportExport::initialDestination(), std::move (chosen));
    else
        ReportExport::askForDestination (dialogOwner, fileChooser, ReportExport::initialDestination(), std::move (chosen));
}

void ReportWorkflow::exportReport()
{
    startOrWait ({ true, {}, {} }, false);
}

void ReportWorkflow::exportReportTo (const juce::File& file, std::function<void (bool)> completion)
{
    // Another window may have saved other branding since this one last looked.
    settingsPanel.refreshFromFile();

    // Asked again here: files may have changed or been dropped while the save dialog was open.
    startOrWait ({ false, file, std::move (completion) }, false);
}

void ReportWorkflow::analysisSettled()
{
    if (waiting == nullptr)
        return;
    auto request = std::move (*waiting);
    waiting.reset();
    if (! request.interactive)
        settingsPanel.refreshFromFile();
    startOrWait (std::move (request), true);
}

void ReportWorkflow::cancelWaiting()
{
    if (waiting == nullptr)
        return;
    auto request = std::move (*waiting);
    waiting.reset();
    if (request.completion)
        request.completion (false);
}

void ReportWorkflow::render (const juce::File& file, std::function<void (bool)> completion, const Outstanding& left)
{
    std::vector<const TrackRecord*> tracks;
    tracks.reserve (model.tracks.size());
    for (const auto& track : model.tracks)
        tracks.push_back (&track);
    auto contents = ReportExport::contents (tracks, left.failures, left.missing, left.unreadFiles, left.unreadFolders);

    ReportExport::Request request;
    request.tracks = std::move (contents.tracks);
    request.excluded = std::move (contents.excluded);
    request.profileName = model.profile.name;
    request.rules = model.profile.rules;
    request.settings = settings;
    request.destination = file;
    // The renders end before this object is gone: destroying it stops them without a call.
    request.setStatus = [this] (const juce::String& text) { setStatus (text); };
    request.completion = std::move (completion);
    ReportExport::run (pdfExport, std::move (request));
}

juce::String ReportWorkflow::logoDataUri() const
{
    return ReportExport::logoDataUri (settings.logoPath);
}

} // namespace kst::ui
