/*
 * Estimates a noise floor from the mono mix. process() adds squared samples and, each time
 * framesInBlock reaches blockLength, stores the block's level in dBFS. finalise() adds a long
 * enough partial block, drops near-silent blocks and writes the 5th-percentile level. prepare()
 * resets all running state.
 */
#include "analysis/analyzers/NoiseFloorAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"

#include <algorithm>

namespace kst
{

namespace
{
constexpr float silentBlockDb = -90.0f;
constexpr int minimumBlockLength = 256;
} // namespace

void NoiseFloorAnalyzer::prepare (double sampleRate, int numChannels)
{
    channelCount = numChannels < 2 ? 1 : numChannels;
    // At 44100 Hz a block is 4410 frames; any rate giving 256 frames or fewer uses 256.
    blockLength = levels::roundToInt (0.1 * levels::usableRate (sampleRate));
    if (blockLength <= minimumBlockLength)
        blockLength = minimumBlockLength;
    runningSum = 0.0;
    framesInBlock = 0;
    blockLevels.clear();
}

void NoiseFloorAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    levels::forEachFrame (block, channelCount, [this] (const levels::FrameView& view, int i) {
        const double x = view.mono (i);
        runningSum += x * x;
        if (++framesInBlock == blockLength)
        {
            blockLevels.push_back (static_cast<float> (levels::powerToDb (runningSum / blockLength)));
            runningSum = 0.0;
            framesInBlock = 0;
        }
    });
}

void NoiseFloorAnalyzer::finalise (TrackRecord& record)
{
    std::vector<float> kept;
    kept.reserve (blockLevels.size() + 1);
    for (float level : blockLevels)
        if (level > silentBlockDb)
            kept.push_back (level);

    // With 4410-frame blocks, the leftover must hold at least 2206 frames to count.
    if (framesInBlock > blockLength / 2)
    {
        const auto last = static_cast<float> (levels::powerToDb (runningSum / framesInBlock));
        if (last > silentBlockDb)
            kept.push_back (last);
    }

    if (kept.empty())
    {
        record.set ("noise_floor_dbfs", levels::silenceDb, "dBFS");
        return;
    }

    // Integer division: 19 kept blocks give index 0 (the quietest), 40 give index 2; nth_element
    // puts that rank in place without a full sort.
    const auto index = static_cast<std::ptrdiff_t> (kept.size() / 20);
    std::nth_element (kept.begin(), kept.begin() + index, kept.end());
    record.set ("noise_floor_dbfs", static_cast<double> (kept[static_cast<size_t> (index)]), "dBFS");
}

} // namespace kst
