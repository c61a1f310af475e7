#pragma once

#include "analysis/IAnalyzer.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace kst
{

/** The tempo in beats per minute ("tempo").

    The mono mix (the single-precision mean of the channels that both the analyzer and the
    block have; non-finite samples count as 0) is cut into Hann-windowed frames of 1024 samples
    every 512 samples. Each frame's spectral flux (the sum of the magnitude increases over the
    frame before) forms an onset curve; its autocorrelation over the lags of 0.3 s to 1.0 s
    (200 down to 60 BPM) picks the beat period. A lag scores its autocorrelation plus half that
    of the doubled lag (when the doubled lag is in range), times 1.3 when its tempo lies within
    70..180 BPM; the best lag is refined to the vertex of the parabola through it and its
    neighbours, unless that vertex lies outside the searched lags.

    Writes "bpm" (unit "BPM") and "bpm_confidence" (unit "", the normalised autocorrelation at
    the best lag, clamped to 0..1). Writes nothing with fewer than 64 frames (about 0.7 s at
    44.1 kHz), when the lag range is empty, or when the onset curve is flat (e.g. silence).
    A sample rate that is not above 0 counts as 48000. A partly filled last frame is not
    analysed. */
class TempoAnalyzer final : public IAnalyzer
{
public:
    TempoAnalyzer() = default;
    ~TempoAnalyzer() override = default;

    const char* name() const override { return "tempo"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

    static constexpr int fftOrder = 10;
    static constexpr int frameSize = 1 << fftOrder; ///< samples per analysed frame
    static constexpr int hopSize = frameSize / 2;   ///< samples between frames

private:
    void flushFrame();

    double rate = 48000.0;
    int channelCount = 1;
    std::unique_ptr<juce::dsp::FFT> transform;
    std::array<float, frameSize> window {};
    std::array<float, frameSize> frame {};
    std::array<float, 2 * frameSize> fftBuffer {};
    std::array<float, frameSize / 2> previousMagnitudes {};
    int framesInBuffer = 0;
    std::vector<float> flux; ///< one value per analysed frame

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoAnalyzer)
};

} // namespace kst
