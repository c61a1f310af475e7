// The file intake's place in the window: IntakeWorkflow queues the files and hands the results
// over; the window lands them, shows them and keeps the status line. The file drag target and
// the open dialog hand their paths to it.

#include "app/MainComponent.h"

#include "app/DialogFolder.h"

namespace kst::ui
{

void MainComponent::wireIntake()
{
    intake.onStatus = [this] (const juce::String& text, bool withNotes) {
        setStatus (withNotes ? withProfileNotes (text) : text);
    };
    intake.statusNow = [this] { return statusText; };
    intake.onOpenSession = [this] (const juce::File& file) { openSessionFrom (file); };
    intake.onDiffDrop = [this] (const juce::File& rowFile, const juce::File& droppedFile) {
        startDiff (rowFile, droppedFile);
    };
    intake.onFilesQueued = [this] {
        autosaveSession();
        showSessionView (true);
        if (isShowing())
            grabKeyboardFocus();
    };
    intake.landRecords = [this] (std::vector<TrackRecord> records) {
        // One history write for the batch, in which each record takes over the verdict and
        // notes stored for its audio before it lands.
        storeInHistory (records);
        return tracks.landRecords (std::move (records));
    };
    intake.onRecordsLanded = [this] (const juce::StringArray& landedPaths) { tracks.retargetViewsAfterLanding (landedPaths); };
    intake.onBatchDone = [this] {
        repaint (countsArea);
        autosaveSessionSoon();
        reportWorkflow.analysisSettled(); // an export waiting for new analyses goes on
    };
    intake.onAnalysisLanded = [this] (const juce::String& path, const FileFacts& analysed) {
        tracks.landHeldVerdict (path, analysed);
    };
    intake.onAnalysisFailed = [this] (const juce::String& path) { return historyWrites.dropHeldVerdict (path); };
    intake.numMissing = [this] { return sessions.getMissingFiles().size(); };
}

void MainComponent::chooseOpenFiles()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Open audio files", dialogfolder::start(),
                                                       "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a");
    const auto chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectMultipleItems;

    fileChooser->launchAsync (
        chooserFlags,
        [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& chooser) {
            if (safe == nullptr)
                return;

            juce::StringArray paths;
            for (const auto& file : chooser.getResults())
                paths.add (file.getFullPathName());
            if (! chooser.getResults().isEmpty())
                dialogfolder::remember (chooser.getResults().getFirst());

            if (! paths.isEmpty())
                safe->addFiles (paths);
        });
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return IntakeWorkflow::isInterestedInFileDrag (files);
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
    intake.filesDropped (files, table.getLocalPoint (this, juce::Point<int> (x, y)));
    repaint();
}

} // namespace kst::ui
