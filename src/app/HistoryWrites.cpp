#include "app/HistoryWrites.h"

#include "app/MainStatusText.h"

#include <map>

namespace kst::ui
{

HistoryWrites::HistoryWrites (SessionModel& modelToUse, const juce::File& historyFile)
    : model (modelToUse),
      history (historyFile),
      backlog (HistoryBacklog::keepFileBeside (historyFile))
{
}

HistoryWrites::~HistoryWrites()
{
    stopTimer();
}

void HistoryWrites::storeAnalyses (std::vector<TrackRecord>& records)
{
    if (records.empty())
        return;

    backlog.storeAnalyses (history, records, model.profile.name);
    followBacklog();
}

HistoryBacklog::Outcome HistoryWrites::storeVerdict (const TrackRecord& record)
{
    const auto outcome = backlog.storeVerdict (history, record, model.profile.name);
    followBacklog();
    return outcome;
}

void HistoryWrites::followBacklog()
{
    if (backlog.isEmpty())
    {
        stopTimer();
        return;
    }

    if (! isTimerRunning())
        startTimer (retryIntervalMs);
}

bool HistoryWrites::storeWaiting()
{
    const auto settled = backlog.retry (history);
    if (settled.empty())
        return false;

    // A track follows its row only for the same path and the same audio: a file replaced since
    // keeps its own verdict, and another copy of the audio is another row of the session.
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

void HistoryWrites::retry()
{
    if (! backlog.isEmpty() && storeWaiting() && onSessionChanged)
        onSessionChanged();
    followBacklog();
    if (onWarningsChanged)
        onWarningsChanged();
}

void HistoryWrites::storeBeforeQuit()
{
    stopTimer();
    storeWaiting();
}

void HistoryWrites::timerCallback()
{
    retry();
}

juce::StringArray HistoryWrites::statusWarnings() const
{
    juce::StringArray warnings;
    if (! backlog.isEmpty())
        warnings.add (statustext::historyWaiting (backlog.size(), backlog.getWaitReason()));
    if (backlog.getKeepFailure().isNotEmpty())
        warnings.add (statustext::waitingVerdictsNotKept (backlog.getKeepFailure()));
    if (backlog.getNotStoredCount() > 0)
        warnings.add (statustext::historyNotStored (backlog.getNotStoredCount(), backlog.getNotStoredReason()));
    warnings.add (backlog.notTakenWarning());
    return warnings;
}

} // namespace kst::ui
