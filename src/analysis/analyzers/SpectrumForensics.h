#pragma once

#include "analysis/IAnalyzer.h"
#include "analysis/analyzers/SpectralFrames.h"

#include <vector>

namespace kst
{

/** Long-term spectrum forensics ("spectrum"): where a file's content really ends.

    The mono mix (the single-precision mean of the channels that both the analyzer and the
    block have) is cut into Hann-windowed frames of 8192 samples with a hop of 4096; audio left
    after the last full frame is not analysed. The power spectra of up to 128 frames are
    averaged into one segment spectrum (about 12 s at 44.1 kHz); the file's average spectrum is
    the mean of the segments, each weighing the same. Bin k stands for k x sampleRate / 8192 Hz.
    A sample rate that is not above 0 counts as 48000.

    finalise() writes, in order:
    - "effective_bandwidth_hz" (Hz): the upper edge of the highest run of 8 bins whose level is
      more than 10 dB above the 5th percentile of the upper half of the spectrum; half the
      sample rate when the spectrum holds power but no bin rises above that reference (the
      content is as strong at the top as anywhere, e.g. white noise); 0 for silence.
    - "suspected_upsample" (1/0) and, on a match, "inferred_source_rate" (Hz) and
      "upsample_confidence" (0.3..0.95): the bandwidth sits just below half of a standard
      rate that is below 0.6 x the file's rate (so 44.1 and 48 kHz files are never suspected).
    - "suspected_lossy_source" (1/0) and, when 1, "lossy_cutoff_hz" (Hz) and
      "lossy_confidence" (0.3..0.9): every loud segment shows a drop of more than 30 dB within
      500 Hz starting between 15.5 and 20.5 kHz, with nothing above it up to about 0.98 x
      Nyquist, all within 600 Hz of the first one found.
    - `spectrumBands`: 31 third-octave band levels (centres 20 Hz to 20 kHz) in dB relative to
      the mean bin power, floored at -240; -60 for a band that starts at or above half the
      sample rate (there is no audio there), and 31 values of -60 for a silent file.

    A file shorter than 8192 frames writes nothing and leaves `spectrumBands` as it was. */
class SpectrumForensics final : public IAnalyzer
{
public:
    SpectrumForensics() = default;
    ~SpectrumForensics() override = default;

    const char* name() const override { return "spectrum"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

    static constexpr int fftOrder = 13;
    static constexpr int frameSize = 1 << fftOrder; ///< 8192 samples
    static constexpr int hopSize = frameSize / 2;   ///< 4096 samples
    static constexpr int numBins = frameSize / 2;   ///< bins 0..4095
    static constexpr int framesPerSegment = 128;
    static constexpr int numBands = 31;

private:
    /** Adds one frame's power to the running segment; closes the segment when it is full. */
    void addFrame (const float* magnitudes);

    /** Appends the running segment's mean power per bin to `segments` and starts a new one. */
    void closeSegment();

    double sampleRate = 48000.0;
    SpectralFrames frames;
    std::vector<double> powerSums; ///< numBins values
    int framesInSegment = 0;
    std::vector<std::vector<float>> segments; ///< mean power per bin, numBins values each

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumForensics)
};

} // namespace kst
