#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kst
{

/** How much each channel counts in the loudness sum of ITU-R BS.1770, by the speaker it feeds:
    the low-frequency effects channels not at all, every surround channel (side, back and rear,
    left, right and centre) 1.41 times (+1.5 dB), every other channel (front, centre, wide,
    height, or a channel whose speaker is not named) once. */
struct ChannelWeights
{
    enum class Kind
    {
        excluded, ///< weight 0: LFE
        front,    ///< weight 1
        surround  ///< weight 1.41
    };

    /** The weight of the surround channels (+1.5 dB in power). */
    static constexpr double surroundWeight = 1.41;

    /** The kind of each of `numChannels` channels (at least one). `layout` is the file's own
        layout, one speaker per channel in channel order; when it does not describe exactly
        `numChannels` channels, the usual layout for that count is taken: mono, stereo, L R C,
        quadraphonic, 5.0, 5.1, 7.0 and 7.1 (L R C LFE, the sides, the rears) for 1 to 8
        channels, and channels of no named speaker beyond that. */
    static std::vector<Kind> of (const juce::AudioChannelSet& layout, int numChannels);

    /** The loudness weight of a kind: 0, 1 or surroundWeight. */
    static double weightOf (Kind kind) noexcept;
};

} // namespace kst
