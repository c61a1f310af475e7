#include "app/MainLayout.h"
#include "app/KestrovaApplication.h"

#include "ui/MeterStrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace kst::ui
{
namespace
{

using R = juce::Rectangle<int>;

TEST (MainLayout, HeaderAtFullWidthAndOnANarrowWindow)
{
    struct Case
    {
        int width;
        R caption, box, report, columns, specs, album, help;
    };

    const Case cases[] = {
        // 1280 wide: the controls take the rightmost 640 pixels of the inner width (628..1268).
        { 1280,
          { 628, 36, 50, 32 },
          { 678, 38, 224, 28 },
          { 1188, 38, 80, 28 },
          { 1096, 38, 84, 28 },
          { 1024, 38, 64, 28 },
          { 946, 38, 72, 28 },
          { 910, 38, 30, 28 } },
        // 600 wide: the area is 376 pixels; the last gap gets 4, the help button and the box nothing.
        { 600,
          { 212, 36, 50, 32 },
          { 262, 38, 0, 28 },
          { 508, 38, 80, 28 },
          { 416, 38, 84, 28 },
          { 344, 38, 64, 28 },
          { 266, 38, 72, 28 },
          { 262, 38, 0, 28 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto l = computeMainLayout (c.width, 860, {});
        EXPECT_EQ (l.profileCaption, c.caption);
        EXPECT_EQ (l.profileBox, c.box);
        EXPECT_EQ (l.reportButton, c.report);
        EXPECT_EQ (l.columnsButton, c.columns);
        EXPECT_EQ (l.specsButton, c.specs);
        EXPECT_EQ (l.albumButton, c.album);
        EXPECT_EQ (l.helpButton, c.help);
    }
}

TEST (MainLayout, BodyBandsStackFromTheBottomForEachVisibilityState)
{
    struct Case
    {
        const char* name;
        MainLayoutVisibility visible;
        R table, transport, inspector, meters, diff, album;
    };

    const Case cases[] = {
        { "table only", {}, { 12, 84, 1256, 746 }, {}, {}, {}, {}, {} },
        { "table and transport",
          { true, false, false, false, false },
          { 12, 84, 1256, 702 },
          { 0, 794, 1280, 44 },
          {},
          {},
          {},
          {} },
        // The inspector band is a third of what is left (718 / 3 = 239), meters at its right end.
        { "session view",
          { true, true, true, false, false },
          { 12, 84, 1256, 463 },
          { 0, 794, 1280, 44 },
          { 12, 561, 1072, 227 },
          { 1092, 561, 176, 227 },
          {},
          {} },
        { "inspector without meters",
          { true, true, false, false, false },
          { 12, 84, 1256, 463 },
          { 0, 794, 1280, 44 },
          { 12, 561, 1256, 227 },
          {},
          {},
          {} },
        // The table keeps its header and five rows (30 + 5 x 32); the album band gets what it asks
        // for, the difference band its whole content, the inspector the rest, and the meters
        // reach up beside the bands above it.
        { "every band",
          { true, true, true, true, true },
          { 12, 84, 1256, 190 },
          { 0, 794, 1280, 44 },
          { 12, 622, 1072, 166 },
          { 1092, 288, 176, 500 },
          { 12, 524, 1072, 86 },
          { 12, 288, 1072, 224 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto l = computeMainLayout (1280, 860, c.visible);
        EXPECT_EQ (l.statusLabel, R (12, 840, 1006, 18));
        EXPECT_EQ (l.countsArea, R (1018, 840, 250, 18));
        EXPECT_EQ (l.table, c.table);
        EXPECT_EQ (l.transport, c.transport);
        EXPECT_EQ (l.inspector, c.inspector);
        EXPECT_EQ (l.meters, c.meters);
        EXPECT_EQ (l.diff, c.diff);
        EXPECT_EQ (l.album, c.album);
    }
}

TEST (MainLayout, NoNegativeSizeAtAnySize)
{
    const MainLayoutVisibility all { true, true, true, true, true };
    const std::pair<int, int> sizes[] = { { 0, 0 }, { 1, 1 }, { 10, 30 }, { 24, 76 }, { 100, 90 }, { 230, 120 }, { 720, 480 }, { -5, -5 } };

    for (const auto& [w, h] : sizes)
    {
        for (const auto& visible : { MainLayoutVisibility {}, all })
        {
            SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
            const auto l = computeMainLayout (w, h, visible);

            for (const auto& r : { l.profileCaption, l.profileBox, l.reportButton, l.columnsButton, l.specsButton,
                                   l.albumButton, l.helpButton, l.statusLabel, l.countsArea, l.transport, l.inspector,
                                   l.meters, l.diff, l.album, l.table })
            {
                EXPECT_GE (r.getWidth(), 0);
                EXPECT_GE (r.getHeight(), 0);
            }
        }
    }
}

// The main component's size in a window that fills a 1366 x 768 or 1920 x 1080 screen under a
// window manager (openbox: a 20-pixel title bar, 1-pixel sides and a 5-pixel bottom edge) with
// the 24-pixel menu bar above it.
TEST (MainLayout, AtCommonScreenSizesTheSessionViewIsWhole)
{
    const std::pair<int, int> sizes[] = { { 1364, 719 }, { 1918, 1031 } };
    const MainLayoutVisibility sessionView { true, true, true, false, false };
    for (const auto& [w, h] : sizes)
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        const auto l = computeMainLayout (w, h, sessionView);
        EXPECT_GE (l.meters.getHeight(), MeterStrip::minimumHeight);
        EXPECT_EQ (l.inspector.getHeight(), l.meters.getHeight());
        EXPECT_LE (l.inspector.getBottom(), l.transport.getY());
        EXPECT_EQ (l.transport.getBottom(), l.statusLabel.getY() - 2);
        EXPECT_EQ (l.statusLabel.getBottom(), h - 2);
        EXPECT_EQ (l.countsArea.getRight(), w - 12);
        // The table keeps its header and at least eight rows (30 + 8 x 32).
        EXPECT_GE (l.table.getHeight(), 30 + 8 * 32);
    }
}

// The main component's size in a window that fills a screen, less the 24-pixel menu bar and a
// window manager's frame (a 20-pixel title bar, 1-pixel sides, a 5-pixel bottom edge), with and
// without a 24-pixel panel; and each view the window shows. The table keeps its header and five
// rows, the meters are whole, the album and difference panels are never empty (they scroll
// within themselves when shorter than their content) and the panels over the table hold the
// settings card.
TEST (MainLayout, EveryViewKeepsFiveTableRowsAtCommonWindowSizes)
{
    struct Size
    {
        const char* name;
        int width, height;
    };
    const Size sizes[] = {
        { "1280 x 720 with a panel", 1278, 720 - 24 - 24 - 25 },
        { "1024 x 768", 1022, 768 - 24 - 25 },
        { "1366 x 768", 1364, 768 - 24 - 25 },
        { "1920 x 1080", 1918, 1080 - 24 - 25 },
    };
    struct View
    {
        const char* name;
        MainLayoutVisibility visible;
    };
    const View views[] = {
        { "main (also A/B/C and the panels over the table)", { true, true, true, false, false } },
        { "ALBUM", { true, true, true, false, true } },
        { "difference band", { true, true, true, true, false } },
    };
    constexpr int settingsCardHeight = 320;

    for (const auto& size : sizes)
    {
        for (const auto& view : views)
        {
            SCOPED_TRACE (juce::String (size.name) + ", " + view.name);
            const auto l = computeMainLayout (size.width, size.height, view.visible);
            EXPECT_GE (l.table.getHeight(),
                       MainLayout::tableHeaderHeight + MainLayout::tableRowsKept * MainLayout::tableRowHeight);
            EXPECT_GE (l.meters.getHeight(), MeterStrip::minimumHeight);
            // The meters stand beside the inspector, reaching up beside the bands above it when
            // the inspector band alone is shorter than they are.
            EXPECT_EQ (l.inspector.getBottom(), l.meters.getBottom());
            EXPECT_LE (l.meters.getY(), l.inspector.getY());
            EXPECT_EQ (l.meters.getY() < l.inspector.getY(), l.metersSpanBands);
            for (const auto& band : { l.inspector, l.album, l.diff })
                EXPECT_FALSE (band.intersects (l.meters));
            if (view.visible.album)
            {
                EXPECT_GE (l.album.getHeight(), MainLayout::albumLeast - 12);
                EXPECT_GE (l.album.getY(), l.table.getBottom());
            }
            if (view.visible.diff)
            {
                EXPECT_GE (l.diff.getHeight(), MainLayout::diffLeast() - 12);
                EXPECT_GE (l.diff.getY(), std::max (l.table.getBottom(), l.album.getBottom()));
            }
            // Bands do not overlap and end above the transport.
            EXPECT_LE (std::max ({ l.table.getBottom(), l.album.getBottom(), l.diff.getBottom() }), l.inspector.getY());
            EXPECT_LE (l.inspector.getBottom(), l.transport.getY());

            // The panels over the table cover the bands as well, down to the transport.
            EXPECT_EQ (l.sheet.getY(), l.table.getY());
            EXPECT_EQ (l.sheet.getX(), l.table.getX());
            EXPECT_EQ (l.sheet.getWidth(), l.table.getWidth());
            EXPECT_EQ (l.sheet.getBottom(), l.transport.getY() - 8);
            EXPECT_GE (l.sheet.getHeight(), settingsCardHeight);
        }
    }
}

// The main component's size in a maximised window on common laptop and desktop screens (the
// window less a 24-pixel menu bar and a window manager's 25-pixel frame, and at 1280 x 720 a
// 24-pixel panel too), and in the smallest window the program allows.
struct WindowSize
{
    const char* name;
    int width, height;
};
constexpr WindowSize smallest { "the smallest window", app::minimumWindowWidth, app::minimumWindowHeight - 24 };
constexpr WindowSize windowSizes[] = {
    smallest,
    { "1280 x 720 with a panel", 1278, 720 - 24 - 24 - 25 },
    { "1024 x 768", 1022, 768 - 24 - 25 },
    { "1366 x 768", 1364, 768 - 24 - 25 },
    { "1920 x 1080", 1918, 1080 - 24 - 25 },
};

MainLayoutVisibility bands (bool album, bool diff)
{
    MainLayoutVisibility v;
    v.transport = v.inspector = v.meters = true;
    v.album = album;
    v.diff = diff;
    return v;
}

// How the body is shared between the table and the open bands, the album band asking for 208
// pixels: heights of the table, the album, difference and inspector bands' contents and the
// meters, and whether the difference band stands beside the inspector and the meters beside the
// bands above the inspector.
TEST (MainLayout, SharesOfTheBodyByWindowSizeAndOpenBands)
{
    struct Case
    {
        WindowSize size;
        bool album, diff;
        int table, albumH, diffH, inspector, meters;
        bool beside, span;
    };
    const WindowSize w1280 = windowSizes[1], w1024 = windowSizes[2], w1920 = windowSizes[4];
    const Case cases[] = {
        // 1280 x 720: the body holds 505 pixels between the header and the transport. The table
        // keeps its header and five rows (190 + a 16-pixel margin); the inspector band alone
        // holds the whole meters.
        { w1280, false, false, 252, 0, 0, 225, 225, false, false },
        // The album band takes its least height and then what it asks for; the inspector gives
        // way to its least, and the meters reach up beside the album band.
        { w1280, true, false, 190, 175, 0, 100, 287, false, true },
        // With the difference band too, stacked they do not fit: it stands beside the inspector.
        { w1280, true, true, 190, 175, 100, 100, 287, true, true },
        { w1280, false, true, 190, 0, 86, 189, 287, false, true },
        // 1024 x 768: room to stack them, each at its least but the album band.
        { w1024, true, true, 190, 149, 86, 100, 359, false, true },
        // 1920 x 1080: every band gets what it asks for, the meters beside the inspector only.
        { w1920, true, true, 219, 196, 138, 284, 284, false, false },
        // The smallest window: the table keeps three rows, the difference band beside the inspector.
        { smallest, true, true, 126, 122, 100, 100, 234, true, true },
        { smallest, false, false, 135, 0, 0, 225, 225, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.size.name) + (c.album ? ", album" : "") + (c.diff ? ", difference" : ""));
        auto visible = bands (c.album, c.diff);
        visible.albumWanted = 208;
        const auto l = computeMainLayout (c.size.width, c.size.height, visible);
        EXPECT_EQ (l.table.getHeight(), c.table);
        EXPECT_EQ (l.album.getHeight(), c.albumH);
        EXPECT_EQ (l.diff.getHeight(), c.diffH);
        EXPECT_EQ (l.inspector.getHeight(), c.inspector);
        EXPECT_EQ (l.meters.getHeight(), c.meters);
        EXPECT_EQ (l.diffBesideInspector, c.beside);
        EXPECT_EQ (l.metersSpanBands, c.span);
    }
}

// From the smallest window up, every band that is switched on is on screen at a height it can
// be read in, beside or below the table's header and three rows at least (five where the window
// is that tall), with whole meters, and no two parts overlap.
TEST (MainLayout, EveryOpenBandCanBeReadFromTheSmallestWindowUp)
{
    std::vector<WindowSize> sizes (std::begin (windowSizes), std::end (windowSizes));
    for (int height = smallest.height; height <= 1100; height += 37)
        for (const int width : { smallest.width, 1000, 1400 })
            sizes.push_back ({ "swept", width, height });

    for (const auto& size : sizes)
    {
        for (int v = 0; v < 8; ++v)
        {
            auto visible = bands ((v & 1) != 0, (v & 2) != 0);
            visible.meters = (v & 4) == 0;
            visible.albumWanted = 236;
            SCOPED_TRACE (juce::String (size.name) + " " + juce::String (size.width) + " x " + juce::String (size.height)
                          + (visible.album ? ", album" : "") + (visible.diff ? ", difference" : "")
                          + (visible.meters ? ", meters" : ""));
            const auto l = computeMainLayout (size.width, size.height, visible);

            EXPECT_GE (l.table.getHeight(), MainLayout::tableHeaderHeight + MainLayout::tableRowsLeast * MainLayout::tableRowHeight);
            EXPECT_GE (l.inspector.getHeight(), MainLayout::inspectorLeast - 12);
            if (visible.meters)
            {
                EXPECT_GE (l.meters.getHeight(), MeterStrip::minimumHeight);
            }
            if (visible.album)
            {
                EXPECT_GE (l.album.getHeight(), MainLayout::albumLeast - 12);
                EXPECT_GE (l.album.getWidth(), 400);
            }
            if (visible.diff)
            {
                EXPECT_GE (l.diff.getHeight(), MainLayout::diffLeast() - 12);
                EXPECT_GE (l.diff.getWidth(), 250);
            }

            const R parts[] = { l.table, l.album, l.diff, l.inspector, l.meters, l.transport };
            for (size_t i = 0; i < std::size (parts); ++i)
            {
                if (parts[i].isEmpty())
                    continue;
                EXPECT_GE (parts[i].getY(), MainLayout::titleStripHeight + MainLayout::headerHeight);
                EXPECT_LE (parts[i].getBottom(), l.statusLabel.getY());
                for (size_t j = i + 1; j < std::size (parts); ++j)
                    EXPECT_FALSE (parts[i].intersects (parts[j])) << i << " and " << j;
            }
            EXPECT_GE (l.sheet.getHeight(), 320);
            EXPECT_GE (l.sheet.getWidth(), 460);
        }
    }
}

// A window manager's frame comes on top of the window's own bounds: the window asks for the work
// area less the frame, so that the two together fill the work area exactly.
TEST (MainLayout, TheWindowWithItsFrameFillsTheWorkArea)
{
    struct Case
    {
        const char* name;
        R workArea;
        juce::BorderSize<int> frame; // top, left, bottom, right
        R expected;
    };
    const Case cases[] = {
        { "openbox at 1366 x 768", { 0, 0, 1366, 768 }, { 20, 1, 5, 1 }, { 1, 20, 1364, 743 } },
        { "openbox at 1920 x 1080", { 0, 0, 1920, 1080 }, { 20, 1, 5, 1 }, { 1, 20, 1918, 1055 } },
        { "a panel at the top", { 0, 32, 1366, 736 }, { 24, 2, 2, 2 }, { 2, 56, 1362, 710 } },
        { "a second screen", { 1920, 0, 1280, 1024 }, { 20, 1, 5, 1 }, { 1921, 20, 1278, 999 } },
        { "no frame", { 0, 0, 1366, 768 }, {}, { 0, 0, 1366, 768 } },
        { "a frame larger than the area", { 0, 0, 30, 20 }, { 20, 16, 5, 16 }, { 16, 20, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bounds = windowBoundsInWorkArea (c.workArea, c.frame);
        EXPECT_EQ (bounds, c.expected);
        if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
        {
            EXPECT_EQ (c.frame.addedTo (bounds), c.workArea);
        }
    }
}

TEST (MainLayout, AnUnannouncedFrameIsInferredFromWhereTheContentLanded)
{
    struct Case
    {
        const char* name;
        juce::Point<int> requested, placed;
        juce::BorderSize<int> expected;
    };
    const Case cases[] = {
        { "moved by a title bar and a border", { 0, 0 }, { 1, 20 }, { 20, 1, 1, 1 } },
        { "on a work area below a panel", { 0, 32 }, { 4, 60 }, { 28, 4, 4, 4 } },
        { "left where it was asked to be", { 0, 0 }, { 0, 0 }, {} },
        { "moved up or left", { 10, 10 }, { 0, 30 }, {} },
        { "placed elsewhere by the window manager", { 0, 0 }, { 300, 200 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (inferredFrame (c.requested, c.placed), c.expected);
    }
}

} // namespace
} // namespace kst::ui
