#pragma once

#include "analysis/IAnalyzer.h"

#include <vector>

namespace kst
{

/** The noise floor of the quiet passages ("noisefloor").

    The mono mix (the single-precision mean of the channels that both the analyzer and the
    block have) is cut into 100 ms blocks (at least 256 frames; a sample rate that is not above
    0 counts as 48000) and each block's level is taken in dBFS. A last partial block counts when
    it holds more than half a block. Blocks at or below -90 dBFS (digital silence and fades into
    it) are left out; "noise_floor_dbfs" is the 5th percentile of the rest (the level at index
    n / 20 in ascending order), or -200 when no block is left. Non-finite samples count as 0. */
class NoiseFloorAnalyzer final : public IAnalyzer
{
public:
    NoiseFloorAnalyzer() = default;
    ~NoiseFloorAnalyzer() override = default;

    const char* name() const override { return "noisefloor"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

private:
    int channelCount = 1;    ///< at least 1
    int blockLength = 4800;  ///< frames
    double runningSum = 0.0; ///< sum of squares of the running block
    int framesInBlock = 0;
    std::vector<float> blockLevels; ///< dBFS, one per finished block

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseFloorAnalyzer)
};

} // namespace kst
