#include "analysis/analyzers/DcAnalyzer.h"
#include "analysis/analyzers/DynamicsAnalyzer.h"
#include "analysis/analyzers/LoudnessAnalyzer.h"
#include "analysis/analyzers/NoiseFloorAnalyzer.h"
#include "analysis/analyzers/PeakAnalyzer.h"
#include "analysis/analyzers/RmsAnalyzer.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <tuple>

namespace kst
{
namespace
{

using test::TestAudio;

// Every channel different: a level-stepped tone at its own frequency, seeded noise and an offset.
TestAudio programme (int numChannels, double sampleRate, size_t frames)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    for (int c = 0; c < numChannels; ++c)
    {
        const size_t third = frames / 3;
        auto tone = test::levelSteps ({ { third, -18.0 - c }, { third, -4.0 - c }, { frames - 2 * third, -40.0 } },
                                      300.0 + 170.0 * c, sampleRate);
        const auto noise = test::whiteNoise (frames, 1000u + static_cast<uint32_t> (c), -50.0);
        for (size_t i = 0; i < frames; ++i)
            tone[i] += noise[i] + 0.002f * static_cast<float> (c);
        audio.channels.push_back (std::move (tone));
    }
    return audio;
}

std::vector<std::shared_ptr<IAnalyzer>> allAnalyzers (bool withLoudness)
{
    std::vector<std::shared_ptr<IAnalyzer>> list { std::make_shared<PeakAnalyzer>(), std::make_shared<RmsAnalyzer>(),
                                                   std::make_shared<DcAnalyzer>(), std::make_shared<DynamicsAnalyzer>(),
                                                   std::make_shared<NoiseFloorAnalyzer>() };
    if (withLoudness)
        list.push_back (std::make_shared<LoudnessAnalyzer>());
    return list;
}

TrackRecord analyseAll (const TestAudio& audio, int blockSize, bool withLoudness)
{
    TrackRecord record;
    for (const auto& analyzer : allAnalyzers (withLoudness))
    {
        analyzer->prepare (audio.sampleRate, audio.numChannels());
        test::feedBlocks (*analyzer, audio, blockSize);
        analyzer->finalise (record);
    }
    return record;
}

// The maxima of momentary and short-term loudness are read after every piece, and pieces are
// cut per block, so those two (and the trace) depend on the block size by design.
bool readAtPieceEnds (const juce::String& id)
{
    return id == "lufs_m_max" || id == "lufs_s_max";
}

using Setup = std::tuple<int /*blockSize*/, int /*numChannels*/>;

class BlockSizeInvariance : public ::testing::TestWithParam<Setup>
{
};

// Every measurement is identical whatever the block size: the analyzers carry their sums,
// windows and filter states across block boundaries.
TEST_P (BlockSizeInvariance, SameMeasurementsAsOneBlock)
{
    const auto [blockSize, numChannels] = GetParam();
    const auto audio = programme (numChannels, 44100.0, 110250);

    // Feeding the library one frame at a time is correct but slow; small blocks skip it.
    const bool withLoudness = blockSize >= 1000;
    const auto reference = analyseAll (audio, audio.numFrames(), withLoudness);
    const auto record = analyseAll (audio, blockSize, withLoudness);

    ASSERT_EQ (record.measurements.size(), reference.measurements.size());
    for (size_t i = 0; i < record.measurements.size(); ++i)
    {
        const auto& m = record.measurements[i];
        SCOPED_TRACE (m.id.toStdString());
        ASSERT_EQ (m.id, reference.measurements[i].id);
        EXPECT_TRUE (std::isfinite (m.value));
        if (readAtPieceEnds (m.id))
            EXPECT_NEAR (m.value, reference.measurements[i].value, 0.5);
        else
            EXPECT_EQ (m.value, reference.measurements[i].value);
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizesAndChannels, BlockSizeInvariance,
                          ::testing::Combine (::testing::Values (1, 7, 1000, 4410, 65536),
                                              ::testing::Values (1, 2, 6)),
                          [] (const ::testing::TestParamInfo<Setup>& setup) {
                              return "block" + std::to_string (std::get<0> (setup.param)) + "_ch"
                                     + std::to_string (std::get<1> (setup.param));
                          });

// A NaN or an infinity handed to an analyzer counts as 0, as the analysis pass scrubs it: no
// measurement becomes NaN or infinite, and every value equals that of the same audio with 0 in
// those places, so one bad sample does not spoil the rest of the file.
TEST (AnalyzerRobustness, NonFiniteSamplesCountAsZero)
{
    const auto clean = programme (2, 48000.0, 96000);
    auto zeroed = clean;
    auto poisoned = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    const size_t positions[] = { 10, 30000, 30001, 70000 };
    for (size_t i = 0; i < std::size (positions); ++i)
        for (int c = 0; c < 2; ++c)
        {
            zeroed.channels[static_cast<size_t> (c)][positions[i]] = 0.0f;
            poisoned.channels[static_cast<size_t> (c)][positions[i]] = bad[(i + static_cast<size_t> (c)) % 3];
        }

    const auto expected = analyseAll (zeroed, 4800, true);
    const auto record = analyseAll (poisoned, 4800, true);
    ASSERT_EQ (record.measurements.size(), expected.measurements.size());
    for (size_t i = 0; i < record.measurements.size(); ++i)
    {
        SCOPED_TRACE (record.measurements[i].id.toStdString());
        EXPECT_TRUE (std::isfinite (record.measurements[i].value));
        EXPECT_EQ (record.measurements[i].value, expected.measurements[i].value);
    }
    EXPECT_EQ (record.momentaryLufs, expected.momentaryLufs);
}

} // namespace
} // namespace kst
