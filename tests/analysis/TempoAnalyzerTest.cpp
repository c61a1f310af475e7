/*
 * Checks TempoAnalyzer with pulse trains of known tempo, either single clicks or short decaying
 * noise bursts, and reads the 'bpm' and 'bpm_confidence' measurements that the harness's analyse
 * writes into a TrackRecord. Other cases cover input too short or too quiet to yield an onset
 * curve, the exact 64-value threshold, non-finite samples, the number of channels mixed, the
 * fallback for a bad sample rate, and reuse after prepare. Noisy input must still give a finite
 * tempo inside the searched lags. The static refineLag is tested directly on hand-made
 * autocorrelation values to pin down when a parabola may move the best lag.
 */
#include "analysis/analyzers/TempoAnalyzer.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace kst
{
namespace
{

using test::analyse;
using test::TestAudio;
using test::valueOf;

enum class Pulse
{
    click, // single-sample impulses
    noise  // 30 ms bursts of decaying white noise
};

/** A pulse train at `bpm` lasting `seconds`, the first beat after 50 ms. */
std::vector<float> pulseTrain (double bpm, double sampleRate, double seconds, Pulse pulse, uint32_t seed = 7)
{
    // The length is rounded to whole samples; the beat spacing stays fractional, e.g. 170 BPM at
    // 48 kHz is 16941.18 samples.
    const auto frames = static_cast<size_t> (std::lround (seconds * sampleRate));
    std::vector<float> out (frames, 0.0f);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    const double beat = 60.0 / bpm * sampleRate;
    // 30 ms is 1323 samples at 44.1 kHz and 1440 at 48 kHz.
    const auto burst = static_cast<size_t> (std::lround (0.03 * sampleRate));

    // The position accumulates as a double and is rounded only per pulse, so fractional beat
    // spacings do not drift over 20 s.
    for (double pos = 0.05 * sampleRate; pos < static_cast<double> (frames); pos += beat)
    {
        const auto start = static_cast<size_t> (std::lround (pos));
        if (pulse == Pulse::click)
        {
            // pos is below frames, but rounding can still give frames itself, so the index is
            // checked.
            if (start < frames)
                out[start] = 0.9f;
            continue;
        }
        for (size_t i = 0; i < burst && start + i < frames; ++i)
            out[start + i] = 0.8f * uniform (rng) * static_cast<float> (std::exp (-5.0 * i / burst));
    }
    return out;
}

// Moves the samples in as the only channel at the given rate.
TestAudio mono (std::vector<float> samples, double sampleRate)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    audio.channels.push_back (std::move (samples));
    return audio;
}

TEST (TempoAnalyzer, FindsTheTempoOfPulseTrains)
{
    struct Case
    {
        double bpm;
        double rate;
        Pulse pulse;
    };
    const Case cases[] = {
        { 120.0, 44100.0, Pulse::click },
        { 120.0, 48000.0, Pulse::noise },
        { 120.0, 44100.0, Pulse::noise },
        { 90.0, 44100.0, Pulse::click },
        { 90.0, 48000.0, Pulse::noise },
        { 140.0, 44100.0, Pulse::click },
        { 140.0, 48000.0, Pulse::noise },
        { 100.0, 96000.0, Pulse::noise },
        { 75.0, 44100.0, Pulse::click },
        { 170.0, 48000.0, Pulse::click },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM at " << c.rate << " Hz, "
                                         << (c.pulse == Pulse::click ? "clicks" : "noise bursts"));
        TempoAnalyzer tempo;
        // 20 s is 40 beats at 120 BPM, enough for a clear autocorrelation peak.
        const auto record = analyse (tempo, mono (pulseTrain (c.bpm, c.rate, 20.0, c.pulse), c.rate));

        // One lag step is about 2 % of the beat period; the parabola refines it well within that.
        EXPECT_NEAR (valueOf (record, "bpm"), c.bpm, 1.0);
        ASSERT_NE (record.find ("bpm"), nullptr);
        EXPECT_EQ (record.find ("bpm")->unit, "BPM");
        ASSERT_NE (record.find ("bpm_confidence"), nullptr);
        // The confidence carries an empty unit string, not a missing one.
        EXPECT_EQ (record.find ("bpm_confidence")->unit, "");
        EXPECT_GT (valueOf (record, "bpm_confidence"), 0.2);
        EXPECT_LE (valueOf (record, "bpm_confidence"), 1.0);
    }
}

TEST (TempoAnalyzer, SlowTempiAreNeverReportedBelowSixty)
{
    // 40 BPM beats 1.5 s apart lie beyond the longest lag (1.0 s).
    TempoAnalyzer tempo;
    const auto record = analyse (tempo, mono (pulseTrain (40.0, 44100.0, 30.0, Pulse::click), 44100.0));
    const double bpm = valueOf (record, "bpm");
    ASSERT_TRUE (std::isfinite (bpm));
    // A 40 BPM input must still give a finite value inside the searched range of about 60 to 200
    // BPM.
    EXPECT_GE (bpm, 59.0);
    EXPECT_LE (bpm, 201.0);
}

TEST (TempoAnalyzer, WritesNothingWithoutAnOnsetCurve)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
    };
    // 0.5 s at 44.1 kHz is 22050 samples, short of the 33280 needed for 64 flux values; the empty
    // case feeds no samples at all.
    const Case cases[] = {
        { "silence", test::silence (44100 * 10) },
        { "0.5 s of clicks", pulseTrain (120.0, 44100.0, 0.5, Pulse::click) },
        { "empty", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempoAnalyzer tempo;
        const auto record = analyse (tempo, mono (c.samples, 44100.0));
        EXPECT_EQ (record.find ("bpm"), nullptr);
        EXPECT_EQ (record.find ("bpm_confidence"), nullptr);
        // In each case nothing at all is written, not just the two tempo ids.
        EXPECT_TRUE (record.measurements.empty());
    }
}

TEST (TempoAnalyzer, SixtyFourFramesAreEnough)
{
    // 1024 + 63 * 512 samples give exactly 64 flux values; one sample fewer gives 63.
    const std::vector<size_t> clicks { 100, 11025, 22050, 33000 };
    for (const size_t frames : { size_t (1024 + 63 * 512), size_t (1024 + 63 * 512 - 1) })
    {
        SCOPED_TRACE (frames);
        TempoAnalyzer tempo;
        const auto record = analyse (tempo, mono (test::impulses (frames, clicks), 44100.0));
        // The tempo is present exactly when the length reaches 64 flux values.
        EXPECT_EQ (record.find ("bpm") != nullptr, frames == 1024 + 63 * 512);
    }
}

TEST (TempoAnalyzer, NonFiniteSamplesCountAsZero)
{
    auto clean = pulseTrain (120.0, 44100.0, 10.0, Pulse::noise);
    auto dirty = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    // Every 997th sample becomes NaN, +inf or -inf in turn, and the clean copy is zeroed at the
    // same places, so equal results mean bad samples were read as zero.
    for (size_t i = 0; i < dirty.size(); i += 997)
    {
        dirty[i] = bad[(i / 997) % 3];
        clean[i] = 0.0f;
    }

    TempoAnalyzer a, b;
    const auto expected = analyse (a, mono (clean, 44100.0));
    const auto record = analyse (b, mono (dirty, 44100.0));
    ASSERT_TRUE (std::isfinite (valueOf (record, "bpm")));
    // Compared exactly, not within a tolerance.
    EXPECT_EQ (valueOf (record, "bpm"), valueOf (expected, "bpm"));
    EXPECT_EQ (valueOf (record, "bpm_confidence"), valueOf (expected, "bpm_confidence"));
}

TEST (TempoAnalyzer, MixesOnlyTheChannelsItWasPreparedFor)
{
    const auto beat = pulseTrain (120.0, 44100.0, 10.0, Pulse::click);

    // Stereo with the beat on one side only: the mix halves it, the tempo stays.
    TestAudio stereo;
    stereo.sampleRate = 44100.0;
    stereo.channels = { beat, test::silence (beat.size()) };
    TempoAnalyzer both;
    EXPECT_NEAR (valueOf (analyse (both, stereo), "bpm"), 120.0, 1.0);

    // Prepared for one channel, a second channel of other beats is ignored.
    TestAudio extra;
    extra.sampleRate = 44100.0;
    extra.channels = { beat, pulseTrain (90.0, 44100.0, 10.0, Pulse::noise) };
    TempoAnalyzer monoOnly, reference;
    // Prepared for one channel, so the 90 BPM bursts on the second channel must leave the result
    // equal to the mono reference.
    monoOnly.prepare (44100.0, 1);
    test::feedBlocks (monoOnly, extra, 65536);
    TrackRecord record;
    monoOnly.finalise (record);
    EXPECT_EQ (valueOf (record, "bpm"), valueOf (analyse (reference, mono (beat, 44100.0)), "bpm"));
}

TEST (TempoAnalyzer, RateNotAboveZeroCountsAsFortyEightKilohertz)
{
    const auto audio = mono (pulseTrain (120.0, 48000.0, 10.0, Pulse::click), 48000.0);
    TempoAnalyzer reference;
    const auto expected = analyse (reference, audio);

    // Zero, negative and NaN rates must all give exactly the tempo measured at 48 kHz.
    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        TempoAnalyzer tempo;
        tempo.prepare (rate, 1);
        test::feedBlocks (tempo, audio, 65536);
        TrackRecord record;
        tempo.finalise (record);
        EXPECT_EQ (valueOf (record, "bpm"), valueOf (expected, "bpm"));
    }
}

TEST (TempoAnalyzer, PrepareStartsAfresh)
{
    const auto first = mono (pulseTrain (90.0, 44100.0, 8.0, Pulse::noise), 44100.0);
    const auto second = mono (pulseTrain (140.0, 44100.0, 8.0, Pulse::click), 44100.0);

    TempoAnalyzer reused, fresh;
    analyse (reused, first);
    // The second run on a reused analyzer must equal a fresh one exactly, so nothing from the 90
    // BPM run may remain.
    const auto record = analyse (reused, second);
    const auto expected = analyse (fresh, second);
    EXPECT_EQ (valueOf (record, "bpm"), valueOf (expected, "bpm"));
    EXPECT_EQ (valueOf (record, "bpm_confidence"), valueOf (expected, "bpm_confidence"));
}

TEST (TempoAnalyzer, NoisyMaterialGivesAFiniteTempoInRange)
{
    // Whatever the onset curve, the reported tempo stays within the searched lags.
    for (uint32_t seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE (seed);
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> gain (0.0f, 1.0f);
        auto samples = test::whiteNoise (44100 * 6, seed, -6.0);
        float g = 1.0f;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            // A new random gain every 2000 samples (about 45 ms) makes irregular onsets with no
            // steady tempo.
            if (i % 2000 == 0)
                g = gain (rng);
            samples[i] *= g;
        }
        TempoAnalyzer tempo;
        const auto record = analyse (tempo, mono (samples, 44100.0));
        const double bpm = valueOf (record, "bpm");
        ASSERT_TRUE (std::isfinite (bpm));
        EXPECT_GE (bpm, 59.0);
        // The upper bound leaves a little room above 200 BPM for the parabolic refinement.
        EXPECT_LE (bpm, 206.0);
        EXPECT_GE (valueOf (record, "bpm_confidence"), 0.0);
        EXPECT_LE (valueOf (record, "bpm_confidence"), 1.0);
    }
}

TEST (TempoAnalyzer, RefinedTempoStaysWithinTheSearchedLags)
{
    // At 2000 Hz a frame lasts 0.256 s and only the lags 1..4 are searched (234 down to 58.6
    // BPM). Noise pulsing smoothly at 225 BPM makes lag 2 win on a slope whose parabola peaks
    // beyond lag 4, i.e. below the slowest searched tempo; the lag then stays whole.
    constexpr double rate = 2000.0;
    auto samples = test::whiteNoise (static_cast<size_t> (rate * 60), 3, -6.0);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] *= static_cast<float> (0.5 + 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * 225.0 / 60.0 * i / rate));

    TempoAnalyzer tempo;
    const auto record = analyse (tempo, mono (samples, rate));
    const double dt = 512.0 / rate;
    // dt = 512 / 2000 = 0.256 s, so lag 2 is 60 / 0.512 = 117.1875 BPM exactly, the whole lag
    // unrefined.
    EXPECT_NEAR (valueOf (record, "bpm"), 60.0 / (2 * dt), 1e-9);
}

// The best lag is refined between whole lags only at a peak of the autocorrelation, where the
// parabola's vertex lies within half a lag. On a slope (the preferred-range boost can make a
// lag win there) the vertex of a nearly straight run lies lags away, and moving there would
// turn a beatless estimate of 120.2 BPM into 101.3.
TEST (TempoAnalyzer, RefinesTheLagOnlyAtAPeak)
{
    struct Case
    {
        const char* what;
        double before, at, after;
        int lag;
        double expected;
    };
    const Case cases[] = {
        { "peak, vertex to the right", 0.40, 0.50, 0.45, 10, 10.0 + 0.5 * (0.40 - 0.45) / (0.40 - 1.00 + 0.45) },
        { "peak, vertex to the left", 0.45, 0.50, 0.40, 10, 10.0 + 0.5 * (0.45 - 0.40) / (0.45 - 1.00 + 0.40) },
        { "symmetric peak", 0.30, 0.50, 0.30, 10, 10.0 },
        { "rising slope that bends", 0.300, 0.320, 0.335, 10, 10.0 },
        { "falling slope that bends", 0.335, 0.320, 0.300, 10, 10.0 },
        { "straight slope", 0.30, 0.31, 0.32, 10, 10.0 },
        { "flat", 0.20, 0.20, 0.20, 10, 10.0 },
        { "valley", 0.40, 0.20, 0.40, 10, 10.0 },
        { "shortest searched lag", 0.40, 0.50, 0.45, 4, 4.0 },
        { "longest searched lag", 0.40, 0.50, 0.45, 20, 20.0 },
    };
    constexpr int minLag = 4;
    constexpr int maxLag = 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every other lag is zero; the guards keep the neighbours inside the vector.
        std::vector<double> ac (maxLag + 1, 0.0);
        ac[static_cast<size_t> (c.lag)] = c.at;
        if (c.lag > 0)
            ac[static_cast<size_t> (c.lag - 1)] = c.before;
        if (c.lag < maxLag)
            ac[static_cast<size_t> (c.lag + 1)] = c.after;
        const double refined = TempoAnalyzer::refineLag (ac, c.lag, minLag, maxLag);
        EXPECT_NEAR (refined, c.expected, 1e-12);
        // Whatever the case, the refined lag never moves more than half a lag.
        EXPECT_LE (std::abs (refined - c.lag), 0.5);
    }
}

TEST (TempoAnalyzer, Name)
{
    TempoAnalyzer tempo;
    // The analyzer's name is the string "tempo".
    EXPECT_STREQ (tempo.name(), "tempo");
}

} // namespace
} // namespace kst
