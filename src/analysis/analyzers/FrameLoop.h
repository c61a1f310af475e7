#pragma once

#include "analysis/analyzers/LevelMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace kst::levels
{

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
