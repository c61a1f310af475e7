/*
 * Tracks each prepared channel's largest absolute sample. process() takes a vectorised minimum and
 * maximum per channel per block and keeps the running largest. finalise() converts the peaks to
 * dBFS and writes them together with their maximum. prepare() resets the peaks, one per channel; a
 * negative count gives none.
 */
#include "analysis/analyzers/PeakAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"
#include "model/MeasurementIds.h"

#include <algorithm>
#include <cmath>

namespace kst
{

void PeakAnalyzer::prepare (double sampleRate, int numChannels)
{
    juce::ignoreUnused (sampleRate);
    peaks.assign (static_cast<size_t> (std::max (numChannels, 0)), 0.0f);
}

void PeakAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    // A cleared buffer can only hold zeros, which cannot raise a peak.
    if (block.hasBeenCleared())
        return;

    levels::forEachChannel (block, static_cast<int> (peaks.size()), [this] (int c, const float* data, int n) {
        const auto range = juce::FloatVectorOperationsBase<float, int>::findMinAndMax (data, n);
        // For example, a block spanning -0.8 to 0.5 has a peak of 0.8.
        float blockPeak = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));

        // The vector search may carry an infinity or a NaN through; count those samples as 0.
        if (! std::isfinite (blockPeak))
        {
            blockPeak = 0.0f;
            for (int i = 0; i < n; ++i)
                blockPeak = std::max (blockPeak, std::abs (levels::finiteOrZero (data[i])));
        }

        auto& peak = peaks[static_cast<size_t> (c)];
        peak = std::max (peak, blockPeak);
    });
}

void PeakAnalyzer::finalise (TrackRecord& record)
{
    // Starting at 0 means that with no channels the overall value is the conversion of 0.
    float overall = 0.0f;
    for (size_t c = 0; c < peaks.size(); ++c)
    {
        record.set ("sample_peak_dbfs_ch" + juce::String (static_cast<int> (c)),
                    levels::amplitudeToDb (static_cast<double> (peaks[c])), "dBFS");
        overall = std::max (overall, peaks[c]);
    }
    record.set (ids::samplePeak, levels::amplitudeToDb (static_cast<double> (overall)), "dBFS");
}

} // namespace kst
