/*
 * Checks the overview analyzer, which reduces a file to the minimum/maximum pairs a waveform
 * display draws. It fills three arrays: one over all channels, one for the first channel and one
 * for the second, and the second stays empty for mono. Each test builds channels with audioOf,
 * feeds them through the harness's analyse in blocks of a chosen size and inspects the three
 * arrays of the returned record. The expected counts follow one rule: one pair per 1024 frames,
 * with the last partial bucket counted, and beyond 2048 buckets the buckets are merged into
 * exactly 2048 pairs. Each minimum is clamped to at most zero and each maximum to at least zero,
 * and non-finite samples count as zero. The arrays depend neither on the block size nor on an
 * earlier run of the same analyzer.
 */
#include "analysis/analyzers/OverviewAnalyzer.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kst
{
namespace
{

using test::analyse;
using test::TestAudio;

// Default rate for the audio here; the pair counts depend only on the number of frames, as the
// 44.1 kHz case below shows.
constexpr double rate = 48000.0;

// Channel 0 is the source of overviewL and channel 1 of overviewR; any further channel shows only
// in the all-channel overview.
TestAudio audioOf (std::vector<std::vector<float>> channels, double sampleRate = rate)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    audio.channels = std::move (channels);
    return audio;
}

// A new analyzer for every call, so no state carries over from one test case to the next; the
// block of 65536 frames spans 64 buckets.
TrackRecord analyseOverview (const TestAudio& audio, int blockSize = 65536)
{
    OverviewAnalyzer analyzer;
    return analyse (analyzer, audio, blockSize);
}

/** Checks the shape every display array must have: whole pairs, at most 2048 of them, each
    minimum at most 0, each maximum at least 0. */
void expectWellFormed (const std::vector<float>& pairs, size_t expectedPairs)
{
    // An ASSERT inside a helper only returns from the helper, so a wrong size skips the per-pair
    // checks while the calling test still fails.
    ASSERT_EQ (pairs.size(), 2 * expectedPairs);
    for (size_t p = 0; p < pairs.size() / 2; ++p)
    {
        SCOPED_TRACE ("pair " + std::to_string (p));
        // Pairs are stored flat: even index the minimum, odd index the maximum of the same bucket.
        EXPECT_LE (pairs[2 * p], 0.0f);
        EXPECT_GE (pairs[2 * p + 1], 0.0f);
        EXPECT_LE (pairs[2 * p], pairs[2 * p + 1]);
    }
}

std::pair<float, float> extremesOf (const std::vector<float>& pairs)
{
    // Both extremes start at zero, matching the clamping of the pairs; against a raw signal that
    // crosses zero, as noise does, the results are the true minimum and maximum.
    float lo = 0.0f;
    float hi = 0.0f;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
    {
        lo = std::min (lo, pairs[i]);
        hi = std::max (hi, pairs[i + 1]);
    }
    return { lo, hi };
}

TEST (OverviewAnalyzer, NameAndNoMeasurements)
{
    OverviewAnalyzer analyzer;
    // The analyzer reads the file once; nothing is fed to it a second time.
    EXPECT_STREQ (analyzer.name(), "overview");
    EXPECT_FALSE (analyzer.wantsSecondPass());
    const auto record = analyseOverview (audioOf ({ test::sine (440.0, rate, 4800) }));
    // It only fills the display arrays and adds no measurement or issue to the record.
    EXPECT_TRUE (record.measurements.empty());
    EXPECT_TRUE (record.issues.empty());
}

TEST (OverviewAnalyzer, PairCounts)
{
    struct Case
    {
        const char* name;
        size_t frames;
        double sampleRate;
        size_t pairs;
    };
    // Worked counts: 1025 frames is one full bucket plus one frame, so 2 pairs; 441000 / 1024 =
    // 430.7, rounded up to 431; 2048 * 1024 + 1 frames make 2049 buckets, which are condensed back
    // to 2048.
    const std::vector<Case> cases {
        { "empty file", 0, rate, 0 },
        { "shorter than one bucket", 100, rate, 1 },
        { "exactly one bucket", 1024, rate, 1 },
        { "one bucket and one frame", 1025, rate, 2 },
        { "10 s at 44.1 kHz", 441000, 44100.0, 431 },
        { "exactly 2048 buckets", 2048 * 1024, rate, 2048 },
        { "2049 buckets condensed", 2048 * 1024 + 1, rate, 2048 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A single channel, so overviewR must stay empty while overview and overviewL have the
        // same length.
        const auto record = analyseOverview (audioOf ({ test::whiteNoise (c.frames, 7, -6.0) }, c.sampleRate));
        expectWellFormed (record.overview, c.pairs);
        expectWellFormed (record.overviewL, c.pairs);
        EXPECT_TRUE (record.overviewR.empty());
    }
}

TEST (OverviewAnalyzer, MonoOverviewEqualsFirstChannel)
{
    // 300000 / 1024 = 292.97, so 293 pairs; with one channel the all-channel array is exactly the
    // first channel's.
    const auto record = analyseOverview (audioOf ({ test::pinkNoise (300000, 3, -3.0) }));
    expectWellFormed (record.overview, 293);
    EXPECT_EQ (record.overview, record.overviewL);
    EXPECT_TRUE (record.overviewR.empty());
}

TEST (OverviewAnalyzer, ChannelArraysKeepTheirOwnExtremes)
{
    // Left sits at +0.5, right at -0.25, a third channel has a spike that only the
    // all-channel array shows.
    std::vector<float> third (10240, 0.0f);
    // 10240 frames are exactly 10 buckets; the spike sits in the third channel, which has no array
    // of its own.
    third[5000] = -0.875f;
    const auto record =
        analyseOverview (audioOf ({ std::vector<float> (10240, 0.5f), std::vector<float> (10240, -0.25f), third }));
    expectWellFormed (record.overview, 10);
    expectWellFormed (record.overviewL, 10);
    expectWellFormed (record.overviewR, 10);
    for (size_t p = 0; p < 10; ++p)
    {
        SCOPED_TRACE ("pair " + std::to_string (p));
        EXPECT_EQ (record.overviewL[2 * p], 0.0f);
        EXPECT_EQ (record.overviewL[2 * p + 1], 0.5f);
        EXPECT_EQ (record.overviewR[2 * p], -0.25f);
        EXPECT_EQ (record.overviewR[2 * p + 1], 0.0f);
        // Frame 5000 / 1024 = 4.88, so the spike is in bucket 4; every other bucket of the third
        // channel is all zero and adds nothing below -0.25.
        EXPECT_EQ (record.overview[2 * p], p == 4 ? -0.875f : -0.25f); // frame 5000 is in bucket 4
        EXPECT_EQ (record.overview[2 * p + 1], 0.5f);
    }
}

TEST (OverviewAnalyzer, PositiveDcHasMinimaOfZero)
{
    // Every sample lies between 0.05 and 0.15, never below zero, so each clamped minimum must be
    // exactly 0; 50000 / 1024 = 48.8 gives 49 pairs.
    std::vector<float> dc (50000);
    for (size_t i = 0; i < dc.size(); ++i)
        dc[i] = 0.1f + 0.05f * static_cast<float> (std::sin (0.01 * static_cast<double> (i)));
    const auto record = analyseOverview (audioOf ({ dc, dc }));
    for (const auto* pairs : { &record.overview, &record.overviewL, &record.overviewR })
    {
        expectWellFormed (*pairs, 49);
        for (size_t p = 0; p < pairs->size() / 2; ++p)
        {
            EXPECT_EQ ((*pairs)[2 * p], 0.0f);
            EXPECT_GE ((*pairs)[2 * p + 1], 0.05f);
        }
    }
}

TEST (OverviewAnalyzer, StereoLongFileIsCondensedAndBracketsTheExtremes)
{
    // 3,000,000 frames: 2930 buckets (the last partial) condensed into 2048 pairs.
    constexpr size_t frames = 3000000;
    // Independent noise per channel, so the left and right arrays can only agree with their own
    // channel.
    auto left = test::whiteNoise (frames, 11, -12.0);
    auto right = test::whiteNoise (frames, 12, -20.0);
    // Markers whose place in the condensed array is known: frame 0, the last frame, a peak
    // in the middle of the left channel and a dip in the right one.
    left[0] = 0.9f;
    left[frames - 1] = -0.95f;
    left[1500000] = 0.99f;
    right[2000000] = -0.97f;

    const auto record = analyseOverview (audioOf ({ left, right }));
    expectWellFormed (record.overview, 2048);
    expectWellFormed (record.overviewL, 2048);
    expectWellFormed (record.overviewR, 2048);

    // Condensing merges buckets without losing their extremes, so the overall extremes of each
    // array equal those of the raw channel.
    const auto [lMin, lMax] = std::minmax_element (left.begin(), left.end());
    const auto [rMin, rMax] = std::minmax_element (right.begin(), right.end());
    EXPECT_EQ (extremesOf (record.overviewL), std::make_pair (*lMin, *lMax));
    EXPECT_EQ (extremesOf (record.overviewR), std::make_pair (*rMin, *rMax));
    EXPECT_EQ (extremesOf (record.overview), std::make_pair (std::min (*lMin, *rMin), std::max (*lMax, *rMax)));

    // Frame 0 lies in bucket 0, which the condensing maps to pair 0; the last frame lies in the
    // last bucket, mapped to pair 2047.
    EXPECT_EQ (record.overviewL[1], 0.9f);          // first pair holds frame 0
    EXPECT_EQ (record.overviewL[2 * 2047], -0.95f); // last pair holds the last frame

    // A marker lands in the pair whose bucket run covers it: about bucket * 2048 / 2930.
    const auto pairOf = [] (const std::vector<float>& pairs, float value, bool isMax) {
        for (size_t p = 0; p < pairs.size() / 2; ++p)
            if (pairs[2 * p + (isMax ? 1 : 0)] == value)
                return static_cast<double> (p);
        return -1.0;
    };
    // Frame 1500000 is in bucket 1500000 / 1024 = 1464.8, and 1464.8 * 2048 / 2930 = 1023.9, so
    // the peak is expected within one pair of 1024.
    EXPECT_NEAR (pairOf (record.overviewL, 0.99f, true), (1500000.0 / 1024.0) * 2048.0 / 2930.0, 1.0);
    // Frame 2000000 is bucket 1953.1, and 1953.1 * 2048 / 2930 = 1365.2.
    EXPECT_NEAR (pairOf (record.overviewR, -0.97f, false), (2000000.0 / 1024.0) * 2048.0 / 2930.0, 1.0);
    // The all-channel array is condensed with the same bucket runs, so each marker lands in the
    // same pair there.
    EXPECT_EQ (pairOf (record.overview, 0.99f, true), pairOf (record.overviewL, 0.99f, true));
    EXPECT_EQ (pairOf (record.overview, -0.97f, false), pairOf (record.overviewR, -0.97f, false));
}

TEST (OverviewAnalyzer, UncondensedPairsAreTheBuckets)
{
    // 20 buckets of a sine whose level rises bucket by bucket: every pair is its own bucket.
    std::vector<float> samples (20 * 1024);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // Integer division i / 1024 is the bucket index b, so the gain steps from 1/20 in bucket 0
        // to 20/20 in bucket 19.
        const double gain = static_cast<double> (i / 1024 + 1) / 20.0;
        // At 0.3 rad per frame a period is about 21 frames, so each bucket holds both signs of the
        // sine.
        samples[i] = static_cast<float> (gain * std::sin (0.3 * static_cast<double> (i)));
    }
    const auto record = analyseOverview (audioOf ({ samples }));
    expectWellFormed (record.overview, 20);
    for (size_t b = 0; b < 20; ++b)
    {
        SCOPED_TRACE ("bucket " + std::to_string (b));
        const auto first = samples.begin() + static_cast<std::ptrdiff_t> (b * 1024);
        const auto [lo, hi] = std::minmax_element (first, first + 1024);
        // The expectation applies the same clamping the analyzer does: the bucket minimum, but
        // never above zero.
        EXPECT_EQ (record.overview[2 * b], std::min (*lo, 0.0f));
        EXPECT_EQ (record.overview[2 * b + 1], std::max (*hi, 0.0f));
    }
}

TEST (OverviewAnalyzer, NonFiniteSamplesCountAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> left (4096, 0.25f);
    std::vector<float> right (4096, -0.5f);
    // The left channel's minimum is clamped to 0 anyway, so only a NaN or infinity taken as a real
    // value could change these pairs.
    left[0] = nan;    // first frame of a bucket
    left[1500] = inf; // inside a bucket
    right[2048] = -inf;
    right[4095] = nan; // last frame
    std::vector<float> allNan (3000, nan);

    const auto record = analyseOverview (audioOf ({ left, right }));
    expectWellFormed (record.overview, 4);
    for (size_t p = 0; p < 4; ++p)
    {
        SCOPED_TRACE ("pair " + std::to_string (p));
        // The +inf at frame 1500 does not raise the maximum above 0.25, and the NaN at frame 0
        // does not poison bucket 0.
        EXPECT_EQ (record.overviewL[2 * p], 0.0f);
        EXPECT_EQ (record.overviewL[2 * p + 1], 0.25f);
        EXPECT_EQ (record.overviewR[2 * p], -0.5f);
        EXPECT_EQ (record.overviewR[2 * p + 1], 0.0f);
        EXPECT_EQ (record.overview[2 * p], -0.5f);
        EXPECT_EQ (record.overview[2 * p + 1], 0.25f);
    }

    // 3000 frames of NaN make ceil(3000 / 1024) = 3 buckets, all treated as silence, so 6 zeros.
    const auto silent = analyseOverview (audioOf ({ allNan }));
    EXPECT_EQ (silent.overview, std::vector<float> (6, 0.0f));
}

TEST (OverviewAnalyzer, PrepareStartsAfresh)
{
    OverviewAnalyzer analyzer;
    // The first run leaves state from a 100000-frame stereo file in this analyzer, which the
    // second run's prepare must clear.
    analyse (analyzer, audioOf ({ test::whiteNoise (100000, 1), test::whiteNoise (100000, 2) }));
    const auto mono = audioOf ({ test::sine (100.0, rate, 5000, -10.0) });
    const auto second = analyse (analyzer, mono);
    const auto fresh = analyseOverview (mono);
    EXPECT_EQ (second.overview, fresh.overview);
    EXPECT_EQ (second.overviewL, fresh.overviewL);
    // No right-channel array is left over from the stereo run.
    EXPECT_TRUE (second.overviewR.empty());
}

class OverviewAnalyzerBlockSize : public ::testing::TestWithParam<int>
{
};

TEST_P (OverviewAnalyzerBlockSize, ResultsDoNotDependOnTheBlockSize)
{
    // Lengths fit no block size; condensed (3001 buckets) and uncondensed cases.
    for (size_t frames : { size_t { 3072999 }, size_t { 70001 } })
    {
        SCOPED_TRACE (frames);
        const auto audio = audioOf ({ test::whiteNoise (frames, 21, -6.0), test::pinkNoise (frames, 22, -1.0) });
        // The reference reads the whole file as one block; the block sizes from the parameter then
        // split it at every kind of boundary.
        const auto reference = analyseOverview (audio, audio.numFrames());
        const auto record = analyseOverview (audio, GetParam());
        EXPECT_EQ (record.overview, reference.overview);
        EXPECT_EQ (record.overviewL, reference.overviewL);
        EXPECT_EQ (record.overviewR, reference.overviewR);
        // 3072999 / 1024 = 3000.98, so 3001 buckets condensed into 2048 pairs (4096 floats); 70001
        // / 1024 = 68.4, so 69 pairs (138 floats).
        EXPECT_EQ (record.overview.size(), frames > 2048 * 1024 ? 4096u : 138u);
    }
}

// Single frames, a size sharing no factor with 1024, exactly one bucket, one frame past a bucket,
// and the default of the helper.
INSTANTIATE_TEST_SUITE_P (Blocks, OverviewAnalyzerBlockSize, ::testing::Values (1, 333, 1024, 1025, 65536));

} // namespace
} // namespace kst
