#include "analysis/analyzers/LoudnessAnalyzer.h"
#include "analysis/AnalysisPass.h"
#include "analysis/analyzers/PeakAnalyzer.h"

#include "AnalyzerHarness.h"
#include "Signals.h"
#include "TempHome.h"
#include "TruePeakCases.h"
#include "WavWriter.h"

#include <ebur128.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kst
{
namespace
{

using test::analyse;
using test::TestAudio;
using test::valueOf;

constexpr double silence = -200.0;
constexpr double loudnessTolerance = 0.1; // LU, the EBU Tech 3341 tolerance for steady tones
constexpr float traceFloor = -70.0f;

TestAudio tones (double sampleRate, size_t frames, std::initializer_list<double> peakDbfsPerChannel,
                 double frequency = 1000.0, double phase = 0.0)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    for (double level : peakDbfsPerChannel)
        audio.channels.push_back (level <= silence ? test::silence (frames)
                                                   : test::sine (frequency, sampleRate, frames, level, phase));
    return audio;
}

TEST (LoudnessAnalyzer, NameIsLoudness)
{
    EXPECT_STREQ (LoudnessAnalyzer().name(), "loudness");
}

// EBU Tech 3341 style: a 1 kHz sine at -23 dBFS (peak) in both channels of a stereo programme
// reads -23.0 LUFS, because the K-weighting gain at 1 kHz cancels the -0.691 dB of the loudness
// formula. The library weights a lone channel like one stereo channel, so mono reads 3 dB less.
TEST (LoudnessAnalyzer, SteadyTonesReadTheirStandardLoudness)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        std::initializer_list<double> levels;
        double frequency;
        double expected;
    };
    const Case cases[] = {
        { "stereo -23 dBFS 1 kHz, 48 kHz", 48000.0, { -23.0, -23.0 }, 1000.0, -23.0 },
        { "stereo -33 dBFS 1 kHz, 48 kHz", 48000.0, { -33.0, -33.0 }, 1000.0, -33.0 },
        { "stereo -20 dBFS 997 Hz, 44.1 kHz", 44100.0, { -20.0, -20.0 }, 997.0, -20.0 },
        { "mono -23 dBFS 1 kHz, 48 kHz", 48000.0, { -23.0 }, 1000.0, -26.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto audio = tones (c.sampleRate, static_cast<size_t> (10.0 * c.sampleRate), c.levels, c.frequency);
        LoudnessAnalyzer loudness;
        const auto record = analyse (loudness, audio);
        EXPECT_NEAR (valueOf (record, "lufs_i"), c.expected, loudnessTolerance);
        EXPECT_NEAR (valueOf (record, "lufs_m_max"), c.expected, loudnessTolerance);
        EXPECT_NEAR (valueOf (record, "lufs_s_max"), c.expected, loudnessTolerance);
        EXPECT_NEAR (valueOf (record, "lra"), 0.0, loudnessTolerance);

        // The ids come in a fixed order with their units.
        const char* order[] = { "lufs_i", "lra", "lufs_m_max", "lufs_s_max", "true_peak_dbtp_ch0" };
        ASSERT_GE (record.measurements.size(), std::size (order));
        for (size_t i = 0; i < std::size (order); ++i)
            EXPECT_EQ (record.measurements[i].id, order[i]);
        EXPECT_EQ (record.measurements.back().id, "true_peak_dbtp");
        EXPECT_EQ (record.find ("lufs_i")->unit, "LUFS");
        EXPECT_EQ (record.find ("lra")->unit, "LU");
        EXPECT_EQ (record.find ("true_peak_dbtp")->unit, "dBTP");
    }
}

// EBU Tech 3342 cases 1 to 4: stereo 1 kHz tones at the listed levels (dBFS) for the listed
// seconds; each loudness range must read within 1 LU of the stated value.
TEST (LoudnessAnalyzer, LoudnessRangeOfTheTech3342Cases)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> steps; // (seconds, dBFS)
        double expected;
    };
    const std::vector<Case> cases = {
        { "case 1", { { 20, -20 }, { 20, -30 } }, 10.0 },
        { "case 2", { { 20, -20 }, { 20, -15 } }, 5.0 },
        { "case 3", { { 20, -40 }, { 20, -20 } }, 20.0 },
        { "case 4", { { 20, -50 }, { 20, -35 }, { 20, -20 }, { 20, -35 }, { 20, -50 } }, 15.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::pair<size_t, double>> frames;
        for (auto [seconds, level] : c.steps)
            frames.emplace_back ((size_t) (seconds * 48000.0), level);
        TestAudio audio;
        audio.sampleRate = 48000.0;
        const auto steps = test::levelSteps (frames, 1000.0, 48000.0);
        audio.channels = { steps, steps };
        LoudnessAnalyzer loudness;
        const auto record = analyse (loudness, audio);
        EXPECT_NEAR (valueOf (record, "lra"), c.expected, 1.0);
    }
}

/** Short-term loudness every 100 ms from the end of the first 3 s window, by the library's
    short-term meter alone, then the gates and percentiles of EBU Tech 3342 as written. */
double rangeByTheWrittenRule (const TestAudio& audio)
{
    const auto rate = (unsigned long) audio.sampleRate;
    const auto channels = (unsigned int) audio.channels.size();
    ebur128_state* state = ebur128_init (channels, rate, EBUR128_MODE_S);
    EXPECT_NE (state, nullptr);
    const size_t step = (size_t) std::llround (audio.sampleRate * 0.1);
    const size_t length = audio.channels[0].size();
    std::vector<double> values;
    std::vector<float> interleaved;
    for (size_t pos = 0; pos + step <= length; pos += step)
    {
        interleaved.clear();
        for (size_t i = pos; i < pos + step; ++i)
            for (const auto& ch : audio.channels)
                interleaved.push_back (ch[i]);
        ebur128_add_frames_float (state, interleaved.data(), step);
        if (pos + step >= (size_t) std::llround (audio.sampleRate * 3.0))
        {
            double v = 0.0;
            ebur128_loudness_shortterm (state, &v);
            values.push_back (v);
        }
    }
    ebur128_destroy (&state);

    std::vector<double> absGated;
    for (double v : values)
        if (v >= -70.0)
            absGated.push_back (v);
    double energy = 0.0;
    for (double v : absGated)
        energy += std::pow (10.0, v / 10.0);
    const double relative = 10.0 * std::log10 (energy / (double) absGated.size()) - 20.0;
    std::vector<double> gated;
    for (double v : absGated)
        if (v >= relative)
            gated.push_back (v);
    std::sort (gated.begin(), gated.end());
    const double n = (double) gated.size() - 1.0;
    return gated[(size_t) std::llround (n * 0.95)] - gated[(size_t) std::llround (n * 0.10)];
}

// Programme with level changes: quiet pink noise, loud low-passed noise, quiet pink noise again
// (15 s each). Sampling the short-term loudness once a second (the 2011 rule) reads this
// more than a unit lower than the 10 Hz rule that applies now.
TEST (LoudnessAnalyzer, LoudnessRangeSamplesTheShortTermLoudnessTenTimesASecond)
{
    const size_t part = 15 * 48000;
    auto quiet = test::pinkNoise (part, 11, -32.0);
    auto loud = test::whiteNoise (part, 12, -3.0);
    float y = 0.0f;
    for (auto& x : loud) // a one-pole low-pass: most of the energy below about 2 kHz
        x = y = y + 0.25f * (x - y);
    const auto quietAgain = test::pinkNoise (part, 13, -32.0);

    std::vector<float> programme = quiet;
    programme.insert (programme.end(), loud.begin(), loud.end());
    programme.insert (programme.end(), quietAgain.begin(), quietAgain.end());
    TestAudio audio;
    audio.sampleRate = 48000.0;
    audio.channels = { programme, programme };

    const double expected = rangeByTheWrittenRule (audio);
    for (int blockSize : { 65536, 4097, 48000 })
    {
        SCOPED_TRACE (blockSize);
        LoudnessAnalyzer loudness;
        const auto record = analyse (loudness, audio, blockSize);
        EXPECT_NEAR (valueOf (record, "lra"), expected, 0.01);
    }
}

// The range on its own: gates and percentile ranks.
TEST (LoudnessAnalyzer, LoudnessRangeGatesAndPercentiles)
{
    EXPECT_EQ (LoudnessAnalyzer::loudnessRange ({}), 0.0);
    EXPECT_EQ (LoudnessAnalyzer::loudnessRange ({ -80.0, -75.0, -HUGE_VAL }), 0.0); // all below -70
    EXPECT_EQ (LoudnessAnalyzer::loudnessRange ({ -23.0 }), 0.0);

    // 21 values from -30 to -10 LUFS: ranks 2 and 19 of the sorted list.
    std::vector<double> ramp;
    for (int i = 0; i <= 20; ++i)
        ramp.push_back (-30.0 + i);
    EXPECT_DOUBLE_EQ (LoudnessAnalyzer::loudnessRange (ramp), 17.0);

    // A value 20 LU below the energy mean of the rest is gated away; one above -70 counts.
    std::vector<double> withQuiet (40, -20.0);
    withQuiet.push_back (-45.0);
    EXPECT_DOUBLE_EQ (LoudnessAnalyzer::loudnessRange (withQuiet), 0.0);
}

// A sine at a quarter of the sample rate with a 45 degree phase is sampled at +-0.707 of its
// peak: the samples read 3.01 dB below the waveform, whose true peak is its own level
// (EBU Tech 3341: -6 dBFS gives -6.0 dBTP, +0.2 / -0.4).
TEST (LoudnessAnalyzer, TruePeakAboveSamplePeakBetweenSamples)
{
    const double sampleRate = 48000.0;
    TestAudio audio;
    audio.sampleRate = sampleRate;
    audio.channels = { test::sine (sampleRate / 4.0, sampleRate, 48000, -6.0, juce::MathConstants<double>::pi / 4.0),
                       test::sine (sampleRate / 4.0, sampleRate, 48000, -12.0, juce::MathConstants<double>::pi / 4.0) };

    LoudnessAnalyzer loudness;
    const auto record = analyse (loudness, audio);
    PeakAnalyzer peak;
    const auto samplePeaks = analyse (peak, audio);

    EXPECT_NEAR (valueOf (samplePeaks, "sample_peak_dbfs"), -6.0 - 3.0103, 0.01);
    const double truePeak = valueOf (record, "true_peak_dbtp");
    EXPECT_GE (truePeak, -6.4);
    EXPECT_LE (truePeak, -5.8);
    EXPECT_GT (truePeak, valueOf (samplePeaks, "sample_peak_dbfs") + 2.0);
    EXPECT_NEAR (valueOf (record, "true_peak_dbtp_ch1"), -12.0, 0.4);
    EXPECT_EQ (truePeak, valueOf (record, "true_peak_dbtp_ch0"));
}

// EBU Tech 3341's true-peak cases read within +0.2 / -0.4 dB at every rate, in every channel
// (the library's own interpolator reads +0.36 dB at fs/6 and +0.65 dB at fs/8, so a master
// limited to -1 dBTP could fail a -1 dBTP ceiling).
TEST (LoudnessAnalyzer, TruePeakMeetsTheTech3341Cases)
{
    for (const double rate : test::truePeakCaseRates())
    {
        for (const auto& c : test::truePeakCases (rate))
        {
            SCOPED_TRACE (c.name);
            TestAudio audio;
            audio.sampleRate = rate;
            const auto tone = test::sine (c.frequencyHz, rate, static_cast<size_t> (rate), c.peakDbtp, c.phaseRad);
            audio.channels = { tone, tone };
            for (auto& x : audio.channels[1])
                x = -x;
            LoudnessAnalyzer loudness;
            const auto record = analyse (loudness, audio);
            for (const char* id : { "true_peak_dbtp", "true_peak_dbtp_ch0", "true_peak_dbtp_ch1" })
            {
                EXPECT_LE (valueOf (record, id), c.peakDbtp + test::truePeakOverTolerance) << id;
                EXPECT_GE (valueOf (record, id), c.peakDbtp - test::truePeakUnderTolerance) << id;
            }
        }
    }
}

// Every channel counts by where the file's speaker for it stands (BS.1770): L, R and C once, the
// LFE not at all, a surround at the listener's side 1.41 times (+1.5 dB), a channel behind the
// listener once. A layout's sides are its side pair, else its back pair (its only surrounds), else
// a lone back centre. A 1 kHz tone at -23 dBFS in one front channel reads -23 - 3.01 = -26.01 LUFS
// (a stereo pair of them reads -23.0); a set of channels reads -26.01 + 10 log10 (sum of their
// weights), the sums worked by hand below.
TEST (LoudnessAnalyzer, EveryChannelCountsByWhereItsSpeakerStands)
{
    constexpr double once = 1.0, side = 1.41;
    const auto fromWeights = [] (double sum) { return sum > 0.0 ? -23.0 - 3.0103 + 10.0 * std::log10 (sum) : silence; };

    struct Case
    {
        const char* name;
        int64_t mask; // -1: no mask, a plain float WAV
        int channels;
        std::vector<int> active;
        double expected;
    };
    // 0x63F: L R C LFE, back left and right, side left and right (7.1).
    // 0x03F: L R C LFE, back left and right (5.1 as most files state it).
    // 0x60F: L R C LFE, side left and right (5.1 with side surrounds).
    // 0x70F: L R C LFE, back centre, side left and right (6.1).
    // 0x13F: L R C LFE, back left and right, back centre (6.1 without sides).
    // 0x107: L R C, back centre (a lone surround).
    const Case cases[] = {
        { "7.1: L", 0x63f, 8, { 0 }, fromWeights (once) },
        { "7.1: R", 0x63f, 8, { 1 }, fromWeights (once) },
        { "7.1: C", 0x63f, 8, { 2 }, fromWeights (once) },
        { "7.1: LFE", 0x63f, 8, { 3 }, silence },
        { "7.1: back left (behind)", 0x63f, 8, { 4 }, fromWeights (once) },
        { "7.1: back right (behind)", 0x63f, 8, { 5 }, fromWeights (once) },
        { "7.1: side left", 0x63f, 8, { 6 }, fromWeights (side) },
        { "7.1: side right", 0x63f, 8, { 7 }, fromWeights (side) },
        { "7.1: both sides", 0x63f, 8, { 6, 7 }, fromWeights (2 * side) },
        { "7.1: every main channel", 0x63f, 8, { 0, 1, 2, 4, 5, 6, 7 }, fromWeights (3 + 2 + 2 * side) },
        { "7.1 without a mask (L R C LFE, sides, rears): the sides", -1, 8, { 4, 5 }, fromWeights (2 * side) },
        { "7.1 without a mask: the rears (behind)", -1, 8, { 6, 7 }, fromWeights (2 * once) },
        { "5.1 (back mask): back left is its surround", 0x03f, 6, { 4 }, fromWeights (side) },
        { "5.1 (back mask): every main channel", 0x03f, 6, { 0, 1, 2, 4, 5 }, fromWeights (3 + 2 * side) },
        { "5.1 with side surrounds: side right", 0x60f, 6, { 5 }, fromWeights (side) },
        { "5.1 without a mask: the surrounds", -1, 6, { 4, 5 }, fromWeights (2 * side) },
        { "6.1: back centre (behind)", 0x70f, 7, { 4 }, fromWeights (once) },
        { "6.1: every main channel", 0x70f, 7, { 0, 1, 2, 4, 5, 6 }, fromWeights (4 + 2 * side) },
        { "6.1 without sides: the back pair", 0x13f, 7, { 4, 5 }, fromWeights (2 * side) },
        { "6.1 without sides: back centre (behind)", 0x13f, 7, { 6 }, fromWeights (once) },
        { "L R C S: the lone back centre", 0x107, 4, { 3 }, fromWeights (side) },
        { "quadraphonic (back mask): back right", 0x033, 4, { 3 }, fromWeights (side) },
        { "2.1 (L R LFE): the LFE", 0x00b, 3, { 2 }, silence },
        { "4.1 (L R LFE, back left and right): the LFE", 0x03b, 5, { 2 }, silence },
        { "4.1: the back left", 0x03b, 5, { 3 }, fromWeights (side) },
    };

    test::TempDir dir;
    const double rate = 48000.0;
    const auto tone = test::sine (1000.0, rate, static_cast<size_t> (2.0 * rate), -23.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::vector<float>> channels (static_cast<size_t> (c.channels), test::silence (tone.size()));
        for (int a : c.active)
            channels[static_cast<size_t> (a)] = tone;
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::float32;
        spec.sampleRate = rate;
        spec.channelMask = c.mask;
        const auto file = dir.file ("layout.wav");
        ASSERT_TRUE (test::writeWav (file, channels, spec));

        // Through the analysis pass, which hands the file's layout to the analyzer.
        AnalysisPass pass;
        auto loudness = std::make_shared<LoudnessAnalyzer>();
        pass.addAnalyzer (loudness);
        TrackRecord record;
        ASSERT_TRUE (pass.run (file, record)) << pass.getError();
        if (c.expected <= silence)
            EXPECT_EQ (valueOf (record, "lufs_i"), silence);
        else
            EXPECT_NEAR (valueOf (record, "lufs_i"), c.expected, loudnessTolerance);
        EXPECT_NEAR (valueOf (record, "lufs_m_max"), c.expected, loudnessTolerance);
    }
}

// Silence: every level -200 (never -inf), no range, and a trace of -70 values.
TEST (LoudnessAnalyzer, SilenceReadsMinus200)
{
    const auto audio = tones (48000.0, 96000, { silence, silence });
    LoudnessAnalyzer loudness;
    const auto record = analyse (loudness, audio);
    for (const char* id : { "lufs_i", "lufs_m_max", "lufs_s_max", "true_peak_dbtp", "true_peak_dbtp_ch0",
                            "true_peak_dbtp_ch1" })
        EXPECT_EQ (valueOf (record, id), silence) << id;
    EXPECT_EQ (valueOf (record, "lra"), 0.0);
    // 96000 frames in blocks of 65536: 14 pieces, then 30464 frames in 7 pieces.
    ASSERT_EQ (record.momentaryLufs.size(), 21u);
    for (float v : record.momentaryLufs)
        EXPECT_EQ (v, traceFloor);
}

// Zero-length input: the analyzer still writes its ids, as silence, and an empty trace.
TEST (LoudnessAnalyzer, ZeroLengthInput)
{
    LoudnessAnalyzer loudness;
    loudness.prepare (44100.0, 2);
    juce::AudioBuffer<float> empty (2, 0);
    loudness.process (empty, 0);
    TrackRecord record;
    record.momentaryLufs = { 1.0f };
    loudness.finalise (record);
    EXPECT_EQ (valueOf (record, "lufs_i"), silence);
    EXPECT_EQ (valueOf (record, "lra"), 0.0);
    EXPECT_EQ (valueOf (record, "true_peak_dbtp_ch1"), silence);
    EXPECT_TRUE (record.momentaryLufs.empty());
}

// Each block is cut into pieces of round(0.1 x rate) frames and a shorter last piece, one trace
// value per piece: 65536 frames give 14 x 4410 + 3796 at 44.1 kHz and 13 x 4800 + 3136 at 48 kHz.
TEST (LoudnessAnalyzer, MomentaryTracePieceCounts)
{
    struct Case
    {
        double sampleRate;
        int frames;
        int blockSize;
        size_t expected;
    };
    const Case cases[] = {
        { 44100.0, 65536, 65536, 15 },
        { 48000.0, 65536, 65536, 14 },
        { 48000.0, 131072, 65536, 28 },
        { 48000.0, 48000, 4800, 10 },
        { 48000.0, 48001, 4800, 11 },
        { 44100.0, 100000, 3000, 34 },
        { 96000.0, 65536, 65536, 7 },
        { 22050.0, 4410, 65536, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.frames) + " frames in blocks of "
                      + juce::String (c.blockSize));
        const auto audio = tones (c.sampleRate, static_cast<size_t> (c.frames), { -23.0, -23.0 });
        LoudnessAnalyzer loudness;
        loudness.prepare (audio.sampleRate, audio.numChannels());
        test::feedBlocks (loudness, audio, c.blockSize);
        TrackRecord record;
        loudness.finalise (record);
        EXPECT_EQ (record.momentaryLufs.size(), c.expected);
        for (float v : record.momentaryLufs)
        {
            EXPECT_GE (v, traceFloor);
            EXPECT_LE (v, -22.9f);
        }
    }
}

// Once the 400 ms momentary window is full of a steady tone, the trace reads its loudness.
TEST (LoudnessAnalyzer, TraceFollowsTheProgramme)
{
    const auto audio = tones (48000.0, 48000 * 3, { -23.0, -23.0 });
    LoudnessAnalyzer loudness;
    const auto record = analyse (loudness, audio, 4800);
    ASSERT_EQ (record.momentaryLufs.size(), 30u);
    for (size_t i = 4; i < record.momentaryLufs.size(); ++i)
        EXPECT_NEAR (record.momentaryLufs[i], -23.0f, 0.1f) << i;
}

// The library's default assignment of six channels is L, R, C, LFE, Ls, Rs; the LFE channel
// carries no loudness weight, though its true peak is measured.
TEST (LoudnessAnalyzer, DefaultChannelAssignment)
{
    const auto lfeOnly = tones (48000.0, 96000, { silence, silence, silence, -6.0, silence, silence });
    LoudnessAnalyzer loudness;
    const auto record = analyse (loudness, lfeOnly);
    EXPECT_EQ (valueOf (record, "lufs_i"), silence);
    EXPECT_NEAR (valueOf (record, "true_peak_dbtp_ch3"), -6.0, 0.1);
    EXPECT_EQ (valueOf (record, "true_peak_dbtp_ch0"), silence);
    EXPECT_EQ (valueOf (record, "true_peak_dbtp"), valueOf (record, "true_peak_dbtp_ch3"));
}

// A block with fewer channels than prepared feeds silence to the missing ones; channels beyond
// the prepared count are ignored.
TEST (LoudnessAnalyzer, BlockChannelCountDiffersFromPrepared)
{
    const auto mono = tones (48000.0, 480000, { -23.0 });
    LoudnessAnalyzer stereo;
    stereo.prepare (48000.0, 2);
    test::feedBlocks (stereo, mono, 65536);
    TrackRecord a;
    stereo.finalise (a);
    EXPECT_NEAR (valueOf (a, "lufs_i"), -26.0, loudnessTolerance);
    EXPECT_EQ (valueOf (a, "true_peak_dbtp_ch1"), silence);

    const auto rightOnly = tones (48000.0, 96000, { silence, -6.0 });
    LoudnessAnalyzer single;
    single.prepare (48000.0, 1);
    test::feedBlocks (single, rightOnly, 65536);
    TrackRecord b;
    single.finalise (b);
    EXPECT_EQ (valueOf (b, "lufs_i"), silence);
    EXPECT_EQ (b.find ("true_peak_dbtp_ch1"), nullptr);
}

// A rate the library cannot take leaves the analyzer without a state: it measures nothing and
// writes nothing, not even the trace. The same holds before the first prepare().
TEST (LoudnessAnalyzer, NoStateWritesNothing)
{
    const auto audio = tones (48000.0, 9600, { -6.0, -6.0 });
    juce::AudioBuffer<float> block (2, 9600);
    for (int c = 0; c < 2; ++c)
        block.copyFrom (c, 0, audio.channels[static_cast<size_t> (c)].data(), 9600);

    for (double badRate : { 0.0, -48000.0, 0.4, std::nan ("") })
    {
        SCOPED_TRACE (badRate);
        LoudnessAnalyzer loudness;
        loudness.prepare (badRate, 2);
        EXPECT_FALSE (loudness.hasState());
        loudness.process (block, 0);
        TrackRecord record;
        record.momentaryLufs = { -12.0f };
        loudness.finalise (record);
        EXPECT_TRUE (record.measurements.empty());
        EXPECT_EQ (record.momentaryLufs, std::vector<float> { -12.0f });
    }

    LoudnessAnalyzer unprepared;
    EXPECT_FALSE (unprepared.hasState());
    unprepared.process (block, 0);
    TrackRecord record;
    unprepared.finalise (record);
    EXPECT_TRUE (record.measurements.empty());
}

// prepare() again releases the old state and starts afresh.
TEST (LoudnessAnalyzer, PrepareAgainStartsFromScratch)
{
    LoudnessAnalyzer loudness;
    analyse (loudness, tones (48000.0, 96000, { -10.0, -10.0 }));
    const auto record = analyse (loudness, tones (44100.0, 44100, { silence, silence }));
    EXPECT_EQ (valueOf (record, "lufs_i"), silence);
    EXPECT_EQ (valueOf (record, "lufs_m_max"), silence);
    EXPECT_EQ (valueOf (record, "true_peak_dbtp"), silence);
    EXPECT_EQ (record.momentaryLufs.size(), 10u);
}

} // namespace
} // namespace kst
