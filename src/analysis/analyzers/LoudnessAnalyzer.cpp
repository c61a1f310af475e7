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
constexpr int fileAnalysisMode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA
                                 | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;
static_assert (fileAnalysisMode == 63, "momentary, short-term, integrated, range, sample and true peak");

constexpr double traceFloor = -70.0;
constexpr double noMaximum = -1000.0;

ebur128_state* asLibraryState (void* s) noexcept
{
    return static_cast<ebur128_state*> (s);
}
} // namespace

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
}

void LoudnessAnalyzer::prepare (double sampleRate, int numChannels)
{
    destroy();
    channelCount = numChannels < 2 ? 1 : numChannels;

    // The rate goes to the library unchanged (rounded); a rate that rounds below 1 Hz is one
    // the library cannot take, and a negative one must not wrap around to a huge unsigned rate.
    const double roundedRate = std::round (sampleRate);
    if (roundedRate >= 1.0 && roundedRate <= 4294967295.0)
        state = ebur128_init (static_cast<unsigned int> (channelCount), static_cast<unsigned long> (roundedRate),
                              fileAnalysisMode);

    hop = levels::roundToInt (sampleRate * 0.1);
    if (hop < 2)
        hop = 1;
    maxMomentary = noMaximum;
    maxShortTerm = noMaximum;
    trace.clear();
}

void LoudnessAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    const int n = block.getNumSamples();
    if (state == nullptr || n < 1)
        return;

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

    double range = 0.0;
    ebur128_loudness_range (s, &range);
    record.set (ids::loudnessRange, std::isfinite (range) ? range : 0.0, "LU");

    record.set ("lufs_m_max", maxMomentary > -999.0 ? maxMomentary : levels::silenceDb, "LUFS");
    record.set ("lufs_s_max", maxShortTerm > -999.0 ? maxShortTerm : levels::silenceDb, "LUFS");

    double overallPeak = 0.0;
    for (int c = 0; c < channelCount; ++c)
    {
        double peak = 0.0;
        if (ebur128_true_peak (s, static_cast<unsigned int> (c), &peak) != EBUR128_SUCCESS)
            continue;
        record.set ("true_peak_dbtp_ch" + juce::String (c), levels::amplitudeToDb (peak), "dBTP");
        overallPeak = std::max (overallPeak, peak);
    }
    record.set (ids::truePeak, levels::amplitudeToDb (overallPeak), "dBTP");

    record.momentaryLufs = trace;
}

} // namespace kst
