#include "analysis/analyzers/TruePeakMeter.h"

#include <algorithm>
#include <cmath>

namespace kst
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Kaiser window shape: about 60 dB of image rejection over 14 taps per phase, with a
// transition band centred on the input's Nyquist frequency.
constexpr double kaiserBeta = 7.0;

/** The zeroth-order modified Bessel function of the first kind (its power series). */
double besselI0 (double x) noexcept
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 64; ++k)
    {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
        if (term < sum * 1.0e-17)
            break;
    }
    return sum;
}

inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

/** The largest magnitude of `count` interpolated points of each of `Phases` phases: point i
    of phase p is the sum over t of in[i + t] x coefficients[p][t]. Eight consecutive points
    are summed side by side, each in the same order as a lone point would be, so the values do
    not depend on where a chunk starts. */
template <int Phases>
float largestPoint (const float* in, const std::array<std::array<float, TruePeakMeter::tapsPerPhase>, 3>& coefficients,
                    int count) noexcept
{
    constexpr int taps = TruePeakMeter::tapsPerPhase;
    constexpr int lanes = 8;
    float largest[lanes] = {};
    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        float sums[Phases][lanes] = {};
        for (int t = 0; t < taps; ++t)
        {
            const float* x = in + i + t;
            for (int p = 0; p < Phases; ++p)
            {
                const float c = coefficients[static_cast<size_t> (p)][static_cast<size_t> (t)];
                for (int k = 0; k < lanes; ++k)
                    sums[p][k] += x[k] * c;
            }
        }
        for (int p = 0; p < Phases; ++p)
            for (int k = 0; k < lanes; ++k)
                largest[k] = std::max (largest[k], std::fabs (sums[p][k]));
    }

    float result = 0.0f;
    for (float v : largest)
        result = std::max (result, v);
    for (; i < count; ++i)
    {
        for (int p = 0; p < Phases; ++p)
        {
            float sum = 0.0f;
            for (int t = 0; t < taps; ++t)
                sum += in[i + t] * coefficients[static_cast<size_t> (p)][static_cast<size_t> (t)];
            result = std::max (result, std::fabs (sum));
        }
    }
    return result;
}

float largestPoint (int phases, const float* in,
                    const std::array<std::array<float, TruePeakMeter::tapsPerPhase>, 3>& coefficients, int count) noexcept
{
    switch (phases)
    {
    case 3:
        return largestPoint<3> (in, coefficients, count);
    case 1:
        return largestPoint<1> (in, coefficients, count);
    default:
        return 0.0f;
    }
}
} // namespace

int TruePeakMeter::oversamplingFor (double sampleRate) noexcept
{
    // BS.1770's four-times oversampling is given for 48 kHz audio, i.e. points 192000 times a
    // second; audio at a higher rate needs proportionally less. 44.1 and 88.2 kHz are
    // oversampled 4 times too (the factors stay powers of two, the grid never coarser).
    if (! (sampleRate > 0.0))
        sampleRate = 48000.0;
    return sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2
                                                            : 1;
}

void TruePeakMeter::prepare (double sampleRate)
{
    const int factor = oversamplingFor (sampleRate);
    phases = factor - 1;
    coefficients = {};
    for (int p = 0; p < phases; ++p)
    {
        // The point lies (p + 1) / factor of a sample after the sample `halfLength` frames
        // before the newest one in its window; tap t multiplies the sample t frames after the
        // oldest one.
        auto& phase = coefficients[static_cast<size_t> (p)];
        const double fraction = static_cast<double> (p + 1) / factor;
        double sum = 0.0;
        std::array<double, tapsPerPhase> exact {};
        for (int t = 0; t < tapsPerPhase; ++t)
        {
            const double distance = (static_cast<double> (halfLength - 1) + fraction) - static_cast<double> (t);
            const double x = distance / static_cast<double> (halfLength);
            const double window = std::fabs (x) < 1.0 ? besselI0 (kaiserBeta * std::sqrt (1.0 - x * x)) / besselI0 (kaiserBeta)
                                                      : 0.0;
            const double sinc = std::sin (pi * distance) / (pi * distance); // distance is never 0
            exact[static_cast<size_t> (t)] = sinc * window;
            sum += exact[static_cast<size_t> (t)];
        }
        for (int t = 0; t < tapsPerPhase; ++t)
            phase[static_cast<size_t> (t)] = static_cast<float> (exact[static_cast<size_t> (t)] / sum);
    }
    input.assign (static_cast<size_t> (history + chunkFrames), 0.0f);
    seen = 0;
    largest = 0.0f;
}

void TruePeakMeter::reset() noexcept
{
    std::fill (input.begin(), input.end(), 0.0f);
    seen = 0;
    largest = 0.0f;
}

float TruePeakMeter::add (const float* samples, int count) noexcept
{
    float blockLargest = 0.0f;
    if (input.empty())
        return blockLargest;
    for (int done = 0; done < count;)
    {
        const int n = std::min (chunkFrames, count - done);
        float* chunk = input.data() + history;
        for (int i = 0; i < n; ++i)
        {
            const float x = samples != nullptr ? finiteOrZero (samples[done + i]) : 0.0f;
            chunk[i] = x;
            blockLargest = std::max (blockLargest, std::fabs (x));
        }
        blockLargest = std::max (blockLargest, addChunk (n));
        done += n;
    }
    largest = std::max (largest, blockLargest);
    return blockLargest;
}

float TruePeakMeter::addChunk (int count) noexcept
{
    // The window of the point completed by chunk sample i starts `history` samples before it.
    // Points whose window reaches back before the first sample are left out: the stream's
    // start is a cut, and the waveform a cut implies (ringing around a step from silence) is
    // not in the audio.
    const int skip = std::min (count, history - seen);
    const float result = largestPoint (phases, input.data() + skip, coefficients, count - skip);
    seen = std::min (history, seen + count);
    std::copy (input.begin() + count, input.begin() + count + history, input.begin());
    return result;
}

} // namespace kst
