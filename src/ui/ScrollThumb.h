#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kst::ui
{

/** Draws the thumb of a short band's vertical scroll bar over it, in the dim text colour: the
    framework draws no thumb on a bar shorter than about 52 pixels, so a scrolled band would not
    show that it scrolls. Nothing while the bar is hidden or has no range. */
void paintScrollThumb (juce::Graphics& g, const juce::ScrollBar& bar);

} // namespace kst::ui
