#pragma once

#include "analysis/IAnalyzer.h"

#include <array>
#include <vector>

namespace kst
{

/** The waveform overview for display ("overview").

    Every 1024 frames form a bucket holding the minimum and maximum sample over all channels,
    of the first channel and of the second channel; each extreme also includes 0, so minima are
    at most 0 and maxima at least 0. Only the channels that both the analyzer and the block have
    are read; non-finite samples count as 0. At finalise the buckets are condensed into at most
    2048 interleaved (minimum, maximum) pairs, each merging a run of consecutive buckets, into
    the record's `overview` (all channels), `overviewL` (first channel) and `overviewR` (second
    channel; emptied for a mono file). Writes no measurement. An empty file gives empty arrays. */
class OverviewAnalyzer final : public IAnalyzer
{
public:
    OverviewAnalyzer() = default;
    ~OverviewAnalyzer() override = default;

    const char* name() const override { return "overview"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

private:
    /** Interleaved (minimum, maximum) pairs from parallel bucket lists: the n buckets are split
        into min(n, pairLimit) runs [floor(n p / m), floor(n (p + 1) / m)), each merged into one
        pair. Empty when there are no buckets. */
    static void resample (const std::vector<float>& minima, const std::vector<float>& maxima, int pairLimit,
                          std::vector<float>& out);

    void closeBucket();

    int maxPairs = 2048;
    int channelCount = 1; ///< at least 1
    int framesInBucket = 0;
    /** all min, first min, second min, all max, first max, second max */
    std::array<float, 6> bucket {};
    /** one list per extreme, in the order of `bucket`, one value per closed bucket */
    std::array<std::vector<float>, 6> lists;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverviewAnalyzer)
};

} // namespace kst
