#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kst::ui
{

/** The program's flat dark look: maps the framework's colour ids onto the design tokens and
    redraws buttons, sliders and the table header.

    While an instance is alive it is also the framework's default look-and-feel, so windows
    without a parent component (popup menus opened from a cell, the column chooser, tooltips)
    draw in the token colours too; the destructor hands the default back to the framework's
    own when it is still this instance. Text in the framework's default fonts (file dialogs,
    alert windows) takes the characters its face lacks from the system's other fonts, so names
    in any script are drawn there too. Construct and destroy on the message thread, with the
    framework's GUI initialised. */
class KestrovaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KestrovaLookAndFeel();
    ~KestrovaLookAndFeel() override;

    /** The default families (sans-serif, serif, monospaced), which the framework's own windows
        use (the file dialogs list file names in them), resolve to the system's face for the
        family that draws the characters it lacks from the family's other fonts
        (FallbackTypeface::forSystemFamily); any other family is the framework's. Consulted
        while this is the default look-and-feel. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    /** Rounded face (corner 4) inset by 0.5: surfaceAlt while down, the given colour brightened
        by 0.08 while hovered, else the given colour; outline 1.5 in the button's text-on colour
        when toggled on, else 1.0 in hairline. */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;

    /** A 6-wide track (value part in text at 35 %) and a plain rectangular thumb. */
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;

    /** Knob, value arc and pointer inside the bounds inset by 4. The knob radius is at least 0;
        the value arc (radius 2.5 inside the knob) is left out when the knob is too small to
        hold it, i.e. bounds under 13 pixels. */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The header's background colour with a 1-pixel bottom line in 0xFF35353B. */
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;

    /** Hover/press tint, sort arrow and the name in label(11, bold): left-aligned for
        "Filename", right-aligned otherwise. A name too long for its column breaks at a blank
        onto a second line when the header is tall enough for two lines; what still does not
        fit ends in an ellipsis. */
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrovaLookAndFeel)
};

} // namespace kst::ui
