// Analyses and verdicts into the history without holding up the window: the history is used on
// the message thread, so a database that another program holds locked is waited for only
// briefly. What could not be written waits here and is tried again every few seconds; the
// status line says what is waiting and what could not be stored at all.

#include "app/MainComponent.h"

#include "app/MainStatusText.h"

namespace kst::ui
{

namespace
{
constexpr int historyRetryIntervalMs = 2000;
} // namespace

void MainComponent::recallAndStoreInHistory (TrackRecord& record)
{
    // Analyses already wait for a locked history: this one queues behind them without touching
    // the database, so a batch of results costs one short wait at most.
    if (! historyBacklog.empty())
    {
        waitForHistory (record, false);
        return;
    }

    // The engineer's verdict follows the audio, whatever the file is called now.
    TrackRecord stored;
    if (history.loadByHash (record.file.sha256, stored))
    {
        record.verdict = stored.verdict;
        record.notes = stored.notes;
    }
    else if (history.getLastError().isNotEmpty())
    {
        // The stored verdict could not be read; writing the row now would replace it.
        if (history.lastFailureIsTransient())
            waitForHistory (record, false);
        else
            historyNotWritten();
        return;
    }

    if (history.store (record, model.profile.name))
        return;

    if (history.lastFailureIsTransient())
        waitForHistory (record, true);
    else
        historyNotWritten();
}

void MainComponent::waitForHistory (const TrackRecord& record, bool recalled)
{
    WaitingHistoryWrite waiting { record, model.profile.name, recalled };
    // The display arrays are not stored in the history.
    waiting.record.overview.clear();
    waiting.record.overviewL.clear();
    waiting.record.overviewR.clear();
    waiting.record.spectrumBands.clear();
    waiting.record.momentaryLufs.clear();
    historyBacklog.push_back (std::move (waiting));

    if (history.getLastReason().isNotEmpty())
        historyWaitReason = history.getLastReason();

    if (! historyRetry.isTimerRunning())
    {
        historyRetry.onTick = [this] { retryHistoryWrites(); };
        historyRetry.startTimer (historyRetryIntervalMs);
    }
}

void MainComponent::historyNotWritten()
{
    ++historyNotStoredCount;
    historyFailure = history.getLastReason();
}

bool MainComponent::storeWaitingHistoryWrites()
{
    bool sessionChanged = false;

    while (! historyBacklog.empty())
    {
        auto& waiting = historyBacklog.front();
        const auto sha = waiting.record.file.sha256;

        // The session's copy is the newer one: the engineer may have set a verdict meanwhile.
        TrackRecord* live = nullptr;
        for (auto& track : model.tracks)
            if (track.file.path == waiting.record.file.path && track.file.sha256 == sha)
                live = &track;
        auto record = live != nullptr ? *live : waiting.record;

        if (! waiting.recalled)
        {
            TrackRecord stored;
            if (history.loadByHash (sha, stored))
            {
                // A verdict stored earlier for this audio comes back, unless one was set here.
                if (record.verdict == Verdict::unset && record.notes.isEmpty())
                {
                    record.verdict = stored.verdict;
                    record.notes = stored.notes;
                    if (live != nullptr && (stored.verdict != Verdict::unset || stored.notes.isNotEmpty()))
                    {
                        live->verdict = stored.verdict;
                        live->notes = stored.notes;
                        sessionChanged = true;
                    }
                }
            }
            else if (history.getLastError().isNotEmpty())
            {
                if (history.lastFailureIsTransient())
                {
                    historyWaitReason = history.getLastReason();
                    break;
                }
                historyNotWritten();
                historyBacklog.erase (historyBacklog.begin());
                continue;
            }
            waiting.recalled = true;
        }

        if (! history.store (record, waiting.profileName))
        {
            if (history.lastFailureIsTransient())
            {
                historyWaitReason = history.getLastReason();
                break;
            }
            historyNotWritten();
        }
        historyBacklog.erase (historyBacklog.begin());
    }

    if (historyBacklog.empty())
        historyRetry.stopTimer();
    return sessionChanged;
}

void MainComponent::retryHistoryWrites()
{
    if (historyBacklog.empty())
        return;

    if (storeWaitingHistoryWrites())
    {
        table.refresh();
        repaint();
    }
    refreshStatusWarnings();
}

void MainComponent::refreshStatusWarnings()
{
    juce::StringArray warnings;
    if (const auto session = lastSession.warning(); session.isNotEmpty())
        warnings.add (session);
    if (! historyBacklog.empty())
        warnings.add (statustext::historyWaiting (static_cast<int> (historyBacklog.size()), historyWaitReason));
    if (historyNotStoredCount > 0)
        warnings.add (statustext::historyNotStored (historyNotStoredCount, historyFailure));

    statusLabel.setText (statustext::withWarnings (statusText, warnings), juce::dontSendNotification);
}

} // namespace kst::ui
