#include "analysis/analyzers/BitDepthAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"

#include <algorithm>
#include <cmath>

namespace kst
{
namespace
{

/** True when the integer `q` (a whole number held in a double) has non-zero low 8 bits.
    Integers of 2^62 and beyond are multiples of 2^10 in a double, so their low byte is 0. */
bool hasLowByte (double q) noexcept
{
    const double magnitude = std::abs (q);
    if (magnitude >= 4611686018427387904.0) // 2^62
        return false;
    return (static_cast<int64_t> (magnitude) & 0xff) != 0;
}

} // namespace

void BitDepthAnalyzer::prepare (double sampleRate, int numChannels)
{
    juce::ignoreUnused (sampleRate);
    channelCount = numChannels < 2 ? 1 : numChannels;
    lowByteValues = 0;
    nonZeroValues = 0;
    quietSamples = 0;
    oddQuietSamples = 0;
}

void BitDepthAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    levels::forEachChannel (block, channelCount, [this] (int, const float* data, int frames) {
        for (int i = 0; i < frames; ++i)
        {
            const double x = static_cast<double> (levels::finiteOrZero (data[i]));

            // std::round rounds halves away from zero; the magnitude decides the low byte the
            // same way as two's complement does.
            const double q24 = std::round (x * 8388608.0);
            if (q24 != 0.0)
            {
                ++nonZeroValues;
                if (hasLowByte (q24))
                    ++lowByteValues;
            }

            if (std::abs (x) < quietLimit)
            {
                ++quietSamples;
                // Here round (x * 32768) is -1, 0 or +1.
                if (std::round (x * 32768.0) != 0.0)
                    ++oddQuietSamples;
            }
        }
    });
}

void BitDepthAnalyzer::finalise (TrackRecord& record)
{
    const int32_t declared = record.file.bitDepthDeclared < 1 ? 24 : record.file.bitDepthDeclared;

    int32_t trueDepth = declared;
    if (declared >= 24 && nonZeroValues >= minNonZeroValues && lowByteValues == 0)
        trueDepth = 16;

    record.set ("bit_depth_true", static_cast<double> (trueDepth), "bit");

    if (trueDepth == 16 && quietSamples > minQuietSamples && nonZeroValues >= minNonZeroValues)
    {
        const double confidence = 2.0 * static_cast<double> (oddQuietSamples)
                                  / static_cast<double> (quietSamples);
        record.set ("dither_confidence", std::clamp (confidence, 0.0, 1.0), "");
    }
}

} // namespace kst
