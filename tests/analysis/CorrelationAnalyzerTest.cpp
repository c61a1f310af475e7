/*
 * Tests CorrelationAnalyzer, which the cases show writes three kinds of value: a stereo
 * correlation as mean and minimum over 0.4 s windows, a left/right balance in dB, and one
 * correlation per band from four bands split by three crossovers. Helpers build channel pairs from
 * shared, scaled, mixed or independent signals, so the expected value follows from construction:
 * identical channels give 1, inverted give −1 and independent noise gives about 0. Further cases
 * cover mono and silent input, extra channels, non-finite samples and crossovers at or above
 * Nyquist. They also check the analyzer's Crossover against JUCE's LinkwitzRileyFilter, and
 * compare every value bit for bit with a frame-by-frame reference at several block sizes.
 */
#include "analysis/analyzers/CorrelationAnalyzer.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kst
{
namespace
{

using test::analyse;
using test::TestAudio;
using test::valueOf;

constexpr double rate = 48000.0;
// Tolerance for values that follow exactly from construction, leaving room only for rounding.
constexpr double exact = 1e-9;
// The four band ids from lowest to highest, matching the order of each Case's signs and of the
// reference's band loop.
const char* const bandIds[] { "correlation_low", "correlation_lowmid", "correlation_highmid", "correlation_high" };
// Every id that holds a correlation; balance_db is left out because it is a level in dB.
const char* const allCorrelationIds[] { "correlation_mean", "correlation_min", "correlation_low",
                                        "correlation_lowmid", "correlation_highmid", "correlation_high" };

// Left becomes channel 0 and right channel 1, the pair the analyzer correlates.
TestAudio stereo (std::vector<float> left, std::vector<float> right, double sampleRate = rate)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    audio.channels.push_back (std::move (left));
    audio.channels.push_back (std::move (right));
    return audio;
}

// The gain is applied in double and rounded to float; gains of −1 and 0.5 are exact, so inversions
// and halvings keep correlations exact.
std::vector<float> scaled (std::vector<float> x, double gain)
{
    for (auto& v : x)
        v = static_cast<float> (v * gain);
    return x;
}

// Adds gainB·b to a sample by sample, reading a.size() samples of b, so b must be at least as long
// as a.
std::vector<float> mix (const std::vector<float>& a, const std::vector<float>& b, double gainB = 1.0)
{
    std::vector<float> out (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = static_cast<float> (a[i] + gainB * b[i]);
    return out;
}

TEST (CorrelationAnalyzer, NameIsTheFixedText)
{
    EXPECT_STREQ (CorrelationAnalyzer().name(), "correlation");
}

TEST (CorrelationAnalyzer, WritesTheIdsInOrderWithUnits)
{
    CorrelationAnalyzer analyzer;
    const auto noise = test::pinkNoise (48000, 1);
    const auto record = analyse (analyzer, stereo (noise, noise));

    const char* const ids[] { "correlation_mean", "correlation_min", "balance_db", "correlation_low",
                              "correlation_lowmid", "correlation_highmid", "correlation_high" };
    // Seven measurements in exactly this order; balance_db at index 2 is the only one with a unit,
    // dB.
    ASSERT_EQ (record.measurements.size(), std::size (ids));
    for (size_t i = 0; i < std::size (ids); ++i)
    {
        SCOPED_TRACE (ids[i]);
        EXPECT_EQ (record.measurements[i].id, juce::String (ids[i]));
        EXPECT_EQ (record.measurements[i].unit, juce::String (i == 2 ? "dB" : ""));
    }
}

// Whole-signal relations between the channels: every correlation id takes the same value.
TEST (CorrelationAnalyzer, IdenticalAndInvertedChannels)
{
    struct Case
    {
        const char* name;
        double rightGain;
        double correlation;
    };
    const Case cases[] {
        { "identical", 1.0, 1.0 },
        { "inverted", -1.0, -1.0 },
    };

    // Five seconds of pink noise; with right = ±left, every window and every band has rr = ll and
    // lr = ±ll.
    const auto noise = test::pinkNoise (5 * 48000, 7);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CorrelationAnalyzer analyzer;
        const auto record = analyse (analyzer, stereo (noise, scaled (noise, c.rightGain)));
        for (const char* id : allCorrelationIds)
        {
            SCOPED_TRACE (id);
            EXPECT_NEAR (valueOf (record, id), c.correlation, exact);
        }
        // Equal energy in both channels gives 10·log10(1) = 0 dB.
        EXPECT_NEAR (valueOf (record, "balance_db"), 0.0, exact);
    }
}

TEST (CorrelationAnalyzer, IndependentNoiseIsNearZero)
{
    CorrelationAnalyzer analyzer;
    const auto record = analyse (analyzer, stereo (test::whiteNoise (10 * 48000, 11, -6.0),
                                                   test::whiteNoise (10 * 48000, 12, -6.0)));
    // Over ten seconds of independent seeds the window mean stays near 0, while at least one 0.4 s
    // window dips below 0, but not below −0.1.
    EXPECT_NEAR (valueOf (record, "correlation_mean"), 0.0, 0.02);
    EXPECT_LT (valueOf (record, "correlation_min"), 0.0);
    EXPECT_GT (valueOf (record, "correlation_min"), -0.1);
    for (const char* id : bandIds)
    {
        SCOPED_TRACE (id);
        EXPECT_NEAR (valueOf (record, id), 0.0, 0.1);
    }
    EXPECT_NEAR (valueOf (record, "balance_db"), 0.0, 0.1);
}

TEST (CorrelationAnalyzer, BalanceIsPositiveWhenTheRightChannelIsLouder)
{
    struct Case
    {
        const char* name;
        double leftGain, rightGain;
        double balance;
    };
    const double sixDb = 20.0 * std::log10 (0.5); // -6.0206 dB
    // As the reference test computes it, balance_db is 10·log10 of right energy over left energy:
    // halving the right gives −6.02 dB and halving the left +6.02 dB.
    const Case cases[] {
        { "right 6 dB quieter", 1.0, 0.5, sixDb },
        { "left 6 dB quieter", 0.5, 1.0, -sixDb },
        { "equal", 0.7, 0.7, 0.0 },
    };

    const auto noise = test::pinkNoise (2 * 48000, 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CorrelationAnalyzer analyzer;
        const auto record = analyse (analyzer, stereo (scaled (noise, c.leftGain), scaled (noise, c.rightGain)));
        EXPECT_NEAR (valueOf (record, "balance_db"), c.balance, 1e-4);
        EXPECT_NEAR (valueOf (record, "correlation_mean"), 1.0, 1e-6); // a level difference is no decorrelation
    }
}

// Tones placed in the middle of each band, each in or out of phase between the channels.
TEST (CorrelationAnalyzer, BandsAreCorrelatedSeparately)
{
    // The tones at 60 Hz, 700 Hz, 4 kHz and 14 kHz fall below 150 Hz, between 150 Hz and 2 kHz,
    // between 2 and 8 kHz, and above 8 kHz, one per band.
    const size_t frames = 4 * 48000;
    const auto low = test::sine (60.0, rate, frames, -12.0);
    const auto lowMid = test::sine (700.0, rate, frames, -12.0);
    const auto highMid = test::sine (4000.0, rate, frames, -12.0);
    const auto high = test::sine (14000.0, rate, frames, -12.0);

    struct Case
    {
        const char* name;
        double signs[4]; // right channel polarity per band
    };
    const Case cases[] {
        { "low in phase, high out of phase", { 1, 1, 1, -1 } },
        { "alternating", { 1, -1, 1, -1 } },
        { "low out of phase only", { -1, 1, 1, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto left = mix (mix (mix (low, lowMid), highMid), high);
        // The left channel keeps all four tones in phase, while the right takes each tone with its
        // own band's sign.
        auto right = mix (mix (mix (scaled (low, c.signs[0]), lowMid, c.signs[1]), highMid, c.signs[2]), high, c.signs[3]);
        CorrelationAnalyzer analyzer;
        const auto record = analyse (analyzer, stereo (left, right));
        for (size_t b = 0; b < 4; ++b)
        {
            SCOPED_TRACE (bandIds[b]);
            // Crossover skirts leak a little of the neighbouring tones into each band.
            EXPECT_NEAR (valueOf (record, bandIds[b]), c.signs[b], 0.05);
        }
        // With equal-level tones, a window's broadband correlation is about the average of the
        // band signs; e.g. {1, 1, 1, −1} gives 0.5.
        const double expectedMean = (c.signs[0] + c.signs[1] + c.signs[2] + c.signs[3]) / 4.0;
        EXPECT_NEAR (valueOf (record, "correlation_mean"), expectedMean, 0.02);
    }
}

TEST (CorrelationAnalyzer, LowSineInPhaseHighSineOutOfPhase)
{
    const size_t frames = 2 * 48000;
    const auto low = test::sine (50.0, rate, frames, -6.0);
    const auto high = test::sine (12000.0, rate, frames, -6.0);
    CorrelationAnalyzer analyzer;
    // 50 Hz lands in the low band and 12 kHz in the high band; at equal energy their opposite
    // signs cancel in the broadband mean.
    const auto record = analyse (analyzer, stereo (mix (low, high), mix (low, high, -1.0)));
    EXPECT_NEAR (valueOf (record, "correlation_low"), 1.0, 0.01);
    EXPECT_NEAR (valueOf (record, "correlation_high"), -1.0, 0.01);
    EXPECT_NEAR (valueOf (record, "correlation_mean"), 0.0, 0.01);
}

TEST (CorrelationAnalyzer, OnlyTheFirstTwoChannelsCount)
{
    const auto noise = test::pinkNoise (48000, 17);
    // Right is −0.5 × left, giving correlation −1 and balance −6.02 dB; the noise and silence
    // added as channels 3 and 4 must change nothing.
    auto audio = stereo (noise, scaled (noise, -0.5));
    audio.channels.push_back (test::whiteNoise (48000, 18));
    audio.channels.push_back (test::silence (48000));

    CorrelationAnalyzer analyzer;
    const auto record = analyse (analyzer, audio);
    for (const char* id : allCorrelationIds)
    {
        SCOPED_TRACE (id);
        EXPECT_NEAR (valueOf (record, id), -1.0, exact);
    }
    EXPECT_NEAR (valueOf (record, "balance_db"), 20.0 * std::log10 (0.5), 1e-4);
}

TEST (CorrelationAnalyzer, MonoFileGetsTheFixedValuesOnly)
{
    TestAudio mono;
    mono.sampleRate = rate;
    mono.channels.push_back (test::pinkNoise (48000, 5));

    CorrelationAnalyzer analyzer;
    const auto record = analyse (analyzer, mono);
    // A single channel yields only three measurements, fixed at correlation 1 and balance 0, with
    // no band ids and no issues.
    ASSERT_EQ (record.measurements.size(), 3u);
    EXPECT_EQ (valueOf (record, "correlation_mean"), 1.0);
    EXPECT_EQ (valueOf (record, "correlation_min"), 1.0);
    EXPECT_EQ (valueOf (record, "balance_db"), 0.0);
    EXPECT_EQ (record.find ("balance_db")->unit, juce::String ("dB"));
    EXPECT_EQ (record.find ("correlation_low"), nullptr);
    EXPECT_TRUE (record.issues.empty());
}

TEST (CorrelationAnalyzer, SilentAndEmptyStereoCountAsFullyCorrelated)
{
    struct Case
    {
        const char* name;
        size_t frames;
    };
    const Case cases[] { { "silence", 48000 }, { "no frames", 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CorrelationAnalyzer analyzer;
        // Zero energy reads as full correlation: silence and zero frames both give 1 for every
        // correlation id and 0 dB balance, as the reference does when √(ll·rr) is not above 1e-20.
        const auto record = analyse (analyzer, stereo (test::silence (c.frames), test::silence (c.frames)));
        for (const char* id : allCorrelationIds)
        {
            SCOPED_TRACE (id);
            EXPECT_EQ (valueOf (record, id), 1.0);
        }
        EXPECT_EQ (valueOf (record, "balance_db"), 0.0);
    }
}

// The last partial window counts like a full one, even when it holds a single frame. The first
// 400 ms are identical, the rest inverted; the window length follows the rate (48 kHz when the
// rate is not above 0).
TEST (CorrelationAnalyzer, PartialLastWindowIsCounted)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        size_t windowFrames;
        size_t tailFrames;
    };
    // The first window is identical (1) and the tail inverted (−1), so the mean of the two windows
    // is 0 however short the tail. 19200 = 0.4 × 48000 and 17640 = 0.4 × 44100.
    const Case cases[] {
        { "0.5 s at 48 kHz", 48000.0, 19200, 4800 },
        { "one frame after the window", 48000.0, 19200, 1 },
        { "44.1 kHz", 44100.0, 17640, 1000 },
        { "rate 0 counts as 48 kHz", 0.0, 19200, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto left = test::whiteNoise (c.windowFrames + c.tailFrames, 21, -6.0);
        auto right = left;
        // Inverting from windowFrames on makes the whole second window correlate at exactly −1.
        for (size_t i = c.windowFrames; i < right.size(); ++i)
            right[i] = -right[i];
        CorrelationAnalyzer analyzer;
        const auto record = analyse (analyzer, stereo (left, right, c.sampleRate));
        EXPECT_NEAR (valueOf (record, "correlation_mean"), 0.0, exact);
        EXPECT_NEAR (valueOf (record, "correlation_min"), -1.0, exact);
    }
}

// Non-finite samples count as 0, so they never poison the sums.
TEST (CorrelationAnalyzer, NonFiniteSamplesCountAsZero)
{
    auto noise = test::pinkNoise (48000, 9);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto left = noise;
    auto right = noise;
    // NaN on both sides, inf on both sides, and 0 against −inf all read as 0 in both channels, so
    // the channels stay identical and every correlation stays 1.
    for (size_t i : { size_t { 10 }, size_t { 20000 }, size_t { 40000 } })
        left[i] = right[i] = nan;
    left[30000] = right[30000] = inf;
    left[35000] = 0.0f;
    right[35000] = -inf;

    CorrelationAnalyzer analyzer;
    const auto record = analyse (analyzer, stereo (left, right));
    for (const auto& m : record.measurements)
    {
        SCOPED_TRACE (m.id);
        EXPECT_TRUE (std::isfinite (m.value));
    }
    for (const char* id : allCorrelationIds)
    {
        SCOPED_TRACE (id);
        EXPECT_NEAR (valueOf (record, id), 1.0, 1e-6);
    }
    EXPECT_NEAR (valueOf (record, "balance_db"), 0.0, 1e-6);
}

// At low sample rates a crossover's cut-off can reach half the rate; such a crossover is left
// out instead of running unstable, and its upper band stays silent.
TEST (CorrelationAnalyzer, CrossoversAtOrAboveNyquistAreLeftOut)
{
    // Half of these rates is 4000, 5512.5, 8000, 11025 and 125 Hz. So the 8 kHz crossover is
    // dropped at the first three rates, and at 250 Hz every crossover is dropped.
    for (double sampleRate : { 8000.0, 11025.0, 16000.0, 22050.0, 250.0 })
    {
        SCOPED_TRACE (sampleRate);
        const auto noise = test::whiteNoise (static_cast<size_t> (sampleRate) * 2, 4, -6.0);
        for (double sign : { 1.0, -1.0 })
        {
            SCOPED_TRACE (sign);
            CorrelationAnalyzer analyzer;
            const auto record = analyse (analyzer, stereo (noise, scaled (noise, sign), sampleRate));
            // All seven measurements are written even when crossovers are dropped.
            ASSERT_EQ (record.measurements.size(), 7u);
            for (const char* id : allCorrelationIds)
            {
                SCOPED_TRACE (id);
                const double v = valueOf (record, id);
                ASSERT_TRUE (std::isfinite (v));
                EXPECT_TRUE (std::abs (v - sign) < 1e-6 || v == 1.0) << v; // 1 for a silent band
            }
            // Up to 16 kHz the 8 kHz crossover is dropped, so the high band receives nothing and
            // reads 1; at 22050 Hz it is kept and follows the sign.
            if (sampleRate <= 16000.0)
            {
                EXPECT_EQ (valueOf (record, "correlation_high"), 1.0);
            }
            else
            {
                EXPECT_NEAR (valueOf (record, "correlation_high"), sign, 1e-6);
            }
        }
    }
}

// A 3 kHz tone out of phase lies in the high-mid band at these rates; it must neither vanish
// nor land in the high band, which is above half the sample rate and so silent.
TEST (CorrelationAnalyzer, LowRatesKeepEachToneInItsBand)
{
    for (double sampleRate : { 8000.0, 11025.0, 16000.0 })
    {
        SCOPED_TRACE (sampleRate);
        const auto frames = static_cast<size_t> (2.0 * sampleRate);
        // 500 Hz sits between the 150 Hz and 2 kHz crossovers (low-mid), and 3 kHz sits above 2
        // kHz where the next crossover is dropped (high-mid).
        const auto inPhase = test::sine (500.0, sampleRate, frames, -6.0);
        const auto outOfPhase = test::sine (3000.0, sampleRate, frames, -6.0);
        CorrelationAnalyzer analyzer;
        const auto record = analyse (analyzer, stereo (mix (inPhase, outOfPhase), mix (inPhase, outOfPhase, -1.0), sampleRate));
        EXPECT_NEAR (valueOf (record, "correlation_lowmid"), 1.0, 0.05);
        EXPECT_NEAR (valueOf (record, "correlation_highmid"), -1.0, 0.05);
        EXPECT_EQ (valueOf (record, "correlation_high"), 1.0);
        EXPECT_NEAR (valueOf (record, "correlation_mean"), 0.0, 0.01);
    }
}

TEST (CorrelationAnalyzer, PrepareStartsAfresh)
{
    const auto noise = test::pinkNoise (48000, 13);
    CorrelationAnalyzer analyzer;
    // Running the same analyzer twice must not carry the first run's inverted sums into the
    // second.
    const auto first = analyse (analyzer, stereo (noise, scaled (noise, -1.0)));
    const auto second = analyse (analyzer, stereo (noise, noise));
    for (const char* id : allCorrelationIds)
    {
        SCOPED_TRACE (id);
        EXPECT_NEAR (valueOf (first, id), -1.0, exact);
        EXPECT_NEAR (valueOf (second, id), 1.0, exact);
    }
}

// The inlined crossover splits exactly as the framework's Linkwitz-Riley filter does, for
// each cut-off at the common rates and for both channels.
TEST (CorrelationAnalyzer, CrossoverSplitsLikeTheFrameworksFilter)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const float cutoff : { 150.0f, 2000.0f, 8000.0f })
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, cut-off " << cutoff);
            juce::dsp::LinkwitzRileyFilter<float> reference;
            // The reference is prepared for two channels, one filter state per channel index that
            // split also takes.
            reference.prepare ({ sampleRate, 4096, 2 });
            reference.setCutoffFrequency (cutoff);
            reference.reset();
            CorrelationAnalyzer::Crossover crossover;
            crossover.prepare (sampleRate, cutoff);

            const auto left = test::pinkNoise (20000, 3u, -3.0);
            const auto right = test::sine (440.0, sampleRate, 20000, -6.0);
            for (size_t i = 0; i < left.size(); ++i)
            {
                for (size_t c = 0; c < 2; ++c)
                {
                    const float x = c == 0 ? left[i] : right[i];
                    float lowRef = 0.0f, highRef = 0.0f, low = 0.0f, high = 0.0f;
                    reference.processSample (static_cast<int> (c), x, lowRef, highRef);
                    crossover.split (c, x, low, high);
                    // ASSERT_EQ demands exact float equality, so the crossover's coefficients and
                    // state updates must follow the framework's arithmetic step for step.
                    ASSERT_EQ (low, lowRef) << "frame " << i << ", channel " << c;
                    ASSERT_EQ (high, highRef) << "frame " << i << ", channel " << c;
                }
            }
        }
    }
}

// Every value equals, bit for bit, the one of the plain description worked frame by frame:
// the crossovers in series on each frame, each sum adding its terms in frame order, whatever
// the block size (the analyzer may order its work differently, but never its arithmetic).
TEST (CorrelationAnalyzer, ValuesEqualTheCrossoversInSeriesAtEveryBlockSize)
{
    for (const double sampleRate : { 44100.0, 96000.0, 8000.0 })
    {
        // 1.3 s holds three full 0.4 s windows plus a partial one, so the tail-window rule is
        // exercised.
        const auto frames = static_cast<size_t> (1.3 * sampleRate);
        const auto shared = test::pinkNoise (frames, 21u, -12.0);
        auto left = mix (shared, test::sine (3000.0, sampleRate, frames, -20.0));
        auto right = mix (scaled (shared, 0.7), test::whiteNoise (frames, 22u, -24.0));
        // One NaN and a click on one side exercise the non-finite rule and break the exact
        // proportionality between the channels.
        left[frames / 3] = std::numeric_limits<float>::quiet_NaN();
        right[frames / 2] = 0.9f; // a click on one side

        // The reference, frame by frame.
        const float cutoffs[] { 150.0f, 2000.0f, 8000.0f };
        std::array<CorrelationAnalyzer::Crossover, 3> crossovers;
        std::array<bool, 3> active {};
        for (size_t c = 0; c < 3; ++c)
        {
            // A crossover at or above half the rate is marked inactive and prepared with a cut-off
            // of 0; split is never called on it.
            active[c] = cutoffs[c] < 0.5 * sampleRate;
            crossovers[c].prepare (sampleRate, active[c] ? cutoffs[c] : 0.0f);
        }
        // Correlation from sums is lr / √(ll·rr), clamped to [−1, 1], or 1 when the energy product
        // is not above 1e-20.
        const auto correlation = [] (double ll, double rr, double lr) {
            const double root = std::sqrt (ll * rr);
            return root > 1e-20 ? std::clamp (lr / root, -1.0, 1.0) : 1.0;
        };
        // 0.4 s windows: 17640 frames at 44.1 kHz, 38400 at 96 kHz and 3200 at 8 kHz.
        const auto windowLength = static_cast<size_t> (std::lround (0.4 * sampleRate));
        std::array<double, 4> ll {}, rr {}, lr {};
        double windowLL = 0.0, windowRR = 0.0, windowLR = 0.0, totalLL = 0.0, totalRR = 0.0;
        double smallest = 1.0, sum = 0.0;
        int windows = 0;
        for (size_t i = 0; i < frames; ++i)
        {
            const float lf = std::isfinite (left[i]) ? left[i] : 0.0f;
            const float rf = std::isfinite (right[i]) ? right[i] : 0.0f;
            windowLL += (double) lf * lf;
            windowRR += (double) rf * rf;
            windowLR += (double) lf * rf;
            totalLL += (double) lf * lf;
            totalRR += (double) rf * rf;
            // A window closes every windowLength frames and once more at the last frame, so a
            // partial tail forms its own window.
            if ((i + 1) % windowLength == 0 || i + 1 == frames)
            {
                const double c = correlation (windowLL, windowRR, windowLR);
                smallest = std::min (smallest, c);
                sum += c;
                ++windows;
                windowLL = windowRR = windowLR = 0.0;
            }
            // The crossovers run in series: each one splits what remains above the previous
            // cut-off, peeling off one band, and what is left after the third is the high band.
            float restL = lf, restR = rf;
            for (size_t b = 0; b < 4; ++b)
            {
                float bandL = restL, bandR = restR;
                if (b < 3 && active[b])
                {
                    // split writes the high output back into restL, which becomes the input of the
                    // next crossover.
                    crossovers[b].split (0, restL, bandL, restL);
                    crossovers[b].split (1, restR, bandR, restR);
                }
                else if (b < 3)
                {
                    // An inactive crossover passes everything remaining into this band and leaves
                    // nothing for the bands above, which then read 1 as silent.
                    restL = restR = 0.0f;
                }
                ll[b] += (double) bandL * bandL;
                rr[b] += (double) bandR * bandR;
                lr[b] += (double) bandL * bandR;
            }
        }

        for (const int blockSize : { 1, 2, 3, 7, 1000, 65536 })
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, blocks of " << blockSize);
            CorrelationAnalyzer analyzer;
            const auto record = analyse (analyzer, stereo (left, right, sampleRate), blockSize);
            // EXPECT_EQ on doubles: the analyzer must add its terms in the same order as the
            // reference to match bit for bit.
            EXPECT_EQ (valueOf (record, "correlation_mean"), sum / windows);
            EXPECT_EQ (valueOf (record, "correlation_min"), smallest);
            // The balance uses the energy of the whole file after non-finite samples are zeroed,
            // right over left.
            EXPECT_EQ (valueOf (record, "balance_db"), 10.0 * std::log10 (totalRR / totalLL));
            for (size_t b = 0; b < 4; ++b)
                EXPECT_EQ (valueOf (record, bandIds[b]), correlation (ll[b], rr[b], lr[b])) << bandIds[b];
        }
    }
}

} // namespace
} // namespace kst
