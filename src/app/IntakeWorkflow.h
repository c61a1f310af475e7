#pragma once

#include "app/FileWatch.h"
#include "app/IntakeBook.h"
#include "jobs/JobScheduler.h"
#include "jobs/OneShotWorkers.h"
#include "model/SessionModel.h"
#include "ui/SessionTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kst::ui
{

/** The road of audio files into the session: paths given by a drop, the open dialog, the
    command line or a session are searched for audio files (folders on a thread of their own)
    and queued on the scheduler in the order they were given; the pool threads' reports are
    copied under a lock and handed over to the message thread in batches, with a pause between
    two batches while reports keep coming, so that the window's own events get their turn.

    It owns the intake's bookkeeping (IntakeBook: what is outstanding, the arrival order, the
    paths whose late answers are thrown away, the searches), the pending reports
    and their lock, and the hand-over's pace. It drives the session table's progress bars and
    selection, and FileWatch's record of the files queued and of those that could not be
    decoded; the window does the rest through the
    callbacks below (each called only when set): putting landed records into the session, the
    views, the status line and the autosave.

    Everything runs on the message thread except jobProgress and jobCompleted, which the pool
    threads call while the scheduler holds its listener lock (lock order: the scheduler's lock,
    then this object's). No session, history or view work happens under the lock, and the
    message thread never waits on a worker or a search. The owner registers this object with
    the scheduler (after wiring the callbacks) and unregisters it before cancelling the jobs;
    the destructor unregisters it too. */
class IntakeWorkflow final : public JobScheduler::Listener,
                             private juce::AsyncUpdater,
                             private juce::Timer
{
public:
    /** Every reference must outlive this object; `workers` runs the folder searches. */
    IntakeWorkflow (SessionModel& model, SessionTable& table, JobScheduler& scheduler, FileWatch& fileWatch,
                    OneShotWorkers& workers);

    /** Unregisters from the scheduler, stops the pause and cancels the searches still running. */
    ~IntakeWorkflow() override;

    //==============================================================================
    // What the window does for the intake.

    /** A line for the status line; `withProfileNotes` when it is one of the lines that carry
        the notes about the profiles ("Analyzing ...", the summary after a batch). */
    std::function<void (const juce::String& text, bool withProfileNotes)> onStatus;

    /** The status line's text now (without its warnings): a search that finds nothing puts
        back the text it found when it began. */
    std::function<juce::String()> statusNow;

    /** A session file was among the paths given: it is opened instead of the rest. */
    std::function<void (const juce::File& sessionFile)> onOpenSession;

    /** One audio file was dropped on a row: the difference test of the row's file (A) against
        the dropped file (B). Nothing is queued. */
    std::function<void (const juce::File& rowFile, const juce::File& droppedFile)> onDiffDrop;

    /** Files were just queued (a search handed over): the session is saved and shown. */
    std::function<void()> onFilesQueued;

    /** Puts a batch of analysed records into the session (the history first; new rows moved to
        their arrival places); returns whether rows moved. Nothing lands while it is unset. */
    std::function<bool (std::vector<TrackRecord> records)> landRecords;

    /** After the landed records are in the table (refreshed, the selection restored by path
        when rows moved): the views follow; `landedPaths` are the paths analysed afresh. */
    std::function<void (const juce::StringArray& landedPaths)> onRecordsLanded;

    /** After the summary of a batch that landed or failed anything: the counters are repainted
        and the session is saved soon. */
    std::function<void()> onBatchDone;

    /** After the summary of a batch, for each path whose analysis landed, with the facts of the
        version it describes: a verdict held for that version goes to its new audio. */
    std::function<void (const juce::String& path, const FileFacts& analysed)> onAnalysisLanded;

    /** The analysis of `path` failed: the verdict held for it (if any) goes, and is returned so
        that the summary says it was not kept. */
    std::function<std::optional<Verdict> (const juce::String& path)> onAnalysisFailed;

    /** The number of session files missing on disk, for the summary line. */
    std::function<int()> numMissing;

    //==============================================================================
    // The intake.

    /** Queues the audio files of the given paths (folders searched in natural order) for
        analysis, shows the session view and reports "Analyzing <n> file(s)…". Paths that give
        no audio file change nothing. A file queued again is analysed again. Files named one by
        one are queued at once; paths holding a folder are searched on a thread of their own
        and queued when the search has finished (isSearching), after any given before. What a
        search could not read is said in the status line. A session file among the paths is
        opened instead (onOpenSession) and the rest is ignored. */
    void addFiles (const juce::StringArray& paths);

    /** Hands `path` to the scheduler once more (an older request of it is withdrawn, its late
        answer dropped); its facts now are `facts`. It keeps its place in the running order, and
        its row shows an empty progress bar. */
    void queueAgain (const juce::String& path, const FileFacts& facts);

    /** The session is closed for another, its jobs cancelled: the reports still waiting are
        dropped, the late answers of `trackPaths` and of every outstanding path are thrown away
        (see IntakeBook::closeSession), the searches end, FileWatch forgets every file and the
        progress bars of those paths go. Verdicts held for a new analysis are not the session's:
        they wait on disk for the analysis of their version, whichever session brings it. */
    void closeSession (const juce::StringArray& trackPaths);

    /** Stops the pause between hand-overs and cancels the searches still running (their
        findings are never handed over); for the window's shut-down. */
    void stop();

    //==============================================================================
    // The drop target's rules.

    /** True when at least one path is an existing folder, an audio file or a session file. */
    static bool isInterestedInFileDrag (const juce::StringArray& files);

    /** Files dropped at `pointInTable` (the session table's coordinates): one audio file on a
        row of the visible table starts the difference test against that row (onDiffDrop);
        anything else goes to addFiles. */
    void filesDropped (const juce::StringArray& files, juce::Point<int> pointInTable);

    //==============================================================================
    // The scheduler's reports (pool threads): copied into the pending lists, handed over on
    // the message thread. Nothing is posted during a pause: its end hands over whatever has
    // arrived by then.

    void jobProgress (const juce::File& file, float fraction) override;
    void jobCompleted (const JobResult& result) override;

    //==============================================================================
    // State.

    IntakeBook& getBook() noexcept { return book; }
    const IntakeBook& getBook() const noexcept { return book; }

    /** Paths queued whose results have not all arrived. */
    int numInFlight() const noexcept { return book.numInFlight(); }

    /** Files queued since the session was opened (answered or not). */
    int queuedCount() const noexcept { return book.queuedCount(); }

    /** True while paths given to addFiles are still being searched for audio files. */
    bool isSearching() const noexcept { return book.isSearching(); }

    /** True once addFiles was given any path (even one that gave nothing to analyse). */
    bool wasGivenPaths() const noexcept { return givenPaths; }

    /** Results one hand-over takes at most (intake::handOverLimit follows the pace). */
    int getHandOverSize() const noexcept { return handOverSize; }

    /** Reports (progress and results) copied from the pool threads and not handed over yet. */
    int numReportsWaiting() const;

    /** True while the pause between two hand-overs runs. */
    bool isHandOverPaused() const noexcept { return handOverPaused.load(); }

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;

    /** Hands over the reports waiting in the pending lists: every progress report and at most
        handOverSize results, in one batch; the next waits for a pause while more wait. */
    void handOverResults();
    /** Returns the number of results taken; `moreWaiting` tells whether results were left. */
    int handOverBatch (bool& moreWaiting);
    /** Takes the progress reports and at most handOverSize results out of the pending lists. */
    void takePending (std::vector<JobResult>& results, std::vector<std::pair<juce::String, float>>& progress,
                      bool& moreWaiting);
    /** Lands the batch's records, refreshes the table and restores the selection by path. */
    void landBatch (std::vector<TrackRecord> landing, const juce::StringArray& landedPaths,
                    const std::set<juce::String>& selectedPaths);
    /** The summary line after a batch, after `before` (and "; ") when that is not empty. */
    void showSummary (const juce::String& before = {});
    /** Each landed path with the facts of the version analysed (onAnalysisLanded). */
    void passOnLandings (const std::vector<std::pair<juce::String, FileFacts>>& landings);
    /** A folder search of addFiles on a worker thread; false when none could be started. */
    bool startFolderSearch (uint64_t id, const juce::StringArray& paths, std::shared_ptr<std::atomic<bool>> cancelFlag);
    /** Queues what the finished searches found, in the order the searches began. */
    void queueFinishedSearches();
    void say (const juce::String& text, bool withProfileNotes);

    SessionModel& model;
    SessionTable& table;
    JobScheduler& scheduler;
    FileWatch& fileWatch;
    OneShotWorkers& workers;

    IntakeBook book;
    bool givenPaths = false; ///< addFiles was given paths: the start-up restore then does nothing

    juce::CriticalSection pendingLock; ///< guards the two pending lists
    std::vector<JobResult> pendingResults;
    std::vector<std::pair<juce::String, float>> pendingProgress;

    std::atomic<bool> handOverPaused { false }; ///< a pause runs; pool threads post nothing meanwhile
    int handOverSize = 256;                     ///< results one hand-over takes at most

    JUCE_DECLARE_WEAK_REFERENCEABLE (IntakeWorkflow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IntakeWorkflow)
};

} // namespace kst::ui
