#include "analysis/analyzers/RmsAnalyzer.h"

#include "analysis/analyzers/LevelMath.h"
#include "model/MeasurementIds.h"

#include <algorithm>

namespace kst
{

namespace
{
constexpr int maxWindowChannels = 64;
constexpr double quietestCountedWindow = 1e-9; // -90 dBFS
} // namespace

void RmsAnalyzer::prepare (double sampleRate, int numChannels)
{
    sumsOfSquares.assign (static_cast<size_t> (std::max (numChannels, 0)), 0.0);
    framesCounted = 0;

    windowLength = sampleRate > 0.0 ? levels::roundToInt (0.3 * sampleRate) : 14400;
    if (windowLength < 2)
        windowLength = 1;

    accA = 0.0;
    countA = 0;
    accB = 0.0;
    countB = -(windowLength / 2);
    windowMax = -1.0;
    windowMin = -1.0;
}

void RmsAnalyzer::finishWindow (double meanSquare) noexcept
{
    windowMax = std::max (windowMax, meanSquare);
    if (meanSquare > quietestCountedWindow && (windowMin < 0.0 || meanSquare < windowMin))
        windowMin = meanSquare;
}

void RmsAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    const int n = block.getNumSamples();
    if (n < 1)
        return;

    const int k = std::min (static_cast<int> (sumsOfSquares.size()), block.getNumChannels());
    for (int c = 0; c < k; ++c)
    {
        const float* data = block.getReadPointer (c);
        double sum = sumsOfSquares[static_cast<size_t> (c)];
        for (int i = 0; i < n; ++i)
        {
            const double x = levels::finiteOrZero (data[i]);
            sum += x * x;
        }
        sumsOfSquares[static_cast<size_t> (c)] = sum;
    }
    framesCounted += n;

    const int kw = std::min (k, maxWindowChannels);
    const float* channels[maxWindowChannels] {};
    for (int c = 0; c < kw; ++c)
        channels[c] = block.getReadPointer (c);

    for (int i = 0; i < n; ++i)
    {
        double frame = 0.0;
        if (kw > 0)
        {
            for (int c = 0; c < kw; ++c)
            {
                const double x = levels::finiteOrZero (channels[c][i]);
                frame += x * x;
            }
            frame /= kw;
        }

        accA += frame;
        if (++countA == windowLength)
        {
            finishWindow (accA / windowLength);
            accA = 0.0;
            countA = 0;
        }

        if (countB < 0)
        {
            ++countB;
            continue;
        }
        accB += frame;
        if (++countB == windowLength)
        {
            finishWindow (accB / windowLength);
            accB = 0.0;
            countB = 0;
        }
    }
}

void RmsAnalyzer::finalise (TrackRecord& record)
{
    double meanOfChannels = 0.0;
    for (size_t c = 0; c < sumsOfSquares.size(); ++c)
    {
        const double ms = framesCounted > 0 ? sumsOfSquares[c] / static_cast<double> (framesCounted) : 0.0;
        record.set ("rms_dbfs_ch" + juce::String (static_cast<int> (c)), levels::powerToDb (ms), "dBFS");
        meanOfChannels += ms;
    }
    if (! sumsOfSquares.empty())
        meanOfChannels /= static_cast<double> (sumsOfSquares.size());

    record.set (ids::rms, levels::powerToDb (meanOfChannels), "dBFS");
    record.set ("rms_max_dbfs", levels::powerToDb (windowMax >= 0.0 ? windowMax : meanOfChannels), "dBFS");
    record.set ("rms_min_dbfs", levels::powerToDb (windowMin >= 0.0 ? windowMin : meanOfChannels), "dBFS");
}

} // namespace kst
