#pragma once

#include "analysis/IAnalyzer.h"

#include <cstdint>

namespace kst
{

/** The bit depth the audio really uses, and how likely quiet 16-bit audio is dithered
    ("bitdepth").

    Every sample x is quantised to 24 bits (round (x * 2^23), halves away from zero). With at
    least 4096 non-zero 24-bit values of which none has a non-zero low byte, a file declared
    with 24 bits or more holds 16-bit audio: "bit_depth_true" (unit "bit") is then 16, otherwise
    the declared depth (the record's bitDepthDeclared, 24 when it is below 1).

    Samples below 1.5/32768 in magnitude (16-bit values -1, 0 and +1) are quiet. When the true
    depth is 16, more than 2048 samples were quiet and at least 4096 were non-zero,
    "dither_confidence" (unit "") = 2 * (quiet samples with an odd 16-bit value) / (quiet
    samples), clamped to 0..1: near 1 for dithered, near 0 for undithered quiet audio. Otherwise
    it is not written.

    Only the channels that both the analyzer and a block have are read; non-finite samples count
    as 0; the sample rate is not used. */
class BitDepthAnalyzer final : public IAnalyzer
{
public:
    BitDepthAnalyzer() = default;
    ~BitDepthAnalyzer() override = default;

    const char* name() const override { return "bitdepth"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

    /** Non-zero 24-bit values needed before the content is judged. */
    static constexpr int64_t minNonZeroValues = 4096;
    /** Quiet samples needed for a dither confidence (more than this many). */
    static constexpr int64_t minQuietSamples = 2048;
    /** Magnitude below which a sample is quiet: one and a half 16-bit steps. */
    static constexpr double quietLimit = 1.5 / 32768.0;

private:
    int32_t channelCount = 1;
    int64_t lowByteValues = 0; ///< non-zero 24-bit values whose low 8 bits are not all 0
    int64_t nonZeroValues = 0;
    int64_t quietSamples = 0;
    int64_t oddQuietSamples = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitDepthAnalyzer)
};

} // namespace kst
