/*
 * Sums a running order of tracks into album figures. One pass over the list adds up the running
 * time, accumulates each track's integrated loudness as duration-weighted power, and records the
 * silence gap between every neighbouring pair. A second pass tries every split point and keeps the
 * one whose two sides differ least in running time.
 */
#include "model/AlbumModel.h"

#include "model/Levels.h"
#include "model/MeasurementIds.h"

#include <algorithm>
#include <cmath>

namespace kst
{
namespace
{

double valueOr0 (const TrackRecord& t, const char* id)
{
    const auto* m = t.find (id);
    return m != nullptr ? m->value : 0.0;
}

double durationOf (const TrackRecord* t)
{
    return t != nullptr ? t->file.durationSec : 0.0;
}

} // namespace

AlbumStats AlbumModel::compute (const std::vector<const TrackRecord*>& tracks)
{
    AlbumStats stats;
    const auto n = tracks.size();

    if (n == 0)
        return stats;

    double energySum = 0.0, weightSum = 0.0;

    for (size_t i = 0; i < n; ++i)
    {
        const auto* t = tracks[i];
        if (t == nullptr)
            continue;

        stats.totalSec += t->file.durationSec;

        if (const auto* m = t->find (ids::lufsIntegrated); m != nullptr && levels::isAudible (m->value))
        {
            const auto w = std::max (t->file.durationSec, 0.1);
            // Loudness is averaged as power, not in dB. For example, -10 LUFS over 100 s and -20
            // LUFS over 100 s give (0.1·100 + 0.01·100) / 200 = 0.055, and 10·log10(0.055) ≈ -12.6
            // LUFS.
            energySum += std::pow (10.0, m->value / 10.0) * w;
            weightSum += w;
        }

        // A gap is recorded only when both neighbours are present, so gapsSec can hold fewer than
        // n-1 entries.
        if (i + 1 < n && tracks[i + 1] != nullptr)
            stats.gapsSec.push_back (valueOr0 (*t, ids::tailSilence)
                                     + valueOr0 (*tracks[i + 1], ids::headSilence));
    }

    stats.overCd = stats.totalSec > 4797.0;

    if (weightSum > 0.0)
        stats.albumLufs = 10.0 * std::log10 (energySum / weightSum);

    if (n >= 2)
    {
        // Each side is summed in running order, as a reader adding up the track list would.
        double best = 1.0e18;

        // Each candidate split resums both sides from scratch, so the cost grows with n².
        for (size_t k = 1; k < n; ++k)
        {
            double a = 0.0, b = 0.0;
            for (size_t i = 0; i < k; ++i)
                a += durationOf (tracks[i]);
            for (size_t i = k; i < n; ++i)
                b += durationOf (tracks[i]);

            // The strict comparison keeps the earliest split among equally balanced ones; with
            // four 100 s tracks, k = 2 wins with a difference of 0.
            if (std::abs (a - b) < best)
            {
                best = std::abs (a - b);
                stats.splitIndex = static_cast<int32_t> (k);
                stats.sideASec = a;
                stats.sideBSec = b;
            }
        }
    }

    stats.sideAOver = stats.sideASec > 1320.0;
    stats.sideBOver = stats.sideBSec > 1320.0;
    return stats;
}

} // namespace kst
