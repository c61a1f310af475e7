/*
 * Turns what the X desktop reports into window geometry: panel strut numbers become PanelStrut
 * values, which workAreaOfMonitor subtracts from a monitor unless a published work area applies.
 * windowBoundsOnDesktop takes the frame off that area, and logicalInside converts the rest to
 * whole logical pixels. desktopScale picks the drawing scale from GDK_SCALE, from the framework's
 * own scale and from an Xft.dpi value that xftDpiOf reads out of the resource text. Every function
 * is pure, so no shared state or call order is involved.
 */
#include "app/DesktopGeometry.h"

#include <algorithm>
#include <cmath>

namespace kst::app
{

std::optional<PanelStrut> PanelStrut::fromValues (const std::vector<long>& values, juce::Point<int> screenSize)
{
    if (values.size() != 4 && values.size() != 12)
        return std::nullopt;
    // The bound keeps each later static_cast to int exact.
    if (std::any_of (values.begin(), values.end(), [] (long v) { return v < 0 || v > 1'000'000; }))
        return std::nullopt;

    const auto at = [&values] (size_t i) { return static_cast<int> (values[i]); };
    PanelStrut strut;
    strut.left = at (0);
    strut.right = at (1);
    strut.top = at (2);
    strut.bottom = at (3);

    if (values.size() == 12)
    {
        strut.leftStartY = at (4);
        strut.leftEndY = at (5);
        strut.rightStartY = at (6);
        strut.rightEndY = at (7);
        strut.topStartX = at (8);
        strut.topEndX = at (9);
        strut.bottomStartX = at (10);
        strut.bottomEndX = at (11);
    }
    else
    {
        // The older property keeps each edge along its whole length.
        strut.leftEndY = strut.rightEndY = std::max (screenSize.y - 1, 0);
        // The four-number form carries no stretches, so each one covers the full edge: on a
        // 1920x1080 screen the stretches end at 1919 and 1079, the last pixels, inclusive.
        strut.topEndX = strut.bottomEndX = std::max (screenSize.x - 1, 0);
    }
    return strut;
}

namespace
{
/** True when the stretch [start, end] (inclusive) overlaps [from, from + length). */
bool overlaps (int start, int end, int from, int length)
{
    // An inverted stretch (start after end) never overlaps. With a stretch of [0, 1079] and a
    // monitor at y 1080 of height 1080, 1079 >= 1080 fails, so the strut is ignored.
    return start <= end && start < from + length && end >= from;
}
} // namespace

juce::Rectangle<int> workAreaOfMonitor (juce::Rectangle<int> monitor, juce::Point<int> screenSize,
                                        std::optional<juce::Rectangle<int>> published,
                                        const std::vector<PanelStrut>& struts)
{
    // An empty intersection with the published area falls through to the struts rather than
    // yielding an empty work area.
    if (published && ! published->isEmpty())
    {
        const auto cut = monitor.getIntersection (*published);
        if (! cut.isEmpty())
            return cut;
    }

    int left = monitor.getX();
    int top = monitor.getY();
    int right = monitor.getRight();
    int bottom = monitor.getBottom();

    for (const auto& s : struts)
    {
        // Left and top depths count from the X screen's origin, so they serve as coordinates
        // directly. Right and bottom depths count from the far edge: on a 3840-wide screen a right
        // depth of 40 caps the right edge at 3800.
        if (s.left > 0 && overlaps (s.leftStartY, s.leftEndY, monitor.getY(), monitor.getHeight()))
            left = std::max (left, s.left);
        if (s.right > 0 && overlaps (s.rightStartY, s.rightEndY, monitor.getY(), monitor.getHeight()))
            right = std::min (right, screenSize.x - s.right);
        if (s.top > 0 && overlaps (s.topStartX, s.topEndX, monitor.getX(), monitor.getWidth()))
            top = std::max (top, s.top);
        if (s.bottom > 0 && overlaps (s.bottomStartX, s.bottomEndX, monitor.getX(), monitor.getWidth()))
            bottom = std::min (bottom, screenSize.y - s.bottom);
    }

    // A panel deeper than the monitor pushes right below left; the clamp makes the area empty
    // instead of negative.
    return { left, top, std::max (right - left, 0), std::max (bottom - top, 0) };
}

juce::Rectangle<int> logicalInside (juce::Rectangle<int> physical, juce::Point<int> physicalOrigin,
                                    juce::Point<int> logicalOrigin, double scale)
{
    // Written as a negation so that NaN also falls back to 1.
    if (! (scale > 0.0))
        scale = 1.0;

    // A hair of slack, so that a product that is whole in exact arithmetic stays whole.
    constexpr double slack = 1.0e-9;
    const auto toLogical = [scale] (int p, int origin) { return static_cast<double> (p - origin) / scale; };
    // Example at scale 2 with both origins 0: a physical x of 101 gives 50.5, which rounds up to
    // 51. A physical right of 1001 gives 500.5, which rounds down to 500, so the result stays
    // inside.
    const int left = logicalOrigin.x + static_cast<int> (std::ceil (toLogical (physical.getX(), physicalOrigin.x) - slack));
    const int top = logicalOrigin.y + static_cast<int> (std::ceil (toLogical (physical.getY(), physicalOrigin.y) - slack));
    const int right = logicalOrigin.x + static_cast<int> (std::floor (toLogical (physical.getRight(), physicalOrigin.x) + slack));
    const int bottom = logicalOrigin.y + static_cast<int> (std::floor (toLogical (physical.getBottom(), physicalOrigin.y) + slack));
    return { left, top, std::max (right - left, 0), std::max (bottom - top, 0) };
}

juce::Rectangle<int> windowBoundsOnDesktop (juce::Rectangle<int> physicalWorkArea, juce::BorderSize<int> physicalFrame,
                                            juce::Point<int> physicalOrigin, juce::Point<int> logicalOrigin,
                                            double scale)
{
    // Negative frame extents are treated as 0, so the client area never grows past the work area.
    const int left = std::max (physicalFrame.getLeft(), 0);
    const int top = std::max (physicalFrame.getTop(), 0);
    const int right = std::max (physicalFrame.getRight(), 0);
    const int bottom = std::max (physicalFrame.getBottom(), 0);
    const juce::Rectangle<int> client { physicalWorkArea.getX() + left, physicalWorkArea.getY() + top,
                                        std::max (physicalWorkArea.getWidth() - left - right, 0),
                                        std::max (physicalWorkArea.getHeight() - top - bottom, 0) };
    if (client.isEmpty())
        return {};
    return logicalInside (client, physicalOrigin, logicalOrigin, scale);
}

std::optional<double> xftDpiOf (const juce::String& resources)
{
    std::optional<double> dpi;
    for (const auto& line : juce::StringArray::fromLines (resources))
    {
        const int colon = line.indexOfChar (':');
        if (colon < 0 || line.substring (0, colon).trim() != "Xft.dpi")
            continue;

        const auto value = line.substring (colon + 1).trim();
        // The whole value must be a number: "192", "192.0", not "192dpi" or "high".
        if (value.isEmpty() || ! value.containsOnly ("0123456789.") || value.indexOfChar ('.') != value.lastIndexOfChar ('.'))
        {
            // A malformed later line clears an earlier valid value, which keeps the rule that the
            // last line counts.
            dpi.reset();
            continue;
        }
        const double parsed = value.getDoubleValue();
        // Values like "0" or "." parse to 0 and are rejected.
        if (parsed > 0.0 && std::isfinite (parsed))
            dpi = parsed;
        else
            dpi.reset();
    }
    return dpi;
}

double desktopScale (std::optional<double> xftDpi, const juce::String& gdkScale, double frameworkScale,
                     juce::Rectangle<int> physicalWorkArea, juce::Point<int> minimumWindow)
{
    constexpr double referenceDpi = 96.0;
    constexpr double step = 0.25;

    double scale = 0.0;
    const auto gdk = gdkScale.trim();
    // "2" is taken as 2. "0", "2.5" or four digits fall through to the framework and DPI path.
    if (gdk.isNotEmpty() && gdk.containsOnly ("0123456789") && gdk.length() <= 3 && gdk.getIntValue() >= 1)
    {
        scale = gdk.getIntValue();
    }
    else
    {
        scale = std::isfinite (frameworkScale) ? frameworkScale : 1.0;
        if (xftDpi && std::isfinite (*xftDpi) && *xftDpi > 0.0)
            scale = std::max (scale, std::round (*xftDpi / referenceDpi / step) * step);
    }
    scale = std::max (scale, 1.0);

    // The smallest window the program allows must still fit the work area at that scale.
    if (minimumWindow.x > 0 && minimumWindow.y > 0 && ! physicalWorkArea.isEmpty())
    {
        const double fits = std::min (physicalWorkArea.getWidth() / static_cast<double> (minimumWindow.x),
                                      physicalWorkArea.getHeight() / static_cast<double> (minimumWindow.y));
        // A 1920x1080 area and an 800x600 minimum give min(2.4, 1.8) = 1.8, which floors to 1.75.
        // The value never drops below 1, even when the window does not fit at 1.
        const double largest = std::max (std::floor (fits / step) * step, 1.0);
        scale = std::min (scale, largest);
    }
    return scale;
}

} // namespace kst::app
