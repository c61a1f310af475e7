/*
 * Cuts a stream of samples into overlapping frames and transforms each one. prepare() sizes the
 * Hann window, the frame buffer and a spectrum work space twice the frame length, and creates the
 * FFT. transformFrame() windows the full frame into that work space, takes in-place magnitudes,
 * then slides the frame back by one hop.
 */
#include "analysis/analyzers/SpectralFrames.h"

namespace kst
{

void SpectralFrames::prepare (int fftOrder, int hopSize, int numChannels)
{
    jassert (fftOrder >= 4 && fftOrder <= 16);
    // The clamp keeps the order within range in builds where jassert does nothing.
    fftOrder = std::clamp (fftOrder, 4, 16);
    frameSize = 1 << fftOrder;
    hop = std::clamp (hopSize, 1, frameSize);
    channelCount = numChannels < 2 ? 1 : numChannels;
    transform = std::make_unique<juce::dsp::FFT> (fftOrder);

    window.assign (static_cast<size_t> (frameSize), 0.0f);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), static_cast<size_t> (frameSize),
                                                              juce::dsp::WindowingFunction<float>::hann, false);
    frame.assign (static_cast<size_t> (frameSize), 0.0f);
    spectrum.assign (2 * static_cast<size_t> (frameSize), 0.0f);
    filled = 0;
    framesTransformed = 0;
}

void SpectralFrames::transformFrame()
{
    const auto size = static_cast<size_t> (frameSize);
    for (size_t i = 0; i < size; ++i)
        spectrum[i] = frame[i] * window[i];
    // The frequency-only transform works in place over 2 × size floats, so the upper half is
    // cleared.
    std::fill (spectrum.begin() + frameSize, spectrum.end(), 0.0f);
    transform->performFrequencyOnlyForwardTransform (spectrum.data());
    ++framesTransformed;

    // Example with 1024 frames and hop 512: samples 512..1023 move to 0..511 and filled becomes
    // 512, so the next frame completes after 512 new samples.
    std::copy (frame.begin() + hop, frame.end(), frame.begin());
    filled = frameSize - hop;
}

} // namespace kst
