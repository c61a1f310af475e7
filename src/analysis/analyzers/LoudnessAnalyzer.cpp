#include "analysis/analyzers/LoudnessAnalyzer.h"

#include "analysis/analyzers/LevelMath.h"
#include "model/MeasurementIds.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace kst
{

namespace
{
// The library's own range is not used (see loudnessRange()), so it is not asked to compute one.
constexpr int loudnessMode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I;
constexpr int peakMode = EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;

constexpr double traceFloor = -70.0;
constexpr double noMaximum = -1000.0;

ebur128_state* asLibraryState (void* s) noexcept
{
    return static_cast<ebur128_state*> (s);
}

// Loudness range (EBU Tech 3342): short-term values every 100 ms once the first 3 s window is
// full; absolute gate -70 LUFS, relative gate 20 LU below the energy mean of what passed,
// then the spread between the 10th and the 95th percentile.
constexpr double rangeAbsoluteGate = -70.0;
constexpr double rangeRelativeGate = -20.0;
constexpr double rangeLowPercentile = 0.10;
constexpr double rangeHighPercentile = 0.95;
constexpr double shortTermWindowSec = 3.0;
constexpr double shortTermStepSec = 0.1;
} // namespace

double LoudnessAnalyzer::loudnessRange (std::vector<double> shortTerm)
{
    std::erase_if (shortTerm, [] (double v) { return ! std::isfinite (v) || v < rangeAbsoluteGate; });
    if (shortTerm.empty())
        return 0.0;

    double energy = 0.0;
    for (double v : shortTerm)
        energy += std::pow (10.0, v / 10.0);
    const double gate = 10.0 * std::log10 (energy / static_cast<double> (shortTerm.size())) + rangeRelativeGate;
    std::erase_if (shortTerm, [gate] (double v) { return v < gate; });
    if (shortTerm.empty())
        return 0.0;

    std::sort (shortTerm.begin(), shortTerm.end());
    const auto last = static_cast<double> (shortTerm.size() - 1);
    const auto low = static_cast<size_t> (std::llround (last * rangeLowPercentile));
    const auto high = static_cast<size_t> (std::llround (last * rangeHighPercentile));
    return shortTerm[high] - shortTerm[low];
}

LoudnessAnalyzer::~LoudnessAnalyzer()
{
    destroy();
}

void LoudnessAnalyzer::destroy() noexcept
{
    for (void** owned : { &state, &peakState })
    {
        if (*owned != nullptr)
        {
            auto* s = asLibraryState (*owned);
            ebur128_destroy (&s);
            *owned = nullptr;
        }
    }
}

void LoudnessAnalyzer::prepare (double sampleRate, int numChannels)
{
    destroy();
    channelCount = numChannels < 2 ? 1 : numChannels;

    // The rate goes to the library unchanged (rounded); a rate that rounds below 1 Hz is one
    // the library cannot take, and a negative one must not wrap around to a huge unsigned rate.
    const double roundedRate = std::round (sampleRate);
    if (roundedRate >= 1.0 && roundedRate <= 4294967295.0)
    {
        const auto channels = static_cast<unsigned int> (channelCount);
        const auto rate = static_cast<unsigned long> (roundedRate);
        state = ebur128_init (channels, rate, loudnessMode);
        peakState = ebur128_init (channels, rate, peakMode);
        if (state == nullptr || peakState == nullptr)
            destroy(); // both or neither
    }

    hop = levels::roundToInt (sampleRate * 0.1);
    if (hop < 2)
        hop = 1;
    maxMomentary = noMaximum;
    maxShortTerm = noMaximum;
    trace.clear();

    rangeRate = sampleRate;
    framesFed = 0;
    rangeSteps = 0;
    nextRangeValueAt = rangeValuePosition (0);
    rangeValues.clear();
}

int64_t LoudnessAnalyzer::rangeValuePosition (int64_t step) const noexcept
{
    const double seconds = shortTermWindowSec + shortTermStepSec * static_cast<double> (step);
    return std::max<int64_t> (1, std::llround (rangeRate * seconds));
}

void LoudnessAnalyzer::feed (const float* frames, int64_t count)
{
    // The audio is fed in parts that end exactly on the 100 ms steps of the loudness range, so
    // each short-term value covers the 3 s ending at its step, wherever the blocks end.
    auto* s = asLibraryState (state);
    const auto stride = static_cast<size_t> (channelCount);
    while (count > 0)
    {
        const int64_t part = std::min (count, nextRangeValueAt - framesFed);
        ebur128_add_frames_float (s, frames, static_cast<size_t> (part));
        frames += static_cast<size_t> (part) * stride;
        count -= part;
        framesFed += part;

        if (framesFed == nextRangeValueAt)
        {
            double shortTerm = 0.0;
            if (ebur128_loudness_shortterm (s, &shortTerm) == EBUR128_SUCCESS)
                rangeValues.push_back (shortTerm);
            nextRangeValueAt = rangeValuePosition (++rangeSteps);
        }
    }
}

void LoudnessAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    processPart (0, block, startSample);
    processPart (1, block, startSample);
}

void LoudnessAnalyzer::processPart (int part, const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    if (state == nullptr || block.getNumSamples() < 1)
        return;
    if (part == 0)
        processLoudness (block);
    else
        processPeaks (block);
}

void LoudnessAnalyzer::processPeaks (const juce::AudioBuffer<float>& block)
{
    // Peaks do not depend on how the audio is cut, so the block goes in pieces of at most one
    // hop only to keep the buffer small.
    auto* s = asLibraryState (peakState);
    const int n = block.getNumSamples();
    const int k = std::min (channelCount, block.getNumChannels());
    const auto* const* channels = block.getArrayOfReadPointers();

    for (int start = 0; start < n; start += hop)
    {
        const int length = std::min (hop, n - start);
        const auto needed = static_cast<size_t> (channelCount) * static_cast<size_t> (length);
        if (peakInterleave.size() < needed)
            peakInterleave.resize (needed);

        float* out = peakInterleave.data();
        for (int i = start; i < start + length; ++i)
        {
            for (int c = 0; c < k; ++c)
                *out++ = levels::finiteOrZero (channels[c][i]);
            for (int c = k; c < channelCount; ++c)
                *out++ = 0.0f;
        }
        ebur128_add_frames_float (s, peakInterleave.data(), static_cast<size_t> (length));
    }
}

void LoudnessAnalyzer::processLoudness (const juce::AudioBuffer<float>& block)
{
    const int n = block.getNumSamples();

    auto* s = asLibraryState (state);
    const int k = std::min (channelCount, block.getNumChannels());
    const auto* const* channels = block.getArrayOfReadPointers();

    for (int start = 0; start < n; start += hop)
    {
        const int length = std::min (hop, n - start);
        const auto needed = static_cast<size_t> (channelCount) * static_cast<size_t> (length);
        if (interleave.size() < needed)
            interleave.resize (needed);

        float* out = interleave.data();
        for (int i = start; i < start + length; ++i)
        {
            for (int c = 0; c < k; ++c)
                *out++ = levels::finiteOrZero (channels[c][i]);
            for (int c = k; c < channelCount; ++c)
                *out++ = 0.0f;
        }
        feed (interleave.data(), length);

        double momentary = 0.0;
        if (ebur128_loudness_momentary (s, &momentary) != EBUR128_SUCCESS || ! std::isfinite (momentary))
        {
            trace.push_back (static_cast<float> (traceFloor));
        }
        else
        {
            trace.push_back (static_cast<float> (std::max (momentary, traceFloor)));
            if (momentary > traceFloor)
                maxMomentary = std::max (maxMomentary, momentary);
        }

        double shortTerm = 0.0;
        if (ebur128_loudness_shortterm (s, &shortTerm) == EBUR128_SUCCESS && std::isfinite (shortTerm)
            && shortTerm > traceFloor)
            maxShortTerm = std::max (maxShortTerm, shortTerm);
    }
}

void LoudnessAnalyzer::finalise (TrackRecord& record)
{
    if (state == nullptr)
        return;
    auto* s = asLibraryState (state);

    double integrated = noMaximum;
    ebur128_loudness_global (s, &integrated);
    record.set (ids::lufsIntegrated, std::isfinite (integrated) ? integrated : levels::silenceDb, "LUFS");

    // The library's own range takes a short-term value only once a second (the 2011 rule); the
    // current rule samples at 10 Hz, which matters on programme with level changes.
    const double range = loudnessRange (rangeValues);
    record.set (ids::loudnessRange, std::isfinite (range) ? range : 0.0, "LU");

    record.set ("lufs_m_max", maxMomentary > -999.0 ? maxMomentary : levels::silenceDb, "LUFS");
    record.set ("lufs_s_max", maxShortTerm > -999.0 ? maxShortTerm : levels::silenceDb, "LUFS");

    double overallPeak = 0.0;
    for (int c = 0; c < channelCount; ++c)
    {
        double peak = 0.0;
        if (ebur128_true_peak (asLibraryState (peakState), static_cast<unsigned int> (c), &peak) != EBUR128_SUCCESS)
            continue;
        record.set ("true_peak_dbtp_ch" + juce::String (c), levels::amplitudeToDb (peak), "dBTP");
        overallPeak = std::max (overallPeak, peak);
    }
    record.set (ids::truePeak, levels::amplitudeToDb (overallPeak), "dBTP");

    record.momentaryLufs = trace;
}

} // namespace kst
