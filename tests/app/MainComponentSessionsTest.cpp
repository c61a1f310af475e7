// Sessions end to end: the autosaved last-session file in a temporary HOME, opening session
// files (also while analyses run), the restore at start, relinking and the header dump.

#include "app/MainComponent.h"

#include "model/SessionFile.h"
#include "ui/Tokens.h"

#include "MessagePump.h"
#include "Signals.h"
#include "SlowAnalyzer.h"
#include "TempHome.h"
#include "UiTestUtils.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kst::ui
{
namespace
{

void pump()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

bool waitForAnalyses (MainComponent& main)
{
    return test::pumpEachUntil ([&main] { return main.getNumInFlight() == 0; });
}

/** Every line the session workflow gives the status line, in order. One dispatch delivers every
    message posted while it runs, so when a relink ends the analyses of the files it found may
    already have replaced its line on the status line; the line it gave stays readable here. */
class SessionLines
{
public:
    explicit SessionLines (MainComponent& main)
    {
        auto& sessions = main.getSessionWorkflow();
        sessions.onStatus = [given = lines, shown = sessions.onStatus] (const juce::String& text) {
            given->add (text);
            if (shown != nullptr)
                shown (text);
        };
    }

    juce::String last() const { return lines->isEmpty() ? juce::String() : (*lines)[lines->size() - 1]; }

private:
    std::shared_ptr<juce::StringArray> lines = std::make_shared<juce::StringArray>();
};

void writeTone (const juce::File& file, double seconds = 0.5)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto tone = test::sine (440.0, 48000.0, static_cast<size_t> (48000 * seconds), -12.0);
    ASSERT_TRUE (test::writeWav (file, { tone, tone }));
}

void writeSession (const juce::File& file, const juce::String& profile, const juce::StringArray& paths)
{
    SessionFile session;
    session.profile = profile;
    session.files = paths;
    ASSERT_TRUE (file.getParentDirectory().createDirectory()); // the program folder on a first start
    ASSERT_TRUE (file.replaceWithText (session.toJson()));
}

SessionFile readLastSession()
{
    bool ok = false;
    auto session = SessionFile::fromJson (MainComponent::lastSessionFile().loadFileAsString(), ok);
    EXPECT_TRUE (ok);
    return session;
}

juce::StringArray trackPaths (MainComponent& main)
{
    juce::StringArray paths;
    for (const auto& t : main.getModel().tracks)
        paths.add (t.file.path);
    return paths;
}

void removeAll (MainComponent& main)
{
    main.getTable().selectAllRows();
    main.removeSelectedTracks();
}

/** Sets an environment variable for the lifetime of the object. */
struct ScopedEnv
{
    ScopedEnv (const char* nameToUse, const char* value)
        : name (nameToUse)
    {
        if (const auto* old = std::getenv (name))
            previous = old;
        ::setenv (name, value, 1);
    }

    ~ScopedEnv()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};

using test::SlowAnalyzer;

//==============================================================================
TEST (MainComponentSessions, AutosaveWritesTheSessionAndAnEmptyListDeletesIt)
{
    test::TempHome home;
    const auto b = home.file ("masters/b.wav");
    const auto a = home.file ("masters/a.wav");
    writeTone (b);
    writeTone (a);
    const auto last = MainComponent::lastSessionFile();
    EXPECT_EQ (last.getFileName(), "last-session.kestsession");
    EXPECT_EQ (last.getParentDirectory(), home.file (".config/Kestrova"));

    MainComponent main;
    main.addFiles ({ b.getFullPathName() });
    main.addFiles ({ a.getFullPathName() });

    // While queued, the files are already listed, in the order they were queued.
    ASSERT_TRUE (last.existsAsFile());
    EXPECT_EQ (readLastSession().files, (juce::StringArray { b.getFullPathName(), a.getFullPathName() }));

    ASSERT_TRUE (waitForAnalyses (main));
    ASSERT_EQ (main.getModel().tracks.size(), 2u);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (last.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[0], '{'); // no byte-order mark
    EXPECT_TRUE (text.contains ("\"version\": 1")) << text;
    EXPECT_TRUE (text.contains ("\"profile\": \"" + main.getModel().profile.id + "\"")) << text;
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends with CR LF";
    EXPECT_EQ (readLastSession().files, trackPaths (main));
    EXPECT_EQ (readLastSession().profile, main.getModel().profile.id);

    // No temporary file is left beside it.
    EXPECT_EQ (last.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*last-session*").size(), 1);

    // Dragging a row into a new place is saved.
    main.reorderTracks ({ 1, 0 });
    EXPECT_EQ (readLastSession().files, trackPaths (main));

    removeAll (main);
    EXPECT_FALSE (last.exists());

    // Not written again until a file is added.
    main.autosaveSession();
    EXPECT_FALSE (last.exists());
}

TEST (MainComponentSessions, AGarbageLastSessionIsReportedAndKeptUntilAListIsWritten)
{
    test::TempHome home;
    const auto file = home.file ("masters/a.wav");
    writeTone (file);
    const auto last = MainComponent::lastSessionFile();
    ASSERT_TRUE (last.getParentDirectory().createDirectory());
    ASSERT_TRUE (last.replaceWithText ("{ this is not json"));

    {
        MainComponent main;
        main.restoreLastSessionIfEmpty();
        EXPECT_EQ (main.getStatusText(), "Not a Kestrova session: last-session.kestsession");

        // An empty session leaves the unreadable file alone.
        main.autosaveSession();
        EXPECT_EQ (last.loadFileAsString(), "{ this is not json");

        main.addFiles ({ file.getFullPathName() });
        EXPECT_EQ (readLastSession().files, juce::StringArray { file.getFullPathName() });
        ASSERT_TRUE (waitForAnalyses (main));
    }

    // Once a valid session was written and opened again (at the next start), an empty list
    // deletes it as usual.
    MainComponent next;
    next.restoreLastSessionIfEmpty();
    ASSERT_TRUE (waitForAnalyses (next));
    removeAll (next);
    EXPECT_FALSE (last.exists());
}

TEST (MainComponentSessions, WhatIsNotASessionChangesNothingButTheStatus)
{
    test::TempHome home;
    const auto present = home.file ("masters/a.wav");
    writeTone (present);

    // Valid but for its size: a session padded to just over 16 MiB.
    juce::String padded = "{\"version\": 1, \"files\": [\"" + present.getFullPathName() + "\"]}";
    padded += juce::String::repeatedString (" ", 16 * 1024 * 1024);

    struct Case
    {
        const char* name;
        juce::String text; // empty: a folder of that name
    };

    const Case cases[] = {
        { "garbage.kestsession", "garbage" },
        { "version2.kestsession", "{\"version\": 2, \"files\": []}" },
        { "filesobject.kestsession", "{\"version\": 1, \"files\": {}}" },
        { "array.kestsession", "[1, 2]" },
        { "huge.kestsession", padded },
        // 200 KB nested 100,000 deep: refused before the parser could exhaust its stack.
        { "deep.kestsession", "{\"version\": 1, \"files\": " + juce::String::repeatedString ("[", 100000)
                                  + juce::String::repeatedString ("]", 100000) + "}" },
        { "folder.kestsession", {} },
    };

    MainComponent main;
    main.addFiles ({ present.getFullPathName() });
    ASSERT_TRUE (waitForAnalyses (main));
    const auto before = readLastSession().files;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = home.file (c.name);
        if (c.text.isEmpty())
            ASSERT_TRUE (file.createDirectory());
        else
            ASSERT_TRUE (file.replaceWithText (c.text));

        main.openSessionFrom (file);
        EXPECT_EQ (main.getStatusText(), juce::String ("Not a Kestrova session: ") + c.name);
        EXPECT_EQ (trackPaths (main), juce::StringArray { present.getFullPathName() });
        EXPECT_EQ (readLastSession().files, before);
    }

    // The padded text is a session once it fits.
    const auto fits = home.file ("fits.kestsession");
    ASSERT_TRUE (fits.replaceWithText (padded.trimEnd() + juce::String::repeatedString (" ", 1000)));
    main.openSessionFrom (fits);
    EXPECT_NE (main.getStatusText(), "Not a Kestrova session: fits.kestsession");
}

TEST (MainComponentSessions, WithSelfTestSetNothingIsWrittenOrDeleted)
{
    test::TempHome home;
    const auto file = home.file ("masters/a.wav");
    writeTone (file);
    const auto last = MainComponent::lastSessionFile();

    {
        ScopedEnv selfTest ("KESTROVA_SELFTEST", "yes");
        MainComponent main;
        main.addFiles ({ file.getFullPathName() });
        ASSERT_TRUE (waitForAnalyses (main));
        EXPECT_FALSE (last.exists());

        ASSERT_TRUE (last.replaceWithText ("kept"));
        main.reorderTracks ({ 0 });
        removeAll (main);
        EXPECT_EQ (last.loadFileAsString(), "kept");
    }
    EXPECT_EQ (last.loadFileAsString(), "kept"); // not even when the component goes
}

TEST (MainComponentSessions, MissingFilesAreCountedKeptInPlaceAndShownInTheWindow)
{
    test::TempHome home;
    const auto one = home.file ("masters/one.wav");
    const auto two = home.file ("masters/two.wav");
    writeTone (one);
    writeTone (two);
    const auto gone = home.file ("old drive/gone.wav").getFullPathName();
    const auto session = home.file ("album.kestsession");
    writeSession (session, "", { one.getFullPathName(), gone, two.getFullPathName() });

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    main.openSessionFrom (session);
    EXPECT_EQ (main.getStatusText(), "1 file(s) missing - File > Scan for Missing Files...");
    EXPECT_EQ (main.getMissingFiles(), juce::StringArray { gone });
    EXPECT_TRUE (main.getTable().isVisible());
    const auto opened = test::snapshot (main);
    EXPECT_TRUE (test::writePng (opened, "session-one-missing-opened.png"));
    // The missing-file hint on the status line.
    EXPECT_GT (test::pixelsNear (opened, test::labelArea (main, main.getStatusText()), tokens::textDim, 24), 40);

    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_TRUE (main.getStatusText().startsWith ("1 session file(s) MISSING (File > Scan for Missing Files...) - "))
        << main.getStatusText();
    // The missing file is kept where it stood, so that a relink after the next start puts its
    // file there again.
    EXPECT_EQ (readLastSession().files, (juce::StringArray { one.getFullPathName(), gone, two.getFullPathName() }));
    const auto analysed = test::snapshot (main);
    EXPECT_TRUE (test::writePng (analysed, "session-one-missing-analysed.png"));
    // The two files found are listed as rows, their names drawn in the text colour.
    auto& list = main.getTable().getListBox();
    for (int row = 0; row < 2; ++row)
    {
        SCOPED_TRACE (row);
        EXPECT_GT (test::pixelsNear (analysed, main.getLocalArea (&list, list.getRowPosition (row, true)), tokens::text, 40), 20);
    }
}

TEST (MainComponentSessions, OpeningASessionWhileAnalysesRunLeavesNoOldRow)
{
    test::TempHome home;
    juce::StringArray oldFiles, newFiles;
    // The first old file is short, so its row lands while the long ones are still analysed.
    const std::vector<std::pair<const char*, double>> oldTones { { "old/1.wav", 0.2 }, { "old/2.wav", 8.0 }, { "old/3.wav", 8.0 }, { "old/4.wav", 8.0 } };
    for (const auto& [name, seconds] : oldTones)
    {
        writeTone (home.file (name), seconds);
        oldFiles.add (home.file (name).getFullPathName());
    }
    for (const auto* name : { "new/a.wav", "new/b.wav" })
    {
        writeTone (home.file (name), 0.5);
        newFiles.add (home.file (name).getFullPathName());
    }
    const auto session = home.file ("new.kestsession");
    writeSession (session, "", newFiles);

    MainComponent main;
    main.getScheduler().setAnalyzerFactory ([] { return AnalyzerList { std::make_shared<SlowAnalyzer>() }; });
    main.setBounds (0, 0, 1280, 860);
    main.addFiles (oldFiles);
    ASSERT_TRUE (test::pumpEachUntil ([&main] { return ! main.getModel().tracks.empty(); }));
    ASSERT_GT (main.getNumInFlight(), 0) << "the old session must still be analysing";

    main.openSessionFrom (session);
    EXPECT_TRUE (main.getModel().tracks.empty());
    for (const auto& path : oldFiles)
        EXPECT_TRUE (main.getDropResultsFor().contains (path)) << path;
    EXPECT_EQ (readLastSession().files, newFiles);

    ASSERT_TRUE (waitForAnalyses (main));
    // Reports of old jobs that were still running would add rows: let every job end first.
    ASSERT_TRUE (main.getScheduler().waitForAll (30000));
    pump();
    EXPECT_EQ (trackPaths (main), newFiles);
    EXPECT_EQ (readLastSession().files, newFiles);
}

/** An analyzer that blocks in its first block until released, as a read from a hung network
    mount does; it cannot see a stop request meanwhile. */
class BlockingAnalyzer : public IAnalyzer
{
public:
    struct Gate
    {
        juce::WaitableEvent entered { true };
        juce::WaitableEvent release { true };
        juce::WaitableEvent gone { true };
    };

    explicit BlockingAnalyzer (std::shared_ptr<Gate> gateIn)
        : gate (std::move (gateIn)) {}
    ~BlockingAnalyzer() override { gate->gone.signal(); }

    const char* name() const override { return "blocking"; }
    void prepare (double, int) override {}
    void process (const juce::AudioBuffer<float>&, int64_t) override
    {
        gate->entered.signal();
        gate->release.wait (-1);
    }
    void finalise (TrackRecord&) override {}

private:
    std::shared_ptr<Gate> gate;
};

// A job stuck in a read holds neither the session open nor the quit: the message thread does
// not wait for it when a session replaces the one it belongs to, and the quit gives up on it
// after MainComponent::quitWaitMs.
TEST (MainComponentSessions, AJobStuckInItsReadHoldsUpNeitherASessionOpenNorTheQuit)
{
    test::TempHome home;
    writeTone (home.file ("old/stuck.wav"));
    writeTone (home.file ("new/a.wav"));
    const auto session = home.file ("new.kestsession");
    writeSession (session, "", { home.file ("new/a.wav").getFullPathName() });

    auto gate = std::make_shared<BlockingAnalyzer::Gate>();
    auto firstJob = std::make_shared<std::atomic<bool>> (true);
    auto main = std::make_unique<MainComponent>();
    main->getScheduler().setAnalyzerFactory ([gate, firstJob] {
        if (firstJob->exchange (false))
            return AnalyzerList { std::make_shared<BlockingAnalyzer> (gate) };
        return AnalyzerList { std::make_shared<SlowAnalyzer>() };
    });
    main->setBounds (0, 0, 1280, 860);
    main->addFiles ({ home.file ("old/stuck.wav").getFullPathName() });
    ASSERT_TRUE (gate->entered.wait (30000)) << "the job never started";

    using Clock = std::chrono::steady_clock;
    const auto msSince = [] (Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
    };

    auto start = Clock::now();
    main->openSessionFrom (session);
    const auto openMs = msSince (start);
    EXPECT_LT (openMs, 100) << "the session open waited for the stuck job";
    EXPECT_TRUE (main->getModel().tracks.empty());
    EXPECT_EQ (main->getNumInFlight(), 1) << "only the session's own file is in flight";

    start = Clock::now();
    main.reset();
    const auto quitMs = msSince (start);
    // The wait itself is bounded by quitWaitMs; the rest is writing the last session.
    EXPECT_LT (quitMs, MainComponent::quitWaitMs + 500) << "the quit waited for the stuck job";

    // The read comes back: the job ends without reporting to the window that has gone.
    gate->release.signal();
    EXPECT_TRUE (gate->gone.wait (30000)) << "the stuck job never ended";
    pump();
}

TEST (MainComponentSessions, OpeningASessionEndsTheCompareAndEmptiesTheViews)
{
    test::TempHome home;
    juce::StringArray paths;
    std::vector<TrackRecord> records;
    for (const auto* name : { "masters/a.wav", "masters/b.wav" })
    {
        writeTone (home.file (name), 1.0);
        TrackRecord r;
        r.file.path = home.file (name).getFullPathName();
        r.file.sampleRate = 48000.0;
        r.file.numChannels = 2;
        r.file.durationSec = 1.0;
        records.push_back (r);
    }
    const auto session = home.file ("gone.kestsession");
    writeSession (session, "", { home.file ("elsewhere/gone.wav").getFullPathName() });

    MainComponent main (AuditionEngine::Output::none);
    main.setBounds (0, 0, 1280, 860);
    main.addAnalysedRecords (records);
    main.selectRow (0);
    main.getTable().reselectModelRows ({ 0, 1 });
    main.abPressed();
    ASSERT_FALSE (main.getAbRows().empty());
    ASSERT_NE (main.getInspector().getTrack(), nullptr);
    ASSERT_GT (main.getAudition().lengthSeconds(), 0.0);

    main.openSessionFrom (session);
    EXPECT_TRUE (main.getAbRows().empty());
    EXPECT_EQ (main.getInspector().getTrack(), nullptr); // it pointed into the cleared session
    EXPECT_EQ (main.getSelectedRow(), -1);
    EXPECT_LE (main.getAudition().lengthSeconds(), 0.0);
    EXPECT_TRUE (main.getModel().tracks.empty());
    EXPECT_FALSE (main.getTable().isVisible());
}

TEST (MainComponentSessions, ASessionThatAddsNothingStillReplacesTheLastSession)
{
    test::TempHome home;
    const auto file = home.file ("masters/a.wav");
    writeTone (file);
    const auto last = MainComponent::lastSessionFile();
    const auto gone = home.file ("elsewhere/gone.wav").getFullPathName();

    MainComponent main;
    main.addFiles ({ file.getFullPathName() });
    ASSERT_TRUE (waitForAnalyses (main));

    // Every file missing: the last session lists the missing one, not the closed session.
    const auto allMissing = home.file ("missing.kestsession");
    writeSession (allMissing, "", { gone });
    main.openSessionFrom (allMissing);
    EXPECT_TRUE (main.getModel().tracks.empty());
    EXPECT_EQ (main.getStatusText(), "1 file(s) missing - File > Scan for Missing Files...");
    EXPECT_EQ (readLastSession().files, juce::StringArray { gone });

    // A pipe named like audio is no file to analyse (reading it would block a worker), and a
    // folder is none either: both stay missing and nothing is queued.
    const auto pipe = home.file ("masters/pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = home.file ("masters/folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto odd = home.file ("odd.kestsession");
    writeSession (odd, "", { pipe.getFullPathName(), folder.getFullPathName() });
    main.openSessionFrom (odd);
    EXPECT_EQ (main.getNumInFlight(), 0);
    EXPECT_EQ (main.getMissingFiles(), (juce::StringArray { pipe.getFullPathName(), folder.getFullPathName() }));

    // An empty list: nothing left to save.
    const auto empty = home.file ("empty.kestsession");
    writeSession (empty, "", {});
    main.openSessionFrom (empty);
    EXPECT_EQ (main.getStatusText(), "Session is empty");
    EXPECT_TRUE (main.getMissingFiles().isEmpty());
    EXPECT_FALSE (last.exists());
    EXPECT_FALSE (main.getTable().isVisible());
}

TEST (MainComponentSessions, ASessionListingSessionFilesOpensOnce)
{
    test::TempHome home;
    const auto file = home.file ("masters/a.wav");
    writeTone (file);
    const auto session = home.file ("self.kestsession");
    writeSession (session, "", { session.getFullPathName(), file.getFullPathName(), "/nowhere/other.kestsession" });

    MainComponent main;
    // A drop of the session file with an audio file opens only the session.
    main.filesDropped ({ home.file ("masters").getFullPathName(), session.getFullPathName() }, 10, 10);
    EXPECT_EQ (main.getNumInFlight(), 1);
    EXPECT_TRUE (main.getMissingFiles().isEmpty());
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (trackPaths (main), juce::StringArray { file.getFullPathName() });
}

TEST (MainComponentSessions, TheSessionsProfileIsSelectedWhenOneHasItsId)
{
    test::TempHome home;
    const auto profiles = home.file ("profiles");
    profiles.createDirectory();
    profiles.getChildFile ("1-strict.json").replaceWithText (R"({"name": "Strict", "id": "digital-delivery", "rules": {"true_peak_dbtp": {"max": -1.0}}})");
    profiles.getChildFile ("2-loose.json").replaceWithText (R"({"name": "Loose", "id": "loose", "rules": {}})");

    MainComponent main;
    main.loadProfilesFrom (profiles);
    ASSERT_EQ (main.getModel().profile.id, "digital-delivery");

    struct Case
    {
        const char* sessionProfile;
        const char* expectedId;
        int expectedBoxId;
    };

    const Case cases[] = {
        { "loose", "loose", 2 },
        { "no-such-profile", "loose", 2 }, // the active profile stays
        { "", "loose", 2 },
        { "Digital-Delivery", "loose", 2 }, // ids compare exactly
        { "digital-delivery", "digital-delivery", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sessionProfile);
        const auto session = home.file ("p.kestsession");
        writeSession (session, c.sessionProfile, {});
        main.openSessionFrom (session);
        EXPECT_EQ (main.getModel().profile.id, c.expectedId);
        EXPECT_EQ (main.getProfileBox().getSelectedId(), c.expectedBoxId);
    }
}

TEST (MainComponentSessions, TheLastSessionIsRestoredOnlyIntoAnEmptyWindow)
{
    test::TempHome home;
    const auto a = home.file ("masters/a.wav");
    const auto b = home.file ("masters/b.wav");
    writeTone (a);
    writeTone (b);
    writeSession (MainComponent::lastSessionFile(), "", { a.getFullPathName(), b.getFullPathName() });

    {
        MainComponent main;
        main.restoreLastSessionIfEmpty();
        EXPECT_EQ (main.getStatusText(), "Restored last session - analyzing 2 file(s)");
        EXPECT_EQ (main.getNumInFlight(), 2);
        ASSERT_TRUE (waitForAnalyses (main));
    }

    // Files opened before the restore runs (from the command line) win.
    {
        MainComponent main;
        main.addFiles ({ b.getFullPathName() });
        main.restoreLastSessionIfEmpty();
        EXPECT_EQ (main.getNumInFlight(), 1);
        ASSERT_TRUE (waitForAnalyses (main));
        EXPECT_EQ (trackPaths (main), juce::StringArray { b.getFullPathName() });
    }

    // Also paths that gave nothing to analyse win: their own status line stays.
    const auto bad = home.file ("bad.kestsession");
    ASSERT_TRUE (bad.replaceWithText ("{ not a session"));
    const auto allMissing = home.file ("gone.kestsession");
    writeSession (allMissing, "", { home.file ("gone/x.wav").getFullPathName() });
    ASSERT_TRUE (home.file ("empty").createDirectory());
    struct Case
    {
        const char* name;
        juce::File given;
        juce::String status;
    };
    const std::vector<Case> cases = {
        { "a session that is none", bad, "Not a Kestrova session: bad.kestsession" },
        { "a session whose files are all missing", allMissing, "1 file(s) missing - File > Scan for Missing Files..." },
        { "a folder without audio", home.file ("empty"), "Drop audio files or a folder to begin" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainComponent fresh;
        fresh.addFiles ({ c.given.getFullPathName() });
        ASSERT_TRUE (test::pumpEachUntil ([&fresh] { return ! fresh.isSearchingFolders(); })); // a folder's search
        fresh.restoreLastSessionIfEmpty();
        EXPECT_EQ (fresh.getStatusText(), c.status);
        EXPECT_EQ (fresh.getNumInFlight(), 0);
        EXPECT_TRUE (fresh.getModel().tracks.empty());
    }
}

TEST (MainComponentSessions, APathTheSessionRepeatsIsQueuedAndCountedOnce)
{
    test::TempHome home;
    const auto a = home.file ("masters/a.wav");
    const auto b = home.file ("masters/b.wav");
    writeTone (a);
    writeTone (b);
    const auto lost = home.file ("gone/lost.wav").getFullPathName();

    juce::StringArray paths;
    for (int i = 0; i < 20000; ++i)
        paths.add (a.getFullPathName());
    paths.add (lost);
    paths.add (b.getFullPathName());
    paths.add (lost);
    paths.add (a.getFullPathName());
    const auto session = home.file ("repeats.kestsession");
    writeSession (session, "", paths);

    MainComponent main;
    main.openSessionFrom (session);
    EXPECT_LE (main.getScheduler().pendingCount(), 2);
    EXPECT_EQ (main.getNumInFlight(), 2);
    EXPECT_EQ (main.getMissingFiles(), juce::StringArray { lost });
    EXPECT_EQ (main.getStatusText(), "1 file(s) missing - File > Scan for Missing Files...");

    ASSERT_TRUE (waitForAnalyses (main));
    const juce::StringArray present { a.getFullPathName(), b.getFullPathName() };
    EXPECT_EQ (trackPaths (main), present);
    EXPECT_EQ (readLastSession().files, (juce::StringArray { a.getFullPathName(), lost, b.getFullPathName() }));
}

TEST (MainComponentSessions, RelinkingFindsTheMissingFilesInAChosenFolder)
{
    struct Case
    {
        const char* name;
        juce::StringArray copies; // below the chosen folder
        juce::String status;
        int stillMissing;
    };

    const Case cases[] = {
        { "two copies for two missing files", { "a/x.wav", "b/x.wav" }, "Relinked 2 file(s)", 0 },
        { "one copy for two missing files", { "a/x.wav" }, "Relinked 1 file(s); 1 still missing", 1 },
        { "no match", { "a/y.wav" }, "Relinked 0 file(s); 2 still missing", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempHome home;
        const auto found = home.file ("found");
        for (const auto& copy : c.copies)
            writeTone (found.getChildFile (copy));
        const auto first = home.file ("album1/x.wav").getFullPathName();
        const auto second = home.file ("album2/x.wav").getFullPathName();
        const auto session = home.file ("s.kestsession");
        writeSession (session, "", { first, second });

        MainComponent main;
        const SessionLines given (main);
        main.openSessionFrom (session);
        ASSERT_EQ (main.getMissingFiles().size(), 2);

        main.relinkMissingFrom (found);
        EXPECT_TRUE (main.getStatusText().startsWith ("Scanning found for 2 missing file(s)"));
        ASSERT_TRUE (test::pumpEachUntil ([&main] { return ! main.isRelinking(); }));
        EXPECT_EQ (given.last(), c.status);
        EXPECT_EQ (main.getMissingFiles().size(), c.stillMissing);

        ASSERT_TRUE (waitForAnalyses (main));
        EXPECT_EQ (static_cast<int> (main.getModel().tracks.size()), 2 - c.stillMissing);
        // The relinked files under their new paths, then what is still missing.
        const auto saved = readLastSession().files;
        EXPECT_EQ (saved.size(), 2);
        EXPECT_EQ (saved.contains (second), c.stillMissing == 1 || c.stillMissing == 2);
    }
}

TEST (MainComponentSessions, ARelinkOfAClosedSessionIsDropped)
{
    test::TempHome home;
    writeTone (home.file ("found/x.wav"));
    const auto session = home.file ("s.kestsession");
    writeSession (session, "", { "/gone/x.wav" });

    MainComponent main;
    main.openSessionFrom (session);
    main.relinkMissingFrom (home.file ("found"));
    writeSession (session, "", {});
    main.openSessionFrom (session); // before the scan could answer
    EXPECT_FALSE (main.isRelinking());
    juce::Thread::sleep (100);
    pump();
    EXPECT_EQ (main.getNumInFlight(), 0);
    EXPECT_EQ (main.getStatusText(), "Session is empty");
}

TEST (MainComponentSessions, AWindowClosedDuringARelinkHearsNothingFromIt)
{
    test::TempHome home;
    // A tree large enough that the walk is still running when the window goes.
    const auto found = home.file ("found");
    for (int folder = 0; folder < 40; ++folder)
        for (int file = 0; file < 50; ++file)
            ASSERT_TRUE (found.getChildFile ("d" + juce::String (folder) + "/f" + juce::String (file) + ".txt").create());
    writeTone (found.getChildFile ("zz/x.wav"));
    const auto session = home.file ("s.kestsession");
    writeSession (session, "", { "/gone/x.wav" });

    {
        MainComponent main;
        main.openSessionFrom (session);
        main.relinkMissingFrom (found);
        main.relinkMissingFrom (found); // a second scan replaces the first
        EXPECT_TRUE (main.isRelinking());
    }
    // A result posted before the window went must find nothing to call.
    juce::Thread::sleep (200);
    pump();

    MainComponent main;
    const SessionLines given (main);
    main.openSessionFrom (session);
    main.relinkMissingFrom (found);
    ASSERT_TRUE (test::pumpEachUntil ([&main] { return ! main.isRelinking(); }));
    EXPECT_EQ (given.last(), "Relinked 1 file(s)");
    EXPECT_TRUE (main.getMissingFiles().isEmpty());
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getModel().tracks.size(), 1u);
}

//==============================================================================
// A start whose arguments give nothing to analyse (the desktop entry passes any file straight
// through) shows no session: quitting it leaves the last session as the engineer left it, and
// the next plain start brings it back.
TEST (MainComponentSessions, AStartThatShowedNoSessionLeavesTheLastSessionAlone)
{
    test::TempHome home;
    const auto kept = home.file ("masters/kept.wav");
    writeTone (kept);
    const auto last = MainComponent::lastSessionFile();
    writeSession (last, "", { kept.getFullPathName() });
    const auto saved = last.loadFileAsString();

    const auto given = home.file ("given");
    ASSERT_TRUE (given.getChildFile ("empty").createDirectory());
    ASSERT_TRUE (given.getChildFile ("song.ogg").replaceWithText ("OggS"));
    ASSERT_TRUE (given.getChildFile ("notes.txt").replaceWithText ("notes"));
    ASSERT_TRUE (given.getChildFile ("bad.kestsession").replaceWithText ("{ not a session"));
    ASSERT_EQ (::mkfifo (given.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto* name : { "song.ogg", "notes.txt", "empty", "pipe.wav", "bad.kestsession" })
    {
        SCOPED_TRACE (name);
        {
            MainComponent main;
            main.addFiles ({ given.getChildFile (name).getFullPathName() });
            main.restoreLastSessionIfEmpty();
            EXPECT_TRUE (main.getModel().tracks.empty());
            EXPECT_EQ (main.getNumInFlight(), 0);
        }
        EXPECT_EQ (last.loadFileAsString(), saved);
    }

    MainComponent main;
    main.restoreLastSessionIfEmpty();
    EXPECT_EQ (main.getStatusText(), "Restored last session - analyzing 1 file(s)");
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (trackPaths (main), juce::StringArray { kept.getFullPathName() });
}

// Two instances at once: the first keeps the last session; the second neither restores it nor
// writes over it, and says so in its status line for as long as it runs.
TEST (MainComponentSessions, ASecondInstanceNeitherRestoresNorReplacesTheLastSession)
{
    test::TempHome home;
    const auto a = home.file ("masters/a.wav");
    const auto b = home.file ("masters/b.wav");
    writeTone (a);
    writeTone (b);
    const auto last = MainComponent::lastSessionFile();
    writeSession (last, "", { a.getFullPathName() });
    const juce::String notKept ("Session NOT kept - another Kestrova window keeps the last session");

    auto first = std::make_unique<MainComponent>();
    first->restoreLastSessionIfEmpty();
    EXPECT_EQ (first->getStatusText(), "Restored last session - analyzing 1 file(s)");

    {
        MainComponent second;
        EXPECT_TRUE (second.getStatusText().contains (notKept)) << second.getStatusText();
        second.restoreLastSessionIfEmpty();
        EXPECT_EQ (second.getNumInFlight(), 0);

        second.addFiles ({ b.getFullPathName() });
        ASSERT_TRUE (waitForAnalyses (second));
        EXPECT_EQ (trackPaths (second), juce::StringArray { b.getFullPathName() });
        EXPECT_TRUE (second.getStatusText().contains (notKept)) << second.getStatusText();
        EXPECT_EQ (readLastSession().files, juce::StringArray { a.getFullPathName() });

        removeAll (second);
        EXPECT_TRUE (last.existsAsFile());
    }
    EXPECT_EQ (readLastSession().files, juce::StringArray { a.getFullPathName() }); // not at its quit either

    // The first instance keeps its session as before.
    ASSERT_TRUE (waitForAnalyses (*first));
    EXPECT_FALSE (first->getStatusText().contains (notKept));
    removeAll (*first);
    EXPECT_FALSE (last.exists());
    first->addFiles ({ b.getFullPathName() });
    first.reset();
    EXPECT_EQ (readLastSession().files, juce::StringArray { b.getFullPathName() });

    // Once it has gone, the next instance keeps the session.
    MainComponent next;
    EXPECT_FALSE (next.getStatusText().contains (notKept));
    next.restoreLastSessionIfEmpty();
    EXPECT_EQ (next.getNumInFlight(), 1);
    ASSERT_TRUE (waitForAnalyses (next));
}

// A file found again by the relink takes its missing file's place in the running order, also
// when several are found one at a time, and also after a restart in between: the last session
// keeps the missing file where it stood.
TEST (MainComponentSessions, ARelinkedFileTakesItsMissingFilesPlace)
{
    test::TempHome home;
    const auto present = [&home] (const char* name) {
        writeTone (home.file (juce::String ("masters/") + name), 0.2);
        return home.file (juce::String ("masters/") + name).getFullPathName();
    };
    const auto a = present ("a.wav");
    const auto b = present ("b.wav");
    const auto c = present ("c.wav");
    const auto gone = [&home] (const char* name) { return home.file (juce::String ("old drive/") + name).getFullPathName(); };
    const auto found = [&home] (const char* name) { return home.file (juce::String ("found/") + name).getFullPathName(); };
    const auto session = home.file ("album.kestsession");
    writeSession (session, "", { a, gone ("x1.wav"), b, gone ("x2.wav"), gone ("x3.wav"), c });

    const auto relinkFound = [] (MainComponent& main, const juce::File& folder) {
        main.relinkMissingFrom (folder);
        ASSERT_TRUE (test::pumpEachUntil ([&main] { return ! main.isRelinking(); }));
        ASSERT_TRUE (waitForAnalyses (main));
    };

    {
        MainComponent main;
        main.openSessionFrom (session);
        ASSERT_TRUE (waitForAnalyses (main));
        EXPECT_EQ (trackPaths (main), (juce::StringArray { a, b, c }));
        EXPECT_EQ (readLastSession().files, (juce::StringArray { a, gone ("x1.wav"), b, gone ("x2.wav"), gone ("x3.wav"), c }));

        // The last of two missing files in a row first, then the other two together.
        writeTone (home.file ("found/x3.wav"), 0.2);
        relinkFound (main, home.file ("found"));
        EXPECT_EQ (main.getMissingFiles().size(), 2);
        EXPECT_EQ (trackPaths (main), (juce::StringArray { a, b, found ("x3.wav"), c }));
        EXPECT_EQ (readLastSession().files, (juce::StringArray { a, gone ("x1.wav"), b, gone ("x2.wav"), found ("x3.wav"), c }));

        writeTone (home.file ("found/x1.wav"), 0.2);
        writeTone (home.file ("found/x2.wav"), 0.2);
        relinkFound (main, home.file ("found"));
        EXPECT_EQ (trackPaths (main), (juce::StringArray { a, found ("x1.wav"), b, found ("x2.wav"), found ("x3.wav"), c }));
    }

    // Quit with a file missing, start again: the restored session still knows its place.
    writeSession (session, "", { a, gone ("y.wav"), b });
    {
        MainComponent main;
        main.openSessionFrom (session);
        ASSERT_TRUE (waitForAnalyses (main));
    }
    writeTone (home.file ("found/y.wav"), 0.2);
    MainComponent main;
    main.restoreLastSessionIfEmpty();
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getMissingFiles(), juce::StringArray { gone ("y.wav") });
    relinkFound (main, home.file ("found"));
    EXPECT_EQ (trackPaths (main), (juce::StringArray { a, found ("y.wav"), b }));
}

// The autosave writes only what the reader takes back: a session that is too large indented is
// written on one line; one too large even so is not written (and the status line says so),
// leaving the previous file.
TEST (MainComponentSessions, TheAutosaveWritesOnlyWhatItsReaderTakesBack)
{
    test::TempHome home;
    const auto last = MainComponent::lastSessionFile();
    constexpr juce::int64 cap = 16 * 1024 * 1024;

    // 20,000 missing paths of 832 characters: about 16.7 MB on one line, 16.8 MB indented.
    SessionFile big;
    for (int i = 0; i < 20000; ++i)
        big.files.add ("/gone/" + juce::String (i).paddedLeft ('0', 6) + juce::String::repeatedString ("x", 816) + ".wav");
    ASSERT_GT (static_cast<juce::int64> (big.toJson().getNumBytesAsUTF8()), cap);
    ASSERT_LE (static_cast<juce::int64> (big.toCompactJson().getNumBytesAsUTF8()), cap);
    const auto bigFile = home.file ("big.kestsession");
    ASSERT_TRUE (bigFile.replaceWithText (big.toCompactJson()));

    {
        MainComponent main;
        main.openSessionFrom (bigFile);
        EXPECT_EQ (main.getMissingFiles().size(), 20000);
    }
    EXPECT_LE (last.getSize(), cap);

    {
        MainComponent next;
        next.restoreLastSessionIfEmpty();
        EXPECT_EQ (next.getStatusText(), "20000 file(s) missing - File > Scan for Missing Files...");
        EXPECT_EQ (next.getMissingFiles(), big.files);
    }

    // Raw UTF-8 in, escaped on the way out: 5,000 paths of 600 "é" read as 6 MB and would be
    // written as 18 MB.
    const auto previous = last.loadFileAsString();
    const auto accents = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 600);
    juce::StringArray quoted;
    for (int i = 0; i < 5000; ++i)
        quoted.add ("\"/gone/" + juce::String (i) + accents + ".wav\"");
    const auto wideFile = home.file ("wide.kestsession");
    ASSERT_TRUE (wideFile.replaceWithText ("{\"version\": 1, \"files\": [" + quoted.joinIntoString (", ") + "]}"));
    ASSERT_LE (wideFile.getSize(), cap);

    MainComponent main;
    main.openSessionFrom (wideFile);
    EXPECT_EQ (main.getMissingFiles().size(), 5000);
    EXPECT_TRUE (main.getStatusText().contains ("Session NOT saved - 5000 files are more than a session file holds (16 MiB)"))
        << main.getStatusText().substring (0, 200);
    EXPECT_EQ (last.loadFileAsString(), previous);
}

// A last-session file that cannot be removed (here a folder with a file in it stands at its
// path; permissions would not stop a root user) is reported, not passed over: otherwise the next
// start would bring back a session the engineer had emptied, without a word.
TEST (MainComponentSessions, AFailedRemovalOfTheLastSessionIsReported)
{
    test::TempHome home;
    const auto file = home.file ("masters/a.wav");
    writeTone (file);
    const auto last = MainComponent::lastSessionFile();

    MainComponent main;
    main.addFiles ({ file.getFullPathName() });
    ASSERT_TRUE (waitForAnalyses (main));
    ASSERT_TRUE (last.existsAsFile());
    ASSERT_FALSE (main.getStatusText().contains ("Session NOT saved"));

    ASSERT_TRUE (last.deleteFile());
    ASSERT_TRUE (last.getChildFile ("in the way").create());
    removeAll (main);
    EXPECT_TRUE (main.getStatusText().contains ("Session NOT saved - could not write " + last.getFullPathName()))
        << main.getStatusText();

    // It stays with later texts until a save succeeds.
    main.autosaveSession();
    EXPECT_TRUE (main.getStatusText().contains ("Session NOT saved")) << main.getStatusText();
    ASSERT_TRUE (last.deleteRecursively());
    main.autosaveSession();
    EXPECT_FALSE (main.getStatusText().contains ("Session NOT saved")) << main.getStatusText();
}

// While results stream in, the last session is written at most every few seconds; an action of
// the engineer and the quit write it at once.
TEST (MainComponentSessions, StreamingResultsAreSavedAtMostEveryFewSeconds)
{
    test::TempHome home;
    const auto last = MainComponent::lastSessionFile();
    const auto path = [&home] (int n) { return home.file ("masters/" + juce::String (n) + ".wav").getFullPathName(); };
    const auto deliver = [&path] (MainComponent& main, int n) {
        JobResult result;
        result.file = juce::File (path (n));
        result.record.file.path = path (n);
        result.ok = true;
        main.jobCompleted (result);
        pump();
    };
    const auto savedFiles = [&last] {
        bool ok = false;
        return SessionFile::fromJson (last.loadFileAsString(), ok).files;
    };

    auto main = std::make_unique<MainComponent>();
    deliver (*main, 1); // nothing written yet: at once
    EXPECT_EQ (savedFiles(), juce::StringArray { path (1) });

    deliver (*main, 2);
    EXPECT_EQ (savedFiles(), juce::StringArray { path (1) }) << "written again right after the last write";
    ASSERT_TRUE (test::pumpEachUntil ([&] { return savedFiles().size() == 2; })) << "the waiting write never came";
    EXPECT_EQ (savedFiles(), (juce::StringArray { path (1), path (2) }));

    deliver (*main, 3);
    EXPECT_EQ (savedFiles().size(), 2);
    main->reorderTracks ({ 2, 1, 0 });
    EXPECT_EQ (savedFiles(), (juce::StringArray { path (3), path (2), path (1) }));

    deliver (*main, 4);
    EXPECT_EQ (savedFiles().size(), 3);
    main.reset();
    EXPECT_EQ (savedFiles(), (juce::StringArray { path (3), path (2), path (1), path (4) }));
}

TEST (MainComponentSessions, TheHeaderDumpDescribesTheVisibleColumnsOnScreen)
{
    test::TempHome home;
    auto main = std::make_unique<MainComponent>();
    main->setBounds (100, 80, 1280, 860);
    TrackRecord record;
    record.file.path = home.file ("a.wav").getFullPathName();
    main->addAnalysedRecords ({ record });
    pump();

    const auto dump = main->headerGeometryDump();
    const auto lines = juce::StringArray::fromLines (dump.trimEnd());
    ASSERT_GE (lines.size(), 3) << dump;

    // Splits "<prefix><a><sep><b>" into the two integers; false when the text does not fit.
    const auto twoInts = [] (const juce::String& text, const juce::String& prefix, const juce::String& sep, int& x, int& y) {
        if (! text.startsWith (prefix) || ! text.contains (sep))
            return false;
        const auto first = text.substring (prefix.length()).upToFirstOccurrenceOf (sep, false, false);
        const auto second = text.fromFirstOccurrenceOf (sep, false, false);
        const auto isInt = [] (const juce::String& t) { return t.trimCharactersAtStart ("-").containsOnly ("0123456789") && t.isNotEmpty(); };
        if (! isInt (first) || ! isInt (second))
            return false;
        x = first.getIntValue();
        y = second.getIntValue();
        return true;
    };

    int x = 0, y = 0;
    ASSERT_TRUE (twoInts (lines[0], "HDR origin=", ",", x, y)) << lines[0];
    const auto header = main->getTable().getHeader().getScreenPosition();
    EXPECT_EQ (x, header.x);
    EXPECT_EQ (y, header.y);
    // Screen coordinates: the window's own place (100, 80) is part of them.
    EXPECT_EQ (x, 100 + main->getTable().getX() + main->getTable().getHeader().getX());
    EXPECT_GT (y, 80);

    // Columns follow each other: each right edge is the previous one plus its own width. The
    // columns on screen are described (a measurement scrolled out of view is not), "Status"
    // among them.
    auto& headerComponent = main->getTable().getHeader();
    std::vector<int> onScreen;
    for (int i = 0; i < headerComponent.getNumColumns (true); ++i)
        if (headerComponent.getColumnPosition (i).getWidth() > 0)
            onScreen.push_back (headerComponent.getColumnIdOfIndex (i, true));
    EXPECT_NE (std::find (onScreen.begin(), onScreen.end(), (int) SessionTable::colStatus), onScreen.end());
    const auto numColumns = static_cast<int> (onScreen.size());
    ASSERT_EQ (lines.size(), numColumns + 2) << dump;
    int right = header.x;
    for (int i = 1; i <= numColumns; ++i)
    {
        const auto& line = lines[i];
        const auto name = headerComponent.getColumnName (onScreen[(size_t) i - 1]);
        int lineRight = 0, width = 0;
        ASSERT_TRUE (twoInts (line, "HDR col '" + name + "' right=", " width=", lineRight, width)) << line;
        right += width;
        EXPECT_EQ (lineRight, right) << line;
        EXPECT_GT (width, 0) << line;
    }

    const auto& last = lines[lines.size() - 1];
    const auto user = last.fromFirstOccurrenceOf ("user=", false, false).upToFirstOccurrenceOf (" total=", false, false);
    const auto total = last.fromFirstOccurrenceOf ("total=", false, false).upToFirstOccurrenceOf (" scale=", false, false);
    EXPECT_TRUE (last.startsWith ("HDR display user=")) << last;
    EXPECT_EQ (juce::StringArray::fromTokens (user, " ", {}).size(), 4) << last;
    EXPECT_EQ (total, "0 0 1920 1080") << last; // the Xvfb screen
    EXPECT_GT (last.fromFirstOccurrenceOf (" scale=", false, false).getDoubleValue(), 0.0) << last;
    EXPECT_TRUE (dump.endsWith ("\n"));

    // The restore prints the same lines when asked to.
    ScopedEnv dumpHeader ("KESTROVA_DUMP_HEADER", "1");
    ::testing::internal::CaptureStdout();
    main->restoreLastSessionIfEmpty();
    EXPECT_EQ (juce::String (::testing::internal::GetCapturedStdout()), dump);
}

} // namespace
} // namespace kst::ui
