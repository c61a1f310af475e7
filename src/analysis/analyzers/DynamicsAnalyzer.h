#pragma once

#include "analysis/IAnalyzer.h"

#include <vector>

namespace kst
{

/** The loudest RMS over a 300 ms window sliding by one frame ("dynamics").

    Writes "max_rms_300ms_dbfs" in dBFS: 10 log10 of the largest window mean square, where a
    frame's value is the mean square over the channels that both the analyzer and the block
    have. A file shorter than one window (or silent) gives -200. A sample rate that is not
    above 0 counts as 48000. Non-finite samples count as 0. */
class DynamicsAnalyzer final : public IAnalyzer
{
public:
    DynamicsAnalyzer() = default;
    ~DynamicsAnalyzer() override = default;

    const char* name() const override { return "dynamics"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

private:
    int channelCount = 1;    ///< at least 1
    int windowLength = 1;    ///< frames
    std::vector<float> ring; ///< per-frame mean squares of the last window
    int writePosition = 0;
    int framesInRing = 0;    ///< at most windowLength
    double runningSum = 0.0; ///< sum of the ring
    double maximum = 0.0;    ///< largest window mean square

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsAnalyzer)
};

} // namespace kst
