#pragma once

#include <atomic>
#include <functional>

#include "app/FilePoller.h"
#include "app/FileWatch.h"
#include "app/HistoryWrites.h"
#include "app/IntakeWorkflow.h"
#include "app/ListeningWorkflow.h"
#include "app/MainCommands.h"
#include "app/MainMenu.h"
#include "app/ProfileChoice.h"
#include "app/ReportWorkflow.h"
#include "app/SessionRules.h"
#include "app/SessionWorkflow.h"
#include "app/TrackWorkflow.h"
#include "dsp/ChannelMode.h"
#include "dsp/CodecPreview.h"
#include "jobs/JobScheduler.h"
#include "jobs/OneShotWorkers.h"
#include "model/Platforms.h"
#include "model/SessionModel.h"
#include "model/SpecProfile.h"
#include "store/HistoryStore.h"
#include "ui/AlbumPanel.h"
#include "ui/AppSettings.h"
#include "ui/AuditionEngine.h"
#include "ui/DiffPanel.h"
#include "ui/KestrovaLookAndFeel.h"
#include "ui/ListeningMode.h"
#include "ui/MeterStrip.h"
#include "ui/SessionTable.h"
#include "ui/SettingsPanel.h"
#include "ui/ShortcutsPanel.h"
#include "ui/SpecReferencePanel.h"
#include "ui/TransportBar.h"
#include "ui/WaveformInspector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

namespace kst::ui
{

/** The content of the main window and the owner of everything in it: the session model, the
    analysis scheduler, the audition engine, the session table, the inspector, meters and
    transport, the album, difference, delivery-reference, shortcuts and settings panels, the
    branding settings, the analysis history, the top bar and the status line. It builds and
    wires them in its constructor, follows playback with a 30 Hz timer and owns the workflow
    objects that carry the work; it keeps the panels, branding and the manual itself.

    Every action and result is reported as one line in the status line; there are no alert
    windows. Row indices are model indices (session order); -1 means none, and every operation
    ignores an index outside the session.

    Message thread only. Its member definitions are split by workflow: MainComponent.cpp
    (construction, and the wiring of TrackWorkflow, which owns the selection and carries the
    verdicts, removal, order, the landing of records and the check for changed files),
    MainComponentIntake.cpp (the file intake's wiring and drop target; the intake and the
    result hand-over are IntakeWorkflow's), MainComponentSessions.cpp (the wiring of
    SessionWorkflow, which keeps the last session, opens session files and relinks),
    MainComponentProfiles.cpp (a chosen profile re-rates the session), MainComponentLayout.cpp
    (layout and painting), MainComponentCommands.cpp (the menu state and the keys; the commands
    are CommandTable.cpp), MainComponentPanels.cpp (views, panels, branding, manual),
    MainComponentListening.cpp (the wiring of the ListeningWorkflow member, which owns the A/B/C
    compare, listening modes, codec preview, normalization preview, meter references and
    difference test). The history writes with their retry (HistoryWrites) and the report export
    (ReportWorkflow) are objects of their own that it owns and wires; the self-test run drives it
    from outside through SelfTestHooks. */
class MainComponent : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      public juce::DragAndDropContainer,
                      private juce::Timer
{
public:
    /** The window's menu bar: menus built on request from this component's state (MainMenu.h). */
    using MenuModel = MainMenuModel;

    /** Builds every member, wires the views, reads the streaming platforms, fills the profile
        box from the shipped profiles folder, applies the default profile, registers with the
        scheduler and starts the 30 Hz timer. Size 1280 x 860 until the window sets its own.
        `output` is handed to the audition engine (tests use Output::none and drive it). */
    explicit MainComponent (AuditionEngine::Output output = AuditionEngine::Output::defaultDevice);

    /** Stops the timer, unregisters from the scheduler first (no report arrives during
        tear-down), cancels the analysis jobs, stops the one-shot workers and drops the codec
        preview's file; the members go in reverse order of construction (the report renders
        still running are stopped then). The analysis jobs and the one-shot workers are asked
        to stop together and waited for at most quitWaitMs in all: one stuck in a read (a hung
        network mount) is left behind and ends with the process. A relink search is not
        waited for at all (see RelinkScanner). */
    ~MainComponent() override;

    /** The longest the quit waits for analysis jobs and one-shot workers to end, ms. */
    static constexpr int quitWaitMs = 1000;

    //==============================================================================
    // Tracks: TrackWorkflow (the selection, verdicts, removal, order, landed records and
    // changed files; see its header for what each does), wired in MainComponent.cpp.

    void selectRow (int row) { tracks.selectRow (row); }
    void selectAdjacentTrack (int delta) { tracks.selectAdjacentTrack (delta); }
    void setVerdictOn (int row, Verdict verdict) { tracks.setVerdictOn (row, verdict); }
    void setVerdictOnSelected (Verdict verdict) { tracks.setVerdictOnSelected (verdict); }
    void removeSelectedTracks() { tracks.removeSelectedTracks(); }
    void reorderTracks (const std::vector<int>& newOrder) { tracks.reorderTracks (newOrder); }
    void addAnalysedRecords (const std::vector<TrackRecord>& records) { tracks.addAnalysedRecords (records); }
    StaleFiles checkForChangedFiles (const std::vector<int>& rows) { return tracks.checkForChangedFiles (rows); }
    int getSelectedRow() const noexcept { return tracks.getSelectedRow(); }
    void setSelectedRowOnly (int row) noexcept { tracks.setSelectedRowOnly (row); }
    TrackWorkflow& getTrackWorkflow() noexcept { return tracks; }

    /** The window became the active one: the settings take in what another window saved, the
        tracks' files are looked at for changes (TrackWorkflow::windowActivated), and the tracks
        take the verdicts the history holds for their audio (another window may have given
        newer ones; read off the message thread). */
    void windowActivated()
    {
        settingsPanel.refreshFromFile();
        tracks.windowActivated();
        historyWrites.takeVerdictsFromHistory (workers);
    }

    //==============================================================================
    // File intake: IntakeWorkflow (wired in MainComponentIntake.cpp). The files, the
    // searches, the scheduler's reports and their hand-over are its own; see there.

    void addFiles (const juce::StringArray& paths) { intake.addFiles (paths); }
    int getNumInFlight() const noexcept { return intake.numInFlight(); }
    int getNumQueued() const noexcept { return intake.queuedCount(); }
    bool isSearchingFolders() const noexcept { return intake.isSearching(); }
    juce::StringArray getDropResultsFor() const { return intake.getBook().droppedPaths(); }
    void jobProgress (const juce::File& file, float fraction) { intake.jobProgress (file, fraction); }
    void jobCompleted (const JobResult& result) { intake.jobCompleted (result); }
    IntakeWorkflow& getIntakeWorkflow() noexcept { return intake; }

    /** The open dialog for audio files; the chosen files go to addFiles. */
    void chooseOpenFiles();

    //==============================================================================
    // History writes: forwarded to HistoryWrites, which owns the history and what waits for it.

    /** Analyses and verdicts that met the history locked by another program (or a full disk)
        and wait to be stored; tried again every few seconds until they are in. Verdicts that an
        earlier run could not store wait from the start. */
    int getNumWaitingForHistory() const noexcept { return historyWrites.numWaiting(); }
    /** Tries to store everything that waits now (HistoryWrites::retry). */
    void retryHistoryWrites() { historyWrites.retry(); }
    HistoryWrites& getHistoryWrites() noexcept { return historyWrites; }

    /** The file drag target: the rules are IntakeWorkflow's; the drag feedback is painted. */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    // Sessions: SessionWorkflow (the last session, session files, relinking); see its header
    // for what each does. MainComponentSessions.cpp wires it and empties the window for an open.

    static juce::File lastSessionFile() { return SessionWorkflow::lastSessionFile(); }
    void autosaveSession() { sessions.autosaveSession(); }
    void autosaveSessionSoon() { sessions.autosaveSessionSoon(); }
    void openSessionFrom (const juce::File& file) { sessions.openSessionFrom (file); }
    void restoreLastSessionIfEmpty() { sessions.restoreLastSessionIfEmpty(); }
    void scanForMissingFiles() { sessions.scanForMissingFiles(); }
    void relinkMissingFrom (const juce::File& folder) { sessions.relinkMissingFrom (folder); }
    bool isRelinking() const noexcept { return sessions.isRelinking(); }
    const juce::StringArray& getMissingFiles() const noexcept { return sessions.getMissingFiles(); }
    SessionWorkflow& getSessionWorkflow() noexcept { return sessions; }

    /** The session table header's geometry and the primary display's areas, as lines of text. */
    juce::String headerGeometryDump();

    /** The analysis pool (tests give it analyzers of their own). */
    JobScheduler& getScheduler() noexcept { return scheduler; }

    //==============================================================================
    // Profiles: ProfileChoice holds the loaded profiles and the choice (see its header); the
    // window re-rates the session with the chosen one (MainComponentProfiles.cpp).

    void loadProfiles() { profileChoice.loadProfiles(); }
    void loadProfilesFrom (const juce::File& folder) { profileChoice.loadProfilesFrom (folder); }
    void applyProfileSelection() { profileChoice.applySelection(); }
    static juce::File profilesDirectory() { return ProfileChoice::profilesDirectory(); }
    void selectSessionProfile (const juce::String& id) { profileChoice.selectSessionProfile (id); }
    juce::String withProfileNotes (const juce::String& text) const { return profileChoice.withProfileNotes (text); }
    juce::String sessionProfileId() const { return profileChoice.sessionProfileId(); }
    ProfileChoice& getProfileChoice() noexcept { return profileChoice; }

    //==============================================================================
    // Views and commands (MainComponentPanels.cpp).

    /** Flips the album band (between the table and the inspector); the ALBUM button's toggle
        state follows it, and a shown album view is refreshed for the selection. */
    void toggleAlbumView();

    /** Flips the delivery-reference panel over the table. */
    void toggleSpecReference();

    /** Flips the shortcuts panel over the table; showing it hides the delivery reference. */
    void toggleShortcuts();

    /** Shows the settings panel over the table after showMainFileView, or leaves it hidden
        when it was shown. */
    void toggleSettings();

    /** Hides the shortcuts, settings, delivery-reference and difference panels and the album
        view, and lays the window out again. */
    void showMainFileView();

    /** The window title from the studio name ("Kestrova" without one), and a repaint. */
    void applyBranding();

    /** Opens "docs/Kestrova Manual.html" of the shipped data with the desktop's viewer; the
        status line says what happened. */
    void openManual();

    /** How long the manual's opener is watched for a failure, ms. */
    static constexpr int manualSettleMs = 1500;

    //==============================================================================
    // Report export: forwarded to ReportWorkflow, which owns the PDF renders.

    /** The interactive export (ReportWorkflow::exportReport): refused while files are on their
        way or changed, else a save dialog whose chosen file goes to exportReportTo. */
    void exportReport() { reportWorkflow.exportReport(); }
    /** The export to `file` (ReportWorkflow::exportReportTo); `completion` may be empty. */
    void exportReportTo (const juce::File& file, std::function<void (bool)> completion = {}) { reportWorkflow.exportReportTo (file, std::move (completion)); }
    /** The studio logo of the branding settings as a data URI, or empty. */
    juce::String logoDataUri() const { return reportWorkflow.logoDataUri(); }
    ReportWorkflow& getReportWorkflow() noexcept { return reportWorkflow; }

    /** Runs one command of the command table (MainCommands.h) by id, as its menu item or key
        does; unknown ids do nothing. */
    void runCommand (int commandId);

    /** Shows `text` in the status line, followed by the warnings that hold until their cause
        is gone (the session could not be saved, the history could not be written). */
    void setStatus (const juce::String& text);

    /** The session table's column chooser, anchored at the "COLUMNS" button. */
    void showColumnChooser() { table.showColumnChooser (&columnsButton); }

    /** The menu bar model, for the main window to show. */
    MenuModel& getMenuModel() noexcept { return menuModel; }

    /** The state the menus are built from. */
    MenuState getMenuState() const;

    //==============================================================================
    // Listening control: forwarders to the ListeningWorkflow (see there), wired in
    // MainComponentListening.cpp.

    void abPressed() { listening.abPressed(); }
    void playAbCurrent() { listening.playAbCurrent(); }
    void exitAbCompare() { listening.exitAbCompare(); }
    void switchAuditionKeepingPosition (const juce::File& file) { listening.switchAuditionKeepingPosition (file); }
    void toggleListeningMode (ChannelMode mode) { listening.toggleListeningMode (mode); }
    void runCodecPreview() { listening.runCodecPreview(); }
    void discardCodecPreview() { listening.discardCodecPreview(); }
    void applyNormalizationGain() { listening.applyNormalizationGain(); }
    void updateMeterReference() { listening.updateMeterReference(); }
    void updateMeterReferenceFor (int row) { listening.updateMeterReferenceFor (row); }
    void startDiff (const juce::File& fileA, const juce::File& fileB) { listening.startDiff (fileA, fileB); }
    const std::vector<int>& getAbRows() const noexcept { return listening.getAbRows(); }
    int getAbIndex() const noexcept { return listening.getAbIndex(); }
    const std::vector<Platform>& getPlatforms() const noexcept { return listening.getPlatforms(); }
    int getNormalizeId() const noexcept { return listening.getNormalizeId(); }
    bool isCodecBusy() const noexcept { return listening.getCodec().isBusy(); }
    bool isCodecActive() const noexcept { return listening.getCodec().isActive(); }
    const juce::File& getCodecFile() const noexcept { return listening.getCodec().getFile(); }
    ListeningWorkflow& getListeningWorkflow() noexcept { return listening; }

    //==============================================================================
    // State, for the window and for tests.

    SessionModel& getModel() noexcept { return model; }
    SessionTable& getTable() noexcept { return table; }
    juce::ComboBox& getProfileBox() noexcept { return profileBox; }
    const std::vector<SpecProfile>& getProfiles() const noexcept { return profileChoice.getProfiles(); }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::Rectangle<int> getCountsArea() const noexcept { return countsArea; }
    AuditionEngine& getAudition() noexcept { return audition; }
    WaveformInspector& getInspector() noexcept { return inspector; }
    TransportBar& getTransportBar() noexcept { return transportBar; }
    MeterStrip& getMeterStrip() noexcept { return meterStrip; }
    AlbumPanel& getAlbumPanel() noexcept { return albumPanel; }
    DiffPanel& getDiffPanel() noexcept { return diffPanel; }
    int getNumWorkersRunning() const { return workers.running(); }
    SpecReferencePanel& getSpecReferencePanel() noexcept { return specRefPanel; }
    ShortcutsPanel& getShortcutsPanel() noexcept { return shortcutsPanel; }
    SettingsPanel& getSettingsPanel() noexcept { return settingsPanel; }
    const AppSettings& getSettings() const noexcept { return settings; }
    juce::TextButton& getAlbumButton() noexcept { return albumButton; }
    bool isAlbumViewShown() const noexcept { return albumPanel.isVisible(); }
    bool isDiffPanelShown() const noexcept { return diffPanel.isVisible(); }
    bool isSpecReferenceShown() const noexcept { return specRefPanel.isVisible(); }
    bool isShortcutsShown() const noexcept { return shortcutsPanel.isVisible(); }
    bool isSettingsShown() const noexcept { return settingsPanel.isVisible(); }

    /** Sets the drag feedback the empty state paints (the file drag target sets it). */
    void setDragFeedback (bool hovering, int count);

    //==============================================================================
    // juce::Component
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    void timerCallback() override;
    /** Shows the last status text again with the warnings as they are now. */
    void refreshStatusWarnings();
    void showSessionView (bool shouldShow);
    /** Connects the listening workflow to the status line, the selection and the layout, and the
        transport bar's codec, A/B and normalization controls to it. */
    void wireListening();

    // Construction order; destruction runs in reverse.
    MenuModel menuModel { [this] { return getMenuState(); }, [this] (int id) { runCommand (id); } };
    KestrovaLookAndFeel lookAndFeel;
    SessionModel model;
    JobScheduler scheduler { JobScheduler::requestedThreadsFromEnvironment() };
    AuditionEngine audition;
    SessionTable table { model };
    WaveformInspector inspector;
    MeterStrip meterStrip { audition };
    TransportBar transportBar { audition };
    DiffPanel diffPanel;
    AlbumPanel albumPanel { model };
    SpecReferencePanel specRefPanel;
    ShortcutsPanel shortcutsPanel;
    AppSettings settings { AppSettings::load() }; ///< the saved branding, read once at start
    SettingsPanel settingsPanel { settings };
    /** Opens the history at construction and closes it when it goes. */
    HistoryWrites historyWrites { model, HistoryStore::defaultLocation() };
    juce::ComboBox profileBox;
    juce::TextButton helpButton { "?" };
    juce::TextButton albumButton { "ALBUM" };
    juce::TextButton specsButton { "SPECS" };
    juce::TextButton columnsButton { "COLUMNS" };
    juce::TextButton reportButton { "REPORT" };
    juce::Label profileCaption { {}, "Profile" };
    juce::Label statusLabel;
    juce::TooltipWindow tooltipWindow { this, 700 };
    std::unique_ptr<juce::FileChooser> fileChooser;
    ProfileChoice profileChoice { profileBox }; ///< after the box, whose change handler it holds while it lives
    /** A chosen profile re-rates the session; the table, meters, counters and status follow. */
    void wireProfileChoice();
    bool dragHover = false;
    int dragCount = 0;
    juce::Rectangle<int> countsArea;
    OneShotWorkers workers; ///< the codec preview, null test and folder search threads; stopped at shut-down
    /** A/B/C compare, codec and normalization previews, meter references, null test. After the
        views and the workers it drives, so it goes before them; the destructor has stopped the
        workers and dropped the codec preview by then. */
    ListeningWorkflow listening { model, audition, table, inspector, meterStrip, transportBar, diffPanel, workers,
                                  Platforms::fromFile (profilesDirectory().getChildFile ("platforms.json")) };
    /** The report export. Declared after what it reads (the model, the settings and their
        panel, the file chooser, the status line): its renders are stopped (browsers killed,
        partial files gone) when it goes, before those do. */
    ReportWorkflow reportWorkflow { model, settings, settingsPanel, *this, fileChooser };

    // File intake (MainComponentIntake.cpp). Declared after everything the intake uses (the
    // model, the scheduler, the table, the workers its folder searches run on, and FileWatch
    // right before it), so that it is destroyed first. FileWatch is the window's, not the
    // intake's: the track workflow below reads and changes it too.
    FileWatch fileWatch; ///< the files' facts at their analysis
    IntakeWorkflow intake { model, table, scheduler, fileWatch, workers };
    /** Connects the intake's callbacks to the window (called once, from the constructor). */
    void wireIntake();

    /** The selection, verdicts, removal, order, landed records and changed files. Declared
        after everything it drives (the views, the listening workflow, the history writes, the
        file watch and the intake), so that it goes before any of them. The listening workflow
        (the selected row) and the intake (records landing, held verdicts) call into it and
        outlive it: the destructor has stopped the intake's hand-over and the scheduler's
        reports before the members go, and neither calls it from its own destructor. Verdicts
        that wait for a new analysis are the history writes', on disk. */
    TrackWorkflow tracks { model, table, inspector, audition, meterStrip, listening, albumPanel,
                           historyWrites, fileWatch, intake };
    /** Connects the track workflow to the status line, the session view and the keys, and the
        table's selection, verdict, delete and reorder callbacks to it. */
    void wireTracks();

    /** Looks at the session's files every fileLookIntervalMs while the window is open, off the
        message thread: a file replaced or rewritten meanwhile gets its row's mark and is
        analysed again (TrackWorkflow::filesLookedAt), also while the window stays in front.
        After the track workflow it reports to, so that it goes first. */
    FilePoller filePoller;
    juce::uint32 lastFileLook = 0; ///< when the session's files were last handed to filePoller
    /** Hands the session's paths to filePoller when the last look is fileLookIntervalMs old. */
    void lookAtFilesWhenDue();

public:
    /** How often the session's files are looked at while the window is open, ms. */
    static constexpr int fileLookIntervalMs = 2000;
    FilePoller& getFilePoller() noexcept { return filePoller; }

private:
    /** Stores analyses that landed together (HistoryWrites::storeAnalyses). */
    void storeInHistory (std::vector<TrackRecord>& records) { historyWrites.storeAnalyses (records); }
    void wireHistoryWrites();
    void wireReportWorkflow();
    juce::String statusText;                   ///< the status without the warnings
    static constexpr int timerIntervalMs = 33; ///< the playhead's pace, about 30 Hz
    int ticksSinceHistoryLook = 0;

    // Sessions: the last-session file, session files and relinking. Built after the model and
    // the intake's bookkeeping it reads, and gone before them (its relink search first).
    SessionWorkflow sessions { model, intake.getBook() };
    void wireSessionWorkflow();
    /** Before an opened session's files are queued: playback, selection, compare and preview
        are released, the jobs cancelled without waiting, late results dropped, the intake
        closed (its folder searches end), the file watch and the model cleared, and the empty
        state shown. */
    void emptyForSessionOpen();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace kst::ui
