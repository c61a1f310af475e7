#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>

/** The inspector's spectrogram image of a whole file: computed on a worker thread, once per
    track and request, at a fixed resolution that the view only stretches when zooming. */
namespace kst::ui::spectrogram
{

inline constexpr int imageWidth = 1024; ///< columns, spread evenly over the file
inline constexpr int imageHeight = 256; ///< rows, Nyquist at the top, 20 Hz at the bottom

/** The colour of a level (0 ... 1): the background token blended towards the warn token by
    0.85 x level, then towards white by (level - 0.85) / 0.15 above 0.85. */
juce::Colour colourOf (float level) noexcept;

/** Renders the spectrogram of everything a reader holds into a 1024 x 256 RGB image.

    Column c analyses the 4096 frames starting at floor(c / 1024 x length), kept within
    0 ... max(length, 4096) - 4096 (frames past the end read as zeros), as the mean of all
    channels (see SpectrogramColumn). Every column's buffer is cleared before its read, and a
    read that fails leaves the column silent (black), never holding an earlier column's audio.

    Gives a null image when the reader has no channels, or when `isStale` (asked before the
    first read and before every column; may be empty) returns true. Runs on any thread; the
    reader is used by this call only. */
juce::Image render (juce::AudioFormatReader& reader, const std::function<bool()>& isStale);

} // namespace kst::ui::spectrogram
