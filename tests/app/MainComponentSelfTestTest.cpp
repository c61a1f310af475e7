// The self-test hooks on a main component: the summary line, the row check that loads each track
// for playback, the three snapshot states, the snapshot file and the spectrogram switch.

#include "app/MainComponent.h"
#include "app/SelfTestHooks.h"

#include "MessagePump.h"
#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace kst::ui
{
namespace
{

/** The component in its own HOME with one rule (true peak at most -1 dBTP, else fail), no audio
    device, laid out at 1280 x 860. */
struct SelfTestFixture
{
    SelfTestFixture()
    {
        const auto folder = home.file ("profiles");
        folder.createDirectory();
        folder.getChildFile ("strict.json")
            .replaceWithText (R"({"name": "Strict", "id": "digital-delivery", "rules": {"true_peak_dbtp": {"max": -1.0}}})");
        main = std::make_unique<MainComponent> (AuditionEngine::Output::none);
        main->setBounds (0, 0, 1280, 860);
        main->loadProfilesFrom (folder);
        hooks = std::make_unique<SelfTestHooks> (*main);
        test::dispatchPendingMessages();
    }

    /** A record of a real, playable file (2 s stereo sine) or of a path with nothing behind it. */
    TrackRecord record (const juce::String& name, double truePeak, bool onDisk, int overviewPairs = 2,
                        int laneValues = 3, int issues = 0)
    {
        const auto file = home.file ("masters/" + name);
        if (onDisk)
        {
            file.getParentDirectory().createDirectory();
            const auto tone = test::sine (997.0, 48000.0, 96000, -20.0);
            EXPECT_TRUE (test::writeWav (file, { tone, tone }));
        }

        TrackRecord r;
        r.file.path = file.getFullPathName();
        r.file.sampleRate = 48000.0;
        r.file.numChannels = 2;
        r.file.durationSec = 2.0;
        r.set ("true_peak_dbtp", truePeak, "dBTP");
        r.overview.assign (static_cast<size_t> (overviewPairs * 2), 0.25f);
        r.momentaryLufs.assign (static_cast<size_t> (laneValues), -20.0f);
        r.issues.resize (static_cast<size_t> (issues));
        return r;
    }

    test::TempHome home;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<SelfTestHooks> hooks;
};

/** While it lives, no file of this process can grow beyond `bytes`: writes past that fail as
    on a full disk (SIGXFSZ ignored, so the write reports the failure instead). */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (juce::int64 bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        auto limited = previous;
        limited.rlim_cur = static_cast<rlim_t> (bytes);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

TEST (MainComponentSelfTest, SummaryNamesEveryTrackWithItsStatusAndFigures)
{
    SelfTestFixture f;
    EXPECT_EQ (f.hooks->summary(), "0 rows; profile=Strict;");

    // Passing and failing the one rule: statuses 1 and 3; names with blanks stay whole.
    f.main->addAnalysedRecords ({ f.record ("1 a.wav", -2.0, false, 2, 3, 0),
                                  f.record ("b c.wav", -0.5, false, 0, 0, 2) });

    EXPECT_EQ (f.hooks->summary(), "2 rows; profile=Strict; 1 a.wav=1(ov:4,lane:3,iss:0) b c.wav=3(ov:0,lane:0,iss:2)");
}

TEST (MainComponentSelfTest, SelectRowLoadsTheTrackForPlayback)
{
    SelfTestFixture f;
    // Files of a single frame above the engine's 44.1 kHz are shorter than one frame of it, and
    // are still analysed, selected and loaded.
    auto oneFrame = [&f] (const juce::String& name, double rate) {
        auto r = f.record (name, -2.0, false);
        EXPECT_TRUE (test::writeWav (juce::File (r.file.path), { { 0.25f }, { 0.25f } }, { test::WavEncoding::pcm24, rate }));
        r.file.sampleRate = rate;
        r.file.durationSec = 1.0 / rate;
        return r;
    };
    f.main->addAnalysedRecords ({ f.record ("playable.wav", -2.0, true), f.record ("gone.wav", -2.0, false),
                                  oneFrame ("one-frame-48k.wav", 48000.0), oneFrame ("one-frame-192k.wav", 192000.0) });

    struct Case
    {
        int row;
        bool loads;
        double position = 0.25; ///< after the hook's seek to 0.25 s, when it loads
    };
    for (const auto& c : std::vector<Case> { { -1, false }, { 4, false }, { 0, true }, { 1, false }, { 2, true, 0.0 }, { 3, true, 0.0 } })
    {
        SCOPED_TRACE (c.row);
        const auto before = f.main->getSelectedRow();
        EXPECT_EQ (f.hooks->selectRow (c.row), c.loads);

        if (c.row < 0 || c.row >= 4)
        {
            EXPECT_EQ (f.main->getSelectedRow(), before); // nothing done
            continue;
        }

        EXPECT_EQ (f.main->getSelectedRow(), c.row);
        // The listening-mode round trip ends where it started.
        EXPECT_EQ (f.main->getAudition().channelMode.load(), ChannelMode::stereo);
        if (c.loads)
        {
            EXPECT_NEAR (f.main->getAudition().positionSeconds(), c.position, 0.01);
        }
    }
}

TEST (MainComponentSelfTest, EachSnapshotStateShowsItsView)
{
    SelfTestFixture f;
    f.main->addAnalysedRecords ({ f.record ("a.wav", -2.0, true), f.record ("b.wav", -2.0, true),
                                  f.record ("c.wav", -0.5, true) });

    EXPECT_FALSE (f.hooks->prepareSnapshotState (3));
    EXPECT_FALSE (f.hooks->prepareSnapshotState (-1));

    ASSERT_TRUE (f.hooks->prepareSnapshotState (0));
    EXPECT_FALSE (f.main->isAlbumViewShown());
    EXPECT_EQ (f.main->getSelectedRow(), 2);
    EXPECT_EQ (f.main->getTable().selectedModelIndices(), std::vector<int> { 2 });

    ASSERT_TRUE (f.hooks->prepareSnapshotState (1));
    EXPECT_TRUE (f.main->isAlbumViewShown());
    EXPECT_TRUE (f.main->getAlbumButton().getToggleState());

    ASSERT_TRUE (f.hooks->prepareSnapshotState (2));
    EXPECT_FALSE (f.main->isAlbumViewShown());
    EXPECT_EQ (f.main->getAbRows(), (std::vector<int> { 0, 1 }));
    EXPECT_EQ (f.main->getAbIndex(), 0);
}

TEST (MainComponentSelfTest, StartSpectrogramFlipsTheInspectorView)
{
    SelfTestFixture f;
    ASSERT_FALSE (f.main->getInspector().isSpectrogramShown());
    f.hooks->startSpectrogram();
    EXPECT_TRUE (f.main->getInspector().isSpectrogramShown());
    f.hooks->startSpectrogram();
    EXPECT_FALSE (f.main->getInspector().isSpectrogramShown());
}

TEST (MainComponentSelfTest, ASnapshotIsTwiceTheComponentInAFolderMadeForIt)
{
    SelfTestFixture f;
    f.main->addAnalysedRecords ({ f.record ("a.wav", -2.0, true) });

    const auto file = f.home.file ("not/yet/there/shot.png");
    EXPECT_TRUE (f.hooks->saveSnapshot (file));
    // Written again over the first.
    EXPECT_TRUE (f.hooks->saveSnapshot (file));

    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 2560);
    EXPECT_EQ (image.getHeight(), 1720);

    // A destination under a plain file cannot be written.
    ASSERT_TRUE (f.home.file ("plain").replaceWithText ("x"));
    EXPECT_FALSE (f.hooks->saveSnapshot (f.home.file ("plain/shot.png")));
}

TEST (MainComponentSelfTest, ASnapshotCutShortByAFullDiskIsNotWritten)
{
    SelfTestFixture f;
    f.main->addAnalysedRecords ({ f.record ("a.wav", -2.0, true) });
    const auto whole = f.home.file ("whole.png");
    ASSERT_TRUE (f.hooks->saveSnapshot (whole));
    const auto size = whole.getSize();
    ASSERT_GT (size, 40000);

    // The disk is full from the start, half-way, and a few bytes before the end (those last
    // bytes wait in the stream's buffer until it is flushed).
    for (const auto room : { juce::int64 { 0 }, size / 2, size - 16 })
    {
        SCOPED_TRACE (room);
        const auto file = f.home.file ("cut.png");
        bool saved = true;
        {
            FileSizeLimit limit (room);
            saved = f.hooks->saveSnapshot (file);
        }
        EXPECT_FALSE (saved);
        EXPECT_LE (file.getSize(), room);
    }
}

} // namespace
} // namespace kst::ui
