#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kst::ui::sheet
{
/** The scrolling sheet of a reference panel: a plain component that paints through paintFn when
    it is set. */
class Body : public juce::Component
{
public:
    std::function<void (juce::Graphics&)> paintFn;

    void paint (juce::Graphics& g) override;
};

/** Sets up a sheet's close button ("✕", dim on surface, never takes the focus) calling `onClick`,
    and the vertical-only viewport showing `body`. Both are made visible in `owner`. */
void setUp (juce::Component& owner, juce::TextButton& closeButton, const juce::String& tooltip,
            std::function<void()> onClick, juce::Viewport& viewport, Body& body);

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
