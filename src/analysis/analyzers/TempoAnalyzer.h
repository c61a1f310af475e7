#pragma once

#include "analysis/IAnalyzer.h"
#include "analysis/analyzers/SpectralFrames.h"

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
    70..180 BPM; the best lag is refined by refineLag() (a fraction of a lag at a peak of the
    autocorrelation, nothing on a slope).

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

    /** The beat lag between whole lags: the vertex of the parabola through ac[lag - 1],
        ac[lag] and ac[lag + 1] when `lag` lies strictly inside minLag..maxLag, is a local
        maximum (not below either neighbour, and not flat) and the vertex stays within
        minLag..maxLag; otherwise `lag` itself. At a maximum the vertex lies within half a lag;
        on a slope it could lie anywhere, so a slope is never refined. `ac` must hold
        maxLag + 1 values. */
    static double refineLag (const std::vector<double>& ac, int lag, int minLag, int maxLag);

    static constexpr int fftOrder = 10;
    static constexpr int frameSize = 1 << fftOrder; ///< samples per analysed frame
    static constexpr int hopSize = frameSize / 2;   ///< samples between frames

private:
    void addFrame (const float* magnitudes);

    double rate = 48000.0;
    SpectralFrames frames;
    std::vector<float> previousMagnitudes; ///< frameSize / 2 values
    std::vector<float> flux;               ///< one value per analysed frame

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoAnalyzer)
};

} // namespace kst
