// The intake end to end: generated files are queued on the real scheduler and their results
// land through the listener hand-over while the message loop is pumped.

#include "app/MainComponent.h"

#include "store/HistoryStore.h"
#include "ui/Tokens.h"

#include "MessagePump.h"
#include "Signals.h"
#include "SlowAnalyzer.h"
#include "TempHome.h"
#include "UiTestUtils.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

namespace kst::ui
{
namespace
{

/** Pumps the message loop until the component has no analysis outstanding (at most 60 s). */
bool waitForAnalyses (MainComponent& main)
{
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        if (main.getNumInFlight() == 0)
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
    EXPECT_EQ (main.getStatusText(), juce::String::fromUTF8 ("Analyzing 4 file(s)\xe2\x80\xa6"));
    EXPECT_TRUE (main.getTable().isVisible());

    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (rowNames (main).joinIntoString ("|"), "1 c.wav|2 a.wav|10 b.wav");
    EXPECT_TRUE (main.getStatusText().startsWith ("1 file(s) could NOT be decoded (re-import to retry) - "))
        << main.getStatusText();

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
    EXPECT_EQ (main.getStatusText(), "Drop audio files or a folder to begin");
    EXPECT_FALSE (main.getTable().isVisible());
}

} // namespace
} // namespace kst::ui
