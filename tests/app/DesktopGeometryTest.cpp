/*
 * Checks the X desktop helpers that place the main window: panel struts read from property values,
 * a monitor's work area taken from a published area or from those struts, physical rectangles
 * turned into logical ones at a display scale, a framed window fitted into the work area, the
 * Xft.dpi resource and the scale chosen from it, and the window's size limits. Each helper is
 * called with plain values, so every case runs without a display.
 */
#include "app/DesktopGeometry.h"
#include "app/KestrovaApplication.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kst::app
{
namespace
{

using R = juce::Rectangle<int>;

TEST (DesktopGeometry, APanelsStrutIsReadFromEitherProperty)
{
    struct Case
    {
        const char* name;
        std::vector<long> values;
        std::optional<PanelStrut> expected;
    };
    // Twelve numbers are read as the depths left, right, top, bottom, then a start and end for
    // each edge (y spans for left and right, x spans for top and bottom); here only the bottom
    // depth 20 and its end x 1279 are set.
    PanelStrut bottomBar;
    bottomBar.bottom = 20;
    bottomBar.bottomStartX = 0;
    bottomBar.bottomEndX = 1279;

    // The four-number form keeps its edges along the whole screen (1280 x 720 here).
    PanelStrut wholeEdges;
    // Four numbers carry only the depths, so each edge's span runs from 0 to the screen's width or
    // height less one.
    wholeEdges.left = 48;
    wholeEdges.top = 24;
    wholeEdges.leftEndY = wholeEdges.rightEndY = 719;
    wholeEdges.topEndX = wholeEdges.bottomEndX = 1279;

    // Any count other than twelve or four, and any negative depth, gives no strut.
    const Case cases[] = {
        { "twelve numbers", { 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1279 }, bottomBar },
        { "four numbers", { 48, 0, 24, 0 }, wholeEdges },
        { "a count of neither kind", { 0, 0, 20 }, std::nullopt },
        { "no numbers", {}, std::nullopt },
        { "a negative depth", { 0, 0, -20, 0 }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto strut = PanelStrut::fromValues (c.values, { 1280, 720 });
        ASSERT_EQ (strut.has_value(), c.expected.has_value());
        if (! strut)
            continue;
        const auto& e = *c.expected;
        EXPECT_EQ (std::vector<int> ({ strut->left, strut->right, strut->top, strut->bottom }),
                   std::vector<int> ({ e.left, e.right, e.top, e.bottom }));
        EXPECT_EQ (std::vector<int> ({ strut->leftStartY, strut->leftEndY, strut->rightStartY, strut->rightEndY,
                                       strut->topStartX, strut->topEndX, strut->bottomStartX, strut->bottomEndX }),
                   std::vector<int> ({ e.leftStartY, e.leftEndY, e.rightStartY, e.rightEndY, e.topStartX, e.topEndX,
                                       e.bottomStartX, e.bottomEndX }));
    }
}

TEST (DesktopGeometry, TheWorkAreaLeavesOutTheDesktopsPanels)
{
    // Every case below passes a valid form, so the optional is filled.
    const auto strut = [] (std::vector<long> values, juce::Point<int> screen) {
        return *PanelStrut::fromValues (values, screen);
    };
    struct Case
    {
        const char* name;
        R monitor;
        juce::Point<int> screen;
        std::optional<R> published;
        std::vector<PanelStrut> struts;
        R expected;
    };
    // A published area that meets the monitor is cut to it, as 3840 by 1050 becomes the second
    // monitor's 1920 by 1050; one that misses it falls back on the struts. A strut only counts
    // where its span crosses the monitor: a bottom panel over x 0..1919 leaves the monitor at 1920
    // whole. A top strut of 700 on a 600-high monitor leaves an empty area starting at y 700.
    const Case cases[] = {
        { "a 20-pixel toolbar at the bottom, published", { 0, 0, 1280, 720 }, { 1280, 720 }, R { 0, 0, 1280, 700 }, {}, { 0, 0, 1280, 700 } },
        { "a taskbar at the bottom, published", { 0, 0, 2560, 1440 }, { 2560, 1440 }, R { 0, 0, 2560, 1414 }, {}, { 0, 0, 2560, 1414 } },
        { "no panel", { 0, 0, 1024, 768 }, { 1024, 768 }, R { 0, 0, 1024, 768 }, {}, { 0, 0, 1024, 768 } },
        { "nothing published and no panel", { 0, 0, 1600, 900 }, { 1600, 900 }, std::nullopt, {}, { 0, 0, 1600, 900 } },
        { "nothing published: the panel's strut at the bottom", { 0, 0, 1600, 900 }, { 1600, 900 }, std::nullopt, { strut ({ 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1599 }, { 1600, 900 }) }, { 0, 0, 1600, 870 } },
        { "nothing published: a top bar and a left dock (older property)", { 0, 0, 1600, 900 }, { 1600, 900 }, std::nullopt, { strut ({ 0, 0, 24, 0 }, { 1600, 900 }), strut ({ 64, 0, 0, 0 }, { 1600, 900 }) }, { 64, 24, 1536, 876 } },
        { "nothing published: a right-hand panel", { 0, 0, 1600, 900 }, { 1600, 900 }, std::nullopt, { strut ({ 0, 40, 0, 0, 0, 0, 0, 899, 0, 0, 0, 0 }, { 1600, 900 }) }, { 0, 0, 1560, 900 } },
        { "published over two monitors, cut to the second", { 1920, 0, 1920, 1080 }, { 3840, 1080 }, R { 0, 0, 3840, 1050 }, {}, { 1920, 0, 1920, 1050 } },
        { "a panel on the other monitor leaves this one whole", { 1920, 0, 1920, 1080 }, { 3840, 1080 }, std::nullopt, { strut ({ 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1919 }, { 3840, 1080 }) }, { 1920, 0, 1920, 1080 } },
        { "a published area beside the monitor falls back on the struts", { 0, 0, 1280, 720 }, { 2560, 720 }, R { 1280, 0, 1280, 720 }, { strut ({ 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1279 }, { 2560, 720 }) }, { 0, 0, 1280, 700 } },
        { "a panel deeper than the monitor", { 0, 0, 800, 600 }, { 800, 600 }, std::nullopt, { strut ({ 0, 0, 700, 0 }, { 800, 600 }) }, { 0, 700, 800, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto area = workAreaOfMonitor (c.monitor, c.screen, c.published, c.struts);
        if (c.expected.isEmpty())
            EXPECT_TRUE (area.isEmpty());
        else
            EXPECT_EQ (area, c.expected);
        // The area lies inside the monitor or is empty.
        EXPECT_TRUE (c.monitor.contains (area) || area.isEmpty());
    }
}

TEST (DesktopGeometry, LogicalPixelsStayInsideThePhysicalRectangle)
{
    struct Case
    {
        const char* name;
        R physical;
        juce::Point<int> physicalOrigin, logicalOrigin;
        double scale;
        R expected;
    };
    // Left and top edges are divided by the scale and rounded up, right and bottom edges rounded
    // down, so no logical pixel covers physical pixels outside: at 1.5x, 1000 by 700 becomes 666
    // by 466. A second display's rectangle is taken from its physical origin and moved to its
    // logical one: (3840 - 3840) / 2 + 1920 gives x 1920.
    const Case cases[] = {
        { "at 1x", { 1, 20, 1278, 679 }, {}, {}, 1.0, { 1, 20, 1278, 679 } },
        { "at 2x, even edges", { 0, 0, 3840, 2134 }, {}, {}, 2.0, { 0, 0, 1920, 1067 } },
        // 3..2557 physical: 1.5 rounds up to 2, 1278.5 down to 1278.
        { "at 2x, odd edges", { 3, 24, 2554, 1387 }, {}, {}, 2.0, { 2, 12, 1276, 693 } },
        { "at 1.5x", { 0, 0, 1000, 700 }, {}, {}, 1.5, { 0, 0, 666, 466 } },
        { "a second display", { 3840, 0, 2560, 1440 }, { 3840, 0 }, { 1920, 0 }, 2.0, { 1920, 0, 1280, 720 } },
        { "no scale counts as 1x", { 10, 10, 100, 100 }, {}, {}, 0.0, { 10, 10, 100, 100 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto logical = logicalInside (c.physical, c.physicalOrigin, c.logicalOrigin, c.scale);
        EXPECT_EQ (logical, c.expected);
    }
}

// The frame lies around the window in physical pixels; the window's logical bounds, drawn at the
// display's scale and framed, must lie in the work area and fill it but for the rounding.
TEST (DesktopGeometry, TheFramedWindowFillsTheWorkArea)
{
    struct Case
    {
        const char* name;
        R workArea;
        juce::BorderSize<int> frame; // top, left, bottom, right
        double scale;
        R expected;
    };
    // The frame is taken off the work area and the rest turned into logical pixels: at 2x on 3840
    // by 2160 with a 21-pixel top, 6-pixel bottom and 1-pixel sides, the inside runs x 1..3839 and
    // y 21..2154, which halves to 1 (0.5 up), 11 (10.5 up), 1919 and 1077, giving 1918 by 1066.
    const Case cases[] = {
        { "fluxbox's toolbar at 1280 x 720", { 0, 0, 1280, 700 }, { 21, 1, 6, 1 }, 1.0, { 1, 21, 1278, 673 } },
        { "icewm's taskbar at 2560 x 1440", { 0, 0, 2560, 1414 }, { 24, 3, 3, 3 }, 1.0, { 3, 24, 2554, 1387 } },
        { "openbox without a panel at 1024 x 768", { 0, 0, 1024, 768 }, { 20, 1, 5, 1 }, 1.0, { 1, 20, 1022, 743 } },
        { "a 4K screen drawn at 2x", { 0, 0, 3840, 2160 }, { 21, 1, 6, 1 }, 2.0, { 1, 11, 1918, 1066 } },
        { "no frame", { 0, 0, 1600, 870 }, {}, 1.0, { 0, 0, 1600, 870 } },
        { "a frame larger than the area", { 0, 0, 30, 20 }, { 20, 16, 5, 16 }, 1.0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bounds = windowBoundsOnDesktop (c.workArea, c.frame, {}, {}, c.scale);
        EXPECT_EQ (bounds, c.expected);
        if (bounds.isEmpty())
            continue;

        // Back to physical pixels rounded to the nearest, then framed; rounding at scale s may
        // leave at most ceil(s) pixels of the work area unused at each edge.
        const auto physical = (bounds.toDouble() * c.scale).toNearestInt();
        const auto framed = c.frame.addedTo (physical);
        EXPECT_TRUE (c.workArea.contains (framed)) << framed.toString();
        const auto slack = static_cast<int> (std::ceil (c.scale));
        EXPECT_LE (framed.getX() - c.workArea.getX(), slack);
        EXPECT_LE (framed.getY() - c.workArea.getY(), slack);
        EXPECT_LE (c.workArea.getRight() - framed.getRight(), slack);
        EXPECT_LE (c.workArea.getBottom() - framed.getBottom(), slack);
    }
}

TEST (DesktopGeometry, XftDpiIsReadFromTheXResources)
{
    struct Case
    {
        const char* resources;
        std::optional<double> expected;
    };
    // The last Xft.dpi line wins, blanks around the key and colon are allowed, and the value must
    // be a number above zero with nothing after it; a key with more letters is another resource.
    const Case cases[] = {
        { "Xft.dpi:\t192\n", 192.0 },
        { "Xcursor.size:\t24\nXft.dpi:\t144\nXft.antialias:\t1\n", 144.0 },
        { "Xft.dpi: 96.0", 96.0 },
        { "  Xft.dpi :  120  \n", 120.0 },
        { "Xft.dpi:\t96\nXft.dpi:\t192\n", 192.0 },
        { "", std::nullopt },
        { "Xcursor.size:\t24\n", std::nullopt },
        { "Xft.dpis:\t192\n", std::nullopt },
        { "Xft.dpi:\thigh\n", std::nullopt },
        { "Xft.dpi:\t192dpi\n", std::nullopt },
        { "Xft.dpi:\t0\n", std::nullopt },
        { "Xft.dpi:\n", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.resources);
        EXPECT_EQ (xftDpiOf (c.resources), c.expected);
    }
}

TEST (DesktopGeometry, TheScaleIsTheOneTheDesktopAsksFor)
{
    const R uhd { 0, 0, 3840, 2160 };
    const R hd { 0, 0, 1920, 1080 };
    const juce::Point<int> smallest { 720, 480 };
    struct Case
    {
        const char* name;
        std::optional<double> xftDpi;
        const char* gdkScale;
        double frameworkScale;
        R workArea;
        double expected;
    };
    // A GDK_SCALE that is a whole number above zero wins over both others; otherwise the scale is
    // the larger of the framework's and Xft.dpi / 96, never below 1, lowered to the largest
    // quarter step at which the smallest window fits: 1280 by 700 allows 700 / 480 = 1.458, so 2
    // becomes 1.25, while 3840 by 2160 allows 4.5 and keeps 4.
    const Case cases[] = {
        { "Xft.dpi 192 on a 4K screen", 192.0, "", 1.0, uhd, 2.0 },
        { "Xft.dpi 144", 144.0, "", 1.0, uhd, 1.5 },
        { "Xft.dpi 120", 120.0, "", 1.0, hd, 1.25 },
        { "Xft.dpi 96", 96.0, "", 1.0, hd, 1.0 },
        { "Xft.dpi below 96 never shrinks the window", 72.0, "", 1.0, hd, 1.0 },
        { "nothing asked for", std::nullopt, "", 1.0, hd, 1.0 },
        { "what the framework found stands", std::nullopt, "", 2.0, uhd, 2.0 },
        { "the larger of the framework's and Xft.dpi", 96.0, "", 2.0, uhd, 2.0 },
        { "GDK_SCALE", std::nullopt, "2", 1.0, uhd, 2.0 },
        { "GDK_SCALE wins over Xft.dpi", 192.0, "1", 1.0, uhd, 1.0 },
        { "GDK_SCALE wins over the framework", std::nullopt, "1", 2.0, uhd, 1.0 },
        { "GDK_SCALE that is not a whole number is ignored", 192.0, "1.5", 1.0, uhd, 2.0 },
        { "GDK_SCALE 0 is ignored", 192.0, "0", 1.0, uhd, 2.0 },
        { "GDK_SCALE that is no number is ignored", std::nullopt, "big", 1.0, uhd, 1.0 },
        // 1280 x 700 holds a 720 x 480 window at most at 1.45x: the quarter step below is 1.25.
        { "a small screen limits the scale", 192.0, "", 1.0, { 0, 0, 1280, 700 }, 1.25 },
        { "Xft.dpi 384 on a 4K screen", 384.0, "", 1.0, uhd, 4.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_DOUBLE_EQ (desktopScale (c.xftDpi, c.gdkScale, c.frameworkScale, c.workArea, smallest), c.expected);
    }
}

// The window manager gets the window's limits in physical pixels at the scale the window draws
// (the framework multiplies the limits held by its own display scale only, and the program's
// global factor makes up the rest), while the program keeps its own resizing to the logical
// limits.
TEST (WindowSizeLimits, TheWindowManagerGetsTheMinimumAtTheScaleTheWindowDraws)
{
    struct Case
    {
        double globalScale;
        int hintedWidth, hintedHeight;
    };
    // The hints are the logical minimum times the global scale, rounded: 554 at 1.5x is 831; a
    // scale of 0 counts as 1.
    const Case cases[] = { { 1.0, 860, 554 }, { 2.0, 1720, 1108 }, { 1.5, 1290, 831 }, { 0.0, 860, 554 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.globalScale);
        WindowSizeLimits limits ({ 860, 554 }, { 10000, 10000 }, c.globalScale);
        EXPECT_EQ (limits.getMinimumWidth(), c.hintedWidth);
        EXPECT_EQ (limits.getMinimumHeight(), c.hintedHeight);

        // A drag inside the program to below the minimum stops at the logical minimum ...
        R bounds { 10, 10, 300, 200 };
        // The previous bounds are passed and the limits rectangle left empty; only the bottom and
        // right edges stretch, so the top-left stays where it was.
        limits.checkBounds (bounds, { 10, 10, 1000, 700 }, {}, false, false, true, true);
        EXPECT_EQ (bounds, R (10, 10, 860, 554));
        // ... a size above it is kept ...
        R large { 0, 0, 1200, 800 };
        limits.checkBounds (large, { 0, 0, 1000, 700 }, {}, false, false, true, true);
        EXPECT_EQ (large, R (0, 0, 1200, 800));
        // ... and the hinted limits stay as they were.
        EXPECT_EQ (limits.getMinimumWidth(), c.hintedWidth);
        EXPECT_EQ (limits.getMinimumHeight(), c.hintedHeight);
        EXPECT_EQ (limits.getLogicalMinimum(), juce::Point<int> (860, 554));
    }
}

// The smallest window the program allows fits a 1024 x 768 screen with a panel and a frame, and,
// at 2x, a 3840 x 2160 one.
TEST (WindowSizeLimits, TheSmallestWindowFitsCommonScreens)
{
    // Width leaves 2 pixels of a 1024-wide screen for the frame's sides and height leaves 24 + 25
    // of 768 for the panel and the frame; at 2x the window and those allowances all double.
    EXPECT_LE (minimumWindowWidth, 1024 - 2);
    EXPECT_LE (minimumWindowHeight, 768 - 24 - 25);
    EXPECT_LE (2 * minimumWindowHeight, 2160 - 2 * (24 + 25));
}

} // namespace
} // namespace kst::app
