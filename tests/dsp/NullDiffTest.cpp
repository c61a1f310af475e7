#include "dsp/NullDiff.h"

#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>

namespace kst
{
namespace
{

using Channels = std::vector<std::vector<float>>;

constexpr double zeroDb = -200.0; // the level of a residual of exact zeros

std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

std::vector<float> scaled (std::vector<float> v, double gain)
{
    for (auto& x : v)
        x = (float) (x * gain);
    return v;
}

double rmsDb (const std::vector<float>& v)
{
    double sum = 0.0;
    for (auto x : v)
        sum += (double) x * x;
    return 10.0 * std::log10 (sum / (double) v.size());
}

/** A band-limited multitone (highest partial 7 kHz, faded in and out over 50 ms so that the
    onset and the end add no wide-band click) evaluated exactly at any rate, so files at
    different rates hold the same continuous signal. `phase` (radians, added to every partial)
    makes another signal of the same spectrum. */
std::vector<float> multitone (double rate, size_t frames, double phase = 0.0)
{
    std::vector<double> sum (frames, 0.0);
    const std::pair<double, double> partials[] = { { 220.5, -12.0 }, { 997.0, -14.0 }, { 3150.7, -18.0 }, { 7000.0, -24.0 } };
    for (const auto& [frequency, db] : partials)
    {
        const auto tone = test::sine (frequency, rate, frames, db, frequency / 1000.0 + phase);
        for (size_t i = 0; i < frames; ++i)
            sum[i] += tone[i];
    }

    const double fade = 0.05;
    std::vector<float> out (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = (double) i / rate;
        const double toEnd = (double) frames / rate - t;
        const double edge = std::min (t, toEnd);
        const double envelope = edge < fade ? 0.5 - 0.5 * std::cos (std::numbers::pi * edge / fade) : 1.0;
        out[i] = (float) (sum[i] * envelope);
    }
    return out;
}

class NullDiffTest : public ::testing::Test
{
protected:
    juce::File write (const juce::String& name, const Channels& channels, double rate = 48000.0,
                      test::WavEncoding encoding = test::WavEncoding::float32)
    {
        test::WavSpec spec;
        spec.encoding = encoding;
        spec.sampleRate = rate;
        const auto file = dir.file (name);
        EXPECT_TRUE (test::writeWav (file, channels, spec));
        return file;
    }

    juce::File write (const juce::String& name, const std::vector<float>& mono, double rate = 48000.0)
    {
        return write (name, Channels { mono }, rate);
    }

    test::TempDir dir;
};

void expectExactNull (const DiffResult& r)
{
    EXPECT_TRUE (r.ok) << r.error;
    EXPECT_TRUE (r.error.isEmpty());
    EXPECT_EQ (r.residualRmsDb, zeroDb);
    EXPECT_EQ (r.residualPeakDb, zeroDb);
    for (auto v : r.perSecondDb)
        EXPECT_EQ (v, (float) zeroDb);
    EXPECT_TRUE (r.nullPass);
}

// A file against itself: nothing is left after subtraction.
TEST_F (NullDiffTest, IdenticalFilesNullCompletely)
{
    struct Case
    {
        const char* name;
        Channels channels;
        test::WavEncoding encoding;
    };
    const auto noise = test::pinkNoise (120000, 3); // 2.5 s at 48 kHz
    const Case cases[] = { { "mono float", { noise }, test::WavEncoding::float32 },
                           { "stereo 24-bit", { noise, test::whiteNoise (120000, 4, -20.0) }, test::WavEncoding::pcm24 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write (juce::String (c.name).replace (" ", "_") + ".wav", c.channels, 48000.0, c.encoding);
        const auto r = NullDiff::compare (file, file, {});
        expectExactNull (r);
        EXPECT_EQ (r.offsetSamples, 0);
        EXPECT_EQ (r.gainDb, 0.0);
        EXPECT_TRUE (r.lengthsMatch);
        EXPECT_EQ (r.lengthA, 120000);
        EXPECT_EQ (r.lengthB, 120000);
        EXPECT_FALSE (r.resampled);
        EXPECT_EQ (r.perSecondDb.size(), 3u); // two full seconds and a half second
    }
}

// Leading silence in one file: the correlation finds the delay and the aligned audio nulls.
TEST_F (NullDiffTest, DelayedCopyIsAligned)
{
    const auto music = test::pinkNoise (96000, 11);
    for (int delay : { 1000, -1000, 37, -1 })
    {
        SCOPED_TRACE (delay);
        const auto padded = concat (test::silence ((size_t) std::abs (delay)), music);
        // Positive: B starts later; negative: A starts later.
        const auto a = write ("a.wav", delay > 0 ? music : padded);
        const auto b = write ("b.wav", delay > 0 ? padded : music);

        const auto r = NullDiff::compare (a, b, {});
        EXPECT_EQ (r.offsetSamples, delay);
        expectExactNull (r);
        EXPECT_FALSE (r.lengthsMatch);
        EXPECT_EQ (r.perSecondDb.size(), 2u); // the overlap is the music's 2 s
    }
}

// The alignment correlates the heads in segments: delays on, across and far beyond a segment
// boundary, either way round, with heads of very different lengths, all come out exact.
TEST_F (NullDiffTest, DelaysAcrossAlignmentSegmentsAreFound)
{
    struct Case
    {
        int delay;
        size_t musicFrames;
    };
    const Case cases[] = { { 32767, 150000 }, { 32768, 150000 }, { -32769, 150000 }, { 70001, 150000 }, { -131072, 150000 }, { 50000, 20000 }, { -90000, 40000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.delay) + " frames, " + juce::String ((int) c.musicFrames) + " of music");
        const auto music = test::pinkNoise (c.musicFrames, 23);
        const auto padded = concat (test::silence ((size_t) std::abs (c.delay)), music);
        const auto a = write ("a.wav", c.delay > 0 ? music : padded);
        const auto b = write ("b.wav", c.delay > 0 ? padded : music);

        const auto r = NullDiff::compare (a, b, {});
        EXPECT_EQ (r.offsetSamples, c.delay);
        expectExactNull (r);
    }
}

// B is A at -3 dB: without level matching the residual is A x (1 - 0.708), about 10.7 dB
// below A; with it B is raised by 3 dB and the files null.
TEST_F (NullDiffTest, GainMatchRaisesAQuieterCopy)
{
    const auto music = test::pinkNoise (96000, 5);
    const auto a = write ("a.wav", music);
    const auto b = write ("b.wav", scaled (music, test::dbToGain (-3.0)));

    DiffOptions matched;
    matched.gainMatch = true;
    const auto on = NullDiff::compare (a, b, matched);
    ASSERT_TRUE (on.ok) << on.error;
    EXPECT_EQ (on.offsetSamples, 0);
    EXPECT_NEAR (on.gainDb, 3.0, 1e-3);
    EXPECT_LT (on.residualRmsDb, -120.0); // only float rounding is left
    EXPECT_TRUE (on.nullPass);

    const auto off = NullDiff::compare (a, b, {});
    ASSERT_TRUE (off.ok) << off.error;
    EXPECT_EQ (off.gainDb, 0.0);
    const double expected = rmsDb (music) + 20.0 * std::log10 (1.0 - test::dbToGain (-3.0));
    EXPECT_NEAR (off.residualRmsDb, expected, 0.01);
    EXPECT_FALSE (off.nullPass);
}

// The test only compares the common part: extra audio at the end of B is reported as a length
// mismatch, not as residual.
TEST_F (NullDiffTest, DifferentLengthsAreReported)
{
    const auto music = test::pinkNoise (96000, 9);
    const auto a = write ("a.wav", music);
    const auto b = write ("b.wav", concat (music, test::whiteNoise (24000, 1)));

    const auto r = NullDiff::compare (a, b, {});
    expectExactNull (r);
    EXPECT_FALSE (r.lengthsMatch);
    EXPECT_EQ (r.lengthA, 96000);
    EXPECT_EQ (r.lengthB, 120000);
    EXPECT_EQ (r.perSecondDb.size(), 2u);
}

// The same band-limited signal written at two rates: A is converted to B's rate and what is
// left is the converter's error, far below the null threshold.
TEST_F (NullDiffTest, DifferentRatesAreConvertedAndNull)
{
    const std::pair<double, double> cases[] = { { 44100.0, 48000.0 }, { 48000.0, 44100.0 } };
    for (const auto& [rateA, rateB] : cases)
    {
        SCOPED_TRACE (juce::String (rateA) + " vs " + juce::String (rateB));
        const auto a = write ("a.wav", multitone (rateA, (size_t) (3 * rateA)), rateA);
        const auto b = write ("b.wav", multitone (rateB, (size_t) (3 * rateB)), rateB);

        const auto r = NullDiff::compare (a, b, {});
        ASSERT_TRUE (r.ok) << r.error;
        EXPECT_TRUE (r.resampled);
        EXPECT_EQ (r.offsetSamples, 0);
        EXPECT_EQ (r.lengthA, (int64_t) (3 * rateB)); // counted at B's rate
        EXPECT_EQ (r.lengthB, (int64_t) (3 * rateB));
        EXPECT_TRUE (r.lengthsMatch);
        EXPECT_LT (r.residualRmsDb, -120.0);
        EXPECT_TRUE (r.nullPass);
        EXPECT_EQ (r.perSecondDb.size(), 3u);
    }
}

// A 44.1 kHz source against its 48 kHz derivative, and a file against itself with the
// converter forced into the path.
TEST_F (NullDiffTest, DerivativeTestAlwaysConverts)
{
    const auto source = write ("source.wav", multitone (44100.0, 88200), 44100.0);
    const auto derivative = write ("derivative.wav", multitone (48000.0, 96000), 48000.0);

    const auto converted = NullDiff::verifyDerivative (source, derivative, {});
    ASSERT_TRUE (converted.ok) << converted.error;
    EXPECT_TRUE (converted.resampled);
    EXPECT_TRUE (converted.lengthsMatch);
    EXPECT_TRUE (converted.nullPass);

    const auto same = NullDiff::verifyDerivative (derivative, derivative, {});
    ASSERT_TRUE (same.ok) << same.error;
    EXPECT_TRUE (same.resampled);
    EXPECT_EQ (same.offsetSamples, 0);
    EXPECT_TRUE (same.lengthsMatch);
    EXPECT_LT (same.residualRmsDb, -90.0);
    EXPECT_TRUE (same.nullPass);

    EXPECT_FALSE (NullDiff::compare (derivative, derivative, {}).resampled);
}

// Files that do not open as audio leave every figure at its initial value.
TEST_F (NullDiffTest, UnreadableFileIsAnError)
{
    const auto good = write ("good.wav", test::pinkNoise (4800, 2));
    const auto text = dir.file ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    const auto missing = dir.file ("missing.wav");

    const std::pair<juce::File, juce::File> cases[] = { { missing, good }, { good, missing }, { good, text }, { dir.getRoot(), good } };
    for (const auto& [a, b] : cases)
    {
        SCOPED_TRACE (a.getFileName() + " vs " + b.getFileName());
        const auto& bad = a == good ? b : a;
        for (const auto& r : { NullDiff::compare (a, b, {}), NullDiff::verifyDerivative (a, b, {}) })
        {
            EXPECT_FALSE (r.ok);
            // The panel's text, then which file and why.
            EXPECT_TRUE (r.error.startsWith ("could not open one of the files: ")) << r.error;
            EXPECT_TRUE (r.error.contains ("\"" + bad.getFileName() + "\"")) << r.error;
            EXPECT_EQ (r.offsetSamples, 0);
            EXPECT_EQ (r.residualRmsDb, -240.0);
            EXPECT_EQ (r.residualPeakDb, -240.0);
            EXPECT_TRUE (r.perSecondDb.empty());
            EXPECT_EQ (r.lengthA, 0);
            EXPECT_EQ (r.lengthB, 0);
            EXPECT_FALSE (r.resampled);
            EXPECT_FALSE (r.nullPass);
        }
    }
}

std::vector<float> difference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}

// PASS means that every channel nulls: the channels are compared one by one (a mono file
// against every channel of the other), and the channel that differs most sets the residual.
// Expected residuals follow from what is left in each channel.
TEST_F (NullDiffTest, EveryChannelMustNull)
{
    const size_t frames = 96000; // 2 s at 48 kHz
    const auto left = test::pinkNoise (frames, 61);
    const auto right = test::pinkNoise (frames, 62);
    const auto centre = test::pinkNoise (frames, 63, -20.0);
    const auto lead = test::silence (12000); // 250 ms at 48 kHz

    // Narrowed: the side (L - R) / 2 lowered by 1 dB, the mid kept; each channel then differs
    // from the original by the side x (1 - 0.891).
    const double sideGain = test::dbToGain (-1.0);
    std::vector<float> narrowLeft (frames), narrowRight (frames), side (frames), mean (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        const double m = ((double) left[i] + right[i]) / 2.0;
        const double s = ((double) left[i] - right[i]) / 2.0;
        narrowLeft[i] = (float) (m + s * sideGain);
        narrowRight[i] = (float) (m - s * sideGain);
        side[i] = (float) s;
        mean[i] = (float) m;
    }

    // The same two continuous signals at 44.1 and 48 kHz, the 44.1 kHz pair also 250 ms later.
    const Channels at44 { multitone (44100.0, 88200), multitone (44100.0, 88200, 1.0) };
    const Channels at48 { multitone (48000.0, frames), multitone (48000.0, frames, 1.0) };
    const Channels at44Late { concat (test::silence (11025), at44[0]), concat (test::silence (11025), at44[1]) };
    const Channels at48Late { concat (lead, at48[0]), concat (lead, at48[1]) };

    constexpr double passes = 0.0; // no residual expected: the files must null
    struct Case
    {
        const char* name;
        Channels a;
        double rateA;
        Channels b;
        double rateB;
        int64_t offset;
        bool pass;
        double residualDb; // the worst channel's RMS, when the files differ
    };
    const Case cases[] = {
        { "identical stereo", { left, right }, 48000.0, { left, right }, 48000.0, 0, true, passes },
        { "B 250 ms later", { left, right }, 48000.0, { concat (lead, left), concat (lead, right) }, 48000.0, 12000, true, passes },
        { "44.1 kHz against 48 kHz", at44, 44100.0, at48, 48000.0, 0, true, passes },
        { "48 kHz 250 ms later than 44.1 kHz", at44, 44100.0, at48Late, 48000.0, 12000, true, passes },
        // A starts 11025 frames in at its own rate, 12000 at B's: reading A from 12000 would
        // compare audio 975 frames (22 ms) apart.
        { "44.1 kHz 250 ms later than 48 kHz", at44Late, 44100.0, at48, 48000.0, -12000, true, passes },
        { "left and right swapped", { left, right }, 48000.0, { right, left }, 48000.0, 0, false, rmsDb (difference (left, right)) },
        { "side 1 dB down", { left, right }, 48000.0, { narrowLeft, narrowRight }, 48000.0, 0, false, rmsDb (scaled (side, 1.0 - sideGain)) },
        { "mono against stereo", { left }, 48000.0, { left, left }, 48000.0, 0, true, passes },
        { "stereo against mono", { left, left }, 48000.0, { left }, 48000.0, 0, true, passes },
        { "mono against stereo with another right", { left }, 48000.0, { left, right }, 48000.0, 0, false, rmsDb (difference (left, right)) },
        { "stereo with another right against mono", { left, right }, 48000.0, { left }, 48000.0, 0, false, rmsDb (difference (left, right)) },
        // Opposite channels cancel in a mono mix; compared one by one, twice the signal is left.
        { "mono against left and inverted left", { left }, 48000.0, { left, scaled (left, -1.0) }, 48000.0, 0, false, rmsDb (left) + 20.0 * std::log10 (2.0) },
        // A stereo file is not its mono mix: each channel is half the side away from it.
        { "stereo against its mono mix", { left, right }, 48000.0, { mean }, 48000.0, 0, false, rmsDb (side) },
        // A channel only one file has is compared against silence: its sound is residual, and a
        // silent extra channel nulls.
        { "B has a third channel", { left, right }, 48000.0, { left, right, centre }, 48000.0, 0, false, rmsDb (centre) },
        { "A has a third channel", { left, right, centre }, 48000.0, { left, right }, 48000.0, 0, false, rmsDb (centre) },
        { "B has a silent third channel", { left, right }, 48000.0, { left, right, test::silence (frames) }, 48000.0, 0, true, zeroDb },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = write ("a.wav", c.a, c.rateA);
        const auto b = write ("b.wav", c.b, c.rateB);
        const auto r = NullDiff::compare (a, b, {});
        ASSERT_TRUE (r.ok) << r.error;
        EXPECT_EQ (r.offsetSamples, c.offset);
        EXPECT_EQ (r.resampled, c.rateA != c.rateB);
        EXPECT_EQ (r.lengthsMatch, c.offset == 0);
        EXPECT_EQ (r.nullPass, c.pass);
        EXPECT_EQ (r.perSecondDb.size(), 2u); // the overlap is 2 s every time
        if (c.pass)
        {
            EXPECT_LT (r.residualRmsDb, -120.0); // at most the converter's error
            EXPECT_LT (r.residualPeakDb, -110.0);
        }
        else
        {
            EXPECT_NEAR (r.residualRmsDb, c.residualDb, 0.01);
            for (auto v : r.perSecondDb)
                EXPECT_NEAR (v, c.residualDb, 1.0); // a steady difference: the same in each second
        }
    }
}

// Each second's level, the overall level and the peak are those of the channel that differs
// most: a -40 dBFS sine in the left channel's first second and a -30 dBFS one in the right
// channel's third (a sine's RMS is 3.01 dB below its peak; over 3 s the right channel's RMS is
// a further 4.77 dB down).
TEST_F (NullDiffTest, TheWorstChannelSetsEveryFigure)
{
    const auto left = test::pinkNoise (144000, 71);
    const auto right = test::pinkNoise (144000, 72);
    auto changedLeft = left, changedRight = right;
    const auto quiet = test::sine (1000.0, 48000.0, 48000, -40.0);
    const auto loud = test::sine (1000.0, 48000.0, 48000, -30.0);
    for (size_t i = 0; i < 48000; ++i)
    {
        changedLeft[i] += quiet[i];
        changedRight[96000 + i] += loud[i];
    }

    const auto r = NullDiff::compare (write ("a.wav", Channels { left, right }), write ("b.wav", Channels { changedLeft, changedRight }), {});
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_EQ (r.offsetSamples, 0);
    ASSERT_EQ (r.perSecondDb.size(), 3u);
    EXPECT_NEAR (r.perSecondDb[0], -43.01, 0.02);
    EXPECT_EQ (r.perSecondDb[1], (float) zeroDb);
    EXPECT_NEAR (r.perSecondDb[2], -33.01, 0.02);
    EXPECT_NEAR (r.residualRmsDb, -33.01 - 10.0 * std::log10 (3.0), 0.02);
    EXPECT_NEAR (r.residualPeakDb, -30.0, 0.05);
    EXPECT_FALSE (r.nullPass);
}

// A -40 dBFS sine added to the second of three seconds shows up in that second only: its RMS
// is 3.01 dB below its peak.
TEST_F (NullDiffTest, PerSecondLevelsLocateADifference)
{
    const auto music = test::pinkNoise (144000, 31);
    auto changed = music;
    const auto tone = test::sine (1000.0, 48000.0, 48000, -40.0);
    for (size_t i = 0; i < tone.size(); ++i)
        changed[48000 + i] = music[48000 + i] + tone[i];

    const auto r = NullDiff::compare (write ("a.wav", music), write ("b.wav", changed), {});
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_EQ (r.offsetSamples, 0);
    ASSERT_EQ (r.perSecondDb.size(), 3u);
    EXPECT_EQ (r.perSecondDb[0], (float) zeroDb);
    EXPECT_NEAR (r.perSecondDb[1], -43.01, 0.02);
    EXPECT_EQ (r.perSecondDb[2], (float) zeroDb);
    EXPECT_NEAR (r.residualRmsDb, -43.01 - 10.0 * std::log10 (3.0), 0.02);
    EXPECT_NEAR (r.residualPeakDb, -40.0, 0.05);
    EXPECT_FALSE (r.nullPass);
}

// A final part-second counts only when it is longer than a quarter second, and its level is
// that of the frames it holds.
TEST_F (NullDiffTest, FinalPartSecond)
{
    struct Case
    {
        size_t frames;
        size_t values;
    };
    const Case cases[] = { { 110400, 3 }, { 105600, 2 }, { 108000, 2 }, { 108001, 3 }, { 96000, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.frames);
        const auto music = test::pinkNoise (c.frames, 41);
        // A steady residual: the same level in every second, the last part included.
        auto changed = music;
        const auto tone = test::sine (1000.0, 48000.0, c.frames, -30.0);
        for (size_t i = 0; i < c.frames; ++i)
            changed[i] += tone[i];

        const auto r = NullDiff::compare (write ("a.wav", music), write ("b.wav", changed), {});
        ASSERT_TRUE (r.ok) << r.error;
        ASSERT_EQ (r.perSecondDb.size(), c.values);
        for (auto v : r.perSecondDb)
            EXPECT_NEAR (v, -33.01, 0.05);
    }
}

// Heads below 16 frames are not correlated; from 16 frames on the offset is found.
TEST_F (NullDiffTest, ShortHeadsSkipTheCorrelation)
{
    for (size_t frames : { (size_t) 10, (size_t) 40 })
    {
        SCOPED_TRACE ((int) frames);
        const auto a = write ("a.wav", test::impulses (frames, { 2 }, 0.5f));
        const auto b = write ("b.wav", test::impulses (frames, { 5 }, 0.5f));
        const auto r = NullDiff::compare (a, b, {});
        ASSERT_TRUE (r.ok) << r.error;
        EXPECT_EQ (r.offsetSamples, frames < 16 ? 0 : 3);
        EXPECT_EQ (r.residualPeakDb, frames < 16 ? 20.0 * std::log10 (0.5) : zeroDb);
        EXPECT_TRUE (r.perSecondDb.empty()); // far less than a quarter second
    }
}

// Every lag with common frames correlates negatively, so the best lag is one past the end of
// B: no frames are left to compare.
TEST_F (NullDiffTest, OffsetBeyondTheOverlapIsAnError)
{
    const auto a = write ("a.wav", std::vector<float> (32, 0.5f));
    const auto b = write ("b.wav", std::vector<float> (16, -0.5f));

    const auto r = NullDiff::compare (a, b, {});
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.error, "no aligned overlap");
    EXPECT_GE (r.offsetSamples, 16);
    EXPECT_EQ (r.lengthA, 32);
    EXPECT_EQ (r.lengthB, 16);
    EXPECT_FALSE (r.lengthsMatch);
    EXPECT_EQ (r.residualRmsDb, -240.0);
    EXPECT_FALSE (r.nullPass);
}

// With no head to correlate (alignSeconds 0) the offset stays 0 and the files still compare.
TEST_F (NullDiffTest, NoAlignmentHeadKeepsOffsetZero)
{
    const auto music = test::pinkNoise (48000, 51);
    const auto a = write ("a.wav", music);
    const auto b = write ("b.wav", concat (test::silence (100), music));

    DiffOptions options;
    options.alignSeconds = 0.0;
    options.gainMatch = true;
    const auto r = NullDiff::compare (a, b, options);
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_EQ (r.offsetSamples, 0);
    EXPECT_EQ (r.gainDb, 0.0); // no head pairs to measure the levels on
    EXPECT_FALSE (r.nullPass);
}

// Audio that cannot be read is never compared as silence: a file cut short (the WAV reader
// would fill the missing part with zeros and report success) ends the test without figures.
TEST_F (NullDiffTest, FilesThatCannotBeReadEndTheTest)
{
    const auto music = test::pinkNoise (48000, 4);
    const auto other = test::whiteNoise (48000, 8, -3.0);
    const auto a = write ("a.wav", music);
    const auto b = write ("b.wav", other);

    const auto cut = [this] (const juce::File& file, const juce::String& name, size_t keepBytes) {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        bytes.setSize (std::min (keepBytes, bytes.getSize()));
        const auto target = dir.file (name);
        EXPECT_TRUE (target.replaceWithData (bytes.getData(), bytes.getSize()));
        return target;
    };
    const auto a100 = cut (a, "a-100.wav", 100);
    const auto b100 = cut (b, "b-100.wav", 100);
    const auto aMostly = cut (a, "a-most.wav", 150000);
    const auto aAt44 = write ("a44.wav", multitone (44100.0, 44100), 44100.0);
    const auto aAt44Cut = cut (aAt44, "a44-cut.wav", 100000);
    const auto bAt48 = write ("b48.wav", multitone (48000.0, 48000), 48000.0);

    struct Case
    {
        juce::File first, second;
        juce::String badName;
    };
    const std::vector<Case> cases = {
        { a100, b100, "-100.wav\"" }, // two different files cut to 100 bytes
        { a, aMostly, "a-most.wav" }, // a file against its own cut copy
        { aMostly, a, "a-most.wav" },
        { aAt44Cut, bAt48, "a44-cut.wav" }, // cut, and converted
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.first.getFileName() + " vs " + c.second.getFileName());
        for (const auto& r : { NullDiff::compare (c.first, c.second, {}), NullDiff::verifyDerivative (c.first, c.second, {}) })
        {
            EXPECT_FALSE (r.ok);
            EXPECT_FALSE (r.nullPass);
            EXPECT_TRUE (r.error.startsWith ("could not read one of the files: ")) << r.error;
            EXPECT_TRUE (r.error.contains (c.badName)) << r.error;
            EXPECT_EQ (r.residualRmsDb, -240.0);
            EXPECT_TRUE (r.perSecondDb.empty());
        }
    }
}

// The converter is flushed at A's end, so the last milliseconds of a converted comparison are
// compared too: a burst in the last 300 frames shows.
TEST_F (NullDiffTest, ConvertedComparisonReachesTheLastFrame)
{
    const auto base = multitone (48000.0, 96000);
    auto burst = base;
    for (size_t i = burst.size() - 300; i < burst.size(); ++i)
        burst[i] += (float) (0.5 * std::sin (0.3 * (double) i)); // about -6 dBFS

    const auto a = write ("a44.wav", multitone (44100.0, 88200), 44100.0);
    const auto clean = write ("clean48.wav", base);
    const auto dirty = write ("dirty48.wav", burst);

    const auto same = NullDiff::compare (a, clean, {});
    ASSERT_TRUE (same.ok) << same.error;
    EXPECT_TRUE (same.resampled);
    EXPECT_TRUE (same.nullPass);

    const auto r = NullDiff::compare (a, dirty, {});
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_GT (r.residualPeakDb, -10.0);
    EXPECT_FALSE (r.nullPass);
}

// Only audio that was really compared can pass.
TEST_F (NullDiffTest, OnlyAComparisonOfAudioPasses)
{
    const auto tiny44 = write ("tiny44.wav", std::vector<float> (5, 0.0f), 44100.0);
    const auto tiny48 = write ("tiny48.wav", std::vector<float> (5, 0.0f), 48000.0);
    const auto music = test::pinkNoise (48000, 6);
    const auto at48 = write ("at48.wav", music, 48000.0);
    // WAV stores whole hertz; AIFF keeps the fraction.
    const auto at48point4 = dir.file ("at48.4.aiff");
    {
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::OutputStream> out (at48point4.createOutputStream().release());
        ASSERT_NE (out, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (out.get(), 48000.4, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        out.release();
        const float* planes[] = { music.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (planes, 1, (int) music.size()));
    }

    // Five frames converted from 44.1 kHz: what the flushed converter delivers is compared.
    const auto tiny = NullDiff::compare (tiny44, tiny48, {});
    ASSERT_TRUE (tiny.ok) << tiny.error;
    EXPECT_TRUE (tiny.resampled);
    EXPECT_EQ (tiny.lengthA, 5);
    EXPECT_NE (tiny.residualRmsDb, -240.0); // frames were compared (silence against silence)
    EXPECT_TRUE (tiny.nullPass);

    // 48000 against 48000.4 Hz is not converted; the same samples null.
    const auto close = NullDiff::compare (at48, at48point4, {});
    ASSERT_TRUE (close.ok) << close.error;
    EXPECT_FALSE (close.resampled);
    EXPECT_TRUE (close.lengthsMatch);
    EXPECT_LT (close.residualRmsDb, -130.0); // only the 24-bit rounding of the AIFF
    EXPECT_TRUE (close.nullPass);
}

// A test asked to stop before it starts reads nothing and reports the stop; an unset flag
// changes nothing.
TEST_F (NullDiffTest, CancelFlagStopsTheTest)
{
    const auto noise = test::pinkNoise (96000, 5);
    const auto a = write ("a.wav", noise);
    const auto b = write ("b.wav", noise, 44100.0);

    const std::atomic<bool> stop { true };
    const auto cancelled = NullDiff::compare (a, b, {}, stop);
    EXPECT_FALSE (cancelled.ok);
    EXPECT_EQ (cancelled.error, "cancelled");
    EXPECT_FALSE (cancelled.nullPass);
    EXPECT_TRUE (cancelled.perSecondDb.empty());
    EXPECT_EQ (cancelled.residualRmsDb, -240.0);

    const std::atomic<bool> go { false };
    const auto plain = NullDiff::compare (a, b, {});
    const auto withFlag = NullDiff::compare (a, b, {}, go);
    ASSERT_TRUE (withFlag.ok) << withFlag.error;
    EXPECT_EQ (withFlag.offsetSamples, plain.offsetSamples);
    EXPECT_EQ (withFlag.residualRmsDb, plain.residualRmsDb);
    EXPECT_EQ (withFlag.perSecondDb, plain.perSecondDb);
    EXPECT_TRUE (withFlag.resampled);
}

} // namespace
} // namespace kst
