// What the window does when its state files cannot be written: a history database that another
// program holds locked or that is damaged, and a last-session file that cannot be replaced.
// Results are handed over the way the scheduler's pool threads do it, with fixture records.

#include "app/MainComponent.h"

#include "model/Json.h"
#include "store/HistoryStore.h"
#include "ui/Tokens.h"

#include "HistoryConnection.h"
#include "HistoryRecords.h"
#include "TempHome.h"
#include "UiTestUtils.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kst::ui
{
namespace
{

using Clock = std::chrono::steady_clock;

void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Pumps the message loop until `done` holds or `seconds` have passed. */
bool pumpUntil (const std::function<bool()>& done, int seconds)
{
    const auto end = Clock::now() + std::chrono::seconds (seconds);
    while (Clock::now() < end)
    {
        pumpMessages();
        if (done())
            return true;
        juce::Thread::sleep (20);
    }
    return false;
}

using test::shaOf;

TrackRecord makeRecord (const juce::String& path, int n)
{
    auto r = test::historyRecord (path, n);
    r.set ("true_peak_dbtp", -1.5, "dBTP");
    r.overview = { -0.5f, 0.5f };
    return r;
}

/** Hands a finished analysis to the component as a pool thread does, then lets it land. */
void deliver (MainComponent& main, const TrackRecord& record)
{
    JobResult result;
    result.file = juce::File (record.file.path);
    result.record = record;
    result.ok = true;
    main.jobCompleted (result);
}

//==============================================================================
// Another program holds the history locked while results land: the window is not held up, the
// rows are there, the status line says the analyses wait, and once the lock is gone they are
// stored by the retry. A verdict stored earlier for the same audio still comes back, and a
// verdict the engineer sets meanwhile is the one that ends up in the history.
TEST (MainComponentHistory, ALockedHistoryHoldsNothingUpAndIsWrittenOnceReleased)
{
    test::TempHome home;
    const auto db = HistoryStore::defaultLocation();
    {
        HistoryStore earlier (db);
        auto known = makeRecord ("/old/place/take 1.wav", 1);
        known.verdict = Verdict::hold;
        known.notes = "check the fade";
        ASSERT_TRUE (test::storeAnalysis (earlier, known, "Strict"));
    }

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    pumpMessages();

    test::HistoryConnection other (db);
    ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));

    const auto masters = home.file ("masters");
    const TrackRecord records[] = { makeRecord (masters.getChildFile ("take 1.wav").getFullPathName(), 1),
                                    makeRecord (masters.getChildFile ("take 2.wav").getFullPathName(), 2),
                                    makeRecord (masters.getChildFile ("take 3.wav").getFullPathName(), 3) };

    const auto t0 = Clock::now();
    for (const auto& r : records)
        deliver (main, r);
    pumpMessages();
    EXPECT_LT (Clock::now() - t0, std::chrono::seconds (1)) << "the results waited for the lock";

    ASSERT_EQ (main.getModel().tracks.size(), 3u);
    EXPECT_EQ (main.getNumWaitingForHistory(), 3);
    EXPECT_TRUE (main.getStatusText().contains ("History NOT written yet (database is locked) - 3 analyses waiting"))
        << main.getStatusText();

    // A verdict set while the history is locked: kept in the session and waiting with the
    // analyses, and said so, quickly.
    const auto t1 = Clock::now();
    main.setVerdictOn (2, Verdict::pass);
    EXPECT_LT (Clock::now() - t1, std::chrono::seconds (1));
    EXPECT_TRUE (main.getStatusText().startsWith ("take 3.wav verdict: PASS (not saved yet - the analysis history is busy; retrying)"))
        << main.getStatusText();
    EXPECT_TRUE (main.getStatusText().contains ("4 analyses waiting")) << main.getStatusText();

    const auto image = test::snapshot (main);
    EXPECT_TRUE (test::writePng (image, "main-window-history-locked.png"));
    // The long waiting message is drawn dim along the status line, well past its first words.
    const auto status = test::labelArea (main, main.getStatusText());
    ASSERT_FALSE (status.isEmpty());
    EXPECT_GT (test::pixelsNear (image, status.withTrimmedLeft (500), tokens::textDim, 24), 40);
    EXPECT_EQ (test::pixelsNear (image, status, tokens::fail, 40), 0);

    // A retry while the lock is still held is quick and keeps everything waiting.
    const auto t2 = Clock::now();
    main.retryHistoryWrites();
    EXPECT_LT (Clock::now() - t2, std::chrono::seconds (1));
    EXPECT_EQ (main.getNumWaitingForHistory(), 4);

    ASSERT_TRUE (other.exec ("COMMIT"));
    ASSERT_TRUE (pumpUntil ([&] { return main.getNumWaitingForHistory() == 0; }, 15)) << "the retry never ran";
    EXPECT_FALSE (main.getStatusText().contains ("History")) << main.getStatusText();

    // The verdict stored for take 1's audio came back into the session.
    EXPECT_EQ (main.getModel().tracks[0].verdict, Verdict::hold);
    EXPECT_EQ (main.getModel().tracks[0].notes, "check the fade");

    HistoryStore reader (db);
    const struct
    {
        int n;
        const char* name;
        Verdict verdict;
    } expected[] = { { 1, "take 1.wav", Verdict::hold }, { 2, "take 2.wav", Verdict::unset }, { 3, "take 3.wav", Verdict::pass } };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        TrackRecord stored;
        ASSERT_TRUE (reader.loadByHash (shaOf (e.n), stored));
        EXPECT_EQ (juce::File (stored.file.path).getFileName(), e.name);
        EXPECT_EQ (stored.verdict, e.verdict);
    }
}

// The verdict and notes that a waiting analysis finally carries are the ones the history holds when
// it is written, read again then: stored in an earlier run, or set meanwhile by another instance of
// the program. The database is locked either for writing only (reads still succeed, as while
// another instance writes) or for reading too; the result waits either first in line or behind
// another analysis.
TEST (MainComponentHistory, AWaitingAnalysisKeepsTheVerdictAndNotesTheHistoryHoldsWhenWritten)
{
    struct Case
    {
        const char* name;
        const char* lock;
        bool behindAnother;
        bool storedBefore; ///< HOLD and notes stored for the audio in an earlier run
        bool setMeanwhile; ///< another instance sets PASS while this one waits
    };
    const Case cases[] = {
        { "stored before, read lock, first", "BEGIN EXCLUSIVE", false, true, false },
        { "stored before, read lock, behind", "BEGIN EXCLUSIVE", true, true, false },
        { "stored before, write lock, first", "BEGIN IMMEDIATE", false, true, false },
        { "stored before, write lock, behind", "BEGIN IMMEDIATE", true, true, false },
        { "set meanwhile, read lock, first", "BEGIN EXCLUSIVE", false, false, true },
        { "set meanwhile, write lock, first", "BEGIN IMMEDIATE", false, false, true },
        { "set meanwhile, write lock, behind", "BEGIN IMMEDIATE", true, false, true },
        { "set meanwhile over a stored one, write lock, first", "BEGIN IMMEDIATE", false, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempHome home;
        const auto db = HistoryStore::defaultLocation();
        {
            HistoryStore earlier (db);
            auto known = makeRecord ("/old/place/take 1.wav", 1);
            if (c.storedBefore)
            {
                known.verdict = Verdict::hold;
                known.notes = "check the fade";
            }
            ASSERT_TRUE (test::storeAnalysis (earlier, known, "Strict"));
        }

        MainComponent main;
        main.setBounds (0, 0, 1280, 860);
        pumpMessages();

        test::HistoryConnection other (db);
        ASSERT_TRUE (other.exec (c.lock));

        const auto masters = home.file ("masters");
        if (c.behindAnother)
        {
            deliver (main, makeRecord (masters.getChildFile ("intro.wav").getFullPathName(), 9));
            pumpMessages();
            ASSERT_EQ (main.getNumWaitingForHistory(), 1);
        }
        const auto path = masters.getChildFile ("take 1.wav").getFullPathName();
        deliver (main, makeRecord (path, 1));
        pumpMessages();
        ASSERT_EQ (main.getNumWaitingForHistory(), c.behindAnother ? 2 : 1);

        ASSERT_TRUE (other.exec ("COMMIT"));
        if (c.setMeanwhile)
        {
            HistoryStore instanceA (db);
            ASSERT_TRUE (test::storeVerdictOf (instanceA, shaOf (1), Verdict::pass, "from the other instance"));
        }

        main.retryHistoryWrites();
        ASSERT_EQ (main.getNumWaitingForHistory(), 0);

        const auto verdict = c.setMeanwhile ? Verdict::pass : Verdict::hold;
        const juce::String notes = c.setMeanwhile ? "from the other instance" : "check the fade";

        const auto& track = main.getModel().tracks.back();
        ASSERT_EQ (track.file.path, path);
        EXPECT_EQ (track.verdict, verdict);
        EXPECT_EQ (track.notes, notes);

        HistoryStore reader (db);
        TrackRecord stored;
        ASSERT_TRUE (reader.loadByHash (shaOf (1), stored));
        EXPECT_EQ (stored.file.path, path) << "the new analysis was not stored";
        EXPECT_EQ (stored.verdict, verdict);
        EXPECT_EQ (stored.notes, notes);
    }
}

/** The names of the files and folders beside the history other than the database itself. */
juce::StringArray filesBeside (const juce::File& db)
{
    juce::StringArray names;
    for (const auto& f : db.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false))
        if (! f.getFileName().startsWith (db.getFileName()))
            names.add (f.getFileName());
    return names;
}

// The engineer sets a verdict while another program holds the history locked, then quits while it
// still does: the verdict and notes are kept beside the history and stored at the next start,
// whether the history had a row for the audio or its analysis was waiting too, and whether the
// lock is gone by then or only later. Nothing is left beside the history once they are in.
TEST (MainComponentHistory, AVerdictWaitingAtQuitIsStoredAtTheNextStart)
{
    struct Case
    {
        const char* name;
        bool analysisStoredFirst;
        bool lockedAtNextStart;
    };
    const Case cases[] = {
        { "row stored before the lock", true, false },
        { "analysis waiting too", false, false },
        { "still locked at the next start", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempHome home;
        const auto db = HistoryStore::defaultLocation();
        const auto path = home.file ("masters/take 1.wav").getFullPathName();

        auto main = std::make_unique<MainComponent>();
        main->setBounds (0, 0, 1280, 860);
        pumpMessages();
        ASSERT_TRUE (db.existsAsFile());
        auto other = std::make_unique<test::HistoryConnection> (db);

        if (! c.analysisStoredFirst)
        {
            ASSERT_TRUE (other->exec ("BEGIN EXCLUSIVE"));
        }
        deliver (*main, makeRecord (path, 1));
        pumpMessages();
        ASSERT_EQ (main->getModel().tracks.size(), 1u);
        if (c.analysisStoredFirst)
        {
            ASSERT_TRUE (other->exec ("BEGIN EXCLUSIVE"));
        }

        main->getModel().tracks[0].notes = "approved by the client";
        main->setVerdictOn (0, Verdict::pass);
        EXPECT_TRUE (main->getStatusText().contains ("not saved yet")) << main->getStatusText();
        ASSERT_GT (main->getNumWaitingForHistory(), 0);
        EXPECT_TRUE (HistoryBacklog::keepFileBeside (db).existsAsFile()) << "a crash now would lose the verdict";

        // The window closes while the lock is still held.
        main.reset();
        {
            HistoryStore reader (db);
            TrackRecord stored;
            if (reader.loadByHash (shaOf (1), stored))
            {
                EXPECT_EQ (stored.verdict, Verdict::unset); // the lock held: nothing written yet
            }
        }

        if (! c.lockedAtNextStart)
            other.reset();

        main = std::make_unique<MainComponent>();
        main->setBounds (0, 0, 1280, 860);
        pumpMessages();
        if (c.lockedAtNextStart)
        {
            EXPECT_EQ (main->getNumWaitingForHistory(), 1);
            EXPECT_TRUE (main->getStatusText().contains ("History NOT written yet (database is locked) - 1 analysis waiting"))
                << main->getStatusText();
            other.reset();
        }

        const auto storedVerdict = [&] {
            HistoryStore reader (db);
            TrackRecord stored;
            return reader.loadByHash (shaOf (1), stored) && stored.verdict == Verdict::pass
                   && stored.notes == "approved by the client" && stored.file.path == path;
        };
        EXPECT_TRUE (pumpUntil ([&] { return main->getNumWaitingForHistory() == 0 && storedVerdict(); }, 15))
            << "the verdict set before the quit never reached the history";
        EXPECT_EQ (filesBeside (db).joinIntoString (", "), "");
    }
}

// The file that keeps the waiting verdicts cannot be written (a folder stands in its way, as a
// full disk would fail the write): the status line says so until nothing needs keeping.
TEST (MainComponentHistory, WaitingVerdictsThatCannotBeKeptAreReported)
{
    test::TempHome home;
    const auto db = HistoryStore::defaultLocation();
    const auto keep = HistoryBacklog::keepFileBeside (db);
    ASSERT_TRUE (keep.getChildFile ("in the way").create());

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    deliver (main, makeRecord (home.file ("masters/one.wav").getFullPathName(), 1));
    pumpMessages();
    ASSERT_EQ (main.getModel().tracks.size(), 1u);

    test::HistoryConnection other (db);
    ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));
    main.setVerdictOn (0, Verdict::hold);
    EXPECT_TRUE (main.getStatusText().contains ("Waiting verdicts NOT kept - could not write " + keep.getFullPathName()))
        << main.getStatusText();

    ASSERT_TRUE (other.exec ("COMMIT"));
    ASSERT_TRUE (pumpUntil ([&] { return main.getNumWaitingForHistory() == 0; }, 15)) << "the retry never ran";
    EXPECT_FALSE (main.getStatusText().contains ("NOT kept")) << main.getStatusText();
    TrackRecord stored;
    ASSERT_TRUE (HistoryStore (db).loadByHash (shaOf (1), stored));
    EXPECT_EQ (stored.verdict, Verdict::hold);
}

// Results that land together cost one transaction of the history, not one each: as they arrive
// with the history free, and when they are written after waiting for a lock.
TEST (MainComponentHistory, ResultsThatLandTogetherAreStoredInOneTransaction)
{
    constexpr int count = 40;
    for (const bool locked : { false, true })
    {
        SCOPED_TRACE (locked ? "after a lock" : "history free");
        test::TempHome home;
        const auto db = HistoryStore::defaultLocation();

        MainComponent main;
        main.setBounds (0, 0, 1280, 860);
        pumpMessages();
        ASSERT_TRUE (db.existsAsFile());

        test::HistoryConnection other (db);
        if (locked)
        {
            ASSERT_TRUE (other.exec ("BEGIN EXCLUSIVE"));
        }

        const auto before = test::changeCounter (db);
        for (int n = 1; n <= count; ++n)
            deliver (main, makeRecord (home.file ("masters/" + juce::String (n) + ".wav").getFullPathName(), n));
        pumpMessages();
        ASSERT_EQ (main.getModel().tracks.size(), static_cast<size_t> (count));

        if (locked)
        {
            EXPECT_EQ (main.getNumWaitingForHistory(), count);
            ASSERT_TRUE (other.exec ("COMMIT"));
            main.retryHistoryWrites();
        }
        EXPECT_EQ (main.getNumWaitingForHistory(), 0);
        EXPECT_EQ (test::changeCounter (db) - before, 1u);

        HistoryStore reader (db);
        for (int n = 1; n <= count; ++n)
        {
            TrackRecord stored;
            EXPECT_TRUE (reader.loadByHash (shaOf (n), stored)) << n;
        }
    }
}

// A history file that is not a database, or whose pages are damaged: the analyses still land,
// and the status line says they could not be stored and why.
TEST (MainComponentHistory, ADamagedHistoryIsReported)
{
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
                  HistoryStore filler (f);
                  for (int n = 100; n < 300; ++n)
                      ASSERT_TRUE (test::storeAnalysis (filler, makeRecord ("/x/" + juce::String (n) + ".wav", n), "p"));
              }
              juce::FileOutputStream out (f);
              ASSERT_TRUE (out.openedOk());
              ASSERT_TRUE (out.setPosition (3 * 4096));
              juce::MemoryBlock junk (4 * 4096);
              junk.fillWith (0xff);
              ASSERT_TRUE (out.write (junk.getData(), junk.getSize()));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempHome home;
        const auto db = HistoryStore::defaultLocation();
        ASSERT_TRUE (db.getParentDirectory().createDirectory());
        c.damage (db);

        MainComponent main;
        main.setBounds (0, 0, 1280, 860);
        deliver (main, makeRecord (home.file ("masters/one.wav").getFullPathName(), 1));
        deliver (main, makeRecord (home.file ("masters/two.wav").getFullPathName(), 2));
        pumpMessages();

        EXPECT_EQ (main.getModel().tracks.size(), 2u);
        EXPECT_EQ (main.getNumWaitingForHistory(), 0);
        EXPECT_TRUE (main.getStatusText().contains (juce::String ("History NOT written (") + c.reason + ") - 2 analyses not stored"))
            << main.getStatusText();
    }
}

//==============================================================================
// The last-session file cannot be replaced (here a folder stands in its way, as a full disk or
// a read-only folder would fail the write): the status line says the session is not saved
// until an autosave succeeds again.
TEST (MainComponentHistory, AFailedAutosaveIsReportedUntilOneSucceeds)
{
    test::TempHome home;
    const auto last = MainComponent::lastSessionFile();
    ASSERT_TRUE (last.getChildFile ("in the way").create());

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    deliver (main, makeRecord (home.file ("masters/one.wav").getFullPathName(), 1));
    pumpMessages();
    ASSERT_EQ (main.getModel().tracks.size(), 1u);
    EXPECT_TRUE (main.getStatusText().contains ("Session NOT saved - could not write " + last.getFullPathName()))
        << main.getStatusText();

    // The warning stays with later texts, and no temporary file is left behind.
    main.selectRow (0);
    EXPECT_TRUE (main.getStatusText().contains ("Session NOT saved")) << main.getStatusText();
    EXPECT_EQ (last.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".last-session*").size(), 0);

    ASSERT_TRUE (last.deleteRecursively());
    deliver (main, makeRecord (home.file ("masters/two.wav").getFullPathName(), 2));
    pumpMessages();
    // While results stream in, the autosave waits a few seconds after the one before.
    EXPECT_TRUE (pumpUntil ([&last] { return last.existsAsFile(); }, 30));
    EXPECT_FALSE (main.getStatusText().contains ("Session NOT saved")) << main.getStatusText();
}

// A run killed between writing the temporary autosave file and renaming it leaves that file
// beside the last session; the next start removes it and nothing else.
TEST (MainComponentHistory, LeftoverAutosaveFilesAreRemovedAtStart)
{
    test::TempHome home;
    const auto folder = MainComponent::lastSessionFile().getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());
    const juce::StringArray leftovers { ".last-session_temp1a2b3c4d.kestsession", ".last-session_tempffffffff2.kestsession" };
    const juce::StringArray kept { "last-session.kestsession", ".last-session_notes.kestsession", "last-session_temp12.kestsession",
                                   ".other_temp12.kestsession", ".last-session_temp12.txt" };
    for (const auto& name : leftovers)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("{\"version\": 1, \"pro"));
    for (const auto& name : kept)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("keep"));

    MainComponent main;

    for (const auto& name : leftovers)
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name;
    for (const auto& name : kept)
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;
}

// A window killed while the history was locked left its verdict beside the history; another
// window set a verdict for the same audio afterwards, and the history holds that one. At the next
// start the older verdict is not stored over it, and the status line says which and why.
TEST (MainComponentHistory, AnOlderKeptVerdictIsNotTakenAndTheStatusLineSaysSo)
{
    test::TempHome home;
    const auto db = HistoryStore::defaultLocation();
    const auto path = home.file ("masters/take 1.wav").getFullPathName();
    const auto now = juce::Time::currentTimeMillis();
    {
        HistoryStore store (db);
        ASSERT_TRUE (test::storeAnalysis (store, makeRecord (path, 1), "P"));
        ASSERT_TRUE (test::storeVerdictOf (store, shaOf (1), Verdict::pass, "approved", now - 1000));
    }

    auto kept = makeRecord (path, 1);
    kept.verdict = Verdict::fail;
    kept.notes = "clipped";
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("profile", "P");
    entry->setProperty ("given", now - 5000);
    entry->setProperty ("record", json::toVar (kept));
    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("verdicts", juce::Array<juce::var> { juce::var (entry) });
    const auto killedRun = db.getSiblingFile ("history-waiting-999999990-1.json");
    ASSERT_TRUE (killedRun.replaceWithText (juce::JSON::toString (juce::var (root))));

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    pumpMessages();
    EXPECT_EQ (main.getNumWaitingForHistory(), 0);
    EXPECT_TRUE (main.getStatusText().contains ("Verdicts NOT taken - take 1.wav FAIL: a later verdict (PASS) is in the history"))
        << main.getStatusText();
    EXPECT_FALSE (killedRun.exists());

    HistoryStore reader (db);
    TrackRecord stored;
    ASSERT_TRUE (reader.loadByHash (shaOf (1), stored));
    EXPECT_EQ (stored.verdict, Verdict::pass);
    EXPECT_EQ (stored.notes, "approved");
}

} // namespace
} // namespace kst::ui
