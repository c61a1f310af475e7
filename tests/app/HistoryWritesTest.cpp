// The history writes of the window without the window: a session model, a history in a temporary
// home and a second connection that holds it locked as another program would. What waits, when the
// retry timer runs, and which session tracks take over what their rows hold after a retry.

#include "app/HistoryWrites.h"

#include "store/HistoryStore.h"

#include "HistoryConnection.h"
#include "HistoryRecords.h"
#include "MessagePump.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

using test::historyRecord;
using test::shaOf;

/** A history in a temporary home whose audio 1 was given HOLD with notes in an earlier run, and
    the writes object on it with a session of the given tracks. Counts the calls back. */
struct Fixture
{
    Fixture()
    {
        HistoryStore earlier (db);
        auto known = historyRecord ("/old/place/take 1.wav", 1);
        known.verdict = Verdict::hold;
        known.notes = "check the fade";
        EXPECT_TRUE (test::storeAnalysis (earlier, known, "Strict"));
    }

    /** Builds the writes object (after the earlier run's row is in). */
    HistoryWrites& start()
    {
        writes = std::make_unique<HistoryWrites> (model, db);
        writes->onSessionChanged = [this] { ++sessionChanges; };
        writes->onWarningsChanged = [this] { ++warningCalls; };
        return *writes;
    }

    juce::String path (const juce::String& name) const { return home.file ("masters").getChildFile (name).getFullPathName(); }

    TrackRecord stored (int audio)
    {
        HistoryStore reader (db);
        TrackRecord r;
        EXPECT_TRUE (reader.loadByHash (shaOf (audio), r));
        return r;
    }

    test::TempHome home;
    juce::File db = home.file ("data/Kestrova/history.sqlite");
    SessionModel model;
    std::unique_ptr<HistoryWrites> writes;
    int sessionChanges = 0;
    int warningCalls = 0;
};

// Another program holds the history locked while analyses land and a verdict is set: everything
// waits (the records are left as they are), the warning says so and the retry timer runs. Once the
// lock is gone the timer's retry stores it all, the session's track takes over the verdict and
// notes its audio's row held, the warnings go and the timer stops.
TEST (HistoryWrites, ALockedHistoryKeepsTheWritesWaitingUntilTheTimersRetryStoresThem)
{
    Fixture f;
    auto& writes = f.start();
    f.model.profile.name = "Streaming";

    test::HistoryConnection other (f.db);
    ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));

    std::vector<TrackRecord> landing { historyRecord (f.path ("take 1.wav"), 1), historyRecord (f.path ("take 2.wav"), 2) };
    writes.storeAnalyses (landing);
    EXPECT_EQ (landing[0].verdict, Verdict::unset) << "a verdict was taken over from a history it could not read";
    for (const auto& r : landing)
        f.model.addOrUpdate (r);

    auto verdictOn = f.model.tracks[1];
    f.model.tracks[1].verdict = verdictOn.verdict = Verdict::fix;
    EXPECT_EQ (writes.storeVerdict (verdictOn), HistoryBacklog::Outcome::waiting);

    EXPECT_EQ (writes.numWaiting(), 3);
    EXPECT_TRUE (writes.isRetryScheduled());
    const auto warnings = writes.statusWarnings();
    ASSERT_FALSE (warnings.isEmpty());
    EXPECT_TRUE (warnings[0].startsWith ("History NOT written yet (")) << warnings[0];
    EXPECT_TRUE (warnings[0].endsWith (") - 3 analyses waiting, retrying")) << warnings[0];

    // A retry while the lock holds writes nothing and keeps the timer.
    writes.retry();
    EXPECT_EQ (writes.numWaiting(), 3);
    EXPECT_TRUE (writes.isRetryScheduled());
    EXPECT_EQ (f.sessionChanges, 0);
    EXPECT_EQ (f.warningCalls, 1);

    ASSERT_TRUE (other.exec ("COMMIT"));
    const auto end = juce::Time::getMillisecondCounter() + 5 * HistoryWrites::retryIntervalMs;
    ASSERT_TRUE (test::pumpEachUntil ([&] { return writes.numWaiting() == 0 || juce::Time::getMillisecondCounter() > end; }));
    ASSERT_EQ (writes.numWaiting(), 0) << "the timer never retried";

    EXPECT_FALSE (writes.isRetryScheduled()) << "the timer runs on with nothing waiting";
    EXPECT_EQ (f.sessionChanges, 1);
    EXPECT_GE (f.warningCalls, 2);
    auto after = writes.statusWarnings();
    after.removeEmptyStrings();
    EXPECT_TRUE (after.isEmpty()) << after.joinIntoString (" | ");

    EXPECT_EQ (f.model.tracks[0].verdict, Verdict::hold);
    EXPECT_EQ (f.model.tracks[0].notes, "check the fade");
    EXPECT_EQ (f.model.tracks[1].verdict, Verdict::fix);

    const auto first = f.stored (1);
    EXPECT_EQ (first.file.path, f.path ("take 1.wav")) << "the new analysis was not stored";
    EXPECT_EQ (first.verdict, Verdict::hold);
    EXPECT_EQ (f.stored (2).verdict, Verdict::fix);

    // Nothing waits: the timer stays off through later writes that go straight in.
    std::vector<TrackRecord> later { historyRecord (f.path ("take 3.wav"), 3) };
    writes.storeAnalyses (later);
    EXPECT_EQ (writes.numWaiting(), 0);
    EXPECT_FALSE (writes.isRetryScheduled());
}

// After a retry, a session track follows the row written for its path and audio only: a file
// replaced since (other audio under the path) and a copy of the audio elsewhere keep their own
// verdicts, and a track that already shows what its row holds asks for no redraw.
TEST (HistoryWrites, ARetrySettlesOnlyTheTracksOfTheSamePathAndAudio)
{
    struct Case
    {
        const char* name;
        const char* trackName; ///< "take 1.wav" is the path of the waiting analysis
        int audio;             ///< 1 is the audio of the waiting analysis
        Verdict showing;       ///< what the track shows before the retry
        const char* notes;
        bool follows;
    };
    const Case cases[] = {
        { "same path and audio", "take 1.wav", 1, Verdict::unset, "", true },
        { "replaced since: other audio", "take 1.wav", 7, Verdict::unset, "", false },
        { "a copy elsewhere", "copy of take 1.wav", 1, Verdict::pass, "mine", false },
        { "already showing the row", "take 1.wav", 1, Verdict::hold, "check the fade", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        auto& writes = f.start();

        test::HistoryConnection other (f.db);
        ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));
        std::vector<TrackRecord> landing { historyRecord (f.path ("take 1.wav"), 1) };
        writes.storeAnalyses (landing);
        ASSERT_EQ (writes.numWaiting(), 1);

        auto track = historyRecord (f.path (c.trackName), c.audio);
        track.verdict = c.showing;
        track.notes = c.notes;
        f.model.addOrUpdate (track);
        ASSERT_TRUE (other.exec ("COMMIT"));

        writes.retry();
        ASSERT_EQ (writes.numWaiting(), 0);
        EXPECT_EQ (f.sessionChanges, c.follows ? 1 : 0);
        const auto& shown = f.model.tracks[0];
        EXPECT_EQ (shown.verdict, c.follows ? Verdict::hold : c.showing);
        EXPECT_EQ (shown.notes, c.follows ? juce::String ("check the fade") : juce::String (c.notes));
    }
}

// The last try at shut-down stores what waits once the lock is gone, stops the timer and calls
// nothing back (the window is going); what still meets the lock stays beside the history and is
// stored by the next start's first retry.
TEST (HistoryWrites, TheLastTryAtQuitStoresWithoutCallingBackOrLeavesTheVerdictForTheNextStart)
{
    for (const bool lockGone : { true, false })
    {
        SCOPED_TRACE (lockGone ? "lock gone" : "still locked");
        Fixture f;
        auto& writes = f.start();
        auto track = historyRecord (f.path ("take 2.wav"), 2);
        f.model.addOrUpdate (track);

        auto other = std::make_unique<test::HistoryConnection> (f.db);
        ASSERT_TRUE (other->exec ("BEGIN EXCLUSIVE"));
        track.verdict = Verdict::pass;
        ASSERT_EQ (writes.storeVerdict (track), HistoryBacklog::Outcome::waiting);
        ASSERT_TRUE (writes.isRetryScheduled());

        if (lockGone)
            ASSERT_TRUE (other->exec ("COMMIT"));
        writes.storeBeforeQuit();
        EXPECT_FALSE (writes.isRetryScheduled());
        EXPECT_EQ (f.sessionChanges + f.warningCalls, 0) << "called back while the window goes";
        EXPECT_EQ (writes.numWaiting(), lockGone ? 0 : 1);
        f.writes.reset();

        if (! lockGone)
        {
            ASSERT_TRUE (other->exec ("COMMIT"));
            other.reset();
            SessionModel nextSession;
            HistoryWrites next (nextSession, f.db);
            EXPECT_EQ (next.numWaiting(), 1) << "the verdict was not kept for the next start";
            next.retry();
            EXPECT_EQ (next.numWaiting(), 0);
        }
        EXPECT_EQ (f.stored (2).verdict, Verdict::pass);
    }
}

} // namespace
} // namespace kst::ui
