/*
 * Shared drawing and placement for sheet-style frames: a bordered box with a header band holding a
 * title and a close button, above a vertically scrolling Body whose painting is delegated to a
 * function. setUp wires the children once, place() positions them from layout() on each resize,
 * and paintFrame and paintSectionHeading draw the frame and the headings to match.
 */
#include "ui/SheetFrame.h"

#include "model/TextCase.h"
#include "ui/Tokens.h"

#include <algorithm>

namespace kst::ui::sheet
{
namespace
{
constexpr int headerBand = 30;
}

void Body::paint (juce::Graphics& g)
{
    // With no paintFn set, the body paints nothing.
    if (paintFn)
        paintFn (g);
}

void setUp (juce::Component& owner, juce::TextButton& closeButton, const juce::String& tooltip,
            std::function<void()> onClick, juce::Viewport& viewport, Body& body)
{
    closeButton.setButtonText (juce::String::fromUTF8 ("\xe2\x9c\x95"));
    closeButton.setColour (juce::TextButton::buttonColourId, tokens::surface);
    closeButton.setColour (juce::TextButton::textColourOffId, tokens::textDim);
    closeButton.setTooltip (tooltip);
    closeButton.onClick = std::move (onClick);
    // Clicking close leaves keyboard focus where it was.
    closeButton.setMouseClickGrabsKeyboardFocus (false);
    owner.addAndMakeVisible (closeButton);

    // With false, the viewport does not delete the body, so the owner must keep it alive.
    viewport.setViewedComponent (&body, false);
    viewport.setScrollBarsShown (true, false, false, false);
    owner.addAndMakeVisible (viewport);
}

void paintFrame (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title, int margin)
{
    // The header is clamped to the bounds, so bounds 20 high give a 20-pixel header.
    const int headerHeight = std::min (bounds.getHeight(), headerBand);

    g.fillAll (tokens::bg);
    g.setColour (tokens::hairline);
    g.drawRect (bounds, 1);

    g.setColour (tokens::surfaceAlt);
    g.fillRect (bounds.withHeight (headerHeight));
    g.setColour (tokens::hairline);
    // This is a one-pixel rule along the header's last row, zero high when there is no header.
    g.fillRect (bounds.getX(), bounds.getY() + headerHeight - 1, bounds.getWidth(), headerHeight > 0 ? 1 : 0);

    g.setColour (tokens::textDim);
    g.setFont (tokens::label (11.0f, true));
    g.drawText (title,
                juce::Rectangle<int> (bounds.getX() + margin, bounds.getY(),
                                      std::max (bounds.getWidth() - 2 * margin, 0), headerHeight),
                juce::Justification::centredLeft, true);
}

Layout layout (juce::Rectangle<int> bounds)
{
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const int headerHeight = std::min (h, headerBand);
    const int buttonBox = std::min (w, headerBand);

    Layout result;
    // Example at 0,0 and 400 x 300: close button {375, 5, 20, 20} and viewport {1, 31, 398, 268},
    // inside the one-pixel border.
    result.closeButton = { x + w - buttonBox + 5, y + 5, std::max (buttonBox - 10, 0), std::max (headerHeight - 10, 0) };
    result.viewport = { x + 1, y + headerHeight + 1, std::max (w - 2, 0), std::max (h - headerHeight - 2, 0) };
    return result;
}

void place (juce::Rectangle<int> bounds, juce::TextButton& closeButton, juce::Viewport& viewport, Body& body,
            int contentHeight)
{
    const auto frame = layout (bounds);
    closeButton.setBounds (frame.closeButton);
    viewport.setBounds (frame.viewport);

    // Subtracting the scrollbar thickness avoids horizontal scrolling; a height of at least the
    // viewport's lets the body fill it.
    body.setSize (std::max (viewport.getWidth() - viewport.getScrollBarThickness(), 0),
                  std::max (contentHeight, viewport.getHeight()));
}

void paintBackground (juce::Graphics& g)
{
    g.fillAll (tokens::bg);
}

int paintSectionHeading (juce::Graphics& g, const juce::String& title, int y, int width, int margin)
{
    g.setColour (tokens::warn);
    g.setFont (tokens::label (10.5f, true));
    g.drawText (toUpperCase (title), juce::Rectangle<int> (margin, y, std::max (width - 2 * margin, 0), 20),
                juce::Justification::bottomLeft, true);

    g.setColour (tokens::hairline);
    g.fillRect (margin, y + 23, std::max (width - 2 * margin, 0), 1);
    // The heading text is 20 high and its rule sits at y + 23, so y + 26 is the next free row.
    return y + 26;
}
} // namespace kst::ui::sheet
