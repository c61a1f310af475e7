/*
 * Draws a live meter strip of left and right peak bars, momentary and short-term loudness rows and
 * a phase correlation bar, polled from the audition engine's meter at 30 Hz. The timer repaints
 * only when the sanitised snapshot differs from the one last painted, and paint records what it
 * draws in painted. Analysed values and ceilings arrive through setReference and set the value
 * text colour and the ceiling lines. Clicking the TP or PEAK tab, whose rectangles each paint lays
 * out anew, switches the peak section between true and sample peak.
 */
#include "ui/MeterStrip.h"

#include "ui/Tokens.h"

#include <algorithm>
#include <cmath>

namespace kst::ui
{
namespace
{

constexpr int timerHz = 30;
// Stands for a missing reading; levelText shows anything at or below -99 as "--".
constexpr double noValue = -100.0;

// Section heights below which a section is cut (see MeterStrip::minimumHeight).
constexpr int peakMinimum = 70;
constexpr int sectionGap = 6;
constexpr int loudnessMinimum = 64;
constexpr int phaseMinimum = 51;

// Keeps NaN and infinities out of the comparisons and the drawing.
float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// Takes `height` from the top of `area`, or what remains when that is less.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    // Clamping to the remaining height makes a short area give shorter sections, never negative
    // heights.
    return area.removeFromTop (juce::jlimit (0, area.getHeight(), height));
}

// The meter colour ramp over `box`: pass at the quiet end, warn at 0.58, warn mixed 55 % towards
// fail at 0.82, fail at the loud end. The caller never passes an empty box (a degenerate
// gradient divides by zero).
juce::ColourGradient meterRamp (juce::Rectangle<int> box, bool vertical)
{
    const auto r = box.toFloat();
    juce::ColourGradient ramp = vertical
                                    ? juce::ColourGradient (tokens::pass, r.getX(), r.getBottom(), tokens::fail,
                                                            r.getX(), r.getY(), false)
                                    : juce::ColourGradient (tokens::pass, r.getX(), r.getY(), tokens::fail,
                                                            r.getRight(), r.getY(), false);
    ramp.addColour (0.58, tokens::warn);
    ramp.addColour (0.82, tokens::warn.interpolatedWith (tokens::fail, 0.55f));
    return ramp;
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, const juce::Font& font,
               juce::Colour colour, juce::Justification justification)
{
    // Empty boxes are skipped, so sections squeezed to zero height draw nothing.
    if (box.isEmpty())
        return;
    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, box, justification, true);
}

} // namespace

MeterStrip::MeterStrip (AuditionEngine& e)
    : engine (e)
{
    setOpaque (true);
    startTimerHz (timerHz);
}

MeterStrip::~MeterStrip()
{
    stopTimer();
}

void MeterStrip::setReference (const TrackRefs& references)
{
    refs = references;
    repaint();
}

void MeterStrip::timerCallback()
{
    const auto now = sanitize (engine.meter.snapshot());
    // Exact equality is enough because both readings went through sanitize, which removes NaN, the
    // one value never equal to itself.
    const auto same = [] (const LiveMeterReading& a, const LiveMeterReading& b) {
        return a.momentary == b.momentary && a.shortTerm == b.shortTerm && a.truePeakL == b.truePeakL
               && a.truePeakR == b.truePeakR && a.samplePeakL == b.samplePeakL && a.samplePeakR == b.samplePeakR
               && a.correlation == b.correlation;
    };
    // Nothing painted yet forces the first repaint.
    if (! painted.has_value() || ! same (*painted, now))
        repaint();
}

void MeterStrip::mouseDown (const juce::MouseEvent& event)
{
    const auto at = event.getPosition();
    // The tab rectangles are the ones laid out by the last paint.
    if (tpTab.contains (at))
    {
        showTruePeak = true;
        repaint();
    }
    else if (peakTab.contains (at))
    {
        showTruePeak = false;
        repaint();
    }
}

float MeterStrip::peakFraction (double db) noexcept
{
    // Maps -48 dB to 0 and 0 dB to 1, clamped; e.g. -12 dB gives (-12 + 48) / 48 = 0.75.
    return static_cast<float> (juce::jlimit (0.0, 1.0, (db + 48.0) / 48.0));
}

float MeterStrip::loudnessFraction (double lufs) noexcept
{
    // The same over 36 units: -36 LUFS is empty, 0 is full, -18 LUFS gives 0.5.
    return static_cast<float> (juce::jlimit (0.0, 1.0, (lufs + 36.0) / 36.0));
}

juce::Colour MeterStrip::valueColour (double value, const TrackRefs::Ceiling& ceiling)
{
    if (! ceiling.enabled)
        return tokens::text;
    // Compared as floats, so a value that equals the limit once rounded to float passes; anything
    // above is warn or fail by the ceiling's severity.
    if (static_cast<float> (value) <= static_cast<float> (ceiling.limit))
        return tokens::pass;
    return ceiling.warnSeverity ? tokens::warn : tokens::fail;
}

LiveMeterReading MeterStrip::sanitize (const LiveMeterReading& r) noexcept
{
    constexpr auto none = static_cast<float> (noValue);
    LiveMeterReading s;
    s.momentary = finiteOr (r.momentary, none);
    s.shortTerm = finiteOr (r.shortTerm, none);
    s.truePeakL = finiteOr (r.truePeakL, none);
    s.truePeakR = finiteOr (r.truePeakR, none);
    s.samplePeakL = finiteOr (r.samplePeakL, none);
    s.samplePeakR = finiteOr (r.samplePeakR, none);
    // A missing correlation reads 0, the centre of the phase bar, rather than -100.
    s.correlation = finiteOr (r.correlation, 0.0f);
    return s;
}

juce::String MeterStrip::levelText (double value)
{
    if (! std::isfinite (value) || value <= -99.0)
        return "--";
    // Two decimals, e.g. -14.3 gives "-14.30".
    return juce::String (value, 2);
}

juce::String MeterStrip::phaseText (double correlation)
{
    // A correlation that rounds to zero reads as zero: "+0.00", never "-0.00".
    const auto rounded = juce::String (correlation, 2);
    // A rounded text with no non-zero digit is zero whatever its sign; other values that are not
    // negative get a leading "+", which the text lacks.
    const bool roundsToZero = ! rounded.containsAnyOf ("123456789");
    return roundsToZero ? juce::String ("+0.00") : (correlation >= 0.0 ? "+" : "") + rounded;
}

void MeterStrip::paint (juce::Graphics& g)
{
    // A fresh snapshot is taken and its sanitised form recorded, so timerCallback compares against
    // what is actually on screen.
    const auto live = engine.meter.snapshot();
    painted = sanitize (live);
    paintReading (g, live);
}

void MeterStrip::paintReading (juce::Graphics& g, const LiveMeterReading& live)
{
    using namespace tokens;
    // Sanitised again here, so paintReading can be handed a raw snapshot.
    const auto reading = sanitize (live);
    const int W = getWidth();
    const int H = getHeight();

    g.fillAll (bg);
    g.setColour (hairline);
    g.drawRect (getLocalBounds(), 1);

    // The content is inset 10 horizontally and 8 vertically, with sizes never below 0.
    auto content = juce::Rectangle<int> (10, 8, juce::jmax (W - 20, 0), juce::jmax (H - 16, 0));
    const int cw = content.getWidth();

    drawText (g, "METERS", takeTop (content, 14), label (10.0f, false), textDim, juce::Justification::topLeft);
    takeTop (content, 4);

    // Peak section: 42 % of the content, as long as the sections below keep their heights.
    const int belowPeak = sectionGap + loudnessMinimum + phaseMinimum;
    // With content height 300: 42 % is 126 and the room left above the 121 the other sections need
    // is 179, so the peak gets 126; at height 150 it is min(63, 29) = 29, raised to the 70
    // minimum.
    auto peak = takeTop (content, juce::jmax (peakMinimum, juce::jmin (content.getHeight() * 42 / 100,
                                                                       content.getHeight() - belowPeak)));
    const int P = peak.getHeight();
    const auto tabRow = takeTop (peak, juce::jmin (17, P));
    const int T = tabRow.getHeight();
    const int tabHeight = juce::jmax (T - 2, 0);
    const int pairWidth = juce::jmin (86, cw);
    // The TP tab is 32 wide and PEAK takes the rest of an 86-wide pair, both narrowed to the
    // content width.
    tpTab = { content.getX(), tabRow.getY(), juce::jmin (32, cw), tabHeight };
    peakTab = { tpTab.getRight(), tabRow.getY(), juce::jmax (pairWidth - tpTab.getWidth(), 0), tabHeight };
    const auto pair = tpTab.getUnion (peakTab);
    const auto tabFont = label (9.5f, false);
    const auto& selectedTab = showTruePeak ? tpTab : peakTab;
    if (! selectedTab.isEmpty())
    {
        g.setColour (surfaceAlt);
        g.fillRoundedRectangle (selectedTab.toFloat(), 3.0f);
    }
    if (! pair.isEmpty())
    {
        g.setColour (hairline);
        g.drawRoundedRectangle (pair.toFloat().reduced (0.5f), 3.0f, 1.0f);
        // A 1-pixel divider at the PEAK tab's left edge, inset 2 at top and bottom.
        if (tabHeight > 4 && ! peakTab.isEmpty())
            g.fillRect (peakTab.getX(), peakTab.getY() + 2, 1, tabHeight - 4);
    }
    drawText (g, "TP", tpTab, tabFont, showTruePeak ? warn : textDim, juce::Justification::centred);
    drawText (g, "PEAK", peakTab, tabFont, showTruePeak ? textDim : warn, juce::Justification::centred);
    // The unit text runs from the pair's right end to the tab row's right; the jmax keeps that
    // width at least 0.
    const auto unitBox = juce::Rectangle<int>::leftTopRightBottom (pair.getRight(), tabRow.getY(),
                                                                   juce::jmax (pair.getRight(), tabRow.getRight()),
                                                                   tabRow.getBottom());
    drawText (g, showTruePeak ? "dBTP" : "dBFS", unitBox, tabFont, textDim, juce::Justification::centredRight);

    const auto& ceiling = showTruePeak ? refs.tpCeiling : refs.peakCeiling;
    const double analysed = showTruePeak ? refs.truePeak : refs.samplePeak;
    // The value row takes up to 16 of what the tab row left in the peak section.
    const auto valueRow = takeTop (peak, juce::jmin (16, P - T));
    drawText (g, levelText (analysed), valueRow, mono (12.0f), valueColour (analysed, ceiling),
              juce::Justification::centred);

    const int barTop = valueRow.getBottom() + 2;
    const int barHeight = juce::jmax (P - T - valueRow.getHeight() - 4, 0);
    // Two bars share the content width: c is at least 12, each bar is (c - 20) / 2 wide, the left
    // at x 16 and the right ending at 16 + c - 12; with cw 200 the bars are 90 wide at x 16 and x
    // 114.
    const int c = juce::jmax (cw, 12);
    const int barWidth = juce::jmax ((c - 20) / 2, 0);
    const int rightEdge = 16 + c - 12;
    paintPeakBar (g, { 16, barTop, barWidth, barHeight }, showTruePeak ? reading.truePeakL : reading.samplePeakL,
                  ceiling);
    paintPeakBar (g, { rightEdge - barWidth, barTop, barWidth, barHeight },
                  showTruePeak ? reading.truePeakR : reading.samplePeakR, ceiling);

    // Loudness section.
    takeTop (content, sectionGap);
    // Loudness gets 55 % of what follows the gap, as long as 51 are left for phase, and never less
    // than 64.
    auto loudness = takeTop (content, juce::jmax (loudnessMinimum, juce::jmin (content.getHeight() * 55 / 100,
                                                                               content.getHeight() - phaseMinimum)));
    const auto smallLabel = label (9.5f, false);
    drawText (g, "LUFS  M / S", takeTop (loudness, 12), smallLabel, textDim, juce::Justification::topLeft);
    paintLoudnessRow (g, takeTop (loudness, 20), "M", reading.momentary);
    paintLoudnessRow (g, takeTop (loudness, 20), "S", reading.shortTerm);
    drawText (g, "int " + levelText (refs.integratedLufs), takeTop (loudness, 12), mono (9.0f), textDim,
              juce::Justification::topRight);

    // Phase section: the rest.
    auto phase = content;
    drawText (g, "PHASE", takeTop (phase, 12), smallLabel, textDim, juce::Justification::topLeft);
    const float correlation = reading.correlation;
    // The value's colour follows its text: one that reads zero is not drawn as out of phase.
    const auto phaseValue = phaseText (correlation);
    const auto phaseColour = phaseValue.startsWithChar ('-') ? fail : text;
    drawText (g, phaseValue, takeTop (phase, 16), mono (12.0f), phaseColour,
              juce::Justification::centred);

    const auto barRow = takeTop (phase, 10);
    // The phase bar starts at x 12 and is the content width minus 4 wide, never below 0.
    const int b = juce::jmax (cw, 4) - 4;
    const juce::Rectangle<int> bar { 12, barRow.getY(), b, barRow.getHeight() };
    if (! bar.isEmpty())
    {
        g.setColour (surface);
        g.fillRect (bar);
        g.setColour (fail.withAlpha (0.15f));
        // The left half, the negative range, is tinted with fail at 15 %.
        g.fillRect (bar.withWidth (b / 2));
        g.setColour (textFaint);
        g.fillRect (bar.getX(), bar.getY(), 1, bar.getHeight());
        g.fillRect (bar.getRight() - 1, bar.getY(), 1, bar.getHeight());
        g.setColour (textDim);
        g.fillRect (12 + b / 2 - 1, bar.getY(), 2, bar.getHeight());
        const float clamped = juce::jlimit (-1.0f, 1.0f, correlation);
        // Maps -1..1 across the bar and starts the 3-wide marker one pixel left of the point; e.g.
        // b 196 and correlation 0.5 give 12 + 147 - 1 = 158.
        const int markerX = 12 + static_cast<int> (static_cast<float> (b) * (clamped + 1.0f) * 0.5f) - 1;
        g.setColour (correlation < 0.0f ? fail : pass);
        g.fillRect (markerX, bar.getY(), 3, bar.getHeight());
    }

    // The scale labels are drawn only when at least 11 pixels are left under the bar.
    if (phase.getHeight() >= 11 && b > 0)
    {
        const int h = juce::jmin (13, phase.getHeight());
        const int y = phase.getY();
        const auto scaleFont = mono (9.0f);
        drawText (g, "-1", { 12, y, juce::jmin (20, b), h }, scaleFont, textDim, juce::Justification::centredLeft);
        drawText (g, "0", { 12 + b / 2 - 9, y, 18, h }, scaleFont, textDim, juce::Justification::centred);
        drawText (g, "+1", { 12 + b - juce::jmin (20, b), y, juce::jmin (20, b), h }, scaleFont, textDim,
                  juce::Justification::centredRight);
    }
}

void MeterStrip::paintPeakBar (juce::Graphics& g, juce::Rectangle<int> bar, double level,
                               const TrackRefs::Ceiling& ceiling)
{
    if (bar.isEmpty())
        return;
    g.setColour (tokens::surface);
    g.fillRect (bar);

    // The fill height comes from peakFraction, truncated; e.g. -12 dB in a 100-high bar fills 75
    // from the bottom.
    const int filled = static_cast<int> (peakFraction (level) * static_cast<float> (bar.getHeight()));
    if (filled > 0)
    {
        // The gradient spans the whole bar, so each height keeps its colour whatever the fill.
        g.setGradientFill (meterRamp (bar, true));
        g.fillRect (bar.withTop (bar.getBottom() - filled));
    }

    if (ceiling.enabled)
    {
        // The ceiling line sits at the limit's height on the same -48..0 dB scale.
        const int y = bar.getBottom()
                      - static_cast<int> (peakFraction (ceiling.limit) * static_cast<float> (bar.getHeight()));
        g.setColour ((ceiling.warnSeverity ? tokens::warn : tokens::fail).withAlpha (0.8f));
        g.fillRect (bar.getX(), y, bar.getWidth(), 1);
    }
}

void MeterStrip::paintLoudnessRow (juce::Graphics& g, juce::Rectangle<int> row, const juce::String& name,
                                   double value)
{
    if (row.isEmpty())
        return;
    const int labelWidth = juce::jmin (16, row.getWidth());
    // The label takes up to 16 and the value up to 42; the bar gets what remains minus 8 for the
    // gaps.
    const int valueWidth = juce::jmin (42, row.getWidth() - labelWidth);
    drawText (g, name, row.withWidth (labelWidth), tokens::label (9.0f, false), tokens::textDim,
              juce::Justification::centredLeft);
    drawText (g, levelText (value), row.withTrimmedLeft (row.getWidth() - valueWidth), tokens::mono (12.0f),
              tokens::text, juce::Justification::centredRight);

    const juce::Rectangle<int> bar { row.getX() + labelWidth + 4, row.getY() + 3,
                                     juce::jmax (row.getWidth() - labelWidth - valueWidth - 8, 0),
                                     juce::jmax (row.getHeight() - 6, 0) };
    if (bar.isEmpty())
        return;
    g.setColour (tokens::surface);
    g.fillRect (bar);
    const int filled = static_cast<int> (loudnessFraction (value) * static_cast<float> (bar.getWidth()));
    if (filled > 0)
    {
        g.setGradientFill (meterRamp (bar, false));
        g.fillRect (bar.withWidth (filled));
    }
    // A playback level above -99 LUFS is marked by a 0.7-alpha tick, kept inside the bar's right
    // edge.
    if (refs.playbackLufs > -99.0)
    {
        const int x = bar.getX() + static_cast<int> (loudnessFraction (refs.playbackLufs) * static_cast<float> (bar.getWidth()));
        g.setColour (tokens::text.withAlpha (0.7f));
        g.fillRect (juce::jmin (x, bar.getRight() - 1), bar.getY(), 1, bar.getHeight());
    }
}

} // namespace kst::ui
