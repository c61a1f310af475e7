// The listening workflow on its own, with real views and an audition engine without a device
// (no window): the A/B/C compare, the normalization preview, the null test's newest result and
// the codec preview's reuse (with a stand-in converter that counts its runs).

#include "app/ListeningWorkflow.h"

#include "app/ListeningRules.h"

#include "FakeConverter.h"
#include "MessagePump.h"
#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace kst::ui
{
namespace
{

constexpr double rate = 48000.0;

/** The workflow with the views it drives, in its own HOME; two platforms to choose from:
    "Stream" at -14 LUFS (choice 2) and "Radio" at -23 LUFS (choice 3). */
struct Rig
{
    Rig()
    {
        masters.createDirectory();
        audition.prepareToPlay (256, rate);
        flow->onStatus = [this] (const juce::String& text) { statuses.add (text); };
        flow->selectedRow = [this] { return selected; };
        flow->onDiffPanelShown = [this] { ++diffShown; };
        flow->onRatingsChanged = [this] { ++ratingsChanged; };
    }

    ~Rig()
    {
        flow.reset();
        workers.shutDown (3000);
        test::dispatchPendingMessages();
    }

    /** Adds a stereo track whose file holds `seconds` of a constant level, measured at `lufs`. */
    void addTrack (const juce::String& name, double seconds, double lufs, int channels = 2)
    {
        const auto file = masters.getChildFile (name);
        const std::vector<float> level (static_cast<size_t> (rate * seconds), 0.25f);
        EXPECT_TRUE (test::writeWav (file, { level, level }, { test::WavEncoding::float32, rate }));
        TrackRecord r;
        r.file.path = file.getFullPathName();
        r.file.container = "WAV";
        r.file.sampleRate = rate;
        r.file.numChannels = channels;
        r.file.durationSec = seconds;
        r.set ("lufs_i", lufs, "LUFS");
        r.set ("true_peak_dbtp", -3.0, "dBTP");
        model.addOrUpdateAll ({ r });
        table.refresh();
    }

    /** Waits, delivering messages, until `done` (test::pumpEachUntil). */
    static bool waitFor (const std::function<bool()>& done) { return test::pumpEachUntil (done); }

    juce::String lastStatus() const { return statuses.isEmpty() ? juce::String() : statuses[statuses.size() - 1]; }

    test::TempHome home;
    juce::File masters { home.file ("masters") };
    SessionModel model;
    AuditionEngine audition { AuditionEngine::Output::none };
    SessionTable table { model };
    WaveformInspector inspector;
    MeterStrip meterStrip { audition };
    TransportBar transportBar { audition };
    DiffPanel diffPanel;
    OneShotWorkers workers;
    std::unique_ptr<ListeningWorkflow> flow = std::make_unique<ListeningWorkflow> (
        model, audition, table, inspector, meterStrip, transportBar, diffPanel, workers,
        std::vector<Platform> { { "Stream", -14.0 }, { "Radio", -23.0 } });
    int selected = -1;
    juce::StringArray statuses;
    int diffShown = 0;
    int ratingsChanged = 0;
};

// Each track's file has its own length, so the engine's length tells which one is heard.
TEST (ListeningWorkflow, ACompareWalksItsSourcesAtMasterLevelAndLeavesOnExit)
{
    struct Case
    {
        bool sortedByName;
        std::vector<int> selectedRows;
        std::vector<int> walk; ///< the rows heard, press after press: the selection in display order
    };
    const Case cases[] = {
        { false, { 0, 2 }, { 0, 2, 0 } },
        { true, { 0, 1, 2 }, { 0, 2, 1, 0 } }, // one, three, two
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selectedRows.size());
        Rig rig;
        rig.addTrack ("one.wav", 1.0, -12.0);
        rig.addTrack ("two.wav", 2.0, -16.0);
        rig.addTrack ("three.wav", 3.0, -20.0);
        rig.selected = 0;
        rig.flow->normalizationChosen (2); // -12 LUFS played at -14: -2 dB
        if (c.sortedByName)
            rig.table.sortOrderChanged (SessionTable::colFilename, true);
        rig.table.reselectModelRows (c.selectedRows);

        rig.flow->abPressed();
        ASSERT_EQ (rig.flow->getAbRows().size(), c.selectedRows.size());
        EXPECT_EQ (rig.audition.abCount.load(), static_cast<int> (c.selectedRows.size()));
        for (size_t press = 0; press < c.walk.size(); ++press)
        {
            SCOPED_TRACE (press);
            if (press > 0)
                rig.flow->abPressed();
            const int row = c.walk[press];
            const auto& record = rig.model.tracks[static_cast<size_t> (row)];
            const auto index = static_cast<int> (press % c.selectedRows.size());
            EXPECT_EQ (rig.flow->getAbIndex(), index);
            EXPECT_EQ (rig.flow->compareRowHeard(), row);
            EXPECT_NEAR (rig.audition.lengthSeconds(), row + 1.0, 1e-3);
            EXPECT_FLOAT_EQ (rig.audition.outputGain.load(), 1.0f);
            EXPECT_EQ (rig.inspector.getTrack(), &record);
            EXPECT_EQ (rig.table.getPlayingRow(), row);
            EXPECT_EQ (rig.meterStrip.getReference().integratedLufs, record.find ("lufs_i")->value);
            EXPECT_EQ (rig.lastStatus(), listening::hearingStatus (index, juce::File (record.file.path).getFileName()));
        }

        // Another platform chosen meanwhile waits for the end of the compare.
        rig.flow->normalizationChosen (3);
        EXPECT_EQ (rig.lastStatus(), listening::normalizationWaitsText());
        EXPECT_FLOAT_EQ (rig.audition.outputGain.load(), 1.0f);

        rig.flow->exitAbCompare();
        EXPECT_TRUE (rig.flow->getAbRows().empty());
        EXPECT_EQ (rig.flow->getAbIndex(), -1);
        EXPECT_EQ (rig.flow->compareRowHeard(), -1);
        EXPECT_EQ (rig.audition.abCount.load(), 0);
        EXPECT_EQ (rig.table.getPlayingRow(), -1);
        EXPECT_NEAR (rig.audition.outputGain.load(), std::pow (10.0, -11.0 / 20.0), 1e-6); // -12 LUFS at -23
    }
}

TEST (ListeningWorkflow, ACompareSourceWhoseTrackLeftEndsTheCompare)
{
    Rig rig;
    rig.addTrack ("one.wav", 1.0, -12.0);
    rig.addTrack ("two.wav", 2.0, -12.0);
    rig.table.reselectModelRows ({ 0, 1 });
    rig.flow->abPressed();
    ASSERT_EQ (rig.flow->getAbRows(), (std::vector<int> { 0, 1 }));

    rig.model.remove (1);
    rig.flow->abPressed(); // on to B, which is gone
    EXPECT_TRUE (rig.flow->getAbRows().empty());
    EXPECT_EQ (rig.table.getPlayingRow(), -1);
    EXPECT_EQ (rig.audition.abCount.load(), 0);
}

TEST (ListeningWorkflow, NormalizationGainFollowsThePlatformAndTheSelectedTrack)
{
    struct Case
    {
        const char* what;
        int choice;
        int selected;
        double gainDb;
        juce::String status; ///< the start of the status line; empty: none said
    };
    // Row 0 is a stereo track at -20 LUFS, row 1 a mono one at -17 LUFS (played at -13.99).
    const Case cases[] = {
        { "off, with a selection", 1, 0, 0.0, "Playback: master level (no normalization)" },
        { "off, without a selection", 1, -1, 0.0, {} },
        { "a boost", 2, 0, 6.0, "Preview boost +6.00 dB to Stream's -14.0 LUFS target" },
        { "a mono track's cut", 2, 1, -14.0 - (-17.0 + listening::monoPlaybackOffsetDb), "Playing as Stream: -0.01 dB -> -14.0 LUFS" },
        { "a quieter platform", 3, 0, -3.0, "Playing as Radio: -3.00 dB -> -23.0 LUFS   |   true peak after normalization: -6.00 dBTP" },
        { "a platform without a selection", 3, -1, 0.0, {} },
        { "a choice beyond the list", 4, 0, 0.0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.addTrack ("stereo.wav", 1.0, -20.0);
        rig.addTrack ("mono.wav", 1.0, -17.0, 1);
        rig.selected = c.selected;
        rig.audition.outputGain.store (0.5f); // whatever was set before

        rig.flow->normalizationChosen (c.choice);
        EXPECT_EQ (rig.flow->getNormalizeId(), c.choice);
        EXPECT_NEAR (rig.audition.outputGain.load(), std::pow (10.0, c.gainDb / 20.0), 1e-6);
        if (c.status.isEmpty())
            EXPECT_TRUE (rig.statuses.isEmpty()) << rig.lastStatus();
        else
            EXPECT_TRUE (rig.lastStatus().startsWith (c.status)) << rig.lastStatus();
    }
}

// The first test reads a pipe named like audio: it waits in opening it until the test lets it
// go, after the second test's result is shown, and so always ends last.
TEST (ListeningWorkflow, ANullTestResultArrivingAfterANewerOneIsDropped)
{
    Rig rig;
    const auto tone = test::sine (440.0, rate, static_cast<size_t> (rate / 2), -6.0);
    const auto a = rig.masters.getChildFile ("a.wav");
    const auto b = rig.masters.getChildFile ("b.wav");
    ASSERT_TRUE (test::writeWav (a, { tone, tone }, { test::WavEncoding::float32, rate }));
    ASSERT_TRUE (test::writeWav (b, { tone, tone }, { test::WavEncoding::float32, rate }));
    const auto late = rig.masters.getChildFile ("late.wav");
    ASSERT_EQ (::mkfifo (late.getFullPathName().toRawUTF8(), 0600), 0);

    rig.flow->startDiff (late, b);
    EXPECT_EQ (rig.diffShown, 1);
    EXPECT_TRUE (rig.diffPanel.isVisible());
    EXPECT_TRUE (rig.diffPanel.isRunning());
    EXPECT_EQ (rig.diffPanel.getNameA(), "late.wav");

    rig.flow->startDiff (a, b);
    EXPECT_EQ (rig.diffPanel.getNameA(), "a.wav");
    ASSERT_TRUE (Rig::waitFor ([&rig] { return ! rig.diffPanel.isRunning(); }));
    EXPECT_TRUE (rig.diffPanel.getResult().nullPass);
    ASSERT_TRUE (Rig::waitFor ([&rig] { return rig.workers.running() == 1; })); // the late one waits

    // Every opening of the pipe finds a writer that closes at once: the late test reads an
    // empty file and ends with an error.
    std::atomic<bool> stop { false };
    std::thread writer ([&late, &stop] {
        while (! stop.load())
        {
            const int fd = ::open (late.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close (fd);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    const bool ended = Rig::waitFor ([&rig] { return rig.workers.running() == 0; });
    stop = true;
    writer.join();
    ASSERT_TRUE (ended);
    test::dispatchPendingMessages();

    EXPECT_EQ (rig.diffPanel.getNameA(), "a.wav");
    EXPECT_TRUE (rig.diffPanel.getResult().ok);
    EXPECT_TRUE (rig.diffPanel.getResult().nullPass);
}

using test::FakeConverter;

// The master's file is 1 s long and the decoded preview 4 s, so the engine's length tells
// which one is heard.
TEST (ListeningWorkflow, ACodecPreviewIsReusedOnlyWhileItsSourceIsUnchanged)
{
    Rig rig;
    FakeConverter converter (rig.home.file ("converter"));
    rig.model.setProfile (SpecProfile::fromVar (juce::JSON::parse (R"({"name": "Strict", "id": "strict", "rules": {
                              "true_peak_dbtp": {"max": -1.0}, "codec_preview_tp": {"max": -1.0}}})")));
    rig.addTrack ("master.wav", 1.0, -14.0);
    rig.addTrack ("other.wav", 1.0, -14.0);
    const juce::File source (rig.model.tracks[0].file.path);
    rig.selected = 0;
    ASSERT_EQ (rig.model.statuses[0], Status::pass);

    // Encoded while another track is selected: held, not heard.
    rig.flow->runCodecPreview();
    EXPECT_TRUE (rig.flow->getCodec().isBusy());
    EXPECT_EQ (rig.lastStatus(), listening::codecEncodingText());
    rig.selected = 1;
    rig.flow->returnToMasterFor (rig.model.tracks[1].file.path);
    converter.open();
    ASSERT_TRUE (Rig::waitFor ([&rig] { return ! rig.flow->getCodec().isBusy(); }));
    EXPECT_EQ (converter.runCount(), 2); // one encode, one decode
    EXPECT_FALSE (rig.flow->getCodec().isActive());
    EXPECT_EQ (rig.lastStatus(), listening::codecReadyText ("master.wav"));

    // Its decoded peak is rated against the profile.
    ASSERT_NE (rig.model.tracks[0].find ("codec_preview_tp"), nullptr);
    EXPECT_EQ (rig.model.statuses[0], Status::fail);
    EXPECT_EQ (rig.ratingsChanged, 1);

    // Selected again: C flips between B and A without encoding.
    rig.selected = 0;
    ASSERT_TRUE (rig.audition.loadFile (source));
    const bool heard[] = { true, false, true };
    for (const bool b : heard)
    {
        rig.flow->runCodecPreview();
        EXPECT_EQ (rig.flow->getCodec().isActive(), b);
        EXPECT_NEAR (rig.audition.lengthSeconds(), b ? 4.0 : 1.0, 1e-3);
        EXPECT_EQ (converter.runCount(), 2);
    }

    // A changed source, or a decoded file gone, and the next C encodes once more.
    struct Change
    {
        const char* what;
        std::function<void (const juce::File& decoded)> make;
    };
    const Change changes[] = {
        { "the source saved again",
          [&source] (const juce::File&) {
              ASSERT_TRUE (source.setLastModificationTime (source.getLastModificationTime() + juce::RelativeTime::seconds (5)));
          } },
        { "the decoded file deleted", [] (const juce::File& decoded) { ASSERT_TRUE (decoded.deleteFile()); } },
    };
    int runs = 2;
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        if (rig.flow->getCodec().isActive())
            rig.flow->runCodecPreview(); // back to A
        const auto held = rig.flow->getCodec().getFile();
        change.make (held);
        rig.flow->runCodecPreview();
        EXPECT_TRUE (rig.flow->getCodec().isBusy());
        EXPECT_FALSE (held.getParentDirectory().exists()); // the stale preview is gone
        ASSERT_TRUE (Rig::waitFor ([&rig] { return ! rig.flow->getCodec().isBusy(); }));
        runs += 2;
        EXPECT_EQ (converter.runCount(), runs);
        EXPECT_TRUE (rig.flow->getCodec().isActive());
        EXPECT_NEAR (rig.audition.lengthSeconds(), 4.0, 1e-3);
    }
}

TEST (ListeningWorkflow, AnEncodeEndingAfterTheWorkflowIsGoneLeavesNoFile)
{
    Rig rig;
    FakeConverter converter (rig.home.file ("converter"));
    rig.addTrack ("master.wav", 1.0, -14.0);
    rig.selected = 0;
    rig.flow->runCodecPreview();
    ASSERT_TRUE (Rig::waitFor ([&converter] { return converter.runCount() == 1; }));

    rig.flow.reset();
    converter.open();
    ASSERT_TRUE (Rig::waitFor ([&rig] { return rig.workers.running() == 0; }));
    test::dispatchPendingMessages();

    const auto outputs = converter.outputPaths();
    ASSERT_EQ (outputs.size(), 2);
    for (const auto& path : outputs)
    {
        SCOPED_TRACE (path);
        EXPECT_FALSE (juce::File (path).getParentDirectory().exists());
    }
}

} // namespace
} // namespace kst::ui
