/*
 * Paints the main window's chrome from design tokens: the background, the title strip and header
 * wordmark, the right-aligned status counters, the drag frame and the empty-state drop zone. Each
 * painter takes everything it needs as arguments and keeps no state between calls. The wordmark is
 * drawn as two runs. The second run starts after the measured, kerned width of the first, so it
 * can take the fail red.
 */
#include "ui/WindowChrome.h"

#include "model/TextCase.h"
#include "ui/Tokens.h"

#include <algorithm>
#include <cmath>

namespace kst::ui::chrome
{

namespace
{
// The wordmark is split into two runs. Painters draw the first in the text colour and the second,
// starting where the first ends, in the fail colour.
const juce::String productFirstRun { "KESTRO" };
const juce::String productLastRun { "VA" };

// Measures with the font exactly as given, so callers pass the kerned font they also draw with. An
// unkerned width would misplace the second run.
float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

// Takes the token font by value and returns the adjusted copy, so the shared token itself is never
// changed.
juce::Font kerned (juce::Font font, float extraKerning)
{
    font.setExtraKerningFactor (extraKerning);
    return font;
}
} // namespace

void paintHeader (juce::Graphics& g, int width, int height, int titleStripHeight, const juce::String& studioName)
{
    // Fills the whole window first, so every later fill and text is drawn over the background.
    g.fillAll (tokens::bg);

    // Title strip under the window's own title bar.
    const int strip = std::min (height, titleStripHeight);
    g.setColour (tokens::surface);
    g.fillRect (0, 0, width, strip);
    g.setColour (tokens::hairline);
    // The strip's hairline sits at the fixed y 27 of the header geometry, whatever
    // titleStripHeight is passed.
    g.fillRect (0, 27, width, 1);

    // With no studio name the strip stays blank. Otherwise the name is drawn in capitals, centred,
    // with ellipses when it is wider than the window.
    if (studioName.isNotEmpty())
    {
        g.setColour (tokens::text);
        g.setFont (kerned (tokens::display (13.0f), 0.28f));
        g.drawText (toUpperCase (studioName), 0, 0, width, strip, juce::Justification::centred, true);
    }

    g.setColour (tokens::hairline);
    // headerBottom is 77, so this hairline fills row 76, the last row of the header.
    g.fillRect (0, headerBottom - 1, width, 1);

    // Header wordmark: the last two letters in the accent red.
    const auto wordmark = kerned (tokens::display (20.0f), 0.12f);
    g.setFont (wordmark);
    g.setColour (tokens::text);
    g.drawText (productFirstRun, 16, 28, 220, 48, juce::Justification::centredLeft, true);
    // Rounded up so the second run never starts inside the first. A measured 131.2 pixels puts the
    // second run at x 16 + 132 = 148.
    const auto firstWidth = static_cast<int> (std::ceil (textWidth (wordmark, productFirstRun)));
    g.setColour (tokens::fail);
    g.drawText (productLastRun, 16 + firstWidth, 28, 80, 48, juce::Justification::centredLeft, true);
}

void paintCounters (juce::Graphics& g, juce::Rectangle<int> area, int pass, int warn, int fail)
{
    const auto font = tokens::mono (12.0f);
    g.setFont (font);

    struct Counter
    {
        int count;
        const char* suffix;
        juce::Colour colour;
    };
    // Listed in drawing order from the right edge leftwards, so FAIL ends up rightmost and PASS
    // leftmost.
    const Counter counters[] = { { fail, " FAIL", tokens::fail },
                                 { warn, " WARN", tokens::warn },
                                 { pass, " PASS", tokens::pass } };

    // Right-aligned: FAIL ends at the area's right edge, each other text 14 pixels before the
    // start of the one after it.
    int right = area.getRight();
    for (const auto& counter : counters)
    {
        const auto text = juce::String (counter.count) + counter.suffix;
        // Each text is measured and rounded up. With right at 500 and "3 FAIL" measuring 39.4, it
        // spans 460 to 500, and the next text ends at 500 - 40 - 14 = 446.
        const int width = static_cast<int> (std::ceil (textWidth (font, text)));
        // A zero count falls back to the dim colour, so only non-zero statuses stand out.
        g.setColour (counter.count > 0 ? counter.colour : tokens::textDim);
        g.drawText (text, right - width, area.getY(), width, area.getHeight(), juce::Justification::centredLeft, false);
        right -= width + 14;
    }
}

void paintDropFrame (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    g.setColour (tokens::warn.withAlpha (0.7f));
    g.drawRect (bounds, 2);
}

void paintEmptyState (juce::Graphics& g, int width, int height, const juce::String& studioName, bool dragHover,
                      const juce::String& hint)
{
    // Dashed drop zone below the header.
    const auto zone = juce::Rectangle<int> (0, headerBottom, width, std::max (height - headerBottom, 0)).reduced (24).toFloat();
    // The zone runs from headerBottom to the bottom, clamped at zero height, and is inset 24 on
    // each side. A window too small for that leaves the zone empty, and the outline is skipped.
    const float thickness = dragHover ? 2.0f : 1.0f;
    if (! zone.isEmpty())
    {
        juce::Path outline;
        outline.addRoundedRectangle (zone, 12.0f);
        juce::Path dashed;
        const float dashes[] = { 8.0f, 6.0f };
        juce::PathStrokeType stroke (thickness);
        stroke.createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (dragHover ? tokens::warn : tokens::hairline);
        g.strokePath (dashed, stroke);
    }

    // Big wordmark, centred on the window.
    const int cx = width / 2;
    const int cy = height / 2;
    const auto big = kerned (tokens::display (52.0f), 0.10f);
    const float w1 = textWidth (big, productFirstRun);
    const float w2 = textWidth (big, productLastRun);
    // Centres both runs together. With cx 400, w1 200.4 and w2 60.6, the first starts at 400 - 130
    // = 270 and the second at 270 + 201 = 471.
    const int x = cx - static_cast<int> ((w1 + w2) * 0.5f);
    const int firstWidth = static_cast<int> (std::ceil (w1));
    g.setFont (big);
    g.setColour (tokens::text.withAlpha (0.92f));
    // The box is 6 pixels wider than the measured first run and ends 2 pixels above the window's
    // centre line.
    g.drawText (productFirstRun, x, cy - 62, firstWidth + 6, 60, juce::Justification::centredLeft, false);
    g.setColour (tokens::fail);
    g.drawText (productLastRun, x + firstWidth, cy - 62, 220, 60, juce::Justification::centredLeft, false);

    if (studioName.isNotEmpty())
    {
        g.setColour (tokens::textDim);
        g.setFont (kerned (tokens::display (16.0f), 0.28f));
        g.drawText (toUpperCase (studioName), 0, cy + 8, width, 26, juce::Justification::centred, true);
    }

    g.setFont (tokens::label (14.0f, false));
    g.setColour (dragHover ? tokens::warn : tokens::textDim);
    // The hint fills from cy + 52 to the bottom, top-centred. Its height is clamped at zero for
    // short windows.
    g.drawText (hint, 0, cy + 52, width, std::max (height - (cy + 52), 0), juce::Justification::centredTop, true);
}

} // namespace kst::ui::chrome
