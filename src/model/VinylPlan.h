#pragma once

#include "model/Types.h"

#include <map>
#include <vector>

namespace kst
{

/** Cutting limits for vinyl: playing time per side by disc and speed, and the low-band
    stereo correlation thresholds below which bass is too wide (or out of phase) to cut. */
struct VinylSpec
{
    /** Playing time of one side, minutes. */
    struct Capacity
    {
        double optimal = 0.0; ///< comfortable playing time
        double max = 0.0;     ///< the most that can be cut
    };

    /** Keyed by the diameter in inches, "_" and the speed: "12_33", "7_45". */
    std::map<juce::String, Capacity> capacities;
    double bassMonoWarnBelow = 0.5;   ///< "correlation_low" below this: bass-width warning
    double bassMonoDangerBelow = 0.0; ///< "correlation_low" below this: bass out of phase

    /** 12" 18/25 and 15 (45 rpm) 12/15, 10" 12/15 and 8/11, 7" 6/8 and 4.5/6 minutes;
        thresholds 0.5 and 0.0. */
    static VinylSpec defaults();

    /** The defaults with the values of a "vinyl.json" file applied: "bass_mono_warn_below",
        "bass_mono_danger_below" (numbers; a text reads as the number it spells) and
        "capacities" {"<key>": {"optimal", "max"}} replacing or adding single keys (a missing
        number reads 0). A missing file, one that is not a regular file or is too
        large (readTextFile), or text that is not a JSON object gives the defaults;
        capacity members that are not objects are skipped. */
    static VinylSpec fromFile (const juce::File& file);

    /** The capacity of that disc, or 18/25 minutes when the capacity table has no entry for it. */
    Capacity capacityFor (int32_t diameterInches, bool is45) const;
};

/** One planned side of a record. */
struct VinylSide
{
    int32_t firstTrack = 0;                ///< index of the side's first track (0-based)
    int32_t lastTrack = -1;                ///< index of its last track; firstTrack - 1 when empty
    double durationSec = 0.0;              ///< sum of its tracks' durations
    int32_t capacityStatus = 0;            ///< 0 within optimal, 1 over optimal within max, 2 over max
    std::vector<int32_t> bassWarnTracks;   ///< correlation_low below warn, not below danger
    std::vector<int32_t> bassDangerTracks; ///< correlation_low below danger
    bool innerGrooveHot = false;           ///< more than one track and the last within 0.25 LU of the loudest
};

/** Splits a running order over the sides of a record without changing the order. Stateless. */
class VinylPlan
{
public:
    /** Plans max(1, min(sides, n)) sides (one when sides <= 0), side A first; n = 0 gives no
        sides. Each side but the last takes tracks while the side's sum plus half the next
        track stays within an even share of what remains (the first track always), leaving at
        least one track for each later side; the last side takes the rest. A null entry counts
        as a track of no duration and no measurements. */
    static std::vector<VinylSide> compute (const std::vector<const TrackRecord*>& tracks,
                                           int32_t sides,
                                           const VinylSpec& spec,
                                           int32_t diameterInches,
                                           bool is45);
};

} // namespace kst
