#include "analysis/DerivedMetrics.h"

namespace kst
{

namespace
{
// Silence is written as -200; anything at or below this is no level to subtract from.
constexpr double silenceThreshold = -190.0;
} // namespace

void DerivedMetrics::compute (TrackRecord& record)
{
    const auto* truePeak = record.find ("true_peak_dbtp");
    const auto* lufs = record.find ("lufs_i");
    if (truePeak != nullptr && lufs != nullptr && lufs->value > silenceThreshold)
    {
        const double plr = truePeak->value - lufs->value;
        record.set ("plr", plr, "LU");
    }

    const auto* samplePeak = record.find ("sample_peak_dbfs");
    const auto* rms = record.find ("rms_dbfs");
    if (samplePeak != nullptr && rms != nullptr && rms->value > silenceThreshold)
    {
        const double crest = samplePeak->value - rms->value;
        record.set ("crest_factor", crest, "dB");
    }
}

} // namespace kst
