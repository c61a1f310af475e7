#include "app/MainLayout.h"

#include "ui/MeterStrip.h"

#include <algorithm>

namespace kst::ui
{

MainLayout computeMainLayout (int width, int height, const MainLayoutVisibility& visible)
{
    using juce::Rectangle;
    MainLayout layout;

    const int w = std::max (width, 0);
    const int hgt = std::max (height, 0);

    const int t = std::min (hgt, MainLayout::titleStripHeight);
    const int h = std::min (hgt - t, MainLayout::headerHeight);
    const int iw = std::max (w - 24, 0);
    const int innerRight = 12 + iw;

    // Header controls: the rightmost part of the inner width, leaving room for the wordmark.
    const int a = std::max (iw - 200, 0);
    const int areaWidth = std::min (a, 640);
    const int areaLeft = innerRight - areaWidth;

    const int captionWidth = std::min (a, 50);
    layout.profileCaption = { areaLeft, t + 8, captionWidth, std::max (h - 16, 0) };

    const int controlY = t + 10;
    const int controlH = std::max (h - 20, 0);
    int left = areaLeft + captionWidth;
    int right = innerRight;

    // Each control and gap takes at most what remains between the caption and the right end.
    auto takeFromRight = [&] (int wanted) {
        const int got = std::min (wanted, std::max (right - left, 0));
        right -= got;
        return Rectangle<int> (right, controlY, got, controlH);
    };

    layout.reportButton = takeFromRight (80);
    takeFromRight (8);
    layout.columnsButton = takeFromRight (84);
    takeFromRight (8);
    layout.specsButton = takeFromRight (64);
    takeFromRight (6);
    layout.albumButton = takeFromRight (72);
    takeFromRight (6);
    layout.helpButton = takeFromRight (30);
    takeFromRight (8);
    layout.profileBox = { left, controlY, std::max (right - left, 0), controlH };

    // Body, from the bottom up.
    const int bodyTop = t + h;
    int r = hgt - t - h;

    const int s = std::min (r, 22);
    const int y0 = bodyTop + r - s;
    const int c = std::min (iw, 250);
    layout.statusLabel = { 12, y0 + 2, iw - c, std::max (s - 4, 0) };
    layout.countsArea = { 12 + iw - c, y0 + 2, c, std::max (s - 4, 0) };
    r -= s;

    if (visible.transport)
    {
        const int p = std::min (r, 44);
        r -= p;
        layout.transport = { 0, bodyTop + r, w, p };
    }

    layout.sheet = { 12, bodyTop + 8, iw, std::max (r - 16, 0) };

    // What the bands may take: everything but the table's header and kept rows with its margins.
    const int tableKept = 16 + MainLayout::tableHeaderHeight + MainLayout::tableRowsKept * MainLayout::tableRowHeight;
    int spare = std::max (r - tableKept, 0);
    auto bandHeight = [&] (int wanted) {
        const int got = std::min ({ wanted, r, spare });
        spare -= got;
        r -= got;
        return got;
    };

    if (visible.inspector)
    {
        // A third of what is left, at least 140, and tall enough for whole meters beside it.
        const int metersBand = visible.meters ? MeterStrip::minimumHeight + 12 : 0;
        const int b = bandHeight (std::max ({ 140, r / 3, metersBand }));
        const int y = bodyTop + r + 6;
        const int bandH = std::max (b - 12, 0);

        if (visible.meters)
        {
            const int m = std::min (iw, 176);
            layout.meters = { 12 + iw - m, y, m, bandH };
            layout.inspector = { 12, y, iw - m - std::min (iw - m, 8), bandH };
        }
        else
        {
            layout.inspector = { 12, y, iw, bandH };
        }
    }

    if (visible.diff)
    {
        const int d = bandHeight (150);
        layout.diff = { 12, bodyTop + r + 6, iw, std::max (d - 12, 0) };
    }

    if (visible.album)
    {
        const int e = bandHeight (236);
        layout.album = { 12, bodyTop + r + 6, iw, std::max (e - 12, 0) };
    }

    layout.table = { 12, bodyTop + 8, iw, std::max (r - 16, 0) };
    return layout;
}

juce::Rectangle<int> windowBoundsInWorkArea (juce::Rectangle<int> workArea, juce::BorderSize<int> frame)
{
    const int left = std::max (frame.getLeft(), 0);
    const int top = std::max (frame.getTop(), 0);
    const int right = std::max (frame.getRight(), 0);
    const int bottom = std::max (frame.getBottom(), 0);
    return { workArea.getX() + left, workArea.getY() + top, std::max (workArea.getWidth() - left - right, 0),
             std::max (workArea.getHeight() - top - bottom, 0) };
}

juce::BorderSize<int> inferredFrame (juce::Point<int> requested, juce::Point<int> placed)
{
    const int left = placed.x - requested.x;
    const int top = placed.y - requested.y;
    // A title bar and borders are a few dozen pixels; a larger offset is a placement of the window
    // manager's own, not a frame.
    constexpr int largestFrameEdge = 64;
    if (left < 0 || top < 0 || (left == 0 && top == 0) || left > largestFrameEdge || top > largestFrameEdge)
        return {};
    return { top, left, left, left };
}

} // namespace kst::ui
