#include "analysis/AlbumLoudness.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kst
{
namespace
{

using test::TestAudio;
using test::valueOf;

constexpr double silence = -200.0;
constexpr double tolerance = 0.05; // LU

// A stereo 1 kHz tone whose peak level in dBFS equals its loudness in LUFS.
std::shared_ptr<LoudnessAnalyzer> measuredTrack (double lufs, double seconds = 10.0)
{
    TestAudio audio;
    audio.sampleRate = 48000.0;
    const auto frames = static_cast<size_t> (seconds * audio.sampleRate);
    const auto tone = lufs <= silence ? test::silence (frames) : test::sine (1000.0, audio.sampleRate, frames, lufs);
    audio.channels = { tone, tone };
    auto analyzer = std::make_shared<LoudnessAnalyzer>();
    analyzer->prepare (audio.sampleRate, audio.numChannels());
    test::feedBlocks (*analyzer, audio, 65536);
    return analyzer;
}

double integratedAlone (LoudnessAnalyzer& analyzer)
{
    TrackRecord record;
    analyzer.finalise (record);
    return valueOf (record, "lufs_i");
}

// Nothing to measure gives -200: an empty list, null entries, analyzers never prepared or
// refused by the library, and tracks of silence (the library's minus infinity).
TEST (AlbumLoudness, NothingMeasurableGivesMinus200)
{
    auto refused = std::make_shared<LoudnessAnalyzer>();
    refused->prepare (0.0, 2);

    struct Case
    {
        const char* name;
        std::vector<std::shared_ptr<LoudnessAnalyzer>> list;
    };
    const Case cases[] = {
        { "empty list", {} },
        { "null entries", { nullptr, nullptr } },
        { "never prepared", { std::make_shared<LoudnessAnalyzer>(), std::make_shared<LoudnessAnalyzer>() } },
        { "refused rate", { refused } },
        { "silent tracks", { measuredTrack (silence), measuredTrack (silence, 3.0) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (AlbumLoudness::integratedAcross (c.list), silence);
    }
}

// Gated together, the tracks' blocks share one relative gate (10 LU below their joint mean).
// Tracks at -20 and -30 LUFS both pass it, so the album reads the energy mean of the two;
// a track at -45 LUFS falls below the gate set by a -20 LUFS neighbour and drops out, though
// alone it reads -45.
TEST (AlbumLoudness, TracksGatedTogether)
{
    const auto energyMean = [] (double a, double b) {
        return 10.0 * std::log10 ((std::pow (10.0, a / 10.0) + std::pow (10.0, b / 10.0)) / 2.0);
    };

    struct Case
    {
        const char* name;
        double first;
        double second;
        double expected;
    };
    const Case cases[] = {
        { "-20 and -30", -20.0, -30.0, energyMean (-20.0, -30.0) },
        { "-20 and -45", -20.0, -45.0, -20.0 },
        { "same level", -23.0, -23.0, -23.0 },
        { "loud track and silence", -18.0, silence, -18.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto a = measuredTrack (c.first);
        auto b = measuredTrack (c.second);
        EXPECT_NEAR (AlbumLoudness::integratedAcross ({ a, b }), c.expected, tolerance);
        EXPECT_NEAR (AlbumLoudness::integratedAcross ({ b, nullptr, a }), c.expected, tolerance);

        // Separately each track reads its own loudness; reading them does not disturb the states.
        EXPECT_NEAR (integratedAlone (*a), c.first, tolerance);
        EXPECT_NEAR (AlbumLoudness::integratedAcross ({ a }), c.first, tolerance);
        EXPECT_NEAR (AlbumLoudness::integratedAcross ({ a, b }), c.expected, tolerance);
    }
}

// Skipped entries do not change the result.
TEST (AlbumLoudness, SkipsAnalyzersWithoutState)
{
    auto track = measuredTrack (-16.0);
    const double alone = AlbumLoudness::integratedAcross ({ track });
    EXPECT_NEAR (alone, -16.0, tolerance);
    EXPECT_EQ (AlbumLoudness::integratedAcross ({ nullptr, std::make_shared<LoudnessAnalyzer>(), track }), alone);
}

} // namespace
} // namespace kst
