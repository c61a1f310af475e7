#pragma once

#include <array>
#include <vector>

namespace kst
{

/** The true peak of one channel (ITU-R BS.1770, EBU Tech 3341): the largest magnitude of the
    waveform the samples describe, found by oversampling.

    The channel is oversampled 4 times below 96 kHz, twice from 96 kHz and not at all from
    192 kHz on, so that the interpolated points lie at least 192000 times a second (the rate
    the standard's four-times oversampling of 48 kHz audio reaches; 44.1 kHz and 88.2 kHz audio
    are oversampled 4 times as well). Each interpolated point is a Kaiser-windowed sinc over the
    `tapsPerPhase` samples around it (7 on either side), each phase scaled to unity gain at
    0 Hz. Within the audio band the interpolator is flat to a few thousandths of a dB and keeps
    the mirror images of the band 60 dB down, so a tone reads its true peak within the grid's
    own limit (a peak that falls midway between two interpolated points reads up to
    20 log10 (cos (pi f / 192 kHz)) low: -0.17 dB at 12 kHz) and never reads high by more than
    0.02 dB.

    Blocks of any length may be added, as a stream; the results do not depend on how the
    stream is cut. Each interpolated point needs the 7 samples after it, so add() reaches it
    only when they are in (see add()). Nothing is allocated after prepare(). Non-finite samples
    count as 0. */
class TruePeakMeter
{
public:
    /** Samples on either side of an interpolated point that it is computed from. */
    static constexpr int halfLength = 7;
    /** Samples each interpolated point is computed from. */
    static constexpr int tapsPerPhase = 2 * halfLength;

    /** The oversampling factor for `sampleRate` (Hz): 4 below 96000, 2 below 192000, else 1. */
    static int oversamplingFor (double sampleRate) noexcept;

    /** Starts afresh at `sampleRate` (Hz; a rate not above 0 is taken as 48000). */
    void prepare (double sampleRate);

    /** Forgets the audio so far: the peaks and the samples the next points are computed from. */
    void reset() noexcept;

    /** Adds `count` samples (null `samples` adds silence). Returns the largest magnitude among
        these samples and the interpolated points completed by them: those between the sample
        `halfLength` frames before each added one and the next (a point is complete once the
        `halfLength` samples after it are in). The point completed by a sample depends on it
        and the tapsPerPhase - 1 samples before it only; points that would reach back before
        the first sample since prepare() or reset() are not computed, nor are the last
        points of a stream (that wait for samples that never come): within `halfLength`
        samples of either end of the stream only the samples count. */
    float add (const float* samples, int count) noexcept;

    /** The largest magnitude so far, linear (0 for silence): the true peak of the stream so
        far. */
    double peak() const noexcept { return largest; }

private:
    static constexpr int chunkFrames = 512;
    static constexpr int history = tapsPerPhase - 1; ///< samples kept from before each chunk

    float addChunk (int count) noexcept;

    int phases = 0; ///< interpolated points between two samples (oversampling - 1)
    /** Per phase, the coefficients in the order of the samples they multiply, oldest first. */
    std::array<std::array<float, tapsPerPhase>, 3> coefficients {};
    std::vector<float> input; ///< `history` older samples, then the chunk
    int seen = 0;             ///< samples added since the start, counted up to `history`
    float largest = 0.0f;     ///< samples and completed points so far
};

} // namespace kst
