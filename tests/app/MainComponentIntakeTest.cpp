// The intake end to end: generated files are queued on the real scheduler and their results
// land through the listener hand-over while the message loop is pumped.

#include "app/MainComponent.h"
#include "app/ReportExport.h"

#include "store/HistoryStore.h"
#include "ui/Tokens.h"

#include "EnvGuard.h"
#include "MessagePump.h"
#include "PdfTestSupport.h"
#include "ReportExportFixture.h"
#include "Signals.h"
#include "SlowAnalyzer.h"
#include "TempHome.h"
#include "UiTestUtils.h"
#include "Unprivileged.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace kst::ui
{
namespace
{

/** Pumps the message loop until the component has no folder search and no analysis outstanding
    (at most 60 s). */
bool waitForAnalyses (MainComponent& main)
{
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        if (! main.isSearchingFolders() && main.getNumInFlight() == 0)
            return true;
        juce::Thread::sleep (5);
    }
    return false;
}

/** Remembers the furthest progress any job has reported (called on the pool threads). */
struct ProgressProbe : JobScheduler::Listener
{
    void jobProgress (const juce::File&, float fraction) override
    {
        auto seen = furthest.load();
        while (fraction > seen && ! furthest.compare_exchange_weak (seen, fraction))
        {
        }
    }

    std::atomic<float> furthest { 0.0f };
};

void writeTone (const juce::File& file, double frequency, double seconds = 1.0)
{
    const auto samples = static_cast<size_t> (48000 * seconds);
    const auto tone = test::sine (frequency, 48000.0, samples, -12.0);
    ASSERT_TRUE (test::writeWav (file, { tone, tone }));
}

juce::StringArray rowNames (MainComponent& main)
{
    juce::StringArray names;
    for (const auto& t : main.getModel().tracks)
        names.add (juce::File (t.file.path).getFileName());
    return names;
}

TEST (MainComponentIntake, FolderLandsInNaturalOrderWithFailuresReported)
{
    test::TempHome home;
    const auto album = home.file ("album");
    ASSERT_TRUE (album.createDirectory());
    // Longer files first in natural order, so their results tend to arrive last.
    writeTone (album.getChildFile ("1 c.wav"), 440.0, 3.0);
    writeTone (album.getChildFile ("2 a.wav"), 660.0, 2.0);
    writeTone (album.getChildFile ("10 b.wav"), 880.0, 0.5);
    album.getChildFile ("notes.txt").replaceWithText ("liner notes");
    juce::MemoryBlock noise;
    for (int i = 0; i < 4096; ++i)
        noise.append (&i, 1);
    album.getChildFile ("bad.wav").replaceWithData (noise.getData(), noise.getSize());

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    main.addFiles ({ album.getFullPathName() });
    // The status line and the views right after the search: AFolderIsSearchedOffTheMessageThread.

    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (rowNames (main).joinIntoString ("|"), "1 c.wav|2 a.wav|10 b.wav");
    EXPECT_TRUE (main.getStatusText().startsWith ("1 file(s) could NOT be decoded (re-import to retry): bad.wav ("))
        << main.getStatusText();
    // A line too long for the window ends in an ellipsis: the pointer on it shows all of it.
    int statusLines = 0;
    for (auto* child : main.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == main.getStatusText())
            statusLines += label->getTooltip() == main.getStatusText() ? 1 : 0;
    EXPECT_EQ (statusLines, 1);

    const auto image = test::snapshot (main);
    EXPECT_TRUE (test::writePng (image, "main-window-intake.png"));
    // Three rows with their names drawn, and nothing drawn below them for the failed file.
    auto& list = main.getTable().getListBox();
    for (int row = 0; row < 4; ++row)
    {
        SCOPED_TRACE (row);
        const auto area = main.getLocalArea (&list, list.getRowPosition (row, true));
        EXPECT_EQ (test::pixelsNear (image, area, tokens::text, 40) > 20, row < 3);
    }
}

// Files that could not be decoded get no row: the summary line names them, in album order,
// each with the reason the analysis gave, the first few and then how many more. Also when
// the last batch of results holds nothing but failures (an album that does not decode at all).
TEST (MainComponentIntake, FilesThatCouldNotBeDecodedAreNamedWithTheirReasons)
{
    test::TempHome home;
    juce::MemoryBlock noise;
    for (int i = 0; i < 4096; ++i)
        noise.append (&i, 1);

    struct Case
    {
        const char* name;
        std::vector<const char*> good, bad;
        const char* startsWith; ///< of the final status line
        std::vector<const char*> named, notNamed;
        const char* endsWith;
    };
    const Case cases[] = {
        { "five of six fail",
          { "1 good.wav" },
          { "2 bad.wav", "3 bad.wav", "4 bad.wav", "10 bad.wav", "11 bad.wav" },
          "5 file(s) could NOT be decoded (re-import to retry): 2 bad.wav (",
          { "3 bad.wav (", "4 bad.wav (" },
          { "10 bad.wav", "11 bad.wav" },
          " and 2 more - 1 pass, 0 warn, 0 fail among the decoded files" },
        { "nothing decodes",
          {},
          { "a.wav", "b.wav" },
          "2 file(s) could NOT be decoded (re-import to retry): a.wav (",
          { "b.wav (" },
          { "more" },
          ") - 0 pass, 0 warn, 0 fail among the decoded files" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto album = home.file (c.name);
        ASSERT_TRUE (album.createDirectory());
        for (auto name : c.good)
            writeTone (album.getChildFile (name), 440.0, 0.5);
        for (auto name : c.bad)
            ASSERT_TRUE (album.getChildFile (name).replaceWithData (noise.getData(), noise.getSize()));

        MainComponent main (AuditionEngine::Output::none);
        main.setBounds (0, 0, 1280, 860);
        main.addFiles ({ album.getFullPathName() });
        ASSERT_TRUE (waitForAnalyses (main));
        test::dispatchPendingMessages();

        EXPECT_EQ (main.getModel().tracks.size(), c.good.size());
        const auto status = main.getStatusText();
        EXPECT_TRUE (status.startsWith (c.startsWith)) << status;
        EXPECT_TRUE (status.endsWith (c.endsWith)) << status;
        for (auto named : c.named)
            EXPECT_TRUE (status.contains (named)) << named << " in " << status;
        for (auto notNamed : c.notNamed)
            EXPECT_FALSE (status.contains (notNamed)) << notNamed << " in " << status;
        // The reason is the analysis's own, without the quoted file name it starts with.
        EXPECT_FALSE (status.contains ("(\"")) << status;
    }
}

// A folder may hold thousands of files: it is searched on a thread of its own, and addFiles
// returns at once with nothing queued yet. What the search found is queued on a later turn of
// the message loop, and the status line says what is going on at each step.
TEST (MainComponentIntake, AFolderIsSearchedOffTheMessageThread)
{
    test::TempHome home;
    const auto album = home.file ("album");
    ASSERT_TRUE (album.createDirectory());
    for (auto name : { "1 c.wav", "2 a.wav", "10 b.wav", "11 d.wav" })
        writeTone (album.getChildFile (name), 440.0, 0.5);

    // One worker that takes its time: no result changes the status line before it is read.
    const test::EnvGuard jobs ("KESTROVA_JOBS", "1");
    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    main.getScheduler().setAnalyzerFactory ([] { return AnalyzerList { std::make_shared<test::SlowAnalyzer>() }; });

    main.addFiles ({ album.getFullPathName() });
    EXPECT_TRUE (main.isSearchingFolders());
    EXPECT_EQ (main.getNumInFlight(), 0);
    EXPECT_EQ (main.getScheduler().pendingCount(), 0);
    EXPECT_EQ (main.getStatusText(), juce::String::fromUTF8 ("Looking for audio files\xe2\x80\xa6"));
    EXPECT_FALSE (main.getTable().isVisible());

    ASSERT_TRUE (test::pumpEachUntil ([&main] { return ! main.isSearchingFolders(); }));
    EXPECT_EQ (main.getNumInFlight(), 4);
    EXPECT_EQ (main.getStatusText(), juce::String::fromUTF8 ("Analyzing 4 file(s)\xe2\x80\xa6"));
    EXPECT_TRUE (main.getTable().isVisible());
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (rowNames (main).joinIntoString ("|"), "1 c.wav|2 a.wav|10 b.wav|11 d.wav");

    // A window closed while its search runs: the search is stopped and nothing arrives later.
    {
        MainComponent closing;
        closing.addFiles ({ album.getFullPathName() });
        EXPECT_TRUE (closing.isSearchingFolders());
    }
    test::dispatchPendingMessages();
}

// Files given one by one after a folder wait for its search: the files of every call are
// queued in the order the calls were made.
TEST (MainComponentIntake, FilesGivenDuringASearchAreQueuedAfterIt)
{
    test::TempHome home;
    const auto album = home.file ("album");
    ASSERT_TRUE (album.createDirectory());
    writeTone (album.getChildFile ("1 first.wav"), 440.0, 0.5);
    writeTone (album.getChildFile ("2 second.wav"), 440.0, 0.5);
    const auto single = home.file ("0 single.wav");
    writeTone (single, 440.0, 0.5);

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    main.addFiles ({ album.getFullPathName() });
    main.addFiles ({ single.getFullPathName() });
    EXPECT_EQ (main.getNumInFlight(), 0); // waits behind the folder
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (rowNames (main).joinIntoString ("|"), "1 first.wav|2 second.wav|0 single.wav");
}

// A file whose name is not UTF-8 (written by an old program in Latin-1, say) cannot be held
// as text: it is not analysed, and the summary says so instead of calling the album clean; the
// report names it among the files that are not in it.
TEST (MainComponentIntake, AFileNamedInAnotherEncodingIsCountedAndSaid)
{
    test::TempHome home;
    test::FakeBrowser browser (home);
    const auto album = home.file ("album");
    ASSERT_TRUE (album.createDirectory());
    for (int i = 1; i <= 7; ++i)
        writeTone (album.getChildFile (juce::String (i) + " track.wav"), 440.0, 0.2);
    writeTone (album.getChildFile ("latin1.wav"), 440.0, 0.2);
    const auto latin1 = album.getFullPathName().toStdString() + "/Caf\xe9 latin1.wav";
    ASSERT_EQ (::rename (album.getChildFile ("latin1.wav").getFullPathName().toRawUTF8(), latin1.c_str()), 0);

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    main.addFiles ({ album.getFullPathName() });
    ASSERT_TRUE (waitForAnalyses (main));

    EXPECT_EQ (main.getModel().tracks.size(), 7u);
    const auto status = main.getStatusText();
    EXPECT_TRUE (status.startsWith ("1 file(s) could NOT be read (no permission, or a name that is not UTF-8) - ")) << status;
    EXPECT_FALSE (status.contains ("Ready to ship")) << status;

    const auto pdf = home.file ("album.pdf");
    ASSERT_TRUE (test::exportAndWait (main, pdf));
    EXPECT_TRUE (main.getStatusText().endsWith ("1 file(s) NOT in it: Caf\\xE9 latin1.wav ("
                                                + ReportExport::unreadFileReason() + ")"))
        << main.getStatusText();
    EXPECT_TRUE (browser.seen.loadFileAsString().contains ("Caf\\xE9&nbsp;latin1.wav")
                 || browser.seen.loadFileAsString().contains ("Caf\\xE9 latin1.wav"));
}

// Folders the search may not list, or may list but not look into, are said in the summary
// line with their count; the files that could be read are analysed all the same.
TEST (MainComponentIntake, UnreadableFoldersAreCountedAndSaid)
{
    test::TempHome home;
    const auto album = home.file ("album");
    for (auto name : { "1 open.wav", "locked/2 locked.wav", "listed/3 listed.wav", "nested/4 nested.wav" })
    {
        ASSERT_TRUE (album.getChildFile (name).getParentDirectory().createDirectory());
        writeTone (album.getChildFile (name), 440.0, 0.2);
    }
    ASSERT_EQ (::chmod (album.getChildFile ("locked").getFullPathName().toRawUTF8(), 0000), 0);
    ASSERT_EQ (::chmod (album.getChildFile ("listed").getFullPathName().toRawUTF8(), 0644), 0); // no search bit

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    {
        // The search thread starts inside addFiles and keeps this identity.
        const test::Unprivileged unprivileged;
        if (! unprivileged.active())
            GTEST_SKIP() << "permissions cannot be tested: root could not take another identity";
        main.addFiles ({ album.getFullPathName() });
    }
    ASSERT_TRUE (waitForAnalyses (main));

    EXPECT_EQ (rowNames (main).joinIntoString ("|"), "1 open.wav|4 nested.wav");
    const auto status = main.getStatusText();
    EXPECT_TRUE (status.startsWith ("2 folder(s) could NOT be read (no permission, or a name that is not UTF-8) - ")) << status;

    // Searched again once the permissions are mended: nothing is left unread.
    ASSERT_EQ (::chmod (album.getChildFile ("locked").getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (album.getChildFile ("listed").getFullPathName().toRawUTF8(), 0755), 0);
    {
        const test::Unprivileged unprivileged;
        main.addFiles ({ album.getFullPathName() });
    }
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getModel().tracks.size(), 4u);
    EXPECT_FALSE (main.getStatusText().contains ("could NOT be read")) << main.getStatusText();
}

// A folder that gives nothing to analyse because it could not be read says so; one that simply
// holds no audio says nothing.
TEST (MainComponentIntake, AFolderThatCouldNotBeReadAtAllIsSaid)
{
    test::TempHome home;
    const auto locked = home.file ("locked");
    ASSERT_TRUE (locked.createDirectory());
    writeTone (locked.getChildFile ("inside.wav"), 440.0, 0.2);
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0000), 0);

    MainComponent main;
    {
        const test::Unprivileged unprivileged;
        if (! unprivileged.active())
            GTEST_SKIP() << "permissions cannot be tested: root could not take another identity";
        main.addFiles ({ locked.getFullPathName() });
    }
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getStatusText(), "No audio files found - 1 folder(s) could NOT be read (no permission, or a name that is not UTF-8)");
    EXPECT_FALSE (main.getTable().isVisible());
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0755), 0);
}

TEST (MainComponentIntake, AFileGivenTwiceInOneCallIsQueuedOnce)
{
    test::TempHome home;
    const auto album = home.file ("album");
    ASSERT_TRUE (album.createDirectory());
    writeTone (album.getChildFile ("one.wav"), 440.0);

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    // The folder and the file inside it, and the file once more: one analysis.
    main.addFiles ({ album.getFullPathName(), album.getChildFile ("one.wav").getFullPathName(),
                     album.getChildFile ("one.wav").getFullPathName() });
    ASSERT_TRUE (test::pumpEachUntil ([&main] { return ! main.isSearchingFolders(); }));
    EXPECT_EQ (main.getNumInFlight(), 1);
    EXPECT_EQ (main.getStatusText(), juce::String::fromUTF8 ("Analyzing 1 file(s)\xe2\x80\xa6"));
    EXPECT_LE (main.getScheduler().pendingCount(), 1);

    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getModel().tracks.size(), 1u);
    // Only after both results: the summary, not a progress count.
    EXPECT_FALSE (main.getStatusText().contains (" analyzed - profile: ")) << main.getStatusText();
}

// A file queued again by a later call while its first analysis runs: two jobs, one row. The
// first answer must not take the path out of the outstanding work while the second is due.
TEST (MainComponentIntake, AFileQueuedAgainWhileItsJobRunsStaysInFlightUntilBothAnswer)
{
    test::TempHome home;
    const auto file = home.file ("again.wav");
    writeTone (file, 440.0, 8.0); // six blocks: about 0.9 s per job with the slow analyzer

    ProgressProbe probe; // outlives the scheduler it listens to
    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    main.getScheduler().setAnalyzerFactory ([] { return AnalyzerList { std::make_shared<test::SlowAnalyzer>() }; });
    main.getScheduler().addListener (&probe);

    main.addFiles ({ file.getFullPathName() });
    // Queued again half way through the first job, so its answer comes well before the second.
    ASSERT_TRUE (test::pumpEachUntil ([&probe] { return probe.furthest.load() >= 0.5f; }));
    main.addFiles ({ file.getFullPathName() });
    EXPECT_EQ (main.getNumInFlight(), 1);
    EXPECT_EQ (main.getStatusText(), juce::String::fromUTF8 ("Analyzing 1 file(s)\xe2\x80\xa6"));

    ASSERT_TRUE (test::pumpEachUntil ([&main] { return main.getModel().tracks.size() == 1; }));
    EXPECT_EQ (main.getNumInFlight(), 1);
    EXPECT_EQ (main.getStatusText(), "1 / 2 analyzed - profile: " + main.getModel().profile.name);

    ASSERT_TRUE (waitForAnalyses (main));
    ASSERT_TRUE (main.getScheduler().waitForAll (30000));
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    EXPECT_EQ (rowNames (main).joinIntoString ("|"), "again.wav");
    EXPECT_EQ (main.getNumInFlight(), 0);
    EXPECT_FALSE (main.getStatusText().contains (" analyzed - profile: ")) << main.getStatusText();
}

TEST (MainComponentIntake, TheVerdictFollowsTheAudioToAnotherName)
{
    test::TempHome home;
    const auto first = home.file ("a/take.wav");
    first.getParentDirectory().createDirectory();
    writeTone (first, 440.0);
    const auto copy = home.file ("b/renamed.wav");
    copy.getParentDirectory().createDirectory();
    ASSERT_TRUE (first.copyFileTo (copy));

    {
        MainComponent main;
        main.addFiles ({ first.getFullPathName() });
        ASSERT_TRUE (waitForAnalyses (main));
        ASSERT_EQ (main.getModel().tracks.size(), 1u);
        main.setVerdictOn (0, Verdict::fail);
        EXPECT_EQ (main.getStatusText(), "take.wav verdict: FAIL (saved - follows this audio)");
    }

    MainComponent main;
    main.addFiles ({ copy.getFullPathName() });
    ASSERT_TRUE (waitForAnalyses (main));
    ASSERT_EQ (main.getModel().tracks.size(), 1u);
    EXPECT_EQ (main.getModel().tracks[0].verdict, Verdict::fail);
}

TEST (MainComponentIntake, ALateResultOfARemovedTrackIsDiscardedUntilItIsAddedAgain)
{
    test::TempHome home;
    const auto file = home.file ("late.wav");
    writeTone (file, 440.0);

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    main.addFiles ({ file.getFullPathName() });
    ASSERT_TRUE (waitForAnalyses (main));
    ASSERT_EQ (main.getModel().tracks.size(), 1u);
    const auto record = main.getModel().tracks[0];

    main.getTable().selectModelRow (0);
    main.removeSelectedTracks();
    ASSERT_TRUE (main.getModel().tracks.empty());

    JobResult late;
    late.file = file;
    late.record = record;
    late.ok = true;
    main.jobCompleted (late);
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    EXPECT_TRUE (main.getModel().tracks.empty());

    main.addFiles ({ file.getFullPathName() });
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getModel().tracks.size(), 1u);
}

// A pipe named like audio would block the worker that opens it for ever (and with it the
// program's exit); a device never ends. Given directly, as a folder walk already does, they
// are skipped.
TEST (MainComponentIntake, SpecialFilesGivenDirectlyAreNotQueued)
{
    test::TempHome home;
    const auto pipe = home.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto device = home.file ("device.wav");
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (device, true));
    const auto real = home.file ("real.wav");
    writeTone (real, 440.0, 0.5);

    for (const auto& special : { pipe, device })
    {
        SCOPED_TRACE (special.getFileName());
        MainComponent main;
        main.addFiles ({ special.getFullPathName() });
        EXPECT_EQ (main.getNumInFlight(), 0);
        EXPECT_EQ (main.getStatusText(), "Drop audio files or a folder to begin");
        EXPECT_FALSE (main.getTable().isVisible());

        main.addFiles ({ special.getFullPathName(), real.getFullPathName() });
        EXPECT_EQ (main.getStatusText(), juce::String::fromUTF8 ("Analyzing 1 file(s)\xe2\x80\xa6"));
        ASSERT_TRUE (waitForAnalyses (main));
        EXPECT_EQ (rowNames (main).joinIntoString ("|"), "real.wav");
    }
}

TEST (MainComponentIntake, NothingAudioChangesNothing)
{
    test::TempHome home;
    home.file ("empty").createDirectory();
    MainComponent main;
    main.addFiles ({ home.file ("empty").getFullPathName(), home.file ("x.txt").getFullPathName(), "relative.wav" });
    main.addFiles ({ home.file ("x.txt").getFullPathName() }); // given while the folder is searched
    ASSERT_TRUE (test::pumpEachUntil ([&main] { return ! main.isSearchingFolders(); }));
    EXPECT_EQ (main.getStatusText(), "Drop audio files or a folder to begin");
    EXPECT_FALSE (main.getTable().isVisible());
}

} // namespace
} // namespace kst::ui
