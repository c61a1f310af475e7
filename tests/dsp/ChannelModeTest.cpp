/*
 * Tests kst::applyChannelMode and kst::toString on small hand-built JUCE float buffers. makeBuffer
 * fills a buffer from per-channel vectors, expectChannel checks one channel frame by frame, and
 * negated builds the polarity-flipped expectation. Each case builds a fresh buffer from inL, inR
 * and inC, applies a mode cast from an int, then checks every channel. Ints outside 0 to 4 are
 * cast in as well, and they read back as stereo and leave the buffer unchanged.
 */
#include "dsp/ChannelMode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using kst::ChannelMode;

const std::vector<float> inL { 1.0f, 0.5f, -0.25f, 0.0f };
const std::vector<float> inR { 0.25f, -0.5f, 1.0f, -1.0f };
const std::vector<float> inC { 0.1f, 0.2f, 0.3f, 0.4f };

juce::AudioBuffer<float> makeBuffer (const std::vector<std::vector<float>>& channels)
{
    // The frame count comes from the first channel only, so every inner vector must be at least
    // that long; an empty list gives a buffer with no channels and no frames.
    const int numSamples = channels.empty() ? 0 : static_cast<int> (channels.front().size());
    juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()), numSamples);
    for (size_t ch = 0; ch < channels.size(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (static_cast<int> (ch), i, channels[ch][static_cast<size_t> (i)]);
    return buffer;
}

void expectChannel (const juce::AudioBuffer<float>& buffer, int ch, const std::vector<float>& expected)
{
    SCOPED_TRACE ("channel " + std::to_string (ch));
    ASSERT_EQ (buffer.getNumSamples(), static_cast<int> (expected.size()));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        EXPECT_FLOAT_EQ (buffer.getSample (ch, i), expected[static_cast<size_t> (i)]) << "frame " << i;
}

// Takes its argument by value, so the shared input vectors stay untouched.
std::vector<float> negated (std::vector<float> v)
{
    for (auto& x : v)
        x = -x;
    return v;
}

} // namespace

// Three channels: the first two carry the mode, the third shows which modes leave later
// channels alone (all but polarity).
TEST (ChannelMode, AppliesEveryModeToAThreeChannelBuffer)
{
    // Mono is (L+R)/2 per frame, for example (1.0 + 0.25) / 2 = 0.625 and (0.0 - 1.0) / 2 = -0.5,
    // written to both of the first two channels.
    const std::vector<float> mono { 0.625f, 0.0f, 0.375f, -0.5f };
    // The difference is (L-R)/2 per frame, for example (1.0 - 0.25) / 2 = 0.375 and (-0.25 - 1.0)
    // / 2 = -0.625, also written to both channels.
    const std::vector<float> diff { 0.375f, 0.5f, -0.625f, 0.5f };

    struct Case
    {
        int mode;
        std::vector<float> l, r, c;
    };
    const std::vector<Case> cases {
        { 0, inL, inR, inC },
        { 1, mono, mono, inC },
        { 2, diff, diff, inC },
        { 3, negated (inL), negated (inR), negated (inC) },
        { 4, inR, inL, inC },
        { 5, inL, inR, inC },
        { 7, inL, inR, inC },
        { -1, inL, inR, inC },
        { 1000, inL, inR, inC },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode));
        // The buffer is rebuilt for every case because applyChannelMode changes it in place.
        auto buffer = makeBuffer ({ inL, inR, inC });
        kst::applyChannelMode (buffer, static_cast<ChannelMode> (c.mode));
        expectChannel (buffer, 0, c.l);
        expectChannel (buffer, 1, c.r);
        expectChannel (buffer, 2, c.c);
    }
}

// A one-channel buffer has no pair to mix or exchange: only polarity changes it.
TEST (ChannelMode, OneChannelBufferChangesOnlyUnderPolarity)
{
    for (int mode : { 0, 1, 2, 3, 4, 5, -3 })
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        auto buffer = makeBuffer ({ inL });
        kst::applyChannelMode (buffer, static_cast<ChannelMode> (mode));
        expectChannel (buffer, 0, mode == 3 ? negated (inL) : inL);
    }
}

TEST (ChannelMode, EmptyAndClearedBuffersAreLeftAlone)
{
    for (int mode : { 0, 1, 2, 3, 4, 9 })
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));

        juce::AudioBuffer<float> noChannels;
        kst::applyChannelMode (noChannels, static_cast<ChannelMode> (mode));
        EXPECT_EQ (noChannels.getNumChannels(), 0);

        juce::AudioBuffer<float> noFrames (2, 0);
        kst::applyChannelMode (noFrames, static_cast<ChannelMode> (mode));
        EXPECT_EQ (noFrames.getNumSamples(), 0);

        juce::AudioBuffer<float> cleared (2, 8);
        cleared.clear();
        kst::applyChannelMode (cleared, static_cast<ChannelMode> (mode));
        EXPECT_EQ (cleared.getMagnitude (0, 8), 0.0f);
        // Only polarity is checked for keeping JUCE's cleared flag; the zero magnitude above is
        // checked for every mode.
        if (mode == 3)
        {
            EXPECT_TRUE (cleared.hasBeenCleared()); // polarity does not touch a silent buffer
        }
    }
}

TEST (ChannelMode, SwapTwiceAndPolarityTwiceRestoreTheBuffer)
{
    for (auto mode : { ChannelMode::swap, ChannelMode::polarity })
    {
        SCOPED_TRACE (kst::toString (mode));
        auto buffer = makeBuffer ({ inL, inR, inC });
        kst::applyChannelMode (buffer, mode);
        // Swap and negation each undo themselves, so a second pass must give back the input
        // exactly; mono and difference lose information and are not tested this way.
        kst::applyChannelMode (buffer, mode);
        expectChannel (buffer, 0, inL);
        expectChannel (buffer, 1, inR);
        expectChannel (buffer, 2, inC);
    }
}

TEST (ChannelMode, TextOfEveryValue)
{
    const std::vector<std::pair<int, std::string>> cases {
        { 0, "stereo" },
        { 1, "mono" },
        { 2, "L-R" },
        { 3, "polarity" },
        { 4, "swap" },
        { 5, "stereo" },
        { 7, "stereo" },
        { -1, "stereo" },
        { 2147483647, "stereo" },
    };
    for (const auto& [value, text] : cases)
    {
        SCOPED_TRACE ("value " + std::to_string (value));
        EXPECT_EQ (std::string (kst::toString (static_cast<ChannelMode> (value))), text);
    }
}
