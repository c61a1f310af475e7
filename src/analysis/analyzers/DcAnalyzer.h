#pragma once

#include "analysis/IAnalyzer.h"

#include <vector>

namespace kst
{

/** DC offset: the mean sample value per channel ("dc").

    Writes, in dBFS, "dc_offset_dbfs_ch<c>" = 20 log10 |mean| for every prepared channel c from
    0 (-200 for a mean of 0), then "dc_offset_dbfs" = the largest of them (-200 with no
    channels). Raises no issue: the profile rates "dc_offset_dbfs". Only the channels that both
    the analyzer and a block have are read. Non-finite samples count as 0. */
class DcAnalyzer final : public IAnalyzer
{
public:
    DcAnalyzer() = default;
    ~DcAnalyzer() override = default;

    const char* name() const override { return "dc"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

private:
    std::vector<double> sums; ///< sum of samples, one per prepared channel
    int64_t framesCounted = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DcAnalyzer)
};

} // namespace kst
