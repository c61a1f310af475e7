#include "ui/KestrovaLookAndFeel.h"

#include "ui/FallbackTypeface.h"
#include "ui/Tokens.h"

#include <algorithm>

namespace kst::ui
{
namespace
{
// The one colour of the look that is not a token: the table header's bottom line.
const juce::Colour headerBottomLine { 0xFF35353Bu };
} // namespace

KestrovaLookAndFeel::KestrovaLookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
    using namespace tokens;

    setColour (juce::ResizableWindow::backgroundColourId, bg);
    setColour (juce::TextButton::buttonColourId, surface);
    setColour (juce::TextButton::buttonOnColourId, surfaceAlt);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::TextButton::textColourOnId, warn);
    setColour (juce::Label::textColourId, text);
    setColour (juce::TextEditor::backgroundColourId, surface);
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::highlightColourId, text.withAlpha (0.25f));
    setColour (juce::TextEditor::focusedOutlineColourId, hairline);
    setColour (juce::Slider::thumbColourId, text);
    setColour (juce::Slider::trackColourId, surfaceAlt);
    setColour (juce::Slider::backgroundColourId, surface);
    setColour (juce::Slider::rotarySliderFillColourId, text.withAlpha (0.35f));
    setColour (juce::Slider::rotarySliderOutlineColourId, hairline);
    setColour (juce::ComboBox::backgroundColourId, surface);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::ComboBox::outlineColourId, hairline);
    setColour (juce::ComboBox::arrowColourId, textDim);
    setColour (juce::PopupMenu::backgroundColourId, surfaceAlt);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, selection);
    setColour (juce::PopupMenu::highlightedTextColourId, text);
    setColour (juce::TooltipWindow::backgroundColourId, surfaceAlt);
    setColour (juce::TooltipWindow::textColourId, text);
    setColour (juce::TooltipWindow::outlineColourId, textFaint);
    setColour (juce::ScrollBar::thumbColourId, text.withAlpha (0.25f));
    setColour (juce::ScrollBar::trackColourId, surface);
    setColour (juce::ScrollBar::backgroundColourId, bg);

    // Menus and the column chooser open without a parent component; they take the default.
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    // Fonts resolved before now keep the framework's faces in its cache; from here on the
    // default families resolve through getTypefaceForFont.
    juce::Typeface::clearTypefaceCache();
}

KestrovaLookAndFeel::~KestrovaLookAndFeel()
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }
}

juce::Typeface::Ptr KestrovaLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Text in a font the program did not choose itself (the framework's file dialogs, alert
    // windows and menus use the default families) keeps the system's face for the family, which
    // takes the characters it lacks from the family's other fonts: a file name in any script is
    // drawn, not as boxes.
    const auto name = font.getTypefaceName();
    juce::Typeface::Ptr face;
    if (name == juce::Font::getDefaultMonospacedFontName())
        face = FallbackTypeface::forSystemFamily ("monospace", font.isBold());
    else if (name == juce::Font::getDefaultSansSerifFontName() || name == juce::Font::getDefaultSerifFontName())
        face = FallbackTypeface::forSystemFamily ("sans-serif", font.isBold());
    return face != nullptr ? face : juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void KestrovaLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour,
                                                bool isHighlighted, bool isDown)
{
    // reduced() never makes the width or height negative.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);

    const auto fill = isDown ? tokens::surfaceAlt
                             : (isHighlighted ? backgroundColour.brighter (0.08f) : backgroundColour);
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 4.0f);

    if (button.getToggleState())
    {
        g.setColour (button.findColour (juce::TextButton::textColourOnId));
        g.drawRoundedRectangle (bounds, 4.0f, 1.5f);
    }
    else
    {
        g.setColour (tokens::hairline);
        g.drawRoundedRectangle (bounds, 4.0f, 1.0f);
    }
}

void KestrovaLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float, float,
                                            juce::Slider::SliderStyle style, juce::Slider&)
{
    const auto fx = static_cast<float> (x);
    const auto fy = static_cast<float> (y);
    const auto fw = static_cast<float> (width);
    const auto fh = static_cast<float> (height);
    const auto valueColour = tokens::text.withAlpha (0.35f);

    juce::Rectangle<float> track, value, thumb;
    if (style == juce::Slider::LinearHorizontal)
    {
        const auto cy = fy + fh / 2.0f;
        const auto ty = cy - 3.0f;
        track = { fx, ty, fw, 6.0f };
        value = { fx, ty, sliderPos - fx, 6.0f };
        thumb = { sliderPos - 7.0f, cy - (fh - 6.0f) / 2.0f, 14.0f, fh - 6.0f };
    }
    else
    {
        const auto cx = fx + fw / 2.0f;
        const auto tx = cx - 3.0f;
        track = { tx, fy, 6.0f, fh };
        value = { tx, sliderPos, 6.0f, fy + fh - sliderPos };
        thumb = { cx - (fw - 6.0f) / 2.0f, sliderPos - 6.0f, fw - 6.0f, 12.0f };
    }

    g.setColour (tokens::surface);
    g.fillRoundedRectangle (track, 2.0f);
    g.setColour (valueColour);
    g.fillRoundedRectangle (value, 2.0f);
    g.setColour (tokens::hairline);
    g.drawRoundedRectangle (track, 2.0f, 1.0f);

    g.setColour (tokens::surfaceAlt);
    g.fillRect (thumb);
    g.setColour (tokens::hairline);
    g.drawRect (thumb, 1.0f);
}

void KestrovaLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                            juce::Slider& slider)
{
    // reduced() never makes the width or height negative, so the knob radius is at least 0.
    const auto reduced = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (4.0f);
    const auto r = std::min (reduced.getWidth(), reduced.getHeight()) / 2.0f;
    const auto cx = reduced.getCentreX();
    const auto cy = reduced.getCentreY();
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    g.setColour (tokens::surface);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour (tokens::hairline);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.0f);

    // A knob smaller than the arc's inset would give the arc a negative radius, which draws
    // a mirrored arc outside the knob; such a knob shows no arc.
    const auto arcRadius = r - 2.5f;
    if (arcRadius > 0.0f)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
        g.setColour (tokens::text.withAlpha (0.35f));
        g.strokePath (arc, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    juce::Path pointer;
    pointer.startNewSubPath (cx, cy - 0.25f * r);
    pointer.lineTo (cx, cy - r + 3.0f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle, cx, cy));
    g.setColour (slider.isEnabled() ? tokens::text : tokens::textDim);
    g.strokePath (pointer, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::square));
}

void KestrovaLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.fillAll (header.findColour (juce::TableHeaderComponent::backgroundColourId));
    g.setColour (headerBottomLine);
    g.fillRect (0, header.getHeight() - 1, header.getWidth(), 1);
}

void KestrovaLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                                 const juce::String& columnName, int, int width, int height,
                                                 bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const auto fw = static_cast<float> (width);
    const auto fh = static_cast<float> (height);

    if (isMouseOver || isMouseDown)
        g.fillAll (tokens::text.withAlpha (isMouseDown ? 0.06f : 0.03f));

    auto textWidth = fw - 12.0f;

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (forwards || backwards)
    {
        const auto a = std::min (textWidth, 10.0f);
        const auto x0 = fw - a - 5.0f;
        const auto y0 = 0.36f * fh;
        const auto w = std::max (0.0f, a - 2.0f);
        const auto h = std::max (0.0f, fh - 0.72f * fh);

        juce::Path arrow;
        if (forwards)
            arrow.addTriangle (x0, y0 + h, x0 + w / 2.0f, y0, x0 + w, y0 + h);
        else
            arrow.addTriangle (x0, y0, x0 + w / 2.0f, y0 + h, x0 + w, y0);

        g.setColour (tokens::text);
        g.fillPath (arrow);
        textWidth -= a;
    }
    else
    {
        g.setColour (header.findColour (juce::TableHeaderComponent::textColourId));
    }

    const auto font = tokens::label (11.0f, true);
    g.setFont (font);
    const auto justification = columnName == "Filename" ? juce::Justification::centredLeft
                                                        : juce::Justification::centredRight;

    // A name too long for a column that has given way breaks at a blank onto a second line when
    // the header is tall enough for two; only then is it shortened.
    if (columnName.containsChar (' ') && font.getStringWidthFloat (columnName) > textWidth
        && static_cast<float> (height) >= 2.0f * font.getHeight())
    {
        g.drawFittedText (columnName, 6, 0, static_cast<int> (textWidth), height, justification, 2, 1.0f);
        return;
    }
    g.drawText (columnName, 6, 0, static_cast<int> (textWidth), height, justification, true);
}

} // namespace kst::ui
