/*
 * Turns a time in seconds into the transport's minutes:seconds.tenths text, and builds the " /
 * length [tag]" text shown after the position.
 */
#include "ui/TransportClock.h"

#include "ui/ListeningMode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kst::ui
{

juce::String formatClock (double seconds)
{
    // Far beyond any audio file; keeps the integer conversions defined.
    constexpr double longest = 1.0e9;
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;
    seconds = std::fmin (seconds, longest);

    const double whole = std::floor (seconds);
    const auto total = static_cast<int64_t> (whole);
    // Rounding can reach 10; the clamp holds it at 9 so the seconds never carry over. For 1.96 s,
    // 0.96 x 10 = 9.6 rounds to 10 and is held at 9, giving "0:01.9".
    const auto tenths = std::clamp<long> (std::lround ((seconds - whole) * 10.0), 0L, 9L);
    return juce::String (total / 60) + ":" + juce::String (total % 60).paddedLeft ('0', 2) + "."
           + juce::String (static_cast<int> (tenths));
}

juce::String clockTotalText (double lengthSeconds, ChannelMode mode)
{
    auto text = " / " + formatClock (lengthSeconds);
    const auto tag = listeningModeTag (mode);
    if (tag.isNotEmpty())
        text << "  [" << tag << "]";
    return text;
}

} // namespace kst::ui
