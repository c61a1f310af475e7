#pragma once

#include "analysis/analyzers/TruePeakMeter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kst
{

/** Momentary (400 ms) and short-term (3 s) loudness at any frame, for the loudness analyzer.

    The loudness library computes a window's energy afresh from every filtered sample in it
    each time it is asked, which costs 30 frames' work per frame for a short-term value asked
    every 100 ms. This keeps the K-weighted energy of each frame in a ring and slides the two
    window sums along instead, so a value costs nothing to read. The K-weighting (coefficients,
    filter structure, double precision), the channel weights (given: see ChannelWeights) and the window lengths (4 and 30 times round (rate / 10) frames, the frames
    before the first counting as silence) are the library's, so the values agree with the
    library's own to the last few bits. */
class LoudnessWindows
{
public:
    /** Starts afresh at `sampleRate` (Hz, an integer as the library takes it, at least 1) for
        one channel per entry of `channelWeights` (at least
        one), each channel's energy counted that many times (0: not at all). */
    void prepare (unsigned long sampleRate, const std::vector<double>& channelWeights);

    /** Adds frames `start` .. `start + count - 1` of `channels` (of which `available` exist;
        the others count as silence; non-finite samples count as 0). */
    void add (const float* const* channels, int available, int start, int count);

    /** The loudness (LUFS) of the last 400 ms; minus infinity when its energy is 0. */
    double momentary() const noexcept { return loudnessOf (momentarySum / static_cast<double> (momentaryFrames)); }

    /** The loudness (LUFS) of the last 3 s; minus infinity when its energy is 0. */
    double shortTerm() const noexcept { return loudnessOf (shortTermSum / static_cast<double> (shortTermFrames)); }

private:
    static double loudnessOf (double energy) noexcept;
    void resum() noexcept;

    double b[5] {};
    double a[5] {};
    std::vector<double> weights;  ///< per channel; 0 for a channel that does not count
    std::vector<double> state;    ///< 5 values of filter state per channel
    std::vector<double> energies; ///< K-weighted energy per frame, a ring of shortTermFrames
    std::size_t head = 0;         ///< where the next frame's energy goes
    std::size_t momentaryFrames = 1;
    std::size_t shortTermFrames = 1;
    double momentarySum = 0.0;
    double shortTermSum = 0.0;
};

} // namespace kst
