#include "app/MainComponent.h"

#include "app/MainStatusText.h"
#include "app/WindowEventWake.h"
#include "io/Deadline.h"
#include "ui/Tokens.h"

namespace kst::ui
{

MainComponent::MainComponent (AuditionEngine::Output output)
    : audition (output)
{
    setLookAndFeel (&lookAndFeel);
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setSize (1280, 860);

    profileCaption.setFont (tokens::label (12.0f, false));
    profileCaption.setColour (juce::Label::textColourId, tokens::textDim);
    addAndMakeVisible (profileCaption);

    profileBox.setColour (juce::ComboBox::backgroundColourId, tokens::surface);
    profileBox.setColour (juce::ComboBox::textColourId, tokens::text);
    profileBox.setColour (juce::ComboBox::outlineColourId, tokens::hairline);
    profileBox.setColour (juce::ComboBox::arrowColourId, tokens::textDim);
    addAndMakeVisible (profileBox);

    auto setUpButton = [this] (juce::TextButton& button, const char* tooltip) {
        button.setColour (juce::TextButton::buttonColourId, tokens::surface);
        button.setColour (juce::TextButton::textColourOffId, tokens::text);
        button.setMouseClickGrabsKeyboardFocus (false);
        button.setWantsKeyboardFocus (false);
        button.setTooltip (tooltip);
        addAndMakeVisible (button);
    };

    setUpButton (reportButton, "Export the client-ready PDF KST report");
    setUpButton (columnsButton, "Show / hide table columns");
    albumButton.setColour (juce::TextButton::textColourOnId, tokens::warn);
    setUpButton (albumButton, "Album view: album loudness, gaps, vinyl side split (A)");
    setUpButton (specsButton, "Delivery spec reference - EBU R128 / BS.1770 / platform targets");
    addChildComponent (specRefPanel);
    setUpButton (helpButton, "Keyboard shortcuts & hidden features (?)");
    addChildComponent (shortcutsPanel);
    shortcutsPanel.setKeyRows (shortcutKeyRows ({}));
    columnsButton.onClick = [this] { table.showColumnChooser (&columnsButton); };
    albumButton.onClick = [this] { toggleAlbumView(); };
    specsButton.onClick = [this] { toggleSpecReference(); };
    helpButton.onClick = [this] { toggleShortcuts(); };
    specRefPanel.onClose = [this] { specRefPanel.setVisible (false); };
    shortcutsPanel.onClose = [this] { shortcutsPanel.setVisible (false); };

    settingsPanel.onClose = [this] { settingsPanel.setVisible (false); };
    settingsPanel.onChanged = [this] {
        applyBranding();
        refreshStatusWarnings(); // a settings file that could not be read has been kept aside now
    };
    addChildComponent (settingsPanel);
    giveCommandKeysPrecedence (settingsPanel); // Ctrl+, in a name field toggles the panel, types nothing

    // The title follows the branding once the window holds this component.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr)
                safe->applyBranding();
        });

    statusLabel.setFont (tokens::mono (11.0f));
    statusLabel.setColour (juce::Label::textColourId, tokens::textDim);
    statusLabel.setMinimumHorizontalScale (1.0f);
    setStatus (statustext::welcome());
    addAndMakeVisible (statusLabel);

    wireTracks();
    table.onColumnsNotSaved = [this] (const juce::File& file) {
        setStatus (statustext::columnsNotSaved (file.getFullPathName()));
    };
    addChildComponent (table);

    // Play asked for (Space, the play button, a marker) without a device: said, not pretended.
    audition.onPlayWithoutOutput = [this] { setStatus (statustext::noOutputDevice (audition.getOutputError())); };

    inspector.onSeek = [this] (double seconds, bool startPlaying) {
        audition.seekSeconds (seconds);
        if (startPlaying && ! audition.isPlaying())
            audition.play();
    };
    addChildComponent (inspector);
    addChildComponent (meterStrip);

    transportBar.onSpectro = [this] { inspector.toggleSpectrogram(); };
    wireListening();
    addChildComponent (transportBar);

    diffPanel.onClose = [this] {
        diffPanel.setVisible (false);
        resized();
    };
    addChildComponent (diffPanel);
    addChildComponent (albumPanel);
    // The album band takes the room its content needs, which changes with the tracks.
    albumPanel.onContentHeightChanged = [this] { resized(); };

    wireProfileChoice();
    wireSessionWorkflow();
    loadProfiles();
    shortcutsPanel.setKeyRows (shortcutKeyRows (getMenuState())); // the profile keys that exist
    wireHistoryWrites();
    wireReportWorkflow();

    wireIntake();
    scheduler.addListener (&intake); // last: no report reaches a half-built window
    startTimer (timerIntervalMs);

    retryHistoryWrites(); // verdicts that an earlier run could not store are tried at once
}

MainComponent::~MainComponent()
{
    setLookAndFeel (nullptr);
    stopTimer();
    intake.stop(); // the hand-over's pause ends; a folder search still running ends at its next entry

    // No report may arrive while the members go; then the queued and running jobs are dropped
    // and asked to stop, without waiting yet: they wind down while the files are written.
    const auto quitBy = deadline::after (quitWaitMs);
    scheduler.removeListener (&intake);
    scheduler.cancelAll (0);
    sessions.writeLastSession(); // files still queued are saved as such
    // A last try; waiting verdicts stay on disk for the next start, and so do those held for a
    // new analysis that was cancelled above (nothing waits for them here).
    historyWrites.storeBeforeQuit();

    // The one-shot workers stop (a running converter is killed) and what they leave is deleted.
    // One wait for both kinds of worker; a job still stuck after it is not waited for again.
    workers.shutDown (deadline::msLeft (quitBy));
    scheduler.cancelAll (deadline::msLeft (quitBy));
    discardCodecPreview();
}

void MainComponent::wireHistoryWrites()
{
    historyWrites.onSessionChanged = [this] {
        table.refresh();
        repaint();
    };
    historyWrites.onWarningsChanged = [this] { refreshStatusWarnings(); };
}

void MainComponent::wireReportWorkflow()
{
    reportButton.onClick = [this] { reportWorkflow.exportReport(); };
    reportWorkflow.findChangedFiles = [this] { return tracks.checkForChangedFiles (tracks.allRows()); };
    reportWorkflow.outstanding = [this] {
        const auto& book = intake.getBook();
        return ReportWorkflow::Outstanding { book.numInFlight(), book.isSearching(),
                                             fileWatch.failures (book.arrivalNumbers()), sessions.getMissingFiles(),
                                             book.unreadFilePaths(), book.unreadFolderPaths() };
    };
    reportWorkflow.onStatus = [this] (const juce::String& text) { setStatus (text); };
}

void MainComponent::wireTracks()
{
    tracks.onStatus = [this] (const juce::String& text) { setStatus (text); };
    tracks.onSessionChanged = [this] {
        autosaveSession();
        reportWorkflow.analysisSettled(); // removed rows may be what an export waited for
    };
    tracks.onShowSessionView = [this] (bool shouldShow) { showSessionView (shouldShow); };
    tracks.onWantsKeyboardFocus = [this] {
        if (isShowing())
            grabKeyboardFocus();
    };
    tracks.onLayoutChanged = [this] {
        resized();
        repaint();
    };

    tracks.onRowsChanged = [this] { repaint (countsArea); };
    filePoller.onChanged = [this] (const std::vector<std::pair<juce::String, FileFacts>>& changed) {
        tracks.filesLookedAt (changed);
    };

    table.onRowSelected = [this] (int row) { tracks.selectRow (row); };
    table.onDeleteKey = [this] { tracks.removeSelectedTracks(); };
    table.onReturnKey = [this] { tracks.setVerdictOnSelected (Verdict::pass); };
    table.onVerdictChosen = [this] (int row, Verdict verdict) { tracks.setVerdictOn (row, verdict); };
    table.onReorder = [this] (const std::vector<int>& newOrder) { tracks.reorderTracks (newOrder); };
}

void MainComponent::lookAtFilesWhenDue()
{
    const auto now = juce::Time::getMillisecondCounter();
    if (now - lastFileLook < static_cast<juce::uint32> (fileLookIntervalMs) || filePoller.looksPending() > 0)
        return;
    lastFileLook = now;

    juce::StringArray paths;
    paths.ensureStorageAllocated (static_cast<int> (model.tracks.size()));
    for (const auto& track : model.tracks)
        paths.add (track.file.path);
    filePoller.look (std::move (paths));
}

void MainComponent::timerCallback()
{
    inspector.setPlayheadSeconds (audition.positionSeconds());

    // Verdicts another window gave show here too: a look at the history every few seconds (one
    // cheap query), and a read of the session's verdicts off this thread when it changed.
    if (++ticksSinceHistoryLook >= HistoryWrites::lookElsewhereIntervalMs / timerIntervalMs)
    {
        ticksSinceHistoryLook = 0;
        if (historyWrites.changedElsewhere())
            historyWrites.takeVerdictsFromHistory (workers);
    }

    // The session's files are looked at every few seconds too, off this thread.
    lookAtFilesWhenDue();
    // Keys and clicks that a paint's wait read off the connection are delivered now.
    deliverQueuedWindowEvents();
}

void MainComponent::setStatus (const juce::String& text)
{
    statusText = text;
    refreshStatusWarnings();
}

void MainComponent::refreshStatusWarnings()
{
    juce::StringArray warnings;
    if (const auto settingsWarning = settings.statusWarning(); settingsWarning.isNotEmpty())
        warnings.add (settingsWarning);
    if (const auto session = sessions.statusWarning(); session.isNotEmpty())
        warnings.add (session);
    warnings.addArray (historyWrites.statusWarnings());

    const auto line = statustext::withWarnings (statusText, warnings);
    statusLabel.setText (line, juce::dontSendNotification);
    // A line longer than the window ends in an ellipsis; the pointer on it shows the whole.
    statusLabel.setTooltip (line);
}

void MainComponent::showSessionView (bool shouldShow)
{
    table.setVisible (shouldShow);
    inspector.setVisible (shouldShow);
    meterStrip.setVisible (shouldShow);
    transportBar.setVisible (shouldShow);
    resized();
    repaint();
}

void MainComponent::setDragFeedback (bool hovering, int count)
{
    dragHover = hovering;
    dragCount = count;
    repaint();
}

void MainComponent::mouseDown (const juce::MouseEvent&)
{
    // A click on the window's own background gives the keys back to it.
    if (isShowing())
        grabKeyboardFocus();
}

} // namespace kst::ui
