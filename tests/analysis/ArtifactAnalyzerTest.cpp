/*
 * Tests an analyzer that reports "click_count" and "dropout_count" as measurements and adds click
 * and dropout issues with times, severity, confidence and a note. Each signal is built from test
 * sines, pink or white noise and silence, then damaged by adding single-sample impulses or zeroing
 * spans of frames. Most tests send it through the harness's analyse in blocks of 65536 frames by
 * default. A few call prepare, process with each block's absolute start frame, and finalise
 * directly, so they can feed long files block by block and read the analyzer's retained state. The
 * last, parametrised suite requires a record that is identical field for field at every block
 * size.
 */
#include "analysis/analyzers/ArtifactAnalyzer.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace kst
{
namespace
{

using test::analyse;
using test::TestAudio;
using test::valueOf;

constexpr double rate = 48000.0;
// Used only by DropoutIsLocatedAndLabelled, to bound where a reported dropout may start and end.
constexpr int dropBlock = 240; // 5 ms at 48 kHz

// Each inner vector becomes one channel. The rate defaults to 48 kHz, and some tests pass 0 or a
// huge rate on purpose.
TestAudio audioOf (std::vector<std::vector<float>> channels, double sampleRate = rate)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    audio.channels = std::move (channels);
    return audio;
}

// Sums element by element over the shorter length. The result keeps a's length, and any samples of
// b past that length are dropped.
std::vector<float> plus (std::vector<float> a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        a[i] += b[i];
    return a;
}

/** Programme-like material: a chord of three sines with a little pink noise under it. */
std::vector<float> music (size_t frames, uint32_t seed, double peakDbfs = -20.0)
{
    // The three tones fall 6 dB per step below the peak, with the noise 30 dB below it. At the
    // default -20 dBFS that gives -20, -26 and -32 dBFS tones and -50 dBFS noise.
    auto out = test::sine (220.0, rate, frames, peakDbfs);
    out = plus (out, test::sine (330.0, rate, frames, peakDbfs - 6.0, 0.3));
    out = plus (out, test::sine (1250.0, rate, frames, peakDbfs - 12.0, 1.1));
    return plus (out, test::pinkNoise (frames, seed, peakDbfs - 30.0));
}

// Keeps the record's order. The pointers point into record.issues, so they hold only while that
// record lives unchanged.
std::vector<const Issue*> issuesOf (const TrackRecord& record, IssueType type)
{
    std::vector<const Issue*> out;
    for (const auto& issue : record.issues)
        if (issue.type == type)
            out.push_back (&issue);
    return out;
}

// Builds a fresh analyzer on every call, so no state carries from one case to the next.
TrackRecord run (const TestAudio& audio, int blockSize = 65536)
{
    ArtifactAnalyzer analyzer;
    return analyse (analyzer, audio, blockSize);
}

// An empty stereo file must still produce both counts, as zero and unitless, and no issues.
TEST (ArtifactAnalyzer, NameAndEmptyFile)
{
    ArtifactAnalyzer analyzer;
    EXPECT_STREQ (analyzer.name(), "artifacts");

    const auto record = run (audioOf ({ {}, {} }));
    EXPECT_EQ (valueOf (record, "click_count"), 0.0);
    EXPECT_EQ (valueOf (record, "dropout_count"), 0.0);
    EXPECT_EQ (record.find ("click_count")->unit, "");
    EXPECT_EQ (record.find ("dropout_count")->unit, "");
    EXPECT_TRUE (record.issues.empty());
}

// Adds one impulse to 3 s (144000 frames) of each background and expects exactly one zero-length
// click at position / rate. For example, frame 70001 gives about 1.4583 s. The chord case uses a
// negative impulse, and the last case puts the click 10 frames into the file.
TEST (ArtifactAnalyzer, ClickIsFoundAtItsFrame)
{
    struct Case
    {
        const char* name;
        std::function<std::vector<float> (size_t)> base;
        size_t position;
        float amplitude;
    };
    const Case cases[] = {
        { "440 Hz sine at -20 dBFS", [] (size_t n) { return test::sine (440.0, rate, n, -20.0); }, 70001, 0.9f },
        { "1 kHz sine at -6 dBFS, small click", [] (size_t n) { return test::sine (1000.0, rate, n, -6.0); }, 30000, 0.05f },
        { "pink noise at -20 dBFS", [] (size_t n) { return test::pinkNoise (n, 7, -20.0); }, 100000, 0.8f },
        { "music-like chord", [] (size_t n) { return music (n, 11); }, 12345, -0.7f },
        { "digital silence", [] (size_t n) { return test::silence (n); }, 50000, 0.01f },
        { "first judged frames", [] (size_t n) { return test::sine (440.0, rate, n, -20.0); }, 10, 0.9f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto samples = c.base (144000);
        samples[c.position] += c.amplitude;
        const auto record = run (audioOf ({ samples }));

        EXPECT_EQ (valueOf (record, "click_count"), 1.0);
        EXPECT_EQ (valueOf (record, "dropout_count"), 0.0);
        const auto clicks = issuesOf (record, IssueType::click);
        ASSERT_EQ (clicks.size(), 1u);
        EXPECT_EQ (record.issues.size(), 1u);
        // Time is the impulse's frame divided by the rate, exact to double precision.
        EXPECT_DOUBLE_EQ (clicks[0]->startSec, static_cast<double> (c.position) / rate);
        EXPECT_DOUBLE_EQ (clicks[0]->endSec, clicks[0]->startSec);
        EXPECT_TRUE (clicks[0]->note.startsWith ("suspected click - impulse ")) << clicks[0]->note;
        EXPECT_TRUE (clicks[0]->note.endsWith (
            " dB past the detection threshold (confidence score, not an audio level)"));
    }
}

// Impulses on the same frame of two independent channels must merge into one click, reported at
// the earlier frame, 40000.
TEST (ArtifactAnalyzer, SameClickOnBothChannelsIsOneClick)
{
    auto left = music (96000, 3);
    auto right = music (96000, 4);
    left[40000] += 0.5f;
    right[40000] += 0.5f;
    right[40001] -= 0.2f; // the other channel's impulse is a frame wider; still the same click

    const auto record = run (audioOf ({ left, right }));
    EXPECT_EQ (valueOf (record, "click_count"), 1.0);
    const auto clicks = issuesOf (record, IssueType::click);
    ASSERT_EQ (clicks.size(), 1u);
    EXPECT_DOUBLE_EQ (clicks[0]->startSec, 40000.0 / rate);
}

// Five seconds of clean material at up to -0.1 dBFS, from 50 Hz to 9.7 kHz, including noise and
// stereo, must give no issue of any kind.
TEST (ArtifactAnalyzer, CleanProgrammeGivesNoClicks)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> channels;
    };
    const size_t n = 5 * 48000;
    const Case cases[] = {
        { "50 Hz full scale", { test::sine (50.0, rate, n, -0.1) } },
        { "440 Hz", { test::sine (440.0, rate, n, -1.0) } },
        { "1 kHz", { test::sine (1000.0, rate, n, -3.0) } },
        { "3.1 kHz", { test::sine (3100.0, rate, n, -6.0, 0.4) } },
        { "9.7 kHz", { test::sine (9700.0, rate, n, -6.0) } },
        { "pink noise seed 1", { test::pinkNoise (n, 1, -3.0) } },
        { "pink noise seed 2, stereo", { test::pinkNoise (n, 2, -6.0), test::pinkNoise (n, 3, -6.0) } },
        { "music-like chord, stereo", { music (n, 5, -3.0), music (n, 6, -3.0) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto record = run (audioOf (c.channels));
        EXPECT_EQ (valueOf (record, "click_count"), 0.0);
        EXPECT_EQ (valueOf (record, "dropout_count"), 0.0);
        EXPECT_TRUE (record.issues.empty());
    }
}

TEST (ArtifactAnalyzer, DenseTransientsAreNotClicks)
{
    // A 4 ms burst of loud noise inside a quiet tone: busy, so not a click.
    auto samples = test::sine (440.0, rate, 96000, -30.0);
    // 192 frames is 4 ms at 48 kHz, and the noise sits 24 dB above the -30 dBFS tone.
    const auto burst = test::whiteNoise (192, 9, -6.0);
    for (size_t i = 0; i < burst.size(); ++i)
        samples[50000 + i] += burst[i];

    const auto record = run (audioOf ({ samples }));
    EXPECT_EQ (valueOf (record, "click_count"), 0.0);
    EXPECT_TRUE (issuesOf (record, IssueType::click).empty());
}

// Adds spikes to 6 s of music and checks the click count against the list of click issues, each
// with its first frame, last frame and note prefix. 144 frames is 3 ms. The chained case spans
// 30000 to 174000, which is 3 s in all, yet stays one span, while two spikes 3 s apart split. So
// spans join by the gap to the neighbouring event, not by total width.
TEST (ArtifactAnalyzer, SpikesJoinIntoEventsAndClusters)
{
    struct Spike
    {
        size_t frame;
        float amplitude;
    };
    struct Span
    {
        size_t first, last;
        const char* notePrefix;
    };
    struct Case
    {
        const char* name;
        std::vector<Spike> spikes;
        double clickCount;
        std::vector<Span> issues;
    };
    // A note with this prefix belongs to a span that holds one click only.
    const char* single = "suspected click - impulse ";
    const Case cases[] = {
        // Within 5 ms the second impulse is part of the first one's surroundings, so the first
        // only stands out when it is 10 dB larger; the second then continues it.
        { "3 ms apart: one event", { { 60000, 0.8f }, { 60144, 0.2f } }, 1.0, { { 60000, 60000, single } } },
        { "3 ms apart, equal: neither stands out", { { 60000, 0.8f }, { 60144, 0.8f } }, 0.0, {} },
        { "1 s apart: two events, one span", { { 60000, 0.8f }, { 108000, 0.6f } }, 2.0, { { 60000, 108000, "2 suspected clicks in this span - strongest " } } },
        { "3 s apart: two spans", { { 60000, 0.8f }, { 204000, 0.6f } }, 2.0, { { 60000, 60000, single }, { 204000, 204000, single } } },
        { "1.5 s steps chain into one span", { { 30000, 0.5f }, { 102000, 0.5f }, { 174000, 0.5f } }, 3.0, { { 30000, 174000, "3 suspected clicks in this span - strongest " } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto samples = music (6 * 48000, 21);
        for (const auto& spike : c.spikes)
            samples[spike.frame] += spike.amplitude;

        const auto record = run (audioOf ({ samples }));
        EXPECT_EQ (valueOf (record, "click_count"), c.clickCount);
        const auto clicks = issuesOf (record, IssueType::click);
        // Issues are compared in order, so the spans must come out in time order.
        ASSERT_EQ (clicks.size(), c.issues.size());
        for (size_t i = 0; i < clicks.size(); ++i)
        {
            EXPECT_TRUE (clicks[i]->note.startsWith (c.issues[i].notePrefix)) << clicks[i]->note;
            EXPECT_DOUBLE_EQ (clicks[i]->startSec, static_cast<double> (c.issues[i].first) / rate);
            EXPECT_DOUBLE_EQ (clicks[i]->endSec, static_cast<double> (c.issues[i].last) / rate);
        }
    }
}

TEST (ArtifactAnalyzer, ClickInsideDenseResidualIsNotAClick)
{
    // A click in digital silence, once alone and once inside a ±1 ms burst of a faint 12 kHz
    // tone whose residuals lie between half the threshold and the threshold: busy, not a click.
    for (bool burst : { false, true })
    {
        SCOPED_TRACE (burst ? "inside a faint burst" : "alone");
        auto samples = test::silence (96000);
        const int centre = 50000;
        if (burst)
        {
            // 97 frames around the centre, about ±1 ms at 48 kHz. A raised-cosine envelope shapes
            // a tone that advances a quarter cycle per frame, which is 12 kHz at this rate.
            for (int j = -48; j <= 48; ++j)
            {
                const double envelope = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * j / 48.0);
                samples[static_cast<size_t> (centre + j)] = static_cast<float> (
                    6.0e-5 * envelope * std::sin (juce::MathConstants<double>::halfPi * j));
            }
        }
        // sin(0) is 0, so the centre frame carries only the 0.5 impulse in both runs, and only its
        // surroundings differ.
        samples[static_cast<size_t> (centre)] += 0.5f;

        const auto record = run (audioOf ({ samples }));
        EXPECT_EQ (valueOf (record, "click_count"), burst ? 0.0 : 1.0);
    }
}

TEST (ArtifactAnalyzer, SeverityAndConfidenceFollowTheExcess)
{
    // Clicks of rising size over a noise floor give excesses from a few dB to far past 12 dB.
    for (float amplitude : { 0.02f, 0.03f, 0.05f, 0.1f, 0.9f })
    {
        SCOPED_TRACE (amplitude);
        auto samples = plus (test::sine (440.0, rate, 96000, -20.0), test::whiteNoise (96000, 4, -60.0));
        samples[48000] += amplitude;
        const auto record = run (audioOf ({ samples }));
        const auto clicks = issuesOf (record, IssueType::click);
        ASSERT_EQ (clicks.size(), 1u);

        const auto& note = clicks[0]->note;
        // Reads the number that follows "impulse " in the note as the excess in dB.
        const double excess = note.fromFirstOccurrenceOf ("impulse ", false, false).getDoubleValue();
        EXPECT_GT (excess, 0.0);
        // A cut at 12.05 rather than 12 lets an excess that reads 12.0 in the note still count as
        // a warning.
        EXPECT_EQ (clicks[0]->severity, excess > 12.05 ? Severity::critical : Severity::warning) << note;
        // Confidence is 0.5 + excess / 24, capped at 1. For example, 6 dB gives 0.75, and 12 dB or
        // more gives 1.0. The tolerance 0.05 / 24 is what a 0.05 dB error in the read-back excess
        // changes.
        EXPECT_NEAR (clicks[0]->confidence, std::min (1.0, 0.5 + excess / 24.0), 0.05 / 24.0 + 1e-6) << note;
        EXPECT_GE (clicks[0]->confidence, 0.5f);
        EXPECT_LE (clicks[0]->confidence, 1.0f);
    }
}

TEST (ArtifactAnalyzer, MoreThan500SpansAreSummarised)
{
    // 600 isolated clicks 2.05 s apart, fed block by block without holding the whole file.
    constexpr double sr = 16000.0;
    // 32800 frames is 2.05 s at 16 kHz, and each impulse sits at frame 100 of its block, that is,
    // at absolute frame k * 32800 + 100.
    constexpr int spacing = 32800;
    ArtifactAnalyzer analyzer;
    analyzer.prepare (sr, 1);
    juce::AudioBuffer<float> block (1, spacing);
    for (int k = 0; k < 600; ++k)
    {
        block.clear();
        block.setSample (0, 100, 0.5f);
        // The second argument is the block's absolute start frame, so the times run on across
        // calls.
        analyzer.process (block, static_cast<int64_t> (k) * spacing);
    }
    TrackRecord record;
    analyzer.finalise (record);

    EXPECT_EQ (valueOf (record, "click_count"), 600.0);
    // 500 click markers plus one summary issue. The summary counts the other 100 spans instead of
    // listing them.
    ASSERT_EQ (record.issues.size(), 501u);
    EXPECT_EQ (issuesOf (record, IssueType::click).size(), 500u);
    const auto& last = record.issues.back();
    EXPECT_EQ (last.type, IssueType::other);
    EXPECT_EQ (last.severity, Severity::info);
    EXPECT_EQ (last.confidence, 1.0f);
    EXPECT_EQ (last.note, "100 further suspect spans not shown as markers");
    // The summary sits at the first span that is not shown, the 501st: (500 * 32800 + 100) / 16000
    // = 1025.00625 s.
    EXPECT_DOUBLE_EQ (last.startSec, (500.0 * spacing + 100.0) / sr);
    EXPECT_DOUBLE_EQ (last.endSec, last.startSec);
}

// Each channel gets a different sine (440 + 110 * ch Hz), so no channel copies another, and the
// named channels are zeroed over the gap. Labels are L and R for the first two channels, "both
// channels" for stereo when both drop out, and a 1-based "channel 3" for index 2 in a four-channel
// file.
TEST (ArtifactAnalyzer, DropoutIsLocatedAndLabelled)
{
    struct Case
    {
        const char* name;
        int numChannels;
        std::vector<int> gapChannels;
        size_t gapStart;
        size_t gapLength;
        const char* label;
    };
    const Case cases[] = {
        { "mono, block aligned", 1, { 0 }, 48000, 2400, "L" },
        { "mono, unaligned", 1, { 0 }, 48100, 2400, "L" },
        { "stereo, both channels", 2, { 0, 1 }, 72000, 2400, "both channels" },
        { "stereo, left only", 2, { 0 }, 72000, 2400, "L" },
        { "stereo, right only", 2, { 1 }, 72000, 4800, "R" },
        { "four channels, third only", 4, { 2 }, 72000, 2400, "channel 3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::vector<float>> channels;
        for (int ch = 0; ch < c.numChannels; ++ch)
            channels.push_back (test::sine (440.0 + 110.0 * ch, rate, 3 * 48000, -20.0));
        for (int ch : c.gapChannels)
            std::fill_n (channels[static_cast<size_t> (ch)].begin() + static_cast<std::ptrdiff_t> (c.gapStart),
                         c.gapLength, 0.0f);

        const auto record = run (audioOf (channels));
        EXPECT_EQ (valueOf (record, "dropout_count"), 1.0);
        const auto drops = issuesOf (record, IssueType::dropout);
        ASSERT_EQ (drops.size(), 1u);

        // Located to the 5 ms block: starts in the first block wholly inside the gap and ends
        // at the block where the level is back.
        const double start = static_cast<double> (c.gapStart) / rate;
        const double end = static_cast<double> (c.gapStart + c.gapLength) / rate;
        const double blockSec = dropBlock / rate;
        EXPECT_GE (drops[0]->startSec, start);
        EXPECT_LT (drops[0]->startSec, start + blockSec);
        EXPECT_GT (drops[0]->endSec, end - blockSec);
        EXPECT_LE (drops[0]->endSec, end);
        EXPECT_EQ (drops[0]->severity, Severity::critical);
        EXPECT_FLOAT_EQ (drops[0]->confidence, 0.9f);

        // The note prints the reported duration to one decimal. For example, the aligned
        // 2400-frame gap at 48000 gives 50.0 ms.
        const double ms = (drops[0]->endSec - drops[0]->startSec) * 1000.0;
        EXPECT_EQ (drops[0]->note, "dropout in " + juce::String (c.label) + " - level collapses >25 dB for "
                                       + juce::String (ms, 1) + " ms then recovers");
        // 48000 and 72000 are multiples of 240 and 48100 is not, so only aligned gaps must be
        // reported to the exact frame.
        if (c.gapStart % dropBlock == 0)
        {
            EXPECT_DOUBLE_EQ (drops[0]->startSec, start);
            EXPECT_DOUBLE_EQ (drops[0]->endSec, end);
        }
    }
}

// The dropout rule looks back 60 blocks, so that is all the analyzer keeps of the block levels:
// memory stays flat however long the file, and a dropout late in a long file is still found.
TEST (ArtifactAnalyzer, MemoryDoesNotGrowWithTheFile)
{
    constexpr double lowRate = 8000.0; // 5 ms blocks of 40 frames
    constexpr int channels = 4;
    constexpr int64_t frames = 20 * 60 * 8000; // 20 minutes: 240000 blocks per channel
    // The gap starts 30 s before the end, at frame 9360000, long after any early state would have
    // been dropped.
    const int64_t gapStart = frames - 30 * 8000;
    constexpr int gapLength = 160; // 20 ms

    ArtifactAnalyzer analyzer;
    analyzer.prepare (lowRate, channels);
    constexpr int blockSize = 65536;
    const auto tone = test::sine (440.0, lowRate, blockSize + 8000, -20.0);
    juce::AudioBuffer<float> block (channels, blockSize);
    size_t mostRetained = 0;
    // The last block is shorter, n = min(65536, frames - p), and is passed with its true length.
    for (int64_t p = 0; p < frames; p += blockSize)
    {
        const int n = (int) std::min<int64_t> (blockSize, frames - p);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const int64_t f = p + i;
                const bool gap = ch == 1 && f >= gapStart && f < gapStart + gapLength;
                // The phase follows the absolute frame (the tone repeats every 8000 frames).
                block.setSample (ch, i, gap ? 0.0f : tone[(size_t) (f % 8000)]);
            }
        analyzer.process (juce::AudioBuffer<float> (block.getArrayOfWritePointers(), channels, n), p);
        // The peak is sampled after every block, so a brief rise between finalise-time checks
        // cannot hide.
        mostRetained = std::max (mostRetained, analyzer.retainedBlockLevels());
    }
    // At most the 60 blocks of look-back, the block judged and the 60 it waits for, per channel.
    EXPECT_LE (mostRetained, (size_t) channels * 122u);

    TrackRecord record;
    analyzer.finalise (record);
    EXPECT_EQ (valueOf (record, "dropout_count"), 1.0);
    const auto drops = issuesOf (record, IssueType::dropout);
    ASSERT_EQ (drops.size(), 1u);
    // 9360000 / 8000 = 1170 s, and the gap is a whole number of 40-frame blocks (234000 and 4
    // blocks), so both ends are exact: 1170.0 and 1170.02 s.
    EXPECT_DOUBLE_EQ (drops[0]->startSec, (double) gapStart / lowRate);
    EXPECT_DOUBLE_EQ (drops[0]->endSec, (double) (gapStart + gapLength) / lowRate);
    // Channel index 1 is labelled R even in a four-channel file.
    EXPECT_TRUE (drops[0]->note.startsWith ("dropout in R - ")) << drops[0]->note;
}

// Falls to zero that must not count as dropouts. 26400 frames is 110 blocks of 240. A gap at frame
// 1200 starts only 5 blocks in, well short of the 60-block look-back. Zeroing a -70 dBFS tone is
// the fourth case.
TEST (ArtifactAnalyzer, FallsThatAreNotDropouts)
{
    struct Case
    {
        const char* name;
        double levelDbfs;
        size_t gapStart;
        size_t gapLength; // 0 = to the end of the file
    };
    const Case cases[] = {
        { "longer than 100 blocks", -20.0, 48000, 26400 },
        { "never recovers", -20.0, 96000, 0 },
        { "too early for context", -20.0, 1200, 2400 },
        { "quiet programme at -70 dBFS", -70.0, 48000, 2400 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto samples = test::sine (440.0, rate, 3 * 48000, c.levelDbfs);
        // A length of 0 zeroes from the gap start to the end of the file, so the level never comes
        // back.
        const size_t length = c.gapLength == 0 ? samples.size() - c.gapStart : c.gapLength;
        std::fill_n (samples.begin() + static_cast<std::ptrdiff_t> (c.gapStart), length, 0.0f);

        const auto record = run (audioOf ({ samples }));
        EXPECT_EQ (valueOf (record, "dropout_count"), 0.0);
        EXPECT_TRUE (issuesOf (record, IssueType::dropout).empty());
    }
}

TEST (ArtifactAnalyzer, NearbyDropoutsFormOneGroup)
{
    // Left drops out, right drops out 10 ms after the left one is back: one group over both.
    auto left = test::sine (440.0, rate, 3 * 48000, -20.0);
    auto right = test::sine (550.0, rate, 3 * 48000, -20.0);
    std::fill_n (left.begin() + 48000, 1200, 0.0f);
    // Starts at 49680, 480 frames (10 ms) after the left gap ends. The group therefore ends at
    // 50880 = 48000 + 2880, which is 1.06 s.
    std::fill_n (right.begin() + 48000 + 1200 + 480, 1200, 0.0f);
    // A second, separate gap half a second later.
    std::fill_n (left.begin() + 72000, 1200, 0.0f);

    const auto record = run (audioOf ({ left, right }));
    EXPECT_EQ (valueOf (record, "dropout_count"), 2.0);
    const auto drops = issuesOf (record, IssueType::dropout);
    ASSERT_EQ (drops.size(), 2u);
    EXPECT_DOUBLE_EQ (drops[0]->startSec, 1.0);
    EXPECT_DOUBLE_EQ (drops[0]->endSec, (48000.0 + 2880.0) / rate);
    EXPECT_TRUE (drops[0]->note.startsWith ("dropout in both channels - ")) << drops[0]->note;
    EXPECT_DOUBLE_EQ (drops[1]->startSec, 1.5);
    EXPECT_TRUE (drops[1]->note.startsWith ("dropout in L - ")) << drops[1]->note;
}

TEST (ArtifactAnalyzer, EventsAtWindowAndBlockEdgesAreFoundOnce)
{
    // 9600 frames is the click window at 48 kHz, 65536 the analysis pass's block.
    for (size_t position : { size_t { 9597 }, size_t { 9598 }, size_t { 9599 }, size_t { 9600 },
                             size_t { 19199 }, size_t { 65535 }, size_t { 65536 }, size_t { 131071 } })
    {
        for (int blockSize : { 65536, 4096, 9600, 1 })
        {
            SCOPED_TRACE (testing::Message() << "click at " << position << ", block " << blockSize);
            auto samples = test::sine (440.0, rate, 160000, -20.0);
            samples[position] += 0.7f;
            const auto record = run (audioOf ({ samples }), blockSize);
            EXPECT_EQ (valueOf (record, "click_count"), 1.0);
            const auto clicks = issuesOf (record, IssueType::click);
            ASSERT_EQ (clicks.size(), 1u);
            EXPECT_DOUBLE_EQ (clicks[0]->startSec, static_cast<double> (position) / rate);
        }
    }

    // Gaps that straddle the 65536 boundary, start exactly on it, or begin three 240-frame dropout
    // blocks before it must each be counted once.
    for (size_t gapStart : { size_t { 65536 - 1200 }, size_t { 65536 }, size_t { 65536 - 240 * 3 } })
    {
        SCOPED_TRACE (testing::Message() << "gap at " << gapStart);
        auto samples = test::sine (440.0, rate, 160000, -20.0);
        std::fill_n (samples.begin() + static_cast<std::ptrdiff_t> (gapStart), 2400, 0.0f);
        const auto record = run (audioOf ({ samples }));
        EXPECT_EQ (valueOf (record, "dropout_count"), 1.0);
        EXPECT_EQ (issuesOf (record, IssueType::dropout).size(), 1u);
    }
}

TEST (ArtifactAnalyzer, SilenceAndShortFiles)
{
    {
        SCOPED_TRACE ("stereo digital silence");
        const auto record = run (audioOf ({ test::silence (3 * 48000), test::silence (3 * 48000) }));
        EXPECT_EQ (valueOf (record, "click_count"), 0.0);
        EXPECT_EQ (valueOf (record, "dropout_count"), 0.0);
        EXPECT_TRUE (record.issues.empty());
    }
    {
        SCOPED_TRACE ("a click in a file shorter than 256 frames");
        // Only 200 frames, and the click is not counted.
        auto samples = test::sine (440.0, rate, 200, -20.0);
        samples[100] += 0.9f;
        const auto record = run (audioOf ({ samples }));
        EXPECT_EQ (valueOf (record, "click_count"), 0.0);
    }
    {
        // The largest rate a WAV header can state: windows of 200 ms would be gigabytes; a short
        // file must still be analysed with the memory its own length needs.
        SCOPED_TRACE ("absurd sample rate");
        // The sines are generated at 48 kHz, and only the stated rate is huge.
        const auto record = run (audioOf ({ test::sine (440.0, rate, 5000, -20.0),
                                            test::sine (440.0, rate, 5000, -20.0) },
                                          4294967295.0));
        EXPECT_EQ (valueOf (record, "click_count"), 0.0);
        EXPECT_EQ (valueOf (record, "dropout_count"), 0.0);
    }
    {
        SCOPED_TRACE ("a rate that is not above 0 counts as 48000");
        auto samples = test::silence (96000);
        samples[60000] = 0.5f;
        // Rate 0 falls back to 48000, so the impulse at frame 60000 lands at 60000 / 48000 = 1.25
        // s.
        const auto record = run (audioOf ({ samples }, 0.0));
        EXPECT_EQ (valueOf (record, "click_count"), 1.0);
        ASSERT_EQ (record.issues.size(), 1u);
        EXPECT_DOUBLE_EQ (record.issues[0].startSec, 1.25);
    }
}

TEST (ArtifactAnalyzer, NonFiniteSamplesCountAsZero)
{
    // Same seed for both signals. The clean copy zeroes exactly the frames where the dirty copy
    // holds NaN and ±infinity, so the two records must match.
    auto clean = music (3 * 48000, 31);
    std::fill_n (clean.begin() + 72000, 2400, 0.0f);
    clean[30000] = 0.0f;

    auto dirty = music (3 * 48000, 31);
    for (size_t i = 72000; i < 74400; ++i)
        dirty[i] = (i % 3 == 0)   ? std::numeric_limits<float>::quiet_NaN()
                   : (i % 3 == 1) ? std::numeric_limits<float>::infinity()
                                  : -std::numeric_limits<float>::infinity();
    dirty[30000] = std::numeric_limits<float>::quiet_NaN();

    const auto expected = run (audioOf ({ clean }));
    const auto actual = run (audioOf ({ dirty }));
    EXPECT_EQ (valueOf (actual, "dropout_count"), 1.0);
    EXPECT_EQ (valueOf (actual, "click_count"), valueOf (expected, "click_count"));
    ASSERT_EQ (actual.issues.size(), expected.issues.size());
    for (size_t i = 0; i < actual.issues.size(); ++i)
    {
        EXPECT_EQ (actual.issues[i].note, expected.issues[i].note);
        EXPECT_EQ (actual.issues[i].startSec, expected.issues[i].startSec);
        EXPECT_TRUE (std::isfinite (actual.issues[i].confidence));
    }

    // A lone bad sample in programme is a gap of one frame: it is flagged where it is.
    ASSERT_FALSE (issuesOf (actual, IssueType::click).empty());
    EXPECT_DOUBLE_EQ (issuesOf (actual, IssueType::click).front()->startSec, 30000.0 / rate);
}

TEST (ArtifactAnalyzer, PrepareStartsAfresh)
{
    auto samples = music (96000, 41);
    samples[50000] += 0.8f;
    std::fill_n (samples.begin() + 70000, 2400, 0.0f);
    const auto audio = audioOf ({ samples });

    ArtifactAnalyzer analyzer;
    // Both passes use the same analyzer object, and both must give identical issues and counts,
    // including exactly one dropout each time.
    const auto first = analyse (analyzer, audio);
    const auto second = analyse (analyzer, audio);
    ASSERT_EQ (first.issues.size(), second.issues.size());
    for (size_t i = 0; i < first.issues.size(); ++i)
        EXPECT_EQ (first.issues[i].note, second.issues[i].note);
    EXPECT_EQ (valueOf (first, "click_count"), valueOf (second, "click_count"));
    EXPECT_EQ (valueOf (first, "dropout_count"), 1.0);
    EXPECT_EQ (valueOf (second, "dropout_count"), 1.0);
}

// ---------------------------------------------------------------------------------------------
// Whatever the block size, the record is the same.

class ArtifactBlockSize : public testing::TestWithParam<int>
{
};

// Left clicks sit at the window edge (9599), the block edge (65535) and two ordinary frames. Right
// clicks sit at 65536 and at 200000 (negative). The left gap at 100000 and the right gap at 100100
// overlap and form one dropout group, and the 1000-frame right gap at 250000 is the second
// dropout.
TestAudio damagedStereo()
{
    const size_t n = 6 * 48000;
    auto left = music (n, 51, -12.0);
    auto right = music (n, 52, -12.0);
    for (size_t p : { size_t { 9599 }, size_t { 20000 }, size_t { 68000 }, size_t { 65535 } })
        left[p] += 0.6f;
    right[65536] += 0.4f;
    right[200000] -= 0.5f;
    std::fill_n (left.begin() + 100000, 2400, 0.0f);
    std::fill_n (right.begin() + 100100, 2400, 0.0f);
    std::fill_n (right.begin() + 250000, 1000, 0.0f);
    return audioOf ({ left, right });
}

TEST_P (ArtifactBlockSize, ResultsDoNotDependOnTheBlockSize)
{
    const auto audio = damagedStereo();
    const auto reference = run (audio, 65536);
    const auto record = run (audio, GetParam());

    // At least 4 clicks rather than exactly 6, since nearby impulses may join into one event.
    EXPECT_GE (valueOf (reference, "click_count"), 4.0);
    EXPECT_EQ (valueOf (reference, "dropout_count"), 2.0);

    ASSERT_EQ (record.measurements.size(), reference.measurements.size());
    for (size_t i = 0; i < record.measurements.size(); ++i)
    {
        EXPECT_EQ (record.measurements[i].id, reference.measurements[i].id);
        EXPECT_EQ (record.measurements[i].value, reference.measurements[i].value);
    }
    ASSERT_EQ (record.issues.size(), reference.issues.size());
    for (size_t i = 0; i < record.issues.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (record.issues[i].type, reference.issues[i].type);
        // Compared with EXPECT_EQ rather than a tolerance: times and confidences must be
        // bit-identical whatever the block size.
        EXPECT_EQ (record.issues[i].startSec, reference.issues[i].startSec);
        EXPECT_EQ (record.issues[i].endSec, reference.issues[i].endSec);
        EXPECT_EQ (record.issues[i].severity, reference.issues[i].severity);
        EXPECT_EQ (record.issues[i].confidence, reference.issues[i].confidence);
        EXPECT_EQ (record.issues[i].note, reference.issues[i].note);
    }
}

// Sizes of 1 to 3 frames, values either side of 256, 480 (two dropout blocks), 9600 (the click
// window), and 1 << 20, which is larger than the whole 288000-frame file.
INSTANTIATE_TEST_SUITE_P (BlockSizes, ArtifactBlockSize,
                          testing::Values (1, 2, 3, 255, 256, 480, 1000, 4096, 9600, 65536, 1 << 20));

} // namespace
} // namespace kst
