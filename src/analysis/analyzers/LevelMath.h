#pragma once

#include "model/Levels.h"

#include <cmath>

namespace kst::levels
{

/** 20 log10 of a linear amplitude; -200 when the amplitude is not above 0 (also NaN). */
inline double amplitudeToDb (double amplitude) noexcept
{
    return amplitude > 0.0 ? 20.0 * std::log10 (amplitude) : silenceDb;
}

/** 10 log10 of a mean square; -200 when it is not above 0 (also NaN). */
inline double powerToDb (double meanSquare) noexcept
{
    return meanSquare > 0.0 ? 10.0 * std::log10 (meanSquare) : silenceDb;
}

/** A sample as the analyzers count it: infinities and NaNs are 0, as the analysis pass makes
    them before any analyzer sees a block. Guarding here keeps one bad sample from turning a
    running sum or a filter state non-finite for the rest of the file. */
inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

/** The mono mix of frame `i`: the single-precision mean of the first `numChannels` channels,
    each counted through finiteOrZero; 0 when there is no channel. */
inline float monoMix (const float* const* channels, int numChannels, int i) noexcept
{
    if (numChannels < 1)
        return 0.0f;
    float sum = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        sum += finiteOrZero (channels[c][i]);
    return sum / static_cast<float> (numChannels);
}

/** Rounds to the nearest integer, halves away from zero, clamped to the int range. */
inline int roundToInt (double x) noexcept
{
    if (! (x > -2147483648.0))
        return x != x ? 0 : -2147483647 - 1;
    if (x >= 2147483647.0)
        return 2147483647;
    return static_cast<int> (std::lround (x));
}

} // namespace kst::levels
