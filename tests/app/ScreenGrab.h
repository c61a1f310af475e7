#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kst::test
{

/** The whole screen of the X display named by DISPLAY, or an invalid image. */
juce::Image grabScreen();

/** Writes an image as PNG (parent folder created); false on failure. */
bool writePng (const juce::Image& image, const juce::File& file);

/** The number of distinct RGB values in an image (counted up to a few thousand). */
int distinctColours (const juce::Image& image);

} // namespace kst::test
