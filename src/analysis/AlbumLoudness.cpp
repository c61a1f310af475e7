/*
 * Pools the library states of several loudness analyzers into one gated measurement, falling back
 * to the silence level when nothing usable remains.
 */
#include "analysis/AlbumLoudness.h"

#include "analysis/analyzers/LevelMath.h"

#include <ebur128.h>

#include <cmath>

namespace kst
{

double AlbumLoudness::integratedAcross (const std::vector<std::shared_ptr<LoudnessAnalyzer>>& analyzers)
{
    if (analyzers.empty())
        return levels::silenceDb;

    std::vector<ebur128_state*> states;
    states.reserve (analyzers.size());
    for (const auto& analyzer : analyzers)
        if (analyzer != nullptr && analyzer->state != nullptr)
            states.push_back (static_cast<ebur128_state*> (analyzer->state));

    if (states.empty())
        return levels::silenceDb;

    double loudness = 0.0;
    // A library error, or a non-finite result when every block is gated away, also gives the
    // silence level.
    if (ebur128_loudness_global_multiple (states.data(), states.size(), &loudness) != EBUR128_SUCCESS
        || ! std::isfinite (loudness))
        return levels::silenceDb;
    return loudness;
}

} // namespace kst
