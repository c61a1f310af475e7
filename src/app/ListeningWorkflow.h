#pragma once

#include "app/CodecPreviewState.h"
#include "dsp/ChannelMode.h"
#include "dsp/CodecPreview.h"
#include "jobs/OneShotWorkers.h"
#include "model/Platforms.h"
#include "model/SessionModel.h"
#include "ui/AuditionEngine.h"
#include "ui/DiffPanel.h"
#include "ui/MeterStrip.h"
#include "ui/SessionTable.h"
#include "ui/TransportBar.h"
#include "ui/WaveformInspector.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kst::ui
{

/** Listening control: what the engineer hears and what the meters compare it with. It owns the
    A/B/C compare at master level (its rows and the source heard), the AAC round-trip preview
    (CodecPreviewState), the normalization choice with the streaming platforms it chooses from,
    and the number of the newest null/difference test; the pure decisions are ListeningRules'.

    It drives the views it is given: the audition engine (files, compare set, output gain,
    listening mode), the inspector, the meter strip, the transport bar (AAC light and busy
    state, A/B letter, normalization choices), the session table's playing-row mark and the
    difference panel. The codec preview and the null test run on the one-shot workers it is
    given; their results come back through the message loop and are dropped when this object is
    gone by then (a decoded preview is deleted). Every action is reported as one line through
    onStatus. Row indices are model indices of the session; -1 means none.

    Message thread only. Everything it is given must outlive it.

    Usage:
        ListeningWorkflow listening { model, audition, table, inspector, meterStrip, transportBar,
                                      diffPanel, workers, platforms };
        listening.onStatus = [this] (const juce::String& text) { setStatus (text); };
        listening.selectedRow = [this] { return selectedRow; };
        transportBar.onAbPressed = [this] { listening.abPressed(); };
*/
class ListeningWorkflow
{
public:
    /** Fills the transport bar's normalization box from `platforms` (choice 1, off, is current). */
    ListeningWorkflow (SessionModel& model, AuditionEngine& audition, SessionTable& table, WaveformInspector& inspector,
                       MeterStrip& meterStrip, TransportBar& transportBar, DiffPanel& diffPanel, OneShotWorkers& workers,
                       std::vector<Platform> platforms);

    /** Drops the held codec preview (its file is deleted). A worker result that arrives later is
        dropped, its decoded file deleted. */
    ~ListeningWorkflow();

    /** A line for the status line. */
    std::function<void (const juce::String&)> onStatus;

    /** The selected track's row, or -1; read whenever an operation needs it. Unset: none. */
    std::function<int()> selectedRow;

    /** The difference panel was made visible: the window lays itself out again. */
    std::function<void()> onDiffPanelShown;

    /** A row's rating changed (a codec preview's true peak was rated): the counters repaint. */
    std::function<void()> onRatingsChanged;

    //==============================================================================
    // The A/B/C compare.

    /** The A/B button: starts a compare of the first two or three selected tracks (in display
        order) at master level, or moves the running compare to its next source. */
    void abPressed();

    /** Makes compare source abIndex audible and shows it in the inspector, meters, table,
        transport and status line; a stale row leaves the compare. */
    void playAbCurrent();

    /** Leaves a running compare: single-file playback of the source heard, marks cleared, the
        normalization gain applied again. Nothing without a compare. */
    void exitAbCompare();

    /** The row of the compare source heard; -1 without a compare. */
    int compareRowHeard() const noexcept;

    //==============================================================================
    // Playback.

    /** Loads `file` into the audition engine at the same position and play state. */
    void switchAuditionKeepingPosition (const juce::File& file);

    /** Sets the engine's listening mode to `mode`, or back to stereo when it already is. */
    void toggleListeningMode (ChannelMode mode);

    //==============================================================================
    // The codec preview.

    /** The AAC round trip of the selected track: flips between master (A) and decoded (B) when
        a preview of the unchanged source is held, else encodes one on a worker thread. */
    void runCodecPreview();

    /** Drops the held codec preview and deletes its file; the master is heard again. */
    void discardCodecPreview();

    /** A row was selected whose file is `path`: a preview held for another file is dropped,
        and the master is what is heard (the AAC light goes off). */
    void returnToMasterFor (const juce::String& path);

    /** New analyses of the files at `paths` landed (bounced again under the same names): a
        codec preview made from one of them is dropped, and a compare that plays one of them
        opens its sources again, at the same place and still playing, so that what is heard is
        the audio the rows now describe. Playback outside a compare is the caller's. */
    void sourcesReanalysed (const juce::StringArray& paths);

    //==============================================================================
    // Normalization and meters.

    /** Sets the engine's output gain for the chosen streaming platform's playback level (1 when
        off, without a selection or without a loudness) and reports it. */
    void applyNormalizationGain();

    /** The transport bar's normalization choice `id` (1 off, n >= 2 platform n - 2): applied at
        once, or during a compare kept until the compare is left (the status line says so). */
    void normalizationChosen (int id);

    /** Hands the selected track's levels and the profile's ceilings to the meter strip. */
    void updateMeterReference();
    void updateMeterReferenceFor (int row);

    //==============================================================================
    // The null/difference test.

    /** Starts the null/difference test of fileA against fileB on a worker thread; the
        difference panel shows it running, then its result. A test started later replaces it:
        an earlier test's result that arrives after is dropped. */
    void startDiff (const juce::File& fileA, const juce::File& fileB);

    //==============================================================================
    // Rows.

    /** The session's rows moved: `remap` gives a row's new index. The codec preview's row and
        the compare's rows follow their tracks. */
    void remapRows (const std::function<int (int)>& remap);

    //==============================================================================
    // State.

    const std::vector<int>& getAbRows() const noexcept { return abRows; }
    int getAbIndex() const noexcept { return abIndex; }
    const std::vector<Platform>& getPlatforms() const noexcept { return platforms; }
    int getNormalizeId() const noexcept { return normalizeId; }
    const CodecPreviewState& getCodec() const noexcept { return codec; }

private:
    /** The codec preview worker's result, on the message thread. */
    void codecPreviewFinished (const CodecPreviewResult& result, const juce::String& sourcePath);
    const TrackRecord* trackAt (int row) const noexcept;
    int selected() const;
    void setStatus (const juce::String& text);

    SessionModel& model;
    AuditionEngine& audition;
    SessionTable& table;
    WaveformInspector& inspector;
    MeterStrip& meterStrip;
    TransportBar& transportBar;
    DiffPanel& diffPanel;
    OneShotWorkers& workers; ///< the codec preview and null test threads

    const std::vector<Platform> platforms; ///< the streaming platforms, in the normalization box's order
    int normalizeId = 1;                   ///< transport's normalization choice: 1 off, n >= 2 platform n - 2
    std::vector<int> abRows;               ///< model rows in the compare, display order; empty: no compare
    int abIndex = -1;                      ///< index into abRows of the source heard
    CodecPreviewState codec;               ///< the AAC preview held, heard or being encoded
    uint64_t latestDiff = 0;               ///< the number of the newest null test started; only its result is shown

    JUCE_DECLARE_WEAK_REFERENCEABLE (ListeningWorkflow)
    JUCE_DECLARE_NON_COPYABLE (ListeningWorkflow)
};

} // namespace kst::ui
