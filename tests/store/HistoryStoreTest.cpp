/*
 * Tests the SQLite-backed analysis history against the real file: records are stored and loaded
 * through the store and then checked column by column through a second, raw connection. makeRecord
 * builds one fully populated record, and shaOf gives each test a distinct 64-character key, so a
 * row, a path and a key can be matched in every assertion. The tests cover single writes and
 * batches through storeMany, failures from a missing folder, foreign bytes, damaged pages, other
 * connections' locks and a refusing trigger, verdict-time ordering, adding a column to an older
 * table layout, name search and the default file location. Each fixture gets its own temporary
 * directory, so tests share no database.
 */
#include "store/HistoryStore.h"

#include "HistoryConnection.h"
#include "TempHome.h"
#include "model/Json.h"

#include "HistoryRecords.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

namespace kst
{
namespace
{

using RawDb = test::HistoryConnection;
using test::changeCounter;

juce::String shaOf (int n)
{
    // Pads the lowercase hex form of n with zeros to the 64 characters of a SHA-256 hex digest.
    // For example, n = 255 gives 62 zeros followed by "ff", and distinct n always give distinct
    // keys.
    return juce::String::toHexString (n).paddedLeft ('0', 64);
}

// Every field that reaches the stored JSON is filled, including non-ASCII metadata, a measurement
// status and one issue, so a round trip that drops or mangles any of them shows up as a difference
// in persistent().
TrackRecord makeRecord (const juce::String& sha, const juce::String& path)
{
    TrackRecord r;
    r.file.path = path;
    // 12345678 is arbitrary and only needs to survive the round trip.
    r.file.sizeBytes = 12345678;
    r.file.container = "WAV";
    r.file.codec = "WAV file";
    r.file.sampleRate = 96000.0;
    r.file.bitDepthDeclared = 24;
    r.file.numChannels = 2;
    // 9,600,000 samples at 96,000 Hz is the 100.0 seconds given as the duration, so the file facts
    // agree with one another.
    r.file.lengthSamples = 9600000;
    r.file.durationSec = 100.0;
    r.file.sha256 = sha;
    // Sixteen repeats of a two-character string give the 32 hex characters of an MD5 digest.
    r.file.md5Pcm = juce::String::repeatedString ("0f", 16);
    r.metadata.set ("isrc", "GBAYE0000001");
    r.metadata.set ("info.INAM", juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x80\x94 Intro"));
    r.set ("true_peak_dbtp", -1.25, "dBTP");
    r.set ("lufs_i", -14.2, "LUFS");
    // Index 0 is true_peak_dbtp, the first value set above; lufs_i sits at index 1, which the
    // loudness test relies on when it erases it.
    r.measurements[0].status = Status::warn;
    Issue i;
    i.type = IssueType::click;
    i.startSec = 3.5;
    i.endSec = 3.501;
    i.severity = Severity::warning;
    i.confidence = 0.5f;
    i.note = "click";
    r.issues.push_back (i);
    r.notes = "first pass";
    // The overview and momentary loudness are display arrays. The first test shows they never
    // reach storage, so they let the tests check that a load clears them and a failed load keeps
    // them.
    r.overview = { -1.0f, 1.0f };
    r.momentaryLufs = { -20.0f };
    return r;
}

/** The persistent content of a record, for comparing records as a whole. */
juce::String persistent (const TrackRecord& r)
{
    // The first test expects two records that differ only in their display arrays to give the same
    // text here, so this compares exactly what the store keeps.
    return json::toString (r, false);
}

struct HistoryFixture : ::testing::Test
{
    test::TempDir dir;
    // The file lies two folder levels below the temporary directory, in folders that do not exist
    // yet, so every store created here also has to create its parent folders.
    juce::File dbFile = dir.file ("data/Kestrova/history.sqlite");
};

TEST_F (HistoryFixture, StoreThenLoadGivesBackThePersistentRecord)
{
    HistoryStore store (dbFile);
    EXPECT_TRUE (dbFile.existsAsFile()); // the parent folders were created

    const auto original = makeRecord (shaOf (1), "/masters/Album/01 Intro.wav");
    // The two clock readings bracket the write, so the stored timestamp, in milliseconds, must lie
    // between them.
    const auto before = juce::Time::currentTimeMillis();
    ASSERT_TRUE (test::storeAnalysis (store, original, "Digital Delivery"));
    const auto after = juce::Time::currentTimeMillis();

    // Loading replaces everything in the out-record, display arrays included.
    TrackRecord loaded = makeRecord (shaOf (99), "/elsewhere.wav");
    loaded.spectrumBands = std::vector<float> (31, 1.0f);
    ASSERT_TRUE (store.loadByHash (shaOf (1), loaded));
    EXPECT_EQ (persistent (loaded), persistent (original));
    EXPECT_TRUE (loaded.overview.empty());
    EXPECT_TRUE (loaded.momentaryLufs.empty());
    EXPECT_TRUE (loaded.spectrumBands.empty());

    RawDb raw (dbFile);
    ASSERT_TRUE (raw.ok());
    const auto sha = shaOf (1);
    EXPECT_EQ (raw.column ("path", sha), "/masters/Album/01 Intro.wav");
    // The filename column holds only the last path component.
    EXPECT_EQ (raw.column ("filename", sha), "01 Intro.wav");
    EXPECT_EQ (raw.column ("profile", sha), "Digital Delivery");
    EXPECT_EQ (raw.column ("engine_version", sha), "0.4.6");
    EXPECT_EQ (raw.column ("verdict", sha), "unset");
    EXPECT_EQ (raw.column ("notes", sha), "first pass");
    // raw.column evaluates the expression it is given, so this checks that SQLite stored the
    // loudness as a REAL and not as text.
    EXPECT_EQ (raw.column ("typeof(lufs_i)", sha), "real");
    EXPECT_DOUBLE_EQ (raw.column ("lufs_i", sha).getDoubleValue(), -14.2);
    // The JSON column holds the full persistent record, the same text that persistent() produces.
    EXPECT_EQ (raw.column ("record_json", sha), json::toString (original, false));
    const auto stamp = raw.column ("timestamp", sha).getLargeIntValue();
    EXPECT_GE (stamp, before);
    EXPECT_LE (stamp, after);
}

TEST_F (HistoryFixture, SameContentUnderTwoPathsKeepsOneRowWithTheSecondPath)
{
    HistoryStore store (dbFile);
    auto first = makeRecord (shaOf (7), "/a/Take 1.wav");
    auto second = makeRecord (shaOf (7), "/b/Final Master.wav");
    second.set ("lufs_i", -9.0, "LUFS");
    ASSERT_TRUE (test::storeAnalysis (store, first, "Profile A"));
    ASSERT_TRUE (test::storeAnalysis (store, second, "Profile B"));

    RawDb raw (dbFile);
    EXPECT_EQ (raw.rowCount(), 1);
    EXPECT_EQ (raw.column ("path", shaOf (7)), "/b/Final Master.wav");
    EXPECT_EQ (raw.column ("filename", shaOf (7)), "Final Master.wav");
    EXPECT_EQ (raw.column ("profile", shaOf (7)), "Profile B");
    EXPECT_DOUBLE_EQ (raw.column ("lufs_i", shaOf (7)).getDoubleValue(), -9.0);

    TrackRecord loaded;
    ASSERT_TRUE (store.loadByHash (shaOf (7), loaded));
    EXPECT_EQ (persistent (loaded), persistent (second));
}

TEST_F (HistoryFixture, LoudnessColumnTakesTheFirstLufsOrMinus200)
{
    HistoryStore store (dbFile);

    auto none = makeRecord (shaOf (1), "/x/none.wav");
    // Removing index 1 takes out the only lufs_i entry; the assertion below makes sure the right
    // one went.
    none.measurements.erase (none.measurements.begin() + 1); // drop "lufs_i"
    ASSERT_EQ (none.find ("lufs_i"), nullptr);

    auto twice = makeRecord (shaOf (2), "/x/twice.wav");
    // The appended -30 comes after the original -14.2 at index 1, so the column must show -14.2 to
    // prove that the first entry wins.
    twice.measurements.push_back ({ "lufs_i", -30.0, "LUFS", Status::none });

    ASSERT_TRUE (test::storeAnalysis (store, none, "p"));
    ASSERT_TRUE (test::storeAnalysis (store, twice, "p"));

    RawDb raw (dbFile);
    EXPECT_DOUBLE_EQ (raw.column ("lufs_i", shaOf (1)).getDoubleValue(), -200.0);
    EXPECT_DOUBLE_EQ (raw.column ("lufs_i", shaOf (2)).getDoubleValue(), -14.2);

    // "none" appears only in the first path, so exactly one hit comes back, and its loudness is
    // the same sentinel that the column holds.
    const auto hits = store.searchByName ("none", 10);
    ASSERT_EQ (hits.size(), 1u);
    EXPECT_DOUBLE_EQ (hits[0].lufsI, -200.0);
}

TEST_F (HistoryFixture, EmptyShaWritesNothingAndLoadsNothing)
{
    HistoryStore store (dbFile);
    // A write without a SHA-256 is left out of the batch: nothing is written, and nothing failed.
    EXPECT_TRUE (test::storeAnalysis (store, makeRecord ({}, "/x/unhashed.wav"), "p"));
    // A verdict for an empty key counts as success too, and it also writes no row.
    EXPECT_TRUE (test::storeVerdictOf (store, {}, Verdict::pass, "n"));
    EXPECT_EQ (RawDb (dbFile).rowCount(), 0);

    auto record = makeRecord (shaOf (5), "/x/kept.wav");
    const auto expected = persistent (record);
    // An empty key never matches. The load returns false and leaves the out-record exactly as it
    // was.
    EXPECT_FALSE (store.loadByHash ({}, record));
    EXPECT_EQ (persistent (record), expected);
}

TEST_F (HistoryFixture, UnknownShaLeavesTheRecordUntouched)
{
    HistoryStore store (dbFile);
    ASSERT_TRUE (test::storeAnalysis (store, makeRecord (shaOf (1), "/x/stored.wav"), "p"));

    auto record = makeRecord (shaOf (2), "/x/fresh.wav");
    record.verdict = Verdict::hold;
    const auto expected = persistent (record);
    EXPECT_FALSE (store.loadByHash (shaOf (2), record));
    EXPECT_EQ (persistent (record), expected);
    // Two values means the overview set by makeRecord is still there.
    EXPECT_EQ (record.overview.size(), 2u);
}

TEST_F (HistoryFixture, VerdictChangeReachesColumnAndRecordAndKeepsEverythingElse)
{
    HistoryStore store (dbFile);
    const auto original = makeRecord (shaOf (3), "/x/song.wav");
    ASSERT_TRUE (test::storeAnalysis (store, original, "p"));

    RawDb raw (dbFile);
    // The storing time is read before the verdict so the test can check that a verdict change
    // leaves it alone.
    const auto stampBefore = raw.column ("timestamp", shaOf (3));

    // The notes mix non-ASCII text, an apostrophe and double quotes, so they must survive both the
    // column and the JSON inside record_json unchanged.
    const auto notes = juce::String::fromUTF8 ("Fade too short \xe2\x80\x94 ask client; it's \"urgent\"");
    ASSERT_TRUE (test::storeVerdictOf (store, shaOf (3), Verdict::fix, notes));

    EXPECT_EQ (raw.column ("verdict", shaOf (3)), "fix");
    EXPECT_EQ (raw.column ("notes", shaOf (3)), notes);
    EXPECT_EQ (raw.column ("path", shaOf (3)), "/x/song.wav");
    // A verdict updates only the verdict and notes. The analysis time and path stay as they were.
    EXPECT_EQ (raw.column ("timestamp", shaOf (3)), stampBefore);

    TrackRecord loaded;
    ASSERT_TRUE (store.loadByHash (shaOf (3), loaded));
    auto expected = original;
    expected.verdict = Verdict::fix;
    expected.notes = notes;
    EXPECT_EQ (persistent (loaded), persistent (expected));
}

TEST_F (HistoryFixture, DamagedRecordJsonMakesTheLoadFail)
{
    struct Case
    {
        const char* name;
        juce::String json;
    };
    const Case cases[] = {
        { "not JSON", "{\"file\": {\"sha256\": " },
        { "plain text", "garbage" },
        { "empty text", "" },
        { "JSON array", "[1, 2, 3]" },
        { "object without file", "{\"verdict\": \"pass\"}" },
        { "another content's record", json::toString (makeRecord (shaOf (8), "/x/other.wav"), false) },
        // Its own record, with 100,000 arrays inside each other beside the file facts.
        { "nested 100,000 deep",
          json::toString (makeRecord (shaOf (4), "/x/damaged.wav"), false).replace ("\"notes\": ", "\"deep\": " + juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000) + ", \"notes\": ") },
    };

    // This confirms that the replace found "notes" and inserted the nesting. Without it the last
    // case would be an intact record, and its load would succeed.
    ASSERT_TRUE (std::end (cases)[-1].json.contains ("\"deep\": [[["));

    HistoryStore store (dbFile);
    RawDb raw (dbFile);
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each pass stores the row again, which replaces the damaged JSON left by the previous
        // case before this case's text is written in.
        ASSERT_TRUE (test::storeAnalysis (store, makeRecord (shaOf (4), "/x/damaged.wav"), "p"));
        // The store is bypassed through the raw connection with bound values, so the exact text,
        // even an empty string, lands in the column.
        raw.query ("UPDATE analyses SET record_json = ? WHERE sha256 = ?", { c.json, shaOf (4) });
        ASSERT_EQ (raw.column ("record_json", shaOf (4)), c.json);

        // A fresh analysis in the out-record must survive the failed load.
        auto fresh = makeRecord (shaOf (4), "/y/fresh analysis.wav");
        fresh.verdict = Verdict::pass;
        const auto expected = persistent (fresh);
        EXPECT_FALSE (store.loadByHash (shaOf (4), fresh));
        EXPECT_EQ (persistent (fresh), expected);
        // The two-value overview shows that the failed load did not clear the display arrays
        // either.
        EXPECT_EQ (fresh.overview.size(), 2u);

        // The verdict still reaches the row's columns; the unreadable JSON is left as it was.
        EXPECT_TRUE (test::storeVerdictOf (store, shaOf (4), Verdict::hold, "check"));
        EXPECT_EQ (raw.column ("verdict", shaOf (4)), "hold");
        EXPECT_EQ (raw.column ("record_json", shaOf (4)), c.json);
    }
}

TEST_F (HistoryFixture, ParentThatIsARegularFileLeavesTheStoreClosed)
{
    auto blocker = dir.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    HistoryStore store (blocker.getChildFile ("history.sqlite"));
    // Why, in SQLite's words, and where.
    EXPECT_TRUE (store.getLastError().contains (blocker.getChildFile ("history.sqlite").getFullPathName())) << store.getLastError();
    // The error quotes SQLite's own message next to the full path.
    EXPECT_TRUE (store.getLastError().contains ("unable to open database file")) << store.getLastError();
    auto record = makeRecord (shaOf (1), "/x/a.wav");
    const auto expected = persistent (record);

    // Every operation on a store that never opened returns false or an empty result instead of
    // throwing. A direct statement reports that the database is not open.
    EXPECT_FALSE (store.exec ("SELECT 1"));
    EXPECT_TRUE (store.getLastError().endsWith ("is not open")) << store.getLastError();
    EXPECT_FALSE (test::storeAnalysis (store, record, "p"));
    EXPECT_FALSE (store.loadByHash (shaOf (1), record));
    EXPECT_EQ (persistent (record), expected);
    EXPECT_FALSE (test::storeVerdictOf (store, shaOf (1), Verdict::pass, ""));
    EXPECT_TRUE (store.searchByName ("%", 10).empty());

    // The blocking file must be left in place with its text unchanged.
    EXPECT_TRUE (blocker.existsAsFile());
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
}

TEST_F (HistoryFixture, FileThatIsNotADatabaseIsNeverTouched)
{
    ASSERT_TRUE (dbFile.getParentDirectory().createDirectory());
    juce::MemoryBlock garbage (1024);
    // A fixed seed makes the bytes the same on every run.
    juce::Random random (20240611);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());
    ASSERT_TRUE (dbFile.replaceWithData (garbage.getData(), garbage.getSize()));

    {
        HistoryStore store (dbFile);
        auto record = makeRecord (shaOf (1), "/x/a.wav");
        const auto expected = persistent (record);

        // Opening the file succeeds, but the first statement reads the header and fails.
        EXPECT_FALSE (store.exec ("SELECT COUNT(*) FROM analyses"));
        EXPECT_TRUE (store.getLastError().contains ("file is not a database")) << store.getLastError();
        EXPECT_FALSE (test::storeAnalysis (store, record, "p"));
        // A failed batch error names how many analyses could not be stored and adds SQLite's
        // reason.
        EXPECT_TRUE (store.getLastError().contains ("could not store 1 analysis")) << store.getLastError();
        EXPECT_TRUE (store.getLastError().contains ("file is not a database")) << store.getLastError();
        EXPECT_FALSE (store.loadByHash (shaOf (1), record));
        EXPECT_EQ (persistent (record), expected);
        EXPECT_FALSE (test::storeVerdictOf (store, shaOf (1), Verdict::pass, ""));
        EXPECT_TRUE (store.searchByName ("%", 10).empty());
        EXPECT_TRUE (store.getLastError().contains ("file is not a database")) << store.getLastError();
    }

    // This reads the file after the store's scope has closed, so anything the store writes on
    // destruction is included in the comparison.
    juce::MemoryBlock after;
    ASSERT_TRUE (dbFile.loadFileAsData (after));
    EXPECT_TRUE (after == garbage);
}

TEST_F (HistoryFixture, TwoStoresOnOneFileWritingInTurnLoseNothing)
{
    HistoryStore a (dbFile);
    HistoryStore b (dbFile);

    for (int n = 1; n <= 6; ++n)
    {
        SCOPED_TRACE (n);
        // Odd keys go through a and even keys through b.
        auto& writer = (n % 2 == 1) ? a : b;
        ASSERT_TRUE (test::storeAnalysis (writer, makeRecord (shaOf (n), "/x/track " + juce::String (n) + ".wav"), "p"));
    }
    // Each store sets a verdict on a row the other one wrote.
    ASSERT_TRUE (test::storeVerdictOf (b, shaOf (1), Verdict::pass, "from b"));
    ASSERT_TRUE (test::storeVerdictOf (a, shaOf (2), Verdict::fail, "from a"));

    for (int n = 1; n <= 6; ++n)
    {
        SCOPED_TRACE (n);
        for (auto* reader : { &a, &b })
        {
            TrackRecord r;
            ASSERT_TRUE (reader->loadByHash (shaOf (n), r));
            EXPECT_EQ (r.file.path, "/x/track " + juce::String (n) + ".wav");
        }
    }
    TrackRecord one, two;
    ASSERT_TRUE (a.loadByHash (shaOf (1), one));
    ASSERT_TRUE (b.loadByHash (shaOf (2), two));
    EXPECT_EQ (one.verdict, Verdict::pass);
    EXPECT_EQ (one.notes, "from b");
    EXPECT_EQ (two.verdict, Verdict::fail);
    EXPECT_EQ (RawDb (dbFile).rowCount(), 6);
}

// Another program holding the database locked (a second instance in the middle of a write, a
// database browser) is waited for only briefly: the store runs on the thread that draws the
// window. The failure says it will pass by itself, and the same write succeeds once the lock
// is gone. A store opened while the lock was held creates its table on that later write.
TEST_F (HistoryFixture, AnotherProgramsLockFailsFastAsTransientAndTheWriteSucceedsLater)
{
    // The false pass begins with an empty file, so the store opened under the lock has no table
    // yet and must create it on its later write.
    for (const bool schemaBeforeLock : { true, false })
    {
        SCOPED_TRACE (schemaBeforeLock ? "table exists" : "table created after the lock");
        dbFile.deleteFile();
        ASSERT_TRUE (dbFile.getParentDirectory().createDirectory());
        if (schemaBeforeLock)
        {
            HistoryStore first (dbFile);
            ASSERT_TRUE (test::storeAnalysis (first, makeRecord (shaOf (1), "/x/known.wav"), "p"));
        }
        else
        {
            // A zero-byte file opens as an empty database with no tables.
            ASSERT_TRUE (dbFile.create());
        }

        sqlite3* other = nullptr;
        ASSERT_EQ (sqlite3_open_v2 (dbFile.getFullPathName().toRawUTF8(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // The other connection writes a table of its own before locking, so the file holds a real
        // schema even when the store has not created one.
        ASSERT_EQ (sqlite3_exec (other, "CREATE TABLE IF NOT EXISTS other (x)", nullptr, nullptr, nullptr), SQLITE_OK);
        // An exclusive transaction blocks every other connection from reading or writing until the
        // commit below.
        ASSERT_EQ (sqlite3_exec (other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        const auto opened = std::chrono::steady_clock::now();
        HistoryStore store (dbFile);
        const auto record = makeRecord (shaOf (2), "/x/late.wav");
        EXPECT_FALSE (test::storeAnalysis (store, record, "p"));
        // Under one second is the test's bound on how long the store may wait for the lock before
        // giving up.
        EXPECT_LT (std::chrono::steady_clock::now() - opened, std::chrono::seconds (1));
        EXPECT_TRUE (store.lastFailureIsTransient()) << store.getLastError();
        // getLastReason holds SQLite's message on its own, while getLastError also carries the
        // store's context.
        EXPECT_EQ (store.getLastReason(), "database is locked");
        EXPECT_TRUE (store.getLastError().contains ("could not store 1 analysis")) << store.getLastError();

        // A lookup that cannot read is a failure, not a missing row.
        TrackRecord out;
        // Even a read is blocked by the exclusive lock, so the load must report a failure, with a
        // transient reason, instead of a missing row.
        EXPECT_FALSE (store.loadByHash (shaOf (1), out));
        EXPECT_TRUE (store.lastFailureIsTransient()) << store.getLastError();
        EXPECT_FALSE (test::storeVerdictOf (store, shaOf (1), Verdict::pass, ""));
        EXPECT_TRUE (store.lastFailureIsTransient()) << store.getLastError();

        ASSERT_EQ (sqlite3_exec (other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close (other);

        // After the lock is released, the same write succeeds without the store being reopened,
        // and the reason and transient flag are cleared.
        EXPECT_TRUE (test::storeAnalysis (store, record, "p")) << store.getLastError();
        EXPECT_TRUE (store.getLastReason().isEmpty());
        EXPECT_FALSE (store.lastFailureIsTransient());
        ASSERT_TRUE (store.loadByHash (shaOf (2), out));
        EXPECT_EQ (out.file.path, "/x/late.wav");
        // Key 1 was stored only in the pass whose table existed before the lock.
        EXPECT_EQ (store.loadByHash (shaOf (1), out), schemaBeforeLock);
        EXPECT_TRUE (store.getLastError().isEmpty()) << store.getLastError(); // no row is no failure
    }
}

// A file that is not a database, or a database whose pages were damaged: writes fail with
// SQLite's own reason, and trying again would not help.
TEST_F (HistoryFixture, ADamagedDatabaseFailsItsWritesForGood)
{
    // Each case damages the file in its own way before a store opens it. Both a single write and a
    // batch must then fail with SQLite's reason and must not be marked transient.
    struct Case
    {
        const char* name;
        const char* reason;
        std::function<void (const juce::File&)> damage;
    };
    const Case cases[] = {
        { "not a database", "file is not a database",
          [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText (juce::String::repeatedString ("not a database ", 300))); } },
        { "pages overwritten", "database disk image is malformed",
          [] (const juce::File& f) {
              {
                  // Two hundred full records make the file span many pages, so the overwrite below
                  // falls inside table data.
                  HistoryStore filler (f);
                  for (int n = 1; n <= 200; ++n)
                      ASSERT_TRUE (test::storeAnalysis (filler, makeRecord (shaOf (n), "/x/" + juce::String (n) + ".wav"), "p"));
              }
              juce::FileOutputStream out (f);
              ASSERT_TRUE (out.openedOk());
              // Writing starts at byte 12288, after three 4096-byte pages, so the header survives
              // and SQLite reports malformed pages instead of a foreign file.
              ASSERT_TRUE (out.setPosition (3 * 4096));
              juce::MemoryBlock junk (4 * 4096);
              // 0xff over four whole pages leaves no valid page structure in that range.
              junk.fillWith (0xff);
              ASSERT_TRUE (out.write (junk.getData(), junk.getSize()));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dbFile.deleteFile();
        ASSERT_TRUE (dbFile.getParentDirectory().createDirectory());
        c.damage (dbFile);

        HistoryStore store (dbFile);
        EXPECT_FALSE (test::storeAnalysis (store, makeRecord (shaOf (999), "/x/new.wav"), "p"));
        EXPECT_EQ (store.getLastReason(), c.reason) << store.getLastError();
        EXPECT_FALSE (store.lastFailureIsTransient());

        // The third field is false for an analysis and true for a verdict write, as analysisOf and
        // verdictOf set it. The batch mixes both kinds, so both paths meet the damage.
        std::vector<HistoryStore::Write> writes { { makeRecord (shaOf (999), "/x/new.wav"), "p", false },
                                                  { makeRecord (shaOf (998), "/x/set.wav"), "p", true } };
        EXPECT_FALSE (store.storeMany (writes));
        EXPECT_EQ (store.getLastReason(), c.reason) << store.getLastError();
        EXPECT_FALSE (store.lastFailureIsTransient());
    }
}

//==============================================================================
// storeMany: a batch of analyses and verdicts in one transaction.

HistoryStore::Write analysisOf (int n, const juce::String& path)
{
    // An analysis write has empty notes and a loudness of -9, so the row's loudness shows whether
    // this analysis or the earlier one, at -14.2, is the one stored.
    auto record = makeRecord (shaOf (n), path);
    record.notes = {};
    record.set ("lufs_i", -9.0, "LUFS");
    return { record, "Batch", false };
}

HistoryStore::Write verdictOf (int n, const juce::String& path, Verdict verdict, const juce::String& notes)
{
    // A verdict write carries its own verdict and notes and the same -9 loudness. A row that keeps
    // -14.2 after it therefore shows the verdict left the stored analysis in place.
    auto record = makeRecord (shaOf (n), path);
    record.verdict = verdict;
    record.notes = notes;
    record.set ("lufs_i", -9.0, "LUFS");
    return { record, "Batch", true };
}

// An analysis keeps the verdict and notes its audio's row holds (its own only without a row) and
// replaces the rest; the engineer's verdict replaces the row's verdict and notes and keeps its
// analysis, or stores the whole record without a row. Writes run in order, so an analysis after a
// verdict keeps that verdict. Each analysis's record says what it was stored with.
TEST_F (HistoryFixture, StoreManyKeepsStoredVerdictsForAnalysesAndWritesTheEngineersOwn)
{
    struct Row
    {
        const char* path;
        Verdict verdict;
        const char* notes;
        double lufs;
    };
    struct Case
    {
        const char* name;
        // Documents the row stored before the batch when rowBefore is set, so the expected columns
        // in each case can be read against it.
        bool rowBefore; ///< a row stored before: "/old/take.wav", HOLD, "check the fade", -14.2
        std::vector<HistoryStore::Write> writes;
        Row after;
        std::vector<Verdict> recordVerdicts; ///< each write's record after the call
    };
    const juce::String fresh = "/new/take.wav";
    // Reading the "verdict over a row" case: the verdict brings pass and "ok" but keeps the
    // earlier row's path and its -14.2 loudness. In "analysis, then verdict" the analysis first
    // takes the stored HOLD, then the verdict replaces it with FIX and keeps the new path and -9.
    Case cases[] = {
        { "analysis over a row", true, { analysisOf (1, fresh) }, { "/new/take.wav", Verdict::hold, "check the fade", -9.0 }, { Verdict::hold } },
        { "analysis without a row", false, { analysisOf (1, fresh) }, { "/new/take.wav", Verdict::unset, "", -9.0 }, { Verdict::unset } },
        { "verdict over a row", true, { verdictOf (1, fresh, Verdict::pass, "ok") }, { "/old/take.wav", Verdict::pass, "ok", -14.2 }, { Verdict::pass } },
        { "verdict without a row", false, { verdictOf (1, fresh, Verdict::pass, "ok") }, { "/new/take.wav", Verdict::pass, "ok", -9.0 }, { Verdict::pass } },
        { "verdict, then analysis", true, { verdictOf (1, "/x/a.wav", Verdict::fail, "no"), analysisOf (1, fresh) }, { "/new/take.wav", Verdict::fail, "no", -9.0 }, { Verdict::fail, Verdict::fail } },
        { "analysis, then verdict", true, { analysisOf (1, fresh), verdictOf (1, "/x/a.wav", Verdict::fix, "redo") }, { "/new/take.wav", Verdict::fix, "redo", -9.0 }, { Verdict::hold, Verdict::fix } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dbFile.deleteFile();
        // Each case starts from a deleted file, so the store creates a fresh table and only
        // rowBefore decides whether a row already exists.
        HistoryStore store (dbFile);
        if (c.rowBefore)
        {
            auto known = makeRecord (shaOf (1), "/old/take.wav");
            known.verdict = Verdict::hold;
            known.notes = "check the fade";
            ASSERT_TRUE (test::storeAnalysis (store, known, "Earlier"));
        }

        ASSERT_TRUE (store.storeMany (c.writes)) << store.getLastError();
        ASSERT_EQ (c.writes.size(), c.recordVerdicts.size());
        // storeMany rewrites the records in the vector it is given, so each record reports the
        // verdict it was stored with.
        for (size_t i = 0; i < c.writes.size(); ++i)
            EXPECT_EQ (c.writes[i].record.verdict, c.recordVerdicts[i]) << i;

        // The raw connection is opened after the batch, so it reads only committed data.
        RawDb raw (dbFile);
        EXPECT_EQ (raw.rowCount(), 1);
        EXPECT_EQ (raw.column ("path", shaOf (1)), c.after.path);
        EXPECT_EQ (raw.column ("verdict", shaOf (1)), toString (c.after.verdict));
        EXPECT_EQ (raw.column ("notes", shaOf (1)), c.after.notes);
        EXPECT_DOUBLE_EQ (raw.column ("lufs_i", shaOf (1)).getDoubleValue(), c.after.lufs);

        TrackRecord loaded;
        ASSERT_TRUE (store.loadByHash (shaOf (1), loaded));
        EXPECT_EQ (loaded.file.path, c.after.path);
        EXPECT_EQ (loaded.verdict, c.after.verdict);
        EXPECT_EQ (loaded.notes, c.after.notes);
    }
}

// A whole batch is one transaction: one change of the file, however many rows. Writes without a
// SHA-256 are left out; an empty batch writes nothing.
TEST_F (HistoryFixture, StoreManyCommitsOnce)
{
    HistoryStore store (dbFile);
    std::vector<HistoryStore::Write> none;
    // changeCounter reads a counter of the database file, and the test requires it to move by
    // exactly one for a whole batch.
    const auto start = changeCounter (dbFile);
    // An empty batch succeeds without starting a write, so the counter does not move.
    ASSERT_TRUE (store.storeMany (none));
    EXPECT_EQ (changeCounter (dbFile), start);

    std::vector<HistoryStore::Write> writes;
    // The batch holds 50 keyed writes, with every fifth (10 in all) a verdict and the other 40
    // analyses. Key 10 is a verdict with pass, and key 7 is an analysis under the "Batch" profile.
    for (int n = 1; n <= 50; ++n)
        writes.push_back (n % 5 == 0 ? verdictOf (n, "/x/" + juce::String (n) + ".wav", Verdict::pass, "")
                                     : analysisOf (n, "/x/" + juce::String (n) + ".wav"));
    writes.push_back (analysisOf (0, "/x/unhashed.wav"));
    // The extra write with an empty hash is skipped, so the row count stays at 50 and the batch
    // still succeeds.
    writes.back().record.file.sha256 = {};

    ASSERT_TRUE (store.storeMany (writes)) << store.getLastError();
    EXPECT_EQ (changeCounter (dbFile) - start, 1u);
    RawDb raw (dbFile);
    EXPECT_EQ (raw.rowCount(), 50);
    EXPECT_EQ (raw.column ("profile", shaOf (7)), "Batch");
    EXPECT_EQ (raw.column ("verdict", shaOf (10)), "pass");
}

// Another connection holding a lock, whether for writing, for reading too, or only as a reader in
// the middle of a read: nothing of the batch is written, the records are as they were, the failure
// passes by itself, and the same batch succeeds once the lock is gone.
TEST_F (HistoryFixture, StoreManyUnderAnotherConnectionsLockWritesNothing)
{
    // These are three ways to hold a lock: a reserved write lock, an exclusive lock, and a
    // deferred transaction that holds a shared lock once its SELECT has read.
    const std::vector<std::vector<const char*>> locks { { "BEGIN IMMEDIATE" },
                                                        { "BEGIN EXCLUSIVE" },
                                                        { "BEGIN", "SELECT COUNT(*) FROM analyses" } };
    for (const auto& lock : locks)
    {
        SCOPED_TRACE (lock.back());
        dbFile.deleteFile();
        HistoryStore store (dbFile);
        auto known = makeRecord (shaOf (1), "/old/take.wav");
        known.verdict = Verdict::hold;
        ASSERT_TRUE (test::storeAnalysis (store, known, "Earlier"));

        RawDb other (dbFile);
        ASSERT_TRUE (other.ok());
        for (const auto* sql : lock)
            other.query (sql);

        std::vector<HistoryStore::Write> writes { analysisOf (1, "/new/take.wav"), verdictOf (2, "/new/two.wav", Verdict::pass, "ok") };
        EXPECT_FALSE (store.storeMany (writes));
        EXPECT_TRUE (store.lastFailureIsTransient()) << store.getLastError();
        EXPECT_EQ (store.getLastReason(), "database is locked");
        // The failed batch gives back the analysis record's own unset verdict. It does not keep
        // the HOLD it would have taken from the row.
        EXPECT_EQ (writes[0].record.verdict, Verdict::unset);

        other.query ("COMMIT");
        // This connection opens after the commit, so it sees the state the failed batch left
        // behind: one row, still on the old path.
        RawDb raw (dbFile);
        EXPECT_EQ (raw.rowCount(), 1);
        EXPECT_EQ (raw.column ("path", shaOf (1)), "/old/take.wav");

        ASSERT_TRUE (store.storeMany (writes)) << store.getLastError();
        // Retrying the same vector now succeeds, and only now does the analysis adopt the stored
        // HOLD.
        EXPECT_EQ (writes[0].record.verdict, Verdict::hold);
        EXPECT_EQ (raw.rowCount(), 2);
        EXPECT_EQ (raw.column ("path", shaOf (1)), "/new/take.wav");
        EXPECT_EQ (raw.column ("verdict", shaOf (2)), "pass");
    }
}

// A batch that fails inside its transaction (here a trigger refuses one row) writes nothing of
// itself: the rows written before the refusal are rolled back, the records are given back their
// own verdicts and notes, and no transaction stays open, so the next write succeeds and another
// connection can write too.
TEST_F (HistoryFixture, StoreManyRollsBackABatchThatFailsInside)
{
    // Each case installs, through another connection, a trigger that aborts on key 2 at a
    // different point in a batch. Whatever the position, the store must roll back the whole batch,
    // restore every record and release its lock.
    struct Case
    {
        const char* name;
        const char* trigger;
        std::vector<HistoryStore::Write> writes;
    };
    const auto refuse = [] (const char* when, int n) {
        // The trigger aborts with its own message, which the store must report as the failure
        // reason, marked not transient.
        return juce::String ("CREATE TRIGGER refuse ") + when + " ON analyses WHEN NEW.sha256 = '" + shaOf (n)
               + "' BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END";
    };
    // Insert refusals catch an analysis or a verdict that has no row yet. The update case stores
    // row 2 first so that the verdict on key 2 becomes an update.
    Case cases[] = {
        { "the last analysis refused", "BEFORE INSERT", { analysisOf (1, "/new/take.wav"), verdictOf (3, "/new/three.wav", Verdict::pass, "ok"), analysisOf (2, "/new/two.wav") } },
        { "a verdict without a row refused first", "BEFORE INSERT", { verdictOf (2, "/new/two.wav", Verdict::fail, "no"), analysisOf (1, "/new/take.wav") } },
        { "a verdict over a row refused in the middle", "BEFORE UPDATE", { analysisOf (1, "/new/take.wav"), verdictOf (2, "/new/two.wav", Verdict::fix, "redo"), analysisOf (3, "/new/three.wav") } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dbFile.deleteFile();
        HistoryStore store (dbFile);
        auto known = makeRecord (shaOf (1), "/old/take.wav");
        known.verdict = Verdict::hold;
        known.notes = "check the fade";
        ASSERT_TRUE (test::storeAnalysis (store, known, "Earlier"));
        if (juce::String (c.trigger) == "BEFORE UPDATE")
            ASSERT_TRUE (test::storeAnalysis (store, makeRecord (shaOf (2), "/old/two.wav"), "Earlier"));
        // The count is taken before the trigger exists, to compare against after the rollback.
        const int rowsBefore = RawDb (dbFile).rowCount();
        {
            RawDb other (dbFile);
            ASSERT_TRUE (other.exec (refuse (c.trigger, 2).toRawUTF8()));
        }

        // The verdicts and notes are copied before the call, because storeMany may adopt the
        // stored values into the records and must undo that on failure.
        std::vector<Verdict> verdictsBefore;
        std::vector<juce::String> notesBefore;
        for (const auto& w : c.writes)
        {
            verdictsBefore.push_back (w.record.verdict);
            notesBefore.push_back (w.record.notes);
        }

        EXPECT_FALSE (store.storeMany (c.writes));
        EXPECT_EQ (store.getLastReason(), "refused by a trigger") << store.getLastError();
        EXPECT_FALSE (store.lastFailureIsTransient());
        for (size_t i = 0; i < c.writes.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (c.writes[i].record.verdict, verdictsBefore[i]);
            EXPECT_EQ (c.writes[i].record.notes, notesBefore[i]);
        }

        RawDb raw (dbFile);
        // BEGIN IMMEDIATE succeeds only when no other connection holds a write lock, which proves
        // the failed batch closed its transaction.
        ASSERT_TRUE (raw.exec ("BEGIN IMMEDIATE")) << "the failed batch still holds the database";
        ASSERT_TRUE (raw.exec ("ROLLBACK"));
        EXPECT_EQ (raw.rowCount(), rowsBefore);
        EXPECT_EQ (raw.column ("path", shaOf (1)), "/old/take.wav");
        EXPECT_EQ (raw.column ("verdict", shaOf (1)), "hold");
        EXPECT_EQ (raw.column ("notes", shaOf (1)), "check the fade");
        // raw.column returns "<no row>" for a missing key. Key 3 was either written before the
        // refusal and rolled back, or never reached.
        EXPECT_EQ (raw.column ("path", shaOf (3)), "<no row>");

        std::vector<HistoryStore::Write> next { analysisOf (4, "/new/four.wav") };
        // A new batch on the same store must now succeed, with no stale transaction in its way.
        EXPECT_TRUE (store.storeMany (next)) << store.getLastError();
        EXPECT_EQ (raw.column ("path", shaOf (4)), "/new/four.wav");
    }
}

// A sign-off that meets another connection's lock would leave a transaction open, holding its
// lock: every later write of the store would fail, and the other connection could not write
// either. Whatever fails, the write is rolled back and the store is usable again once the other
// connection is done.
TEST_F (HistoryFixture, AFailedVerdictWriteLeavesNoTransactionOpen)
{
    // In each case another connection blocks the verdict write, once while holding a shared lock
    // mid-read and once while holding the write lock. The verdict write must fail with a transient
    // lock reason and leave nothing locked behind.
    const struct
    {
        const char* name;
        std::vector<const char*> lock;
    } cases[] = {
        { "a reader in the middle of a read", { "BEGIN", "SELECT COUNT(*) FROM analyses" } },
        { "a writer (the begin fails)", { "BEGIN IMMEDIATE" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dbFile.deleteFile();
        HistoryStore store (dbFile);
        ASSERT_TRUE (test::storeAnalysis (store, makeRecord (shaOf (1), "/x/song.wav"), "p"));

        {
            RawDb other (dbFile);
            for (const auto* sql : c.lock)
                other.query (sql);

            // The verdict write fails while the lock is held, and the other connection commits
            // inside the same scope.
            EXPECT_FALSE (test::storeVerdictOf (store, shaOf (1), Verdict::fail, "too loud"));
            EXPECT_TRUE (store.lastFailureIsTransient()) << store.getLastError();
            EXPECT_EQ (store.getLastReason(), "database is locked");
            other.query ("COMMIT");
        }

        RawDb raw (dbFile);
        // The failed verdict never reached the row.
        EXPECT_EQ (raw.column ("verdict", shaOf (1)), "unset");
        // If the store had left its transaction open, this would fail with the database still
        // locked.
        ASSERT_TRUE (raw.exec ("BEGIN IMMEDIATE")) << "the store still holds its lock";
        ASSERT_TRUE (raw.exec ("ROLLBACK"));

        EXPECT_TRUE (test::storeVerdictOf (store, shaOf (1), Verdict::pass, "approved")) << store.getLastError();
        EXPECT_EQ (raw.column ("verdict", shaOf (1)), "pass");
        EXPECT_EQ (raw.column ("notes", shaOf (1)), "approved");
    }
}

// Each row keeps the time its verdict was given. A verdict given before the stored one is not
// stored, whether it is written alone or behind another audio's analysis in the same batch: the
// record of a passed-over write then carries the stored verdict. A time not known (0, or a row an earlier version wrote) is older than
// any known one; equal times go to the later write. An analysis keeps the row's verdict time.
TEST_F (HistoryFixture, AVerdictGivenBeforeTheStoredOneIsNotStored)
{
    // Each case pairs the time of the stored HOLD with the time of a new FAIL and states whether
    // the FAIL wins. Known times compare as numbers, equal times go to the new write, and an
    // unknown time (0 or NULL) loses to any known one.
    struct Case
    {
        const char* name;
        juce::int64 storedMs; ///< the row's verdict (HOLD): when it was given, 0 for not known
        juce::int64 givenMs;  ///< the new verdict (FAIL)
        bool stored;
    };
    const Case cases[] = {
        { "given later", 2000, 3000, true },
        { "given at the same time", 2000, 2000, true },
        { "given earlier", 2000, 1000, false },
        { "time not known, over a known one", 2000, 0, false },
        { "over a verdict whose time is not known", 0, 1000, true },
        { "neither time known", 0, 0, true },
    };

    // The second pass places the verdict behind another key's analysis in the same batch, so the
    // time check must also work mid-batch.
    for (const bool behindAnother : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (behindAnother ? "behind another analysis: " : "alone: ") + c.name);
            dbFile.deleteFile();
            HistoryStore store (dbFile);
            ASSERT_TRUE (test::storeAnalysis (store, makeRecord (shaOf (1), "/old/take.wav"), "Earlier"));
            if (c.storedMs > 0)
            {
                // The fifth argument gives the time the verdict was given, in milliseconds.
                ASSERT_TRUE (test::storeVerdictOf (store, shaOf (1), Verdict::hold, "check the fade", c.storedMs));
            }
            else
            {
                // A row with an unknown time can only be made by writing NULL directly, since the
                // store is not asked to do it here.
                RawDb (dbFile).query ("UPDATE analyses SET verdict = 'hold', notes = 'check the fade', verdict_time = NULL");
            }

            // An analysis landing in between keeps the verdict and its time.
            std::vector<HistoryStore::Write> analysis { analysisOf (1, "/new/take.wav") };
            // An analysis between the two verdicts must keep both the stored verdict and its time,
            // or the comparison below would use the wrong time.
            ASSERT_TRUE (store.storeMany (analysis)) << store.getLastError();

            std::vector<HistoryStore::Write> writes;
            if (behindAnother)
                writes.push_back (analysisOf (2, "/new/other.wav"));
            writes.push_back (verdictOf (1, "/new/take.wav", Verdict::fail, "too loud"));
            auto& verdict = writes.back();
            verdict.verdictGivenMs = c.givenMs;
            ASSERT_TRUE (store.storeMany (writes)) << store.getLastError();
            // A passed-over verdict is not a failure, so the batch succeeds with no error.
            EXPECT_TRUE (store.getLastError().isEmpty()) << store.getLastError();
            EXPECT_EQ (verdict.passedOver, ! c.stored);
            EXPECT_EQ (verdict.record.verdict, c.stored ? Verdict::fail : Verdict::hold);
            EXPECT_EQ (verdict.record.notes, c.stored ? "too loud" : "check the fade");

            RawDb raw (dbFile);
            const auto expectedMs = c.stored ? c.givenMs : c.storedMs;
            EXPECT_EQ (raw.column ("verdict", shaOf (1)), c.stored ? "fail" : "hold");
            EXPECT_EQ (raw.column ("notes", shaOf (1)), c.stored ? "too loud" : "check the fade");
            // The time expected for each case, traced: "neither time known" stores the new write
            // with time 0, which reads back as NULL, shown as "<null>". "time not known, over a
            // known one" keeps 2000.
            EXPECT_EQ (raw.column ("verdict_time", shaOf (1)), expectedMs > 0 ? juce::String (expectedMs) : "<null>");
            // The path follows the analysis in between, whichever verdict wins.
            EXPECT_EQ (raw.column ("path", shaOf (1)), "/new/take.wav");
            TrackRecord loaded;
            ASSERT_TRUE (store.loadByHash (shaOf (1), loaded));
            EXPECT_EQ (loaded.verdict, c.stored ? Verdict::fail : Verdict::hold);
        }
    }
}

// A database an earlier version made has no verdict-time column: opening it adds one (unknown for
// every row) and keeps every row readable; a second store opening it finds the column there.
TEST_F (HistoryFixture, AnEarlierVersionsDatabaseGainsTheVerdictTime)
{
    // The test builds a database the way the older table layout had it, with no verdict_time
    // column, then opens it with the store.
    ASSERT_TRUE (dbFile.getParentDirectory().createDirectory());
    auto old = makeRecord (shaOf (1), "/old/take.wav");
    old.verdict = Verdict::pass;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ (sqlite3_open (dbFile.getFullPathName().toRawUTF8(), &raw), SQLITE_OK);
        // Single quotes inside the JSON are doubled to fit a SQL string literal. The ten values
        // match the ten columns of the older table.
        const auto insert = "INSERT INTO analyses VALUES ('" + shaOf (1) + "', '/old/take.wav', 'take.wav', 'p', '0.4.5', 1, "
                                                                           "-14.2, 'pass', 'first pass', '"
                            + json::toString (old, false).replace ("'", "''") + "')";
        for (const auto& sql : { juce::String ("CREATE TABLE analyses (  sha256 TEXT PRIMARY KEY,  path TEXT NOT NULL,  "
                                               "filename TEXT NOT NULL,  profile TEXT,  engine_version TEXT,  timestamp INTEGER,  "
                                               "lufs_i REAL,  verdict TEXT,  notes TEXT,  record_json TEXT NOT NULL)"),
                                 insert })
            ASSERT_EQ (sqlite3_exec (raw, sql.toRawUTF8(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg (raw);
        sqlite3_close (raw);
    }

    {
        HistoryStore store (dbFile);
        // Adding the column must not be reported as an error.
        EXPECT_TRUE (store.getLastError().isEmpty()) << store.getLastError();
        RawDb raw (dbFile);
        // The added column reads as NULL for the row that was already there.
        EXPECT_EQ (raw.column ("verdict_time", shaOf (1)), "<null>");
        TrackRecord loaded;
        ASSERT_TRUE (store.loadByHash (shaOf (1), loaded));
        // The row written by hand loads into the same persistent record that was built for it.
        EXPECT_EQ (persistent (loaded), persistent (old));

        std::vector<HistoryStore::Write> writes { verdictOf (1, "/x.wav", Verdict::fail, "redo") };
        // A write with a known time must fill the new column.
        writes[0].verdictGivenMs = 5000;
        ASSERT_TRUE (store.storeMany (writes)) << store.getLastError();
        EXPECT_EQ (raw.column ("verdict_time", shaOf (1)), "5000");
    }

    // The second open finds the column already there and must not fail trying to add it again.
    HistoryStore again (dbFile);
    EXPECT_TRUE (again.getLastError().isEmpty()) << again.getLastError();
    EXPECT_TRUE (test::storeAnalysis (again, makeRecord (shaOf (2), "/new/two.wav"), "p")) << again.getLastError();
    EXPECT_EQ (RawDb (dbFile).rowCount(), 2);
}

TEST_F (HistoryFixture, SearchByNameNewestFirstWithLimitAndWildcards)
{
    // A search returns matches ordered from the newest stored timestamp and stops at the limit.
    HistoryStore store (dbFile);
    RawDb raw (dbFile);

    // Five matching rows with distinct, known storing times, and one that does not match.
    for (int n = 1; n <= 5; ++n)
    {
        ASSERT_TRUE (test::storeAnalysis (store, makeRecord (shaOf (n), "/album/Track " + juce::String (n) + ".wav"), "Vinyl"));
        // The timestamps are set by hand to n * 1000 so the order is known. The row with 500 below
        // ranks after all of them.
        raw.query ("UPDATE analyses SET timestamp = ? WHERE sha256 = ?", { juce::String (n * 1000), shaOf (n) });
    }
    // The path contains quotes and SQL keywords, which can only be matched as plain bound text.
    const auto hostile = juce::String ("/x/it's'; DROP TABLE analyses; --.wav");
    ASSERT_TRUE (test::storeAnalysis (store, makeRecord (shaOf (6), hostile), "p"));
    raw.query ("UPDATE analyses SET timestamp = 500 WHERE sha256 = ?", { shaOf (6) });

    // SQLite's LIKE ignores case for ASCII letters only, so "track" finds "Track".
    const auto three = store.searchByName ("track", 3); // ASCII letters match ignoring case
    ASSERT_EQ (three.size(), 3u);
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE (k);
        // The newest come first: k = 0 is track 5 at 5000, down to track 3 at 3000.
        const int n = 5 - k;
        EXPECT_EQ (three[(size_t) k].path, "/album/Track " + juce::String (n) + ".wav");
        EXPECT_EQ (three[(size_t) k].sha256, shaOf (n));
        EXPECT_EQ (three[(size_t) k].profile, "Vinyl");
        EXPECT_EQ (three[(size_t) k].timestamp, n * 1000);
        EXPECT_DOUBLE_EQ (three[(size_t) k].lufsI, -14.2);
    }

    EXPECT_EQ (store.searchByName ("%", 100).size(), 6u);
    // An empty search text matches every row, just as "%" does.
    EXPECT_EQ (store.searchByName ("", 100).size(), 6u);
    // The underscore stands for exactly one character, and every path starts with "/album/". Five
    // hits therefore show that the text matches inside the path, not only at its start.
    EXPECT_EQ (store.searchByName ("Track _.wav", 100).size(), 5u);
    EXPECT_TRUE (store.searchByName ("nothing like it", 100).empty());

    // Text is bound, never spliced into the SQL.
    const auto hit = store.searchByName ("it's'; DROP", 10);
    ASSERT_EQ (hit.size(), 1u);
    EXPECT_EQ (hit[0].path, hostile);
    // After the hostile search all six rows are still there, so the table was not dropped.
    EXPECT_EQ (raw.rowCount(), 6);
}

// The default location lies under the data home, which is XDG_DATA_HOME when that is an absolute
// path and .local/share in the home folder otherwise.
TEST (HistoryLocation, FollowsXdgDataHome)
{
    // TempHome provides a temporary home folder for the test, and the default location is resolved
    // against it.
    test::TempHome home;
    const auto expected = home.file (".local/share/Kestrova/history.sqlite");
    EXPECT_EQ (HistoryStore::defaultLocation(), expected);

    ::setenv ("XDG_DATA_HOME", home.file ("elsewhere").getFullPathName().toRawUTF8(), 1);
    // The application's folder and file name are appended to the absolute XDG_DATA_HOME.
    EXPECT_EQ (HistoryStore::defaultLocation(), home.file ("elsewhere/Kestrova/history.sqlite"));

    for (const char* value : { "", "relative/data" })
    {
        SCOPED_TRACE (value);
        ::setenv ("XDG_DATA_HOME", value, 1);
        // An empty or relative value is ignored, as the XDG base directory rules require, and the
        // home fallback is used.
        EXPECT_EQ (HistoryStore::defaultLocation(), expected);
    }

    ::unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (HistoryStore::defaultLocation(), expected);

    {
        // A store at the default location creates the missing folders under the temporary home,
        // and its first write creates the file.
        HistoryStore store (HistoryStore::defaultLocation());
        EXPECT_TRUE (test::storeAnalysis (store, makeRecord (shaOf (1), "/x/a.wav"), "p"));
    }
    EXPECT_TRUE (expected.existsAsFile());
}

} // namespace
} // namespace kst
