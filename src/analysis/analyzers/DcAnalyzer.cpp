/*
 * Adds up each channel's samples over every block between prepare and finalise, and keeps one
 * frame count shared by all channels. finalise divides each sum by that count to get the channel's
 * mean, then writes the mean's magnitude in dBFS for each channel and for the loudest one.
 */
#include "analysis/analyzers/DcAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"

#include <algorithm>
#include <cmath>

namespace kst
{

void DcAnalyzer::prepare (double sampleRate, int numChannels)
{
    juce::ignoreUnused (sampleRate);
    // A negative or zero channel count leaves no sums, so finalise writes only the overall value,
    // at -200.
    sums.assign (static_cast<size_t> (std::max (numChannels, 0)), 0.0);
    framesCounted = 0;
}

void DcAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    levels::forEachChannel (block, static_cast<int> (sums.size()), [this] (int c, const float* data, int n) {
        double sum = sums[static_cast<size_t> (c)];
        for (int i = 0; i < n; ++i)
            sum += static_cast<double> (levels::finiteOrZero (data[i]));
        sums[static_cast<size_t> (c)] = sum;
    });
    // Counted once per block, whatever the number of channels the block has.
    framesCounted += block.getNumSamples();
}

void DcAnalyzer::finalise (TrackRecord& record)
{
    double largest = 0.0;
    for (size_t c = 0; c < sums.size(); ++c)
    {
        // With no frames counted every mean is 0 and reads -200 dBFS; e.g. a sum of 12 over 48000
        // frames gives a mean of 0.00025, about -72 dBFS.
        const double mean = framesCounted > 0 ? sums[c] / static_cast<double> (framesCounted) : 0.0;
        const double magnitude = std::abs (mean);
        record.set ("dc_offset_dbfs_ch" + juce::String (static_cast<int> (c)), levels::amplitudeToDb (magnitude),
                    "dBFS");
        if (magnitude > largest)
            largest = magnitude;
    }
    record.set ("dc_offset_dbfs", levels::amplitudeToDb (largest), "dBFS");
}

} // namespace kst
