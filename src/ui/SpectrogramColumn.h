#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace kst::ui
{

/** One column of the inspector's spectrogram: the levels of 256 log-spaced frequencies, from
    the Nyquist frequency (row 0, top) down to 20 Hz (row 255), of one 4096-frame window.

    The frames are multiplied by a normalised Hann window (mean 1) and transformed (4096-point
    FFT, magnitudes). Row r reads the bin nearest to f = 20 x (Nyquist / 20)^(1 - r / 255); its
    magnitude / 1024, at least 1e-7, is taken in dB and mapped linearly from -90 dB (level 0)
    to 0 dB (level 1), clamped to 0 ... 1. A sine of peak amplitude A on a bin centre reads
    A / 2 x 4096 / 1024 = 2 A, so a full-scale sine saturates at level 1.

    Not thread-safe; each render job owns one. */
class SpectrogramColumn
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder; ///< frames per column
    static constexpr int rows = 256;

    using Levels = std::array<float, rows>;

    /** Sets up for a sample rate in Hz; one that is not positive and finite is replaced by
        48000 (the row frequencies need a Nyquist frequency above 20 Hz to be ordered). */
    explicit SpectrogramColumn (double sampleRate);

    /** The levels (0 ... 1, row 0 = top) of fftSize frames of a mono signal. Non-finite
        samples give non-finite magnitudes; their rows read 0. */
    Levels compute (const float* monoFrames);

    /** The FFT bin row r reads (0 ... 2047). */
    int binOfRow (int row) const noexcept { return rowBins[static_cast<size_t> (row)]; }

private:
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> window;
    std::vector<float> work;
    std::array<int, rows> rowBins {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramColumn)
};

} // namespace kst::ui
