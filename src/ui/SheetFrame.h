#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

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

/** Places the close button and the viewport in `bounds` (see layout) and sizes the body: as wide
    as the viewport less its scroll bar, at least as high as the viewport and `contentHeight`. */
void place (juce::Rectangle<int> bounds, juce::TextButton& closeButton, juce::Viewport& viewport, Body& body,
            int contentHeight);

/** A titled group of rows on a sheet; the title is drawn in capitals. */
template <typename Row>
struct Section
{
    juce::String title;
    std::vector<Row> rows;
};

/** Row height of a sheet's sections, in pixels. */
constexpr int rowHeight = 21;

/** Height in pixels a sheet needs for its sections: 6, plus 32 for every section and rowHeight
    for every row. */
template <typename Section>
int sectionsHeight (const std::vector<Section>& sections)
{
    int height = 6;
    for (const auto& section : sections)
        height += 32 + rowHeight * static_cast<int> (section.rows.size());
    return height;
}

/** Fills the sheet's background. */
void paintBackground (juce::Graphics& g);

/** Draws a section heading at `y` on a sheet `width` pixels wide: the title in capitals in the warn
    colour, with a hairline under it, inset by `margin`. Returns the top of the section's first row. */
int paintSectionHeading (juce::Graphics& g, const juce::String& title, int y, int width, int margin);

/** Draws every section of a sheet: the background, then each heading followed by its rows, one
    rowHeight apart; `paintRow (row, rowTop)` draws one row's texts. */
template <typename Section, typename PaintRow>
void paintSections (juce::Graphics& g, const std::vector<Section>& sections, int width, int margin, PaintRow&& paintRow)
{
    paintBackground (g);
    int y = 4;

    for (const auto& section : sections)
    {
        int rowTop = paintSectionHeading (g, section.title, y, width, margin);
        for (const auto& row : section.rows)
        {
            paintRow (row, rowTop);
            rowTop += rowHeight;
        }
        y = rowTop + 6;
    }
}
} // namespace kst::ui::sheet
