/*
 * Computes one spectrogram column. The constructor builds the Hann window and maps each of the 256
 * rows to an FFT bin once. compute then windows a block of mono frames, transforms it and turns
 * each row's bin magnitude into a level from 0 to 1.
 */
#include "ui/SpectrogramColumn.h"

#include <algorithm>
#include <cmath>

namespace kst::ui
{

SpectrogramColumn::SpectrogramColumn (double sampleRate)
    : window (static_cast<size_t> (fftSize)), work (static_cast<size_t> (2 * fftSize))
{
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), static_cast<size_t> (fftSize),
                                                              juce::dsp::WindowingFunction<float>::hann, true);

    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        sampleRate = 48000.0;
    const double nyquist = sampleRate * 0.5;
    const double ratio = nyquist / 20.0;
    constexpr int halfSize = fftSize / 2;
    // At 48 kHz the Nyquist frequency is 24000 and the ratio 1200. Row 0 reads 24000 Hz, whose bin
    // 2048 is clamped to 2047; row 255 reads 20 Hz, bin round(20 / 24000 × 2048) = 2.
    for (int r = 0; r < rows; ++r)
    {
        const double f = 20.0 * std::pow (ratio, 1.0 - r / 255.0);
        const auto bin = std::lround (f / nyquist * halfSize);
        rowBins[static_cast<size_t> (r)] = static_cast<int> (std::clamp<long> (bin, 0, halfSize - 1));
    }
}

SpectrogramColumn::Levels SpectrogramColumn::compute (const float* monoFrames)
{
    // The frequency-only transform uses a buffer of twice fftSize; clearing it keeps the previous
    // call's upper half out of this one.
    std::fill (work.begin(), work.end(), 0.0f);
    for (size_t i = 0; i < static_cast<size_t> (fftSize); ++i)
        work[i] = monoFrames[i] * window[i];
    fft.performFrequencyOnlyForwardTransform (work.data());

    Levels levels {};
    for (size_t r = 0; r < static_cast<size_t> (rows); ++r)
    {
        // A magnitude of 1024 gives 0 dB and level 1; a magnitude of 1.024 gives -60 dB and level
        // 1/3.
        const double m = std::max (static_cast<double> (work[static_cast<size_t> (rowBins[r])]) / 1024.0, 1.0e-7);
        const double v = (20.0 * std::log10 (m) + 90.0) / 90.0;
        // A NaN fails both comparisons of the clamp; test it first.
        levels[r] = std::isfinite (v) ? static_cast<float> (std::clamp (v, 0.0, 1.0)) : 0.0f;
    }
    return levels;
}

} // namespace kst::ui
