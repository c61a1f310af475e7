/*
 * Tests an analyzer that reads sample values to report "bit_depth_true" in bits and, in some
 * cases, a "dither_confidence" measurement. The helpers round noise or tones onto grids of a given
 * depth, build loud-then-quiet signals, and run prepare, every block and finalise, with the file's
 * declared depth set on the record. Audio whose values all lie on the 16-bit grid, with at least
 * 4096 non-zero values, reads as 16 bits; otherwise the declared depth stands, and a declared 0
 * reads as 24. Dither confidence comes from the share of non-zero values among the quiet samples
 * and is absent when there are too few of them or the depth found is not 16.
 */
#include "analysis/analyzers/BitDepthAnalyzer.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace kst
{
namespace
{

using test::feedBlocks;
using test::TestAudio;
using test::valueOf;

constexpr double rate = 48000.0;

/** Rounds every sample to a grid of `bits` bits (round (x * 2^(bits-1)) / 2^(bits-1)). */
std::vector<float> quantised (std::vector<float> samples, int bits)
{
    // For example, 16 bits gives a scale of 32768. The rounding is done in double, and the result
    // is then stored back as float.
    const double scale = std::ldexp (1.0, bits - 1);
    for (auto& s : samples)
        s = static_cast<float> (std::round (static_cast<double> (s) * scale) / scale);
    return samples;
}

// The rate is always 48 kHz, since the depth and dither checks depend only on the sample values.
TestAudio audioOf (std::vector<std::vector<float>> channels)
{
    TestAudio audio;
    audio.sampleRate = rate;
    audio.channels = std::move (channels);
    return audio;
}

/** prepare, every block, finalise into a record that declares `declaredBits`. */
TrackRecord analyseDeclared (const TestAudio& audio, int declaredBits, int blockSize = 65536)
{
    BitDepthAnalyzer analyzer;
    analyzer.prepare (audio.sampleRate, audio.numChannels());
    feedBlocks (analyzer, audio, blockSize);
    TrackRecord record;
    // Set before finalise, because the reported depth falls back to it (as in the "declared 16
    // bits stays 16" case).
    record.file.bitDepthDeclared = declaredBits;
    analyzer.finalise (record);
    return record;
}

std::optional<double> ditherOf (const TrackRecord& record)
{
    // An absent measurement becomes nullopt, which the tests read as "no dither confidence was
    // given".
    if (const auto* m = record.find ("dither_confidence"))
        return m->value;
    return std::nullopt;
}

/** A loud 16-bit sine followed by `quiet` 16-bit quiet samples cycling through `pattern`
    (in 16-bit steps). */
std::vector<float> loudThenQuiet (size_t loud, size_t quiet, const std::vector<int>& pattern)
{
    auto out = quantised (test::sine (997.0, rate, loud, -6.0), 16);
    for (size_t i = 0; i < quiet; ++i)
        out.push_back (static_cast<float> (pattern[i % pattern.size()] / 32768.0));
    return out;
}

TEST (BitDepthAnalyzer, NameAndUnit)
{
    BitDepthAnalyzer analyzer;
    EXPECT_STREQ ("bitdepth", analyzer.name());
    // Even 100 frames of silence must produce the measurement and its unit.
    const auto record = analyseDeclared (audioOf ({ test::silence (100) }), 24);
    ASSERT_NE (nullptr, record.find ("bit_depth_true"));
    EXPECT_EQ ("bit", record.find ("bit_depth_true")->unit);
}

TEST (BitDepthAnalyzer, TrueDepthFromTheValuesUsed)
{
    const auto noise = test::whiteNoise (20000, 42u, -3.0);
    auto sixteenWithOneStray = quantised (noise, 16);
    // 1 / 8388608 is 2^-23, one 24-bit step, so this single sample leaves the 16-bit grid and the
    // result stays at the declared 24.
    sixteenWithOneStray[12345] += static_cast<float> (1.0 / 8388608.0);
    auto sixteenNegative = quantised (noise, 16);
    // Makes every value zero or negative, to show that sign does not break the grid test.
    for (auto& s : sixteenNegative)
        s = -std::abs (s);

    struct Case
    {
        const char* name;
        std::vector<float> samples;
        int declared;
        int expected;
    };
    const Case cases[] = {
        { "16-bit audio in a 24-bit container", quantised (noise, 16), 24, 16 },
        { "negative 16-bit values", sixteenNegative, 24, 16 },
        { "one sample off the 16-bit grid", sixteenWithOneStray, 24, 24 },
        { "real 24-bit audio", quantised (noise, 24), 24, 24 },
        { "16-bit audio in a float file", quantised (noise, 16), 32, 16 },
        { "unquantised float audio", noise, 32, 32 },
        { "declared 0 bits is 24", quantised (noise, 24), 0, 24 },
        { "declared 0 bits with 16-bit audio", quantised (noise, 16), 0, 16 },
        { "declared 16 bits stays 16", quantised (noise, 16), 16, 16 },
        { "declared 8 bits stays 8", quantised (noise, 8), 8, 8 },
        { "20-bit audio in a 24-bit container", quantised (noise, 20), 24, 24 },
        { "digital silence", test::silence (20000), 24, 24 },
        { "too few non-zero values", quantised (test::whiteNoise (4000, 1u, -3.0), 16), 24, 24 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto record = analyseDeclared (audioOf ({ c.samples }), c.declared, 4096);
        EXPECT_EQ (c.expected, valueOf (record, "bit_depth_true"));
    }
}

TEST (BitDepthAnalyzer, NonZeroValueThreshold)
{
    // 4096 non-zero 16-bit values (half of them +1 step) decide; 4095 do not.
    for (const auto& [nonZero, expected] : { std::pair { 4095, 24 }, std::pair { 4096, 16 } })
    {
        SCOPED_TRACE (nonZero);
        std::vector<float> samples (10000, 0.0f);
        for (int i = 0; i < nonZero; ++i)
            samples[static_cast<size_t> (2 * i)] = static_cast<float> ((i % 2 == 0 ? 300 : -1) / 32768.0);
        const auto record = analyseDeclared (audioOf ({ samples }), 24);
        EXPECT_EQ (expected, valueOf (record, "bit_depth_true"));
    }
}

TEST (BitDepthAnalyzer, DitherConfidenceFromQuietSamples)
{
    struct Case
    {
        const char* name;
        // Includes the quiet samples of the loud sine itself, which the loop below counts.
        size_t quiet;             // quiet samples in all
        std::vector<int> pattern; // 16-bit values of the quiet passage
        int declared;
        std::optional<double> expected;
    };
    const Case cases[] = {
        { "undithered quiet passage", 3000, { 0 }, 16, 0.0 },
        { "one odd value in four", 4000, { 0, 0, 0, 1 }, 16, 0.5 },
        { "minus one counts as odd", 4000, { 0, -1, 0, 0 }, 16, 0.5 },
        { "two odd values in three clamp to 1", 3000, { 0, 1, -1 }, 16, 1.0 },
        { "found 16 bits in a 24-bit file", 4000, { 0, 0, 0, 1 }, 24, 0.5 },
        { "declared 0 bits with 16-bit audio", 4000, { 0, 0, 0, 1 }, 0, 0.5 },
        { "2049 quiet samples are enough", 2049, { 0 }, 16, 0.0 },
        { "2048 quiet samples are too few", 2048, { 0 }, 16, std::nullopt },
        { "24-bit audio has no dither confidence", 4000, { 0, 0, 0, 1 }, 32, std::nullopt },
    };

    // The loud sine has a few quiet samples of its own near its zero crossings; count them so
    // the quiet total is known exactly.
    const auto loud = quantised (test::sine (997.0, rate, 8000, -6.0), 16);
    size_t loudQuiet = 0, loudOdd = 0;
    for (const float s : loud)
        if (std::abs (s) < 1.5f / 32768.0f)
        {
            ++loudQuiet;
            loudOdd += s != 0.0f ? 1 : 0;
        }
    ASSERT_LT (loudQuiet, 100u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The passage is shortened by the sine's own quiet samples, so the quiet total is exactly
        // c.quiet.
        const size_t passage = c.quiet - loudQuiet;
        auto samples = loudThenQuiet (8000, passage, c.pattern);
        // Puts the 24-bit case off the 16-bit grid so its true depth stays 32.
        if (c.declared == 32)
            samples[100] += static_cast<float> (1.0 / 8388608.0);

        const auto record = analyseDeclared (audioOf ({ samples }), c.declared);
        const auto dither = ditherOf (record);
        ASSERT_EQ (c.expected.has_value(), dither.has_value());
        if (c.expected.has_value())
        {
            const double quiet = static_cast<double> (c.quiet);
            size_t odd = loudOdd;
            for (size_t i = 0; i < passage; ++i)
                odd += c.pattern[i % c.pattern.size()] != 0 ? 1 : 0;
            // Twice the odd share, capped at 1. For example, 1000 odd in 4000 gives 0.5, while two
            // in three gives 1.33, which clamps to 1.
            const double exact = std::min (1.0, 2.0 * static_cast<double> (odd) / quiet);
            EXPECT_DOUBLE_EQ (exact, *dither);
            EXPECT_NEAR (*c.expected, *dither, 0.01);
            EXPECT_EQ ("", record.find ("dither_confidence")->unit);
        }
    }
}

TEST (BitDepthAnalyzer, DitheredAndUnditheredFades)
{
    // A 1 kHz tone, 1 s at -20 dBFS and then 1 s at 0.4 of a 16-bit step (a decaying tail),
    // rendered to 16 bits with and without TPDF dither of +-1 step. Without dither the tail
    // rounds to 0; with it the quiet samples spread over -1, 0 and +1.
    constexpr size_t frames = 96000;
    std::mt19937 rng (1234u);
    std::uniform_real_distribution<double> half (-0.5, 0.5);
    std::vector<float> plain (frames), dithered (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        // The first half peaks at 0.1 * 32768 steps (-20 dBFS), and the second at 0.4 of a step.
        const double steps = i < frames / 2 ? 0.1 * 32768.0 : 0.4;
        const double x = steps * std::sin (2.0 * 3.14159265358979323846 * 1000.0 * static_cast<double> (i) / rate);
        plain[i] = static_cast<float> (std::round (x) / 32768.0);
        // Two independent ±0.5 draws sum to triangular dither of ±1 step before rounding.
        dithered[i] = static_cast<float> (std::round (x + half (rng) + half (rng)) / 32768.0);
    }

    const auto plainRecord = analyseDeclared (audioOf ({ plain }), 16, 4096);
    const auto ditheredRecord = analyseDeclared (audioOf ({ dithered }), 16, 4096);
    ASSERT_TRUE (ditherOf (plainRecord).has_value());
    ASSERT_TRUE (ditherOf (ditheredRecord).has_value());
    EXPECT_LT (*ditherOf (plainRecord), 0.1);
    EXPECT_GT (*ditherOf (ditheredRecord), 0.4);
    EXPECT_EQ (16.0, valueOf (ditheredRecord, "bit_depth_true"));
}

TEST (BitDepthAnalyzer, SilenceGivesTheDeclaredDepthAndNoDither)
{
    for (const int declared : { 16, 24, 32 })
    {
        SCOPED_TRACE (declared);
        const auto record = analyseDeclared (audioOf ({ test::silence (50000), test::silence (50000) }), declared);
        // Silence reports the declared depth as is, even 32, and gives no dither measurement.
        EXPECT_EQ (declared, valueOf (record, "bit_depth_true"));
        EXPECT_FALSE (ditherOf (record).has_value());
    }
}

TEST (BitDepthAnalyzer, ChannelsBothHaveAreRead)
{
    const auto sixteen = quantised (test::whiteNoise (10000, 5u, -3.0), 16);
    const auto twentyFour = quantised (test::whiteNoise (10000, 6u, -3.0), 24);

    // Stereo: the 24-bit right channel decides.
    EXPECT_EQ (24.0, valueOf (analyseDeclared (audioOf ({ sixteen, twentyFour }), 24), "bit_depth_true"));

    // Prepared for one channel (or none, which reads as one): the right channel is not read.
    for (const int prepared : { 1, 0, -1 })
    {
        SCOPED_TRACE (prepared);
        BitDepthAnalyzer analyzer;
        analyzer.prepare (rate, prepared);
        feedBlocks (analyzer, audioOf ({ sixteen, twentyFour }), 4096);
        TrackRecord record;
        record.file.bitDepthDeclared = 24;
        analyzer.finalise (record);
        EXPECT_EQ (16.0, valueOf (record, "bit_depth_true"));
    }

    // Prepared for three channels, fed mono blocks.
    BitDepthAnalyzer three;
    three.prepare (rate, 3);
    feedBlocks (three, audioOf ({ sixteen }), 4096);
    // A zero-length three-channel block, fed after the data, must leave the result unchanged.
    juce::AudioBuffer<float> empty (3, 0);
    three.process (empty, 0);
    TrackRecord record;
    record.file.bitDepthDeclared = 24;
    three.finalise (record);
    EXPECT_EQ (16.0, valueOf (record, "bit_depth_true"));
}

TEST (BitDepthAnalyzer, NonFiniteAndHugeSamplesDoNotPoisonTheResult)
{
    auto samples = loudThenQuiet (8000, 4000, { 0, 0, 0, 1 });
    samples[10] = std::numeric_limits<float>::quiet_NaN();
    samples[20] = std::numeric_limits<float>::infinity();
    samples[30] = -std::numeric_limits<float>::infinity();
    samples[40] = 1.0e30f; // beyond full scale in a float file: far above the 24-bit grid
    samples[50] = -3.0e9f;

    const auto record = analyseDeclared (audioOf ({ samples }), 32);
    // The result must match what the clean loud-then-quiet signal gives: 16 bits and a dither
    // confidence of 0.5, from one odd value in four.
    EXPECT_EQ (16.0, valueOf (record, "bit_depth_true"));
    ASSERT_TRUE (ditherOf (record).has_value());
    EXPECT_TRUE (std::isfinite (*ditherOf (record)));
    EXPECT_NEAR (0.5, *ditherOf (record), 0.01);
}

TEST (BitDepthAnalyzer, PrepareAgainStartsAfresh)
{
    BitDepthAnalyzer analyzer;
    analyzer.prepare (rate, 1);
    feedBlocks (analyzer, audioOf ({ quantised (test::whiteNoise (10000, 3u, -3.0), 24) }), 4096);

    // The first pass alone would give 24 bits. Only the second, all-16-bit signal may decide, and
    // its dither must be exactly 0.
    analyzer.prepare (rate, 1);
    feedBlocks (analyzer, audioOf ({ loudThenQuiet (8000, 4000, { 0 }) }), 4096);
    TrackRecord record;
    record.file.bitDepthDeclared = 24;
    analyzer.finalise (record);
    EXPECT_EQ (16.0, valueOf (record, "bit_depth_true"));
    ASSERT_TRUE (ditherOf (record).has_value());
    EXPECT_EQ (0.0, *ditherOf (record));
}

} // namespace
} // namespace kst
