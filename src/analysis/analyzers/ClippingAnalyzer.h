#pragma once

#include "analysis/IAnalyzer.h"

#include <cstdint>
#include <vector>

namespace kst
{

/** Runs of consecutive clipped samples ("clipping").

    A sample is clipped when its magnitude is at or above -0.05 dBFS (linear
    0.9942600739529567, compared in double precision; the smallest clipped float is
    0.9942601323127747). A run is consecutive clipped samples of the same sign: a clipped
    sample of the other sign ends the run and starts a new one. Each channel is followed on its
    own; a run carries over from one block to the next and is booked when a sample below the
    threshold or of the other sign ends it, or at finalise() when it lasts to the end. Runs of
    1 or 2 samples are ignored.

    Every run of 3 samples or more is counted and raises one issue of type clipped run, from its
    first sample to just after its last (seconds at the prepared rate; 48000 Hz when the rate
    given is not above 0), severity warning below 11 samples and critical from 11 on, with the
    note "clipped run in <L|R|chN>: <n> consecutive samples at/above -0.05 dBFS". Only the
    first 200 runs get an issue; when there were more, one info issue of type other at the end
    time of the 200th states how many were not marked.

    finalise() writes "clipped_run_count" (unit "") and "clipped_run_longest_samples" (unit
    "samples", 0 without a run), then appends the issues in booking order. Only the channels
    that both the analyzer and a block have are read; non-finite samples count as 0. A run
    longer than 2147483647 samples is counted at that length. */
class ClippingAnalyzer final : public IAnalyzer
{
public:
    ClippingAnalyzer() = default;
    ~ClippingAnalyzer() override = default;

    const char* name() const override { return "clipping"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

    /** -0.05 dBFS as a linear amplitude. */
    static constexpr double clipThreshold = 0.9942600739529567;
    /** The shortest run that is counted. */
    static constexpr int32_t minRunLength = 3;
    /** Runs from this length on are critical. */
    static constexpr int32_t criticalRunLength = 11;
    /** The most clipped-run issues raised for one file. */
    static constexpr int maxRunIssues = 200;

private:
    void registerRun (int32_t channel, int64_t startFrame, int32_t length);

    double sampleRate = 48000.0;
    int32_t channelCount = 0;
    double threshold = clipThreshold;
    std::vector<int32_t> runLength; ///< per channel, samples in the open run
    std::vector<int64_t> runStart;  ///< per channel, absolute frame of the open run's first sample
    std::vector<bool> runNegative;  ///< per channel, whether the open run is below zero
    int32_t runCount = 0;
    int32_t longestRun = 0;
    std::vector<Issue> issues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClippingAnalyzer)
};

} // namespace kst
