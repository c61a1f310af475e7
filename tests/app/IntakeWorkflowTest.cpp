// The file intake without a window: a session, its table, a real scheduler with one worker and
// generated WAV files. Folders are searched off the message thread and queued in the order the
// paths were given; reports come back through the pending lists and are handed over in batches
// no larger than the limit, with a pause while more wait; answers to withdrawn requests never
// land.

#include "app/IntakeWorkflow.h"

#include "MessagePump.h"
#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>

namespace kst::ui
{
namespace
{

void writeTone (const juce::File& file, double seconds = 0.2)
{
    const auto tone = test::sine (440.0, 48000.0, static_cast<size_t> (48000 * seconds), -12.0);
    ASSERT_TRUE (test::writeWav (file, { tone, tone }));
}

/** Jobs numbered in the order they start: job n, its file read and its progress reported,
    waits before it finishes until n jobs have been let through (at most 30 s), so that a test
    can act while it runs. */
struct Gate
{
    class Analyzer : public IAnalyzer
    {
    public:
        Analyzer (Gate& g, int n)
            : gate (g), number (n) {}
        const char* name() const override { return "gate"; }
        void prepare (double, int) override {}
        void process (const juce::AudioBuffer<float>&, int64_t) override {}
        void finalise (TrackRecord&) override
        {
            const auto end = juce::Time::getMillisecondCounter() + 30000;
            while (gate.opened.load() < number && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (1);
        }

    private:
        Gate& gate;
        int number;
    };

    AnalyzerList analyzers() { return { std::make_shared<Analyzer> (*this, ++started) }; }

    std::atomic<int> started { 0 }, opened { 0 };
};

/** Counts the completions the pool threads report. Registered after the intake, so a completion
    counted here has already been copied into the intake's pending list. */
struct Completions : JobScheduler::Listener
{
    void jobCompleted (const JobResult&) override { ++count; }
    std::atomic<int> count { 0 };
};

/** What the intake drives, with the window's part played by recording callbacks. */
struct IntakeRig
{
    IntakeRig()
    {
        intake.onStatus = [this] (const juce::String& text, bool withNotes) {
            said.add (text);
            lastWithNotes = withNotes;
        };
        intake.statusNow = [this] { return said.isEmpty() ? juce::String ("ready") : said[said.size() - 1]; };
        intake.onFilesQueued = [this] { ++filesQueued; };
        intake.onOpenSession = [this] (const juce::File& file) { sessionsOpened.add (file.getFullPathName()); };
        intake.onDiffDrop = [this] (const juce::File& a, const juce::File& b) {
            diffs.add (a.getFileName() + " vs " + b.getFileName());
        };
        intake.landRecords = [this] (std::vector<TrackRecord> records) {
            ++batches;
            largestBatch = std::max (largestBatch, static_cast<int> (records.size()));
            // The limit is that of this hand-over until it ends.
            if (static_cast<int> (records.size()) > intake.getHandOverSize())
                ++batchesOverLimit;
            for (const auto& record : records)
                landed.add (record.file.path);
            model.addOrUpdateAll (std::move (records));
            return false;
        };
        scheduler.addListener (&intake);
        scheduler.addListener (&completions);
    }

    ~IntakeRig()
    {
        gate.opened = 1 << 30; // every job may end: the scheduler's shut-down waits for them
        scheduler.removeListener (&completions);
    }

    void useGate()
    {
        scheduler.setAnalyzerFactory ([this] { return gate.analyzers(); });
    }

    /** The paths queued since the start, in their arrival order. */
    juce::StringArray arrivalOrder() const
    {
        std::map<int, juce::String> byNumber;
        for (const auto& [path, number] : intake.getBook().arrivalNumbers())
            byNumber[number] = juce::File (path).getFileName();
        juce::StringArray names;
        for (const auto& entry : byNumber)
            names.add (entry.second);
        return names;
    }

    /** Pumps the message loop until `n` completions were reported and handed over. */
    bool handedOver (int n)
    {
        return test::pumpEachUntil ([this, n] {
            return completions.count.load() >= n && intake.numReportsWaiting() == 0 && ! intake.isHandOverPaused();
        });
    }

    Gate gate; // outlives the scheduler whose jobs wait on it
    SessionModel model;
    SessionTable table { model };
    JobScheduler scheduler { 1 };
    FileWatch fileWatch;
    OneShotWorkers workers;
    IntakeWorkflow intake { model, table, scheduler, fileWatch, workers };
    Completions completions;

    juce::StringArray said, landed, sessionsOpened, diffs;
    bool lastWithNotes = false;
    int filesQueued = 0, batches = 0, largestBatch = 0, batchesOverLimit = 0;
};

const juce::String looking = juce::String::fromUTF8 ("Looking for audio files\xe2\x80\xa6");

juce::String analyzing (int n)
{
    return "Analyzing " + juce::String (n) + juce::String::fromUTF8 (" file(s)\xe2\x80\xa6");
}

// A folder is searched on a worker while the message thread goes on; files given one by one
// meanwhile wait behind it. The folder's files are queued in natural order (2 before 10), and
// every call's files after those of the calls before it. A search that finds nothing puts the
// status line back as it was; one still running at shut-down never hands anything over.
TEST (IntakeWorkflow, FoldersAreSearchedOffTheMessageThreadAndQueuedInTheOrderGiven)
{
    test::TempHome home;
    const auto album = home.file ("album");
    ASSERT_TRUE (album.createDirectory());
    for (auto name : { "10 b.wav", "2 a.wav", "1 c.wav", "sub/3 d.wav" })
    {
        ASSERT_TRUE (album.getChildFile (name).getParentDirectory().createDirectory());
        writeTone (album.getChildFile (name));
    }
    album.getChildFile ("notes.txt").replaceWithText ("liner notes");
    const auto single = home.file ("0 single.wav");
    writeTone (single);
    ASSERT_TRUE (home.file ("empty").createDirectory());

    IntakeRig rig;
    rig.useGate(); // nothing answers while the order is looked at
    rig.intake.addFiles ({ album.getFullPathName() });
    EXPECT_TRUE (rig.intake.isSearching());
    EXPECT_EQ (rig.said.joinIntoString ("|"), looking);
    EXPECT_FALSE (rig.lastWithNotes);

    rig.intake.addFiles ({ single.getFullPathName() });
    EXPECT_EQ (rig.intake.queuedCount(), 0); // waits behind the folder
    EXPECT_EQ (rig.scheduler.pendingCount(), 0);
    EXPECT_TRUE (rig.intake.wasGivenPaths());

    ASSERT_TRUE (test::pumpEachUntil ([&rig] { return ! rig.intake.isSearching(); }));
    EXPECT_EQ (rig.arrivalOrder().joinIntoString ("|"), "1 c.wav|2 a.wav|10 b.wav|3 d.wav|0 single.wav");
    EXPECT_EQ (rig.intake.numInFlight(), 5);
    EXPECT_EQ (rig.filesQueued, 2);
    EXPECT_EQ (rig.said[rig.said.size() - 1], analyzing (1));
    EXPECT_TRUE (rig.lastWithNotes);

    // Nothing to analyse: the line from before the search comes back.
    rig.intake.addFiles ({ home.file ("empty").getFullPathName() });
    EXPECT_EQ (rig.said[rig.said.size() - 1], looking);
    ASSERT_TRUE (test::pumpEachUntil ([&rig] { return ! rig.intake.isSearching(); }));
    EXPECT_EQ (rig.said[rig.said.size() - 1], analyzing (1));
    EXPECT_EQ (rig.intake.queuedCount(), 5);

    // Stopped while searching: the findings are never queued.
    rig.intake.addFiles ({ album.getFullPathName() });
    rig.intake.stop();
    EXPECT_FALSE (rig.intake.isSearching());
    ASSERT_TRUE (test::pumpEachUntil ([&rig] { return rig.workers.running() == 0; }));
    test::dispatchPendingMessages();
    EXPECT_EQ (rig.intake.queuedCount(), 5);
    EXPECT_EQ (rig.filesQueued, 2);
}

// Progress reports put a bar on the file's row while its job runs; the answer takes it away,
// lands the record and ends in the summary line (with the profile notes).
TEST (IntakeWorkflow, ProgressShowsUntilTheAnswerLands)
{
    test::TempHome home;
    const auto file = home.file ("long.wav");
    writeTone (file, 3.0); // three blocks
    const auto path = file.getFullPathName();

    IntakeRig rig;
    rig.useGate();
    rig.intake.addFiles ({ path });
    EXPECT_EQ (rig.said.joinIntoString ("|"), analyzing (1));
    EXPECT_EQ (rig.filesQueued, 1);
    EXPECT_LT (rig.table.getProgress (path), 0.0f);

    ASSERT_TRUE (test::pumpEachUntil ([&rig, &path] { return rig.table.getProgress (path) > 0.0f; }));
    EXPECT_EQ (rig.intake.numInFlight(), 1);
    EXPECT_TRUE (rig.landed.isEmpty());

    rig.gate.opened = 1;
    ASSERT_TRUE (rig.handedOver (1));
    EXPECT_EQ (rig.landed.joinIntoString ("|"), path);
    EXPECT_LT (rig.table.getProgress (path), 0.0f);
    EXPECT_EQ (rig.intake.numInFlight(), 0);
    EXPECT_EQ (rig.model.tracks.size(), 1u);
    EXPECT_TRUE (rig.lastWithNotes) << rig.said.joinIntoString ("|");
}

// Reports that pile up are handed over a limited number at a time, so that a key press waits
// behind one batch at most; while more wait, the next batch waits for a pause, and reports
// that come during the pause are handed over after it. Every result lands once.
TEST (IntakeWorkflow, AHandOverTakesAtMostItsLimitAndPausesForTheRest)
{
    IntakeRig rig;
    const int firstLimit = rig.intake.getHandOverSize();
    const int total = firstLimit * 2 + 50;
    auto report = [&rig] (int i) {
        JobResult result;
        result.file = juce::File ("/masters/pile-" + juce::String (i) + ".wav");
        result.record.file.path = result.file.getFullPathName();
        result.ok = true;
        rig.intake.jobProgress (result.file, 0.5f);
        rig.intake.jobCompleted (result);
    };
    for (int i = 0; i < total - 10; ++i)
        report (i);

    ASSERT_TRUE (test::pumpEachUntil ([&rig] { return rig.batches > 0; }));
    EXPECT_EQ (rig.landed.size(), firstLimit);
    EXPECT_TRUE (rig.intake.isHandOverPaused());

    // During the pause: nothing is handed over at once, and what comes now is not lost.
    for (int i = total - 10; i < total; ++i)
        report (i);
    test::dispatchPendingMessages();
    ASSERT_TRUE (test::pumpEachUntil ([&rig, total] { return rig.landed.size() == total; }));
    test::dispatchPendingMessages();

    EXPECT_GE (rig.batches, 2);
    EXPECT_EQ (rig.batchesOverLimit, 0);
    EXPECT_EQ (rig.model.tracks.size(), static_cast<size_t> (total));
    EXPECT_EQ (rig.intake.numReportsWaiting(), 0);
    ASSERT_TRUE (test::pumpEachUntil ([&rig] { return ! rig.intake.isHandOverPaused(); }));
    EXPECT_LT (rig.table.getProgress ("/masters/pile-0.wav"), 0.0f);
}

// A request withdrawn while its job runs (the track removed, the file queued again, the session
// closed) must not land when its job answers late; a newer request of the same file stays
// outstanding and lands when its own job answers.
TEST (IntakeWorkflow, AnAnswerToAWithdrawnRequestIsDropped)
{
    struct Case
    {
        const char* name;
        std::function<void (IntakeRig&, const juce::String&)> withdraw;
        int outstandingAfterLateAnswer; ///< 1 when the withdrawing queued the file again
    };
    const Case cases[] = {
        { "track removed", [] (IntakeRig& rig, const juce::String& path) { rig.intake.getBook().removed (path); }, 0 },
        { "queued again", [] (IntakeRig& rig, const juce::String& path) { rig.intake.queueAgain (path, FileFacts::of (path)); }, 1 },
        { "session closed", [] (IntakeRig& rig, const juce::String&) { rig.intake.closeSession ({}); }, 0 },
    };

    test::TempHome home;
    const auto file = home.file ("late.wav");
    writeTone (file);
    const auto path = file.getFullPathName();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IntakeRig rig;
        rig.useGate();
        rig.intake.addFiles ({ path });
        ASSERT_TRUE (test::pumpEachUntil ([&rig] { return rig.gate.started.load() == 1; }));
        c.withdraw (rig, path);

        rig.gate.opened = 1;
        ASSERT_TRUE (rig.handedOver (1));
        EXPECT_TRUE (rig.landed.isEmpty());
        EXPECT_EQ (rig.intake.numInFlight(), c.outstandingAfterLateAnswer);

        if (c.outstandingAfterLateAnswer == 0)
            rig.intake.addFiles ({ path }); // added again: analysed and shown
        rig.gate.opened = 2;
        ASSERT_TRUE (rig.handedOver (2));
        EXPECT_EQ (rig.landed.joinIntoString ("|"), path);
        EXPECT_EQ (rig.intake.numInFlight(), 0);
    }
}

// Reports copied before the session closed are about tracks that are leaving: none of them
// lands or leaves a progress bar, whatever its path.
TEST (IntakeWorkflow, ReportsWaitingWhenTheSessionClosesAreDropped)
{
    IntakeRig rig;
    JobResult result;
    result.file = juce::File ("/masters/never-queued.wav");
    result.record.file.path = result.file.getFullPathName();
    result.ok = true;
    rig.intake.jobProgress (result.file, 0.5f);
    rig.intake.jobCompleted (result);
    EXPECT_EQ (rig.intake.numReportsWaiting(), 2);

    rig.intake.closeSession ({ "/masters/in-the-session.wav" });
    EXPECT_EQ (rig.intake.numReportsWaiting(), 0);
    test::dispatchPendingMessages();
    EXPECT_TRUE (rig.landed.isEmpty());
    EXPECT_LT (rig.table.getProgress (result.file.getFullPathName()), 0.0f);
    EXPECT_TRUE (rig.intake.getBook().isDropped ("/masters/in-the-session.wav"));
}

// The drop target: which drags are taken, and where a drop goes.
TEST (IntakeWorkflow, DropsGoToTheDifferenceTestTheSessionOrTheIntake)
{
    test::TempHome home;
    const auto master = home.file ("master.wav");
    const auto copy = home.file ("copy.wav");
    writeTone (master);
    writeTone (copy);
    const auto session = home.file ("album.KestSession");

    const struct
    {
        juce::StringArray files;
        bool interested;
    } drags[] = {
        { { copy.getFullPathName() }, true },
        { { "/nowhere/take.FLAC" }, true }, // judged by its name
        { { home.file ("notes.txt").getFullPathName(), session.getFullPathName() }, true },
        { { home.getRoot().getFullPathName() }, true },
        { { home.file ("notes.txt").getFullPathName(), "/nowhere/folder" }, false },
        { {}, false },
    };
    for (const auto& drag : drags)
        EXPECT_EQ (IntakeWorkflow::isInterestedInFileDrag (drag.files), drag.interested) << drag.files.joinIntoString (",");

    IntakeRig rig;
    TrackRecord record;
    record.file.path = master.getFullPathName();
    rig.model.addOrUpdate (record);
    rig.table.setBounds (0, 0, 800, 400);
    rig.table.setVisible (true);
    rig.table.refresh();
    auto& list = rig.table.getListBox();
    const auto onRow = rig.table.getLocalPoint (&list, juce::Point<int> (20, list.getRowPosition (0, true).getCentreY()));
    const auto belowRows = rig.table.getLocalPoint (&list, juce::Point<int> (20, list.getHeight() - 10));
    ASSERT_EQ (rig.table.modelIndexAtPosition (onRow), 0);

    // One audio file on the row: the difference test, nothing queued.
    rig.intake.filesDropped ({ copy.getFullPathName() }, onRow);
    EXPECT_EQ (rig.diffs.joinIntoString ("|"), "master.wav vs copy.wav");
    EXPECT_EQ (rig.intake.queuedCount(), 0);

    // A session file among the files: only the session opens.
    rig.intake.filesDropped ({ copy.getFullPathName(), session.getFullPathName(), "/x/other.kestsession" }, onRow);
    EXPECT_EQ (rig.sessionsOpened.joinIntoString ("|"), session.getFullPathName());
    EXPECT_EQ (rig.intake.queuedCount(), 0);

    // Below the rows, or two files on the row: queued.
    rig.intake.filesDropped ({ copy.getFullPathName() }, belowRows);
    rig.intake.filesDropped ({ copy.getFullPathName(), master.getFullPathName() }, onRow);
    EXPECT_EQ (rig.intake.queuedCount(), 3);
    EXPECT_EQ (rig.diffs.size(), 1);
}

} // namespace
} // namespace kst::ui
