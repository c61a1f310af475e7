#include "ui/DiffPanel.h"

#include "ui/DiffPanelTexts.h"
#include "ui/ScrollThumb.h"
#include "ui/Tokens.h"

#include <algorithm>

namespace kst::ui
{
namespace
{

constexpr int scrollBarWidth = 10;

/** The top h pixels of what remains (fewer when fewer remain), taken off the area. */
juce::Rectangle<int> takeRow (juce::Rectangle<int>& area, int h)
{
    return area.removeFromTop (std::min (h, area.getHeight()));
}

void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> row)
{
    g.drawText (text, row, juce::Justification::topLeft, true);
}

} // namespace

DiffPanel::DiffPanel()
{
    setOpaque (true);

    closeButton.setButtonText (juce::String::fromUTF8 ("\xe2\x9c\x95"));
    closeButton.setColour (juce::TextButton::buttonColourId, tokens::surface);
    closeButton.setColour (juce::TextButton::textColourOffId, tokens::textDim);
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    // The bar takes the clicks and drags; the panel draws its thumb, which the framework leaves
    // out on a bar this short.
    scrollBar.setColour (juce::ScrollBar::thumbColourId, juce::Colours::transparentBlack);
    scrollBar.setAutoHide (false);
    scrollBar.addListener (this);
    addChildComponent (scrollBar);
}

DiffPanel::~DiffPanel() = default;

void DiffPanel::showRunning (const juce::String& firstName, const juce::String& secondName)
{
    nameA = firstName;
    nameB = secondName;
    running = true;
    repaint();
}

void DiffPanel::show (const juce::String& firstName, const juce::String& secondName, const DiffResult& diffResult)
{
    nameA = firstName;
    nameB = secondName;
    result = diffResult;
    running = false;
    repaint();
}

void DiffPanel::resized()
{
    closeButton.setBounds (diffview::closeButtonBox (getLocalBounds()));

    // Too short for the whole content: it scrolls within the panel, below the close button.
    const bool scrolls = getHeight() < wholeHeight;
    scrollBar.setBounds (getLocalBounds().removeFromRight (scrollBarWidth).withTrimmedTop (std::min (closeButton.getBottom() + 2, getHeight())));
    scrollBar.setRangeLimits (0.0, wholeHeight, juce::dontSendNotification);
    scrollBar.setCurrentRange (scrollBar.getCurrentRangeStart(), std::min (getHeight(), wholeHeight),
                               juce::dontSendNotification);
    scrollBar.setVisible (scrolls);
}

juce::Rectangle<int> DiffPanel::contentBounds() const
{
    if (getHeight() >= wholeHeight)
        return getLocalBounds();
    const int top = static_cast<int> (scrollBar.getCurrentRangeStart());
    return { 0, -top, std::max (getWidth() - scrollBarWidth, 0), wholeHeight };
}

void DiffPanel::scrollBarMoved (juce::ScrollBar*, double)
{
    repaint();
}

void DiffPanel::paintOverChildren (juce::Graphics& g)
{
    paintScrollThumb (g, scrollBar);
}

void DiffPanel::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (scrollBar.isVisible())
        scrollBar.mouseWheelMove (event.getEventRelativeTo (&scrollBar), wheel);
    else
        juce::Component::mouseWheelMove (event, wheel);
}

void DiffPanel::paint (juce::Graphics& g)
{
    using namespace tokens;

    g.fillAll (surface);
    g.setColour (hairline);
    g.drawRect (getLocalBounds(), 1);
    // Scrolled content stays inside the outline.
    g.reduceClipRegion (getLocalBounds().reduced (1));

    const auto content = contentBounds();
    const juce::Rectangle<int> inner (content.getX() + 12, content.getY() + 8, std::max (content.getWidth() - 24, 0),
                                      std::max (content.getHeight() - 16, 0));
    auto area = inner;

    g.setColour (textDim);
    g.setFont (label (11.0f, false));
    drawLine (g, "NULL / DIFF", takeRow (area, 14));

    // Long names end in an ellipsis before the corner that holds the badge and the close button.
    g.setColour (text);
    g.setFont (label (13.0f, true));
    const auto namesRow = takeRow (area, 20);
    drawLine (g, nameA + "  vs  " + nameB, namesRow.withTrimmedRight (std::min (namesRow.getWidth(), 98)));

    if (running)
    {
        g.setColour (warn);
        g.setFont (mono (12.0f));
        drawLine (g, juce::String::fromUTF8 ("comparing\xe2\x80\xa6"), takeRow (area, 20));
        return;
    }

    if (! result.ok)
    {
        g.setColour (fail);
        g.setFont (mono (12.0f));
        drawLine (g, "error: " + result.error, takeRow (area, 20));
        return;
    }

    g.setFont (mono (12.0f));
    g.setColour (text);
    drawLine (g, diffview::residualLine (result), takeRow (area, 18));

    const auto duration = diffview::durationLine (result);
    g.setColour (duration.colour);
    drawLine (g, duration.text, takeRow (area, 18));

    // The badge sits over the title rows, left of the close button.
    const auto box = diffview::badgeBox (inner);
    if (! box.isEmpty())
    {
        const auto badge = diffview::badge (result);
        g.setColour (badge.colour);
        g.fillRoundedRectangle (box.toFloat(), 4.0f);
        g.setColour (bg);
        g.setFont (label (12.0f, true));
        // "NULL PASS" is a few pixels wider than the box: squeeze it slightly rather than cut it.
        g.drawFittedText (badge.text, box, juce::Justification::centred, 1, 0.8f);
    }

    const int remaining = area.getHeight();
    if (result.perSecondDb.empty() || remaining < 25)
        return;

    const juce::Rectangle<float> map ((float) inner.getX(), (float) area.getY() + 6.0f, (float) inner.getWidth(),
                                      (float) (remaining - 12));
    for (const auto& bar : diffview::mapBars (result.perSecondDb, map))
    {
        g.setColour (bar.colour);
        g.fillRect (bar.box);
    }

    // The caption sits over the bars; a backing keeps it readable over full-height ones.
    const juce::String caption ("diff map (per second)");
    const auto captionFont = mono (9.0f);
    const float captionWidth = std::min (captionFont.getStringWidthFloat (caption) + 6.0f, map.getWidth());
    const auto captionBox = map.withLeft (map.getRight() - captionWidth).withHeight (std::min (captionFont.getHeight() + 2.0f, map.getHeight()));
    g.setColour (surface.withAlpha (0.8f));
    g.fillRect (captionBox);
    g.setColour (textDim);
    g.setFont (captionFont);
    g.drawText (caption, captionBox, juce::Justification::topRight, true);
}

} // namespace kst::ui
