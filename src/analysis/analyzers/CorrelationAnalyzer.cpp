#include "analysis/analyzers/CorrelationAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"
#include "model/MeasurementIds.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KST_CORRELATION_PIPELINE 1
#else
#define KST_CORRELATION_PIPELINE 0
#endif

namespace kst
{

namespace
{
constexpr double windowSeconds = 0.4;
constexpr double tinyEnergy = 1e-20;
constexpr std::array<float, 3> crossoverHz { 150.0f, 2000.0f, 8000.0f };

double correlationOf (double ll, double rr, double lr) noexcept
{
    const double root = std::sqrt (ll * rr);
    if (! (root > tinyEnergy))
        return 1.0;
    return std::clamp (lr / root, -1.0, 1.0);
}
} // namespace

void CorrelationAnalyzer::prepare (double sampleRate, int numChannels)
{
    channelCount = numChannels < 2 ? 1 : numChannels;
    stereo = numChannels >= 2;

    const double rate = levels::usableRate (sampleRate);
    windowLength = levels::roundToInt (windowSeconds * rate);
    if (windowLength < 2)
        windowLength = 1;

    windowLL = windowRR = windowLR = 0.0;
    framesInWindow = 0;
    minCorrelation = 1.0;
    correlationSum = 0.0;
    windowsCounted = 0;
    totalLL = totalRR = 0.0;
    bandLL.fill (0.0);
    bandRR.fill (0.0);
    bandLR.fill (0.0);

    for (size_t i = 0; i < crossovers.size(); ++i)
    {
        // A cut-off at or above Nyquist would make the filter unstable; that crossover is
        // left out and everything stays in the band below it.
        crossoverActive[i] = crossoverHz[i] < 0.5 * rate;
        crossovers[i].prepare (rate, crossoverActive[i] ? crossoverHz[i] : 0.0f);
    }
    pipelined = KST_CORRELATION_PIPELINE != 0
                && std::all_of (crossoverActive.begin(), crossoverActive.end(), [] (bool on) { return on; });
    pendingHigh.fill (0.0f);
}

void CorrelationAnalyzer::flushWindow()
{
    const double c = correlationOf (windowLL, windowRR, windowLR);
    minCorrelation = std::min (minCorrelation, c);
    correlationSum += c;
    ++windowsCounted;
    windowLL = windowRR = windowLR = 0.0;
    framesInWindow = 0;
}

void CorrelationAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    const int n = block.getNumSamples();
    if (! stereo || n < 1 || block.getNumChannels() < 2)
        return;

    const float* left = block.getReadPointer (0);
    const float* right = block.getReadPointer (1);

    // Up to the end of the running window at a time.
    for (int i = 0; i < n;)
    {
        const int m = std::min (n - i, windowLength - framesInWindow);
        if (pipelined)
            processPipelined (left + i, right + i, m);
        else
            processPlain (left + i, right + i, m);
        i += m;
        framesInWindow += m;
        if (framesInWindow >= windowLength)
            flushWindow();
    }
}

namespace
{
/** Adds a band's frame to its sums. */
inline void addFrame (double& ll, double& rr, double& lr, float bandL, float bandR) noexcept
{
    const double bl = bandL;
    const double br = bandR;
    ll += bl * bl;
    rr += br * br;
    lr += bl * br;
}
} // namespace

void CorrelationAnalyzer::processPlain (const float* left, const float* right, int numFrames)
{
    for (int i = 0; i < numFrames; ++i)
    {
        const float lf = levels::finiteOrZero (left[i]);
        const float rf = levels::finiteOrZero (right[i]);
        const double l = lf;
        const double r = rf;

        windowLL += l * l;
        windowRR += r * r;
        windowLR += l * r;
        totalLL += l * l;
        totalRR += r * r;

        // Split into four bands: each crossover separates its band from the rest above it.
        float restL = lf, restR = rf;
        for (size_t b = 0; b < static_cast<size_t> (numBands); ++b)
        {
            float bandL = restL, bandR = restR;
            if (b < crossovers.size())
            {
                if (crossoverActive[b])
                {
                    crossovers[b].split (0, restL, bandL, restL);
                    crossovers[b].split (1, restR, bandR, restR);
                }
                else
                {
                    restL = restR = 0.0f;
                }
            }
            addFrame (bandLL[b], bandRR[b], bandLR[b], bandL, bandR);
        }
    }
}

#if KST_CORRELATION_PIPELINE
namespace
{
/** Crossover::split on four lanes at once, each lane with its own coefficients and state: the
    same operations in the same order, so every lane gives the very values of the scalar one. */
struct CrossoverLanes
{
    __m128 g, k, h, r2; ///< k = r2 + g
    __m128 s1, s2, s3, s4;

    /** One state-variable stage with states `a` and `b`: returns its low-pass output and gives
        its high- and band-pass outputs. */
    __m128 stage (__m128 in, __m128& a, __m128& b, __m128& yH, __m128& yB) const noexcept
    {
        yH = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (in, _mm_mul_ps (k, a)), b), h);
        const __m128 gH = _mm_mul_ps (g, yH);
        yB = _mm_add_ps (gH, a);
        a = _mm_add_ps (gH, yB);
        const __m128 gB = _mm_mul_ps (g, yB);
        const __m128 yL = _mm_add_ps (gB, b);
        b = _mm_add_ps (gB, yL);
        return yL;
    }

    void split (__m128 in, __m128& low, __m128& high) noexcept
    {
        __m128 yH, yB, yH2, yB2;
        const __m128 yL = stage (in, s1, s2, yH, yB);
        low = stage (yL, s3, s4, yH2, yB2);
        high = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (yL, _mm_mul_ps (r2, yB)), yH), low);
    }
};

/** Lanes from two crossovers: lanes 0 and 1 the channels of `a`, lanes 2 and 3 those of `b`. */
__m128 lanes (float a0, float a1, float b0, float b1) noexcept
{
    return _mm_setr_ps (a0, a1, b0, b1);
}

CrossoverLanes load (const CorrelationAnalyzer::Crossover& a, const CorrelationAnalyzer::Crossover& b) noexcept
{
    CrossoverLanes x {};
    x.g = lanes (a.g, a.g, b.g, b.g);
    x.k = lanes (a.r2 + a.g, a.r2 + a.g, b.r2 + b.g, b.r2 + b.g);
    x.h = lanes (a.h, a.h, b.h, b.h);
    x.r2 = lanes (a.r2, a.r2, b.r2, b.r2);
    x.s1 = lanes (a.s1[0], a.s1[1], b.s1[0], b.s1[1]);
    x.s2 = lanes (a.s2[0], a.s2[1], b.s2[0], b.s2[1]);
    x.s3 = lanes (a.s3[0], a.s3[1], b.s3[0], b.s3[1]);
    x.s4 = lanes (a.s4[0], a.s4[1], b.s4[0], b.s4[1]);
    return x;
}

/** Lanes 0, 1 of `value` into `a`, lanes 2, 3 into `b` (when given). */
void unpack (__m128 value, std::array<float, 2>& a, std::array<float, 2>* b) noexcept
{
    alignas (16) float v[4];
    _mm_store_ps (v, value);
    a = { v[0], v[1] };
    if (b != nullptr)
        *b = { v[2], v[3] };
}

void store (const CrossoverLanes& x, CorrelationAnalyzer::Crossover& a, CorrelationAnalyzer::Crossover* b) noexcept
{
    unpack (x.s1, a.s1, b != nullptr ? &b->s1 : nullptr);
    unpack (x.s2, a.s2, b != nullptr ? &b->s2 : nullptr);
    unpack (x.s3, a.s3, b != nullptr ? &b->s3 : nullptr);
    unpack (x.s4, a.s4, b != nullptr ? &b->s4 : nullptr);
}

/** A band's sums in two registers: (LL, RR) and LR. */
struct BandSums
{
    __m128d llrr, lr;

    /** Adds a frame, as two doubles (left, right). */
    void add (__m128d frame) noexcept
    {
        llrr = _mm_add_pd (llrr, _mm_mul_pd (frame, frame));
        lr = _mm_add_sd (lr, _mm_mul_sd (frame, _mm_unpackhi_pd (frame, frame)));
    }
};
} // namespace
#endif

void CorrelationAnalyzer::processPipelined (const float* left, const float* right, int numFrames)
{
#if KST_CORRELATION_PIPELINE
    // The three crossovers run in series within a frame, which leaves the processor waiting on
    // one long chain of dependent operations per frame. Here they work one frame apart: the
    // lowest crossover on this frame (lanes 0, 1 of `lower`), the middle one on the frame before
    // (lanes 2, 3), the top one on the frame before that (lanes 0, 1 of `upper`), so the three
    // are independent and the two channels share every operation. pendingHigh holds what the
    // lowest and the middle crossover passed up for the next frame; drainPipeline() finishes
    // the last two frames. Before the first frame the pipeline holds silence, which leaves
    // filters and sums exactly at zero.
    CrossoverLanes lower = load (crossovers[0], crossovers[1]);
    CrossoverLanes upper = load (crossovers[2], crossovers[2]);
    upper.s1 = _mm_movelh_ps (upper.s1, _mm_setzero_ps()); // lanes 2, 3 idle (silent)
    upper.s2 = _mm_movelh_ps (upper.s2, _mm_setzero_ps());
    upper.s3 = _mm_movelh_ps (upper.s3, _mm_setzero_ps());
    upper.s4 = _mm_movelh_ps (upper.s4, _mm_setzero_ps());
    __m128 passed = _mm_loadu_ps (pendingHigh.data());
    const __m128 zero = _mm_setzero_ps();

    __m128d windowLLRR = _mm_setr_pd (windowLL, windowRR), windowCross = _mm_set_sd (windowLR);
    __m128d totalLLRR = _mm_setr_pd (totalLL, totalRR);
    std::array<BandSums, numBands> sums {};
    for (size_t b = 0; b < sums.size(); ++b)
        sums[b] = { _mm_setr_pd (bandLL[b], bandRR[b]), _mm_set_sd (bandLR[b]) };

    for (int i = 0; i < numFrames; ++i)
    {
        const __m128 frame = _mm_unpacklo_ps (_mm_set_ss (levels::finiteOrZero (left[i])),
                                              _mm_set_ss (levels::finiteOrZero (right[i])));
        const __m128d wide = _mm_cvtps_pd (frame);
        const __m128d squares = _mm_mul_pd (wide, wide);
        windowLLRR = _mm_add_pd (windowLLRR, squares);
        windowCross = _mm_add_sd (windowCross, _mm_mul_sd (wide, _mm_unpackhi_pd (wide, wide)));
        totalLLRR = _mm_add_pd (totalLLRR, squares);

        __m128 lowerLow, lowerHigh, upperLow, upperHigh;
        lower.split (_mm_movelh_ps (frame, passed), lowerLow, lowerHigh);
        upper.split (_mm_movehl_ps (zero, passed), upperLow, upperHigh);
        passed = lowerHigh;

        sums[0].add (_mm_cvtps_pd (lowerLow));
        sums[1].add (_mm_cvtps_pd (_mm_movehl_ps (lowerLow, lowerLow)));
        sums[2].add (_mm_cvtps_pd (upperLow));
        sums[3].add (_mm_cvtps_pd (upperHigh));
    }

    store (lower, crossovers[0], &crossovers[1]);
    store (upper, crossovers[2], nullptr);
    _mm_storeu_ps (pendingHigh.data(), passed);

    alignas (16) double pair[2];
    _mm_store_pd (pair, windowLLRR);
    windowLL = pair[0];
    windowRR = pair[1];
    windowLR = _mm_cvtsd_f64 (windowCross);
    _mm_store_pd (pair, totalLLRR);
    totalLL = pair[0];
    totalRR = pair[1];
    for (size_t b = 0; b < sums.size(); ++b)
    {
        _mm_store_pd (pair, sums[b].llrr);
        bandLL[b] = pair[0];
        bandRR[b] = pair[1];
        bandLR[b] = _mm_cvtsd_f64 (sums[b].lr);
    }
#else
    juce::ignoreUnused (left, right, numFrames);
#endif
}

void CorrelationAnalyzer::drainPipeline()
{
    // The frame before the last through the top crossover, then the last frame through the
    // middle and the top one.
    // Crossover `x` on one frame of both channels: its band's sums take what it lets through,
    // and `high` what it passes up.
    const auto split = [this] (size_t x, float inL, float inR, std::array<float, 2>& high) {
        float bandL = 0.0f, bandR = 0.0f;
        crossovers[x].split (0, inL, bandL, high[0]);
        crossovers[x].split (1, inR, bandR, high[1]);
        addFrame (bandLL[x], bandRR[x], bandLR[x], bandL, bandR);
    };
    std::array<float, 2> high {};
    split (2, pendingHigh[2], pendingHigh[3], high);
    addFrame (bandLL[3], bandRR[3], bandLR[3], high[0], high[1]);

    split (1, pendingHigh[0], pendingHigh[1], high);
    split (2, high[0], high[1], high);
    addFrame (bandLL[3], bandRR[3], bandLR[3], high[0], high[1]);
    pendingHigh.fill (0.0f);
}

void CorrelationAnalyzer::finalise (TrackRecord& record)
{
    if (! stereo)
    {
        record.set ("correlation_mean", 1.0, "");
        record.set ("correlation_min", 1.0, "");
        record.set ("balance_db", 0.0, "dB");
        return;
    }

    if (framesInWindow >= 1)
        flushWindow();
    if (pipelined)
        drainPipeline();

    const bool anyWindow = windowsCounted > 0;
    record.set ("correlation_mean", anyWindow ? correlationSum / windowsCounted : 1.0, "");
    record.set ("correlation_min", anyWindow ? minCorrelation : 1.0, "");

    const double balance = (totalLL > tinyEnergy && totalRR > tinyEnergy)
                               ? 10.0 * std::log10 (totalRR / totalLL)
                               : 0.0;
    record.set ("balance_db", balance, "dB");

    static constexpr const char* bandIds[numBands] { ids::correlationLow, "correlation_lowmid",
                                                     "correlation_highmid", "correlation_high" };
    for (size_t b = 0; b < static_cast<size_t> (numBands); ++b)
        record.set (bandIds[b], correlationOf (bandLL[b], bandRR[b], bandLR[b]), "");
}

} // namespace kst
