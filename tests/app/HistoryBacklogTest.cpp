// The rules of what waits for the analysis history: in which order, what a retry may write, and
// what is kept on disk beside the history. No window: a history store, a second connection that
// locks it as another program would, and the backlog.

#include "app/HistoryBacklog.h"

#include "HistoryConnection.h"
#include "TempHome.h"
#include "io/ScratchFiles.h"
#include "model/Json.h"

#include "HistoryRecords.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

namespace kst::ui
{
namespace
{

juce::String shaOf (int n)
{
    return juce::String::toHexString (n).paddedLeft ('0', 64);
}

TrackRecord makeRecord (const juce::String& path, int n)
{
    TrackRecord r;
    r.file.path = path;
    r.file.sha256 = shaOf (n);
    r.file.container = "WAV";
    r.file.sampleRate = 48000.0;
    r.file.numChannels = 2;
    r.file.durationSec = 60.0;
    r.set ("lufs_i", -14.0, "LUFS");
    r.overview = { -0.5f, 0.5f };
    return r;
}

TrackRecord withVerdict (TrackRecord r, Verdict verdict, const juce::String& notes)
{
    r.verdict = verdict;
    r.notes = notes;
    return r;
}

struct BacklogFixture : ::testing::Test
{
    test::TempDir dir;
    juce::File db = dir.file ("Kestrova/history.sqlite");
    std::unique_ptr<HistoryStore> store = std::make_unique<HistoryStore> (db);
    juce::File keep = HistoryBacklog::keepFileBeside (db);

    /** The stored row of an audio, or nothing. */
    std::optional<TrackRecord> row (int n)
    {
        HistoryStore reader (db);
        TrackRecord r;
        if (! reader.loadByHash (shaOf (n), r))
            return std::nullopt;
        return r;
    }

    void storeBefore (const TrackRecord& record)
    {
        HistoryStore earlier (db);
        ASSERT_TRUE (test::storeAnalysis (earlier, record, "Earlier"));
    }

    /** What a keep file beside the history holds, as a new backlog reads it. */
    static juce::String text (const juce::File& file) { return file.loadFileAsString(); }
};

// While anything waits, new analyses and verdicts queue behind it without touching the history,
// even once it is free again; the retry writes them all, in arrival order.
TEST_F (BacklogFixture, WhatWaitsQueuesInArrivalOrder)
{
    HistoryBacklog backlog (keep);
    test::HistoryConnection other (db);
    ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));

    std::vector<TrackRecord> first { makeRecord ("/m/1.wav", 1), makeRecord ("/m/2.wav", 2) };
    EXPECT_EQ (backlog.storeAnalyses (*store, first, "P"), HistoryBacklog::Outcome::waiting);
    EXPECT_EQ (backlog.size(), 2);
    EXPECT_EQ (backlog.getWaitReason(), "database is locked");
    EXPECT_EQ (first[0].overview.size(), 2u) << "the landing records were changed";

    ASSERT_TRUE (other.exec ("COMMIT"));

    // Free now, but two wait: these queue behind them.
    EXPECT_EQ (backlog.storeVerdict (*store, withVerdict (makeRecord ("/m/2.wav", 2), Verdict::fail, "noise"), "P"),
               HistoryBacklog::Outcome::waiting);
    std::vector<TrackRecord> second { makeRecord ("/m/2 copy.wav", 2), makeRecord ("/m/3.wav", 3) };
    EXPECT_EQ (backlog.storeAnalyses (*store, second, "P"), HistoryBacklog::Outcome::waiting);
    EXPECT_EQ (backlog.size(), 5);
    EXPECT_FALSE (row (1).has_value());
    EXPECT_FALSE (row (3).has_value());

    const auto settled = backlog.retry (*store);
    EXPECT_TRUE (backlog.isEmpty());
    EXPECT_TRUE (backlog.getWaitReason().isEmpty());

    // The copy's analysis came after the verdict, so it kept it, and its path is the row's.
    const auto two = row (2);
    ASSERT_TRUE (two.has_value());
    EXPECT_EQ (two->file.path, "/m/2 copy.wav");
    EXPECT_EQ (two->verdict, Verdict::fail);
    EXPECT_EQ (two->notes, "noise");
    EXPECT_TRUE (row (1).has_value());
    EXPECT_TRUE (row (3).has_value());

    // Only what has a verdict or notes to show is settled: both paths of the second audio.
    ASSERT_EQ (settled.size(), 2u);
    for (const auto& s : settled)
    {
        SCOPED_TRACE (s.path);
        EXPECT_EQ (s.sha256, shaOf (2));
        EXPECT_EQ (s.verdict, Verdict::fail);
        EXPECT_EQ (s.notes, "noise");
    }
    EXPECT_EQ (settled[0].path, "/m/2.wav");
    EXPECT_EQ (settled[1].path, "/m/2 copy.wav");
}

// What a retry may write, and what the session's tracks then show: an analysis keeps what the
// row holds when it is written (set by another instance meanwhile, or stored in an earlier run);
// a verdict set here replaces it for that row only. A track whose analysis kept nothing keeps its
// own verdict in the session.
TEST_F (BacklogFixture, ARetryNeverReplacesAVerdictItDidNotSet)
{
    struct Waiting
    {
        int n;
        const char* path;
        bool setsVerdict;
        Verdict verdict;
        const char* notes;
    };
    struct Expected
    {
        int n;
        Verdict verdict;
        const char* notes;
    };
    struct Case
    {
        const char* name;
        std::vector<Waiting> waiting;
        std::function<void (HistoryStore&)> meanwhile; ///< another instance, while the lock is gone
        std::vector<Expected> rows;
        std::vector<HistoryBacklog::Settled> settled;
    };
    const Case cases[] = {
        { "an analysis keeps a verdict set meanwhile",
          { { 1, "/m/1.wav", false, Verdict::unset, "" } },
          [] (HistoryStore& a) { ASSERT_TRUE (test::storeVerdictOf (a, shaOf (1), Verdict::pass, "from A")); },
          { { 1, Verdict::pass, "from A" } },
          { { "/m/1.wav", shaOf (1), Verdict::pass, "from A" } } },
        { "an analysis keeps the stored verdict",
          { { 2, "/m/2.wav", false, Verdict::unset, "" } },
          {},
          { { 2, Verdict::hold, "check the fade" } },
          { { "/m/2.wav", shaOf (2), Verdict::hold, "check the fade" } } },
        { "an analysis of audio without a verdict settles nothing",
          { { 1, "/m/1.wav", false, Verdict::unset, "" } },
          {},
          { { 1, Verdict::unset, "" } },
          {} },
        { "a verdict set here wins over an older one set meanwhile, for its row only",
          { { 1, "/m/1.wav", true, Verdict::fix, "redo the fade" }, { 2, "/m/2.wav", false, Verdict::unset, "" } },
          [] (HistoryStore& a) {
              // Given before the one waiting here (a clock of milliseconds since 1970).
              ASSERT_TRUE (test::storeVerdictOf (a, shaOf (1), Verdict::pass, "from A", 1));
              ASSERT_TRUE (test::storeVerdictOf (a, shaOf (2), Verdict::fail, "from A"));
          },
          { { 1, Verdict::fix, "redo the fade" }, { 2, Verdict::fail, "from A" } },
          { { "/m/1.wav", shaOf (1), Verdict::fix, "redo the fade" }, { "/m/2.wav", shaOf (2), Verdict::fail, "from A" } } },
        { "a verdict set meanwhile after the one waiting here stays, and the track shows it",
          { { 1, "/m/1.wav", true, Verdict::fix, "redo the fade" } },
          [] (HistoryStore& a) {
              ASSERT_TRUE (test::storeVerdictOf (a, shaOf (1), Verdict::pass, "from A", juce::Time::currentTimeMillis() + 60000));
          },
          { { 1, Verdict::pass, "from A" } },
          { { "/m/1.wav", shaOf (1), Verdict::pass, "from A" } } },
        { "a verdict cleared here is settled too",
          { { 2, "/m/2.wav", true, Verdict::unset, "" } },
          {},
          { { 2, Verdict::unset, "" } },
          { { "/m/2.wav", shaOf (2), Verdict::unset, "" } } },
        { "an analysis queued before a verdict on its track shows the verdict",
          { { 2, "/m/2.wav", false, Verdict::unset, "" }, { 2, "/m/2.wav", true, Verdict::pass, "" } },
          {},
          { { 2, Verdict::pass, "" } },
          { { "/m/2.wav", shaOf (2), Verdict::pass, "" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        store.reset();
        db.getParentDirectory().deleteRecursively();
        store = std::make_unique<HistoryStore> (db);
        storeBefore (makeRecord ("/old/1.wav", 1));
        storeBefore (withVerdict (makeRecord ("/old/2.wav", 2), Verdict::hold, "check the fade"));

        HistoryBacklog backlog (keep);
        {
            test::HistoryConnection other (db);
            ASSERT_TRUE (other.exec ("BEGIN IMMEDIATE")); // reads still succeed, writes wait
            for (const auto& w : c.waiting)
            {
                if (w.setsVerdict)
                {
                    EXPECT_EQ (backlog.storeVerdict (*store, withVerdict (makeRecord (w.path, w.n), w.verdict, w.notes), "P"),
                               HistoryBacklog::Outcome::waiting);
                    continue;
                }
                std::vector<TrackRecord> records { makeRecord (w.path, w.n) };
                EXPECT_EQ (backlog.storeAnalyses (*store, records, "P"), HistoryBacklog::Outcome::waiting);
            }
            ASSERT_TRUE (other.exec ("COMMIT"));
        }
        if (c.meanwhile)
        {
            HistoryStore instanceA (db);
            c.meanwhile (instanceA);
        }

        const auto settled = backlog.retry (*store);
        EXPECT_TRUE (backlog.isEmpty());

        for (const auto& e : c.rows)
        {
            SCOPED_TRACE (e.n);
            const auto stored = row (e.n);
            ASSERT_TRUE (stored.has_value());
            EXPECT_EQ (stored->verdict, e.verdict);
            EXPECT_EQ (stored->notes, e.notes);
        }

        ASSERT_EQ (settled.size(), c.settled.size());
        for (size_t i = 0; i < settled.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (settled[i].path, c.settled[i].path);
            EXPECT_EQ (settled[i].sha256, c.settled[i].sha256);
            EXPECT_EQ (settled[i].verdict, c.settled[i].verdict);
            EXPECT_EQ (settled[i].notes, c.settled[i].notes);
        }
    }
}

// With the history free, analyses that land together are written at once and take over what
// their rows hold; a record without a SHA-256 is left out and keeps its place in the list.
TEST_F (BacklogFixture, AnalysesWrittenAtOnceTakeOverTheStoredVerdicts)
{
    storeBefore (withVerdict (makeRecord ("/old/2.wav", 2), Verdict::hold, "check the fade"));
    HistoryBacklog backlog (keep);

    auto unhashed = makeRecord ("/m/x.wav", 0);
    unhashed.file.sha256 = {};
    std::vector<TrackRecord> records { makeRecord ("/m/1.wav", 1), unhashed, makeRecord ("/m/2.wav", 2) };
    EXPECT_EQ (backlog.storeAnalyses (*store, records, "P"), HistoryBacklog::Outcome::stored);
    EXPECT_TRUE (backlog.isEmpty());

    EXPECT_EQ (records[0].verdict, Verdict::unset);
    EXPECT_EQ (records[1].verdict, Verdict::unset);
    EXPECT_EQ (records[2].verdict, Verdict::hold);
    EXPECT_EQ (records[2].notes, "check the fade");
    EXPECT_EQ (records[2].overview.size(), 2u);
    EXPECT_EQ (row (2)->file.path, "/m/2.wav");
    EXPECT_FALSE (keep.exists());
}

// Waiting verdicts, and only they, are kept in this run's file beside the history, replaced as
// they change: a verdict set again on the same track replaces the one waiting when nothing else
// for that audio waits after it. The file goes once they are stored.
TEST_F (BacklogFixture, WaitingVerdictsAreKeptBesideTheHistoryUntilStored)
{
    EXPECT_EQ (keep.getParentDirectory(), db.getParentDirectory());
    EXPECT_EQ (keep.getFileName(), "history-waiting-" + juce::String (static_cast<int> (::getpid())) + "-"
                                       + juce::String (scratch::startTimeOf (::getpid())) + ".json");

    HistoryBacklog backlog (keep);
    test::HistoryConnection other (db);
    ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));

    std::vector<TrackRecord> records { makeRecord ("/m/1.wav", 1) };
    backlog.storeAnalyses (*store, records, "P");
    EXPECT_FALSE (keep.exists()) << "an analysis needs no keeping";

    backlog.storeVerdict (*store, withVerdict (makeRecord ("/m/1.wav", 1), Verdict::hold, "first"), "P");
    backlog.storeVerdict (*store, withVerdict (makeRecord ("/m/1.wav", 1), Verdict::pass, "second"), "P");
    EXPECT_EQ (backlog.size(), 2) << "the second verdict replaces the first";
    ASSERT_TRUE (keep.existsAsFile());
    EXPECT_TRUE (backlog.getKeepFailure().isEmpty());
    EXPECT_FALSE (text (keep).contains ("first"));
    EXPECT_TRUE (text (keep).contains ("second"));
    EXPECT_FALSE (text (keep).contains ("lufs_i")) << "the analysis is not kept";

    // With an analysis of that audio in between, both verdicts wait.
    std::vector<TrackRecord> again { makeRecord ("/m/1.wav", 1) };
    backlog.storeAnalyses (*store, again, "P");
    backlog.storeVerdict (*store, withVerdict (makeRecord ("/m/1.wav", 1), Verdict::fail, "third"), "P");
    EXPECT_EQ (backlog.size(), 4);

    ASSERT_TRUE (other.exec ("COMMIT"));
    backlog.retry (*store);
    EXPECT_TRUE (backlog.isEmpty());
    EXPECT_FALSE (keep.exists());
    EXPECT_EQ (row (1)->verdict, Verdict::fail);
    EXPECT_EQ (row (1)->notes, "third");
}

/** Writes a keep file as a run would have left it. */
void writeKeepFile (const juce::File& file, const std::vector<std::pair<TrackRecord, juce::String>>& verdicts)
{
    juce::Array<juce::var> list;
    for (const auto& [record, profile] : verdicts)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("profile", profile);
        entry->setProperty ("record", json::toVar (record));
        list.add (entry);
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("verdicts", list);
    ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (juce::var (root))));
}

// A new backlog takes over the files that ended runs left (a quit or a crash while the history
// was locked), queues their verdicts, keeps them in its own file and removes theirs; the file of
// a run that still goes on is not touched. The verdicts reach the history with the next write,
// also where it had no row for the audio.
TEST_F (BacklogFixture, FilesOfEndedRunsAreTakenOver)
{
    storeBefore (makeRecord ("/old/1.wav", 1));

    const auto ended = db.getSiblingFile ("history-waiting-999999999.json"); // above any process id
    const auto running = db.getSiblingFile ("history-waiting-" + juce::String (static_cast<int> (::getppid())) + ".json");
    writeKeepFile (ended, { { withVerdict (makeRecord ("/m/1.wav", 1), Verdict::pass, "client ok"), "Strict" },
                            { withVerdict (makeRecord ("/m/4.wav", 4), Verdict::hold, "no row yet"), "Strict" } });
    writeKeepFile (running, { { withVerdict (makeRecord ("/m/2.wav", 2), Verdict::fail, "theirs"), "Strict" } });
    const auto runningText = text (running);

    HistoryBacklog backlog (keep);
    EXPECT_EQ (backlog.size(), 2);
    EXPECT_FALSE (ended.exists());
    ASSERT_TRUE (keep.existsAsFile());
    EXPECT_TRUE (text (keep).contains ("client ok"));
    EXPECT_EQ (text (running), runningText);

    backlog.retry (*store);
    EXPECT_TRUE (backlog.isEmpty());
    EXPECT_FALSE (keep.exists());
    EXPECT_EQ (text (running), runningText);

    const auto one = row (1);
    ASSERT_TRUE (one.has_value());
    EXPECT_EQ (one->verdict, Verdict::pass);
    EXPECT_EQ (one->notes, "client ok");
    EXPECT_EQ (one->file.path, "/old/1.wav") << "the stored analysis was kept";
    const auto four = row (4);
    ASSERT_TRUE (four.has_value());
    EXPECT_EQ (four->verdict, Verdict::hold);
    EXPECT_EQ (four->file.path, "/m/4.wav");
    EXPECT_FALSE (row (2).has_value());
}

// Keep files are state on disk from another run: each passes one guard (a regular file of at
// most maxKeepFileBytes, JSON nested at most json::maxDepth deep, this format) before its
// verdicts are taken. One that fails is left as it is; entries without a valid SHA-256 are left
// out.
TEST_F (BacklogFixture, KeepFilesAreReadDefensively)
{
    const auto entry = [] (const juce::String& sha) {
        return "{\"profile\": \"P\", \"record\": {\"file\": {\"path\": \"/m/a.wav\", \"sha256\": \"" + sha
               + "\"}, \"verdict\": \"pass\", \"notes\": \"\"}}";
    };
    const auto keepText = [] (const juce::StringArray& entries) {
        return "{\"version\": 1, \"verdicts\": [" + entries.joinIntoString (", ") + "]}";
    };
    const auto valid = keepText ({ entry (shaOf (1)) });
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        int taken;
        bool leftInPlace;
        const char* said; ///< why getNotTaken() names the file, or nullptr
    };
    const Case cases[] = {
        { "valid", [&] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText (valid)); }, 1, false, nullptr },
        { "not JSON", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("{\"version\": 1, \"verd")); }, 0, true, "cut short or damaged" },
        { "cut short", [&] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText (valid.dropLastCharacters (9))); }, 0, true, "cut short or damaged" },
        { "empty", [] (const juce::File& f) { ASSERT_TRUE (f.create()); }, 0, true, "cut short or damaged" },
        { "another version", [&] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText (valid.replace ("\"version\": 1", "\"version\": 2"))); }, 0, true, "not a file of waiting verdicts" },
        { "nested 100,000 deep",
          [&] (const juce::File& f) {
              ASSERT_TRUE (f.replaceWithText (valid.replace ("\"notes\": \"\"", "\"deep\": " + juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000) + ", \"notes\": \"\"")));
          },
          0, true, "nested more than" },
        { "larger than the cap",
          [&] (const juce::File& f) {
              ASSERT_TRUE (f.replaceWithText (valid.replace ("\"notes\": \"\"", "\"notes\": \"" + juce::String::repeatedString ("x", static_cast<int> (HistoryBacklog::maxKeepFileBytes)) + "\"")));
          },
          0, true, "not a readable file of at most 16 MB" },
        { "a folder", [] (const juce::File& f) { ASSERT_TRUE (f.getChildFile ("inside").create()); }, 0, true, nullptr },
        { "a pipe", [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); }, 0, true, "not a readable file" },
        { "entries without a valid SHA-256",
          [&] (const juce::File& f) {
              const auto bad = keepText ({ entry (""), entry ("ABC"), entry (shaOf (0xabc).toUpperCase()), "[1, 2]", entry (shaOf (7)) });
              ASSERT_TRUE (f.replaceWithText (bad));
          },
          1, false, "4 without a valid SHA-256 left out" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ended = db.getSiblingFile ("history-waiting-999999998.json");
        ended.deleteRecursively();
        keep.deleteFile();
        c.make (ended);

        HistoryBacklog backlog (keep);
        EXPECT_EQ (backlog.size(), c.taken);
        EXPECT_EQ (ended.exists(), c.leftInPlace);
        EXPECT_EQ (keep.existsAsFile(), c.taken > 0);

        // What was not taken is said, with the file and why.
        if (c.said == nullptr)
        {
            EXPECT_TRUE (backlog.getNotTaken().empty());
            EXPECT_TRUE (backlog.notTakenWarning().isEmpty());
        }
        else
        {
            ASSERT_EQ (backlog.getNotTaken().size(), 1u);
            EXPECT_EQ (backlog.getNotTaken()[0].what, ended.getFullPathName());
            EXPECT_TRUE (backlog.getNotTaken()[0].why.contains (c.said)) << backlog.getNotTaken()[0].why;
            EXPECT_TRUE (backlog.notTakenWarning().startsWith ("Verdicts NOT taken - " + ended.getFullPathName() + ": "))
                << backlog.notTakenWarning();
        }
        ended.deleteRecursively();
    }
}

// A keep file that cannot be written is said (getKeepFailure names it) until a write succeeds or
// nothing needs keeping; the verdict still waits in memory and is stored by the retry.
TEST_F (BacklogFixture, AKeepFileThatCannotBeWrittenIsSaid)
{
    ASSERT_TRUE (keep.getChildFile ("in the way").create());
    HistoryBacklog backlog (keep);
    test::HistoryConnection other (db);
    ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));

    backlog.storeVerdict (*store, withVerdict (makeRecord ("/m/1.wav", 1), Verdict::pass, ""), "P");
    EXPECT_EQ (backlog.size(), 1);
    EXPECT_EQ (backlog.getKeepFailure(), keep.getFullPathName());

    ASSERT_TRUE (other.exec ("COMMIT"));
    backlog.retry (*store);
    EXPECT_TRUE (backlog.isEmpty());
    EXPECT_TRUE (backlog.getKeepFailure().isEmpty());
    EXPECT_EQ (row (1)->verdict, Verdict::pass);
}

// A history that cannot take the writes at all (a damaged file): nothing waits; analyses are
// counted as not stored with the reason, a verdict set now is only reported as not stored by
// its caller, and what waited when the damage showed is dropped and counted.
TEST_F (BacklogFixture, AHistoryThatCannotTakeTheWritesLetsNothingWait)
{
    // Waiting first, then the file is damaged under the open connection.
    HistoryBacklog backlog (keep);
    {
        test::HistoryConnection other (db);
        ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));
        std::vector<TrackRecord> records { makeRecord ("/m/1.wav", 1) };
        backlog.storeAnalyses (*store, records, "P");
        backlog.storeVerdict (*store, withVerdict (makeRecord ("/m/1.wav", 1), Verdict::pass, ""), "P");
        ASSERT_TRUE (other.exec ("COMMIT"));
    }
    ASSERT_EQ (backlog.size(), 2);
    ASSERT_TRUE (keep.existsAsFile());
    {
        // Over the open connection's own file: a replaced file would leave it the old one.
        juce::FileOutputStream out (db);
        ASSERT_TRUE (out.openedOk() && out.setPosition (0));
        ASSERT_TRUE (out.writeString (juce::String::repeatedString ("not a database ", 40)));
    }

    EXPECT_TRUE (backlog.retry (*store).empty());
    EXPECT_TRUE (backlog.isEmpty());
    EXPECT_EQ (backlog.getNotStoredCount(), 2);
    EXPECT_EQ (backlog.getNotStoredReason(), "file is not a database");
    EXPECT_FALSE (keep.exists());

    std::vector<TrackRecord> more { makeRecord ("/m/2.wav", 2), makeRecord ("/m/3.wav", 3) };
    EXPECT_EQ (backlog.storeAnalyses (*store, more, "P"), HistoryBacklog::Outcome::notStored);
    EXPECT_EQ (backlog.getNotStoredCount(), 4);
    EXPECT_EQ (backlog.storeVerdict (*store, withVerdict (makeRecord ("/m/2.wav", 2), Verdict::pass, ""), "P"),
               HistoryBacklog::Outcome::notStored);
    EXPECT_EQ (backlog.getNotStoredCount(), 4);
    EXPECT_TRUE (backlog.isEmpty());
}

// Two windows on one history. Window B sets FAIL while another program holds the history locked
// and is killed, its verdict kept beside the history; window A, running all along, sets PASS once
// the lock is gone. At the next start B's FAIL, given earlier, does not replace A's PASS: the row
// and the track keep PASS, and the status line says what was not taken and why.
TEST_F (BacklogFixture, AnOlderVerdictOfAKilledRunNeverReplacesANewerOne)
{
    storeBefore (makeRecord ("/m/1.wav", 1));
    HistoryBacklog windowA (keep);

    // Window B, another process that has ended by the next start.
    const auto bKeep = db.getSiblingFile ("history-waiting-999999990-1.json");
    {
        HistoryBacklog windowB (bKeep);
        test::HistoryConnection other (db);
        ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));
        EXPECT_EQ (windowB.storeVerdict (*store, withVerdict (makeRecord ("/m/1.wav", 1), Verdict::fail, "clipped"), "P"),
                   HistoryBacklog::Outcome::waiting);
        ASSERT_TRUE (other.exec ("COMMIT"));
    }
    ASSERT_TRUE (bKeep.existsAsFile());

    juce::Thread::sleep (5); // a later millisecond
    EXPECT_EQ (windowA.storeVerdict (*store, withVerdict (makeRecord ("/m/1.wav", 1), Verdict::pass, "approved"), "P"),
               HistoryBacklog::Outcome::stored);

    HistoryBacklog nextStart (keep);
    EXPECT_EQ (nextStart.size(), 1);
    EXPECT_FALSE (bKeep.exists());
    const auto settled = nextStart.retry (*store);
    EXPECT_TRUE (nextStart.isEmpty());
    EXPECT_FALSE (keep.exists());

    const auto one = row (1);
    ASSERT_TRUE (one.has_value());
    EXPECT_EQ (one->verdict, Verdict::pass);
    EXPECT_EQ (one->notes, "approved");
    ASSERT_EQ (settled.size(), 1u);
    EXPECT_EQ (settled[0].path, "/m/1.wav");
    EXPECT_EQ (settled[0].verdict, Verdict::pass);
    EXPECT_EQ (settled[0].notes, "approved");

    ASSERT_EQ (nextStart.getNotTaken().size(), 1u);
    EXPECT_EQ (nextStart.notTakenWarning(), "Verdicts NOT taken - 1.wav FAIL: a later verdict (PASS) is in the history");

    // A verdict of the killed run given after the stored one is taken.
    const auto cKeep = db.getSiblingFile ("history-waiting-999999991-1.json");
    {
        HistoryBacklog windowC (cKeep);
        test::HistoryConnection other (db);
        ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));
        windowC.storeVerdict (*store, withVerdict (makeRecord ("/m/1.wav", 1), Verdict::hold, "second thoughts"), "P");
        ASSERT_TRUE (other.exec ("COMMIT"));
    }
    HistoryBacklog later (keep);
    later.retry (*store);
    EXPECT_EQ (row (1)->verdict, Verdict::hold);
    EXPECT_TRUE (later.getNotTaken().empty());
}

// Keep files of ended runs written within one second (file times may have whole-second
// resolution), for one track or for two paths of the same audio: the verdicts land in the order
// they were given, whatever the files' names and the order they were written in, so the newest
// is what the row holds.
TEST_F (BacklogFixture, KeptVerdictsLandInTheOrderTheyWereGiven)
{
    const auto sameSecond = juce::Time ((juce::Time::currentTimeMillis() / 1000 - 10) * 1000);
    for (const bool newerNamedFirst : { true, false })
        for (const bool newerWrittenFirst : { true, false })
            for (const bool samePath : { true, false })
            {
                SCOPED_TRACE (juce::String ("newer named ") + (newerNamedFirst ? "first" : "second") + ", written "
                              + (newerWrittenFirst ? "first" : "second") + (samePath ? ", one path" : ", two paths"));
                store.reset();
                db.getParentDirectory().deleteRecursively();
                store = std::make_unique<HistoryStore> (db);
                storeBefore (makeRecord ("/m/1.wav", 1));

                // Named after process ids alone, as earlier versions named them: no start to sort by.
                const auto first = db.getSiblingFile ("history-waiting-999999981.json");
                const auto second = db.getSiblingFile ("history-waiting-999999982.json");
                const auto& newerFile = newerNamedFirst ? first : second;
                const auto& olderFile = newerNamedFirst ? second : first;

                const auto writeGiven = [&] (const juce::File& file, Verdict v, const char* path, juce::int64 given) {
                    auto* entry = new juce::DynamicObject();
                    entry->setProperty ("profile", "P");
                    entry->setProperty ("given", given);
                    entry->setProperty ("record", json::toVar (withVerdict (makeRecord (path, 1), v, "")));
                    auto* root = new juce::DynamicObject();
                    root->setProperty ("version", 1);
                    root->setProperty ("verdicts", juce::Array<juce::var> { juce::var (entry) });
                    ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (juce::var (root))));
                };
                const auto writeNewer = [&] { writeGiven (newerFile, Verdict::pass, "/m/1.wav", 1'700'000'002'000); };
                const auto writeOlder = [&] { writeGiven (olderFile, Verdict::fail, samePath ? "/m/1.wav" : "/m/copy of 1.wav", 1'700'000'001'000); };
                if (newerWrittenFirst)
                {
                    writeNewer();
                    writeOlder();
                }
                else
                {
                    writeOlder();
                    writeNewer();
                }
                ASSERT_TRUE (first.setLastModificationTime (sameSecond));
                ASSERT_TRUE (second.setLastModificationTime (sameSecond));

                HistoryBacklog backlog (keep);
                backlog.retry (*store);
                EXPECT_TRUE (backlog.isEmpty());
                EXPECT_EQ (row (1)->verdict, Verdict::pass);
                EXPECT_FALSE (first.exists());
                EXPECT_FALSE (second.exists());
            }
}

// A keep file is its run's for as long as that very process runs. Named after a process id and
// start time, a later process given the same id is not its owner. Named after the id alone (as
// earlier versions named it), a running process of that id owns it only when it started before
// the file was last written.
TEST_F (BacklogFixture, AKeepFileBelongsToTheProcessOfItsIdAndStartTime)
{
    const auto parent = ::getppid();
    const auto parentStart = scratch::startTimeOf (parent);
    const auto ownStart = scratch::startTimeOf (::getpid());
    ASSERT_GT (parentStart, 1u);
    ASSERT_GT (ownStart, 1u);
    const auto now = juce::Time::getCurrentTime();
    const auto longAgo = juce::Time (2001, 0, 1, 0, 0); // before any process of this boot started

    struct Case
    {
        const char* name;
        juce::String tag; ///< the name between "history-waiting-" and ".json"
        juce::Time modified;
        bool taken;
    };
    const Case cases[] = {
        { "its process runs", juce::String (parent) + "-" + juce::String (parentStart), longAgo, false },
        { "its id now belongs to a later process", juce::String (parent) + "-" + juce::String (parentStart - 1), now, true },
        { "this process's id, an earlier start", juce::String (::getpid()) + "-" + juce::String (ownStart - 1), now, true },
        { "its process has ended", "999999979-12345", now, true },
        { "id alone, its process running since before the file", juce::String (parent), now, false },
        { "id alone, the id taken by a process started later", juce::String (parent), longAgo, true },
        { "id alone, no such process", "999999978", now, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = db.getSiblingFile ("history-waiting-" + c.tag + ".json");
        writeKeepFile (file, { { withVerdict (makeRecord ("/m/1.wav", 1), Verdict::pass, ""), "P" } });
        ASSERT_TRUE (file.setLastModificationTime (c.modified));

        HistoryBacklog backlog (keep);
        EXPECT_EQ (backlog.size(), c.taken ? 1 : 0);
        EXPECT_EQ (file.exists(), ! c.taken);
        file.deleteFile();
        keep.deleteFile();
    }
}

//==============================================================================
// Verdicts given to a file while its record describes older audio: held on disk, keyed by the
// path and the facts of the version they were given to, with the time they were given.

/** A file of its own under the fixture's folder, as a new bounce leaves it. */
juce::String bounceFile (test::TempDir& dir, const juce::String& name, const juce::String& content)
{
    const auto file = dir.file ("masters/" + name);
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText (content));
    return file.getFullPathName();
}

// A held verdict waits on disk: a quit (the backlog goes) keeps it, and the next start holds it
// again. The analysis of another version lands without it while the file still is its version;
// the analysis of its version takes it, with the time it was given. The later word counts, by the
// time each was given; a failed analysis lets it go.
TEST_F (BacklogFixture, AHeldVerdictWaitsOnDiskForTheAnalysisOfItsVersion)
{
    const auto path = bounceFile (dir, "01.wav", "the new bounce");
    const auto facts = FileFacts::of (path);
    const FileFacts older { true, 3, 1, facts.device, facts.inode + 1 };
    {
        HistoryBacklog backlog (keep);
        EXPECT_FALSE (backlog.holdsVerdict (path));
        backlog.holdVerdict ({ path, facts, Verdict::fail, 1000 });
        backlog.holdVerdict ({ path, facts, Verdict::pass, 3000 }); // the later word counts
        backlog.holdVerdict ({ path, facts, Verdict::hold, 2000 }); // given before it: passed over
        EXPECT_TRUE (backlog.holdsVerdict (path));
        EXPECT_FALSE (backlog.holdsVerdict (path + "x"));
        EXPECT_EQ (backlog.notTakenWarning(), "Verdicts NOT taken - 01.wav HOLD: a later verdict (PASS) waits for its new analysis");
        ASSERT_TRUE (keep.existsAsFile()) << "a quit now would lose the verdict";
        EXPECT_TRUE (text (keep).contains (path));
    }

    HistoryBacklog backlog (keep); // the next start
    ASSERT_TRUE (backlog.holdsVerdict (path));
    EXPECT_TRUE (backlog.isEmpty()) << "a held verdict has no audio to be written for yet";

    EXPECT_FALSE (backlog.takeHeldFor (path, older, facts).has_value());
    EXPECT_TRUE (backlog.holdsVerdict (path)) << "the analysis of another version took it";
    EXPECT_TRUE (backlog.getNotTaken().empty());

    const auto held = backlog.takeHeldFor (path, facts, facts);
    ASSERT_TRUE (held.has_value());
    EXPECT_EQ (held->verdict, Verdict::pass);
    EXPECT_EQ (held->givenMs, 3000);
    EXPECT_FALSE (backlog.holdsVerdict (path));
    EXPECT_FALSE (backlog.takeHeldFor (path, facts, facts).has_value()) << "it goes once";
    EXPECT_FALSE (keep.exists()) << "nothing is left to keep";

    // A failed analysis: there is no audio for the verdict to follow.
    backlog.holdVerdict ({ path, facts, Verdict::hold, 4000 });
    EXPECT_EQ (backlog.dropHeld (path)->verdict, Verdict::hold);
    EXPECT_FALSE (backlog.holdsVerdict (path));
    EXPECT_FALSE (keep.exists());
}

// A held verdict whose version is gone can never land: when an analysis of another version lands
// and the file is not its version any more, or when the next start finds the file changed. It
// goes, and is said not taken. One taken over from an ended run whose file is still its version
// is held by this run, in its own keep file.
TEST_F (BacklogFixture, AHeldVerdictWhoseVersionIsGoneIsSaidNotTaken)
{
    const auto path = bounceFile (dir, "01.wav", "the new bounce");
    const auto facts = FileFacts::of (path);
    const FileFacts again { true, 99, 7, facts.device, facts.inode + 2 };
    const auto notTakenText = "Verdicts NOT taken - 01.wav PASS: the file changed again before the analysis of the "
                              "version it was given to";

    {
        HistoryBacklog backlog (keep);
        backlog.holdVerdict ({ path, facts, Verdict::pass, 1000 });
        EXPECT_FALSE (backlog.takeHeldFor (path, again, again).has_value());
        EXPECT_FALSE (backlog.holdsVerdict (path));
        EXPECT_EQ (backlog.notTakenWarning(), notTakenText);
        EXPECT_FALSE (keep.exists());
    }

    struct Case
    {
        const char* name;
        bool changedBeforeTheStart;
    };
    for (const auto& c : { Case { "still its version", false }, Case { "changed before the start", true } })
    {
        SCOPED_TRACE (c.name);
        const auto ended = db.getSiblingFile ("history-waiting-999999999.json"); // above any process id
        {
            HistoryBacklog run (ended);
            run.holdVerdict ({ path, facts, Verdict::pass, 1000 });
        }
        ASSERT_TRUE (ended.existsAsFile());
        if (c.changedBeforeTheStart)
            ASSERT_TRUE (juce::File (path).appendText (" and more"));

        HistoryBacklog backlog (keep);
        EXPECT_FALSE (ended.exists()) << "the ended run's file was not taken over";
        EXPECT_EQ (backlog.holdsVerdict (path), ! c.changedBeforeTheStart);
        EXPECT_EQ (keep.existsAsFile(), ! c.changedBeforeTheStart);
        EXPECT_EQ (backlog.notTakenWarning(), c.changedBeforeTheStart ? juce::String (notTakenText) : juce::String());
        if (! c.changedBeforeTheStart)
            EXPECT_EQ (backlog.takeHeldFor (path, facts, facts)->givenMs, 1000);
    }
}

// Held verdicts in a keep file are state from another run, read as defensively as the rest: an
// entry without an absolute path, with facts that are no decimal numbers or with an unknown
// verdict is left out and said; the good ones are held.
TEST_F (BacklogFixture, HeldVerdictsAreReadDefensively)
{
    const auto path = bounceFile (dir, "01.wav", "the new bounce");
    const auto facts = FileFacts::of (path);
    const auto factsVar = [&facts] (const juce::String& size) {
        auto* f = new juce::DynamicObject();
        f->setProperty ("size", size);
        f->setProperty ("modified_ns", juce::String (facts.modifiedNs));
        f->setProperty ("device", juce::String (facts.device));
        f->setProperty ("inode", juce::String (facts.inode));
        f->setProperty ("changed_ns", juce::String (facts.changedNs));
        return juce::var (f);
    };
    const auto entry = [] (const juce::var& entryPath, const juce::var& entryFacts, const juce::String& verdict) {
        auto* e = new juce::DynamicObject();
        e->setProperty ("path", entryPath);
        e->setProperty ("facts", entryFacts);
        e->setProperty ("verdict", verdict);
        e->setProperty ("given", 1000);
        return juce::var (e);
    };

    juce::Array<juce::var> held;
    held.add (entry (path, factsVar (juce::String (facts.sizeBytes)), "fix"));
    held.add (entry ("masters/01.wav", factsVar (juce::String (facts.sizeBytes)), "fix"));
    held.add (entry (path, factsVar ("-14"), "fix"));
    held.add (entry (path, factsVar ("1e3"), "fix"));
    held.add (entry (path, juce::var(), "fix"));
    held.add (entry (path, factsVar (juce::String (facts.sizeBytes)), "approved"));
    held.add (juce::var ("not an entry"));
    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("verdicts", juce::Array<juce::var>());
    root->setProperty ("held", held);
    const auto ended = db.getSiblingFile ("history-waiting-999999999.json");
    ASSERT_TRUE (ended.replaceWithText (juce::JSON::toString (juce::var (root))));

    HistoryBacklog backlog (keep);
    ASSERT_TRUE (backlog.holdsVerdict (path));
    EXPECT_EQ (backlog.getHeld().at (path).verdict, Verdict::fix);
    EXPECT_EQ (backlog.getHeld().at (path).facts, facts);
    ASSERT_EQ (backlog.getNotTaken().size(), 1u);
    EXPECT_EQ (backlog.getNotTaken()[0].why, "6 held without a readable path, file facts or verdict left out");
}

} // namespace
} // namespace kst::ui
