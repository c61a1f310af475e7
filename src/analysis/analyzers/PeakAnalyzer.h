#pragma once

#include "analysis/IAnalyzer.h"

#include <vector>

namespace kst
{

/** Sample peak per channel and overall ("peak").

    Writes, in dBFS, "sample_peak_dbfs_ch<c>" for every prepared channel c from 0, then
    "sample_peak_dbfs" (the largest of them). A channel that never left 0 gives -200; with no
    channels only "sample_peak_dbfs" = -200 is written. Only the channels that both the analyzer
    and a block have are read; the sample rate is not used. Non-finite samples count as 0. */
class PeakAnalyzer final : public IAnalyzer
{
public:
    PeakAnalyzer() = default;
    ~PeakAnalyzer() override = default;

    const char* name() const override { return "peak"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

private:
    std::vector<float> peaks; ///< linear, one per prepared channel

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeakAnalyzer)
};

} // namespace kst
