#pragma once

#include "model/Types.h"

namespace kst
{

/** Measurements derived from other measurements once every analyzer has finalised. */
struct DerivedMetrics
{
    /** Adds, each from the first measurement with the named id:
        - "plr" (LU) = "true_peak_dbtp" - "lufs_i", when both exist and lufs_i is above -190;
        - "crest_factor" (dB) = "sample_peak_dbfs" - "rms_dbfs", when both exist and rms_dbfs is
          above -190.
        Silence is written as -200, so a silent file gets neither; the peaks are used as they are. */
    static void compute (TrackRecord& record);
};

} // namespace kst
