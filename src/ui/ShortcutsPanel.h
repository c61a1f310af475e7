#pragma once

#include "ui/SheetFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kst::ui
{

/** The in-app reference of keys, mouse gestures and less visible features: a titled header with
    a close button over a vertically scrolling sheet of seven sections of key and description rows.

    The content is fixed text built in the constructor. The owner gives the panel its bounds,
    shows it over the session table and hides it from onClose. Message thread only. */
class ShortcutsPanel : public juce::Component
{
public:
    /** One line of the sheet: the key or gesture and what it does. */
    struct Row
    {
        juce::String key;
        juce::String description;
    };

    /** A titled group of rows; the title is drawn in capitals. */
    using Section = sheet::Section<Row>;

    /** The scrolling sheet: a plain component that paints through paintFn when it is set. */
    using Body = sheet::Body;

    ShortcutsPanel();
    ~ShortcutsPanel() override;

    /** Called by the close button; the owner hides the panel. Empty: the button does nothing. */
    std::function<void()> onClose;

    /** The content, in drawing order. */
    const std::vector<Section>& getSections() const noexcept { return sections; }

    /** Height in pixels the sheet needs for the content: 6, plus 32 for every section and 21
        for every row. */
    int bodyHeight() const;

    void paint (juce::Graphics& g) override;

    /** Header of min(height, 30) with the close button at its right end; the viewport fills the
        rest inset by 1; the sheet is as wide as the viewport less its scroll bar and at least as
        high as the viewport, so a tall panel shows a uniform background. */
    void resized() override;

    /** Draws the sections on the sheet (sheet coordinates). Texts too long for their column end
        in an ellipsis; nothing wraps. */
    void paintBody (juce::Graphics& g);

private:
    std::vector<Section> sections;
    juce::TextButton closeButton;
    juce::Viewport viewport;
    Body body;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutsPanel)
};

} // namespace kst::ui
