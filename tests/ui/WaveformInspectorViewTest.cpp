/*
 * Tests the inspector's view arithmetic, free functions over a ViewRange of start and length in
 * seconds. clampView fits a span into a track of given duration, zoomView scales it around an
 * anchor time, panView and dragView move it without changing its length, and markerTarget and
 * preRollSeek choose playback positions. Each table-driven test runs its cases under SCOPED_TRACE,
 * so a failure names the case that broke.
 */
#include "ui/InspectorView.h"

#include <gtest/gtest.h>

#include <limits>

namespace kst::ui::inspector
{
namespace
{

// A NaN or infinite duration collapses the view to {0, 0}, while a NaN span with a usable duration
// falls back to the whole track.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST (InspectorView, ClampKeepsTheSpanWithinTheTrack)
{
    // Each case pairs an input span and duration with the expected span; for "start past the end"
    // the start is pulled back to duration minus length, 100 - 20 = 80.
    const struct
    {
        const char* name;
        ViewRange in;
        double duration;
        ViewRange out;
    } cases[] = {
        { "inside stays", { 10.0, 20.0 }, 100.0, { 10.0, 20.0 } },
        { "start past the end", { 95.0, 20.0 }, 100.0, { 80.0, 20.0 } },
        { "negative start", { -5.0, 20.0 }, 100.0, { 0.0, 20.0 } },
        // A span longer than the track would give the start range 0 ... negative.
        { "longer than the track", { 30.0, 250.0 }, 100.0, { 0.0, 100.0 } },
        { "shorter than the zoom limit", { 10.0, 0.5 }, 64.0, { 10.0, 1.0 } },
        { "empty span shows the track", { 0.0, 0.0 }, 60.0, { 0.0, 60.0 } },
        { "NaN span shows the track", { nan, nan }, 60.0, { 0.0, 60.0 } },
        { "no duration", { 5.0, 20.0 }, 0.0, { 0.0, 0.0 } },
        { "NaN duration", { 5.0, 20.0 }, nan, { 0.0, 0.0 } },
        { "infinite duration", { 5.0, 20.0 }, inf, { 0.0, 0.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto v = clampView (c.in, c.duration);
        EXPECT_DOUBLE_EQ (v.start, c.out.start);
        EXPECT_DOUBLE_EQ (v.length, c.out.length);
    }
}

// 0.8^20 is about 0.0115, below 1/64: twenty wheel-ins stop at duration / 64; 1.25^19 / 64 is
// above 1, so wheel-outs come back to the whole track, starting at 0.
TEST (InspectorView, WheelZoomStopsAtOneSixtyFourthAndReturnsToTheWholeTrack)
{
    const double duration = 200.0;
    ViewRange view { 0.0, duration };
    // Every wheel-in must keep the anchor at 150 s inside the span, even once clamping to the
    // track shifts the start.
    for (int i = 0; i < 20; ++i)
    {
        view = zoomView (view, 150.0, true, duration);
        EXPECT_LE (view.start, 150.0);
        EXPECT_GE (view.end(), 150.0);
    }
    // The smallest span is 200 / 64 = 3.125 s, the same limit that lifts a 0.5 s span to 1 s on a
    // 64 s track.
    EXPECT_DOUBLE_EQ (view.length, duration / 64.0);

    // Thirty wheel-outs are more than the nineteen needed, so this also checks that growth stops
    // at the whole track.
    for (int i = 0; i < 30; ++i)
        view = zoomView (view, 150.0, false, duration);
    EXPECT_DOUBLE_EQ (view.length, duration);
    EXPECT_DOUBLE_EQ (view.start, 0.0);
}

TEST (InspectorView, WheelZoomKeepsTheAnchorWhereTheTrackAllows)
{
    // Anchor at 40 % of the span [0, 100]: the new span of 80 s starts at 40 - 0.4 x 80 = 8.
    auto v = zoomView ({ 0.0, 100.0 }, 40.0, true, 100.0);
    EXPECT_DOUBLE_EQ (v.length, 80.0);
    EXPECT_DOUBLE_EQ (v.start, 8.0);

    // Anchor at the very end: the span ends at the track's end.
    v = zoomView ({ 50.0, 50.0 }, 100.0, true, 100.0);
    EXPECT_DOUBLE_EQ (v.length, 40.0);
    EXPECT_DOUBLE_EQ (v.start, 60.0);

    // Zooming out near the end cannot push the span past it.
    v = zoomView ({ 60.0, 40.0 }, 99.0, false, 100.0);
    // 40 x 1.25 = 50; the anchor sits at (99 - 60) / 40 = 0.975 of the span, so the start would be
    // 99 - 0.975 x 50 = 50.25 and the end 100.25, which clamping moves back to 50.
    EXPECT_DOUBLE_EQ (v.length, 50.0);
    EXPECT_DOUBLE_EQ (v.start, 50.0);
}

TEST (InspectorView, PanMovesAgainstTheScrollWithinTheTrack)
{
    const struct
    {
        const char* name;
        ViewRange in;
        // One unit of horizontal scroll moves the span by 0.9 of its length against the scroll's
        // sign: 50 - 0.9 x 10 = 41 for deltaX 1.
        double deltaX;
        double start;
    } cases[] = {
        { "scroll right moves back", { 50.0, 10.0 }, 1.0, 41.0 },
        { "scroll left moves on", { 50.0, 10.0 }, -1.0, 59.0 },
        { "stops at the start", { 5.0, 10.0 }, 2.0, 0.0 },
        { "stops at the end", { 85.0, 10.0 }, -3.0, 90.0 },
        { "whole track cannot move", { 0.0, 100.0 }, -1.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto v = panView (c.in, c.deltaX, 100.0);
        EXPECT_DOUBLE_EQ (v.start, c.start);
        EXPECT_DOUBLE_EQ (v.length, c.in.length);
    }
}

TEST (InspectorView, DragFollowsTheMouseOnlyWhenZoomedAndSized)
{
    const struct
    {
        const char* name;
        ViewRange view;
        float pressX;
        float x;
        int width;
        double start;
    } cases[] = {
        // A quarter of the width to the left moves a quarter of the span on.
        { "drag left", { 40.0, 20.0 }, 500.0f, 250.0f, 1000, 45.0 },
        { "drag right", { 40.0, 20.0 }, 500.0f, 750.0f, 1000, 35.0 },
        { "clamped at the start", { 40.0, 20.0 }, 0.0f, 5000.0f, 1000, 0.0 },
        { "clamped at the end", { 40.0, 20.0 }, 5000.0f, 0.0f, 1000, 80.0 },
        { "zero width does nothing", { 40.0, 20.0 }, 500.0f, 250.0f, 0, 40.0 },
        { "whole track does nothing", { 0.0, 100.0 }, 500.0f, 250.0f, 1000, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The view's own start is passed as the start at press time; the shift is (pressX - x) /
        // width of the span, so 250 / 1000 x 20 = 5 gives 45 for "drag left".
        const auto v = dragView (c.view, c.view.start, c.pressX, c.x, c.width, 100.0);
        EXPECT_DOUBLE_EQ (v.start, c.start);
        EXPECT_DOUBLE_EQ (v.length, c.view.length);
    }
}

TEST (InspectorView, MarkerTargets)
{
    auto issuesAt = [] (std::initializer_list<double> starts) {
        std::vector<Issue> issues;
        for (const auto s : starts)
        {
            Issue issue;
            issue.startSec = s;
            issues.push_back (issue);
        }
        return issues;
    };
    const auto twoMarkers = issuesAt ({ 20.0, 10.0 }); // record order is not time order

    const struct
    {
        const char* name;
        std::vector<Issue> issues;
        double playhead;
        // Only a positive direction means next; zero and negatives search backwards.
        int direction;
        // A target of -1 means no usable marker exists.
        double target;
    } cases[] = {
        { "next from 5", twoMarkers, 5.0, 1, 10.0 },
        // After a jump to 10 s the playhead sits at 9 s: 10 is not more than 1.05 s ahead.
        { "next from 9 passes the marker just reached", twoMarkers, 9.0, 1, 20.0 },
        { "next from 8.9 still reaches 10", twoMarkers, 8.9, 1, 10.0 },
        { "next from 25 wraps", twoMarkers, 25.0, 1, 10.0 },
        { "previous from 10.5 wraps", twoMarkers, 10.5, -1, 20.0 },
        { "previous from 25", twoMarkers, 25.0, -1, 20.0 },
        { "previous from 21 skips 20", twoMarkers, 21.0, -1, 10.0 },
        { "zero direction is previous", twoMarkers, 25.0, 0, 20.0 },
        { "no issues", {}, 5.0, 1, -1.0 },
        { "non-finite starts are ignored", issuesAt ({ nan, 10.0, inf }), 0.0, 1, 10.0 },
        { "only non-finite starts", issuesAt ({ nan }), 0.0, 1, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_DOUBLE_EQ (markerTarget (c.issues, c.playhead, c.direction), c.target);
    }
}

TEST (InspectorView, PreRollNeverSeeksBeforeTheStart)
{
    // The pre-roll is one second before the target, floored at the track start.
    EXPECT_DOUBLE_EQ (preRollSeek (10.0), 9.0);
    EXPECT_DOUBLE_EQ (preRollSeek (0.5), 0.0);
}

} // namespace
} // namespace kst::ui::inspector
