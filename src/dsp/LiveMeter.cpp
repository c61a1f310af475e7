#include "dsp/LiveMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace kst
{

struct LiveMeter::LoudnessState
{
    explicit LoudnessState (ebur128_state* s) noexcept
        : st (s) {}
    ~LoudnessState()
    {
        if (st != nullptr)
            ebur128_destroy (&st);
    }

    ebur128_state* st = nullptr;

    JUCE_DECLARE_NON_COPYABLE (LoudnessState)
};

namespace
{
constexpr float noLevel = -100.0f;

// A NaN or infinite sample would stay in the loudness filters' recursion and in the averages for
// good; the meter reads it as silence instead.
inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

using PeakQuery = int (*) (ebur128_state*, unsigned int, double*);

// Peak of the last add_frames call for one state channel; 0 for a channel the state lacks, a
// failed call or a value that is not finite.
float peakOf (PeakQuery query, ebur128_state* st, int channel, int stateChannels) noexcept
{
    if (channel >= stateChannels)
        return 0.0f;

    double value = 0.0;
    if (query (st, static_cast<unsigned int> (channel), &value) != EBUR128_SUCCESS || ! std::isfinite (value))
        return 0.0f;

    return static_cast<float> (value);
}

float loudnessOf (int (*query) (ebur128_state*, double*), ebur128_state* st) noexcept
{
    double value = 0.0;
    if (query (st, &value) != EBUR128_SUCCESS || ! std::isfinite (value))
        return noLevel;

    return static_cast<float> (value);
}

float peakToDb (float peak) noexcept
{
    return peak > 1.0e-7f ? 20.0f * std::log10 (peak) : noLevel;
}
} // namespace

LiveMeter::LiveMeter() = default;

LiveMeter::~LiveMeter() = default;

void LiveMeter::prepare (double sampleRate, int numChannels, int maxBlock)
{
    state.reset();

    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;

    stateChannels = numChannels >= 2 ? numChannels : 1;
    chunkSize = maxBlock > 32 ? maxBlock : 32;
    interleaved.assign (static_cast<size_t> (stateChannels) * static_cast<size_t> (chunkSize), 0.0f);

    // The library gets the rate as given (rounded); it refuses what it cannot meter. A negative,
    // non-finite or absurdly large rate is passed as 0 so that the conversion stays defined.
    const double rounded = std::round (sampleRate);
    const unsigned long libraryRate = (std::isfinite (rounded) && rounded >= 0.0 && rounded <= 1.0e12)
                                          ? static_cast<unsigned long> (rounded)
                                          : 0ul;

    // The library's own true peak over-reads tones between a sixth and an eighth of the rate by
    // up to 0.65 dB; the true peaks come from TruePeakMeter instead, one for each of the first
    // two state channels.
    const int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_SAMPLE_PEAK;
    if (auto* st = ebur128_init (static_cast<unsigned int> (stateChannels), libraryRate, mode))
        state = std::make_unique<LoudnessState> (st);
    for (auto& meter : truePeakMeters)
        meter.prepare (rate);

    // Frames whose interpolated points still reach back to audio fed before a reset (the
    // interpolator reads tapsPerPhase - 1 samples back when it oversamples at all).
    static_assert (TruePeakMeter::tapsPerPhase - 1 <= 13);
    truePeakLatency = rate < 96000.0 ? 13 : (rate < 192000.0 ? 25 : 0);

    smoothing = 1.0 - std::exp (-1.0 / (0.15 * rate));
    releasePerSample = static_cast<float> (std::pow (10.0, -1.0 / (1.5 * rate)));

    clearBallistics();
}

void LiveMeter::release()
{
    state.reset();
}

void LiveMeter::clearBallistics() noexcept
{
    msL = msR = msLR = 0.0;
    truePeakL = truePeakR = samplePeakL = samplePeakR = 0.0f;
}

bool LiveMeter::feed (const float* const* channels, int numChannels, int start, int numFrames) noexcept
{
    const int stride = stateChannels;
    float* out = interleaved.data();

    for (int c = 0; c < stride; ++c)
    {
        const float* in = channels[std::min (c, numChannels - 1)] + start;
        for (int f = 0; f < numFrames; ++f)
            out[f * stride + c] = finiteOrZero (in[f]);
    }

    return ebur128_add_frames_float (state->st, out, static_cast<size_t> (numFrames)) == EBUR128_SUCCESS;
}

std::pair<float, float> LiveMeter::addTruePeaks (const float* const* channels, int numChannels, int start,
                                                 int numFrames) noexcept
{
    // State channel c meters input channel min (c, numChannels - 1); a one-channel state has
    // no right channel.
    const float left = truePeakMeters[0].add (channels[0] + start, numFrames);
    if (stateChannels < 2)
        return { left, 0.0f };
    const float right = truePeakMeters[1].add (channels[std::min (1, numChannels - 1)] + start, numFrames);
    return { left, right };
}

void LiveMeter::process (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples < 1 || numChannels < 1 || channels == nullptr || state == nullptr)
        return;

    const bool reset = resetRequested.exchange (false);
    if (reset)
        clearBallistics();

    const float* left = channels[0];
    const float* right = numChannels >= 2 ? channels[1] : channels[0];
    const double a = smoothing;

    for (int i = 0; i < numSamples; ++i)
    {
        const double l = finiteOrZero (left[i]);
        const double r = finiteOrZero (right[i]);
        msL += (l * l - msL) * a;
        msR += (r * r - msR) * a;
        msLR += (l * r - msLR) * a;
    }

    ebur128_state* st = state->st;
    float tpL = 0.0f, tpR = 0.0f, spL = 0.0f, spR = 0.0f;
    int pos = 0;

    // After a reset the interpolator's first points still belong to the audio before it:
    // those frames count for the sample peaks only.
    if (reset && truePeakLatency > 0)
    {
        const int n = std::min (numSamples, truePeakLatency);
        if (feed (channels, numChannels, 0, n))
        {
            spL = peakOf (ebur128_prev_sample_peak, st, 0, stateChannels);
            spR = peakOf (ebur128_prev_sample_peak, st, 1, stateChannels);
        }
        addTruePeaks (channels, numChannels, 0, n);
        pos = n;
    }

    while (pos < numSamples)
    {
        const int n = std::min (numSamples - pos, chunkSize);
        const auto [runL, runR] = addTruePeaks (channels, numChannels, pos, n);
        tpL = std::max (tpL, runL);
        tpR = std::max (tpR, runR);
        if (feed (channels, numChannels, pos, n))
        {
            spL = std::max (spL, peakOf (ebur128_prev_sample_peak, st, 0, stateChannels));
            spR = std::max (spR, peakOf (ebur128_prev_sample_peak, st, 1, stateChannels));
        }
        pos += n;
    }

    if (reset)
    {
        truePeakL = tpL;
        truePeakR = tpR;
        samplePeakL = spL;
        samplePeakR = spR;
    }
    else
    {
        const float decay = std::pow (releasePerSample, static_cast<float> (numSamples));
        truePeakL = std::max (truePeakL * decay, tpL);
        truePeakR = std::max (truePeakR * decay, tpR);
        samplePeakL = std::max (samplePeakL * decay, spL);
        samplePeakR = std::max (samplePeakR * decay, spR);
    }

    publish();
}

void LiveMeter::publish() noexcept
{
    ebur128_state* st = state->st;
    constexpr auto relaxed = std::memory_order_relaxed;

    published.momentary.store (loudnessOf (ebur128_loudness_momentary, st), relaxed);
    published.shortTerm.store (loudnessOf (ebur128_loudness_shortterm, st), relaxed);

    published.truePeakL.store (peakToDb (truePeakL), relaxed);
    published.truePeakR.store (peakToDb (truePeakR), relaxed);
    published.samplePeakL.store (peakToDb (samplePeakL), relaxed);
    published.samplePeakR.store (peakToDb (samplePeakR), relaxed);

    const double d = std::sqrt (msL * msR);
    const double correlation = d > 1.0e-12 ? std::clamp (msLR / d, -1.0, 1.0) : 0.0;
    published.correlation.store (static_cast<float> (correlation), relaxed);
}

LiveMeterReading LiveMeter::snapshot() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;

    LiveMeterReading reading;
    reading.momentary = published.momentary.load (relaxed);
    reading.shortTerm = published.shortTerm.load (relaxed);
    reading.truePeakL = published.truePeakL.load (relaxed);
    reading.truePeakR = published.truePeakR.load (relaxed);
    reading.samplePeakL = published.samplePeakL.load (relaxed);
    reading.samplePeakR = published.samplePeakR.load (relaxed);
    reading.correlation = published.correlation.load (relaxed);
    return reading;
}

} // namespace kst
