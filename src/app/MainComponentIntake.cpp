// The road of audio files into the session: drops, the open dialog and the command line queue
// files on the scheduler; the pool threads' reports are copied under a lock and handled in one
// batch on the message thread.

#include "app/MainComponent.h"

#include "app/IntakeRules.h"
#include "app/MainStatusText.h"
#include "app/TrackOrder.h"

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

    juce::Array<juce::File> files;
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path) && path.startsWithChar ('/'))
            intake::collectAudioFiles (juce::File (path), files);

    // Each file once per call: a folder dropped with a file inside it, or a session that
    // names one file thousands of times, queues one analysis of it.
    files = intake::firstOfEach (files);

    if (files.isEmpty())
        return;

    for (const auto& file : files)
    {
        const auto path = file.getFullPathName();
        dropResultsFor.removeString (path);
        failedDecode.removeString (path);
        ++inFlight[path]; // queued again by a later call: answered twice
        enqueueOrder[path] = takeArrivalFor (path);
        scheduler.enqueue (file);
        ++queuedCount;
    }

    autosaveSession();
    showSessionView (true);
    if (isShowing())
        grabKeyboardFocus();

    setStatus ("Analyzing " + juce::String (files.size()) + " file(s)" + juce::String::fromUTF8 ("\xe2\x80\xa6"));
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
    triggerAsyncUpdate();
}

void MainComponent::jobCompleted (const JobResult& result)
{
    {
        const juce::ScopedLock lock (pendingLock);
        pendingResults.push_back (result);
    }
    triggerAsyncUpdate();
}

void MainComponent::handleAsyncUpdate()
{
    std::vector<JobResult> results;
    std::vector<std::pair<juce::String, float>> progress;
    {
        const juce::ScopedLock lock (pendingLock);
        results.swap (pendingResults);
        progress.swap (pendingProgress);
    }

    for (const auto& [path, fraction] : progress)
        table.setProgress (path, fraction);

    juce::StringArray selectedPaths;
    for (auto index : table.selectedModelIndicesInDisplayOrder())
        if (index >= 0 && static_cast<size_t> (index) < model.tracks.size())
            selectedPaths.add (model.tracks[static_cast<size_t> (index)].file.path);

    bool anyLanded = false;
    bool rowsMoved = false;
    juce::StringArray landedPaths;
    std::vector<TrackRecord> landing;

    for (auto& result : results)
    {
        const auto path = result.file.getFullPathName();
        table.clearProgress (path);

        // One outstanding job fewer for this path; the path leaves when none is left.
        if (auto it = inFlight.find (path); it != inFlight.end() && --(it->second) <= 0)
            inFlight.erase (it);

        if (dropResultsFor.contains (path))
            continue;

        if (! result.ok)
        {
            failedDecode.addIfNotAlreadyThere (path);
            setStatus ("Could not decode: " + result.file.getFileName());
            continue;
        }

        failedDecode.removeString (path);
        anyLanded = true;
        landedPaths.add (path);
        landing.push_back (std::move (result.record));
    }

    // One history write for the batch, in which each record takes over the verdict and notes
    // stored for its audio before it lands.
    storeInHistory (landing);
    for (auto& record : landing)
        if (landRecord (std::move (record)))
            rowsMoved = true;

    if (! anyLanded)
        return;

    table.refresh();

    if (rowsMoved && ! selectedPaths.isEmpty())
    {
        std::vector<int> indices;
        for (size_t i = 0; i < model.tracks.size(); ++i)
            if (selectedPaths.contains (model.tracks[i].file.path))
                indices.push_back (static_cast<int> (i));
        table.reselectModelRows (indices);
    }

    retargetViewsAfterLanding (landedPaths);

    const auto counts = StatusCounts::of (model.statuses, model.tracks.size());
    intake::Summary summary;
    summary.tracks = static_cast<int> (model.tracks.size());
    summary.inFlight = static_cast<int> (inFlight.size());
    summary.failed = failedDecode.size();
    summary.missing = missingFiles.size();
    summary.pass = counts.pass;
    summary.warn = counts.warn;
    summary.fail = counts.fail;
    summary.profileName = model.profile.name;
    summary.profileHasRules = ! model.profile.rules.empty();
    setStatus (intake::summaryText (summary));

    repaint();
    autosaveSessionSoon();
}

} // namespace kst::ui
