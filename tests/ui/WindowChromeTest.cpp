// The window chrome's painters: the counters in their status colours, right-aligned in their
// area; the empty state's drop zone and hint in the accent while a drag hovers; the drop frame.
// Painted at three times the size so that text strokes and 1-pixel lines cover whole pixels.

#include "ui/WindowChrome.h"

#include "ui/Tokens.h"

#include "UiTestUtils.h"

#include <gtest/gtest.h>

#include <functional>

namespace kst::ui
{
namespace
{

constexpr int scale = 3;

/** A `width` x `height` window's painting at three times the size on the window background. */
juce::Image paintScaled (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width * scale, height * scale, true);
    juce::Graphics g (image);
    g.fillAll (tokens::bg);
    g.addTransform (juce::AffineTransform::scale (static_cast<float> (scale)));
    paint (g);
    return image;
}

juce::Rectangle<int> scaled (juce::Rectangle<int> r)
{
    return r * scale;
}

/** The columns of `image` holding at least one pixel near `colour`: [first, last], or {-1, -1}. */
std::pair<int, int> inkColumns (const juce::Image& image, juce::Colour colour)
{
    std::pair<int, int> span { -1, -1 };
    for (int x = 0; x < image.getWidth(); ++x)
        if (test::pixelsNear (image, { x, 0, 1, image.getHeight() }, colour, 12) > 0)
            span = { span.first < 0 ? x : span.first, x };
    return span;
}

TEST (WindowChrome, CountersAreDrawnInTheirColoursRightAlignedInTheirArea)
{
    const juce::Rectangle<int> area { 20, 6, 260, 18 };
    struct Case
    {
        int pass, warn, fail;
    };
    const Case cases[] = { { 3, 2, 1 }, { 0, 0, 4 }, { 5, 0, 0 }, { 0, 7, 0 }, { 0, 0, 0 }, { 12, 34, 56 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.pass) + " pass, " + juce::String (c.warn) + " warn, " + juce::String (c.fail) + " fail");
        const auto image = paintScaled (300, 30, [&] (juce::Graphics& g) { chrome::paintCounters (g, area, c.pass, c.warn, c.fail); });

        // A count above zero in its colour, a zero in the dim colour; nothing outside the area.
        const std::pair<int, juce::Colour> counts[] = { { c.pass, tokens::pass }, { c.warn, tokens::warn }, { c.fail, tokens::fail } };
        int zeros = 0;
        for (const auto& [count, colour] : counts)
        {
            EXPECT_EQ (test::pixelsNear (image, image.getBounds(), colour, 12) > 0, count > 0) << colour.toString();
            zeros += count == 0 ? 1 : 0;
        }
        EXPECT_EQ (test::pixelsNear (image, image.getBounds(), tokens::textDim, 12) > 0, zeros > 0);
        const auto inside = scaled (area);
        EXPECT_EQ (test::pixelsNear (image, image.getBounds(), tokens::bg, 0),
                   image.getWidth() * image.getHeight() - inside.getWidth() * inside.getHeight()
                       + test::pixelsNear (image, inside, tokens::bg, 0));

        // PASS, WARN, FAIL from left to right, apart; FAIL ends at the area's right edge.
        if (c.pass > 0 && c.warn > 0 && c.fail > 0)
        {
            const auto pass = inkColumns (image, tokens::pass);
            const auto warn = inkColumns (image, tokens::warn);
            const auto fail = inkColumns (image, tokens::fail);
            EXPECT_GE (warn.first - pass.second, 14 * scale); // 14 pixels between texts
            EXPECT_GE (fail.first - warn.second, 14 * scale);
            EXPECT_LE (fail.second, inside.getRight());
            EXPECT_GE (fail.second, inside.getRight() - 3 * scale);
        }
    }
}

TEST (WindowChrome, EmptyStateShowsTheDragInTheAccentAndDrawsTheHintAndStudioName)
{
    constexpr int w = 400;
    constexpr int h = 320;
    constexpr int cy = h / 2;
    const auto zoneEdge = scaled ({ 22, chrome::headerBottom + 24, 4, 60 }); // the zone's left side
    const auto wordmarkBand = scaled ({ 0, cy - 62, w, 60 });
    const auto studioBand = scaled ({ 0, cy + 8, w, 26 });
    const auto hintBand = scaled ({ 0, cy + 52, w, h - (cy + 52) });

    struct Case
    {
        bool hover;
        const char* studio;
        const char* hint;
    };
    const Case cases[] = { { false, "", "Drop audio files here" },
                           { true, "", "Release to analyze 3 files" },
                           { true, "Harbour Room", "Release to analyze 1 file" },
                           { false, "Harbour Room", "" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("hover ") + (c.hover ? "on" : "off") + ", studio \"" + c.studio + "\", hint \"" + c.hint + "\"");
        const auto image = paintScaled (w, h, [&] (juce::Graphics& g) { chrome::paintEmptyState (g, w, h, c.studio, c.hover, c.hint); });

        // The dashed zone: the accent while a drag hovers, else the hairline.
        EXPECT_EQ (test::pixelsNear (image, zoneEdge, tokens::warn, 12) > 0, c.hover);
        EXPECT_EQ (test::pixelsNear (image, zoneEdge, tokens::hairline, 4) > 0, ! c.hover);

        // The wordmark's last letters in the fail red.
        EXPECT_GT (test::pixelsNear (image, wordmarkBand, tokens::fail, 12), 0);

        // The studio name only when there is one, dim.
        EXPECT_EQ (test::pixelsNear (image, studioBand, tokens::textDim, 12) > 0, juce::String (c.studio).isNotEmpty());

        // The hint where given: the accent while a drag hovers, else dim; never the other.
        const auto hintColour = c.hover ? tokens::warn : tokens::textDim;
        const auto otherColour = c.hover ? tokens::textDim : tokens::warn;
        const auto hintInk = hintBand.reduced (40 * scale, 0).withTrimmedBottom (30 * scale); // inside the zone
        EXPECT_EQ (test::pixelsNear (image, hintInk, hintColour, 12) > 0, juce::String (c.hint).isNotEmpty());
        EXPECT_EQ (test::pixelsNear (image, hintInk, otherColour, 12), 0);
    }
}

TEST (WindowChrome, EmptyStateHintNamesTheDraggedFiles)
{
    // The hint is drawn as given: a different count gives different ink in the hint band.
    constexpr int w = 400;
    constexpr int h = 320;
    auto hintInk = [&] (const juce::String& hint) {
        const auto image = paintScaled (w, h, [&] (juce::Graphics& g) { chrome::paintEmptyState (g, w, h, {}, true, hint); });
        return image.getClippedImage (scaled ({ 40, h / 2 + 52, w - 80, 20 })).createCopy();
    };
    const auto one = hintInk ("Release to analyze 1 file");
    const auto twelve = hintInk ("Release to analyze 12 files");
    EXPECT_NE (inkColumns (one, tokens::warn), inkColumns (twelve, tokens::warn));
    EXPECT_LT (inkColumns (one, tokens::warn).second - inkColumns (one, tokens::warn).first,
               inkColumns (twelve, tokens::warn).second - inkColumns (twelve, tokens::warn).first);
}

TEST (WindowChrome, DropFrameIsATwoPixelAccentBorder)
{
    juce::Image image (juce::Image::ARGB, 60, 40, true);
    {
        juce::Graphics g (image);
        g.fillAll (tokens::bg);
        chrome::paintDropFrame (g, image.getBounds());
    }
    const auto frame = tokens::bg.overlaidWith (tokens::warn.withAlpha (0.7f));
    const auto inner = image.getBounds().reduced (2);
    EXPECT_EQ (test::pixelsNear (image, image.getBounds(), frame, 2), 60 * 40 - inner.getWidth() * inner.getHeight());
    EXPECT_EQ (test::pixelsNear (image, inner, tokens::bg, 0), inner.getWidth() * inner.getHeight());
}

TEST (WindowChrome, HeaderDrawsTheStudioNameInTheTitleStripOnlyWhenThereIsOne)
{
    constexpr int w = 400;
    constexpr int h = 120;
    constexpr int strip = 28;
    for (const juce::String studio : { "", "Harbour Room" })
    {
        SCOPED_TRACE (studio);
        const auto image = paintScaled (w, h, [&] (juce::Graphics& g) { chrome::paintHeader (g, w, h, strip, studio); });
        EXPECT_EQ (test::pixelsNear (image, scaled ({ 0, 0, w, 27 }), tokens::text, 12) > 0, studio.isNotEmpty());
        EXPECT_EQ (test::pixelsNear (image, scaled ({ 0, chrome::headerBottom - 1, w, 1 }), tokens::hairline, 0),
                   w * scale * scale);
        // The header's wordmark, its last letters in the fail red.
        EXPECT_GT (test::pixelsNear (image, scaled ({ 16, 28, 220, 48 }), tokens::text, 12), 0);
        EXPECT_GT (test::pixelsNear (image, scaled ({ 16, 28, 220, 48 }), tokens::fail, 12), 0);
    }
}

} // namespace
} // namespace kst::ui
