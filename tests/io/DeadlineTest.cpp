// Deadlines on the monotonic clock: the time left is right at any uptime, also past the point
// where a 32-bit millisecond counter wraps (about 49.7 days).

#include "io/Deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <vector>

namespace kst
{
namespace
{

using namespace std::chrono_literals;
using deadline::TimePoint;

TEST (Deadline, TheTimeLeftIsRightAtAnyUptime)
{
    // 2^32 ms: where a 32-bit millisecond counter starts again at 0.
    const auto wrap = TimePoint (std::chrono::milliseconds (0x100000000LL));

    struct Case
    {
        const char* name;
        TimePoint from;
        int timeoutMs;
        std::chrono::nanoseconds later; ///< when the time left is read, after `from`
        int expectedLeft;
    };
    const std::vector<Case> cases = {
        { "at start, just armed", TimePoint (0ms), 1000, 0ns, 1000 },
        { "at start, half gone", TimePoint (0ms), 1000, 500ms, 500 },
        { "armed before the wrap, read before it", wrap - 400ms, 1000, 300ms, 700 },
        { "armed before the wrap, read after it", wrap - 400ms, 1000, 600ms, 400 },
        { "armed before the wrap, passed after it", wrap - 400ms, 1000, 1000ms, 0 },
        { "armed before the wrap, long passed", wrap - 400ms, 1000, 5000ms, 0 },
        { "a year up", TimePoint (24h * 365), 30000, 29999ms, 1 },
        { "a part of a millisecond counts as one", TimePoint (0ms), 10, 9500us, 1 },
        { "a negative time-out has passed at once", wrap, -5, 0ns, 0 },
        { "a zero time-out has passed at once", wrap, 0, 0ns, 0 },
        { "the longest time-out", wrap, INT_MAX, 0ns, INT_MAX },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto due = deadline::after (c.timeoutMs, c.from);
        EXPECT_GE (due, c.from);
        EXPECT_EQ (deadline::msLeft (due, c.from + c.later), c.expectedLeft);
    }
}

} // namespace
} // namespace kst
