#pragma once

#include "model/Types.h"

#include <vector>

/** The waveform inspector's decisions about what it shows and where it seeks: the visible span
    of a track under zoom, pan and drag, and the target of marker navigation. Pure functions,
    all in seconds. */
namespace kst::ui::inspector
{

/** The visible span of a track: the first visible second and the span's length in seconds. */
struct ViewRange
{
    double start = 0.0;
    double length = 0.0;

    double end() const noexcept { return start + length; }
};

/** The shortest visible span, as a fraction of the track: zooming in stops at duration / 64. */
inline constexpr double maxZoom = 64.0;

/** A usable duration: a positive finite one as given, anything else 0 (no track to show). */
double usableDuration (double durationSec) noexcept;

/** The span kept within a track of this duration: the length within duration / 64 ... duration
    (a length that is not positive or not finite becomes the whole track), then the start within
    0 ... duration - length. A track without a usable duration gives (0, 0). */
ViewRange clampView (ViewRange view, double durationSec) noexcept;

/** Wheel zoom around an anchor second: the length times 0.8 (zoomIn) or 1.25, kept within
    duration / 64 ... duration; the anchor keeps its relative place in the span as far as the
    track's ends allow. */
ViewRange zoomView (ViewRange view, double anchorSec, bool zoomIn, double durationSec) noexcept;

/** Sideways scroll: the span moves by deltaX x length x -0.9 seconds, kept within the track. */
ViewRange panView (ViewRange view, double deltaX, double durationSec) noexcept;

/** Drag: the span that started at `startAtPress` moves by (pressX - x) / width of its length,
    kept within the track; dragging to the right moves towards the start. Only while zoomed in
    (length below the duration) and with a positive width; otherwise the span is unchanged. */
ViewRange dragView (ViewRange view, double startAtPress, float pressX, float x, int width,
                    double durationSec) noexcept;

/** The marker that "next" (direction above 0) or "previous" goes to from the playhead: the
    first issue start more than 1.05 s after the playhead (previous: the last more than 1.05 s
    before it), wrapping to the first (last) one when there is none. -1 when there are no
    issues. Issue starts that are not finite are ignored. The 1.05 s threshold exceeds the 1 s
    pre-roll of a marker seek, so "next" again moves past the marker just reached. */
double markerTarget (const std::vector<Issue>& issues, double playheadSec, int direction);

/** The seek position for a marker: one second of pre-roll, not before the start. */
double preRollSeek (double markerSec) noexcept;

} // namespace kst::ui::inspector
