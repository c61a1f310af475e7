#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kst::test
{

/** The largest mapped top-level window of the X display whose _NET_WM_PID is `pid`, or an
    invalid image when there is none: other programs on the same display stay out of the picture. */
juce::Image grabWindowOf (int pid);

/** Writes an image as PNG (parent folder created); false on failure. */
bool writePng (const juce::Image& image, const juce::File& file);

/** The number of distinct RGB values in an image (counted up to a few thousand). */
int distinctColours (const juce::Image& image);

} // namespace kst::test
