#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace kst
{

/** Listening mode applied to the programme after metering. Stored as a 32-bit integer; values
    outside 0..4 behave as stereo. */
enum class ChannelMode : int32_t
{
    stereo = 0,         ///< unchanged
    mono = 1,           ///< both channels (L + R) / 2
    leftMinusRight = 2, ///< both channels (L - R) / 2
    polarity = 3,       ///< every channel inverted
    swap = 4            ///< left and right exchanged
};

/** Applies `mode` to `buffer` in place (audio thread: no allocation, no lock).

    - polarity: every channel is multiplied by -1; a buffer with no channels or one flagged as
      silent is left unchanged.
    - mono, L-R and swap work on the first two channels only; later channels are untouched, and a
      buffer with fewer than two channels is left unchanged.
    - stereo and any undefined value leave the buffer unchanged. */
void applyChannelMode (juce::AudioBuffer<float>& buffer, ChannelMode mode) noexcept;

/** "mono", "L-R", "polarity", "swap"; "stereo" for 0 and for any undefined value. The returned
    pointer is to static text. */
const char* toString (ChannelMode mode) noexcept;

} // namespace kst
