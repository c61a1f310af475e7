#pragma once

#include "ui/SheetFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kst::ui
{

/** The delivery reference sheet: loudness standards, delivery ceilings, streaming loudness
    targets and rules of thumb, as name, value and note rows in four sections on a vertically
    scrolling sheet under a titled header with a close button.

    The content is fixed text built in the constructor. The owner gives the panel its bounds,
    shows it over the session table and hides it from onClose. Message thread only. */
class SpecReferencePanel : public juce::Component
{
public:
    /** One line of the sheet; `note` may be empty, and then nothing is drawn in its column. */
    struct Row
    {
        juce::String name;
        juce::String value;
        juce::String note;
    };

    /** A titled group of rows; the title is drawn in capitals. */
    using Section = sheet::Section<Row>;

    /** The scrolling sheet: a plain component that paints through paintFn when it is set. */
    using Body = sheet::Body;

    /** Left edges (pixels, sheet coordinates) of the value and note columns for a sheet width. */
    struct Columns
    {
        int valueX = 0;
        int noteX = 0;
    };

    SpecReferencePanel();
    ~SpecReferencePanel() override;

    /** Called by the close button; the owner hides the panel. Empty: the button does nothing. */
    std::function<void()> onClose;

    /** The content, in drawing order. */
    const std::vector<Section>& getSections() const noexcept { return sections; }

    /** Height in pixels the sheet needs for the content: 6, plus 32 for every section and 21
        for every row. */
    int bodyHeight() const;

    /** Column starts for a sheet `width` pixels wide (integer arithmetic, truncating): values at
        28 % of the width kept within 200 to 380; notes at 55 % but at most 820, and never less
        than 340 right of the values. */
    static Columns columnsFor (int width) noexcept;

    void paint (juce::Graphics& g) override;

    /** Header of min(height, 30) with the close button at its right end; the viewport fills the
        rest inset by 1; the sheet is as wide as the viewport less its scroll bar and at least as
        high as the viewport. */
    void resized() override;

    /** Draws the sections on the sheet (sheet coordinates). Texts too long for their column end
        in an ellipsis; nothing wraps. */
    void paintBody (juce::Graphics& g);

private:
    std::vector<Section> sections;
    juce::TextButton closeButton;
    juce::Viewport viewport;
    Body body;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpecReferencePanel)
};

} // namespace kst::ui
