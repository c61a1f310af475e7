#include "analysis/AnalyzerSet.h"
#include "analysis/analyzers/AnalyzerBlock.h"
#include "analysis/analyzers/DcAnalyzer.h"
#include "analysis/analyzers/DynamicsAnalyzer.h"
#include "analysis/analyzers/LoudnessAnalyzer.h"
#include "analysis/analyzers/NoiseFloorAnalyzer.h"
#include "analysis/analyzers/PeakAnalyzer.h"
#include "analysis/analyzers/RmsAnalyzer.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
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

//==============================================================================
// Every analyzer of the standard set, over a table of block sizes and channel counts: the
// record it writes is the same whatever the block size (the analyzers carry their sums,
// windows, frames and filter states across block boundaries), and it is never empty.

constexpr double tableRate = 44100.0;

/** Two seconds in which every analyzer finds something: silent head and tail, a chord (key),
    noise bursts at 120 BPM (tempo), 60 Hz hum, a noise floor, a per-channel offset, a clipped
    run, a click and a dropout. Every channel differs; lengths fit no block size. */
TestAudio everythingAtOnce (int numChannels)
{
    const size_t frames = 88200 + 37;
    const size_t head = 8821;
    const size_t tail = 4409;
    TestAudio audio;
    audio.sampleRate = tableRate;
    for (int c = 0; c < numChannels; ++c)
    {
        std::vector<float> x (frames, 0.0f);
        const auto noise = test::whiteNoise (frames, 500u + static_cast<uint32_t> (c), -62.0);
        const auto burst = test::whiteNoise (1323, 900u + static_cast<uint32_t> (c), -8.0);
        for (size_t i = head; i < frames - tail; ++i)
        {
            const double t = static_cast<double> (i) / tableRate;
            double v = 0.0;
            for (double f : { 261.63, 329.63, 392.0 })
                v += 0.06 * std::sin (2.0 * juce::MathConstants<double>::pi * (f * (1.0 + 0.001 * c)) * t);
            v += 0.003 * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t);
            v += 0.001 * (c + 1);
            const size_t inBeat = (i - head) % 22050; // 120 BPM
            if (inBeat < burst.size())
                v += burst[inBeat] * std::exp (-4.0 * static_cast<double> (inBeat) / static_cast<double> (burst.size()));
            x[i] = static_cast<float> (v) + noise[i];
        }
        for (size_t i = 44100 + 101 * static_cast<size_t> (c); i < 44100 + 101 * static_cast<size_t> (c) + 25; ++i)
            x[i] = 1.0f;                                                     // a clipped run
        x[57331] += 0.45f;                                                   // a click
        std::fill_n (x.begin() + 66150 + static_cast<long> (c), 1500, 0.0f); // a dropout
        audio.channels.push_back (std::move (x));
    }
    return audio;
}

/** prepare, every block (a second reading too when the analyzer asks for it), finalise. */
TrackRecord analyseWith (IAnalyzer& analyzer, const TestAudio& audio, int blockSize)
{
    analyzer.prepare (audio.sampleRate, audio.numChannels());
    test::feedBlocks (analyzer, audio, blockSize);
    if (analyzer.wantsSecondPass())
    {
        juce::AudioBuffer<float> whole (audio.numChannels(), audio.numFrames());
        for (int c = 0; c < audio.numChannels(); ++c)
            whole.copyFrom (c, 0, audio.channels[static_cast<size_t> (c)].data(), audio.numFrames());
        for (int p = 0; p < audio.numFrames(); p += blockSize)
        {
            const int n = std::min (blockSize, audio.numFrames() - p);
            juce::AudioBuffer<float> view (whole.getArrayOfWritePointers(), audio.numChannels(), p, n);
            analyzer.processSecondPass (view, p);
        }
    }
    TrackRecord record;
    record.file.sampleRate = audio.sampleRate;
    record.file.numChannels = audio.numChannels();
    record.file.bitDepthDeclared = 24;
    analyzer.finalise (record);
    return record;
}

bool isEmpty (const TrackRecord& r)
{
    return r.measurements.empty() && r.issues.empty() && r.metadata.size() == 0 && r.overview.empty()
           && r.overviewL.empty() && r.overviewR.empty() && r.spectrumBands.empty() && r.momentaryLufs.empty();
}

/** Issues ordered by time, then by text: within one block an analyzer may book the issues of
    several channels in channel order, so only the order may depend on the block size. */
std::vector<Issue> issuesByTime (std::vector<Issue> issues)
{
    std::stable_sort (issues.begin(), issues.end(), [] (const Issue& a, const Issue& b) {
        if (a.startSec != b.startSec)
            return a.startSec < b.startSec;
        return a.note.compare (b.note) < 0;
    });
    return issues;
}

// Loudness is fed in pieces of at most 100 ms, cut per block, and its momentary trace and
// the maxima read after each piece follow those cuts: identical when the block size is a
// multiple of the piece, otherwise the maxima agree within half a LU.
constexpr int loudnessPiece = 4410;

bool readAtPieceEnds (const juce::String& id)
{
    return id == "lufs_m_max" || id == "lufs_s_max";
}

void expectSameRecord (const TrackRecord& record, const TrackRecord& reference, int blockSize)
{
    const bool sameCuts = blockSize % loudnessPiece == 0;

    ASSERT_EQ (record.measurements.size(), reference.measurements.size());
    for (size_t i = 0; i < record.measurements.size(); ++i)
    {
        const auto& m = record.measurements[i];
        const auto& expected = reference.measurements[i];
        SCOPED_TRACE (expected.id.toStdString());
        EXPECT_EQ (m.id, expected.id);
        EXPECT_EQ (m.unit, expected.unit);
        EXPECT_TRUE (std::isfinite (m.value));
        if (readAtPieceEnds (m.id) && ! sameCuts)
            EXPECT_NEAR (m.value, expected.value, 0.5);
        else
            EXPECT_EQ (m.value, expected.value);
    }

    const auto issues = issuesByTime (record.issues);
    const auto expectedIssues = issuesByTime (reference.issues);
    ASSERT_EQ (issues.size(), expectedIssues.size());
    for (size_t i = 0; i < issues.size(); ++i)
    {
        SCOPED_TRACE ("issue " + std::to_string (i) + ": " + expectedIssues[i].note.toStdString());
        EXPECT_EQ (issues[i].type, expectedIssues[i].type);
        EXPECT_EQ (issues[i].startSec, expectedIssues[i].startSec);
        EXPECT_EQ (issues[i].endSec, expectedIssues[i].endSec);
        EXPECT_EQ (issues[i].severity, expectedIssues[i].severity);
        EXPECT_EQ (issues[i].confidence, expectedIssues[i].confidence);
        EXPECT_EQ (issues[i].note, expectedIssues[i].note);
    }

    EXPECT_EQ (record.metadata, reference.metadata);
    EXPECT_EQ (record.overview, reference.overview);
    EXPECT_EQ (record.overviewL, reference.overviewL);
    EXPECT_EQ (record.overviewR, reference.overviewR);
    EXPECT_EQ (record.spectrumBands, reference.spectrumBands);
    if (sameCuts)
    {
        EXPECT_EQ (record.momentaryLufs, reference.momentaryLufs);
    }
}

using Setup = std::tuple<int /*blockSize*/, int /*numChannels*/>;

class StandardSetBlockSizes : public ::testing::TestWithParam<Setup>
{
};

TEST_P (StandardSetBlockSizes, SameRecordAsOneBlockAndNeverEmpty)
{
    const auto [blockSize, numChannels] = GetParam();
    const auto audio = everythingAtOnce (numChannels);

    const auto references = AnalyzerSet::standard();
    const auto analyzers = AnalyzerSet::standard();
    ASSERT_EQ (analyzers.size(), references.size());
    for (size_t a = 0; a < analyzers.size(); ++a)
    {
        SCOPED_TRACE (analyzers[a]->name());
        // libebur128 recomputes its 400 ms window after every piece, so tiny blocks would cost
        // minutes for loudness alone; it is covered from 100 frames up.
        if (blockSize < 100 && juce::String (analyzers[a]->name()) == "loudness")
            continue;

        const auto reference = analyseWith (*references[a], audio, audio.numFrames());
        ASSERT_FALSE (isEmpty (reference)) << "the analyzer wrote nothing";
        const auto record = analyseWith (*analyzers[a], audio, blockSize);
        expectSameRecord (record, reference, blockSize);
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizesAndChannels, StandardSetBlockSizes,
                          ::testing::Combine (::testing::Values (1, 7, 1000, 4096, 4410, 65536),
                                              ::testing::Values (1, 2, 6)),
                          [] (const ::testing::TestParamInfo<Setup>& setup) {
                              return "block" + std::to_string (std::get<0> (setup.param)) + "_ch"
                                     + std::to_string (std::get<1> (setup.param));
                          });

// A sample rate that is not above 0 (zero, negative, minus infinity, NaN) counts as 48000 for
// every analyzer of the standard set that uses the rate: each writes exactly the record it writes
// at 48000. The loudness analyzer is the exception (it hands the rate to its library as given
// and refuses one it cannot take). A rate above 0 is used as it is.
TEST (AnalyzerRates, RateNotAboveZeroCountsAs48000)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* what;
        double rate;
        double usable;
    } cases[] = {
        { "zero", 0.0, 48000.0 },
        { "negative", -1.0, 48000.0 },
        { "minus infinity", -inf, 48000.0 },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 48000.0 },
        { "44100", 44100.0, 44100.0 },
        { "a tiny positive rate", 1e-300, 1e-300 },
    };

    const auto audio = everythingAtOnce (2);
    const int blockSize = 10 * loudnessPiece;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (levels::usableRate (c.rate), c.usable);
        if (c.usable == c.rate)
            continue;

        auto atUsable = audio;
        atUsable.sampleRate = c.usable;
        auto atRate = audio;
        atRate.sampleRate = c.rate;

        const auto references = AnalyzerSet::standard();
        const auto analyzers = AnalyzerSet::standard();
        for (size_t a = 0; a < analyzers.size(); ++a)
        {
            SCOPED_TRACE (analyzers[a]->name());
            if (juce::String (analyzers[a]->name()) == "loudness")
                continue;
            const auto reference = analyseWith (*references[a], atUsable, blockSize);
            auto record = analyseWith (*analyzers[a], atRate, blockSize);
            expectSameRecord (record, reference, blockSize);
        }
    }
}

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
