#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kst
{

/** How much each channel counts in the loudness sum of ITU-R BS.1770, by where its speaker
    stands: the low-frequency effects channels not at all; the surround channels at the sides of
    the listener (azimuth 60 to 120 degrees) 1.41 times (+1.5 dB); every other channel (front,
    centre, wide, height, behind the listener, or a channel whose speaker is not named) once.

    Which channels stand at the sides follows from the whole layout: the side pair where the
    layout has one; otherwise its back pair (a 5.1 or quadraphonic file whose mask names the back
    speakers means its only surrounds, which stand at the sides); otherwise, with neither pair, a
    back centre that is the only surround channel. With a side pair, the back channels stand
    behind the listener and count once (the rears of 7.1, the back centre of 6.1). */
struct ChannelWeights
{
    enum class Kind
    {
        excluded, ///< weight 0: LFE
        once,     ///< weight 1: front, behind, height or unnamed
        surround  ///< weight 1.41: at the sides
    };

    /** The weight of the surround channels (+1.5 dB in power). */
    static constexpr double surroundWeight = 1.41;

    /** The kind of each of `numChannels` channels (at least one). `layout` is the file's own
        layout, one speaker per channel in channel order; when it does not describe exactly
        `numChannels` channels, the usual layout for that count is taken: mono, stereo, L R C,
        quadraphonic, 5.0, 5.1, 7.0 and 7.1 (L R C LFE, the sides, the rears) for 1 to 8
        channels, and channels of no named speaker beyond that. */
    static std::vector<Kind> of (const juce::AudioChannelSet& layout, int numChannels);

    /** The weight of each of `numChannels` channels, as `of` finds their kinds. */
    static std::vector<double> weightsOf (const juce::AudioChannelSet& layout, int numChannels);

    /** The loudness weight of a kind: 0, 1 or surroundWeight. */
    static double weightOf (Kind kind) noexcept;
};

} // namespace kst
