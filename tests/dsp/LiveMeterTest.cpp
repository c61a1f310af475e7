#include "dsp/LiveMeter.h"

#include "Signals.h"
#include "TruePeakCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

using kst::LiveMeter;
using kst::LiveMeterReading;
namespace sig = kst::test;

constexpr float noLevel = -100.0f;

// Feeds `left` (and `right`, unless it is null: then the block has one channel) to the meter in
// blocks of `blockSize` frames, the last one shorter.
void feed (LiveMeter& meter, const std::vector<float>& left, const std::vector<float>* right, int blockSize)
{
    const int total = static_cast<int> (left.size());
    for (int pos = 0; pos < total; pos += blockSize)
    {
        const int n = std::min (blockSize, total - pos);
        const float* channels[2] = { left.data() + pos, right != nullptr ? right->data() + pos : nullptr };
        meter.process (channels, right != nullptr ? 2 : 1, n);
    }
}

void feedStereo (LiveMeter& meter, const std::vector<float>& left, const std::vector<float>& right, int blockSize)
{
    feed (meter, left, &right, blockSize);
}

std::vector<float> scaled (std::vector<float> v, float gain)
{
    for (auto& x : v)
        x *= gain;
    return v;
}

size_t frames (double seconds, double rate)
{
    return static_cast<size_t> (std::lround (seconds * rate));
}

void expectNoReading (const LiveMeterReading& r)
{
    EXPECT_EQ (r.momentary, noLevel);
    EXPECT_EQ (r.shortTerm, noLevel);
    EXPECT_EQ (r.truePeakL, noLevel);
    EXPECT_EQ (r.truePeakR, noLevel);
    EXPECT_EQ (r.samplePeakL, noLevel);
    EXPECT_EQ (r.samplePeakR, noLevel);
    EXPECT_EQ (r.correlation, 0.0f);
}

void expectPeaksCleared (const LiveMeterReading& r)
{
    EXPECT_EQ (r.truePeakL, noLevel);
    EXPECT_EQ (r.truePeakR, noLevel);
    EXPECT_EQ (r.samplePeakL, noLevel);
    EXPECT_EQ (r.samplePeakR, noLevel);
    EXPECT_EQ (r.correlation, 0.0f);
}

} // namespace

TEST (LiveMeter, NothingIsReadBeforePrepareOrForEmptyBlocks)
{
    LiveMeter meter;
    expectNoReading (meter.snapshot());

    // Unprepared: the block is ignored.
    const auto tone = sig::sine (1000.0, 48000.0, 4800);
    feedStereo (meter, tone, tone, 512);
    expectNoReading (meter.snapshot());

    // Prepared, but empty blocks change nothing and leave a pending reset for the next real block.
    meter.prepare (48000.0, 2, 512);
    meter.resetRequested = true;
    const float* channels[2] = { tone.data(), tone.data() };
    meter.process (channels, 2, 0);
    meter.process (channels, 0, 512);
    meter.process (nullptr, 2, 512);
    expectNoReading (meter.snapshot());
    EXPECT_TRUE (meter.resetRequested.load());

    meter.process (channels, 2, 512);
    EXPECT_FALSE (meter.resetRequested.load());
    EXPECT_GT (meter.snapshot().samplePeakL, -1.0f);
}

// EBU Tech 3341 case 1: a 1 kHz sine with a peak of -23 dBFS on both channels reads -23 LUFS.
// Its sample and true peaks are -23 dB and the channels are identical (correlation +1). Block
// sizes below and above the prepared maximum, and odd ones, must all give the same reading.
TEST (LiveMeter, StereoSineAtMinus23ReadsMinus23Lufs)
{
    struct Case
    {
        double rate;
        int maxBlock;
        int blockSize;
    };
    const std::vector<Case> cases {
        { 44100.0, 512, 441 },
        { 48000.0, 512, 512 },
        { 48000.0, 512, 1999 }, // larger than the prepared maximum
        { 48000.0, 0, 97 },     // a maximum below 32 still works
        { 96000.0, 1024, 777 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate) + ", block " + std::to_string (c.blockSize));
        LiveMeter meter;
        meter.prepare (c.rate, 2, c.maxBlock);
        const auto tone = sig::sine (1000.0, c.rate, frames (3.5, c.rate), -23.0, 0.4);
        feedStereo (meter, tone, tone, c.blockSize);

        const auto r = meter.snapshot();
        EXPECT_NEAR (r.momentary, -23.0f, 0.1f);
        EXPECT_NEAR (r.shortTerm, -23.0f, 0.1f);
        EXPECT_NEAR (r.samplePeakL, -23.0f, 0.05f);
        EXPECT_NEAR (r.samplePeakR, -23.0f, 0.05f);
        EXPECT_NEAR (r.truePeakL, -23.0f, 0.1f);
        EXPECT_NEAR (r.truePeakR, -23.0f, 0.1f);
        EXPECT_GE (r.truePeakL, r.samplePeakL - 0.01f);
        EXPECT_NEAR (r.correlation, 1.0f, 1.0e-4f);
    }
}

// Short-term loudness integrates 3 s: one second into a steady tone it is still well below the
// momentary reading (400 ms), which has already settled.
TEST (LiveMeter, ShortTermLagsMomentaryAtTheStart)
{
    LiveMeter meter;
    meter.prepare (48000.0, 2, 512);
    const auto tone = sig::sine (1000.0, 48000.0, 48000, -23.0);
    feedStereo (meter, tone, tone, 512);

    const auto r = meter.snapshot();
    EXPECT_NEAR (r.momentary, -23.0f, 0.1f);
    EXPECT_LT (r.shortTerm, -26.0f);
    EXPECT_GT (r.shortTerm, noLevel);
}

TEST (LiveMeter, LeftAndRightPeaksAreMeteredSeparately)
{
    LiveMeter meter;
    meter.prepare (48000.0, 2, 512);
    const auto left = sig::sine (1000.0, 48000.0, 24000, -6.0);
    const auto right = sig::sine (1000.0, 48000.0, 24000, -20.0);
    feedStereo (meter, left, right, 512);

    const auto r = meter.snapshot();
    EXPECT_NEAR (r.samplePeakL, -6.0f, 0.05f);
    EXPECT_NEAR (r.samplePeakR, -20.0f, 0.05f);
    EXPECT_NEAR (r.truePeakL, -6.0f, 0.1f);
    EXPECT_NEAR (r.truePeakR, -20.0f, 0.1f);
    // Same waveform at different levels: still fully correlated.
    EXPECT_NEAR (r.correlation, 1.0f, 1.0e-4f);
}

TEST (LiveMeter, CorrelationOfKnownSignalPairs)
{
    constexpr double rate = 48000.0;
    const size_t n = frames (1.0, rate);
    const auto noiseA = sig::whiteNoise (n, 1234u, -6.0);
    const auto noiseB = sig::whiteNoise (n, 98765u, -6.0);
    const auto tone = sig::sine (440.0, rate, n, -10.0);

    struct Case
    {
        std::string name;
        std::vector<float> left, right;
        float expected, tolerance;
    };
    const std::vector<Case> cases {
        { "identical noise", noiseA, noiseA, 1.0f, 1.0e-4f },
        { "inverted noise", noiseA, scaled (noiseA, -1.0f), -1.0f, 1.0e-4f },
        { "inverted sine", tone, scaled (tone, -1.0f), -1.0f, 1.0e-4f },
        // Independent noise: the 150 ms average spans about 14000 samples, so the estimate stays
        // within a few hundredths of 0.
        { "independent noise", noiseA, noiseB, 0.0f, 0.1f },
        { "one silent channel", noiseA, sig::silence (n), 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LiveMeter meter;
        meter.prepare (rate, 2, 512);
        feedStereo (meter, c.left, c.right, 500);
        const auto r = meter.snapshot();
        EXPECT_NEAR (r.correlation, c.expected, c.tolerance);
        EXPECT_GE (r.correlation, -1.0f);
        EXPECT_LE (r.correlation, 1.0f);
    }
}

// One channel pointer: it meters as both channels, so left and right read alike and the
// correlation is +1, whether the state was prepared for two channels or for one.
TEST (LiveMeter, MonoBlockMetersAsBothChannels)
{
    const auto noise = sig::whiteNoise (frames (1.0, 48000.0), 42u, -3.0);

    LiveMeter meter;
    meter.prepare (48000.0, 2, 256);
    feed (meter, noise, nullptr, 256);
    auto r = meter.snapshot();
    EXPECT_NEAR (r.correlation, 1.0f, 1.0e-4f);
    EXPECT_EQ (r.truePeakL, r.truePeakR);
    EXPECT_EQ (r.samplePeakL, r.samplePeakR);
    EXPECT_GT (r.samplePeakL, -4.0f);

    // A one-channel state has no right channel in the library: the right peaks stay at -100.
    LiveMeter monoMeter;
    monoMeter.prepare (48000.0, 1, 256);
    feed (monoMeter, noise, nullptr, 256);
    r = monoMeter.snapshot();
    EXPECT_NEAR (r.correlation, 1.0f, 1.0e-4f);
    EXPECT_GT (r.samplePeakL, -4.0f);
    EXPECT_EQ (r.samplePeakR, noLevel);
    EXPECT_GT (r.momentary, -20.0f);
}

// Silence from the start: no level anywhere and no correlation.
TEST (LiveMeter, SilenceGivesNoReading)
{
    LiveMeter meter;
    meter.prepare (44100.0, 2, 512);
    const auto quiet = sig::silence (frames (1.0, 44100.0));
    feedStereo (meter, quiet, quiet, 512);
    expectNoReading (meter.snapshot());
}

// The peaks fall by 20 dB in 1.5 s of silence after a full-scale tone, whatever the block size
// (within a block the fall is applied as one power of the per-sample factor). The reference is
// the reading after the first block of silence: the tone's abrupt end overshoots in the
// interpolated signal, and that transient is the true peak the decay starts from.
TEST (LiveMeter, PeaksFall20DbIn1point5Seconds)
{
    constexpr double rate = 44100.0;
    for (int blockSize : { 97, 441, 512, 1000, 4096 })
    {
        SCOPED_TRACE ("block " + std::to_string (blockSize));
        LiveMeter meter;
        meter.prepare (rate, 2, 512);

        const auto tone = sig::sine (997.0, rate, frames (1.0, rate), 0.0);
        feedStereo (meter, tone, tone, blockSize);
        EXPECT_NEAR (meter.snapshot().samplePeakL, 0.0f, 0.01f);

        const auto firstBlock = sig::silence (static_cast<size_t> (blockSize));
        feedStereo (meter, firstBlock, firstBlock, blockSize);
        const auto held = meter.snapshot();
        EXPECT_GE (held.truePeakL, held.samplePeakL);

        const auto quiet = sig::silence (frames (0.75, rate));
        feedStereo (meter, quiet, quiet, blockSize);
        const auto half = meter.snapshot();
        EXPECT_NEAR (half.samplePeakL, held.samplePeakL - 10.0f, 0.05f);
        EXPECT_NEAR (half.truePeakR, held.truePeakR - 10.0f, 0.05f);

        feedStereo (meter, quiet, quiet, blockSize);
        const auto later = meter.snapshot();
        EXPECT_NEAR (later.samplePeakL, held.samplePeakL - 20.0f, 0.05f);
        EXPECT_NEAR (later.samplePeakR, held.samplePeakR - 20.0f, 0.05f);
        EXPECT_NEAR (later.truePeakL, held.truePeakL - 20.0f, 0.05f);
        EXPECT_NEAR (later.truePeakR, held.truePeakR - 20.0f, 0.05f);
    }
}

// A short spike inside a long block is found wherever it falls among the runs that the block is
// cut into.
TEST (LiveMeter, BlockLongerThanTheChunkKeepsTheLargestPeakOfAllRuns)
{
    for (int spikeAt : { 0, 63, 64, 5000, 9999 })
    {
        SCOPED_TRACE ("spike at " + std::to_string (spikeAt));
        LiveMeter meter;
        meter.prepare (48000.0, 2, 64);
        auto left = sig::sine (1000.0, 48000.0, 10000, -30.0);
        left[static_cast<size_t> (spikeAt)] = 0.8f;
        const auto right = sig::sine (1000.0, 48000.0, 10000, -30.0);
        feedStereo (meter, left, right, 10000);

        const auto r = meter.snapshot();
        EXPECT_NEAR (r.samplePeakL, 20.0f * std::log10 (0.8f), 0.01f);
        EXPECT_NEAR (r.samplePeakR, -30.0f, 0.05f);
        // The interpolated peak of an isolated spike is at least the spike (within the filter's
        // ripple), unless the spike is so late that the interpolator has not passed it yet.
        if (spikeAt < 9980)
        {
            EXPECT_GE (r.truePeakL, r.samplePeakL - 0.5f);
        }
    }
}

// A reset restarts the peaks and the correlation with the next block but keeps the loudness
// windows: momentary and short-term loudness still see the audio before it.
TEST (LiveMeter, ResetClearsPeaksAndCorrelationButNotLoudness)
{
    constexpr double rate = 48000.0;
    LiveMeter meter;
    meter.prepare (rate, 2, 512);
    const auto tone = sig::sine (1000.0, rate, frames (2.0, rate), -3.0);
    feedStereo (meter, tone, tone, 512);
    ASSERT_NEAR (meter.snapshot().samplePeakL, -3.0f, 0.05f);

    // Requesting a reset changes nothing until a block is processed.
    meter.resetRequested = true;
    EXPECT_NEAR (meter.snapshot().samplePeakL, -3.0f, 0.05f);

    const auto quiet = sig::silence (512);
    feedStereo (meter, quiet, quiet, 512);
    EXPECT_FALSE (meter.resetRequested.load());
    auto r = meter.snapshot();
    expectPeaksCleared (r);
    EXPECT_NEAR (r.momentary, -3.0f, 0.3f); // 10.7 ms of silence in a 400 ms window
    EXPECT_GT (r.shortTerm, -10.0f);

    // Once the windows hold only silence, momentary and short-term read -100 or below (the
    // weighting filters' tail is finite and is published as it is).
    const auto longQuiet = sig::silence (frames (3.2, rate));
    feedStereo (meter, longQuiet, longQuiet, 512);
    r = meter.snapshot();
    expectPeaksCleared (r);
    EXPECT_LE (r.momentary, noLevel);
    EXPECT_LE (r.shortTerm, noLevel);

    // A reset before a quieter passage shows its level at once, without the old peak's decay.
    feedStereo (meter, tone, tone, 512);
    meter.resetRequested = true;
    const auto soft = sig::sine (1000.0, rate, 4096, -20.0);
    feedStereo (meter, soft, soft, 4096);
    r = meter.snapshot();
    EXPECT_NEAR (r.samplePeakL, -20.0f, 0.05f);
    EXPECT_NEAR (r.truePeakR, -20.0f, 0.1f);
    EXPECT_NEAR (r.correlation, 1.0f, 1.0e-4f);
}

// After a reset the true-peak interpolator's first output frames (13 below 96 kHz, 25 below
// 192 kHz) still carry the audio from before the seek; only their sample peaks count. A loud tone
// followed by a reset and silence must therefore read no true peak at all, while a spike inside
// those first frames still shows as a sample peak.
TEST (LiveMeter, ResetSkipsTheTruePeakLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int blockSize : { 8, 32, 512 })
        {
            SCOPED_TRACE ("rate " + std::to_string (rate) + ", block " + std::to_string (blockSize));
            LiveMeter meter;
            meter.prepare (rate, 2, 512);
            const auto tone = sig::sine (1000.0, rate, frames (0.5, rate), 0.0, 0.3);
            feedStereo (meter, tone, tone, 512);

            meter.resetRequested = true;
            const auto quiet = sig::silence (static_cast<size_t> (blockSize));
            feedStereo (meter, quiet, quiet, blockSize);
            auto r = meter.snapshot();
            expectPeaksCleared (r);

            // Following blocks of silence see no trace of the tone either, once the reset block
            // covered the whole latency (a shorter one lets the rest of the tail through).
            if (blockSize >= 25)
            {
                feedStereo (meter, sig::silence (600), sig::silence (600), 600);
                expectPeaksCleared (meter.snapshot());
            }

            meter.resetRequested = true;
            const auto spike = sig::impulses (static_cast<size_t> (blockSize), { 0 }, 0.5f);
            feedStereo (meter, spike, quiet, blockSize);
            r = meter.snapshot();
            EXPECT_NEAR (r.samplePeakL, -6.02f, 0.01f);
            EXPECT_EQ (r.samplePeakR, noLevel);
        }
    }
}

// The live true peak meets EBU Tech 3341's true-peak cases (+0.2 / -0.4 dB) at every rate, in
// both channels and after every block while the tone plays, as the analysis does: a tone whose
// peak falls between the samples reads its peak, not the library interpolator's up to +0.36 dB
// at fs/6 and +0.65 dB at fs/8 (which it reads in some blocks and not in others).
TEST (LiveMeter, TruePeakMeetsTheTech3341Cases)
{
    for (const double rate : sig::truePeakCaseRates())
    {
        for (const auto& c : sig::truePeakCases (rate))
        {
            SCOPED_TRACE (c.name);
            LiveMeter meter;
            meter.prepare (rate, 2, 512);
            const auto left = sig::sine (c.frequencyHz, rate, frames (0.5, rate), c.peakDbtp, c.phaseRad);
            const auto right = scaled (left, -1.0f);
            float highest = noLevel, lowest = 100.0f;
            for (size_t pos = 0; pos + 512 <= left.size(); pos += 512)
            {
                const float* channels[2] = { left.data() + pos, right.data() + pos };
                meter.process (channels, 2, 512);
                const auto r = meter.snapshot();
                highest = std::max ({ highest, r.truePeakL, r.truePeakR });
                lowest = std::min ({ lowest, r.truePeakL, r.truePeakR });
            }
            EXPECT_LE (highest, c.peakDbtp + sig::truePeakOverTolerance);
            EXPECT_GE (lowest, c.peakDbtp - sig::truePeakUnderTolerance);
        }
    }
}

// A NaN or infinite sample is metered as silence: the readings stay finite and return to the
// programme's values instead of staying broken for the rest of the stream.
TEST (LiveMeter, NonFiniteSamplesDoNotPoisonTheReadings)
{
    constexpr double rate = 48000.0;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (float value : bad)
    {
        SCOPED_TRACE ("sample " + std::to_string (value));
        LiveMeter meter;
        meter.prepare (rate, 2, 512);

        auto left = sig::sine (1000.0, rate, frames (0.5, rate), -23.0);
        auto right = left;
        left[1000] = value;
        right[2000] = value;
        feedStereo (meter, left, right, 512);

        auto r = meter.snapshot();
        for (float v : { r.momentary, r.shortTerm, r.truePeakL, r.truePeakR, r.samplePeakL, r.samplePeakR, r.correlation })
            EXPECT_TRUE (std::isfinite (v));

        const auto tone = sig::sine (1000.0, rate, frames (3.5, rate), -23.0);
        feedStereo (meter, tone, tone, 512);
        r = meter.snapshot();
        EXPECT_NEAR (r.momentary, -23.0f, 0.1f);
        EXPECT_NEAR (r.shortTerm, -23.0f, 0.1f);
        EXPECT_NEAR (r.samplePeakL, -23.0f, 0.05f);
        EXPECT_NEAR (r.truePeakR, -23.0f, 0.1f);
        EXPECT_NEAR (r.correlation, 1.0f, 1.0e-4f);
    }
}

TEST (LiveMeter, ReleaseKeepsTheReadingAndPrepareStartsAgain)
{
    LiveMeter meter;
    meter.prepare (48000.0, 2, 512);
    const auto tone = sig::sine (1000.0, 48000.0, 24000, -12.0);
    feedStereo (meter, tone, tone, 512);
    const auto before = meter.snapshot();
    ASSERT_NEAR (before.samplePeakL, -12.0f, 0.05f);

    // Released: blocks are ignored and the last reading stays.
    meter.release();
    const auto loud = sig::sine (1000.0, 48000.0, 24000, -1.0);
    feedStereo (meter, loud, loud, 512);
    auto r = meter.snapshot();
    EXPECT_EQ (r.samplePeakL, before.samplePeakL);
    EXPECT_EQ (r.momentary, before.momentary);
    meter.release(); // twice is harmless

    // Prepared again at another rate: the peaks start from nothing, the new stream is metered.
    meter.prepare (44100.0, 2, 256);
    EXPECT_EQ (meter.snapshot().samplePeakL, before.samplePeakL); // prepare publishes nothing
    const auto soft = sig::sine (1000.0, 44100.0, 22050, -30.0);
    feedStereo (meter, soft, soft, 256);
    r = meter.snapshot();
    EXPECT_NEAR (r.samplePeakL, -30.0f, 0.05f);
    EXPECT_NEAR (r.samplePeakR, -30.0f, 0.05f);

    // prepare() on a prepared meter replaces its state.
    meter.prepare (48000.0, 2, 512);
    feedStereo (meter, tone, tone, 512);
    EXPECT_NEAR (meter.snapshot().samplePeakL, -12.0f, 0.05f);
}

// Rates and channel counts the library refuses leave the meter without a state: blocks are
// ignored and the reading keeps its values. A rate that is not above 0 is refused the same way.
TEST (LiveMeter, RefusedStreamsLeaveTheMeterSilent)
{
    struct Case
    {
        double rate;
        int channels;
    };
    const std::vector<Case> cases {
        { 0.0, 2 },
        { -44100.0, 2 },
        { 8.0, 2 },
        { 3.0e6, 2 },
        { 48000.0, 65 },
        { std::numeric_limits<double>::quiet_NaN(), 2 },
        { std::numeric_limits<double>::infinity(), 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate) + ", channels " + std::to_string (c.channels));
        LiveMeter meter;
        meter.prepare (c.rate, c.channels, 512);
        const auto tone = sig::sine (1000.0, 48000.0, 4800, -6.0);
        feedStereo (meter, tone, tone, 512);
        expectNoReading (meter.snapshot());
    }

    // 15.6 Hz rounds to 16, which the library accepts.
    LiveMeter lowRate;
    lowRate.prepare (15.6, 2, 512);
    const auto click = sig::impulses (64, { 10 }, 0.5f);
    feedStereo (lowRate, click, click, 64);
    EXPECT_NEAR (lowRate.snapshot().samplePeakL, -6.02f, 0.01f);
}
