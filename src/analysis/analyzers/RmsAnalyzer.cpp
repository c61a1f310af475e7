/*
 * Measures RMS in two ways at once. process() adds every prepared channel's squares to whole-file
 * sums, then feeds each frame's mean square to two window accumulators: grid A starts at frame 0
 * and grid B half a window later. Each finished window goes to finishWindow(), which keeps the
 * largest and smallest window. finalise() turns the sums and the two extremes into dBFS. prepare()
 * must run first, since it sets the window length and B's offset.
 */
#include "analysis/analyzers/RmsAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"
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

    // At 48000 Hz a window is 14400 frames; a result below 2 becomes 1.
    windowLength = levels::roundToInt (0.3 * levels::usableRate (sampleRate));
    if (windowLength < 2)
        windowLength = 1;

    accA = 0.0;
    countA = 0;
    accB = 0.0;
    // At 14400 frames, grid B skips the first 7200 frames; with a 1-frame window the offset is 0
    // and the grids coincide.
    countB = -(windowLength / 2);
    windowMax = -1.0;
    windowMin = -1.0;
}

void RmsAnalyzer::finishWindow (double meanSquare) noexcept
{
    windowMax = std::max (windowMax, meanSquare);
    // The maximum takes every window, silent ones included, while the minimum only takes windows
    // above 1e-9.
    if (meanSquare > quietestCountedWindow && (windowMin < 0.0 || meanSquare < windowMin))
        windowMin = meanSquare;
}

void RmsAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    const int prepared = static_cast<int> (sumsOfSquares.size());
    levels::forEachChannel (block, prepared, [this] (int c, const float* data, int n) {
        double sum = sumsOfSquares[static_cast<size_t> (c)];
        for (int i = 0; i < n; ++i)
        {
            const double x = levels::finiteOrZero (data[i]);
            sum += x * x;
        }
        sumsOfSquares[static_cast<size_t> (c)] = sum;
    });
    framesCounted += block.getNumSamples();

    levels::forEachFrame (block, std::min (prepared, maxWindowChannels), [this] (const levels::FrameView& view, int i) {
        const double frame = view.meanSquare (i);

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
            return;
        }
        accB += frame;
        if (++countB == windowLength)
        {
            finishWindow (accB / windowLength);
            accB = 0.0;
            countB = 0;
        }
    });
}

void RmsAnalyzer::finalise (TrackRecord& record)
{
    double meanOfChannels = 0.0;
    for (size_t c = 0; c < sumsOfSquares.size(); ++c)
    {
        // With no frames counted, the mean square is 0 rather than a division by zero.
        const double ms = framesCounted > 0 ? sumsOfSquares[c] / static_cast<double> (framesCounted) : 0.0;
        record.set ("rms_dbfs_ch" + juce::String (static_cast<int> (c)), levels::powerToDb (ms), "dBFS");
        meanOfChannels += ms;
    }
    // A power mean: channel mean squares of 0.01 and 0 average to 0.005, about -23 dBFS.
    if (! sumsOfSquares.empty())
        meanOfChannels /= static_cast<double> (sumsOfSquares.size());

    record.set (ids::rms, levels::powerToDb (meanOfChannels), "dBFS");
    // The -1 sentinel means no window finished, so the file's mean stands in.
    record.set ("rms_max_dbfs", levels::powerToDb (windowMax >= 0.0 ? windowMax : meanOfChannels), "dBFS");
    record.set ("rms_min_dbfs", levels::powerToDb (windowMin >= 0.0 ? windowMin : meanOfChannels), "dBFS");
}

} // namespace kst
