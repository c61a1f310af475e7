#pragma once

#include "app/FileWatch.h"
#include "store/HistoryStore.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

namespace kst::ui
{

/** What is on its way into the analysis history, and the rules for writing it: analyses that
    landed, and the engineer's verdicts and notes. The history is used on the message thread, so
    a database that another program holds locked is waited for only briefly; what cannot be
    written then waits here, in arrival order, and is written by retry(), all of it in one
    transaction.

    What a write may change:
    - An analysis carries no verdict of its own: it keeps the verdict and notes that the row of
      its audio holds when it is finally written (read again in that same transaction), so a
      verdict another instance stored meanwhile is never replaced.
    - A verdict set here replaces the stored verdict and notes of its audio's row (and only of
      that row), and keeps the row's analysis, unless the row holds a verdict given later: each
      verdict carries the time it was given, and the newest one stays. One that is not stored
      for that reason is listed in getNotTaken().
    While anything waits, new analyses and verdicts queue behind it without touching the
    database, so their order holds and a burst of results costs no wait at all.

    A verdict given to a file whose record no longer describes it (a new bounce being analysed)
    cannot be stored yet: its audio's SHA-256 is known only once the analysis of that version
    lands. It is held here, keyed by the path and the file facts of the version it was given to,
    with the time it was given, and becomes a verdict for the SHA-256 of the analysis of that
    path that lands with the same facts (takeHeldFor), in this run or a later one; given at its
    own time, it never replaces a verdict given after it. One held for a version the file no
    longer is can never land: it goes, and is listed in getNotTaken().

    The waiting and held verdicts (not the analyses, which a new analysis gives again) are kept
    on disk in a file of this run's own beside the history, replaced atomically whenever they
    change and removed once none is left, so a quit, an open of another session or a crash loses
    none of them. A new backlog takes over the files of runs that have ended (read defensively:
    a regular file of bounded size and nesting) and queues their verdicts, oldest first, for the
    next write; a file that cannot be read is left in place and listed in getNotTaken(). Each
    run has a file of its own, named after its process id and start time, so two instances
    never overwrite each other's, and a later process given the same id is not taken for the
    owner of an ended run's file.

    Message thread only; one backlog per process. No window needed. */
class HistoryBacklog
{
public:
    /** What became of a write. */
    enum class Outcome
    {
        stored,    ///< in the history now
        waiting,   ///< queued for retry(): the history was locked, the disk full, or others wait
        notStored, ///< the history cannot take it (damaged, not open); it does not wait
        passedOver ///< a verdict the row did not take: it holds one given later (see getNotTaken)
    };

    /** A verdict given to a file while its record describes another version: it waits for the
        analysis of the version it was given to. */
    struct HeldVerdict
    {
        juce::String path;
        FileFacts facts; ///< the version it was given to
        Verdict verdict = Verdict::unset;
        juce::int64 givenMs = 0; ///< when it was given, ms since 1970-01-01 UTC
    };

    /** The session's tracks of one path and audio show what their row got: the verdict and
        notes an analysis kept, or the verdict set here. */
    struct Settled
    {
        juce::String path;
        juce::String sha256;
        Verdict verdict = Verdict::unset;
        juce::String notes;
    };

    /** A verdict that was not stored, or a keep file whose verdicts could not be read, and
        why. */
    struct NotTaken
    {
        juce::String what; ///< the file name and the verdict ("01.wav FAIL"), or a keep file's path
        juce::String why;  ///< "a later verdict (PASS) is in the history"
    };

    /** `keepFile` is where this run keeps its waiting verdicts (see keepFileBeside). The files
        of ended runs in its folder are taken over at once. */
    explicit HistoryBacklog (const juce::File& keepFile);

    /** "history-waiting-<process id>-<process start time>.json" beside `historyFile` (the
        start time in clock ticks after boot, as the records of scratch files name it). */
    static juce::File keepFileBeside (const juce::File& historyFile);

    /** Analyses that landed together, written in one transaction. With the result `stored`,
        each record (with a SHA-256) carries the verdict and notes its row holds; otherwise the
        records are unchanged. Records without a SHA-256 are left out. */
    Outcome storeAnalyses (HistoryStore& store, std::vector<TrackRecord>& records, const juce::String& profileName);

    /** The engineer's verdict and notes, as `record` carries them, given at `givenMs`
        (milliseconds since 1970-01-01 UTC), for its audio's row (the whole record is stored
        when there is no row). Behind anything that waits it waits too, and is kept on disk
        with its time. A record without a SHA-256, or a history that cannot take it, gives
        notStored; that is not counted in getNotStoredCount (the caller says that the verdict
        holds for this session only). A row that holds a verdict given later keeps it: that
        gives passedOver, and the verdict is listed in getNotTaken(); `passedOverFor`, when
        given, then tells what the row holds. */
    Outcome storeVerdict (HistoryStore& store, const TrackRecord& record, const juce::String& profileName,
                          juce::int64 givenMs = juce::Time::currentTimeMillis(), Settled* passedOverFor = nullptr);

    /** Writes everything that waits, in order, in one transaction. Returns, for each path and
        audio written, what its row holds now (empty when nothing was written); a verdict the
        row did not take because it holds one given later settles as that later one. On a lock
        the backlog keeps waiting; when the history cannot take it at all, it is dropped and
        counted as not stored. */
    std::vector<Settled> retry (HistoryStore& store);

    /** Holds `held` for the analysis of the version it was given to, kept on disk at once. It
        replaces a verdict held for the same path unless that one was given later. */
    void holdVerdict (HeldVerdict held);

    /** Whether a verdict is held for `path`. */
    bool holdsVerdict (const juce::String& path) const { return held.count (path) != 0; }

    /** The verdicts held, by path. */
    const std::map<juce::String, HeldVerdict>& getHeld() const noexcept { return held; }

    /** An analysis of `path` landed for the version `analysed` (the facts it was queued with);
        the file is `now`. The verdict held for that version is taken away and returned, to be
        stored for the analysis's audio (storeVerdict with its time). One held for another
        version stays while the file still is that version (its analysis may follow); when the
        file is no longer that version it can never land: it goes, listed in getNotTaken(). */
    std::optional<HeldVerdict> takeHeldFor (const juce::String& path, const FileFacts& analysed, const FileFacts& now);

    /** The analysis of `path` failed: the verdict held for it goes (taken away and returned),
        for it has no audio to follow. */
    std::optional<HeldVerdict> dropHeld (const juce::String& path);

    /** Analyses and verdicts waiting. */
    int size() const noexcept { return static_cast<int> (waiting.size()); }
    bool isEmpty() const noexcept { return waiting.empty(); }

    /** SQLite's words for why they wait; empty before a try failed. */
    const juce::String& getWaitReason() const noexcept { return waitReason; }

    /** Analyses and verdicts of this run that the history could not take at all, and why. */
    int getNotStoredCount() const noexcept { return notStoredCount; }
    const juce::String& getNotStoredReason() const noexcept { return notStoredReason; }

    /** The keep file's path when the waiting verdicts could not be written to it; empty once a
        write succeeds (or nothing needs keeping). */
    const juce::String& getKeepFailure() const noexcept { return keepFailure; }

    /** The verdicts of this run and of ended runs that were not stored because a later one was,
        and the keep files of ended runs that could not be read, in the order they were met. */
    const std::vector<NotTaken>& getNotTaken() const noexcept { return notTaken; }

    /** The status-line text for getNotTaken(): "Verdict NOT taken - " (or "Verdicts") and each
        entry as "<what>: <why>", joined by "; "; empty when nothing was passed over. */
    juce::String notTakenWarning() const;

    /** The largest keep file read: far above any real one (a waiting verdict takes a few
        hundred bytes). */
    static constexpr juce::int64 maxKeepFileBytes = 16 * 1024 * 1024;

private:
    /** Queues a write behind the others. */
    void enqueue (HistoryStore::Write write);
    /** One try of storeMany; a failure that passes by itself gives waiting (the caller queues),
        any other is counted as not stored. */
    Outcome writeNow (HistoryStore& store, std::vector<HistoryStore::Write>& writes);
    void notStored (const HistoryStore& store, int count);
    /** Lists the verdict `given` for `path` that stays out because `later` was given after it. */
    void passOver (const juce::String& path, Verdict given, Verdict later);
    void takeOverEndedRuns();
    /** Holds a verdict read from an ended run's keep file while its file is still the version it
        was given to; lists it as not taken otherwise. */
    void takeOverHeld (HeldVerdict verdict);
    /** Replaces the keep file with the waiting and held verdicts, or removes it when none are
        left. */
    void keepVerdicts();
    void forgetTakenOverFiles();

    juce::File keepFile;
    std::vector<HistoryStore::Write> waiting;    ///< in arrival order
    std::map<juce::String, size_t> lastForAudio; ///< SHA-256 -> index of its last waiting write
    int verdictsWaiting = 0;
    std::map<juce::String, HeldVerdict> held; ///< by path
    juce::Array<juce::File> takenOver;        ///< files of ended runs whose verdicts wait here
    juce::String waitReason;
    juce::String notStoredReason;
    int notStoredCount = 0;
    juce::String keepFailure;
    std::vector<NotTaken> notTaken;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryBacklog)
};

} // namespace kst::ui
