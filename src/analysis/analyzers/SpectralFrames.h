#pragma once

#include "analysis/analyzers/AnalyzerBlock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace kst
{

/** The spectral framing that the spectrum, tempo and key analyzers share.

    The mono mix of consecutive blocks (the single-precision mean of the channels that both
    prepare() and the block have; non-finite samples count as 0) is cut into frames of
    2^fftOrder samples, one every hopSize samples. Each full frame is Hann-windowed
    (w[i] = 0.5 (1 - cos (2 pi i / (N - 1))), not normalised) and transformed; its magnitude
    spectrum, numBins() = N / 2 values (bin k stands for k x sampleRate / N Hz), is handed to
    the caller. Samples after the last full frame are never transformed. The result does not
    depend on how the audio is cut into blocks. */
class SpectralFrames
{
public:
    SpectralFrames() = default;

    /** Starts afresh: frames of 2^fftOrder samples (order 4..16) every hopSize samples
        (1..frame size), mixing the first numChannels channels (at least 1). */
    void prepare (int fftOrder, int hopSize, int numChannels);

    /** Adds a block; for every frame it completes, calls onFrame (const float* magnitudes) with
        numBins() magnitudes, valid only during the call. Does nothing before prepare(). */
    template <typename OnFrame>
    void process (const juce::AudioBuffer<float>& block, OnFrame&& onFrame)
    {
        if (transform == nullptr)
            return;

        levels::forEachFrame (block, channelCount, [&] (const levels::FrameView& view, int i) {
            frame[static_cast<size_t> (filled++)] = view.mono (i);
            if (filled == frameSize)
            {
                transformFrame();
                onFrame (static_cast<const float*> (spectrum.data()));
            }
        });
    }

    int getFrameSize() const noexcept { return frameSize; }
    int getNumBins() const noexcept { return frameSize / 2; }

    /** Frames transformed since prepare(). */
    int64_t getFramesTransformed() const noexcept { return framesTransformed; }

private:
    /** Windows and transforms the full frame into `spectrum`, then moves the frame on by one hop. */
    void transformFrame();

    int frameSize = 0;
    int hop = 0;
    int channelCount = 1;
    std::unique_ptr<juce::dsp::FFT> transform;
    std::vector<float> window;   ///< frameSize values
    std::vector<float> frame;    ///< frameSize values, `filled` of them valid
    std::vector<float> spectrum; ///< 2 x frameSize values: the transform's work space
    int filled = 0;
    int64_t framesTransformed = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralFrames)
};

} // namespace kst
