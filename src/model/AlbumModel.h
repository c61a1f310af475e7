#pragma once

#include "model/Types.h"

#include <vector>

namespace kst
{

/** Album-level summary of a running order of tracks. */
struct AlbumStats
{
    double totalSec = 0.0;       ///< sum of the tracks' durations, seconds
    bool overCd = false;         ///< totalSec above 4797 s (79:57, the CD limit)
    double albumLufs = -200.0;   ///< duration-weighted power mean of "lufs_i"; -200 when none
    std::vector<double> gapsSec; ///< per adjacent pair: tail silence of the first + head of the second
    int32_t splitIndex = 0;      ///< first track of side B in the balanced two-side split
    double sideASec = 0.0;       ///< running time of the tracks before splitIndex
    double sideBSec = 0.0;       ///< running time of the tracks from splitIndex on
    bool sideAOver = false;      ///< sideASec above 1320 s (22 minutes)
    bool sideBOver = false;      ///< sideBSec above 1320 s
};

/** Album statistics over tracks in running order. Stateless. */
class AlbumModel
{
public:
    /** Sums up the tracks as an album. A null entry counts as a track of no duration in the
        split and is otherwise skipped (it gives no gap with its neighbours). A track weighs
        max(duration, 0.1 s) in the album loudness and counts only with a "lufs_i" above -190;
        missing silence measurements count 0. An empty list gives the defaults above. */
    static AlbumStats compute (const std::vector<const TrackRecord*>& tracks);
};

} // namespace kst
