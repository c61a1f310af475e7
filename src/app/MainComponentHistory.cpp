// Analyses and verdicts into the history without holding up the window: the history is used on
// the message thread, so a database that another program holds locked is waited for only
// briefly. The rules of what waits and what a retry may write are the backlog's; here it is tried
// again every few seconds, the session follows what the rows hold, and the status line says what
// is waiting and what could not be stored at all.

#include "app/MainComponent.h"

#include "app/MainStatusText.h"

namespace kst::ui
{

namespace
{
constexpr int historyRetryIntervalMs = 2000;
} // namespace

void MainComponent::storeInHistory (std::vector<TrackRecord>& records)
{
    if (records.empty())
        return;

    historyBacklog.storeAnalyses (history, records, model.profile.name);
    followHistoryBacklog();
}

void MainComponent::followHistoryBacklog()
{
    if (historyBacklog.isEmpty())
    {
        historyRetry.stopTimer();
        return;
    }

    if (! historyRetry.isTimerRunning())
    {
        historyRetry.onTick = [this] { retryHistoryWrites(); };
        historyRetry.startTimer (historyRetryIntervalMs);
    }
}

bool MainComponent::storeWaitingHistoryWrites()
{
    const auto settled = historyBacklog.retry (history);
    if (settled.empty())
        return false;

    std::map<juce::String, size_t> byTrack;
    for (size_t i = 0; i < settled.size(); ++i)
        byTrack.emplace (settled[i].sha256 + "\n" + settled[i].path, i);

    bool sessionChanged = false;
    for (auto& track : model.tracks)
    {
        const auto it = byTrack.find (track.file.sha256 + "\n" + track.file.path);
        if (it == byTrack.end())
            continue;

        const auto& state = settled[it->second];
        if (track.verdict != state.verdict || track.notes != state.notes)
        {
            track.verdict = state.verdict;
            track.notes = state.notes;
            sessionChanged = true;
        }
    }
    return sessionChanged;
}

void MainComponent::retryHistoryWrites()
{
    if (! historyBacklog.isEmpty() && storeWaitingHistoryWrites())
    {
        table.refresh();
        repaint();
    }
    followHistoryBacklog();
    refreshStatusWarnings();
}

void MainComponent::refreshStatusWarnings()
{
    juce::StringArray warnings;
    if (const auto settingsWarning = settings.statusWarning(); settingsWarning.isNotEmpty())
        warnings.add (settingsWarning);
    if (const auto session = sessions.statusWarning(); session.isNotEmpty())
        warnings.add (session);
    if (! historyBacklog.isEmpty())
        warnings.add (statustext::historyWaiting (historyBacklog.size(), historyBacklog.getWaitReason()));
    if (historyBacklog.getKeepFailure().isNotEmpty())
        warnings.add (statustext::waitingVerdictsNotKept (historyBacklog.getKeepFailure()));
    if (historyBacklog.getNotStoredCount() > 0)
        warnings.add (statustext::historyNotStored (historyBacklog.getNotStoredCount(), historyBacklog.getNotStoredReason()));
    warnings.add (historyBacklog.notTakenWarning());

    const auto line = statustext::withWarnings (statusText, warnings);
    statusLabel.setText (line, juce::dontSendNotification);
    // A line longer than the window ends in an ellipsis; the pointer on it shows the whole.
    statusLabel.setTooltip (line);
}

} // namespace kst::ui
