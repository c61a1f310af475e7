#include "dsp/Resampler.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kst
{
namespace
{

std::vector<double> toDouble (const std::vector<float>& v)
{
    return { v.begin(), v.end() };
}

struct RateCase
{
    double inRate;
    double outRate;
};

class ResamplerRates : public ::testing::TestWithParam<RateCase>
{
};

// A 1 kHz sine is far inside every pass band: the converted samples must lie on the same sine
// evaluated at the new rate, with the same phase (no delay) and level.
TEST_P (ResamplerRates, SineKeepsFrequencyLevelAndTiming)
{
    const auto [inRate, outRate] = GetParam();
    SCOPED_TRACE (juce::String (inRate) + " -> " + juce::String (outRate));

    const double frequency = 1000.0;
    const double peakDb = -6.0;
    const size_t inFrames = (size_t) (2.0 * inRate);
    const auto input = test::sine (frequency, inRate, inFrames, peakDb);

    Resampler resampler (inRate, outRate);
    ASSERT_TRUE (resampler.isValid()) << resampler.getError();

    std::vector<float> output;
    const auto produced = resampler.process (toDouble (input).data(), input.size(), output);
    EXPECT_EQ (produced, output.size());
    EXPECT_TRUE (resampler.getError().isEmpty());

    // Never flushed: shorter than the ideal length by the converter's delay, which is a few
    // milliseconds, never more than 50 ms.
    const double ideal = (double) inFrames * outRate / inRate;
    EXPECT_LE ((double) output.size(), std::ceil (ideal));
    EXPECT_GE ((double) output.size(), ideal - 0.05 * outRate);

    const auto expected = test::sine (frequency, outRate, output.size(), peakDb);
    const auto peak = (float) test::dbToGain (peakDb);

    // Skip the start, where the converter sees the abrupt onset of the sine.
    const size_t skip = (size_t) (0.05 * outRate);
    ASSERT_GT (output.size(), skip * 4);
    double maxError = 0.0, maxLevel = 0.0;
    for (size_t i = skip; i < output.size(); ++i)
    {
        maxError = std::max (maxError, (double) std::abs (output[i] - expected[i]));
        maxLevel = std::max (maxLevel, (double) std::abs (output[i]));
    }

    EXPECT_LT (maxError, 1e-5); // below -100 dBFS
    EXPECT_NEAR (maxLevel, peak, 1e-4);
}

INSTANTIATE_TEST_SUITE_P (Rates, ResamplerRates,
                          ::testing::Values (RateCase { 44100.0, 48000.0 }, RateCase { 48000.0, 44100.0 },
                                             RateCase { 48000.0, 96000.0 }, RateCase { 96000.0, 44100.0 },
                                             RateCase { 48000.0, 48000.0 }));

// The null test feeds one second at a time; pieces must give the same samples as one pass.
TEST (Resampler, PiecesGiveTheSameOutputAsOnePass)
{
    const auto noise = test::pinkNoise (3 * 44100, 7);
    const auto input = toDouble (noise);

    Resampler whole (44100.0, 48000.0);
    std::vector<float> once;
    whole.process (input.data(), input.size(), once);

    Resampler pieces (44100.0, 48000.0);
    std::vector<float> streamed;
    const size_t sizes[] = { 1, 999, 44100, 17, 30000 };
    size_t at = 0;
    for (size_t i = 0; at < input.size(); ++i)
    {
        const auto n = std::min (sizes[i % 5], input.size() - at);
        pieces.process (input.data() + at, n, streamed);
        at += n;
    }

    ASSERT_EQ (streamed.size(), once.size());
    for (size_t i = 0; i < once.size(); ++i)
        ASSERT_NEAR (streamed[i], once[i], 1e-6f) << "sample " << i;
}

TEST (Resampler, EmptyInputDeliversNothingAndDoesNotEndTheStream)
{
    Resampler resampler (44100.0, 48000.0);
    std::vector<float> output;
    EXPECT_EQ (resampler.process (nullptr, 0, output), 0u);
    EXPECT_TRUE (output.empty());

    const auto input = toDouble (test::sine (440.0, 44100.0, 44100));
    resampler.process (input.data(), input.size(), output);
    EXPECT_GT (output.size(), 40000u);
    EXPECT_TRUE (resampler.getError().isEmpty());
}

TEST (Resampler, InvalidRatesGiveAnInvalidConverter)
{
    const std::pair<double, double> cases[] = { { 0.0, 48000.0 }, { 48000.0, -1.0 }, { std::nan (""), 48000.0 }, { 48000.0, INFINITY } };
    for (const auto& [in, out] : cases)
    {
        SCOPED_TRACE (juce::String (in) + " -> " + juce::String (out));
        Resampler resampler (in, out);
        EXPECT_FALSE (resampler.isValid());
        EXPECT_TRUE (resampler.getError().isNotEmpty());

        const double samples[] = { 0.5, 0.25 };
        std::vector<float> output;
        EXPECT_EQ (resampler.process (samples, 2, output), 0u);
        EXPECT_TRUE (output.empty());
    }
}

} // namespace
} // namespace kst
