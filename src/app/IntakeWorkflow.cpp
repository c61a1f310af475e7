#include "app/IntakeWorkflow.h"

#include "app/IntakeRules.h"
#include "app/MainStatusText.h"

#include <set>

namespace kst::ui
{

namespace
{
bool isSessionFile (const juce::String& path)
{
    return path.endsWithIgnoreCase (".kestsession");
}
} // namespace

IntakeWorkflow::IntakeWorkflow (SessionModel& modelToUse, SessionTable& tableToUse, JobScheduler& schedulerToUse,
                                FileWatch& fileWatchToUse, OneShotWorkers& workersToUse)
    : model (modelToUse), table (tableToUse), scheduler (schedulerToUse), fileWatch (fileWatchToUse), workers (workersToUse)
{
}

IntakeWorkflow::~IntakeWorkflow()
{
    // No report may arrive while this object goes (removing waits for one being delivered).
    scheduler.removeListener (this);
    stop();
    cancelPendingUpdate();
}

void IntakeWorkflow::say (const juce::String& text, bool withProfileNotes)
{
    if (onStatus)
        onStatus (text, withProfileNotes);
}

void IntakeWorkflow::stop()
{
    stopTimer();
    book.cancelSearches(); // a folder search still running ends at its next entry
}

void IntakeWorkflow::addFiles (const juce::StringArray& paths)
{
    // Whatever was given, the start-up restore of the last session no longer applies.
    if (! paths.isEmpty())
        givenPaths = true;

    // A session file among the paths is opened instead; the rest of the list is ignored.
    for (const auto& path : paths)
    {
        if (isSessionFile (path))
        {
            if (path.startsWithChar ('/') && onOpenSession)
                onOpenSession (juce::File (path));
            return;
        }
    }

    juce::StringArray given;
    bool holdsFolder = false;
    for (const auto& path : paths)
    {
        if (juce::File::isAbsolutePath (path) && path.startsWithChar ('/'))
        {
            given.add (path);
            holdsFolder = holdsFolder || juce::File (path).isDirectory();
        }
    }

    if (given.isEmpty())
        return;

    // Files named one by one are looked at here, one look each. A folder may hold thousands
    // of files in any depth: it is searched on a thread of its own, and the window goes on
    // answering meanwhile. Whatever finishes first, the paths are queued in the order they
    // were given.
    auto cancelFlag = std::make_shared<std::atomic<bool>> (false);
    const auto id = book.beginSearch (given, cancelFlag, statusNow ? statusNow() : juce::String());
    if (! holdsFolder || ! startFolderSearch (id, given, cancelFlag))
        book.searchFinished (id, intake::collectAudioFiles (given));

    queueFinishedSearches();

    if (book.isSearching())
        say (intake::lookingText(), false);
}

bool IntakeWorkflow::startFolderSearch (uint64_t id, const juce::StringArray& paths, std::shared_ptr<std::atomic<bool>> cancelFlag)
{
    return workers.launch (
        "folder search",
        [safe = juce::WeakReference<IntakeWorkflow> (this), id, paths, cancelFlag] (const OneShotWorkers::TokenPtr& token) {
            const auto stopNow = [&] { return cancelFlag->load() || token->isCancelled(); };
            auto found = intake::collectAudioFiles (paths, stopNow);
            if (stopNow())
                return;

            juce::MessageManager::callAsync ([safe, id, found = std::move (found)]() mutable {
                if (auto* intake = safe.get())
                {
                    intake->book.searchFinished (id, std::move (found));
                    intake->queueFinishedSearches();
                }
            });
        });
}

void IntakeWorkflow::queueFinishedSearches()
{
    for (auto& search : book.takeFinishedSearches())
    {
        const auto& found = search.found;

        // Each file once per call: a folder dropped with a file inside it, or a session that
        // names one file thousands of times, queues one analysis of it.
        const auto files = intake::firstOfEach (found.files);

        if (files.isEmpty())
        {
            // Nothing to analyse: said only when something could not be read.
            const auto text = intake::nothingFoundText (found.unreadFiles.size(), found.unreadFolders.size());
            if (text.isNotEmpty())
                say (text, false);
            else if (statusNow && statusNow() == intake::lookingText() && ! book.isSearching())
                say (search.statusBefore, false); // nothing said since: the line as it was
            continue;
        }

        // The bookkeeping first: once jobs are queued the workers take every processor.
        std::vector<uint64_t> tickets;
        tickets.reserve (static_cast<size_t> (files.size()));
        for (const auto& file : files)
        {
            // What the file is now is what its record will stand for (FileWatch).
            const auto path = file.getFullPathName();
            tickets.push_back (book.queued (path));
            fileWatch.queued (path, tickets.back(), FileFacts::of (path));
        }
        for (int i = 0; i < files.size(); ++i)
            scheduler.enqueue (files.getReference (i), tickets[static_cast<size_t> (i)]);

        if (onFilesQueued)
            onFilesQueued();

        say (intake::analyzingText (files.size(), found.unreadFiles.size(), found.unreadFolders.size()), true);
    }
}

void IntakeWorkflow::queueAgain (const juce::String& path, const FileFacts& facts)
{
    // An analysis of the old version still running would answer for audio that is gone; the
    // track keeps its place in the running order.
    const auto ticket = book.queuedAgain (path);
    fileWatch.queued (path, ticket, facts);
    scheduler.enqueue (juce::File (path), ticket);
    table.setProgress (path, 0.0f);
}

void IntakeWorkflow::closeSession (const juce::StringArray& trackPaths)
{
    // Every job was cancelled; whatever they reported before is about tracks that are leaving.
    {
        const juce::ScopedLock lock (pendingLock);
        pendingResults.clear();
        pendingProgress.clear();
    }

    book.closeSession (trackPaths); // also ends the folder searches still running
    fileWatch.clear();

    for (const auto& path : book.droppedPaths())
        table.clearProgress (path);
}

bool IntakeWorkflow::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (intake::isAudioFile (path) || isSessionFile (path) || (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory()))
            return true;

    return false;
}

void IntakeWorkflow::filesDropped (const juce::StringArray& files, juce::Point<int> pointInTable)
{
    // One audio file dropped on a row: the null/difference test against that row's file.
    if (files.size() == 1 && table.isVisible() && juce::File::isAbsolutePath (files[0])
        && ! juce::File (files[0]).isDirectory() && intake::isAudioFile (files[0]) && ! intake::isSpecialFile (files[0])
        && table.getLocalBounds().contains (pointInTable))
    {
        const int row = table.modelIndexAtPosition (pointInTable);
        if (row >= 0 && static_cast<size_t> (row) < model.tracks.size())
        {
            if (onDiffDrop)
                onDiffDrop (juce::File (model.tracks[static_cast<size_t> (row)].file.path), juce::File (files[0]));
            return;
        }
    }

    addFiles (files);
}

void IntakeWorkflow::jobProgress (const juce::File& file, float fraction)
{
    {
        const juce::ScopedLock lock (pendingLock);
        pendingProgress.emplace_back (file.getFullPathName(), fraction);
    }
    // During a pause nothing is posted: every report would be one more message in the queue,
    // and its end hands over whatever has arrived by then.
    if (! handOverPaused.load())
        triggerAsyncUpdate();
}

void IntakeWorkflow::jobCompleted (const JobResult& result)
{
    {
        const juce::ScopedLock lock (pendingLock);
        pendingResults.push_back (result);
    }
    if (! handOverPaused.load())
        triggerAsyncUpdate();
}

int IntakeWorkflow::numReportsWaiting() const
{
    const juce::ScopedLock lock (pendingLock);
    return static_cast<int> (pendingResults.size() + pendingProgress.size());
}

void IntakeWorkflow::handleAsyncUpdate()
{
    // During a pause its end hands over whatever has arrived by then.
    if (! isTimerRunning())
        handOverResults();
}

void IntakeWorkflow::timerCallback()
{
    stopTimer();
    // Cleared before the pending lists are taken: a report that misses this hand-over sees it
    // cleared and asks for the next.
    handOverPaused = false;
    handOverResults();
}

void IntakeWorkflow::handOverResults()
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    bool moreWaiting = false;
    const auto handed = handOverBatch (moreWaiting);
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    handOverSize = intake::handOverLimit (handed, took, handOverSize);

    // Reports that arrived meanwhile would be handed over at once, and again and again while
    // they keep coming: the message queue would never run empty, and the window's own events
    // (keys, the close button) wait until it does. So the next hand-over waits a little; also
    // when this one left results for it.
    if (isUpdatePending() || moreWaiting)
    {
        handOverPaused = true;
        cancelPendingUpdate();
        startTimer (juce::roundToInt (intake::handOverPauseMs (took)));
    }
}

void IntakeWorkflow::takePending (std::vector<JobResult>& results, std::vector<std::pair<juce::String, float>>& progress,
                                  bool& moreWaiting)
{
    const juce::ScopedLock lock (pendingLock);
    if (pendingResults.size() <= static_cast<size_t> (handOverSize))
    {
        results.swap (pendingResults);
    }
    else
    {
        const auto end = pendingResults.begin() + handOverSize;
        results.assign (std::make_move_iterator (pendingResults.begin()), std::make_move_iterator (end));
        pendingResults.erase (pendingResults.begin(), end);
    }
    moreWaiting = ! pendingResults.empty();
    progress.swap (pendingProgress);
}

int IntakeWorkflow::handOverBatch (bool& moreWaiting)
{
    std::vector<JobResult> results;
    std::vector<std::pair<juce::String, float>> progress;
    takePending (results, progress, moreWaiting);
    const auto handed = static_cast<int> (results.size());

    for (const auto& [path, fraction] : progress)
        table.setProgress (path, fraction);

    std::set<juce::String> selectedPaths;
    for (auto index : table.selectedModelIndicesInDisplayOrder())
        if (index >= 0 && static_cast<size_t> (index) < model.tracks.size())
            selectedPaths.insert (model.tracks[static_cast<size_t> (index)].file.path);

    std::vector<TrackRecord> landing;
    juce::StringArray landedPaths;
    bool anyFailed = false;
    std::vector<std::pair<juce::String, Verdict>> verdictsNotKept;
    std::vector<std::pair<juce::String, FileFacts>> landings;

    for (auto& result : results)
    {
        const auto path = result.file.getFullPathName();
        table.clearProgress (path);

        const auto answer = book.answered (path, result.ticket, result.ok);
        if (answer == IntakeBook::Answer::dropped)
            continue;

        if (answer == IntakeBook::Answer::failed)
        {
            // A verdict that waited for this analysis has no audio to follow: it goes, and the
            // summary below says so.
            fileWatch.failed (path, result.ticket, result.error);
            if (onAnalysisFailed)
                if (const auto held = onAnalysisFailed (path))
                    verdictsNotKept.emplace_back (result.file.getFileName(), *held);
            say (intake::couldNotDecodeText ({ path, result.error }), false);
            anyFailed = true;
            continue;
        }

        fileWatch.landed (path, result.ticket);
        if (const auto facts = fileWatch.analysedFacts (path))
            landings.emplace_back (path, *facts);
        landedPaths.add (path);
        landing.push_back (std::move (result.record));
    }

    // A batch of failures alone still ends in the summary: the last file of an album may be the
    // one that failed, and the line must then name every file that did.
    if (landing.empty() && ! anyFailed)
        return handed;

    if (! landing.empty())
        landBatch (std::move (landing), landedPaths, selectedPaths);

    showSummary (intake::heldVerdictsNotKeptText (verdictsNotKept));
    if (onBatchDone)
        onBatchDone();
    passOnLandings (landings);
    return handed;
}

void IntakeWorkflow::landBatch (std::vector<TrackRecord> landing, const juce::StringArray& landedPaths,
                                const std::set<juce::String>& selectedPaths)
{
    const bool rowsMoved = landRecords ? landRecords (std::move (landing)) : false;

    table.refresh();

    if (rowsMoved && ! selectedPaths.empty())
    {
        std::vector<int> indices;
        for (size_t i = 0; i < model.tracks.size(); ++i)
            if (selectedPaths.count (model.tracks[i].file.path) != 0)
                indices.push_back (static_cast<int> (i));
        table.reselectModelRows (indices);
    }

    if (onRecordsLanded)
        onRecordsLanded (landedPaths);
}

void IntakeWorkflow::showSummary (const juce::String& before)
{
    // Only rows whose rating stands for their file count; a row whose file is gone is missing.
    const auto counts = StatusCounts::of (model.statuses, model.tracks.size(), [this] (size_t row) {
        return fileWatch.recordStands (model.tracks[row].file.path);
    });
    int rowsMissing = 0;
    for (const auto& track : model.tracks)
        if (fileWatch.lookedMissing (track.file.path))
            ++rowsMissing;

    intake::Summary summary;
    summary.tracks = static_cast<int> (model.tracks.size());
    summary.inFlight = book.numInFlight();
    summary.failed = fileWatch.numFailed();
    summary.missing = (numMissing ? numMissing() : 0) + rowsMissing;
    summary.pass = counts.pass;
    summary.warn = counts.warn;
    summary.fail = counts.fail;
    summary.profileName = model.profile.name;
    summary.profileHasRules = ! model.profile.rules.empty();
    summary.unreadFiles = book.numUnreadFiles();
    summary.unreadFolders = book.numUnreadFolders();
    summary.failures = fileWatch.failures (book.arrivalNumbers(), intake::namedFailuresAtMost);
    const auto text = intake::summaryText (summary);
    say (before.isEmpty() ? text : before + "; " + text, true);
}

void IntakeWorkflow::passOnLandings (const std::vector<std::pair<juce::String, FileFacts>>& landings)
{
    if (! onAnalysisLanded)
        return;
    for (const auto& [path, facts] : landings)
        onAnalysisLanded (path, facts);
}

} // namespace kst::ui
