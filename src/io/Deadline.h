#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

namespace kst::deadline
{

/** A monotonic 64-bit clock: deadlines taken from it never wrap, however long the machine
    has been up. */
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

/** The point `timeoutMs` milliseconds after `from`; a negative time-out counts as 0. */
inline TimePoint after (int timeoutMs, TimePoint from = Clock::now())
{
    return from + std::chrono::milliseconds (std::max (0, timeoutMs));
}

/** Whole milliseconds left until `deadline` seen at `now`, rounded up so that a wait of that
    length reaches it; 0 once it has passed, at most INT_MAX. */
inline int msLeft (TimePoint deadline, TimePoint now = Clock::now())
{
    if (deadline <= now)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - now).count();
    return static_cast<int> (std::min<decltype (left)> (left, INT_MAX));
}

} // namespace kst::deadline
