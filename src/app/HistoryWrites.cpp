/*
 * Routes the session's analyses and verdicts into the history through the backlog, and keeps the
 * session's tracks in step with what the rows hold. Each store goes through the backlog and then
 * followBacklog, which runs the retry timer only while something waits; retries copy each settled
 * row onto tracks of the same path and audio. writesMade counts this window's writes and
 * readsStarted its background reads of the verdicts, so a read overtaken by a later read is
 * discarded and one overtaken by a write is started again.
 */
#include "app/HistoryWrites.h"

#include "app/MainStatusText.h"

#include <map>
#include <set>

namespace kst::ui
{

// The backlog's constructor takes over ended runs' keep files at once; seenDataVersion is declared
// after history, so it reads the version of the connection just opened.
HistoryWrites::HistoryWrites (SessionModel& modelToUse, const juce::File& historyFileToUse)
    : model (modelToUse),
      historyFile (historyFileToUse),
      history (historyFileToUse),
      backlog (HistoryBacklog::keepFileBeside (historyFileToUse)),
      seenDataVersion (history.dataVersion())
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

    // Each write bumps writesMade, so a background read begun before it is read again rather than
    // taken; an empty list returns first and counts no write.
    ++writesMade;
    backlog.storeAnalyses (history, records, model.profile.name);
    followBacklog();
}

HistoryBacklog::Outcome HistoryWrites::storeVerdict (const TrackRecord& record, juce::int64 givenMs)
{
    ++writesMade;
    const auto outcome = backlog.storeVerdict (history, record, model.profile.name, givenMs);
    followBacklog();
    return outcome;
}

void HistoryWrites::holdVerdict (const juce::String& path, const FileFacts& facts, Verdict verdict, juce::int64 givenMs)
{
    // A held verdict does not join the waiting queue, so it counts as no write and starts no
    // timer.
    backlog.holdVerdict ({ path, facts, verdict, givenMs });
}

std::optional<HistoryBacklog::Outcome> HistoryWrites::landHeldVerdict (TrackRecord& record, const FileFacts& analysed)
{
    const auto& path = record.file.path;
    if (! backlog.holdsVerdict (path))
        return {};

    // takeHeldFor may drop a verdict held for a version the file no longer is; a longer not-taken
    // list is how that is noticed, so the warnings get refreshed.
    const auto notTakenBefore = backlog.getNotTaken().size();
    const auto held = backlog.takeHeldFor (path, analysed, FileFacts::of (path));
    if (! held.has_value())
    {
        if (backlog.getNotTaken().size() != notTakenBefore && onWarningsChanged)
            onWarningsChanged();
        return {};
    }

    // Given at its own time: a verdict given after it, in another window, stays.
    ++writesMade;
    auto given = record;
    given.verdict = held->verdict;
    HistoryBacklog::Settled rowHolds;
    const auto outcome = record.file.sha256.isNotEmpty()
                             ? backlog.storeVerdict (history, given, model.profile.name, held->givenMs, &rowHolds)
                             : HistoryBacklog::Outcome::notStored;
    // Example: held PASS given at 100 ms, row holds FAIL given at 200 ms, gives passedOver and the
    // record shows FAIL with the row's notes; otherwise it shows the held verdict and keeps its
    // own notes.
    if (outcome == HistoryBacklog::Outcome::passedOver)
    {
        record.verdict = rowHolds.verdict;
        record.notes = rowHolds.notes;
    }
    else
    {
        record.verdict = held->verdict;
    }
    followBacklog();
    return outcome;
}

std::optional<Verdict> HistoryWrites::dropHeldVerdict (const juce::String& path)
{
    if (const auto held = backlog.dropHeld (path))
        return held->verdict;
    return {};
}

void HistoryWrites::followBacklog()
{
    if (backlog.isEmpty())
    {
        stopTimer();
        return;
    }

    // Started only when stopped, because starting a running timer restarts its countdown and a
    // steady stream of writes could keep the retry from firing.
    if (! isTimerRunning())
        startTimer (retryIntervalMs);
}

bool HistoryWrites::storeWaiting()
{
    ++writesMade;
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
    // storeWaiting counts a write, so it is skipped when nothing waits; an idle retry would
    // otherwise make an open read start again.
    if (! backlog.isEmpty() && storeWaiting() && onSessionChanged)
        onSessionChanged();
    followBacklog();
    if (onWarningsChanged)
        onWarningsChanged();
}

void HistoryWrites::storeBeforeQuit()
{
    // Stopped first so no retry follows this last try; tracks may still take their rows' verdicts,
    // but no callback is made.
    stopTimer();
    storeWaiting();
}

void HistoryWrites::takeVerdictsFromHistory (OneShotWorkers& workers)
{
    std::vector<juce::String> sha256s;
    std::set<juce::String> seen;
    for (const auto& track : model.tracks)
        if (track.file.sha256.isNotEmpty() && seen.insert (track.file.sha256).second)
            sha256s.push_back (track.file.sha256);
    if (sha256s.empty())
        return;

    readWorkers = &workers;
    // The read's number and the write count at its start travel with it; takeReadVerdicts compares
    // both with their current values.
    const auto read = ++readsStarted;
    const auto writesThen = writesMade;
    const bool launched = workers.launch (
        "history verdicts",
        [safe = juce::WeakReference<HistoryWrites> (this), file = historyFile, sha256s = std::move (sha256s), read,
         writesThen] (const OneShotWorkers::TokenPtr& token) {
            // A connection of this thread's own: the window's is used on the message thread only.
            std::vector<HistoryStore::RowVerdict> rows;
            bool ok = false;
            if (! token->isCancelled())
            {
                HistoryStore reader (file);
                ok = reader.verdictsOf (sha256s, rows);
            }
            // The weak reference makes the posted answer do nothing if this object is gone; a
            // cancelled job still posts, with ok false, so the open-reads count still falls.
            juce::MessageManager::callAsync ([safe, rows = std::move (rows), ok, read, writesThen] {
                if (auto* self = safe.get())
                {
                    --self->verdictReadsOpen;
                    if (ok)
                        self->takeReadVerdicts (rows, read, writesThen);
                }
            });
        });
    // Counting after launch is enough: the answer is posted to the message thread, which is
    // running this call, so it cannot be taken first.
    if (launched)
        ++verdictReadsOpen;
}

bool HistoryWrites::changedElsewhere()
{
    const auto version = history.dataVersion();
    // A negative version on either side counts as no change; the seen version is replaced every
    // time, so seen 5 and now 7 gives true once, and the next look at 7 gives false.
    const bool changed = version >= 0 && seenDataVersion >= 0 && version != seenDataVersion;
    seenDataVersion = version;
    return changed;
}

void HistoryWrites::takeReadVerdicts (const std::vector<HistoryStore::RowVerdict>& rows, uint64_t read, uint64_t writesThen)
{
    // A later read brings newer rows; while writes wait, the tracks show what is on its way.
    if (read != readsStarted || ! backlog.isEmpty())
        return;

    // This window wrote since the read began: what was read may be older than what it wrote.
    if (writesThen != writesMade)
    {
        // The new read carries the current writesMade, so it is taken unless yet another write
        // comes first.
        if (readWorkers != nullptr)
            takeVerdictsFromHistory (*readWorkers);
        return;
    }

    // Unlike a retry, every track with this audio takes the row whatever its path; emplace keeps
    // the first row of a repeated SHA-256.
    std::map<juce::String, const HistoryStore::RowVerdict*> byAudio;
    for (const auto& row : rows)
        byAudio.emplace (row.sha256, &row);

    bool sessionChanged = false;
    for (auto& track : model.tracks)
    {
        const auto it = byAudio.find (track.file.sha256);
        if (it == byAudio.end())
            continue;
        if (track.verdict != it->second->verdict || track.notes != it->second->notes)
        {
            track.verdict = it->second->verdict;
            track.notes = it->second->notes;
            sessionChanged = true;
        }
    }
    if (sessionChanged && onSessionChanged)
        onSessionChanged();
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
