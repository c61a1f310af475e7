/*
 * A row of playback controls that call the audition engine directly or the owner's callbacks,
 * styled from the design tokens. Its nested Button recognises the play, pause, stop and loop
 * symbols by comparing its text with the symbol strings, and draws them as vector shapes.
 * resized() lays the controls out left to right in groups, dropping the lowest-priority ones when
 * the bar is narrow, and gives what is left to the clock. A 15 Hz timer refreshes the clock texts,
 * the play/pause symbol and the loop toggle, and repaints only the clock area that paint() draws
 * into.
 */
#include "ui/TransportBar.h"

#include "ui/ListeningMode.h"
#include "ui/Tokens.h"
#include "ui/TransportClock.h"

#include <cmath>
#include <vector>

namespace kst::ui
{
namespace
{

const juce::String playSymbol = juce::String::fromUTF8 ("\xe2\x96\xb6");  // U+25B6
const juce::String pauseSymbol = juce::String::fromUTF8 ("\xe2\x8f\xb8"); // U+23F8
const juce::String stopSymbol = juce::String::fromUTF8 ("\xe2\x8f\xb9");  // U+23F9
const juce::String polaritySymbol = juce::String::fromUTF8 ("\xc3\x98");  // U+00D8
const juce::String loopSymbol = juce::String::fromUTF8 ("\xe2\x9f\xb2");  // U+27F2
// Used both as the label text and, split at spaces, to measure and break the caption in resized().
const juce::String normalizeCaption { "Normalization Preview" };
const juce::String codecBusyText = juce::String::fromUTF8 ("AAC\xe2\x80\xa6");

// Rate of timerCallback(), which polls the engine for position, length, play state and loop flag.
constexpr int timerHz = 15;

// The loop symbol: a circle open at the top whose clockwise-leading end carries an arrow head
// pointing back across the gap, anticlockwise.
juce::Path loopShape (juce::Rectangle<float> box)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    // For a 20-pixel box, r = 8.4 and the stroke is max(1.2, 2.016) = 2.016, so thin boxes keep a
    // visible line.
    const float r = box.getWidth() * 0.42f;
    const auto c = box.getCentre();
    const float head = 0.24f * pi; // where the arrow head sits, clockwise from 12 o'clock
    juce::Path arc;
    // Angles run clockwise from 12 o'clock: the arc covers head (about 43 degrees) to 1.88 pi
    // (about 338 degrees), leaving the gap at the top.
    arc.addCentredArc (c.x, c.y, r, r, 0.0f, head, 1.88f * pi, true);
    juce::Path shape;
    // The arc becomes a filled outline so the whole symbol can be drawn with one fillPath in
    // paintButton.
    juce::PathStrokeType (std::fmax (1.2f, r * 0.24f)).createStrokedPath (shape, arc);

    // The arc's start on the circle, in screen coordinates where y grows downwards.
    const juce::Point<float> at { c.x + r * std::sin (head), c.y - r * std::cos (head) };
    const juce::Point<float> along { -std::cos (head), -std::sin (head) }; // anticlockwise
    const juce::Point<float> out { std::sin (head), -std::cos (head) };    // away from the centre
    // With r = 8.4: h = 6.72, the tip lies 4.7 ahead of the arc end, the base 2.0 behind it and
    // 3.36 to either side.
    const float h = r * 0.8f;
    const auto tip = at + along * (h * 0.7f);
    const auto b1 = at - along * (h * 0.3f) + out * (h * 0.5f);
    const auto b2 = at - along * (h * 0.3f) - out * (h * 0.5f);
    juce::Path arrow;
    arrow.addTriangle (tip, b1, b2);
    shape.addPath (arrow);
    return shape;
}

} // namespace

// Recognises a symbol only by exact text, so the play text swapped to pause by the timer changes
// the drawn shape. Any other text falls through to the look-and-feel.
void TransportBar::Button::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lnf = getLookAndFeel();
    // Lit buttons take the selection face and the warn text set in styleButton.
    const auto face = findColour (getToggleState() ? buttonOnColourId : buttonColourId);
    lnf.drawButtonBackground (g, *this, face, highlighted, down);

    const auto label = getButtonText();
    const bool symbol = label == playSymbol || label == pauseSymbol || label == stopSymbol || label == loopSymbol;
    if (! symbol)
    {
        lnf.drawButtonText (g, *this, highlighted, down);
        return;
    }

    auto colour = findColour (getToggleState() ? textColourOnId : textColourOffId);
    // A disabled symbol is drawn at half alpha.
    if (! isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    g.setColour (colour);

    // The symbol square is 0.38 of the height but at least 4 pixels clear of each side; a 40 x 26
    // button gives side 9.88.
    const float side = std::fmax (0.0f, std::fmin (static_cast<float> (getHeight()) * 0.38f,
                                                   static_cast<float> (getWidth()) - 8.0f));
    // A button 8 pixels wide or narrower draws only its background.
    if (side <= 0.0f)
        return;
    const auto box = getLocalBounds().toFloat().withSizeKeepingCentre (side, side);
    if (label == playSymbol)
    {
        juce::Path p;
        // Inset 10% on the left, full height, pointing at the right centre.
        p.addTriangle (box.getX() + side * 0.1f, box.getY(), box.getX() + side * 0.1f, box.getBottom(),
                       box.getRight(), box.getCentreY());
        g.fillPath (p);
    }
    else if (label == pauseSymbol)
    {
        // Bars span 0.08 to 0.40 and 0.60 to 0.92 of the side, leaving a gap of 0.2.
        const float bar = side * 0.32f;
        g.fillRect (box.withWidth (bar).translated (side * 0.08f, 0.0f));
        g.fillRect (box.withWidth (bar).translated (side * 0.92f - bar, 0.0f));
    }
    else if (label == stopSymbol)
    {
        // A square inset by 6% on every side.
        g.fillRect (box.reduced (side * 0.06f));
    }
    else
    {
        g.fillPath (loopShape (box.reduced (side * 0.04f)));
    }
}

TransportBar::TransportBar (AuditionEngine& e)
    : engine (e)
{
    // paint() fills every pixel, so nothing behind the bar needs to be drawn.
    setOpaque (true);

    styleButton (playButton, playSymbol, "Play/Stop (Space)");
    styleButton (stopButton, stopSymbol, "Stop & return");
    styleButton (monoButton, "MONO", "Mono sum: L+R (M)");
    styleButton (diffButton, "L-R", "Difference: L-R, the side signal (D)");
    styleButton (polarityButton, polaritySymbol, "Polarity flip (P)");
    styleButton (swapButton, "SWAP", "Channel swap (X)");
    styleButton (loopButton, loopSymbol, "Loop (L)");
    styleButton (codecButton, "AAC", "Codec preview: AAC 256 (C)");
    styleButton (abButton, "A/B",
                 "Select 2-3 tracks (Ctrl-click), press to compare at master level, press again to cycle "
                 "A/B/C (B). Lit letter = what you are hearing.");
    styleButton (spectroButton, "SPECTRO",
                 "Spectrogram: time x frequency x energy. Hum = horizontal lines low down; clicks = "
                 "vertical stripes; lossy-source masters = hard ceiling near 16-20 kHz");

    playButton.onClick = [this] { engine.togglePlay(); };
    // Stop, then return to the start, so a later play begins at 0.
    stopButton.onClick = [this] {
        engine.stop();
        engine.seekSeconds (0.0);
    };
    monoButton.onClick = [this] { pressMode (ChannelMode::mono); };
    diffButton.onClick = [this] { pressMode (ChannelMode::leftMinusRight); };
    polarityButton.onClick = [this] { pressMode (ChannelMode::polarity); };
    swapButton.onClick = [this] { pressMode (ChannelMode::swap); };
    // Flips the engine's flag only; the button's lit state follows on the next timer tick.
    loopButton.onClick = [this] { engine.setLooping (! engine.looping); };
    codecButton.onClick = [this] {
        // An empty callback leaves the control without effect.
        if (onCodec)
            onCodec();
    };
    abButton.onClick = [this] {
        if (onAbPressed)
            onAbPressed();
    };
    spectroButton.onClick = [this] {
        if (onSpectro)
            onSpectro();
    };

    normalizeLabel.setText (normalizeCaption, juce::dontSendNotification);
    normalizeLabel.setFont (tokens::label (11.0f, false));
    // Too narrow for one line, the caption breaks between its words rather than squeezing them.
    normalizeLabel.setMinimumHorizontalScale (1.0f);
    normalizeLabel.setColour (juce::Label::textColourId, tokens::textDim);
    normalizeLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (normalizeLabel);

    const juce::String boxTip = "Audition at a streaming platform's normalized playback level";
    normalizeBox.setTooltip (boxTip);
    normalizeBox.setColour (juce::ComboBox::backgroundColourId, tokens::surface);
    normalizeBox.setColour (juce::ComboBox::textColourId, tokens::text);
    normalizeBox.setColour (juce::ComboBox::outlineColourId, tokens::hairline);
    normalizeBox.setWantsKeyboardFocus (false);
    normalizeBox.setMouseClickGrabsKeyboardFocus (false);
    normalizeBox.onChange = [this] {
        if (onNormalizeChanged)
            onNormalizeChanged (normalizeBox.getSelectedId());
    };
    addAndMakeVisible (normalizeBox);
    // Until the owner supplies platforms, the box holds only "Off" as id 1, selected.
    setNormalizeOptions ({});

    // Sets mode toggles and clock texts before the first timer tick, so the first paint is already
    // current.
    syncModeButtons();
    timerCallback();
    startTimerHz (timerHz);
}

TransportBar::~TransportBar()
{
    // Stops the timer before members are destroyed, so no tick can reach a half-destroyed bar.
    stopTimer();
}

void TransportBar::styleButton (Button& button, const juce::String& text, const juce::String& tooltip)
{
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, tokens::surface);
    button.setColour (juce::TextButton::buttonOnColourId, tokens::selection);
    button.setColour (juce::TextButton::textColourOffId, tokens::text);
    button.setColour (juce::TextButton::textColourOnId, tokens::warn);
    button.setColour (juce::ComboBox::outlineColourId, tokens::hairline);
    button.setTooltip (tooltip);
    // Buttons never toggle themselves; every lit state comes from the engine or the owner's
    // setters.
    button.setClickingTogglesState (false);
    // No control takes focus, so the owner keeps the keyboard shortcuts named in the tooltips.
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (button);
}

void TransportBar::setNormalizeOptions (const juce::StringArray& platforms)
{
    // Silent rebuild: onChange does not fire for the clearing or the reselection below.
    normalizeBox.clear (juce::dontSendNotification);
    normalizeBox.addItem ("Off (master level)", 1);
    // Ids start at 2 after Off's 1: {"X", "Y"} gives 1 Off, 2 X, 3 Y. getNormalizeChoices relies
    // on the ids being consecutive.
    for (int i = 0; i < platforms.size(); ++i)
        normalizeBox.addItem (platforms[i], i + 2);
    normalizeBox.setSelectedId (1, juce::dontSendNotification);
}

void TransportBar::setAbState (int count, int index)
{
    // Any count of 1 or more with index in range is accepted; count 3, index 2 shows "C".
    if (count < 1 || index < 0 || index >= count)
    {
        abButton.setButtonText ("A/B");
        abButton.setToggleState (false, juce::dontSendNotification);
    }
    else
    {
        // No upper bound on the letter: index 5 with count 6 shows "F".
        abButton.setButtonText (juce::String::charToString (static_cast<juce::juce_wchar> ('A' + index)));
        abButton.setToggleState (true, juce::dontSendNotification);
    }
    repaint();
}

void TransportBar::setCodecActive (bool active)
{
    codecButton.setToggleState (active, juce::dontSendNotification);
    repaint();
}

void TransportBar::setCodecBusy (bool busy)
{
    codecButton.setEnabled (! busy);
    // Disabled while busy, so the AAC button ignores presses until the encode ends.
    codecButton.setButtonText (busy ? codecBusyText : juce::String ("AAC"));
}

void TransportBar::setMode (ChannelMode mode)
{
    // The mode is stored in the engine's atomic, then mirrored onto the four buttons.
    engine.channelMode.exchange (mode);
    syncModeButtons();
}

void TransportBar::pressMode (ChannelMode mode)
{
    // The mode stored is whatever toggledListeningMode derives from the current mode and the
    // pressed one.
    setMode (toggledListeningMode (engine.channelMode.load(), mode));
}

void TransportBar::syncModeButtons()
{
    const auto mode = engine.channelMode.load();
    monoButton.setToggleState (mode == ChannelMode::mono, juce::dontSendNotification);
    diffButton.setToggleState (mode == ChannelMode::leftMinusRight, juce::dontSendNotification);
    polarityButton.setToggleState (mode == ChannelMode::polarity, juce::dontSendNotification);
    swapButton.setToggleState (mode == ChannelMode::swap, juce::dontSendNotification);
    repaint();
}

int TransportBar::clockWidth()
{
    // The widest clock of a file up to 99:59.9 long: both times at that length and the longest
    // listening-mode tag.
    const auto font = tokens::mono (12.0f);
    // 5999.9 seconds; every listening-mode tag is tried because the tags differ in width.
    constexpr double longest = 99.0 * 60.0 + 59.9;
    float widest = 0.0f;
    for (auto mode : { ChannelMode::stereo, ChannelMode::mono, ChannelMode::leftMinusRight, ChannelMode::polarity,
                       ChannelMode::swap })
        widest = std::fmax (widest, font.getStringWidthFloat (formatClock (longest) + clockTotalText (longest, mode)));
    // Rounded up so the measured text is never clipped; recomputed on each resized().
    return static_cast<int> (std::ceil (widest));
}

void TransportBar::resized()
{
    // With the preferred height of 40, the controls' row is 26 pixels tall.
    auto area = getLocalBounds().reduced (10, 7);
    // The clock keeps its width at the right end; the controls share what is left of it.
    textArea = area.removeFromRight (juce::jmin (clockWidth(), area.getWidth()));

    // The caption of the normalization box takes its text's width, or, where the controls
    // would not fit otherwise, its longest word's, the words then on lines of their own. The gaps
    // between groups of buttons narrow (to no less than 6) when the controls would not fit
    // otherwise. A control that still does not fit whole is not shown at all (the menu bar
    // reaches it): first the caption, then the box, SPECTRO, A/B, AAC, loop, the listening modes
    // from the right; play and stop stay.
    const auto captionFont = normalizeLabel.getFont();
    // The label's own left and right border plus 2 pixels of slack, added to the measured text.
    const int captionBorder = normalizeLabel.getBorderSize().getLeftAndRight() + 2;
    const auto words = juce::StringArray::fromTokens (normalizeCaption, " ", "");
    float longestWord = 0.0f;
    for (const auto& word : words)
        longestWord = std::fmax (longestWord, captionFont.getStringWidthFloat (word));
    const int fullCaption = static_cast<int> (std::ceil (captionFont.getStringWidthFloat (normalizeCaption))) + captionBorder;
    const int brokenCaption = static_cast<int> (std::ceil (longestWord)) + captionBorder;

    enum Group
    {
        transport,
        modes,
        loopAndCodec,
        views,
        normalization
    };
    struct Slot
    {
        juce::Component* control;
        int width;
        Group group;
        int dropRank; ///< dropped in descending rank when the bar is too narrow; 0 never
    };
    // Order is left-to-right placement. Highest dropRank goes first: caption 12, box 11, SPECTRO
    // 10, down to MONO 3; play and stop are 0. With all shown and minimal gaps the controls need
    // 718 pixels plus the caption.
    std::vector<Slot> slots { { &playButton, 40, transport, 0 }, { &stopButton, 40, transport, 0 }, { &monoButton, 60, modes, 3 }, { &diffButton, 56, modes, 4 }, { &polarityButton, 36, modes, 5 }, { &swapButton, 52, modes, 6 }, { &loopButton, 36, loopAndCodec, 7 }, { &codecButton, 48, loopAndCodec, 8 }, { &abButton, 60, views, 9 }, { &spectroButton, 76, views, 10 }, { &normalizeLabel, fullCaption, normalization, 12 }, { &normalizeBox, 150, normalization, 11 } };
    // Which slots survive the narrowing below; a dropped slot stays in the list for placement at
    // zero width.
    std::vector<bool> shown (slots.size(), true);

    // The width the shown controls need with the least gaps: 6 inside a group and between
    // groups, 4 between the caption and the box.
    const auto needed = [&] {
        int total = 0, previous = -1;
        for (size_t i = 0; i < slots.size(); ++i)
        {
            if (! shown[i])
                continue;
            if (previous >= 0)
                total += slots[i].control == &normalizeBox && slots[(size_t) previous].control == &normalizeLabel ? 4 : 6;
            total += slots[i].width;
            previous = (int) i;
        }
        return total;
    };
    // Index 10 is the caption in the list above; reordering the slots must keep this index in
    // step.
    auto& caption = slots[10];
    // Decided with every control shown: the caption breaks to its longest word before any control
    // is dropped.
    const bool captionBroken = needed() > area.getWidth();
    if (captionBroken)
        caption.width = brokenCaption;
    // Each pass hides the shown slot with the highest rank. With only play and stop left (86
    // pixels with their gap), the loop ends even if they still overflow.
    while (needed() > area.getWidth())
    {
        size_t drop = slots.size();
        for (size_t i = 0; i < slots.size(); ++i)
            if (shown[i] && slots[i].dropRank > 0 && (drop == slots.size() || slots[i].dropRank > slots[drop].dropRank))
                drop = i;
        if (drop == slots.size())
            break;
        shown[drop] = false;
    }
    // A broken caption is written one word per line, matching the width used above.
    normalizeLabel.setText (captionBroken ? words.joinIntoString ("\n") : normalizeCaption, juce::dontSendNotification);

    // Gaps between the shown groups widen towards 18 (20 before the normalization) with room.
    std::vector<int> groupGapWanted;
    int previousGroup = -1, inner = 0, shownWidth = 0, groupGaps = 0, numGroupGaps = 0;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (! shown[i])
            continue;
        shownWidth += slots[i].width;
        if (previousGroup >= 0 && slots[i].group != previousGroup)
        {
            groupGaps += slots[i].group == normalization ? 20 : 18;
            ++numGroupGaps;
        }
        else if (previousGroup >= 0)
        {
            inner += slots[i].control == &normalizeBox ? 4 : 6;
        }
        previousGroup = slots[i].group;
    }
    // The spare width after controls and inner gaps, held between 6 per group gap and the full
    // wanted total.
    const int gapRoom = juce::jlimit (numGroupGaps * 6, std::max (groupGaps, numGroupGaps * 6), area.getWidth() - shownWidth - inner);
    // Each wanted gap is scaled by spare / wanted: with four group gaps wanting 74 and 37 spare,
    // 18 becomes 9 and 20 becomes 10. Integer division leaves leftover pixels to the clock.
    const auto groupGap = [gapRoom, groupGaps] (int wanted) { return groupGaps > 0 ? juce::jmax (6, wanted * gapRoom / groupGaps) : 6; };

    // Never takes more than remains, so a control cannot extend past the area.
    const auto take = [&area] (int width) { return area.removeFromLeft (juce::jlimit (0, area.getWidth(), width)); };
    previousGroup = -1;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& slot = slots[i];
        auto* control = slot.control;
        const bool isBox = control == &normalizeBox;
        if (! shown[i])
        {
            // Out of the bar: no width, where it would stand.
            control->setVisible (false);
            const auto place = take (0);
            // The hidden box keeps its vertical placement but has zero width, so isShownInBar
            // reports it as not shown.
            control->setBounds (isBox ? juce::Rectangle<int> (place.getX(), 10, 0, juce::jmax (getHeight() - 20, 0)) : place);
            continue;
        }
        if (previousGroup >= 0)
            take (slot.group != previousGroup ? groupGap (slot.group == normalization ? 20 : 18) : (isBox ? 4 : 6));
        previousGroup = slot.group;
        control->setVisible (true);
        const auto place = take (slot.width);
        // The box is 20 pixels tall at the preferred height, starting at y = 10, not the full
        // 26-pixel row.
        control->setBounds (isBox ? juce::Rectangle<int> (place.getX(), 10, place.getWidth(), juce::jmax (getHeight() - 20, 0)) : place);
    }
    // What the controls leave over widens the clock's area to the left; its texts end at the right.
    textArea = textArea.withLeft (juce::jmin (area.getX(), textArea.getX()));
}

bool TransportBar::isShownInBar (const juce::Component& control) const
{
    // Both tests are needed: resized() hides dropped controls and also gives them zero width.
    return control.isVisible() && control.getWidth() > 0;
}

bool TransportBar::isNormalizationShown() const
{
    return isShownInBar (normalizeBox);
}

juce::StringArray TransportBar::getNormalizeChoices() const
{
    juce::StringArray choices;
    // Item index i corresponds to id i + 1 because setNormalizeOptions assigns ids consecutively
    // from 1.
    for (int i = 0; i < normalizeBox.getNumItems(); ++i)
        choices.add (normalizeBox.getItemText (i));
    return choices;
}

int TransportBar::getNormalizeId() const
{
    return normalizeBox.getSelectedId();
}

void TransportBar::chooseNormalize (int id)
{
    // As a choice in the box: its change handler reports it.
    if (normalizeBox.indexOfItemId (id) >= 0)
        normalizeBox.setSelectedId (id, juce::sendNotificationSync);
}

void TransportBar::timerCallback()
{
    const double position = engine.positionSeconds();
    const double length = engine.lengthSeconds();
    // Polled every tick instead of being pushed by the engine; the clock reflects the engine
    // within about 67 ms.
    positionText = formatClock (position);
    totalText = clockTotalText (length, engine.channelMode.load());
    // Only the clock area is repainted; the buttons repaint themselves when their text or state
    // changes.
    repaint (textArea);

    // Swaps the play text for pause while playing; paintButton draws the shape by that text.
    playButton.setButtonText (engine.isPlaying() ? pauseSymbol : playSymbol);
    // Mirrors engine.looping, whether the loop button, a key or a menu changed it.
    loopButton.setToggleState (engine.looping, juce::dontSendNotification);
}

void TransportBar::paint (juce::Graphics& g)
{
    // The background, then a 1-pixel hairline along the top edge.
    g.fillAll (tokens::bg);
    g.setColour (tokens::hairline);
    g.fillRect (0, 0, getWidth(), 1);

    if (textArea.isEmpty())
        return;

    const auto font = tokens::mono (12.0f);
    g.setFont (font);
    // The total takes its own text width at the right, capped at the area; the position is
    // right-aligned in what remains, so the two texts meet.
    const int totalWidth = juce::jmin (textArea.getWidth(),
                                       static_cast<int> (std::ceil (font.getStringWidthFloat (totalText))));
    auto rest = textArea;
    const auto totalBox = rest.removeFromRight (totalWidth);
    g.setColour (tokens::textDim);
    g.drawText (totalText, totalBox, juce::Justification::centredLeft, true);
    g.setColour (tokens::text);
    g.drawText (positionText, rest, juce::Justification::centredRight, true);
}

} // namespace kst::ui
