#include "analysis/analyzers/TruePeakMeter.h"

#include "Signals.h"
#include "TruePeakCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kst
{
namespace
{

constexpr double pi = 3.14159265358979323846;

double toDb (double linear)
{
    return 20.0 * std::log10 (linear);
}

double measure (double sampleRate, const std::vector<float>& samples)
{
    TruePeakMeter meter;
    meter.prepare (sampleRate);
    meter.add (samples.data(), static_cast<int> (samples.size()));
    return meter.peak();
}

// EBU Tech 3341's true-peak cases read their true peak within +0.2 / -0.4 dB at every rate,
// with four-times oversampling below 96 kHz, twice below 192 kHz and none from there on.
TEST (TruePeakMeter, Tech3341CasesReadWithinTolerance)
{
    for (const double rate : test::truePeakCaseRates())
    {
        for (const auto& c : test::truePeakCases (rate))
        {
            SCOPED_TRACE (c.name);
            const auto tone = test::sine (c.frequencyHz, rate, static_cast<size_t> (rate), c.peakDbtp, c.phaseRad);
            const double read = toDb (measure (rate, tone));
            EXPECT_LE (read, c.peakDbtp + test::truePeakOverTolerance);
            EXPECT_GE (read, c.peakDbtp - test::truePeakUnderTolerance);
        }
    }
}

// A steady tone anywhere in the audio band, at any phase, never reads more than a few
// hundredths of a dB above its peak (an interpolator with too short or too early a cut-off
// lets the tone's mirror image through and reads high: +0.33 dB near 15 kHz), and reads low by
// no more than the four-times grid allows: a peak midway between two interpolated points is
// cos (pi f / 4 fs) of the tone's peak.
TEST (TruePeakMeter, SteadyTonesAcrossTheBandReadTheirPeak)
{
    constexpr double level = -6.0;
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (double f = 500.0; f <= 0.42 * rate; f += 250.0)
        {
            const double grid = toDb (std::cos (pi * f / (4.0 * rate)));
            for (double phase = 0.0; phase < 2.0 * pi; phase += pi / 12.0)
            {
                SCOPED_TRACE (testing::Message() << f << " Hz at " << rate << " Hz, phase " << phase);
                const double read = toDb (measure (rate, test::sine (f, rate, 4800, level, phase)));
                ASSERT_LE (read, level + 0.05);
                ASSERT_GE (read, level + grid - 0.05);
            }
        }
    }
}

// The reading is the same to the last bit however the stream is cut into blocks, and each
// add() returns the largest value it completed, so the largest return is the peak.
TEST (TruePeakMeter, SameWhateverTheCut)
{
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        const auto frames = static_cast<size_t> (rate / 2.0);
        auto x = test::sine (rate / 4.0, rate, frames, -3.0, 0.25 * pi);
        const auto noise = test::whiteNoise (frames, 5u, -20.0);
        for (size_t i = 0; i < frames; ++i)
            x[i] = 0.8f * x[i] + noise[i];

        const double whole = measure (rate, x);
        TruePeakMeter meter;
        meter.prepare (rate);
        const size_t pieces[] = { 1, 777, 4096, 13, 8, 9 };
        float largestReturned = 0.0f;
        size_t which = 0;
        for (size_t start = 0; start < frames;)
        {
            const size_t n = std::min (pieces[which++ % std::size (pieces)], frames - start);
            largestReturned = std::max (largestReturned, meter.add (x.data() + start, static_cast<int> (n)));
            start += n;
        }
        EXPECT_EQ (meter.peak(), whole);
        EXPECT_EQ (static_cast<double> (largestReturned), whole);
        EXPECT_GT (whole, 0.0);
    }
}

// A pair of equal samples in silence has its peak midway between them, near 4/pi of their level
// (2.1 dB above it; the interpolator's short sinc reads a little less). That reading is the same
// to the last bit wherever the pair falls in a block and however the stream is cut into blocks,
// at both rates that interpolate a point midway between two samples: the pair is moved over
// every place in a block (and in the meter's own chunks inside a long one).
TEST (TruePeakMeter, AnInterSamplePeakReadsTheSameWhereverItFallsInABlock)
{
    constexpr float level = 0.5f;
    const double ideal = level * 4.0 / pi;
    for (const double rate : { 48000.0, 96000.0 })
    {
        std::vector<float> alone (64, 0.0f);
        alone[30] = alone[31] = level;
        const double expected = measure (rate, alone);
        ASSERT_LE (expected, ideal);
        ASSERT_GE (toDb (expected), toDb (ideal) - 0.25);

        for (const int block : { 1, 7, 13, 64, 511, 512, 513, 1000, 4096 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, blocks of " << block);
            // Clear of both ends of the stream, whose points are not computed.
            constexpr int margin = 2 * TruePeakMeter::tapsPerPhase;
            const int span = std::min (block, 512) + margin;
            std::vector<float> x (static_cast<size_t> (margin + span + margin), 0.0f);
            for (int at = margin; at < margin + span; ++at)
            {
                std::fill (x.begin(), x.end(), 0.0f);
                x[static_cast<size_t> (at)] = level;
                x[static_cast<size_t> (at + 1)] = level;
                TruePeakMeter meter;
                meter.prepare (rate);
                float largestReturned = 0.0f;
                for (size_t start = 0; start < x.size(); start += static_cast<size_t> (block))
                {
                    const auto n = std::min (static_cast<size_t> (block), x.size() - start);
                    largestReturned = std::max (largestReturned, meter.add (x.data() + start, static_cast<int> (n)));
                }
                ASSERT_EQ (meter.peak(), expected) << "pair at sample " << at;
                ASSERT_EQ (static_cast<double> (largestReturned), expected) << "pair at sample " << at;
            }
        }
    }
}

TEST (TruePeakMeter, OversamplingByRate)
{
    struct Case
    {
        double rate;
        int factor;
    };
    const Case cases[] = { { 44100.0, 4 }, { 48000.0, 4 }, { 88200.0, 4 }, { 96000.0, 2 }, { 176400.0, 2 }, { 192000.0, 1 }, { 384000.0, 1 }, { 0.0, 4 }, { -1.0, 4 } };
    for (const auto& c : cases)
        EXPECT_EQ (TruePeakMeter::oversamplingFor (c.rate), c.factor) << c.rate;
}

// Where the stream starts or ends it is cut: the points next to a cut are not computed, so a
// level held from the first sample to the last reads that level, not the ringing a step from
// silence would have. Without oversampling the reading is the sample peak.
TEST (TruePeakMeter, TheEndsOfTheStreamAreNotRinging)
{
    for (const double rate : { 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        const std::vector<float> held (1000, -0.9f);
        EXPECT_FLOAT_EQ (static_cast<float> (measure (rate, held)), 0.9f);

        // The same step inside the stream rings as the waveform does.
        std::vector<float> step (2000, 0.0f);
        std::fill (step.begin() + 1000, step.end(), 0.9f);
        if (TruePeakMeter::oversamplingFor (rate) > 1)
            EXPECT_GT (measure (rate, step), 0.95);
        else
            EXPECT_FLOAT_EQ (static_cast<float> (measure (rate, step)), 0.9f);
    }
}

// Non-finite samples count as silence; null samples add silence; reset() forgets the past.
TEST (TruePeakMeter, NonFiniteSamplesSilenceAndReset)
{
    TruePeakMeter meter;
    meter.prepare (48000.0);
    std::vector<float> x (100, 0.0f);
    x[50] = std::numeric_limits<float>::quiet_NaN();
    x[60] = std::numeric_limits<float>::infinity();
    EXPECT_EQ (meter.add (x.data(), 100), 0.0f);
    EXPECT_EQ (meter.add (nullptr, 100), 0.0f);
    EXPECT_EQ (meter.peak(), 0.0);

    const auto tone = test::sine (1000.0, 48000.0, 4800, -6.0);
    meter.add (tone.data(), 4800);
    EXPECT_NEAR (toDb (meter.peak()), -6.0, 0.01);
    meter.reset();
    EXPECT_EQ (meter.peak(), 0.0);
    EXPECT_EQ (meter.add (nullptr, 100), 0.0f);
}

} // namespace
} // namespace kst
