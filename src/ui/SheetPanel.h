#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kst::ui
{

/** A reference sheet shown over the session table: a titled header with a close button over a
    vertically scrolling sheet of titled sections of rows. The keyboard sheet and the delivery
    reference are both one of these; they differ in their title, their rows and how the rows'
    columns are drawn.

    The owner gives the panel its bounds, shows it and hides it from onClose. Message thread
    only. */
class SheetPanel : public juce::Component
{
public:
    /** One line of a sheet: up to three texts, one a column. */
    struct Row
    {
        juce::String label; ///< first column: the key or gesture, or the name of the entry
        juce::String text;  ///< second column: what it does, or the entry's value
        juce::String note;  ///< third column (reference sheets only); empty: nothing is drawn
    };

    /** A titled group of rows; the title is drawn in capitals. */
    struct Section
    {
        juce::String title;
        std::vector<Row> rows;
    };

    /** The scrolling sheet: a plain component that paints through paintFn when it is set. */
    class Body : public juce::Component
    {
    public:
        std::function<void (juce::Graphics&)> paintFn;

        void paint (juce::Graphics& g) override;
    };

    /** How the rows' columns are drawn. */
    enum class Style
    {
        /** Key in mono in a 193-pixel column, description dim from x 215. */
        keys,
        /** Name, value in the pass colour and note in columns that follow the sheet's width
            (see columnsFor). */
        reference
    };

    /** Left edges (pixels, sheet coordinates) of a reference sheet's value and note columns. */
    struct Columns
    {
        int valueX = 0;
        int noteX = 0;
    };

    SheetPanel (juce::String title, const juce::String& closeTooltip, Style style, std::vector<Section> sections);
    ~SheetPanel() override;

    /** Called by the close button; the owner hides the panel. Empty: the button does nothing. */
    std::function<void()> onClose;

    /** The content, in drawing order. */
    const std::vector<Section>& getSections() const noexcept { return sections; }

    /** Replaces the content; the sheet is laid out and drawn again. */
    void setSections (std::vector<Section> newSections);

    /** Height in pixels the sheet needs for the content: 6, plus 32 for every section and 21
        for every row. */
    int bodyHeight() const;

    /** Column starts of a reference sheet `width` pixels wide (integer arithmetic, truncating):
        values at 28 % of the width kept within 200 to 380; notes at 55 % but at most 820, and
        never less than 340 right of the values. */
    static Columns columnsFor (int width) noexcept;

    void paint (juce::Graphics& g) override;

    /** Header of min(height, 30) with the close button at its right end; the viewport fills the
        rest inset by 1; the sheet is as wide as the viewport less its scroll bar and at least as
        high as the viewport, so a tall panel shows a uniform background. */
    void resized() override;

    /** Draws the sections on the sheet (sheet coordinates). Texts too long for their column end
        in an ellipsis; nothing wraps. */
    void paintBody (juce::Graphics& g);

private:
    void paintKeyRow (juce::Graphics& g, const Row& row, int rowTop, int width);
    void paintReferenceRow (juce::Graphics& g, const Row& row, int rowTop, int width, Columns columns);

    juce::String title;
    Style style;
    std::vector<Section> sections;
    juce::TextButton closeButton;
    juce::Viewport viewport;
    Body body;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SheetPanel)
};

} // namespace kst::ui
