// The road of audio files into the session: drops, the open dialog and the command line queue
// files on the scheduler; the pool threads' reports are copied under a lock and handled in one
// batch on the message thread.

#include "app/MainComponent.h"

#include "app/IntakeRules.h"
#include "app/MainStatusText.h"
#include "app/TrackOrder.h"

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

void MainComponent::addFiles (const juce::StringArray& paths)
{
    // Whatever was given, the start-up restore of the last session no longer applies.
    if (! paths.isEmpty())
        intakeUsed = true;

    // A session file among the paths is opened instead; the rest of the list is ignored.
    for (const auto& path : paths)
    {
        if (isSessionFile (path))
        {
            if (path.startsWithChar ('/'))
                openSessionFrom (juce::File (path));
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
    const auto id = intakeBook.beginSearch (given, cancelFlag, statusText);
    if (! holdsFolder || ! startFolderSearch (id, given, cancelFlag))
        intakeBook.searchFinished (id, intake::collectAudioFiles (given));

    queueFinishedSearches();

    if (intakeBook.isSearching())
        setStatus (intake::lookingText());
}

bool MainComponent::startFolderSearch (uint64_t id, const juce::StringArray& paths, std::shared_ptr<std::atomic<bool>> cancelFlag)
{
    return workers.launch (
        "folder search",
        [safe = juce::Component::SafePointer<MainComponent> (this), id, paths, cancelFlag] (const OneShotWorkers::TokenPtr& token) {
            const auto stop = [&] { return cancelFlag->load() || token->isCancelled(); };
            auto found = intake::collectAudioFiles (paths, stop);
            if (stop())
                return;

            juce::MessageManager::callAsync ([safe, id, found = std::move (found)]() mutable {
                if (safe == nullptr)
                    return;
                safe->intakeBook.searchFinished (id, std::move (found));
                safe->queueFinishedSearches();
            });
        });
}

void MainComponent::queueFinishedSearches()
{
    for (auto& search : intakeBook.takeFinishedSearches())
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
                setStatus (text);
            else if (statusText == intake::lookingText() && ! intakeBook.isSearching())
                setStatus (search.statusBefore); // nothing said since: the line as it was
            continue;
        }

        // The bookkeeping first: once jobs are queued the workers take every processor.
        std::vector<uint64_t> tickets;
        tickets.reserve (static_cast<size_t> (files.size()));
        for (const auto& file : files)
        {
            // What the file is now is what its record will stand for (FileWatch).
            const auto path = file.getFullPathName();
            tickets.push_back (intakeBook.queued (path));
            fileWatch.queued (path, tickets.back(), FileFacts::of (path));
        }
        for (int i = 0; i < files.size(); ++i)
            scheduler.enqueue (files.getReference (i), tickets[static_cast<size_t> (i)]);

        autosaveSession();
        showSessionView (true);
        if (isShowing())
            grabKeyboardFocus();

        setStatus (withProfileNotes (intake::analyzingText (files.size(), found.unreadFiles.size(), found.unreadFolders.size())));
    }
}

void MainComponent::queueAgain (const juce::String& path, const FileFacts& facts)
{
    // An analysis of the old version still running would answer for audio that is gone.
    intakeBook.removed (path);
    const auto ticket = intakeBook.queued (path);
    fileWatch.queued (path, ticket, facts);
    scheduler.enqueue (juce::File (path), ticket);
    table.setProgress (path, 0.0f);
}

void MainComponent::chooseOpenFiles()
{
    fileChooser =
        std::make_unique<juce::FileChooser> ("Open audio files", juce::File(), "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a");
    const auto chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectMultipleItems;

    fileChooser->launchAsync (
        chooserFlags,
        [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& chooser) {
            if (safe == nullptr)
                return;

            juce::StringArray paths;
            for (const auto& file : chooser.getResults())
                paths.add (file.getFullPathName());

            if (! paths.isEmpty())
                safe->addFiles (paths);
        });
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (intake::isAudioFile (path) || isSessionFile (path) || (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory()))
            return true;

    return false;
}

void MainComponent::fileDragEnter (const juce::StringArray& files, int, int)
{
    setDragFeedback (true, files.size());
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    setDragFeedback (false, dragCount);
}

void MainComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    dragHover = false;

    // One audio file dropped on a row: the null/difference test against that row's file.
    if (files.size() == 1 && table.isVisible() && juce::File::isAbsolutePath (files[0])
        && ! juce::File (files[0]).isDirectory() && intake::isAudioFile (files[0]) && ! intake::isSpecialFile (files[0]))
    {
        const auto point = table.getLocalPoint (this, juce::Point<int> (x, y));
        if (table.getLocalBounds().contains (point))
        {
            const int row = table.modelIndexAtPosition (point);
            if (row >= 0 && static_cast<size_t> (row) < model.tracks.size())
            {
                startDiff (juce::File (model.tracks[static_cast<size_t> (row)].file.path), juce::File (files[0]));
                repaint();
                return;
            }
        }
    }

    addFiles (files);
    repaint();
}

void MainComponent::jobProgress (const juce::File& file, float fraction)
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

void MainComponent::jobCompleted (const JobResult& result)
{
    {
        const juce::ScopedLock lock (pendingLock);
        pendingResults.push_back (result);
    }
    if (! handOverPaused.load())
        triggerAsyncUpdate();
}

void MainComponent::handleAsyncUpdate()
{
    // During a pause its end hands over whatever has arrived by then.
    if (! handOverPause.isTimerRunning())
        handOverResults();
}

void MainComponent::handOverResults()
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
        handOverPause.startTimer (juce::roundToInt (intake::handOverPauseMs (took)));
    }
}

int MainComponent::handOverBatch (bool& moreWaiting)
{
    std::vector<JobResult> results;
    std::vector<std::pair<juce::String, float>> progress;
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

    for (auto& result : results)
    {
        const auto path = result.file.getFullPathName();
        table.clearProgress (path);

        const auto answer = intakeBook.answered (path, result.ticket, result.ok, result.error);
        if (answer == IntakeBook::Answer::dropped)
            continue;

        if (answer == IntakeBook::Answer::failed)
        {
            fileWatch.failed (path, result.ticket);
            setStatus (intake::couldNotDecodeText ({ path, result.error }));
            anyFailed = true;
            continue;
        }

        fileWatch.landed (path, result.ticket);
        landedPaths.add (path);
        landing.push_back (std::move (result.record));
    }

    // A batch of failures alone still ends in the summary: the last file of an album may be the
    // one that failed, and the line must then name every file that did.
    if (landing.empty() && ! anyFailed)
        return handed;

    if (! landing.empty())
    {
        // One history write for the batch, in which each record takes over the verdict and
        // notes stored for its audio before it lands.
        storeInHistory (landing);
        const bool rowsMoved = landRecords (std::move (landing));

        table.refresh();

        if (rowsMoved && ! selectedPaths.empty())
        {
            std::vector<int> indices;
            for (size_t i = 0; i < model.tracks.size(); ++i)
                if (selectedPaths.count (model.tracks[i].file.path) != 0)
                    indices.push_back (static_cast<int> (i));
            table.reselectModelRows (indices);
        }

        retargetViewsAfterLanding (landedPaths);
    }

    const auto counts = StatusCounts::of (model.statuses, model.tracks.size());
    intake::Summary summary;
    summary.tracks = static_cast<int> (model.tracks.size());
    summary.inFlight = intakeBook.numInFlight();
    summary.failed = intakeBook.numFailed();
    summary.missing = sessions.getMissingFiles().size();
    summary.pass = counts.pass;
    summary.warn = counts.warn;
    summary.fail = counts.fail;
    summary.profileName = model.profile.name;
    summary.profileHasRules = ! model.profile.rules.empty();
    summary.unreadFiles = intakeBook.numUnreadFiles();
    summary.unreadFolders = intakeBook.numUnreadFolders();
    summary.failures = intakeBook.failures (intake::namedFailuresAtMost);
    setStatus (withProfileNotes (intake::summaryText (summary)));

    repaint (countsArea);
    autosaveSessionSoon();

    // Verdicts given while their files were analysed again now go to the new audio.
    for (const auto& path : landedPaths)
    {
        if (! fileWatch.holdsVerdict (path))
            continue;
        for (size_t i = 0; i < model.tracks.size(); ++i)
        {
            if (model.tracks[i].file.path == path)
            {
                if (const auto verdict = fileWatch.takeHeldVerdict (path))
                    setVerdictOn (static_cast<int> (i), *verdict);
                break;
            }
        }
    }
    return handed;
}

} // namespace kst::ui
