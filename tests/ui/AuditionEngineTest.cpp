// The audition engine driven without a sound card: the tests call prepareToPlay and the render
// call-back themselves, either from the test thread or from a pump thread that renders blocks
// the way an audio device does. Built into audition_tests, which also runs under
// ThreadSanitizer.

#include "ui/AuditionEngine.h"

#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

namespace kst::ui
{

// Reaches the engine's lock and compare slots, which no caller of the engine needs.
struct AuditionEngineTestAccess
{
    static juce::SpinLock& lock (AuditionEngine& engine) { return engine.lock; }

    static double slotPosition (AuditionEngine& engine, int slot)
    {
        const auto& t = engine.slots[static_cast<size_t> (slot)].transport;
        return t != nullptr ? t->getCurrentPosition() : -1.0;
    }

    static juce::File slotFile (AuditionEngine& engine, int slot)
    {
        return engine.slots[static_cast<size_t> (slot)].file;
    }
};

namespace
{

using Access = AuditionEngineTestAccess;
using Clock = std::chrono::steady_clock;

// Ramp fixtures hold their frame index scaled by 2^-20: exact in single precision, and two
// neighbouring frames differ by exactly one step.
constexpr float rampStep = 1.0f / 1048576.0f;
constexpr float sentinel = 9.0f;

juce::File writeFixture (const test::TempDir& dir, const juce::String& name,
                         const std::vector<std::vector<float>>& channels, double rate)
{
    auto file = dir.file (name);
    test::WavSpec spec;
    spec.encoding = test::WavEncoding::float32;
    spec.sampleRate = rate;
    EXPECT_TRUE (test::writeWav (file, channels, spec)) << name;
    return file;
}

juce::File constantFile (const test::TempDir& dir, const juce::String& name, double rate, double seconds,
                         float left, float right)
{
    const auto frames = static_cast<size_t> (std::lround (rate * seconds));
    return writeFixture (dir, name, { std::vector<float> (frames, left), std::vector<float> (frames, right) }, rate);
}

juce::File rampFile (const test::TempDir& dir, const juce::String& name, double rate, double seconds)
{
    const auto frames = static_cast<size_t> (std::lround (rate * seconds));
    std::vector<float> ramp (frames);
    for (size_t i = 0; i < frames; ++i)
        ramp[i] = static_cast<float> (i) * rampStep;
    return writeFixture (dir, name, { ramp, ramp }, rate);
}

// One block from the render call-back, into a buffer pre-filled with a sentinel so that a
// region the engine forgot to write shows up.
juce::AudioBuffer<float> renderBlock (AuditionEngine& engine, int frames, int channels = 2)
{
    juce::AudioBuffer<float> block (channels, frames);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), sentinel, frames);
    engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, frames));
    return block;
}

bool allEqual (const juce::AudioBuffer<float>& block, int channel, float value)
{
    const float* data = block.getReadPointer (channel);
    for (int i = 0; i < block.getNumSamples(); ++i)
        if (data[i] != value)
            return false;
    return true;
}

bool silent (const juce::AudioBuffer<float>& block)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        if (! allEqual (block, c, 0.0f))
            return false;
    return true;
}

// Renders blocks (paced like a device, so the read-ahead keeps up) until one satisfies `ready`:
// the read-ahead thread fills the buffers asynchronously after a load or a seek.
std::optional<juce::AudioBuffer<float>> renderUntil (AuditionEngine& engine, int frames, int channels,
                                                     const std::function<bool (const juce::AudioBuffer<float>&)>& ready)
{
    const auto deadline = Clock::now() + std::chrono::seconds (10);
    while (Clock::now() < deadline)
    {
        auto block = renderBlock (engine, frames, channels);
        if (ready (block))
            return block;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return std::nullopt;
}

std::optional<juce::AudioBuffer<float>> renderUntilConstant (AuditionEngine& engine, int frames, float left,
                                                             float right, int channels = 2)
{
    return renderUntil (engine, frames, channels, [&] (const juce::AudioBuffer<float>& b) {
        return allEqual (b, 0, left) && (channels < 2 || allEqual (b, 1, right));
    });
}

// Renders blocks on its own thread like an audio device (a block, then a short pause), and
// records channel 0 when asked to.
class Pump
{
public:
    Pump (AuditionEngine& e, int block, size_t recordFrames = 0)
        : engine (e), blockFrames (block)
    {
        record.resize (recordFrames);
    }

    ~Pump() { stop(); }

    void start()
    {
        worker = std::thread ([this] {
            juce::AudioBuffer<float> block (2, blockFrames);
            while (! quit.load())
            {
                block.clear();
                engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, blockFrames));
                const auto done = static_cast<size_t> (frames.load());
                if (done + static_cast<size_t> (blockFrames) <= record.size())
                    std::copy (block.getReadPointer (0), block.getReadPointer (0) + blockFrames,
                               record.begin() + static_cast<std::ptrdiff_t> (done));
                frames.fetch_add (blockFrames);
                std::this_thread::sleep_for (std::chrono::microseconds (700));
            }
        });
    }

    void stop()
    {
        quit.store (true);
        if (worker.joinable())
            worker.join();
    }

    // Waits until the pump has rendered `count` more blocks.
    void waitBlocks (int count) const
    {
        const auto target = frames.load() + static_cast<int64_t> (count) * blockFrames;
        while (frames.load() < target)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    std::atomic<int64_t> frames { 0 };
    std::vector<float> record; // read only after stop()

private:
    AuditionEngine& engine;
    const int blockFrames;
    std::atomic<bool> quit { false };
    std::thread worker;
};

//==============================================================================
// Cross-fade: a switch A -> B between constant sources of +0.5 and -0.5 gives
// (1 - t) x 0.5 + t x (-0.5) = 0.5 - j / fadeLen at frame j of the fade, then -0.5.
struct FadeCase
{
    double rate;
    int block;
    int fadeLen;
};

class AuditionCrossFade : public ::testing::TestWithParam<FadeCase>
{
};

TEST_P (AuditionCrossFade, LinearFadeFromTheHeardSourceAcrossBlocks)
{
    const auto param = GetParam();
    test::TempDir dir;
    const auto plus = constantFile (dir, "plus.wav", param.rate, 4.0, 0.5f, 0.5f);
    const auto minus = constantFile (dir, "minus.wav", param.rate, 4.0, -0.5f, -0.5f);

    EXPECT_EQ (AuditionEngine::crossFadeLength (param.rate), param.fadeLen);

    AuditionEngine engine (AuditionEngine::Output::none);
    engine.prepareToPlay (param.block, param.rate);
    ASSERT_TRUE (engine.loadAbSet ({ plus, minus }, 0.0, true));

    // Hear B first until its read-ahead delivers, then A, so that both are buffered before
    // the fade that is measured.
    engine.selectAbSource (1);
    ASSERT_TRUE (renderUntilConstant (engine, param.block, -0.5f, -0.5f).has_value());
    engine.selectAbSource (0);
    ASSERT_TRUE (renderUntilConstant (engine, param.block, 0.5f, 0.5f).has_value());

    engine.selectAbSource (1);
    const int blocks = param.fadeLen / param.block + 2;
    std::vector<float> left, right;
    for (int b = 0; b < blocks; ++b)
    {
        const auto block = renderBlock (engine, param.block);
        left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + param.block);
        right.insert (right.end(), block.getReadPointer (1), block.getReadPointer (1) + param.block);
    }

    for (size_t j = 0; j < left.size(); ++j)
    {
        const double expected = static_cast<int> (j) < param.fadeLen
                                    ? 0.5 - static_cast<double> (j) / param.fadeLen
                                    : -0.5;
        ASSERT_NEAR (left[j], expected, 1.0e-6) << "frame " << j;
        ASSERT_NEAR (right[j], expected, 1.0e-6) << "frame " << j;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, AuditionCrossFade,
                          ::testing::Values (FadeCase { 48000.0, 128, 384 }, // three blocks
                                             FadeCase { 44100.0, 128, 352 },
                                             FadeCase { 44100.0, 512, 352 }, // within one block
                                             FadeCase { 4000.0, 16, 32 }));  // the floor of 32

TEST (AuditionEngine, CrossFadeLengthFollowsTheDeviceRate)
{
    struct Case
    {
        double rate;
        int frames;
    };
    for (const auto& c : { Case { 44100.0, 352 }, Case { 48000.0, 384 }, Case { 96000.0, 768 },
                           Case { 4000.0, 32 }, Case { 0.0, 32 }, Case { -1.0, 32 },
                           Case { std::nan (""), 32 } })
    {
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (AuditionEngine::crossFadeLength (c.rate), c.frames);
    }
}

TEST (AuditionEngine, SelectingTheHeardSourceResetsTheMeterWithoutAFade)
{
    test::TempDir dir;
    const auto plus = constantFile (dir, "plus.wav", 48000.0, 4.0, 0.5f, 0.5f);
    const auto minus = constantFile (dir, "minus.wav", 48000.0, 4.0, -0.5f, -0.5f);

    AuditionEngine engine (AuditionEngine::Output::none);
    engine.prepareToPlay (128, 48000.0);
    ASSERT_TRUE (engine.loadAbSet ({ plus, minus }, 0.0, true));
    ASSERT_TRUE (renderUntilConstant (engine, 128, 0.5f, 0.5f).has_value());
    EXPECT_FALSE (engine.meter.resetRequested.load());

    engine.selectAbSource (0);
    EXPECT_TRUE (engine.meter.resetRequested.load());
    EXPECT_TRUE (allEqual (renderBlock (engine, 128), 0, 0.5f));
    EXPECT_FALSE (engine.meter.resetRequested.load()); // taken by the metered block

    // Outside the set: nothing changes, not even the meter.
    for (int index : { -1, 2, 3 })
    {
        SCOPED_TRACE (index);
        engine.selectAbSource (index);
        EXPECT_FALSE (engine.meter.resetRequested.load());
        EXPECT_TRUE (allEqual (renderBlock (engine, 128), 0, 0.5f));
    }
}

// A switch back and forth before the audio thread renders again is no switch at all; a new set
// never fades from a source of the set before it.
TEST (AuditionEngine, FadeFollowsWhatWasLastHeard)
{
    test::TempDir dir;
    const auto plus = constantFile (dir, "plus.wav", 48000.0, 4.0, 0.5f, 0.5f);
    const auto minus = constantFile (dir, "minus.wav", 48000.0, 4.0, -0.5f, -0.5f);
    const auto plus2 = constantFile (dir, "plus2.wav", 48000.0, 4.0, 0.5f, 0.5f);

    AuditionEngine engine (AuditionEngine::Output::none);
    engine.prepareToPlay (128, 48000.0);
    ASSERT_TRUE (engine.loadAbSet ({ plus, minus }, 0.0, true));
    engine.selectAbSource (1);
    ASSERT_TRUE (renderUntilConstant (engine, 128, -0.5f, -0.5f).has_value());
    engine.selectAbSource (0);
    ASSERT_TRUE (renderUntilConstant (engine, 128, 0.5f, 0.5f).has_value());

    engine.selectAbSource (1);
    engine.selectAbSource (0);
    EXPECT_TRUE (allEqual (renderBlock (engine, 128), 0, 0.5f));

    // Heard B of the old set when the new set (both +0.5) is published: no fade from B's -0.5.
    engine.selectAbSource (1);
    ASSERT_TRUE (engine.loadAbSet ({ plus2, plus }, 0.0, true));
    const auto first = renderUntil (engine, 128, 2, [] (const juce::AudioBuffer<float>& b) { return ! silent (b); });
    ASSERT_TRUE (first.has_value());
    const float* data = first->getReadPointer (0);
    for (int i = 0; i < first->getNumSamples(); ++i)
        ASSERT_TRUE (data[i] == 0.0f || data[i] == 0.5f) << "frame " << i << ": " << data[i];
}

//==============================================================================
// Lockstep: play/stop cycles while a device thread renders must leave both sources at the same
// frame; a switch then cross-fades between equal samples, so the ramp continues unbroken.
TEST (AuditionEngine, CompareStaysInLockstepThroughPlayStopCycles)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    test::TempDir dir;
    const auto a = rampFile (dir, "a.wav", rate, 12.0);
    const auto b = rampFile (dir, "b.wav", rate, 12.0);

    AuditionEngine engine (AuditionEngine::Output::none);
    engine.prepareToPlay (block, rate);
    ASSERT_TRUE (engine.loadAbSet ({ a, b }, 0.0, true));

    Pump pump (engine, block, static_cast<size_t> (rate * 60));
    pump.start();
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        pump.waitBlocks (8);
        engine.stop();
        EXPECT_FALSE (engine.isPlaying());
        pump.waitBlocks (4);
        engine.play();
    }
    pump.waitBlocks (8);
    const auto switchFrame = pump.frames.load();
    engine.selectAbSource (1);
    pump.waitBlocks (8);
    pump.stop();

    EXPECT_EQ (Access::slotPosition (engine, 0), Access::slotPosition (engine, 1));

    // The stretch since the last silence must be one unbroken ramp that spans the switch.
    const auto end = static_cast<size_t> (std::min<int64_t> (pump.frames.load(), (int64_t) pump.record.size()));
    size_t start = end;
    while (start > 0 && pump.record[start - 1] != 0.0f)
        --start;
    ASSERT_LT (start, static_cast<size_t> (switchFrame));
    ASSERT_GT (end, static_cast<size_t> (switchFrame) + 3 * block + 384);
    for (size_t i = start + 1; i < end; ++i)
        ASSERT_NEAR (pump.record[i] - pump.record[i - 1], rampStep, rampStep * 0.01) << "frame " << i;
}

// Leaving a playing compare must not wait for the audio thread; the heard file then plays on
// alone from where it was.
TEST (AuditionEngine, LeavingAPlayingCompareIsQuickAndKeepsPositionAndPlayState)
{
    constexpr double rate = 4000.0;
    constexpr int block = 64;
    test::TempDir dir;
    const auto a = rampFile (dir, "a.wav", rate, 50.0);
    const auto b = rampFile (dir, "b.wav", rate, 45.0);

    for (const bool playing : { true, false })
    {
        SCOPED_TRACE (playing ? "playing" : "stopped");
        AuditionEngine engine (AuditionEngine::Output::none);
        engine.prepareToPlay (block, rate);
        ASSERT_TRUE (engine.loadAbSet ({ a, b }, 42.0, playing));
        engine.selectAbSource (1);

        Pump pump (engine, block);
        pump.start();
        pump.waitBlocks (4);
        const double before = engine.positionSeconds();

        const auto t0 = Clock::now();
        engine.exitAbSet();
        const auto elapsed = Clock::now() - t0;
        // Waiting for the audio thread takes a second or more; opening the heard file alone
        // stays far below this bound even on a loaded two-core machine.
        EXPECT_LT (elapsed, std::chrono::milliseconds (500));

        pump.waitBlocks (4);
        EXPECT_EQ (engine.abCount.load(), 0);
        EXPECT_EQ (engine.isPlaying(), playing);
        EXPECT_DOUBLE_EQ (engine.lengthSeconds(), 45.0); // B's file
        const double after = engine.positionSeconds();
        EXPECT_GE (after, 42.0);
        if (playing)
        {
            EXPECT_GE (after, before - 1.0 / rate);
            EXPECT_LT (after, before + 0.5);
        }
        else
        {
            EXPECT_NEAR (after, 42.0, 1.0 / rate);
        }
        pump.stop();
    }
}

// A compressed copy must line up frame for frame with its master: the decoder removes the
// encoder's priming (2112 frames for this AAC encoder) and end padding, so the same time is the
// same frame in both sources of a compare.
TEST (AuditionEngine, AacCopyLinesUpWithItsWavMaster)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr size_t burstStart = 12000, burstFrames = 12000, total = 72000;
    test::TempDir dir;
    std::vector<float> signal (total, 0.0f);
    const auto burst = test::whiteNoise (burstFrames, 5u, -6.0);
    std::copy (burst.begin(), burst.end(), signal.begin() + static_cast<std::ptrdiff_t> (burstStart));
    const auto wav = writeFixture (dir, "master.wav", { signal, signal }, rate);
    const auto m4a = dir.file ("master.m4a");

    juce::ChildProcess encoder;
    if (! encoder.start (juce::StringArray { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                             wav.getFullPathName(), "-c:a", "aac", "-b:a", "256k",
                                             m4a.getFullPathName() }))
        FAIL() << "the ffmpeg command-line tool is not installed (scripts/setup.sh installs it)";
    const auto output = encoder.readAllProcessOutput();
    ASSERT_TRUE (encoder.waitForProcessToFinish (60000) && encoder.getExitCode() == 0) << output;

    AuditionEngine engine (AuditionEngine::Output::none);
    engine.prepareToPlay (block, rate);
    ASSERT_TRUE (engine.loadAbSet ({ wav, m4a }, 0.0, true));
    const double wavLength = engine.lengthSeconds();
    engine.selectAbSource (1); // heard from the first block on: no fade
    EXPECT_DOUBLE_EQ (engine.lengthSeconds(), wavLength);

    // Every block advances both sources, so output frame i is frame i of the AAC file.
    std::vector<float> heard;
    while (heard.size() < burstStart + burstFrames + 4096)
    {
        const auto b = renderBlock (engine, block);
        heard.insert (heard.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    EXPECT_DOUBLE_EQ (Access::slotPosition (engine, 0), Access::slotPosition (engine, 1));

    int bestLag = 0;
    double best = -1.0;
    for (int lag = -3000; lag <= 3000; ++lag)
    {
        double sum = 0.0;
        for (size_t i = burstStart; i < burstStart + burstFrames; i += 2)
            sum += static_cast<double> (signal[i]) * heard[static_cast<size_t> (static_cast<int> (i) + lag)];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    EXPECT_EQ (bestLag, 0);
}

// Replacing a playing compare (a click on another row does it) tears the old set down without
// waiting for the audio thread to render each old source once more (a second each when the
// lock it needs is held). The bound leaves room for opening and buffering the new files.
TEST (AuditionEngine, ReplacingAPlayingCompareDoesNotWaitForTheAudioThread)
{
    constexpr double rate = 8000.0;
    constexpr int block = 64;
    test::TempDir dir;
    const auto a = rampFile (dir, "a.wav", rate, 20.0);
    const auto b = rampFile (dir, "b.wav", rate, 20.0);
    const auto c = rampFile (dir, "c.wav", rate, 20.0);

    AuditionEngine engine (AuditionEngine::Output::none);
    engine.prepareToPlay (block, rate);
    ASSERT_TRUE (engine.loadAbSet ({ a, b, c }, 5.0, true));
    Pump pump (engine, block);
    pump.start();
    pump.waitBlocks (8);

    const auto t0 = Clock::now();
    ASSERT_TRUE (engine.loadAbSet ({ c, a }, 7.0, true));
    EXPECT_LT (Clock::now() - t0, std::chrono::milliseconds (500));
    EXPECT_EQ (engine.abCount.load(), 2);
    pump.waitBlocks (4);
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_GE (engine.positionSeconds(), 7.0);
    pump.stop();
    EXPECT_EQ (Access::slotPosition (engine, 0), Access::slotPosition (engine, 1));
}

//==============================================================================
// Order of processing: meter first (the programme as it is), then the listening mode, then the
// gain. The fixture is left 0.25, right -0.75: a meter that saw the processed signal would read
// other peaks.
struct ProcessingCase
{
    const char* name;
    ChannelMode mode;
    float gain;
    float left;
    float right;
};

class AuditionProcessing : public ::testing::TestWithParam<ProcessingCase>
{
};

TEST_P (AuditionProcessing, MeterSeesTheInputThenModeThenGain)
{
    const auto param = GetParam();
    test::TempDir dir;
    const auto file = constantFile (dir, "lr.wav", 48000.0, 4.0, 0.25f, -0.75f);

    AuditionEngine engine (AuditionEngine::Output::none);
    engine.prepareToPlay (256, 48000.0);
    ASSERT_TRUE (engine.loadFile (file));
    engine.play();
    ASSERT_TRUE (renderUntil (engine, 256, 2, [] (const auto& b) { return ! silent (b); }).has_value());

    engine.channelMode.store (param.mode);
    engine.outputGain.store (param.gain);
    const auto steady = renderUntil (engine, 256, 2, [&] (const juce::AudioBuffer<float>& b) {
        return allEqual (b, 0, param.left) && allEqual (b, 1, param.right);
    });
    ASSERT_TRUE (steady.has_value()) << "output never settled on the expected values";

    // A gain within 1e-6 of 1 must leave the samples bit-identical, not merely close.
    const auto reading = engine.meter.snapshot();
    EXPECT_NEAR (reading.samplePeakL, 20.0 * std::log10 (0.25), 0.01);
    EXPECT_NEAR (reading.samplePeakR, 20.0 * std::log10 (0.75), 0.01);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, AuditionProcessing,
    ::testing::Values (ProcessingCase { "stereo_unity", ChannelMode::stereo, 1.0f, 0.25f, -0.75f },
                       ProcessingCase { "polarity_half", ChannelMode::polarity, 0.5f, -0.125f, 0.375f },
                       ProcessingCase { "swap_unity", ChannelMode::swap, 1.0f, -0.75f, 0.25f },
                       ProcessingCase { "mono_double", ChannelMode::mono, 2.0f, -0.5f, -0.5f },
                       ProcessingCase { "near_unity_untouched", ChannelMode::stereo, 1.0000005f, 0.25f, -0.75f },
                       ProcessingCase { "just_above_tolerance", ChannelMode::stereo, 1.0f + 1.0f / 262144.0f,
                                        0.25f * (1.0f + 1.0f / 262144.0f), -0.75f * (1.0f + 1.0f / 262144.0f) }),
    [] (const auto& p) { return std::string (p.param.name); });

// While the message thread holds the lock the audio thread neither waits nor renders: the block
// is silent (every channel, whatever the buffer held) and the meter is not fed.
TEST (AuditionEngine, BlockRenderedWhileLockedIsSilentAndUnmetered)
{
    test::TempDir dir;
    const auto plus = constantFile (dir, "plus.wav", 48000.0, 4.0, 0.5f, 0.5f);
    const auto minus = constantFile (dir, "minus.wav", 48000.0, 4.0, -0.5f, -0.5f);

    for (const bool compare : { false, true })
    {
        SCOPED_TRACE (compare ? "compare" : "single file");
        AuditionEngine engine (AuditionEngine::Output::none);
        engine.prepareToPlay (128, 48000.0);
        if (compare)
        {
            ASSERT_TRUE (engine.loadAbSet ({ plus, minus }, 0.0, true));
        }
        else
        {
            ASSERT_TRUE (engine.loadFile (plus));
            engine.play();
        }
        engine.outputGain.store (0.5f);
        engine.channelMode.store (ChannelMode::polarity);
        ASSERT_TRUE (renderUntilConstant (engine, 128, -0.25f, -0.25f).has_value());

        engine.meter.resetRequested.store (true);
        {
            const juce::SpinLock::ScopedLockType hold (Access::lock (engine));
            const auto block = renderBlock (engine, 128, 3);
            EXPECT_TRUE (silent (block));
        }
        EXPECT_TRUE (engine.meter.resetRequested.load()) << "the meter was fed";

        EXPECT_TRUE (allEqual (renderBlock (engine, 128), 0, -0.25f));
        EXPECT_FALSE (engine.meter.resetRequested.load());
    }
}

//==============================================================================
// Output layouts in compare mode: channel k carries the heard source's channel min(k, 1); a
// one-channel output meters channel 0 as both channels.
TEST (AuditionEngine, CompareOutputOnFourAndOneChannels)
{
    test::TempDir dir;
    const auto lr = constantFile (dir, "lr.wav", 48000.0, 4.0, 0.25f, -0.75f);
    const auto other = constantFile (dir, "other.wav", 48000.0, 4.0, 0.5f, 0.5f);

    {
        AuditionEngine engine (AuditionEngine::Output::none);
        engine.prepareToPlay (128, 48000.0);
        ASSERT_TRUE (engine.loadAbSet ({ lr, other }, 0.0, true));
        const auto block = renderUntil (engine, 128, 4, [] (const auto& b) { return allEqual (b, 0, 0.25f); });
        ASSERT_TRUE (block.has_value());
        EXPECT_TRUE (allEqual (*block, 1, -0.75f));
        EXPECT_TRUE (allEqual (*block, 2, -0.75f));
        EXPECT_TRUE (allEqual (*block, 3, -0.75f));
    }
    {
        AuditionEngine engine (AuditionEngine::Output::none);
        engine.prepareToPlay (128, 48000.0);
        ASSERT_TRUE (engine.loadAbSet ({ lr, other }, 0.0, true));
        ASSERT_TRUE (renderUntil (engine, 128, 1, [] (const auto& b) { return allEqual (b, 0, 0.25f); }).has_value());
        engine.meter.resetRequested.store (true);
        ASSERT_TRUE (allEqual (renderBlock (engine, 128, 1), 0, 0.25f));
        const auto reading = engine.meter.snapshot();
        EXPECT_NEAR (reading.samplePeakL, 20.0 * std::log10 (0.25), 0.01);
        EXPECT_NEAR (reading.samplePeakR, 20.0 * std::log10 (0.25), 0.01);
    }
}

//==============================================================================
// loadAbSet: which files make a set, and where each source starts.
TEST (AuditionEngine, LoadAbSetCases)
{
    constexpr double rate = 8000.0;
    test::TempDir dir;
    const auto longA = rampFile (dir, "long_a.wav", rate, 3.0);
    const auto longB = rampFile (dir, "long_b.wav", rate, 3.0);
    const auto shortC = rampFile (dir, "short_c.wav", rate, 1.5);
    const auto extra = rampFile (dir, "extra.wav", rate, 2.0);
    const auto text = dir.file ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto missing = dir.file ("missing.wav");

    struct Case
    {
        const char* name;
        juce::Array<juce::File> files;
        double start;
        bool loaded;
        int count;
        std::vector<double> positions;
    };
    const double nan = std::nan ("");
    const std::vector<Case> cases {
        { "one file", { longA }, 0.0, false, 0, {} },
        { "no files", {}, 0.0, false, 0, {} },
        { "two files", { longA, shortC }, 1.0, true, 2, { 1.0, 1.0 } },
        { "four files use three", { longA, longB, shortC, extra }, 0.5, true, 3, { 0.5, 0.5, 0.5 } },
        { "unreadable second file", { longA, text, longB }, 0.0, false, 0, {} },
        { "missing third file", { longA, longB, missing }, 0.0, false, 0, {} },
        { "negative start", { longA, longB }, -5.0, true, 2, { 0.0, 0.0 } },
        { "non-finite start", { longA, longB }, nan, true, 2, { 0.0, 0.0 } },
        { "start beyond the shortest", { longA, shortC, longB }, 2.0, true, 3, { 2.0, 1.5, 2.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AuditionEngine engine (AuditionEngine::Output::none);
        engine.prepareToPlay (64, rate);
        // Single-file playback ends whatever the outcome.
        ASSERT_TRUE (engine.loadFile (extra));
        engine.play();
        ASSERT_TRUE (renderUntil (engine, 64, 2, [] (const auto& b) { return ! silent (b); }).has_value());

        {
            // Stopping the playing file waits for the device to render it once more.
            Pump pump (engine, 64);
            pump.start();
            EXPECT_EQ (engine.loadAbSet (c.files, c.start, false), c.loaded);
        }
        EXPECT_EQ (engine.abCount.load(), c.count);
        if (! c.loaded)
        {
            EXPECT_FALSE (engine.isPlaying());
            EXPECT_EQ (engine.lengthSeconds(), 0.0);
            EXPECT_EQ (engine.positionSeconds(), 0.0);
            EXPECT_TRUE (silent (renderBlock (engine, 64)));
            for (int s = 0; s < AuditionEngine::maxSources; ++s)
                EXPECT_EQ (Access::slotPosition (engine, s), -1.0) << "slot " << s << " kept a transport";
            continue;
        }
        for (int s = 0; s < c.count; ++s)
        {
            EXPECT_EQ (Access::slotFile (engine, s), c.files[s]);
            EXPECT_NEAR (Access::slotPosition (engine, s), c.positions[static_cast<size_t> (s)], 1.0 / rate)
                << "slot " << s;
        }
        EXPECT_FALSE (engine.isPlaying());
        if (c.count < AuditionEngine::maxSources)
        {
            EXPECT_EQ (Access::slotPosition (engine, c.count), -1.0) << "an unused slot holds a transport";
        }
    }
}

TEST (AuditionEngine, SeekClampsEachSourceToItsOwnLength)
{
    constexpr double rate = 8000.0;
    test::TempDir dir;
    const auto longA = rampFile (dir, "long.wav", rate, 3.0);
    const auto shortB = rampFile (dir, "short.wav", rate, 1.5);

    struct Case
    {
        double target;
        double single; // single-file position in the 3 s file
        double a, b;   // compare positions
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& c : { Case { 1.0, 1.0, 1.0, 1.0 }, Case { 2.0, 2.0, 2.0, 1.5 }, Case { 99.0, 3.0, 3.0, 1.5 },
                           Case { -3.0, 0.0, 0.0, 0.0 }, Case { std::nan (""), 0.0, 0.0, 0.0 },
                           Case { inf, 0.0, 0.0, 0.0 }, Case { -inf, 0.0, 0.0, 0.0 } })
    {
        SCOPED_TRACE (c.target);
        AuditionEngine engine (AuditionEngine::Output::none);
        engine.prepareToPlay (64, rate);

        ASSERT_TRUE (engine.loadFile (longA));
        engine.seekSeconds (1.25);
        engine.meter.resetRequested.store (false);
        engine.seekSeconds (c.target);
        EXPECT_NEAR (engine.positionSeconds(), c.single, 1.0 / rate);
        EXPECT_TRUE (engine.meter.resetRequested.load());

        ASSERT_TRUE (engine.loadAbSet ({ longA, shortB }, 1.25, false));
        engine.meter.resetRequested.store (false);
        engine.seekSeconds (c.target);
        EXPECT_NEAR (Access::slotPosition (engine, 0), c.a, 1.0 / rate);
        EXPECT_NEAR (Access::slotPosition (engine, 1), c.b, 1.0 / rate);
        EXPECT_TRUE (engine.meter.resetRequested.load());
    }
}

//==============================================================================
TEST (AuditionEngine, SingleFileLoadPlayStopAndQueries)
{
    constexpr double rate = 8000.0;
    test::TempDir dir;
    const auto file = rampFile (dir, "ramp.wav", rate, 2.5);
    const auto text = dir.file ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("RIFF but not really"));

    AuditionEngine engine (AuditionEngine::Output::none);
    EXPECT_EQ (engine.lengthSeconds(), 0.0);
    EXPECT_EQ (engine.positionSeconds(), 0.0);
    EXPECT_FALSE (engine.isPlaying());

    engine.prepareToPlay (64, rate);
    ASSERT_TRUE (engine.loadFile (file));
    EXPECT_TRUE (engine.meter.resetRequested.load());
    EXPECT_DOUBLE_EQ (engine.lengthSeconds(), 2.5);
    EXPECT_EQ (engine.positionSeconds(), 0.0);
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_TRUE (silent (renderBlock (engine, 64))); // loaded stopped

    engine.togglePlay();
    EXPECT_TRUE (engine.isPlaying());
    const auto first = renderUntil (engine, 64, 2, [] (const auto& b) { return ! silent (b); });
    ASSERT_TRUE (first.has_value());
    EXPECT_GT (engine.positionSeconds(), 0.0);

    // A file that no format opens leaves the engine without any source.
    EXPECT_FALSE (engine.loadFile (text));
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (engine.lengthSeconds(), 0.0);
    EXPECT_TRUE (silent (renderBlock (engine, 64)));

    ASSERT_TRUE (engine.loadFile (file));
    engine.unload();
    EXPECT_EQ (engine.lengthSeconds(), 0.0);
    EXPECT_TRUE (silent (renderBlock (engine, 64)));
}

// The length is the file's own (its frames at its rate), also for a file shorter than one frame
// of the device: one frame at 48 kHz against the default 44.1 kHz, or three frames at 192 kHz
// against 48 kHz, still have a length above 0, in single-file and in compare mode.
TEST (AuditionEngine, LengthIsTheFilesOwnEvenBelowOneDeviceFrame)
{
    struct Case
    {
        double fileRate;
        size_t frames;
        double deviceRate; ///< 0: never prepared (the 44.1 kHz default)
    };
    const Case cases[] = { { 48000.0, 1, 0.0 }, { 96000.0, 1, 0.0 }, { 192000.0, 3, 48000.0 }, { 48000.0, 1, 8000.0 }, { 44100.0, 1, 0.0 }, { 8000.0, 20000, 8000.0 } };
    test::TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frames) + " frames at " + juce::String (c.fileRate) + " Hz, device "
                      + juce::String (c.deviceRate));
        const auto file = writeFixture (dir, juce::String (c.frames) + "-" + juce::String (c.fileRate) + ".wav",
                                        { std::vector<float> (c.frames, 0.5f), std::vector<float> (c.frames, 0.5f) },
                                        c.fileRate);
        AuditionEngine engine (AuditionEngine::Output::none);
        if (c.deviceRate > 0.0)
            engine.prepareToPlay (64, c.deviceRate);

        const double expected = static_cast<double> (c.frames) / c.fileRate;
        ASSERT_TRUE (engine.loadFile (file));
        EXPECT_DOUBLE_EQ (engine.lengthSeconds(), expected);

        ASSERT_TRUE (engine.loadAbSet ({ file, file }, 0.0, false));
        EXPECT_DOUBLE_EQ (engine.lengthSeconds(), expected);
        engine.exitAbSet();
        EXPECT_DOUBLE_EQ (engine.lengthSeconds(), expected);
    }
}

// Without a usable output device no render call-back ever comes: nothing may wait for one. Every
// operation returns at once and leaves the state it would leave with a device (files at their
// own rate against the default 44.1 kHz; the engine is never prepared by a device here).
TEST (AuditionEngine, WithoutADeviceNothingWaitsAndTheStateIsRight)
{
    constexpr double rate = 8000.0;
    test::TempDir dir;
    const auto a = rampFile (dir, "a.wav", rate, 6.0);
    const auto b = rampFile (dir, "b.wav", rate, 5.0);
    const auto c = rampFile (dir, "c.wav", rate, 4.0);

    AuditionEngine engine (AuditionEngine::Output::none);
    const auto quick = [] (const char* what, const std::function<void()>& operation) {
        const auto t0 = Clock::now();
        operation();
        EXPECT_LT (Clock::now() - t0, std::chrono::milliseconds (500)) << what << " waited for a call-back";
    };

    // Single file: load, seek, play, stop.
    quick ("loadFile", [&] { ASSERT_TRUE (engine.loadFile (a)); });
    EXPECT_NEAR (engine.lengthSeconds(), 6.0, 1.0e-3);
    engine.seekSeconds (1.5);
    EXPECT_NEAR (engine.positionSeconds(), 1.5, 1.0e-3);
    engine.play();
    EXPECT_TRUE (engine.isPlaying());
    quick ("stop", [&] { engine.stop(); });
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_NEAR (engine.positionSeconds(), 1.5, 1.0e-3);
    engine.togglePlay();
    EXPECT_TRUE (engine.isPlaying());
    quick ("togglePlay", [&] { engine.togglePlay(); });
    EXPECT_FALSE (engine.isPlaying());

    // Loading another file while playing.
    engine.play();
    quick ("loadFile while playing", [&] { ASSERT_TRUE (engine.loadFile (b)); });
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (engine.positionSeconds(), 0.0);
    EXPECT_NEAR (engine.lengthSeconds(), 5.0, 1.0e-3);

    // A three-way compare loaded over a playing file, stopped, started and left.
    engine.play();
    quick ("loadAbSet", [&] { ASSERT_TRUE (engine.loadAbSet ({ a, b, c }, 2.0, true)); });
    EXPECT_EQ (engine.abCount.load(), 3);
    EXPECT_TRUE (engine.isPlaying());
    quick ("stop in a compare", [&] { engine.stop(); });
    EXPECT_FALSE (engine.isPlaying());
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_NEAR (Access::slotPosition (engine, slot), 2.0, 1.0e-3) << "slot " << slot;

    engine.play();
    engine.selectAbSource (1);
    quick ("exitAbSet", [&] { engine.exitAbSet(); });
    EXPECT_EQ (engine.abCount.load(), 0);
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_NEAR (engine.positionSeconds(), 2.0, 1.0e-3);
    EXPECT_NEAR (engine.lengthSeconds(), 5.0, 1.0e-3); // b, the source heard

    engine.seekSeconds (3.0);
    quick ("loadAbSet over a playing file", [&] { ASSERT_TRUE (engine.loadAbSet ({ c, a }, 0.5, false)); });
    engine.play();
    quick ("replacing a playing compare", [&] { ASSERT_TRUE (engine.loadAbSet ({ b, c }, 1.0, true)); });
    quick ("stop then unload", [&] {
        engine.stop();
        engine.unload();
    });
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (engine.abCount.load(), 0);
    EXPECT_EQ (engine.lengthSeconds(), 0.0);
}

// When the output device could not be opened, nothing pretends to play: no transport starts
// (its clock would stand still under a pause symbol), and the owner is told each time play is
// asked for. Loads, seeks and compares work as before.
TEST (AuditionEngine, WithoutAnOutputDevicePlayIsRefusedAndSaid)
{
    constexpr double rate = 8000.0;
    test::TempDir dir;
    const auto a = rampFile (dir, "a.wav", rate, 3.0);
    const auto b = rampFile (dir, "b.wav", rate, 2.0);

    AuditionEngine engine (AuditionEngine::Output::unavailable);
    EXPECT_FALSE (engine.hasOutput());
    EXPECT_TRUE (engine.getOutputError().isNotEmpty());
    int refused = 0;
    engine.onPlayWithoutOutput = [&refused] { ++refused; };

    ASSERT_TRUE (engine.loadFile (a));
    engine.seekSeconds (1.0);
    const std::pair<const char*, std::function<void()>> asks[] = {
        { "play", [&] { engine.play(); } },
        { "togglePlay", [&] { engine.togglePlay(); } },
        { "loadAbSet playing", [&] { ASSERT_TRUE (engine.loadAbSet ({ a, b }, 1.0, true)); } },
        { "play in a compare", [&] { engine.play(); } },
    };
    for (const auto& [what, ask] : asks)
    {
        SCOPED_TRACE (what);
        const auto before = refused;
        ask();
        EXPECT_EQ (refused, before + 1);
        EXPECT_FALSE (engine.isPlaying());
        EXPECT_NEAR (engine.positionSeconds(), 1.0, 1.0e-3);
    }

    // A compare loaded stopped asks for nothing.
    ASSERT_TRUE (engine.loadAbSet ({ b, a }, 0.5, false));
    EXPECT_EQ (refused, 4);

    // Without an owner to tell, play still starts nothing.
    engine.onPlayWithoutOutput = nullptr;
    engine.play();
    EXPECT_FALSE (engine.isPlaying());
}

// The default device of the machine the tests run on: either it opened and play plays, or the
// engine says why not and refuses to play. Silence is played, so nothing is heard either way.
TEST (AuditionEngine, ThePlayStateFollowsWhetherTheDefaultDeviceOpened)
{
    test::TempDir dir;
    const auto quiet = constantFile (dir, "quiet.wav", 48000.0, 1.0, 0.0f, 0.0f);

    // Whether the default device opens here, asked of the framework directly (and closed again
    // before the engine opens it): the engine must not claim a device the framework did not open.
    bool deviceOpens = false;
    {
        juce::AudioDeviceManager probe;
        const auto error = probe.initialise (0, 2, nullptr, true);
        deviceOpens = error.isEmpty() && probe.getCurrentAudioDevice() != nullptr;
    }

    AuditionEngine engine (AuditionEngine::Output::defaultDevice);
    std::cout << "default output device: " << (engine.hasOutput() ? juce::String ("opened") : engine.getOutputError()) << "\n";
    EXPECT_EQ (engine.hasOutput(), deviceOpens);
    EXPECT_EQ (engine.hasOutput(), engine.getOutputError().isEmpty());

    bool refused = false;
    engine.onPlayWithoutOutput = [&refused] { refused = true; };
    ASSERT_TRUE (engine.loadFile (quiet));
    engine.play();
    EXPECT_EQ (engine.isPlaying(), engine.hasOutput());
    EXPECT_EQ (refused, ! engine.hasOutput());
    engine.stop();
}

// A header declaring 65535 channels is refused before anything is sized by it, and a file cut
// off after its header is not loaded to play silence where its audio is missing: neither for
// single-file playback nor in a compare set. The intact file loads both ways.
TEST (AuditionEngine, HostileFilesAreNotLoaded)
{
    constexpr double rate = 8000.0;
    test::TempDir dir;
    const auto good = rampFile (dir, "ramp.wav", rate, 1.0);
    std::vector<float> ramp (static_cast<size_t> (rate));
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float> (i) * rampStep;

    const struct
    {
        const char* name;
        int64_t declaredChannels;
        size_t truncateBytes;
    } cases[] = {
        { "65535 channels declared", 65535, 0 },
        { "cut short", -1, ramp.size() }, // a third of the 24-bit data
    };

    AuditionEngine engine (AuditionEngine::Output::none);
    engine.prepareToPlay (64, rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::WavSpec spec;
        spec.sampleRate = rate;
        spec.declaredChannels = c.declaredChannels;
        spec.truncateBytes = c.truncateBytes;
        const auto hostile = dir.file (juce::String (c.name).replaceCharacter (' ', '_') + ".wav");
        ASSERT_TRUE (test::writeWav (hostile, { ramp }, spec));

        ASSERT_TRUE (engine.loadFile (good));
        EXPECT_EQ (engine.getLoadError(), "");
        EXPECT_FALSE (engine.loadFile (hostile));
        // The reader's reason, naming the file, for the owner to show.
        EXPECT_TRUE (engine.getLoadError().startsWith ("\"" + hostile.getFileName() + "\": ")) << engine.getLoadError();
        EXPECT_EQ (engine.lengthSeconds(), 0.0);
        engine.togglePlay();
        EXPECT_FALSE (engine.isPlaying());
        EXPECT_TRUE (silent (renderBlock (engine, 64)));

        EXPECT_FALSE (engine.loadAbSet ({ good, hostile }, 0.0, false));
        EXPECT_TRUE (engine.loadAbSet ({ good, good }, 0.0, false));
    }

    // A pipe or a device under an audio name (a master swapped after its analysis): opening the
    // pipe would wait for a writer that never comes, on the message thread. Refused unopened.
    const auto pipe = dir.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto device = dir.file ("device.wav");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, true));
    for (const auto& file : { pipe, device })
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_FALSE (engine.loadFile (file));
        EXPECT_EQ (engine.getLoadError(), "\"" + file.getFileName() + "\": is not a regular file (a pipe, socket or device)");
        EXPECT_FALSE (engine.loadAbSet ({ good, file }, 0.0, false));
    }
}

// The loop flag reaches the sources that exist and the ones made later; a looping file wraps
// to its start instead of ending.
TEST (AuditionEngine, LoopingWrapsAtTheEnd)
{
    constexpr double rate = 8000.0;
    test::TempDir dir;
    const auto file = rampFile (dir, "ramp.wav", rate, 0.5); // 4000 frames

    AuditionEngine engine (AuditionEngine::Output::none);
    engine.prepareToPlay (64, rate);
    engine.setLooping (true);
    EXPECT_TRUE (engine.looping);
    ASSERT_TRUE (engine.loadFile (file));
    engine.play();

    // Plays the last 32 frames and expects the wrap to frame 0 right after the last frame. The
    // read-ahead thread may fall behind on a loaded machine (its block then plays as silence), so
    // the attempt is repeated from the same place until the wrap is heard whole, with a time-out.
    const auto last = 3999.0f * rampStep;
    bool heardWrap = false;
    const auto deadline = Clock::now() + std::chrono::seconds (20);
    while (! heardWrap && Clock::now() < deadline)
    {
        engine.seekSeconds (0.5 - 32.0 / rate);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        std::vector<float> stream;
        for (int b = 0; b < 40; ++b)
        {
            const auto block = renderBlock (engine, 64);
            const float* data = block.getReadPointer (0);
            if (! stream.empty() || data[0] != 0.0f)
                stream.insert (stream.end(), data, data + 64);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        const auto it = std::find (stream.begin(), stream.end(), last);
        heardWrap = it != stream.end() && std::distance (it, stream.end()) > 2 && *(it + 1) == 0.0f
                    && *(it + 2) == rampStep;
    }
    EXPECT_TRUE (heardWrap);
    EXPECT_TRUE (engine.isPlaying());

    engine.setLooping (false);
    EXPECT_FALSE (engine.looping);
}

} // namespace
} // namespace kst::ui
