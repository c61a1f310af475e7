#pragma once

#include "analysis/analyzers/LevelMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace kst::levels
{

/** The rate an analyzer assumes when it is prepared with one that is not above 0. */
inline constexpr double defaultSampleRate = 48000.0;

/** The sample rate (Hz) an analyzer works at: `sampleRate` when it is above 0, otherwise
    (0, negative or NaN) defaultSampleRate. Window and block lengths derived from the rate
    come from this value. */
inline double usableRate (double sampleRate) noexcept
{
    return sampleRate > 0.0 ? sampleRate : defaultSampleRate;
}

/** Calls perChannel (c, samples, numFrames) for every channel c of `block` in order that an
    analyzer prepared for `preparedChannels` channels reads: the first preparedChannels of them
    the block has. `samples` is the channel's raw data (non-finite samples included). Does
    nothing for an empty block or when no channel is read. */
template <typename PerChannel>
inline void forEachChannel (const juce::AudioBuffer<float>& block, int preparedChannels, PerChannel&& perChannel)
{
    const int n = block.getNumSamples();
    const int k = std::min (preparedChannels, block.getNumChannels());
    if (n < 1 || k < 1)
        return;
    for (int c = 0; c < k; ++c)
        perChannel (c, block.getReadPointer (c), n);
}

/** The channels of one block that an analyzer prepared for `numChannels` channels reads: the
    first numChannels of them the block has. */
struct FrameView
{
    const float* const* channels = nullptr;
    int numChannels = 0; ///< min (prepared channels, block channels); may be 0

    /** Sample `i` of channel `c` (< numChannels), non-finite as 0. */
    float sample (int c, int i) const noexcept { return finiteOrZero (channels[c][i]); }

    /** The mono mix of frame `i` (see monoMix()). */
    float mono (int i) const noexcept { return monoMix (channels, numChannels, i); }

    /** The mean over the channels of the squared samples of frame `i`, in double precision
        (non-finite samples count as 0); 0 when there is no channel. */
    double meanSquare (int i) const noexcept
    {
        if (numChannels < 1)
            return 0.0;
        double sum = 0.0;
        for (int c = 0; c < numChannels; ++c)
        {
            const double x = sample (c, i);
            sum += x * x;
        }
        return sum / numChannels;
    }
};

/** Calls perFrame (view, i) for every frame i of `block` in order, `view` holding the block's
    first `preparedChannels` channels (fewer when the block has fewer). Does nothing for an
    empty block. */
template <typename PerFrame>
inline void forEachFrame (const juce::AudioBuffer<float>& block, int preparedChannels, PerFrame&& perFrame)
{
    const int n = block.getNumSamples();
    if (n < 1)
        return;
    const FrameView view { block.getArrayOfReadPointers(), std::min (preparedChannels, block.getNumChannels()) };
    for (int i = 0; i < n; ++i)
        perFrame (view, i);
}

} // namespace kst::levels
