/*
 * Keeps the K-weighted momentary and short-term loudness for the loudness analyzer. prepare()
 * builds one fourth-order filter from two second-order stages and sizes a ring of per-frame
 * energies. add() filters each frame of each counted channel, sums the weighted squared outputs
 * into one energy and slides the two window sums along the ring. momentary() and shortTerm() turn
 * those sums into LUFS through loudnessOf(). prepare() must run first: until then the ring is
 * empty and add() does nothing.
 */
#include "analysis/analyzers/LoudnessParts.h"

#include "analysis/analyzers/LevelMath.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kst
{

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Flushes denormal results to zero for its lifetime, as the library's filter does: a
    recursive filter decaying into digital silence would otherwise crawl through denormals. */
class FlushDenormals
{
public:
#if defined(__SSE2__)
    // Sets the flush-to-zero bit on construction and restores the saved control word on
    // destruction, so the caller's mode is unchanged afterwards; without SSE2 the class holds
    // nothing and does nothing.
    FlushDenormals() noexcept
        : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | _MM_FLUSH_ZERO_ON);
    }
    ~FlushDenormals()
    {
        _mm_setcsr (saved);
    }

private:
    unsigned int saved;
#endif
};
} // namespace

void LoudnessWindows::prepare (unsigned long sampleRate, const std::vector<double>& channelWeights)
{
    // An empty weight list becomes one channel of weight 1, and the rate is floored at 1, so the
    // tan() argument and the window sizes below stay defined even for a rate of 0.
    weights = channelWeights;
    if (weights.empty())
        weights.push_back (1.0);
    const auto channels = weights.size();
    const double rate = static_cast<double> (std::max (1ul, sampleRate));

    // The pre-filter (a high shelf) and the RLB high-pass, multiplied into one fourth-order
    // filter, by the library's formulas.
    double f0 = 1681.974450955533;
    const double gain = 3.999843853973347;
    double q = 0.7071752369554196;
    // First stage: the shelf biquad, with every coefficient divided by a0 so that pa[0] stays 1.
    double k = std::tan (pi * f0 / rate);
    const double vh = std::pow (10.0, gain / 20.0);
    const double vb = std::pow (vh, 0.4996667741545416);
    double pb[3] = { 0.0, 0.0, 0.0 };
    double pa[3] = { 1.0, 0.0, 0.0 };
    // The high-pass numerator is left unnormalised as {1, -2, 1}; only its denominator is divided
    // below.
    const double rb[3] = { 1.0, -2.0, 1.0 };
    double ra[3] = { 1.0, 0.0, 0.0 };
    const double a0 = 1.0 + k / q + k * k;
    pb[0] = (vh + vb * k / q + k * k) / a0;
    pb[1] = 2.0 * (k * k - vh) / a0;
    pb[2] = (vh - vb * k / q + k * k) / a0;
    pa[1] = 2.0 * (k * k - 1.0) / a0;
    pa[2] = (1.0 - k / q + k * k) / a0;

    // The second stage reuses f0, q and k for the high-pass.
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan (pi * f0 / rate);
    ra[1] = 2.0 * (k * k - 1.0) / (1.0 + k / q + k * k);
    ra[2] = (1.0 - k / q + k * k) / (1.0 + k / q + k * k);

    // Multiplying the two stages' polynomials (a convolution) gives the single fourth-order
    // filter; a[0] is 1, so the recurrence in add() needs no division.
    b[0] = pb[0] * rb[0];
    b[1] = pb[0] * rb[1] + pb[1] * rb[0];
    b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
    b[3] = pb[1] * rb[2] + pb[2] * rb[1];
    b[4] = pb[2] * rb[2];
    a[0] = pa[0] * ra[0];
    a[1] = pa[0] * ra[1] + pa[1] * ra[0];
    a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
    a[3] = pa[1] * ra[2] + pa[2] * ra[1];
    a[4] = pa[2] * ra[2];

    state.assign (5 * channels, 0.0);

    // Rounds rate / 10 with integer arithmetic: 44100 gives 4410, so the windows are 17640 and
    // 132300 frames. The ring starts at all zeros, so frames before the first count as silence.
    const auto samplesIn100ms = static_cast<size_t> ((std::max (1ul, sampleRate) + 5) / 10);
    momentaryFrames = std::max<size_t> (1, 4 * samplesIn100ms);
    shortTermFrames = std::max<size_t> (1, 30 * samplesIn100ms);
    energies.assign (shortTermFrames, 0.0);
    head = 0;
    momentarySum = 0.0;
    shortTermSum = 0.0;
}

void LoudnessWindows::add (const float* const* channels, int available, int start, int count)
{
    if (count < 1 || energies.empty())
        return;

    const FlushDenormals flush;
    const auto numChannels = weights.size();
    const size_t ring = energies.size();
    for (int i = start; i < start + count; ++i)
    {
        double energy = 0.0;
        for (size_t c = 0; c < numChannels; ++c)
        {
            // A zero-weight channel is never filtered, so its filter state stays at 0.
            if (weights[c] == 0.0)
                continue;
            // A channel missing from the block is still filtered with 0 input, so its state keeps
            // decaying.
            const double x = static_cast<int> (c) < available ? levels::finiteOrZero (channels[c][i]) : 0.0f;
            double* v = state.data() + 5 * c;
            // Direct form II: v[0] is the new internal state, and the output is the numerator
            // applied to the whole delay line.
            v[0] = x - a[1] * v[1] - a[2] * v[2] - a[3] * v[3] - a[4] * v[4];
            const double y = b[0] * v[0] + b[1] * v[1] + b[2] * v[2] + b[3] * v[3] + b[4] * v[4];
            v[4] = v[3];
            v[3] = v[2];
            v[2] = v[1];
            v[1] = v[0];
            energy += weights[c] * (y * y);
        }

        // The frame leaving each window, then the new one.
        const size_t leavingMomentary = (head + ring - momentaryFrames) % ring;
        // Both leaving energies are read before energies[head] is overwritten; the short-term
        // window's oldest frame is the one at head itself.
        momentarySum += energy - energies[leavingMomentary];
        shortTermSum += energy - energies[head];
        energies[head] = energy;
        if (++head == ring)
        {
            head = 0;
            // Recomputing the sums once per turn keeps rounding error in the sliding sums from
            // building up without bound.
            resum(); // the sliding sums start afresh from the ring once per turn
        }
    }
}

void LoudnessWindows::resum() noexcept
{
    const size_t ring = energies.size();
    shortTermSum = 0.0;
    for (double e : energies)
        shortTermSum += e;
    momentarySum = 0.0;
    // The momentary window is the last momentaryFrames slots before head, oldest first.
    for (size_t i = ring - momentaryFrames; i < ring; ++i)
        momentarySum += energies[(head + i) % ring];
}

double LoudnessWindows::loudnessOf (double energy) noexcept
{
    // The negated test also catches NaN, so any energy that is not positive gives minus infinity.
    if (! (energy > 0.0))
        return -HUGE_VAL;
    // For example, an energy of 1 gives -0.691 LUFS.
    return 10.0 * (std::log (energy) / std::log (10.0)) - 0.691;
}

} // namespace kst
