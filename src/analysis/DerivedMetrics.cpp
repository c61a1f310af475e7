/*
 * Adds the peak-to-loudness ratio and the crest factor to a record, each only when both of its
 * source measurements are present and the level subtracted is audible.
 */
#include "analysis/DerivedMetrics.h"

#include "model/Levels.h"
#include "model/MeasurementIds.h"

namespace kst
{

void DerivedMetrics::compute (TrackRecord& record)
{
    const auto* truePeak = record.find (ids::truePeak);
    const auto* lufs = record.find (ids::lufsIntegrated);
    if (truePeak != nullptr && lufs != nullptr && levels::isAudible (lufs->value))
    {
        // Both levels are on logarithmic scales, so the ratio is a difference: a true peak of -1
        // dBTP over -14 LUFS gives 13 LU.
        const double plr = truePeak->value - lufs->value;
        record.set (ids::plr, plr, "LU");
    }

    const auto* samplePeak = record.find (ids::samplePeak);
    const auto* rms = record.find (ids::rms);
    if (samplePeak != nullptr && rms != nullptr && levels::isAudible (rms->value))
    {
        const double crest = samplePeak->value - rms->value;
        record.set (ids::crestFactor, crest, "dB");
    }
}

} // namespace kst
