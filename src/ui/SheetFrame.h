#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kst::ui::sheet
{
/** The frame shared by the reference sheets (shortcuts, delivery reference): a 1 px hairline
    border, a 30 px header band (clamped to the height) with the title in the dim bold label face,
    inset by `margin`; the close button top right and the scrolling body below the header. */
void paintFrame (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title, int margin);

struct Layout
{
    juce::Rectangle<int> closeButton; ///< inside the 30 px box at the header's right end
    juce::Rectangle<int> viewport;    ///< inside the border, below the header
};

/** Where the close button and the body's viewport go in `bounds`; never negative sizes. */
Layout layout (juce::Rectangle<int> bounds);
} // namespace kst::ui::sheet
