#include "analysis/analyzers/DcAnalyzer.h"
#include "analysis/analyzers/DynamicsAnalyzer.h"
#include "analysis/analyzers/NoiseFloorAnalyzer.h"
#include "analysis/analyzers/PeakAnalyzer.h"
#include "analysis/analyzers/RmsAnalyzer.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kst
{
namespace
{

using test::analyse;
using test::sineRmsDb;
using test::TestAudio;
using test::valueOf;

constexpr double levelTolerance = 0.01; // dB, for levels that physics fixes exactly
constexpr double silence = -200.0;

// A 1 kHz sine at 48 kHz repeats every 48 frames, so 300 ms windows (14400 frames) and 100 ms
// blocks (4800 frames) always hold whole periods and their mean square is exactly A^2 / 2.
constexpr double rate = 48000.0;

TestAudio toneAudio (int numChannels, size_t frames, double peakDbfs, double frequency = 1000.0)
{
    TestAudio audio;
    audio.sampleRate = rate;
    for (int c = 0; c < numChannels; ++c)
        audio.channels.push_back (test::sine (frequency, rate, frames, peakDbfs));
    return audio;
}

TestAudio monoAudio (std::vector<float> samples, double sampleRate = rate)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    audio.channels.push_back (std::move (samples));
    return audio;
}

std::vector<float> concat (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

struct AnalyzerCase
{
    const char* name;
    std::function<std::unique_ptr<IAnalyzer>()> make;
};

const std::vector<AnalyzerCase>& levelAnalyzers()
{
    static const std::vector<AnalyzerCase> cases {
        { "peak", [] { return std::make_unique<PeakAnalyzer>(); } },
        { "rms", [] { return std::make_unique<RmsAnalyzer>(); } },
        { "dc", [] { return std::make_unique<DcAnalyzer>(); } },
        { "dynamics", [] { return std::make_unique<DynamicsAnalyzer>(); } },
        { "noisefloor", [] { return std::make_unique<NoiseFloorAnalyzer>(); } },
    };
    return cases;
}

TEST (LevelAnalyzers, NamesAreTheFixedTexts)
{
    for (const auto& c : levelAnalyzers())
        EXPECT_STREQ (c.make()->name(), c.name);
}

// A full-scale sine peaks at 0 dBFS and has an RMS of 10 log10(1/2) = -3.01 dBFS; its 300 ms
// windows, its 100 ms noise-floor blocks and its sliding maximum all share that level.
TEST (LevelAnalyzers, FullScaleSineInBothChannels)
{
    const auto audio = toneAudio (2, 96000, 0.0, 997.0);
    const double rms = sineRmsDb (0.0);

    PeakAnalyzer peak;
    RmsAnalyzer rmsAnalyzer;
    DcAnalyzer dc;
    DynamicsAnalyzer dynamics;
    NoiseFloorAnalyzer noise;

    const auto p = analyse (peak, audio);
    EXPECT_NEAR (valueOf (p, "sample_peak_dbfs"), 0.0, levelTolerance);
    EXPECT_NEAR (valueOf (p, "sample_peak_dbfs_ch1"), 0.0, levelTolerance);

    const auto r = analyse (rmsAnalyzer, audio);
    EXPECT_NEAR (valueOf (r, "rms_dbfs"), rms, levelTolerance);
    EXPECT_NEAR (valueOf (r, "rms_dbfs_ch0"), rms, levelTolerance);
    EXPECT_NEAR (valueOf (r, "rms_max_dbfs"), valueOf (r, "rms_dbfs"), levelTolerance);
    EXPECT_NEAR (valueOf (r, "rms_min_dbfs"), valueOf (r, "rms_dbfs"), levelTolerance);

    // The mean of 2 s of a 997 Hz sine is below 1 / (2 pi 997 2) = 8e-5, under -80 dBFS.
    EXPECT_LT (valueOf (analyse (dc, audio), "dc_offset_dbfs"), -75.0);
    EXPECT_NEAR (valueOf (analyse (dynamics, audio), "max_rms_300ms_dbfs"), rms, levelTolerance);
    EXPECT_NEAR (valueOf (analyse (noise, audio), "noise_floor_dbfs"), rms, levelTolerance);

    for (const auto& m : r.measurements)
        EXPECT_EQ (m.unit, "dBFS") << m.id;
}

// Digital silence has no level: every value is -200, never -inf or NaN.
TEST (LevelAnalyzers, SilenceIsMinus200Everywhere)
{
    TestAudio audio;
    audio.channels = { test::silence (48000), test::silence (48000) };

    for (const auto& c : levelAnalyzers())
    {
        SCOPED_TRACE (c.name);
        auto analyzer = c.make();
        const auto record = analyse (*analyzer, audio);
        ASSERT_FALSE (record.measurements.empty());
        for (const auto& m : record.measurements)
            EXPECT_EQ (m.value, silence) << m.id;
    }
}

// No audio at all (zero-length file), and zero-length blocks: nothing measured, every level -200.
TEST (LevelAnalyzers, ZeroLengthInputGivesMinus200)
{
    for (const auto& c : levelAnalyzers())
    {
        SCOPED_TRACE (c.name);
        auto analyzer = c.make();
        analyzer->prepare (rate, 2);
        juce::AudioBuffer<float> empty (2, 0);
        analyzer->process (empty, 0);
        TrackRecord record;
        analyzer->finalise (record);
        ASSERT_FALSE (record.measurements.empty());
        for (const auto& m : record.measurements)
            EXPECT_EQ (m.value, silence) << m.id;
    }
}

// A mono file gives exactly one per-channel id, and the overall value equals it.
TEST (LevelAnalyzers, MonoFileHasOnePerChannelId)
{
    auto samples = test::sine (1000.0, rate, 48000, -6.0);
    for (auto& s : samples)
        s += 0.01f;
    const auto audio = monoAudio (samples);

    struct Case
    {
        std::function<std::unique_ptr<IAnalyzer>()> make;
        const char* overall;
        const char* perChannel;
    };
    const Case cases[] = {
        { [] { return std::make_unique<PeakAnalyzer>(); }, "sample_peak_dbfs", "sample_peak_dbfs_ch" },
        { [] { return std::make_unique<RmsAnalyzer>(); }, "rms_dbfs", "rms_dbfs_ch" },
        { [] { return std::make_unique<DcAnalyzer>(); }, "dc_offset_dbfs", "dc_offset_dbfs_ch" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.overall);
        auto analyzer = c.make();
        const auto record = analyse (*analyzer, audio);
        const auto ch0 = juce::String (c.perChannel) + "0";
        const auto ch1 = juce::String (c.perChannel) + "1";
        ASSERT_NE (record.find (ch0), nullptr);
        EXPECT_EQ (record.find (ch1), nullptr);
        EXPECT_GT (valueOf (record, c.overall), silence);
        EXPECT_EQ (valueOf (record, c.overall), record.find (ch0)->value);
    }
}

TEST (PeakAnalyzer, LargestMagnitudePerChannelAndOverall)
{
    TestAudio audio;
    audio.channels = { test::impulses (1000, { 10 }, -0.5f), test::impulses (1000, { 999 }, 0.25f) };
    PeakAnalyzer peak;
    const auto record = analyse (peak, audio, 300);
    EXPECT_NEAR (valueOf (record, "sample_peak_dbfs_ch0"), 20.0 * std::log10 (0.5), 1e-9);
    EXPECT_NEAR (valueOf (record, "sample_peak_dbfs_ch1"), 20.0 * std::log10 (0.25), 1e-9);
    EXPECT_EQ (valueOf (record, "sample_peak_dbfs"), valueOf (record, "sample_peak_dbfs_ch0"));
    // The per-channel ids come first, the overall value last.
    ASSERT_EQ (record.measurements.size(), 3u);
    EXPECT_EQ (record.measurements.back().id, "sample_peak_dbfs");
}

// No channels: only the overall ids, at -200.
TEST (LevelAnalyzers, NoPreparedChannels)
{
    TestAudio audio;
    audio.channels = { test::sine (1000.0, rate, 4800) };

    PeakAnalyzer peak;
    peak.prepare (rate, 0);
    test::feedBlocks (peak, audio, 4800);
    TrackRecord p;
    peak.finalise (p);
    ASSERT_EQ (p.measurements.size(), 1u);
    EXPECT_EQ (valueOf (p, "sample_peak_dbfs"), silence);

    DcAnalyzer dc;
    dc.prepare (rate, 0);
    test::feedBlocks (dc, audio, 4800);
    TrackRecord d;
    dc.finalise (d);
    ASSERT_EQ (d.measurements.size(), 1u);
    EXPECT_EQ (valueOf (d, "dc_offset_dbfs"), silence);

    RmsAnalyzer rms;
    rms.prepare (rate, 0);
    test::feedBlocks (rms, audio, 4800);
    TrackRecord r;
    rms.finalise (r);
    ASSERT_EQ (r.measurements.size(), 3u);
    for (const auto& m : r.measurements)
        EXPECT_EQ (m.value, silence) << m.id;
}

// The DC offset is the mean sample value: a constant c reads 20 log10 |c|, a sine over whole
// periods adds nothing to it.
TEST (DcAnalyzer, MeanOfEachChannel)
{
    auto withOffset = test::sine (1000.0, rate, 48000, -6.0);
    for (auto& s : withOffset)
        s += 0.1f;
    TestAudio audio;
    audio.channels = { std::vector<float> (48000, 0.25f), std::vector<float> (48000, -0.5f), withOffset,
                       test::silence (48000) };

    DcAnalyzer dc;
    const auto record = analyse (dc, audio, 1000);
    EXPECT_NEAR (valueOf (record, "dc_offset_dbfs_ch0"), 20.0 * std::log10 (0.25), 1e-9);
    EXPECT_NEAR (valueOf (record, "dc_offset_dbfs_ch1"), 20.0 * std::log10 (0.5), 1e-9);
    EXPECT_NEAR (valueOf (record, "dc_offset_dbfs_ch2"), -20.0, 1e-4);
    EXPECT_EQ (valueOf (record, "dc_offset_dbfs_ch3"), silence);
    EXPECT_EQ (valueOf (record, "dc_offset_dbfs"), valueOf (record, "dc_offset_dbfs_ch1"));
    EXPECT_TRUE (record.issues.empty());
}

// Tone, then digital silence. The loudest windows hold only tone; the silent windows are too
// quiet to count. The quietest window that counts is the one holding the last bit of tone:
// grid A's windows start every 300 ms, grid B's 150 ms later. A tone of 1000 ms leaves 100 ms
// in grid A's 900..1200 window (a third of the power); a tone of 1100 ms leaves 50 ms in grid B's
// 1050..1350 window (a sixth), less than the 200 ms grid A's 900..1200 window holds.
TEST (RmsAnalyzer, WindowExtremesOnTwoOffsetGrids)
{
    struct Case
    {
        const char* name;
        size_t toneFrames;
        double quietestFraction;
    };
    const Case cases[] = {
        { "grid A finds the minimum", 48000, 1.0 / 3.0 },
        { "grid B finds the minimum", 52800, 1.0 / 6.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto audio = monoAudio (concat ({ test::sine (1000.0, rate, c.toneFrames, -6.0), test::silence (48000) }));
        RmsAnalyzer rms;
        const auto record = analyse (rms, audio, 4096);
        EXPECT_NEAR (valueOf (record, "rms_max_dbfs"), sineRmsDb (-6.0), levelTolerance);
        EXPECT_NEAR (valueOf (record, "rms_min_dbfs"), sineRmsDb (-6.0) + 10.0 * std::log10 (c.quietestFraction),
                     levelTolerance);
        const double toneShare = static_cast<double> (c.toneFrames) / static_cast<double> (c.toneFrames + 48000);
        EXPECT_NEAR (valueOf (record, "rms_dbfs"), sineRmsDb (-6.0) + 10.0 * std::log10 (toneShare), levelTolerance);
    }
}

// Windows at or below 1e-9 (-90 dBFS) never become the minimum; with none above it, and with no
// finished window at all (shorter than 300 ms), the overall RMS is reported in their place.
TEST (RmsAnalyzer, FallsBackToOverallRms)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        bool maxIsOverall;
    };
    const Case cases[] = {
        { "every window quieter than -90 dBFS", test::sine (1000.0, rate, 48000, -100.0), false },
        { "shorter than one window", test::sine (1000.0, rate, 14399, -6.0), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RmsAnalyzer rms;
        const auto record = analyse (rms, monoAudio (c.samples), 1000);
        const double overall = valueOf (record, "rms_dbfs");
        EXPECT_GT (overall, silence);
        EXPECT_EQ (valueOf (record, "rms_min_dbfs"), overall);
        if (c.maxIsOverall)
            EXPECT_EQ (valueOf (record, "rms_max_dbfs"), overall);
        else
            EXPECT_NEAR (valueOf (record, "rms_max_dbfs"), overall, levelTolerance);
    }
}

// 65 channels: every channel has its own RMS id, but the window values read the first 64 only.
TEST (RmsAnalyzer, SixtyFiveChannels)
{
    TestAudio audio;
    for (int c = 0; c < 64; ++c)
        audio.channels.push_back (test::silence (24000));
    audio.channels.push_back (test::sine (1000.0, rate, 24000, 0.0));

    RmsAnalyzer rms;
    const auto record = analyse (rms, audio, 5000);
    EXPECT_NEAR (valueOf (record, "rms_dbfs_ch64"), sineRmsDb (0.0), levelTolerance);
    EXPECT_EQ (valueOf (record, "rms_dbfs_ch63"), silence);
    EXPECT_NEAR (valueOf (record, "rms_dbfs"), sineRmsDb (0.0) - 10.0 * std::log10 (65.0), levelTolerance);
    EXPECT_EQ (valueOf (record, "rms_max_dbfs"), silence);
    EXPECT_EQ (valueOf (record, "rms_min_dbfs"), valueOf (record, "rms_dbfs"));
}

// The sliding window finds the loudest 300 ms wherever it lies: level steps give the loudest
// step's level, a 150 ms burst in silence fills at most half a window (3.01 dB below its own
// RMS), and a file shorter than one window has no window at all.
TEST (DynamicsAnalyzer, LoudestSlidingWindow)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        double expected;
    };
    const Case cases[] = {
        { "level steps",
          test::levelSteps ({ { 24000, -20.0 }, { 20000, -6.0 }, { 30000, -12.0 }, { 48000, -30.0 } }, 1000.0, rate),
          sineRmsDb (-6.0) },
        { "150 ms burst",
          concat ({ test::silence (10007), test::sine (1000.0, rate, 7200, 0.0), test::silence (30000) }),
          sineRmsDb (0.0) - 10.0 * std::log10 (2.0) },
        { "shorter than one window", test::sine (1000.0, rate, 14399, 0.0), silence },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DynamicsAnalyzer dynamics;
        const auto record = analyse (dynamics, monoAudio (c.samples), 4096);
        EXPECT_NEAR (valueOf (record, "max_rms_300ms_dbfs"), c.expected, 0.02);
    }
}

// White noise uniform in [-a, a] has an RMS of a / sqrt(3). After loud music, a quiet noise
// passage sets the floor (the 5th percentile of the 100 ms levels); digital silence takes no
// part, so a file of only tone and silence reports the tone.
TEST (NoiseFloorAnalyzer, QuietPassagesAndDigitalSilence)
{
    const double noisePeak = -60.0;
    const double noiseRms = noisePeak - 10.0 * std::log10 (3.0);
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        { "noise passage",
          concat ({ test::sine (1000.0, rate, 72000, -6.0), test::whiteNoise (48000, 7, noisePeak),
                    test::silence (48000) }),
          noiseRms, 0.3 },
        { "tone and silence", concat ({ test::silence (48000), test::sine (1000.0, rate, 72000, -6.0) }),
          sineRmsDb (-6.0), levelTolerance },
        { "only silence", test::silence (48000), silence, 0.0 },
        { "quieter than -90 dBFS", test::sine (1000.0, rate, 48000, -95.0), silence, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NoiseFloorAnalyzer noise;
        const auto record = analyse (noise, monoAudio (c.samples), 65536);
        EXPECT_NEAR (valueOf (record, "noise_floor_dbfs"), c.expected, c.tolerance);
    }
}

// The floor is measured on the mono mix: two channels in opposite polarity cancel to silence.
TEST (NoiseFloorAnalyzer, MeasuresTheMonoMix)
{
    auto left = test::sine (1000.0, rate, 48000, -6.0);
    auto right = left;
    for (auto& s : right)
        s = -s;
    TestAudio audio;
    audio.channels = { left, right };
    NoiseFloorAnalyzer noise;
    EXPECT_EQ (valueOf (analyse (noise, audio), "noise_floor_dbfs"), silence);
}

// A last partial block counts only when it holds more than half a block (2400 frames at 48 kHz).
TEST (NoiseFloorAnalyzer, PartialLastBlock)
{
    struct Case
    {
        size_t tail;
        bool kept;
    };
    for (const Case c : { Case { 2400, false }, Case { 2401, true } })
    {
        SCOPED_TRACE (c.tail);
        // One full block of loud tone, then the tail at -30 dBFS; with one or two levels the
        // 5th percentile is the lowest.
        const auto samples = concat ({ test::sine (1000.0, rate, 4800, -6.0), test::sine (1000.0, rate, c.tail, -30.0) });
        NoiseFloorAnalyzer noise;
        const auto record = analyse (noise, monoAudio (samples));
        EXPECT_NEAR (valueOf (record, "noise_floor_dbfs"), sineRmsDb (c.kept ? -30.0 : -6.0), 0.05);
    }
}

// A sample rate that is not above 0 counts as 48000 for the windowed analyzers: the results
// equal those at 48000 exactly.
TEST (LevelAnalyzers, RateNotAboveZeroCountsAs48000)
{
    const auto audio = monoAudio (test::levelSteps ({ { 30000, -12.0 }, { 40000, -3.0 }, { 20000, -40.0 } }, 440.0, rate));
    for (const auto& c : levelAnalyzers())
    {
        SCOPED_TRACE (c.name);
        auto reference = c.make();
        const auto expected = analyse (*reference, audio);
        for (double badRate : { 0.0, -44100.0 })
        {
            auto analyzer = c.make();
            auto moved = audio;
            moved.sampleRate = badRate;
            const auto record = analyse (*analyzer, moved);
            ASSERT_EQ (record.measurements.size(), expected.measurements.size());
            for (size_t i = 0; i < record.measurements.size(); ++i)
                EXPECT_EQ (record.measurements[i].value, expected.measurements[i].value)
                    << record.measurements[i].id;
        }
    }
}

// prepare() starts from scratch: a second run over silence forgets the first run's tone.
TEST (LevelAnalyzers, PrepareAgainStartsFromScratch)
{
    const auto loud = toneAudio (2, 48000, 0.0);
    TestAudio quiet;
    quiet.channels = { test::silence (48000), test::silence (48000) };
    for (const auto& c : levelAnalyzers())
    {
        SCOPED_TRACE (c.name);
        auto analyzer = c.make();
        analyse (*analyzer, loud);
        const auto record = analyse (*analyzer, quiet);
        for (const auto& m : record.measurements)
            EXPECT_EQ (m.value, silence) << m.id;
    }
}

} // namespace
} // namespace kst
