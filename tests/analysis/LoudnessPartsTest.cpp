#include "analysis/analyzers/LoudnessParts.h"
#include "analysis/analyzers/ChannelWeights.h"

#include "Signals.h"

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

struct LibraryState
{
    explicit LibraryState (unsigned int channels, unsigned long rate, int mode)
        : state (ebur128_init (channels, rate, mode))
    {
    }
    ~LibraryState()
    {
        if (state != nullptr)
            ebur128_destroy (&state);
    }
    ebur128_state* state;
};

/** Channels of programme with level changes and a stretch of digital silence, every channel at
    its own level, so that the windows see rises, falls, zero energy and the channel weights. */
std::vector<std::vector<float>> programme (double rate, int numChannels, size_t frames)
{
    std::vector<std::vector<float>> channels;
    for (int c = 0; c < numChannels; ++c)
    {
        auto x = test::pinkNoise (frames, 11u + static_cast<uint32_t> (c), -6.0 - 3.0 * c);
        const auto tone = test::sine (997.0, rate, frames, -12.0);
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double> (i) / rate;
            const float gain = t < 2.0 ? 1.0f : t < 6.0 ? 0.0f
                                            : t < 7.0   ? 0.05f
                                                        : 0.7f;
            x[i] = gain * (0.5f * x[i] + 0.5f * tone[i]);
        }
        channels.push_back (std::move (x));
    }
    return channels;
}

std::vector<float> interleave (const std::vector<std::vector<float>>& channels, size_t start, size_t count)
{
    std::vector<float> out;
    out.reserve (count * channels.size());
    for (size_t i = start; i < start + count; ++i)
        for (const auto& channel : channels)
            out.push_back (channel[i]);
    return out;
}

// The sliding windows give the library's own momentary and short-term loudness after every
// piece (as far as a value can count: above -70 LUFS), at the common rates and channel layouts (mono,
// stereo, quadraphonic, 5.0 and 5.1, whose weights the library's default assignment gives too).
TEST (LoudnessWindows, MomentaryAndShortTermAgreeWithTheLibrary)
{
    struct Case
    {
        unsigned long rate;
        int channels;
    };
    const Case cases[] = { { 44100, 2 }, { 48000, 1 }, { 96000, 2 }, { 22050, 6 }, { 48000, 5 }, { 44100, 4 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        const auto frames = static_cast<size_t> (10.0 * static_cast<double> (c.rate));
        const auto audio = programme (static_cast<double> (c.rate), c.channels, frames);
        std::vector<const float*> pointers;
        for (const auto& channel : audio)
            pointers.push_back (channel.data());

        LibraryState library (static_cast<unsigned int> (c.channels), c.rate, EBUR128_MODE_S);
        ASSERT_NE (library.state, nullptr);
        LoudnessWindows windows;
        windows.prepare (c.rate, ChannelWeights::weightsOf (juce::AudioChannelSet::canonicalChannelSet (c.channels), c.channels));

        const size_t piece = 3001; // not a divisor of anything the windows use
        int compared = 0;
        for (size_t start = 0; start < frames; start += piece)
        {
            const size_t n = std::min (piece, frames - start);
            const auto frameData = interleave (audio, start, n);
            ebur128_add_frames_float (library.state, frameData.data(), n);
            windows.add (pointers.data(), c.channels, static_cast<int> (start), static_cast<int> (n));

            double momentary = 0.0, shortTerm = 0.0;
            ASSERT_EQ (ebur128_loudness_momentary (library.state, &momentary), EBUR128_SUCCESS);
            ASSERT_EQ (ebur128_loudness_shortterm (library.state, &shortTerm), EBUR128_SUCCESS);
            for (const auto& [ours, theirs] : { std::pair (windows.momentary(), momentary),
                                                std::pair (windows.shortTerm(), shortTerm) })
            {
                // Below the -70 LUFS floor every use of the values is the same, and the decay
                // of the filter into silence leaves last-bit dust that either sum may show.
                if (std::max (ours, theirs) > -70.0)
                    EXPECT_NEAR (ours, theirs, 1e-6) << "at " << start;
                else
                    EXPECT_LE (ours, -70.0) << "at " << start;
            }
            ++compared;
        }
        EXPECT_GT (compared, 50);
    }
}

} // namespace
} // namespace kst
