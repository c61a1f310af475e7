#include "analysis/analyzers/SpectralFrames.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kst
{
namespace
{

/** Feeds `samples` (mono) in blocks of `blockSize`; returns the index of the loudest bin of
    every frame handed over. */
std::vector<int> loudestBins (SpectralFrames& frames, const std::vector<float>& samples, int blockSize)
{
    std::vector<int> loudest;
    for (size_t p = 0; p < samples.size(); p += static_cast<size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min (samples.size() - p, static_cast<size_t> (blockSize)));
        float* channel = const_cast<float*> (samples.data() + p);
        const juce::AudioBuffer<float> block (&channel, 1, n);
        frames.process (block, [&] (const float* magnitudes) {
            loudest.push_back (static_cast<int> (std::max_element (magnitudes, magnitudes + frames.getNumBins()) - magnitudes));
        });
    }
    return loudest;
}

// Frames start every hop; only full frames are transformed, so n samples give
// 1 + (n - N) / hop frames (none below N), however the blocks are cut.
TEST (SpectralFrames, CountsOnlyFullFramesWhateverTheBlocks)
{
    struct Case
    {
        int order, hop;
        size_t samples;
        int64_t frames;
    };
    const Case cases[] = {
        { 10, 512, 1023, 0 },
        { 10, 512, 1024, 1 },
        { 10, 512, 1024 + 511, 1 },
        { 10, 512, 1024 + 512, 2 },
        { 12, 2048, 4096 * 10, 19 },
        { 13, 4096, 8192 * 3 + 1, 5 },
        { 8, 256, 2560, 10 }, // no overlap
    };
    for (const auto& c : cases)
    {
        for (const int blockSize : { 1, 7, 1000, 65536 })
        {
            SCOPED_TRACE (std::to_string (c.order) + "/" + std::to_string (c.hop) + ", " + std::to_string (c.samples)
                          + " samples, blocks of " + std::to_string (blockSize));
            SpectralFrames frames;
            frames.prepare (c.order, c.hop, 1);
            const auto loudest = loudestBins (frames, test::whiteNoise (c.samples, 3), blockSize);
            EXPECT_EQ (frames.getFramesTransformed(), c.frames);
            EXPECT_EQ (static_cast<int64_t> (loudest.size()), c.frames);
        }
    }
}

// A sine exactly on bin k (k x rate / N Hz) puts every frame's largest magnitude in bin k.
TEST (SpectralFrames, ToneOnABinPeaksInThatBin)
{
    constexpr double rate = 48000.0;
    for (const int bin : { 3, 100, 511 })
    {
        SCOPED_TRACE (bin);
        SpectralFrames frames;
        frames.prepare (10, 512, 1);
        ASSERT_EQ (frames.getFrameSize(), 1024);
        ASSERT_EQ (frames.getNumBins(), 512);
        const auto loudest = loudestBins (frames, test::sine (bin * rate / 1024.0, rate, 8192, -6.0), 777);
        ASSERT_EQ (loudest.size(), 15u);
        for (const int b : loudest)
            EXPECT_EQ (b, bin);
    }
}

TEST (SpectralFrames, NothingBeforePrepare)
{
    SpectralFrames frames;
    int calls = 0;
    auto samples = test::whiteNoise (4096, 1);
    float* channel = samples.data();
    frames.process (juce::AudioBuffer<float> (&channel, 1, 4096), [&] (const float*) { ++calls; });
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (frames.getFramesTransformed(), 0);
}

} // namespace
} // namespace kst
