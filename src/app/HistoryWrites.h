#pragma once

#include "app/HistoryBacklog.h"
#include "model/SessionModel.h"
#include "store/HistoryStore.h"

#include <juce_events/juce_events.h>

#include <functional>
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
    HistoryBacklog::Outcome storeVerdict (const TrackRecord& record);

    /** Tries to store everything that waits now, in one transaction (see HistoryBacklog::retry);
        session tracks of the same path and audio show the verdicts and notes their rows hold
        then (onSessionChanged when any changed). The timer runs on while anything still waits
        and stops when nothing does; onWarningsChanged is called in every case. Runs by itself on
        the timer. */
    void retry();

    /** The last try at shut-down: the timer stops and what waits is tried once more, without
        calling back. Verdicts that still wait stay on disk for the next start. */
    void storeBeforeQuit();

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

    SessionModel& model;
    HistoryStore history;
    HistoryBacklog backlog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryWrites)
};

} // namespace kst::ui
