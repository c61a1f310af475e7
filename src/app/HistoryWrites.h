#pragma once

#include "app/HistoryBacklog.h"
#include "jobs/OneShotWorkers.h"
#include "model/SessionModel.h"
#include "store/HistoryStore.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <optional>
#include <vector>

namespace kst::ui
{

/** Analyses and verdicts into the analysis history without holding up the window. It owns the
    history and the backlog of what the history could not take yet: the history is used on the
    message thread, so a database that another program holds locked is waited for only briefly.
    The rules of what waits and what a retry may write are the backlog's; here it is tried again
    every few seconds while anything waits, the session's tracks follow what their rows hold
    after a retry, and the status line's warnings about the history are worded.

    The history is opened at construction and closed at destruction; the backlog's keep file
    lies beside it. The retry timer runs only while something waits. Message thread only; no
    window needed. */
class HistoryWrites : private juce::Timer
{
public:
    /** Opens the history at `historyFile` (HistoryStore::defaultLocation() in the program) and
        the backlog with its keep file beside it, taking over the verdicts that ended runs left
        there. Nothing is tried yet: retry() does that. `model` is the session whose tracks
        follow the retries and whose active profile names what is stored; it must outlive this
        object. */
    HistoryWrites (SessionModel& model, const juce::File& historyFile);
    ~HistoryWrites() override;

    /** How often what waits is tried again, ms. */
    static constexpr int retryIntervalMs = 2000;

    /** The session's tracks took over verdicts or notes that a retry could only now read. */
    std::function<void()> onSessionChanged;

    /** A retry ended: the history's warnings (statusWarnings) may have changed. */
    std::function<void()> onWarningsChanged;

    /** Stores analyses that landed together, in one transaction; each takes over the verdict and
        notes stored for its audio. What cannot be written now waits for the retry, and the
        records are then left as they are. Nothing for an empty list. */
    void storeAnalyses (std::vector<TrackRecord>& records);

    /** The engineer's verdict and notes as `record` carries them, for the row of its audio (see
        HistoryBacklog::storeVerdict); behind anything that waits, or while the history is
        locked, it waits for the retry, kept on disk until it is in. */
    HistoryBacklog::Outcome storeVerdict (const TrackRecord& record, juce::int64 givenMs = juce::Time::currentTimeMillis());

    /** A verdict given to `path` while its record describes another version than the file's
        `facts`: held, on disk at once, until the analysis of that version lands (landHeldVerdict),
        in this run or a later one. A later one for the same path replaces it. */
    void holdVerdict (const juce::String& path, const FileFacts& facts, Verdict verdict,
                      juce::int64 givenMs = juce::Time::currentTimeMillis());

    /** Whether a verdict is held for `path`. */
    bool holdsVerdict (const juce::String& path) const { return backlog.holdsVerdict (path); }

    /** An analysis of `record`'s path landed for the version `analysed` (the facts it was queued
        with): the verdict held for that version is stored for the record's audio with the time
        it was given, and the record shows what its row holds then (a verdict given later than
        the held one stays: passedOver). Empty when no verdict is held for that version; one held
        for a version the file no longer is goes, and the warnings say so. */
    std::optional<HistoryBacklog::Outcome> landHeldVerdict (TrackRecord& record, const FileFacts& analysed);

    /** The analysis of `path` failed: the verdict held for it goes, and is returned. */
    std::optional<Verdict> dropHeldVerdict (const juce::String& path);

    /** Tries to store everything that waits now, in one transaction (see HistoryBacklog::retry);
        session tracks of the same path and audio show the verdicts and notes their rows hold
        then (onSessionChanged when any changed). The timer runs on while anything still waits
        and stops when nothing does; onWarningsChanged is called in every case. Runs by itself on
        the timer. */
    void retry();

    /** The last try at shut-down: the timer stops and what waits is tried once more, without
        calling back. Verdicts that still wait stay on disk for the next start. */
    void storeBeforeQuit();

    /** The session's tracks take the verdicts and notes that the history holds for their audio
        now (another window may have stored newer ones): read on a worker of `workers` with a
        connection of its own, in bounded statements, and taken on the message thread; then
        onSessionChanged when any track changed. A read that this window's own writes overtook
        is read again; while writes wait for the history, the tracks keep their own. */
    void takeVerdictsFromHistory (OneShotWorkers& workers);

    /** Whether another window (another connection) changed the history since the last look, or
        since it was opened. One cheap query of the window's connection. */
    bool changedElsewhere();

    /** How often the window looks whether another window changed the history, ms. */
    static constexpr int lookElsewhereIntervalMs = 2000;

    /** True while a read of takeVerdictsFromHistory has not been taken yet. */
    bool isReadingVerdicts() const noexcept { return verdictReadsOpen > 0; }

    /** Analyses and verdicts waiting for the history. */
    int numWaiting() const noexcept { return backlog.size(); }

    /** True while the retry timer runs. */
    bool isRetryScheduled() const noexcept { return isTimerRunning(); }

    /** What the status line keeps saying about the history while it holds: analyses waiting and
        why, waiting verdicts that could not be kept on disk, analyses not stored at all, and
        verdicts not taken. Entries may be empty (nothing to say). */
    juce::StringArray statusWarnings() const;

    const HistoryBacklog& getBacklog() const noexcept { return backlog; }

private:
    void timerCallback() override;
    /** The retry's work without calling back; true when session tracks took over verdicts or
        notes that could only now be read. */
    bool storeWaiting();
    /** Runs the retry timer while anything waits, and stops it when nothing does. */
    void followBacklog();

    /** Takes the verdicts read by the read numbered `read`, unless a later read was started or
        writes were made since `writesThen`. */
    void takeReadVerdicts (const std::vector<HistoryStore::RowVerdict>& rows, uint64_t read, uint64_t writesThen);

    SessionModel& model;
    juce::File historyFile;
    HistoryStore history;
    HistoryBacklog backlog;
    OneShotWorkers* readWorkers = nullptr; ///< where the last read of the verdicts ran
    uint64_t readsStarted = 0;             ///< reads of the verdicts started
    uint64_t writesMade = 0;               ///< writes of this window's (verdicts, analyses, retries)
    int verdictReadsOpen = 0;
    int64_t seenDataVersion = -1; ///< the history's data version at the last look

    JUCE_DECLARE_WEAK_REFERENCEABLE (HistoryWrites)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryWrites)
};

} // namespace kst::ui
