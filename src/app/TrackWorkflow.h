#pragma once

#include "app/FileWatch.h"
#include "app/HistoryWrites.h"
#include "app/IntakeWorkflow.h"
#include "app/ListeningWorkflow.h"
#include "model/SessionModel.h"
#include "ui/AlbumPanel.h"
#include "ui/AuditionEngine.h"
#include "ui/MeterStrip.h"
#include "ui/SessionTable.h"
#include "ui/WaveformInspector.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

namespace kst::ui
{

/** The session's tracks as the engineer works through them: selecting a track, the verdict on
    it, removing and reordering tracks, landing analysed records and noticing files changed
    under the session. It owns the selection (the selected row, and the selected file that could
    not be loaded for playback with what the status line says about it).

    It drives what it is given: the session model, the table (selection, file marks, progress),
    the inspector, the audition engine (the selected file is loaded), the meter strip, the
    listening workflow (compare, codec preview, normalization and meter references follow the
    selection and the rows), the album panel (refreshed while shown), the history writes (a
    verdict follows the audio; verdicts that wait for a new analysis are held there, on disk),
    the file watch (which files changed) and the intake (a changed file is queued again; arrival
    order; the book of removed files). The rest of the window is told through the callbacks below.

    Every action is reported as one line through onStatus. Row indices are model indices
    (session order); -1 means none, and every operation ignores an index outside the session.
    Message thread only. Everything it is given must outlive it.

    Usage:
        TrackWorkflow tracks { model, table, inspector, audition, meterStrip, listening,
                               albumPanel, historyWrites, fileWatch, intake };
        tracks.onStatus = [this] (const juce::String& text) { setStatus (text); };
        table.onRowSelected = [this] (int row) { tracks.selectRow (row); };
*/
class TrackWorkflow
{
public:
    TrackWorkflow (SessionModel& model, SessionTable& table, WaveformInspector& inspector, AuditionEngine& audition,
                   MeterStrip& meterStrip, ListeningWorkflow& listening, AlbumPanel& albumPanel,
                   HistoryWrites& historyWrites, FileWatch& fileWatch, IntakeWorkflow& intake);

    /** A line for the status line. */
    std::function<void (const juce::String&)> onStatus;

    /** Tracks left the session or moved: the session is saved. */
    std::function<void()> onSessionChanged;

    /** The session view (table, inspector, meters, transport) is shown (records landed) or
        hidden (the last track left) in place of the empty state. */
    std::function<void (bool shouldShow)> onShowSessionView;

    /** A track was selected: the window takes the keys when it is showing. */
    std::function<void()> onWantsKeyboardFocus;

    /** Tracks were removed: the window lays itself out again and repaints. */
    std::function<void()> onLayoutChanged;

    //==============================================================================
    // Selection.

    /** Selects one track: a codec preview of another track is dropped and the master is heard
        again, a compare is left, the inspector shows the track, the audition engine loads its
        file (stopped at 0), the meters get its references and the normalization gain is
        applied. The status line shows the evaluator's reasons (file name, "  —  ", reasons
        joined by "  ·  ") or, without any, the full path; when the file cannot be loaded for
        playback, "Cannot play <file name>: <reason>" instead. A file changed since its
        analysis is analysed again, and the status line says that instead. Nothing for an index
        outside the session. */
    void selectRow (int row);

    /** Moves the table's single selection by delta rows; the table's selection callback then
        selects the track. */
    void selectAdjacentTrack (int delta);

    /** The selected track's status line (see selectRow); empty without a selection. */
    juce::String selectionStatus() const;

    /** The selected row, or -1. */
    int getSelectedRow() const noexcept { return selectedRow; }

    /** Sets the selected row without selecting it in the table, loading or showing it (selectRow
        does all that); the self-test sets up an A/B compare with it. */
    void setSelectedRowOnly (int row) noexcept { selectedRow = row; }

    /** Before tracks leave the session: playback stops and unloads, the inspector empties, the
        selection, a compare and the codec preview go, and the meters lose their references. */
    void releasePlaybackAndSelection();

    //==============================================================================
    // Verdicts.

    /** The engineer's sign-off on a track: set in the session, and in the history row of the
        track's SHA-256 so that it follows the audio. The status line says whether the history
        kept it. A file that changed since its analysis is analysed again and the verdict waits
        for that analysis (held on disk by the history writes, keyed by the path and the facts of
        the file now), then belongs to the new audio. Nothing for an index outside the session. */
    void setVerdictOn (int row, Verdict verdict);
    void setVerdictOnSelected (Verdict verdict) { setVerdictOn (selectedRow, verdict); }

    /** An analysis of `path` landed for the version `analysed`: a verdict held for that version
        (given while the row described older audio) is set on the row and stored for its audio
        with the time it was given, so a verdict given later in another window stays; the status
        line says which verdict the row holds. Nothing when none is held for that version. */
    void landHeldVerdict (const juce::String& path, const FileFacts& analysed);

    //==============================================================================
    // Rows.

    /** Removes the tracks selected in the table: playback stops and unloads, the inspector
        empties, a compare is left, the codec preview is dropped and the meter references are
        cleared; the empty state returns with the last track. */
    void removeSelectedTracks();

    /** A row was dragged to a new place: newOrder[k] is the model index of the track now at
        position k. A list that is not a permutation of the session changes nothing at all;
        otherwise the selection and the codec preview's row follow their tracks, a compare is
        left, and the table, inspector and album view show the new order. */
    void reorderTracks (const std::vector<int>& newOrder);

    /** Puts analysed records into the session (replacing the row of the same path; a replaced
        row's verdict and notes are kept for the same audio when the record carries none), shows
        the session view and refreshes the table. This is the last step of the result
        hand-over; tests use it to put fixture records in without running an analysis. */
    void addAnalysedRecords (const std::vector<TrackRecord>& records);

    /** Puts analysed records into the session (keeping a replaced row's verdict for the same
        audio) and moves new rows to their arrival places, the selection and the listening
        workflow's rows following their tracks; true when rows moved. Linear in the session and
        the records. */
    bool landRecords (std::vector<TrackRecord> records);

    /** Points the inspector at its track again after results landed (rows may have moved to
        other indices): the compare source heard, else the selected track; a track whose path
        is in `reanalysedPaths` is shown afresh. */
    void retargetViewsAfterLanding (const juce::StringArray& reanalysedPaths);

    /** The record at `row`, or nullptr outside the session. */
    const TrackRecord* trackAt (int row) const noexcept;

    /** Every model index of the session, in order. */
    std::vector<int> allRows() const;

    //==============================================================================
    // Files changed under the session.

    /** Looks at the files of `rows` (model indices) now: each one changed since its analysis
        (replaced by a new bounce, rewritten, touched or removed) is queued for analysis again,
        once per change, with a progress bar on its row. Returns the file names of the rows
        whose record no longer describes their file, in the order given: changed ones, and
        missing ones (nothing to analyse; their rows say so). */
    StaleFiles checkForChangedFiles (const std::vector<int>& rows);

    /** The window became the active one: every file of the session is looked at for changes,
        and the status line names those found now (rows already being analysed again were said
        before). */
    void windowActivated();

    /** What a look at the session's files found (by path, the facts each has now; taken off
        the message thread, FilePoller): the rows of those files are dealt with as
        windowActivated deals with every row, without another stat. Paths that are no track of
        the session are ignored. */
    void filesLookedAt (const std::vector<std::pair<juce::String, FileFacts>>& looks);

    /** Rows were found changed or missing since the last look: the counters follow. */
    std::function<void()> onRowsChanged;

private:
    void setStatus (const juce::String& text);
    /** Loads the record's file into the audition engine at `startSeconds`, playing when
        `startPlaying`, and remembers a failure to open it for the status line. */
    void loadForPlayback (const TrackRecord& record, double startSeconds, bool startPlaying);
    void sessionChanged();
    /** Looks at the file of `row` as `facts` describe it: queues a new version for analysis,
        marks the row, and adds its name to `stale` (and to `news` when the look found it
        changed since the previous one). */
    void lookAt (int row, const FileFacts& facts, StaleFiles& stale, StaleFiles& news);
    /** The status line names the files found changed or missing now. */
    void sayNews (const StaleFiles& news);

    SessionModel& model;
    SessionTable& table;
    WaveformInspector& inspector;
    AuditionEngine& audition;
    MeterStrip& meterStrip;
    ListeningWorkflow& listening;
    AlbumPanel& albumPanel;
    HistoryWrites& historyWrites;
    FileWatch& fileWatch;
    IntakeWorkflow& intake;

    int selectedRow = -1;
    juce::String unplayablePath;   ///< the selected file that could not be loaded for playback
    juce::String unplayableStatus; ///< what the status line says about it

    JUCE_DECLARE_NON_COPYABLE (TrackWorkflow)
};

} // namespace kst::ui
