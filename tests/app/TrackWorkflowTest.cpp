// The track workflow on its own, with real views, an audition engine without a device, a history
// in a temporary home and generated WAV files (no window): the selection follows its track when
// rows move, a verdict on a changed file waits for the new analysis, removing the selected track
// lets go of it, and a file that cannot be played says so until another selection.

#include "app/TrackWorkflow.h"

#include "app/MainStatusText.h"
#include "store/HistoryStore.h"

#include "FakeConverter.h"
#include "HistoryRecords.h"
#include "MessagePump.h"
#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace kst::ui
{
namespace
{

constexpr double rate = 48000.0;

/** The workflow with everything it drives, in its own HOME; the window's part is played by
    callbacks that record what they are told. */
struct Rig
{
    Rig()
    {
        masters.createDirectory();
        audition.prepareToPlay (256, rate);
        tracks->onStatus = [this] (const juce::String& text) { statuses.add (text); };
        tracks->onSessionChanged = [this] { ++sessionChanges; };
        tracks->onShowSessionView = [this] (bool shouldShow) { sessionViewShown = shouldShow; };
        tracks->onLayoutChanged = [this] { ++layouts; };
        listening.selectedRow = [this] { return tracks->getSelectedRow(); };
    }

    ~Rig()
    {
        tracks.reset();
        workers.shutDown (3000);
        scheduler.cancelAll (3000);
        test::dispatchPendingMessages();
    }

    juce::String path (const juce::String& name) const { return masters.getChildFile (name).getFullPathName(); }

    /** Writes `seconds` of a sine as `name`: each length tells its file apart in the engine. */
    void writeFile (const juce::String& name, double seconds) const
    {
        const auto tone = test::sine (440.0, rate, static_cast<size_t> (rate * seconds), -12.0);
        EXPECT_TRUE (test::writeWav (masters.getChildFile (name), { tone, tone }));
    }

    /** A record of made-up audio `n` for the file `name` (written only when `seconds` > 0). */
    TrackRecord record (const juce::String& name, int n, double seconds = 0.0) const
    {
        if (seconds > 0.0)
            writeFile (name, seconds);
        return test::historyRecord (path (name), n);
    }

    /** The names of the session's files in row order. */
    juce::StringArray rowNames() const
    {
        juce::StringArray names;
        for (const auto& track : model.tracks)
            names.add (juce::File (track.file.path).getFileName());
        return names;
    }

    juce::String lastStatus() const { return statuses.isEmpty() ? juce::String() : statuses[statuses.size() - 1]; }

    /** Queues the file `name` as the intake does; the request's ticket. */
    uint64_t queue (const juce::String& name)
    {
        const auto ticket = intake.getBook().queued (path (name));
        fileWatch.queued (path (name), ticket, FileFacts::of (path (name)));
        return ticket;
    }

    /** The analysis of `name` queued with `ticket` lands as made-up audio `n`. */
    void land (const juce::String& name, uint64_t ticket, int n)
    {
        ASSERT_EQ (intake.getBook().answered (path (name), ticket, true), IntakeBook::Answer::landed);
        fileWatch.landed (path (name), ticket);
        tracks->addAnalysedRecords ({ record (name, n) });
    }

    test::TempHome home;
    juce::File masters { home.file ("masters") };
    juce::File db { home.file ("data/Kestrova/history.sqlite") };
    SessionModel model;
    JobScheduler scheduler { 1 };
    AuditionEngine audition { AuditionEngine::Output::none };
    SessionTable table { model };
    WaveformInspector inspector;
    MeterStrip meterStrip { audition };
    TransportBar transportBar { audition };
    DiffPanel diffPanel;
    AlbumPanel albumPanel { model };
    OneShotWorkers workers;
    HistoryWrites historyWrites { model, db };
    FileWatch fileWatch;
    IntakeWorkflow intake { model, table, scheduler, fileWatch, workers };
    ListeningWorkflow listening { model, audition, table, inspector, meterStrip, transportBar, diffPanel, workers, {} };
    std::unique_ptr<TrackWorkflow> tracks = std::make_unique<TrackWorkflow> (
        model, table, inspector, audition, meterStrip, listening, albumPanel, historyWrites, fileWatch, intake);

    juce::StringArray statuses;
    int sessionChanges = 0;
    int layouts = 0;
    std::optional<bool> sessionViewShown;
};

// Analyses end in any order; each lands at its file's place in the queue, and the selected track
// (with the inspector) stays with it while other rows land above it.
TEST (TrackWorkflow, TheSelectionFollowsItsTrackWhileRecordsLandInArrivalOrder)
{
    Rig rig;
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        rig.intake.getBook().queued (rig.path (name));

    rig.tracks->addAnalysedRecords ({ rig.record ("c.wav", 3, 0.3) });
    EXPECT_EQ (rig.sessionViewShown, std::optional<bool> (true));
    rig.tracks->selectRow (0);
    ASSERT_EQ (rig.tracks->getSelectedRow(), 0);

    struct Step
    {
        const char* name;
        int audio;
        juce::StringArray rows;
        int selected; ///< the row of c.wav
    };
    const Step steps[] = {
        { "a.wav", 1, { "a.wav", "c.wav" }, 1 },
        { "b.wav", 2, { "a.wav", "b.wav", "c.wav" }, 2 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        rig.tracks->addAnalysedRecords ({ rig.record (step.name, step.audio) });
        EXPECT_EQ (rig.rowNames(), step.rows);
        EXPECT_EQ (rig.tracks->getSelectedRow(), step.selected);
        EXPECT_EQ (rig.inspector.getTrack(), &rig.model.tracks[static_cast<size_t> (step.selected)]);
        EXPECT_EQ (rig.table.selectedModelIndices(), std::vector<int> { step.selected });
    }
}

// A dragged row moves the selection with its track; a list that is not a permutation of the
// session changes nothing at all: no row, no selection, no status, no save.
TEST (TrackWorkflow, ReorderMovesTheSelectionWithItsTrackAndIgnoresAListThatIsNoPermutation)
{
    struct Case
    {
        const char* what;
        std::vector<int> newOrder;
        juce::StringArray rows;
        int selected; ///< the row of b.wav afterwards
    };
    const Case cases[] = {
        { "moved", { 1, 2, 0 }, { "b.wav", "c.wav", "a.wav" }, 0 },
        { "reversed", { 2, 1, 0 }, { "c.wav", "b.wav", "a.wav" }, 1 },
        { "repeated row", { 0, 0, 1 }, { "a.wav", "b.wav", "c.wav" }, 1 },
        { "too short", { 1, 0 }, { "a.wav", "b.wav", "c.wav" }, 1 },
        { "outside", { 0, 3, 1 }, { "a.wav", "b.wav", "c.wav" }, 1 },
        { "empty", {}, { "a.wav", "b.wav", "c.wav" }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.tracks->addAnalysedRecords ({ rig.record ("a.wav", 1), rig.record ("b.wav", 2, 0.2), rig.record ("c.wav", 3) });
        rig.tracks->selectRow (1);
        rig.statuses.clear();

        rig.tracks->reorderTracks (c.newOrder);

        const bool moved = c.rows != juce::StringArray { "a.wav", "b.wav", "c.wav" };
        EXPECT_EQ (rig.rowNames(), c.rows);
        EXPECT_EQ (rig.tracks->getSelectedRow(), c.selected);
        EXPECT_EQ (rig.inspector.getTrack(), &rig.model.tracks[static_cast<size_t> (c.selected)]);
        EXPECT_EQ (rig.sessionChanges, moved ? 1 : 0);
        EXPECT_EQ (rig.statuses.size(), moved ? 1 : 0);
    }
}

// A verdict on a file rewritten since its analysis is for audio the row no longer describes: it
// waits in the file watch for the new analysis (queued now) and is neither set on the row nor
// stored in the history. The same verdict on the unchanged file is set and stored at once.
TEST (TrackWorkflow, AVerdictOnAChangedFileWaitsForItsNewAnalysis)
{
    for (const bool rewritten : { false, true })
    {
        SCOPED_TRACE (rewritten ? "rewritten" : "unchanged");
        Rig rig;
        const auto path = rig.path ("take.wav");
        const auto record = rig.record ("take.wav", 7, 0.2);
        const auto ticket = rig.intake.getBook().queued (path);
        rig.fileWatch.queued (path, ticket, FileFacts::of (path));
        rig.fileWatch.landed (path, ticket);
        rig.tracks->addAnalysedRecords ({ record });

        if (rewritten)
            rig.writeFile ("take.wav", 0.5); // a new bounce under the same name
        const int queuedBefore = rig.intake.getBook().queuedCount();

        rig.tracks->setVerdictOn (0, Verdict::fail);

        HistoryStore reader (rig.db);
        TrackRecord stored;
        const bool inHistory = reader.loadByHash (test::shaOf (7), stored);
        if (rewritten)
        {
            EXPECT_TRUE (rig.historyWrites.holdsVerdict (path));
            EXPECT_EQ (rig.model.tracks[0].verdict, Verdict::unset);
            EXPECT_FALSE (inHistory);
            EXPECT_EQ (rig.intake.getBook().queuedCount(), queuedBefore + 1);
            EXPECT_EQ (rig.table.getFileMark (path), SessionTable::FileMark::changed);
            EXPECT_EQ (rig.lastStatus(), statustext::verdictHeldForNewAudio ("take.wav", Verdict::fail));
        }
        else
        {
            EXPECT_FALSE (rig.historyWrites.holdsVerdict (path));
            EXPECT_EQ (rig.model.tracks[0].verdict, Verdict::fail);
            ASSERT_TRUE (inHistory);
            EXPECT_EQ (stored.verdict, Verdict::fail);
            EXPECT_EQ (rig.intake.getBook().queuedCount(), queuedBefore);
            EXPECT_EQ (rig.lastStatus(), statustext::verdict ("take.wav", Verdict::fail, true));
        }
    }
}

// Removing the selected track stops and unloads playback, empties the inspector and clears the
// selection; its late results are thrown away. With the last track the empty state returns.
TEST (TrackWorkflow, RemovingTheSelectedTrackReleasesPlaybackAndTheSelection)
{
    for (const bool removeAll : { false, true })
    {
        SCOPED_TRACE (removeAll ? "every track" : "one track");
        Rig rig;
        rig.tracks->addAnalysedRecords ({ rig.record ("a.wav", 1, 0.2), rig.record ("b.wav", 2, 0.4) });
        rig.table.selectModelRow (1);
        rig.tracks->selectRow (1);
        ASSERT_NEAR (rig.audition.lengthSeconds(), 0.4, 1e-3);
        rig.audition.play();
        ASSERT_TRUE (rig.audition.isPlaying());
        if (removeAll)
            rig.table.reselectModelRows ({ 0, 1 });

        rig.tracks->removeSelectedTracks();

        EXPECT_FALSE (rig.audition.isPlaying());
        EXPECT_EQ (rig.audition.lengthSeconds(), 0.0);
        EXPECT_EQ (rig.inspector.getTrack(), nullptr);
        EXPECT_EQ (rig.tracks->getSelectedRow(), -1);
        EXPECT_EQ (rig.tracks->selectionStatus(), juce::String());
        EXPECT_TRUE (rig.intake.getBook().isDropped (rig.path ("b.wav")));
        EXPECT_EQ (rig.rowNames(), removeAll ? juce::StringArray() : juce::StringArray { "a.wav" });
        EXPECT_EQ (rig.sessionViewShown, std::optional<bool> (! removeAll));
        EXPECT_EQ (rig.layouts, 1);
        EXPECT_EQ (rig.sessionChanges, 1);
        EXPECT_EQ (rig.lastStatus(), statustext::removed (removeAll ? 2 : 1));
    }
}

// A file that does not open for playback stays silent and the status line says why, also when
// asked for the selection's line again; a later selection (of another track, or of the same file
// once it can be played) says what it says for a playable track.
TEST (TrackWorkflow, AFileThatCannotBePlayedSaysSoUntilALaterSelection)
{
    Rig rig;
    rig.tracks->addAnalysedRecords ({ rig.record ("gone.wav", 1), rig.record ("here.wav", 2, 0.2) });

    rig.tracks->selectRow (0);
    const auto cannot = rig.lastStatus();
    EXPECT_TRUE (cannot.startsWith ("Cannot play gone.wav: ")) << cannot;
    EXPECT_EQ (rig.tracks->selectionStatus(), cannot);
    EXPECT_EQ (rig.audition.lengthSeconds(), 0.0);

    rig.tracks->selectRow (1);
    EXPECT_FALSE (rig.lastStatus().startsWith ("Cannot play")) << rig.lastStatus();
    EXPECT_EQ (rig.tracks->selectionStatus(), rig.lastStatus());

    rig.writeFile ("gone.wav", 0.3); // put back
    rig.tracks->selectRow (0);
    EXPECT_FALSE (rig.lastStatus().startsWith ("Cannot play")) << rig.lastStatus();
    EXPECT_EQ (rig.tracks->selectionStatus(), rig.lastStatus());
    EXPECT_NEAR (rig.audition.lengthSeconds(), 0.3, 1e-3);
}

// A file analysed again keeps its row's place in the running order: with 01-03 analysed and 04
// still on its way, 03 bounced again and selected is analysed again, and when 04 lands it lands
// below 03, not above it.
TEST (TrackWorkflow, AFileAnalysedAgainKeepsItsPlaceInTheRunningOrder)
{
    Rig rig;
    std::map<juce::String, uint64_t> tickets;
    for (const auto* name : { "01.wav", "02.wav", "03.wav", "04.wav" })
    {
        rig.writeFile (name, 0.1);
        tickets[name] = rig.queue (name);
    }
    for (const auto* name : { "01.wav", "02.wav", "03.wav" })
        rig.land (name, tickets[name], static_cast<int> (tickets[name]));
    ASSERT_EQ (rig.rowNames(), (juce::StringArray { "01.wav", "02.wav", "03.wav" }));

    rig.writeFile ("03.wav", 0.3); // bounced again
    rig.tracks->selectRow (2);
    ASSERT_EQ (rig.intake.numInFlight(), 2) << "the new bounce was not queued";

    rig.land ("04.wav", tickets["04.wav"], 4);
    EXPECT_EQ (rig.rowNames(), (juce::StringArray { "01.wav", "02.wav", "03.wav", "04.wav" }));
    EXPECT_EQ (rig.tracks->getSelectedRow(), 2);
}

// Rows moved by records landing in arrival order take the compare's sources and the codec
// preview's track with them: an A/B compare of c and d, and a preview made of d, still name c
// and d after a and b landed above them.
TEST (TrackWorkflow, ACompareAndACodecPreviewFollowTheirTracksWhileRowsLandAboveThem)
{
    Rig rig;
    test::FakeConverter converter (rig.home.file ("converter"));
    std::map<juce::String, uint64_t> tickets;
    for (const auto* name : { "a.wav", "b.wav", "c.wav", "d.wav" })
    {
        rig.writeFile (name, 0.5);
        tickets[name] = rig.queue (name);
    }
    rig.land ("c.wav", tickets["c.wav"], 3);
    rig.land ("d.wav", tickets["d.wav"], 4);
    ASSERT_EQ (rig.rowNames(), (juce::StringArray { "c.wav", "d.wav" }));

    // A codec preview of d, then an A/B compare of c and d.
    rig.tracks->selectRow (1);
    rig.listening.runCodecPreview();
    converter.open();
    ASSERT_TRUE (test::pumpEachUntil ([&rig] { return ! rig.listening.getCodec().isBusy(); }));
    ASSERT_EQ (rig.listening.getCodec().getRow(), 1);
    rig.table.reselectModelRows ({ 0, 1 });
    rig.listening.abPressed();
    ASSERT_EQ (rig.listening.getAbRows(), (std::vector<int> { 0, 1 }));

    rig.land ("b.wav", tickets["b.wav"], 2);
    rig.land ("a.wav", tickets["a.wav"], 1);
    ASSERT_EQ (rig.rowNames(), (juce::StringArray { "a.wav", "b.wav", "c.wav", "d.wav" }));

    juce::StringArray compared;
    for (auto row : rig.listening.getAbRows())
        compared.add (row >= 0 && row < static_cast<int> (rig.model.tracks.size())
                          ? juce::File (rig.model.tracks[static_cast<size_t> (row)].file.path).getFileName()
                          : juce::String ("none"));
    EXPECT_EQ (compared, (juce::StringArray { "c.wav", "d.wav" }));
    EXPECT_EQ (rig.listening.getCodec().getRow(), 3) << "the codec preview names another track";
    EXPECT_EQ (rig.tracks->getSelectedRow(), 3);
}

} // namespace
} // namespace kst::ui
