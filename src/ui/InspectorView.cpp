/*
 * Computes the inspector's visible span under zoom, pan and drag, and the seek target of marker
 * navigation. Each span operation first checks the duration with usableDuration and the span with
 * clampView. It then changes the length or the start, and keeps the start inside the track through
 * startWithin. markerTarget sorts the finite issue starts and searches them from the playhead;
 * preRollSeek turns a marker into a seek position.
 */
#include "ui/InspectorView.h"

#include <algorithm>
#include <cmath>

namespace kst::ui::inspector
{
namespace
{

double startWithin (double start, double length, double duration) noexcept
{
    if (! std::isfinite (start))
        start = 0.0;
    // The upper bound is held at 0 or above, because std::clamp needs lo <= hi. With duration 100
    // and length 20, start 90 becomes 80.
    return std::clamp (start, 0.0, std::max (0.0, duration - length));
}

} // namespace

double usableDuration (double durationSec) noexcept
{
    return std::isfinite (durationSec) && durationSec > 0.0 ? durationSec : 0.0;
}

ViewRange clampView (ViewRange view, double durationSec) noexcept
{
    const auto duration = usableDuration (durationSec);
    if (duration <= 0.0)
        return {};

    auto length = view.length;
    if (! std::isfinite (length) || length <= 0.0)
        length = duration;
    // For a 64 s track the shortest span is 1 s.
    length = std::clamp (length, duration / maxZoom, duration);
    return { startWithin (view.start, length, duration), length };
}

ViewRange zoomView (ViewRange view, double anchorSec, bool zoomIn, double durationSec) noexcept
{
    const auto duration = usableDuration (durationSec);
    if (duration <= 0.0)
        return {};

    view = clampView (view, duration);
    // rel is the anchor's fraction of the span. For view 10..30 and anchor 15, rel is 0.25;
    // zooming in gives length 16 and start 15 - 4 = 11, so the anchor stays a quarter of the way
    // in.
    const auto rel = std::clamp ((anchorSec - view.start) / std::max (view.length, 1.0e-9), 0.0, 1.0);
    const auto length = std::clamp (view.length * (zoomIn ? 0.8 : 1.25), duration / maxZoom, duration);
    return { startWithin (anchorSec - length * rel, length, duration), length };
}

ViewRange panView (ViewRange view, double deltaX, double durationSec) noexcept
{
    const auto duration = usableDuration (durationSec);
    view = clampView (view, duration);
    if (duration <= 0.0 || ! std::isfinite (deltaX))
        return view;
    // With deltaX 1 and a 20 s span, the start moves back by 18 s.
    return { startWithin (view.start + deltaX * view.length * -0.9, view.length, duration), view.length };
}

ViewRange dragView (ViewRange view, double startAtPress, float pressX, float x, int width,
                    double durationSec) noexcept
{
    const auto duration = usableDuration (durationSec);
    view = clampView (view, duration);
    // An unzoomed span has no room to move; the negated form also stops a NaN length.
    if (width <= 0 || ! (view.length < duration))
        return view;
    // Measured from startAtPress, so the span follows the whole drag since the press. With width
    // 400, a 100 px move to the left and a 20 s span, the start moves 5 s later.
    const auto moved = startAtPress + static_cast<double> (pressX - x) / width * view.length;
    return { startWithin (moved, view.length, duration), view.length };
}

double markerTarget (const std::vector<Issue>& issues, double playheadSec, int direction)
{
    std::vector<double> times;
    times.reserve (issues.size());
    for (const auto& issue : issues)
        if (std::isfinite (issue.startSec))
            times.push_back (issue.startSec);
    if (times.empty())
        return -1.0;
    // Sorted, the first match going forward is the nearest start after the playhead, and the first
    // match going backward is the nearest start before it.
    std::sort (times.begin(), times.end());

    constexpr double threshold = 1.05;
    if (direction > 0)
    {
        const auto it = std::find_if (times.begin(), times.end(),
                                      [&] (double t) { return t - playheadSec > threshold; });
        // With the playhead at 50 and starts 10, 30 and 50.5, no start lies more than 1.05 s
        // ahead, so "next" wraps to 10.
        return it != times.end() ? *it : times.front();
    }

    const auto it = std::find_if (times.rbegin(), times.rend(),
                                  [&] (double t) { return playheadSec - t > threshold; });
    return it != times.rend() ? *it : times.back();
}

double preRollSeek (double markerSec) noexcept
{
    // A marker at 0.4 s seeks to 0.
    return std::max (0.0, markerSec - 1.0);
}

} // namespace kst::ui::inspector
