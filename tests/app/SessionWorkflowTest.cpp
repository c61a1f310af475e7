// The session workflow on its own, with a stand-in for the window: the last-session file written
// and read back, the throttled autosave, opening files that are not sessions, when an open
// empties the window, the relink and its search that may be stuck in a folder read.

#include "app/SessionWorkflow.h"
#include "app/FileWatch.h"

#include "model/SessionFile.h"

#include "MessagePump.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace kst::ui
{
namespace
{

void touch (const juce::File& file)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("RIFF"));
}

void writeSession (const juce::File& file, const juce::String& profile, const juce::StringArray& paths)
{
    SessionFile session;
    session.profile = profile;
    session.files = paths;
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (session.toJson()));
}

/** What the last-session file holds; a file that is not a session gives the profile "(none)". */
SessionFile lastSessionOnDisk()
{
    bool ok = false;
    auto session = SessionFile::fromJson (SessionWorkflow::lastSessionFile().loadFileAsString(), ok);
    if (! ok)
        session.profile = "(none)";
    return session;
}

/** The window as far as the workflow sees it: a model and the intake's bookkeeping of its own,
    and callbacks that do what the window's do with them. Its intake queues what it is given at
    once and autosaves, as the real one does for files named one by one. */
struct Window
{
    SessionModel model;
    IntakeBook book;
    FileWatch fileWatch;
    std::unique_ptr<SessionWorkflow> sessions;

    juce::String status;
    juce::String profile = "digital-delivery";
    int emptied = 0;
    int menuChanges = 0;
    std::vector<juce::StringArray> added;
    std::vector<juce::String> folderDialogs;
    std::function<void (const juce::File&)> folderChosen;

    Window()
        : sessions (std::make_unique<SessionWorkflow> (model, book))
    {
        auto& s = *sessions;
        s.onStatus = [this] (const juce::String& text) { status = text; };
        s.onMenuChanged = [this] { ++menuChanges; };
        s.onEmptyWindow = [this] {
            ++emptied;
            juce::StringArray tracks;
            for (const auto& t : model.tracks)
                tracks.add (t.file.path);
            book.closeSession (tracks);
            fileWatch.clear();
            model.clear();
        };
        s.onAddFiles = [this] (const juce::StringArray& paths) {
            added.push_back (paths);
            for (const auto& path : paths)
                fileWatch.queued (path, book.queued (path), {});
            sessions->autosaveSession();
            status = "Analyzing";
        };
        s.selectProfile = [this] (const juce::String& id) { profile = id; };
        s.profileIdToSave = [this] { return profile; };
        s.withProfileNotes = [] (const juce::String& text) { return text + " [notes]"; };
        s.wasIntakeUsed = [] { return false; };
        s.failedPaths = [this] { return fileWatch.failedPaths(); };
        s.chooseFolder = [this] (const juce::String& title, std::function<void (const juce::File&)> chosen) {
            folderDialogs.push_back (title);
            folderChosen = std::move (chosen);
        };
    }

    /** The analysis of `path` landed (ok) or failed. */
    void answer (const juce::String& path, bool ok)
    {
        if (book.answered (path, 0, ok) == IntakeBook::Answer::failed)
            fileWatch.failed (path, 0, "cannot decode");
        if (ok)
        {
            TrackRecord record;
            record.file.path = path;
            model.addOrUpdate (record);
        }
    }
};

juce::String pathOf (const test::TempHome& home, const char* relative)
{
    return home.file (relative).getFullPathName();
}

//==============================================================================
TEST (SessionWorkflow, ASessionIsWrittenAndReadBackWithItsMissingPathsWhereTheyStood)
{
    test::TempHome home;
    const auto a = pathOf (home, "masters/a.wav");
    const auto b = pathOf (home, "gone/b.wav");
    const auto c = pathOf (home, "masters/c.wav");
    touch (juce::File (a));
    touch (juce::File (c));
    const auto sessionFile = home.file ("album.kestsession");
    writeSession (sessionFile, "vinyl", { a, b, c, a }); // a path given twice is one file

    {
        Window window;
        window.sessions->openSessionFrom (sessionFile);
        EXPECT_EQ (window.emptied, 0) << "an empty window was emptied";
        EXPECT_EQ (window.profile, "vinyl");
        ASSERT_EQ (window.added.size(), 1u);
        EXPECT_EQ (window.added[0], (juce::StringArray { a, c }));
        EXPECT_EQ (window.sessions->getMissingFiles(), juce::StringArray { b });
        EXPECT_EQ (window.status, "1 file(s) missing - File > Scan for Missing Files... [notes]");
        EXPECT_GT (window.menuChanges, 0) << "the File menu's missing count was not refreshed";

        // Queued, then landed and failed: the missing path keeps its place between them.
        EXPECT_EQ (lastSessionOnDisk().files, (juce::StringArray { a, b, c }));
        window.answer (c, true);
        window.answer (a, false);
        window.sessions->autosaveSession();
        const auto saved = lastSessionOnDisk();
        EXPECT_EQ (saved.profile, "vinyl");
        EXPECT_EQ (saved.files, (juce::StringArray { a, b, c }));
    }

    // The next start reads it back: the present files queued, the missing one missing again.
    Window next;
    next.profile = "other";
    next.sessions->restoreLastSessionIfEmpty();
    EXPECT_EQ (next.profile, "vinyl");
    ASSERT_EQ (next.added.size(), 1u);
    EXPECT_EQ (next.added[0], (juce::StringArray { a, c }));
    EXPECT_EQ (next.sessions->getMissingFiles(), juce::StringArray { b });
    EXPECT_EQ (next.status, "Restored last session - analyzing 2 file(s) [notes]");
}

// While analyses stream in a save waits for the interval since the last one and then writes the
// session as it is by then; a save of an action of the engineer writes at once and ends the wait.
TEST (SessionWorkflow, AStreamingAutosaveWaitsAndThenWritesTheSessionAsItIsThen)
{
    test::TempHome home;
    Window window;
    auto& sessions = *window.sessions;

    window.answer ("/m/a.wav", true);
    sessions.autosaveSession();
    EXPECT_EQ (lastSessionOnDisk().files, juce::StringArray { "/m/a.wav" });

    window.answer ("/m/b.wav", true);
    sessions.autosaveSessionSoon();
    EXPECT_TRUE (sessions.isSaveWaiting());
    EXPECT_EQ (lastSessionOnDisk().files, juce::StringArray { "/m/a.wav" }) << "written before its time";
    sessions.autosaveSession();
    EXPECT_FALSE (sessions.isSaveWaiting()) << "a save that was due still waits";
    EXPECT_EQ (lastSessionOnDisk().files, (juce::StringArray { "/m/a.wav", "/m/b.wav" }));

    sessions.autosaveSessionSoon();
    ASSERT_TRUE (sessions.isSaveWaiting());
    window.answer ("/m/c.wav", true);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (test::pumpEachUntil ([&sessions] { return ! sessions.isSaveWaiting(); }));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, LastSession::minSaveIntervalMs - 500.0);
    EXPECT_EQ (lastSessionOnDisk().files, (juce::StringArray { "/m/a.wav", "/m/b.wav", "/m/c.wav" }));
}

// A file that does not open as a session says so and changes nothing else; the last-session file
// that does not open is kept even when the session becomes empty, until a real one replaces it.
TEST (SessionWorkflow, AFileThatIsNotASessionChangesNothing)
{
    const struct
    {
        const char* name;
        const char* fileName;
        const char* content; // nullptr: no such file
        bool asLastSession;
    } cases[] = {
        { "garbage", "x.kestsession", "not json at all", false },
        { "JSON of another kind", "x.kestsession", R"({"version":1,"tracks":[]})", false },
        { "a later version", "x.kestsession", R"({"version":2,"profile":"","files":[]})", false },
        { "no file", "nothing.kestsession", nullptr, false },
        { "the last-session file", "last-session.kestsession", "{ torn", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempHome home;
        const auto present = pathOf (home, "m/a.wav");
        const auto gone = pathOf (home, "gone/b.wav");
        touch (juce::File (present));
        const auto good = home.file ("good.kestsession");
        writeSession (good, "vinyl", { present, gone });
        const auto bad = c.asLastSession ? SessionWorkflow::lastSessionFile() : home.file (c.fileName);

        Window window;
        window.sessions->openSessionFrom (good);
        if (c.content != nullptr)
            ASSERT_TRUE (bad.replaceWithText (c.content));
        const auto addedBefore = window.added.size();
        window.profile = "mine";

        window.sessions->openSessionFrom (bad);
        EXPECT_EQ (window.status, juce::String ("Not a Kestrova session: ") + c.fileName);
        EXPECT_EQ (window.emptied, 0);
        EXPECT_EQ (window.added.size(), addedBefore);
        EXPECT_EQ (window.profile, "mine");
        EXPECT_EQ (window.sessions->getMissingFiles(), juce::StringArray { gone });

        if (! c.asLastSession)
        {
            EXPECT_EQ (lastSessionOnDisk().files, (juce::StringArray { present, gone }));
            continue;
        }
        // An empty session leaves the unreadable file to be looked at; a list replaces it.
        const auto empty = home.file ("empty.kestsession");
        writeSession (empty, "vinyl", {});
        window.sessions->openSessionFrom (empty);
        EXPECT_EQ (window.emptied, 1);
        EXPECT_EQ (bad.loadFileAsString(), c.content);
        window.answer (present, true);
        window.sessions->autosaveSession();
        EXPECT_EQ (lastSessionOnDisk().files, juce::StringArray { present });
    }
}

// An open empties the window only when it holds something (tracks, queued files, a folder
// search); an open that queues nothing then writes the new session (here an empty one, which
// removes the file), while one on an empty window leaves the last session alone.
TEST (SessionWorkflow, AnOpenEmptiesTheWindowOnlyWhenItHoldsSomething)
{
    const struct
    {
        const char* name;
        std::function<void (Window&)> fill;
        bool emptied;
    } cases[] = {
        { "an empty window", [] (Window&) {}, false },
        { "a track", [] (Window& w) { w.answer ("/m/a.wav", true); }, true },
        { "a queued file", [] (Window& w) { w.book.queued ("/m/a.wav"); }, true },
        { "a folder search", [] (Window& w) { w.book.beginSearch ({ "/m" }, std::make_shared<std::atomic<bool>> (false)); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempHome home;
        writeSession (SessionWorkflow::lastSessionFile(), "vinyl", { "/earlier/x.wav" });
        const auto empty = home.file ("empty.kestsession");
        writeSession (empty, "", {});

        Window window;
        c.fill (window);
        window.sessions->openSessionFrom (empty);
        EXPECT_EQ (window.emptied, c.emptied ? 1 : 0);
        EXPECT_TRUE (window.added.empty());
        EXPECT_EQ (window.status, "Session is empty [notes]");
        EXPECT_EQ (SessionWorkflow::lastSessionFile().existsAsFile(), ! c.emptied);
    }
}

// The relink: each missing file found in the chosen folder (two of one name get two different
// files; a name found once leaves the second missing) goes to the intake and takes its missing
// file's place in the session; the rest stay missing, and the status line counts both.
TEST (SessionWorkflow, ARelinkQueuesTheFoundFilesInTheirMissingFilesPlaces)
{
    test::TempHome home;
    const auto x = pathOf (home, "gone/x/one.wav");
    const auto a = pathOf (home, "masters/a.wav");
    const auto y = pathOf (home, "gone/y/one.wav");
    const auto z = pathOf (home, "gone/z/two.wav");
    const auto found = pathOf (home, "found/d/one.wav");
    touch (juce::File (a));
    touch (juce::File (found));
    const auto sessionFile = home.file ("album.kestsession");
    writeSession (sessionFile, "", { x, a, y, z });

    Window window;
    window.sessions->openSessionFrom (sessionFile);
    window.answer (a, true);
    const auto menuBefore = window.menuChanges;

    window.sessions->relinkMissingFrom (home.file ("found"));
    EXPECT_TRUE (window.sessions->isRelinking());
    EXPECT_EQ (window.status, juce::String::fromUTF8 ("Scanning found for 3 missing file(s)\xe2\x80\xa6"));
    ASSERT_TRUE (test::pumpEachUntil ([&window] { return ! window.sessions->isRelinking(); }));

    EXPECT_EQ (window.sessions->getMissingFiles(), (juce::StringArray { y, z }));
    ASSERT_EQ (window.added.size(), 2u);
    EXPECT_EQ (window.added[1], juce::StringArray { found });
    EXPECT_EQ (window.status, "Relinked 1 file(s); 2 still missing");
    EXPECT_GT (window.menuChanges, menuBefore);
    // The found file stands where its missing file stood: before the track that followed it.
    EXPECT_EQ (window.book.arrivalNumbers().at (found), 0);
    EXPECT_EQ (lastSessionOnDisk().files, (juce::StringArray { found, a, y, z }));

    // Nothing found: every file stays missing and nothing is queued.
    window.sessions->relinkMissingFrom (home.file ("masters"));
    ASSERT_TRUE (test::pumpEachUntil ([&window] { return ! window.sessions->isRelinking(); }));
    EXPECT_EQ (window.sessions->getMissingFiles(), (juce::StringArray { y, z }));
    EXPECT_EQ (window.added.size(), 2u);
    EXPECT_EQ (window.status, "Relinked 0 file(s); 2 still missing");
}

// The scan asks for a folder only while files are missing, and a dismissed dialog or a chosen
// path that is no folder starts nothing.
TEST (SessionWorkflow, TheScanAsksForAFolderOnlyWhileFilesAreMissing)
{
    test::TempHome home;
    Window window;
    window.sessions->scanForMissingFiles();
    EXPECT_TRUE (window.folderDialogs.empty()) << "asked with nothing missing";

    const auto sessionFile = home.file ("album.kestsession");
    writeSession (sessionFile, "", { pathOf (home, "gone/x.wav") });
    window.sessions->openSessionFrom (sessionFile);
    touch (home.file ("folder/x.wav"));

    const struct
    {
        const char* name;
        juce::File chosen;
        bool scans;
    } cases[] = {
        { "dismissed", juce::File(), false },
        { "a file", home.file ("folder/x.wav"), false },
        { "a folder", home.file ("folder"), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        window.folderDialogs.clear();
        window.sessions->scanForMissingFiles();
        ASSERT_EQ (window.folderDialogs, std::vector<juce::String> { "Choose a folder to scan for the missing files" });
        window.folderChosen (c.chosen);
        EXPECT_EQ (window.sessions->isRelinking(), c.scans);
    }
    ASSERT_TRUE (test::pumpEachUntil ([&window] { return ! window.sessions->isRelinking(); }));
    EXPECT_TRUE (window.sessions->getMissingFiles().isEmpty());
}

/** A folder walk stuck in a read of a hung mount: it does not look at its stop request until
    the read comes back. */
struct StuckWalk
{
    juce::WaitableEvent release { true };
    std::atomic<int> entered { 0 };
    std::atomic<int> returned { 0 };

    RelinkScanner::FolderIndexer indexer (const juce::String& foundPath)
    {
        return [this, foundPath] (const juce::File&, const std::function<bool()>&) {
            ++entered;
            release.wait (-1);
            relink::NameIndex index;
            index[juce::File (foundPath).getFileName()].push_back (foundPath);
            ++returned;
            return index;
        };
    }
};

// A relink stuck in a folder read holds up neither the open of another session nor the quit by
// more than 100 ms, and its result, when the read comes back, goes nowhere.
TEST (SessionWorkflow, AStuckRelinkHoldsUpNeitherAnOpenNorTheQuit)
{
    test::TempHome home;
    const auto first = home.file ("first.kestsession");
    const auto second = home.file ("second.kestsession");
    writeSession (first, "", { pathOf (home, "gone/x.wav") });
    writeSession (second, "", { pathOf (home, "gone/y.wav") });
    touch (home.file ("found/x.wav"));
    touch (home.file ("found/y.wav"));

    auto walk = std::make_shared<StuckWalk>();
    Window window;
    window.sessions->folderIndexer = walk->indexer (pathOf (home, "found/x.wav"));

    using Clock = std::chrono::steady_clock;
    const auto msSince = [] (Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
    };

    window.sessions->openSessionFrom (first);
    window.sessions->relinkMissingFrom (home.file ("found"));
    ASSERT_TRUE (test::pumpEachUntil ([&walk] { return walk->entered == 1; }));
    auto start = Clock::now();
    window.sessions->openSessionFrom (second);
    EXPECT_LT (msSince (start), 100) << "the open waited for the stuck search";
    EXPECT_FALSE (window.sessions->isRelinking());

    window.sessions->folderIndexer = walk->indexer (pathOf (home, "found/y.wav"));
    window.sessions->relinkMissingFrom (home.file ("found"));
    ASSERT_TRUE (test::pumpEachUntil ([&walk] { return walk->entered == 2; }));
    start = Clock::now();
    window.sessions.reset();
    EXPECT_LT (msSince (start), 100) << "the quit waited for the stuck search";

    // The reads come back: both walks end, and neither result reaches the window.
    const auto statusBefore = window.status;
    walk->release.signal();
    ASSERT_TRUE (test::pumpEachUntil ([&walk] { return walk->returned == 2; }));
    juce::Thread::sleep (50);
    test::dispatchPendingMessages();
    EXPECT_EQ (window.status, statusBefore);
    EXPECT_EQ (window.added.size(), 0u);
}

} // namespace
} // namespace kst::ui
