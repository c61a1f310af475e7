#include "app/MainLayout.h"

#include "ui/DiffPanel.h"
#include "ui/MeterStrip.h"

#include <algorithm>

namespace kst::ui
{

int MainLayout::diffLeast() noexcept
{
    return DiffPanel::wholeHeight + 12;
}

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

    const bool inspectorShown = visible.inspector;
    const bool metersShown = visible.inspector && visible.meters;
    const int metersBand = metersShown ? MeterStrip::minimumHeight + 12 : 0;
    const int albumWanted = std::max (visible.albumWanted > 0 ? visible.albumWanted : 236, MainLayout::albumLeast);
    const int diffLeast = MainLayout::diffLeast();
    const int diffWanted = std::max (150, diffLeast);
    const int inspectorWanted = std::max ({ 140, r / 3, metersBand });

    auto tableKept = [] (int rows) {
        return 16 + MainLayout::tableHeaderHeight + rows * MainLayout::tableRowHeight;
    };

    // The least the open bands need together, the difference band stacked or beside the inspector.
    auto bandsLeast = [&] (bool besideInspector) {
        int least = (visible.album ? MainLayout::albumLeast : 0);
        if (besideInspector)
            least += std::max (MainLayout::inspectorLeast, diffLeast);
        else
            least += (inspectorShown ? MainLayout::inspectorLeast : 0) + (visible.diff ? diffLeast : 0);
        return std::max (least, metersBand);
    };

    int tableLeast = tableKept (MainLayout::tableRowsKept);
    bool beside = false;
    if (tableLeast + bandsLeast (false) > r)
    {
        beside = visible.diff && inspectorShown;
        if (tableLeast + bandsLeast (beside) > r)
            tableLeast = tableKept (MainLayout::tableRowsLeast);
    }
    layout.diffBesideInspector = beside;

    // Heights of the bands: first each its least, the album band first; then the meters' whole
    // height; then what each asks for, the album band first; the table keeps the rest. Beside the
    // inspector, the difference band shares the inspector band's height.
    int room = std::max (r - tableLeast, 0);
    auto give = [&room] (int& band, int wanted) {
        const int got = std::min (std::max (wanted - band, 0), room);
        band += got;
        room -= got;
    };

    int albumH = 0, diffH = 0, inspectorH = 0;
    if (visible.album)
        give (albumH, MainLayout::albumLeast);
    if (visible.diff && ! beside)
        give (diffH, diffLeast);
    if (inspectorShown)
        give (inspectorH, beside ? std::max (MainLayout::inspectorLeast, diffLeast) : MainLayout::inspectorLeast);
    if (inspectorShown && albumH + diffH + inspectorH < metersBand)
        give (inspectorH, metersBand - albumH - diffH);

    if (visible.album)
        give (albumH, albumWanted);
    if (inspectorShown)
        give (inspectorH, beside ? std::max (inspectorWanted, diffWanted) : inspectorWanted);
    if (visible.diff && ! beside)
        give (diffH, diffWanted);

    r -= albumH + diffH + inspectorH;

    // From the table's bottom down: album band, difference band, inspector band. The meters take
    // the right end, beside the inspector band or, when that alone is shorter than they are,
    // beside every band below the table.
    const bool span = metersShown && inspectorH < metersBand;
    layout.metersSpanBands = span;
    const int m = metersShown ? std::min (iw, 176) : 0;
    const int besideMeters = metersShown ? iw - m - std::min (iw - m, 8) : iw;
    const int bandWidth = span ? besideMeters : iw;
    int y = bodyTop + r;

    if (visible.album)
    {
        layout.album = { 12, y + 6, bandWidth, std::max (albumH - 12, 0) };
        y += albumH;
    }

    if (visible.diff && ! beside)
    {
        layout.diff = { 12, y + 6, bandWidth, std::max (diffH - 12, 0) };
        y += diffH;
    }

    if (inspectorShown)
    {
        const int bandH = std::max (inspectorH - 12, 0);
        int inspectorWidth = besideMeters;
        if (beside)
        {
            // The difference band's lines want about 540 pixels; it takes at most half the row.
            const int diffWidth = std::min (besideMeters / 2, 540);
            const int gap = std::min (besideMeters - diffWidth, 8);
            inspectorWidth = besideMeters - diffWidth - gap;
            layout.diff = { 12 + besideMeters - diffWidth, y + 6, diffWidth, bandH };
        }
        layout.inspector = { 12, y + 6, inspectorWidth, bandH };
        if (metersShown)
        {
            const int metersTop = span ? bodyTop + r : y;
            layout.meters = { 12 + iw - m, metersTop + 6, m, std::max (y + inspectorH - metersTop - 12, 0) };
        }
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
