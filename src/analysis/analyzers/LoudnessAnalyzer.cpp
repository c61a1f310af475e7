#include "analysis/analyzers/LoudnessAnalyzer.h"

#include "analysis/analyzers/ChannelWeights.h"
#include "analysis/analyzers/LevelMath.h"
#include "model/MeasurementIds.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace kst
{

namespace
{
// The library's own range is not used (see loudnessRange()), and the momentary and short-term
// values come from LoudnessWindows, so the library measures the integrated loudness only (which
// needs its momentary mode).
constexpr int loudnessMode = EBUR128_MODE_M | EBUR128_MODE_I;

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
    if (state != nullptr)
    {
        auto* s = asLibraryState (state);
        ebur128_destroy (&s);
        state = nullptr;
    }
    peaks.clear();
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
        if (state != nullptr)
        {
            // The library's integrated loudness and the windows weigh the channels alike.
            const auto kinds = ChannelWeights::of (channelLayout, channelCount);
            const auto weights = ChannelWeights::weightsOf (channelLayout, channelCount);
            for (unsigned int c = 0; c < channels; ++c)
            {
                const auto kind = kinds[c];
                const int libraryChannel = kind == ChannelWeights::Kind::excluded   ? EBUR128_UNUSED
                                           : kind == ChannelWeights::Kind::surround ? EBUR128_LEFT_SURROUND
                                                                                    : EBUR128_CENTER;
                ebur128_set_channel (asLibraryState (state), c, libraryChannel);
            }
            windows.prepare (rate, weights);
            peaks.resize (static_cast<size_t> (channelCount));
            for (auto& meter : peaks)
                meter.prepare (static_cast<double> (rate));
        }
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

void LoudnessAnalyzer::advanceWindows (const float* const* channels, int available, int start, int length)
{
    // A short-term value is taken for the loudness range exactly on each 100 ms step, so each
    // covers the 3 s ending at its step, wherever the blocks end.
    for (int done = 0; done < length;)
    {
        const auto part = static_cast<int> (std::min<int64_t> (length - done, nextRangeValueAt - framesFed));
        windows.add (channels, available, start + done, part);
        done += part;
        framesFed += part;
        if (framesFed == nextRangeValueAt)
        {
            rangeValues.push_back (windows.shortTerm());
            nextRangeValueAt = rangeValuePosition (++rangeSteps);
        }
    }
}

void LoudnessAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    for (int part = 0; part < numParts(); ++part)
        processPart (part, block, startSample);
}

void LoudnessAnalyzer::processPart (int part, const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    if (state == nullptr || block.getNumSamples() < 1)
        return;
    if (part == 0)
        processLoudness (block);
    else if (part <= channelCount)
        processPeaks (part - 1, block);
}

void LoudnessAnalyzer::processPeaks (int channel, const juce::AudioBuffer<float>& block)
{
    // A channel the block lacks is silence.
    const float* samples = channel < block.getNumChannels() ? block.getReadPointer (channel) : nullptr;
    peaks[static_cast<size_t> (channel)].add (samples, block.getNumSamples());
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
        ebur128_add_frames_float (s, interleave.data(), static_cast<size_t> (length));
        advanceWindows (channels, k, start, length);

        const double momentary = windows.momentary();
        if (! std::isfinite (momentary))
        {
            trace.push_back (static_cast<float> (traceFloor));
        }
        else
        {
            trace.push_back (static_cast<float> (std::max (momentary, traceFloor)));
            if (momentary > traceFloor)
                maxMomentary = std::max (maxMomentary, momentary);
        }

        const double shortTerm = windows.shortTerm();
        if (std::isfinite (shortTerm) && shortTerm > traceFloor)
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
        const double peak = peaks[static_cast<size_t> (c)].peak();
        record.set ("true_peak_dbtp_ch" + juce::String (c), levels::amplitudeToDb (peak), "dBTP");
        overallPeak = std::max (overallPeak, peak);
    }
    record.set (ids::truePeak, levels::amplitudeToDb (overallPeak), "dBTP");

    record.momentaryLufs = trace;
}

} // namespace kst
