#pragma once

#include "analysis/IAnalyzer.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace kst
{

/** Stereo correlation, balance and band correlations ("correlation").

    Only the first two channels are used; a file with fewer than two channels writes the fixed
    values "correlation_mean" 1, "correlation_min" 1 (unit "") and "balance_db" 0 (dB).

    For stereo, left and right are correlated over 400 ms windows (a sample rate that is not
    above 0 counts as 48000); a last partial window counts like a full one, even a single frame.
    The correlation of a set of sums is sum(LR) / sqrt(sum(L^2) sum(R^2)) clamped to -1..1, and
    1 when the root is 1e-20 or less (silence counts as fully correlated). Written in order:
    "correlation_mean" (mean over windows), "correlation_min" (smallest window), "balance_db"
    (10 log10 of right over left energy, positive when the right channel is louder, 0 when
    either channel is silent), then "correlation_low", "correlation_lowmid",
    "correlation_highmid" and "correlation_high": the whole-file correlation of four bands split
    by Linkwitz-Riley crossovers at 150, 2000 and 8000 Hz. A crossover whose cut-off is not below
    half the sample rate is left out (its lower band takes everything, its upper band stays
    silent and so reads 1). Non-finite samples count as 0. Works sample by sample, so results do
    not depend on the block size. */
class CorrelationAnalyzer final : public IAnalyzer
{
public:
    CorrelationAnalyzer() = default;
    ~CorrelationAnalyzer() override = default;

    const char* name() const override { return "correlation"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

    /** A Linkwitz-Riley crossover (fourth order) for two channels: the framework's
        LinkwitzRileyFilter<float>::processSample (channel, in, low, high) with its arithmetic
        unchanged, inlined here, since a call per sample, channel and crossover cost more than
        the filtering itself. */
    struct Crossover
    {
        /** Starts afresh with this cut-off (below half the rate). */
        void prepare (double sampleRate, float cutoffHz) noexcept
        {
            g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate));
            r2 = static_cast<float> (std::sqrt (2.0));
            h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
            s1 = s2 = s3 = s4 = {};
        }

        /** Splits `in` of `channel` (0 or 1) into the band below and the band above. */
        void split (size_t channel, float in, float& low, float& high) noexcept
        {
            const float yH = (in - (r2 + g) * s1[channel] - s2[channel]) * h;
            const float yB = g * yH + s1[channel];
            s1[channel] = g * yH + yB;
            const float yL = g * yB + s2[channel];
            s2[channel] = g * yB + yL;

            const float yH2 = (yL - (r2 + g) * s3[channel] - s4[channel]) * h;
            const float yB2 = g * yH2 + s3[channel];
            s3[channel] = g * yH2 + yB2;
            const float yL2 = g * yB2 + s4[channel];
            s4[channel] = g * yB2 + yL2;

            low = yL2;
            high = yL - r2 * yB + yH - yL2;
        }

        float g = 0.0f, r2 = 0.0f, h = 0.0f;
        std::array<float, 2> s1 {}, s2 {}, s3 {}, s4 {};
    };

private:
    static constexpr int numBands = 4;
    static constexpr int numCrossovers = numBands - 1;

    /** Closes the running window: its correlation joins the minimum and the mean. */
    void flushWindow();
    /** The sums and bands of frames inside one window, frame by frame in series. */
    void processPlain (const float* left, const float* right, int numFrames);
    /** The same with the crossovers a frame apart (all three active, SSE2 only). */
    void processPipelined (const float* left, const float* right, int numFrames);
    /** Runs the frames still inside the pipeline through the upper crossovers. */
    void drainPipeline();

    int channelCount = 1;
    bool stereo = false;
    int windowLength = 19200; ///< frames

    double windowLL = 0.0, windowRR = 0.0, windowLR = 0.0;
    int framesInWindow = 0;

    double minCorrelation = 1.0;
    double correlationSum = 0.0;
    int windowsCounted = 0;

    double totalLL = 0.0, totalRR = 0.0;
    std::array<double, numBands> bandLL {}, bandRR {}, bandLR {};

    std::array<Crossover, numCrossovers> crossovers;
    std::array<bool, numCrossovers> crossoverActive {}; ///< cut-off below half the sample rate
    bool pipelined = false;                             ///< processPipelined() in use
    /** Passed up, not yet split: the lowest crossover's high band of the last frame (left,
        right), then the middle one's of the frame before. */
    std::array<float, 4> pendingHigh {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorrelationAnalyzer)
};

} // namespace kst
