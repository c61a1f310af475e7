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

juce::String ReportWorkflow::refusal (Outstanding& now)
{
    // A record whose file was replaced since its analysis would put the old audio in the report.
    // A file whose new content could not be analysed is left out of the report with its reason
    // (ReportExport::contents), not a reason to refuse it.
    if (findChangedFiles)
        if (const auto stale = findChangedFiles(); ! stale.changed.isEmpty() || ! stale.missing.isEmpty())
            return statustext::reportRefusedForChangedFiles (stale.changed, stale.missing);

    // A report written now would leave out the files still on their way and look complete.
    now = outstanding ? outstanding() : Outstanding {};
    return ReportExport::busyStatus (now.analysing, now.searching);
}

void ReportWorkflow::exportReport()
{
    Outstanding now;
    if (const auto refused = refusal (now); refused.isNotEmpty())
    {
        setStatus (refused);
        return;
    }

    if (model.tracks.empty())
    {
        setStatus (ReportExport::nothingToReportStatus());
        return;
    }

    ReportExport::askForDestination (dialogOwner, fileChooser, ReportExport::initialDestination(),
                                     [this] (const juce::File& pdf) { exportReportTo (pdf); });
}

void ReportWorkflow::exportReportTo (const juce::File& file, std::function<void (bool)> completion)
{
    // Another window may have saved other branding since this one last looked.
    settingsPanel.refreshFromFile();

    // Asked again here: files may have changed or been dropped while the save dialog was open.
    Outstanding left;
    if (const auto refused = refusal (left); refused.isNotEmpty())
    {
        setStatus (refused);
        if (completion)
            completion (false);
        return;
    }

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
