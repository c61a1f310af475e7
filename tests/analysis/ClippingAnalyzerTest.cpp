/*
 * Tests ClippingAnalyzer by building buffers with known runs of full-scale samples and passing
 * them through the harness's analyse, sometimes in a chosen block size. Each test then checks the
 * clipped_run_count and clipped_run_longest_samples measurements and the Issue list that finalise
 * writes. withRuns builds silence with level runs, clippedSine builds hard-clipped sines,
 * monoAudio wraps one channel, and runNote rebuilds the exact note text each run issue must carry.
 * Together the cases pin down the threshold, the three-sample minimum, the warning/critical split,
 * one-sign runs, the marker cap with its summary issue, per-channel tracking, non-finite samples
 * and independence from block size.
 */
#include "analysis/analyzers/ClippingAnalyzer.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace kst
{
namespace
{

using test::analyse;
using test::feedBlocks;
using test::TestAudio;
using test::valueOf;

// Default sample rate for helpers and expected times; an issue time is its frame divided by the
// rate, e.g. frame 480 gives 0.01 s.
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

/** A stretch of silence holding full-scale runs at the given (start frame, length, level). */
struct Burst
{
    // First frame of the run; withRuns writes without a bounds check, so start + length must fit
    // in the buffer.
    size_t start;
    size_t length;
    // Full scale by default; cases set other values to probe the threshold, the negative rail and
    // levels beyond ±1.
    float level = 1.0f;
};

// Builds `frames` zeros and writes each Burst in list order, so a later overlapping burst wins;
// e.g. {100, 3} sets frames 100, 101 and 102 to 1.0.
std::vector<float> withRuns (size_t frames, const std::vector<Burst>& runs)
{
    std::vector<float> out (frames, 0.0f);
    for (const auto& r : runs)
        std::fill_n (out.begin() + static_cast<std::ptrdiff_t> (r.start), r.length, r.level);
    return out;
}

// Wraps one channel in TestAudio; a non-default rate lets a test check how issue times are
// derived.
TestAudio monoAudio (std::vector<float> samples, double sampleRate = rate)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    audio.channels.push_back (std::move (samples));
    return audio;
}

/** A 1 kHz sine of linear amplitude `amplitude` at 48 kHz (48 frames per period, sample k at
    phase 7.5 k degrees), hard-clipped at full scale. */
std::vector<float> clippedSine (double amplitude, size_t periods)
{
    // Using i % 48 instead of i makes every period bit-identical, so each half period yields
    // exactly the same run length.
    std::vector<float> out (periods * 48);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double v = amplitude * std::sin (2.0 * pi * static_cast<double> (i % 48) / 48.0);
        // Clamping to ±1 emulates hard clipping: any drive above 1 leaves a plateau of exactly
        // ±1.0 around each peak, flanked by samples just under full scale.
        out[i] = static_cast<float> (std::clamp (v, -1.0, 1.0));
    }
    return out;
}

// Rebuilds the note a run issue is expected to carry; channel is the name the analyzer uses (L, R,
// then ch3, ch4 as the multichannel test shows).
juce::String runNote (const char* channel, int length)
{
    return "clipped run in " + juce::String (channel) + ": " + juce::String (length)
           + " consecutive samples at/above -0.05 dBFS";
}

// finalise with no prepare and no audio must still write both measurements as 0, with their units,
// and add no issues.
TEST (ClippingAnalyzer, NameAndEmptyResultBeforeAnyAudio)
{
    ClippingAnalyzer analyzer;
    EXPECT_STREQ ("clipping", analyzer.name());

    TrackRecord record;
    analyzer.finalise (record);
    EXPECT_EQ (0.0, valueOf (record, "clipped_run_count"));
    EXPECT_EQ (0.0, valueOf (record, "clipped_run_longest_samples"));
    // ASSERT first so the unit checks below never dereference a failed lookup.
    ASSERT_NE (nullptr, record.find ("clipped_run_longest_samples"));
    EXPECT_EQ ("samples", record.find ("clipped_run_longest_samples")->unit);
    EXPECT_EQ ("", record.find ("clipped_run_count")->unit);
    EXPECT_TRUE (record.issues.empty());
}

// A sine driven past full scale: the number of samples per half period at or above -0.05 dBFS
// follows from the drive level, and every half period gives one run at a known frame.
TEST (ClippingAnalyzer, ClippedSineGivesOneRunPerHalfPeriod)
{
    struct Case
    {
        const char* name;
        double amplitude;
        int runLength; // samples per half period at or above the threshold; 0 for none
        Severity severity;
    };
    // Thresholds: a run of 1 needs A >= 0.99426, of 3 A >= thr / sin 82.5 deg = 1.00283, of 5
    // A >= thr / sin 75 deg = 1.02934, ..., of 11 A >= thr / sin 52.5 deg = 1.25319.
    const Case cases[] = {
        { "clean sine at -0.1 dBFS", 0.98855, 0, Severity::info },
        { "single sample at full scale", 1.0, 0, Severity::info },
        { "shortest counted run", 1.015, 3, Severity::warning },
        { "run of 9", 1.2, 9, Severity::warning },
        { "run of 11 is critical", 1.33, 11, Severity::critical },
    };

    // Twenty periods are 960 frames and 40 half periods. Amplitude 0.98855 never reaches the
    // threshold. At exactly 1.0 only the peak sample reaches it, giving a run of one that is too
    // short to count.
    constexpr size_t periods = 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClippingAnalyzer analyzer;
        // The 960-frame signal is shorter than the 1000-frame block, so it is fed in one piece.
        const auto record = analyse (analyzer, monoAudio (clippedSine (c.amplitude, periods)), 1000);

        // One run per half period, positive then negative, gives 2 × periods runs; runLength 0
        // means every run is below three samples and nothing is counted.
        const int expectedRuns = c.runLength > 0 ? static_cast<int> (2 * periods) : 0;
        EXPECT_EQ (expectedRuns, valueOf (record, "clipped_run_count"));
        EXPECT_EQ (c.runLength, valueOf (record, "clipped_run_longest_samples"));
        ASSERT_EQ (static_cast<size_t> (expectedRuns), record.issues.size());

        for (size_t i = 0; i < record.issues.size(); ++i)
        {
            // Peaks at frames 12 and 36 of each period; the run is centred on them.
            const auto first = 48 * (i / 2) + (i % 2 == 0 ? 12 : 36) - static_cast<size_t> (c.runLength / 2);
            const auto& issue = record.issues[i];
            EXPECT_EQ (IssueType::clippedRun, issue.type);
            EXPECT_DOUBLE_EQ (static_cast<double> (first) / rate, issue.startSec) << i;
            // endSec is one past the last clipped frame, so the 9-sample run from frame 80 ends at
            // 89 / rate.
            EXPECT_DOUBLE_EQ (static_cast<double> (first + static_cast<size_t> (c.runLength)) / rate, issue.endSec) << i;
            EXPECT_EQ (c.severity, issue.severity);
            // Every run issue is expected to carry a confidence of exactly 1.
            EXPECT_FLOAT_EQ (1.0f, issue.confidence);
            EXPECT_EQ (runNote ("L", c.runLength), issue.note);
        }
    }
}

TEST (ClippingAnalyzer, RunLengthsAndLevels)
{
    struct Case
    {
        const char* name;
        std::vector<Burst> runs;
        int expectedCount;
        int expectedLongest;
        std::vector<Severity> severities;
    };
    // Three samples is the shortest counted run, 10 is still a warning and 11 is critical. The
    // level test is on magnitude, so negative runs and values beyond ±1 count too. The two long
    // constants are adjacent floats around the -0.05 dBFS threshold, which pins the comparison
    // down to one float step.
    const Case cases[] = {
        { "two samples are ignored", { { 100, 2 } }, 0, 0, {} },
        { "three samples at 0.995", { { 100, 3, 0.995f } }, 1, 3, { Severity::warning } },
        { "ten samples still a warning", { { 100, 10 } }, 1, 10, { Severity::warning } },
        { "eleven samples critical", { { 100, 11 } }, 1, 11, { Severity::critical } },
        { "negative full scale", { { 100, 4, -1.0f }, { 200, 12, -0.999f } }, 2, 12, { Severity::warning, Severity::critical } },
        { "smallest clipped float", { { 100, 3, 0.9942601323127747f } }, 1, 3, { Severity::warning } },
        { "float nearest the threshold is below it", { { 100, 3, 0.9942600727081299f } }, 0, 0, {} },
        { "samples beyond full scale", { { 100, 5, 1.5f }, { 300, 5, -3.0f } }, 2, 5, { Severity::warning, Severity::warning } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClippingAnalyzer analyzer;
        // analyse's default block size is used, so these cases never depend on where blocks are
        // cut.
        const auto record = analyse (analyzer, monoAudio (withRuns (1000, c.runs)));
        EXPECT_EQ (c.expectedCount, valueOf (record, "clipped_run_count"));
        EXPECT_EQ (c.expectedLongest, valueOf (record, "clipped_run_longest_samples"));
        ASSERT_EQ (c.severities.size(), record.issues.size());
        for (size_t i = 0; i < c.severities.size(); ++i)
        {
            EXPECT_EQ (c.severities[i], record.issues[i].severity);
            // Issue i is expected to start at burst i's start frame; this holds because every case
            // lists its bursts in ascending order.
            EXPECT_DOUBLE_EQ (static_cast<double> (c.runs[i].start) / rate, record.issues[i].startSec);
        }
    }
}

// A run is held at one rail: clipped samples that swing between +full scale and -full scale
// are a waveform passing through both peaks, not a signal stuck at the clip level. A tone at a
// quarter of the rate sampled at +-0.997 (+,+,-,- or +,-,+,-) must not read as one long run.
TEST (ClippingAnalyzer, ARunKeepsOneSign)
{
    struct Case
    {
        const char* name;
        std::vector<float> pattern; // repeated from frame 100 for `frames` samples
        size_t frames;
        int expectedCount;
        int expectedLongest;
    };
    // A three-sample plateau on each rail counts as separate runs: 600 / 3 = 200 runs of 3. Two
    // per rail, or alternating, never reaches three of one sign. "Twelve up, four down" repeats 16
    // frames ten times, each with a run of 12 and a run of 4, giving 20 runs with a longest of 12.
    const Case cases[] = {
        { "alternating every sample", { 0.997f, -0.997f }, 4000, 0, 0 },
        { "quarter-rate tone at 45 degrees: two per rail", { 0.997f, 0.997f, -0.997f, -0.997f }, 4000, 0, 0 },
        { "three per rail, then the other rail", { 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f }, 600, 200, 3 },
        { "same sign throughout", { 0.997f }, 4000, 1, 4000 },
        { "same sign, negative", { -0.997f }, 4000, 1, 4000 },
        { "twelve up, four down", { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1 }, 160, 20, 12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The 200 frames of padding leave 100 silent frames before and after the pattern, so no
        // run touches either end of the buffer.
        std::vector<float> samples (c.frames + 200, 0.0f);
        for (size_t i = 0; i < c.frames; ++i)
            samples[100 + i] = c.pattern[i % c.pattern.size()];

        // Blocks of 1 and 7 cut runs at many points and 65536 holds the whole buffer, so the sign
        // and length of a run must carry across block boundaries.
        for (int blockSize : { 1, 7, 65536 })
        {
            SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
            ClippingAnalyzer analyzer;
            const auto record = analyse (analyzer, monoAudio (samples), blockSize);
            EXPECT_EQ (c.expectedCount, valueOf (record, "clipped_run_count"));
            EXPECT_EQ (c.expectedLongest, valueOf (record, "clipped_run_longest_samples"));
            // Taking the min against maxRunIssues keeps the expected marker count right for any
            // case whose run count could reach the cap.
            ASSERT_EQ (static_cast<size_t> (std::min (c.expectedCount, ClippingAnalyzer::maxRunIssues)),
                       record.issues.size());
            if (c.expectedCount > 0)
            {
                // The first run starts where the pattern does; the next one right after it.
                EXPECT_DOUBLE_EQ (100.0 / rate, record.issues[0].startSec);
                EXPECT_EQ (runNote ("L", c.expectedLongest), record.issues[0].note);
                if (c.expectedCount > 1)
                    EXPECT_DOUBLE_EQ (record.issues[0].endSec, record.issues[1].startSec);
            }
        }
    }
}

// 256-frame blocks put the run at 990..999 inside the last, shortened block (768..999). It is
// still open when the audio ends, so finalise must book it with endSec at the total frame count,
// 1000 / rate.
TEST (ClippingAnalyzer, RunOpenAtTheEndIsBookedAtFinaliseUpToTheEndOfTheFile)
{
    ClippingAnalyzer analyzer;
    const auto record = analyse (analyzer, monoAudio (withRuns (1000, { { 10, 3 }, { 990, 10 } })), 256);
    EXPECT_EQ (2.0, valueOf (record, "clipped_run_count"));
    EXPECT_EQ (10.0, valueOf (record, "clipped_run_longest_samples"));
    ASSERT_EQ (2u, record.issues.size());
    EXPECT_DOUBLE_EQ (990.0 / rate, record.issues[1].startSec);
    EXPECT_DOUBLE_EQ (1000.0 / rate, record.issues[1].endSec);
}

TEST (ClippingAnalyzer, MoreThanTwoHundredRunsAreCountedWithOneSummaryIssue)
{
    // 250 runs of 3 samples, one every 10 frames.
    std::vector<Burst> runs;
    for (size_t i = 0; i < 250; ++i)
        runs.push_back ({ 10 * i + 5, 3 });

    ClippingAnalyzer analyzer;
    const auto record = analyse (analyzer, monoAudio (withRuns (2600, runs)), 512);
    EXPECT_EQ (250.0, valueOf (record, "clipped_run_count"));
    EXPECT_EQ (3.0, valueOf (record, "clipped_run_longest_samples"));
    // The count covers all 250 runs, but only the first 200 become clippedRun markers, followed by
    // one summary issue: 201 in all.
    ASSERT_EQ (201u, record.issues.size());

    for (size_t i = 0; i < 200; ++i)
        EXPECT_EQ (IssueType::clippedRun, record.issues[i].type) << i;

    const auto& last = record.issues[199];
    // Issue 199 is the 200th run, at frames 1995..1997, so it ends at 1998 / rate.
    EXPECT_DOUBLE_EQ ((10.0 * 199 + 5 + 3) / rate, last.endSec);

    const auto& summary = record.issues[200];
    EXPECT_EQ (IssueType::other, summary.type);
    EXPECT_EQ (Severity::info, summary.severity);
    EXPECT_FLOAT_EQ (1.0f, summary.confidence);
    // The summary is a zero-length span at the end of the last marker, and its note gives the
    // hidden count, 250 − 200 = 50.
    EXPECT_DOUBLE_EQ (last.endSec, summary.startSec);
    EXPECT_DOUBLE_EQ (last.endSec, summary.endSec);
    EXPECT_EQ ("50 further clipped runs not shown as markers", summary.note);
}

// At exactly 200 runs the cap is reached but nothing is hidden, so no summary is added and the
// last issue is still a run.
TEST (ClippingAnalyzer, ExactlyTwoHundredRunsNeedNoSummary)
{
    std::vector<Burst> runs;
    for (size_t i = 0; i < 200; ++i)
        runs.push_back ({ 10 * i + 5, 3 });

    ClippingAnalyzer analyzer;
    const auto record = analyse (analyzer, monoAudio (withRuns (2100, runs)));
    EXPECT_EQ (200.0, valueOf (record, "clipped_run_count"));
    ASSERT_EQ (200u, record.issues.size());
    EXPECT_EQ (IssueType::clippedRun, record.issues.back().type);
}

// The 40-sample run at frame 3000 is the 211th run and gets no marker, yet it must still set the
// longest to 40; 211 − 200 = 11 runs go into the summary note.
TEST (ClippingAnalyzer, LongestRunCountsRunsBeyondTheIssueLimit)
{
    std::vector<Burst> runs;
    for (size_t i = 0; i < 210; ++i)
        runs.push_back ({ 10 * i + 5, 3 });
    runs.push_back ({ 3000, 40 });

    ClippingAnalyzer analyzer;
    const auto record = analyse (analyzer, monoAudio (withRuns (3100, runs)));
    EXPECT_EQ (211.0, valueOf (record, "clipped_run_count"));
    EXPECT_EQ (40.0, valueOf (record, "clipped_run_longest_samples"));
    ASSERT_EQ (201u, record.issues.size());
    EXPECT_EQ ("11 further clipped runs not shown as markers", record.issues.back().note);
}

// 200-frame blocks put the runs of L (100..103), R (50..54) and ch3 (10..15) in the first block,
// while ch4's run (595..599) is still open at the end. R's run comes second although it starts
// earliest, because issues within a block are booked channel by channel.
TEST (ClippingAnalyzer, ChannelsAreFollowedSeparatelyAndNamed)
{
    TestAudio audio;
    audio.sampleRate = rate;
    audio.channels.push_back (withRuns (600, { { 100, 4 } }));
    audio.channels.push_back (withRuns (600, { { 50, 5, -1.0f } }));
    audio.channels.push_back (withRuns (600, { { 10, 6 } }));
    audio.channels.push_back (withRuns (600, { { 595, 5 } }));
    // A run that alternates between channels is no run in either.
    audio.channels[0][300] = audio.channels[1][301] = audio.channels[0][302] = 1.0f;

    ClippingAnalyzer analyzer;
    const auto record = analyse (analyzer, audio, 200);
    EXPECT_EQ (4.0, valueOf (record, "clipped_run_count"));
    ASSERT_EQ (4u, record.issues.size());
    // Channel by channel within a block; open runs at the end in channel order.
    EXPECT_EQ (runNote ("L", 4), record.issues[0].note);
    EXPECT_EQ (runNote ("R", 5), record.issues[1].note);
    EXPECT_EQ (runNote ("ch3", 6), record.issues[2].note);
    EXPECT_EQ (runNote ("ch4", 5), record.issues[3].note);
    EXPECT_DOUBLE_EQ (50.0 / rate, record.issues[1].startSec);
}

// The channel count given to prepare limits which channels are read: prepared for one channel,
// only L's run at 100 counts although the audio has two.
TEST (ClippingAnalyzer, OnlyChannelsBothHaveAreRead)
{
    TestAudio audio;
    audio.sampleRate = rate;
    audio.channels.push_back (withRuns (500, { { 100, 4 } }));
    audio.channels.push_back (withRuns (500, { { 200, 4 } }));

    ClippingAnalyzer mono;
    mono.prepare (rate, 1);
    feedBlocks (mono, audio, 128);
    TrackRecord record;
    mono.finalise (record);
    EXPECT_EQ (1.0, valueOf (record, "clipped_run_count"));

    ClippingAnalyzer none;
    // A negative channel count reads no channel at all, leaving a zero count and no issues.
    none.prepare (rate, -2);
    feedBlocks (none, audio, 128);
    TrackRecord empty;
    none.finalise (empty);
    EXPECT_EQ (0.0, valueOf (empty, "clipped_run_count"));
    EXPECT_TRUE (empty.issues.empty());

    // A block with fewer channels than prepared leaves the missing channel's run open.
    ClippingAnalyzer stereo;
    stereo.prepare (rate, 2);
    // The single fed channel's run at 90..99 reaches the end of the 100-frame block and is counted
    // once at finalise; the absent second channel adds nothing.
    feedBlocks (stereo, monoAudio (withRuns (100, { { 90, 10 } })), 100);
    TrackRecord partial;
    stereo.finalise (partial);
    EXPECT_EQ (1.0, valueOf (partial, "clipped_run_count"));
}

// Frame 480 at the 48 kHz fallback and frame 441 at 44.1 kHz both map to 0.01 s. So a rate of 0,
// below 0 or NaN falls back to 48 kHz, while a valid rate is used as given.
TEST (ClippingAnalyzer, TimesUseTheDefaultRateWhenTheRateIsNotAboveZero)
{
    for (const double badRate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (badRate);
        ClippingAnalyzer analyzer;
        const auto record = analyse (analyzer, monoAudio (withRuns (1000, { { 480, 3 } }), badRate));
        ASSERT_EQ (1u, record.issues.size());
        EXPECT_DOUBLE_EQ (0.01, record.issues[0].startSec);
    }

    ClippingAnalyzer at44k;
    const auto record = analyse (at44k, monoAudio (withRuns (1000, { { 441, 3 } }), 44100.0));
    ASSERT_EQ (1u, record.issues.size());
    EXPECT_DOUBLE_EQ (0.01, record.issues[0].startSec);
}

TEST (ClippingAnalyzer, NonFiniteSamplesCountAsZero)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    auto samples = withRuns (1000, { { 100, 7 }, { 300, 4 }, { 500, 3 } });
    samples[103] = nan;  // splits 100..106 into 3 + 3
    samples[302] = inf;  // splits 300..303 into 2 + 1: nothing
    samples[600] = -inf; // alone: nothing
    // Two NaNs in silence read as zero and add nothing.
    samples[700] = samples[701] = nan;

    ClippingAnalyzer analyzer;
    const auto record = analyse (analyzer, monoAudio (samples), 64);
    // Only the two halves of the first run and the untouched run at 500 remain: NaN and ±inf read
    // as 0, so they break a run and can never start or extend one.
    EXPECT_EQ (3.0, valueOf (record, "clipped_run_count"));
    EXPECT_EQ (3.0, valueOf (record, "clipped_run_longest_samples"));
    ASSERT_EQ (3u, record.issues.size());
    EXPECT_DOUBLE_EQ (100.0 / rate, record.issues[0].startSec);
    EXPECT_DOUBLE_EQ (104.0 / rate, record.issues[1].startSec);
    EXPECT_DOUBLE_EQ (500.0 / rate, record.issues[2].startSec);
}

// A zero-frame buffer and a zero-channel buffer go straight to process before any audio. Neither
// may fail or count anything, and the 10000 silent frames that follow add nothing.
TEST (ClippingAnalyzer, SilenceAndEmptyBlocksGiveNothing)
{
    ClippingAnalyzer analyzer;
    analyzer.prepare (rate, 2);
    juce::AudioBuffer<float> noFrames (2, 0);
    analyzer.process (noFrames, 0);
    juce::AudioBuffer<float> noChannels (0, 64);
    analyzer.process (noChannels, 0);
    feedBlocks (analyzer, monoAudio (test::silence (10000)), 4096);
    TrackRecord record;
    analyzer.finalise (record);
    EXPECT_EQ (0.0, valueOf (record, "clipped_run_count"));
    EXPECT_EQ (0.0, valueOf (record, "clipped_run_longest_samples"));
    EXPECT_TRUE (record.issues.empty());
}

// finalise appends instead of clearing, so an issue already in the record keeps index 0.
TEST (ClippingAnalyzer, IssuesAreAppendedAfterThoseAlreadyInTheRecord)
{
    ClippingAnalyzer analyzer;
    analyzer.prepare (rate, 1);
    feedBlocks (analyzer, monoAudio (withRuns (100, { { 10, 3 } })), 100);
    TrackRecord record;
    Issue earlier;
    earlier.note = "earlier";
    record.issues.push_back (earlier);
    analyzer.finalise (record);
    ASSERT_EQ (2u, record.issues.size());
    EXPECT_EQ ("earlier", record.issues[0].note);
    EXPECT_EQ (IssueType::clippedRun, record.issues[1].type);
}

// The first feed leaves a booked run (10..12) and an open one (95..99). The later analyse call
// must drop both, so only the new run at frame 0 is reported.
TEST (ClippingAnalyzer, PrepareAgainStartsAfresh)
{
    ClippingAnalyzer analyzer;
    analyzer.prepare (rate, 1);
    // Leaves an open run and a booked one behind.
    feedBlocks (analyzer, monoAudio (withRuns (100, { { 10, 3 }, { 95, 5 } })), 100);

    const auto record = analyse (analyzer, monoAudio (withRuns (100, { { 0, 4 } })));
    EXPECT_EQ (1.0, valueOf (record, "clipped_run_count"));
    EXPECT_EQ (4.0, valueOf (record, "clipped_run_longest_samples"));
    ASSERT_EQ (1u, record.issues.size());
    EXPECT_DOUBLE_EQ (0.0, record.issues[0].startSec);
}

// Stereo material with runs of many lengths every `spacing` frames, one straddling the block
// boundaries of the sizes tested (64, 100 and 4096 all split 4090..4109), one still open at the
// end of each channel. The result must not depend on how the file is cut.
TestAudio variedRuns (size_t spacing)
{
    // 12000 frames per channel at 44.1 kHz.
    constexpr size_t frames = 12000;
    // A fixed seed keeps run lengths reproducible, so every block size sees identical audio.
    std::mt19937 rng (20261213u);
    std::uniform_int_distribution<size_t> length (1, 15);
    TestAudio audio;
    audio.sampleRate = 44100.0;
    for (size_t c = 0; c < 2; ++c)
    {
        auto samples = test::whiteNoise (frames, static_cast<uint32_t> (7 + c), -1.0);
        // Channel 1 starts 7 frames later and steps 13 frames further, so the two channels' runs
        // fall at different frames.
        for (size_t p = 50 + 7 * c; p + 30 < frames; p += spacing + 13 * c)
        {
            // Runs that could reach into 4090..4109 are skipped, keeping that stretch free for the
            // straddling run written after the loop.
            if (p + 20 > 4090 && p < 4110)
                continue;
            // The rail is chosen from p / spacing, giving a mix of positive and negative runs.
            const float level = (p / spacing) % 2 == 0 ? 1.0f : -1.0f;
            // Lengths of 1 to 15 include runs too short to count, and all stay below the 20-sample
            // straddling run the test expects to be the longest.
            std::fill_n (samples.begin() + static_cast<std::ptrdiff_t> (p), length (rng), level);
        }
        // The last 9 frames of L and 10 of R are full scale, so each channel ends inside an open
        // run.
        std::fill (samples.end() - static_cast<std::ptrdiff_t> (9 + c), samples.end(), 1.0f);
        audio.channels.push_back (std::move (samples));
    }
    // L's frames 4090..4109 form one 20-sample run that crosses block edges at 4096 (a multiple of
    // 64 and 4096) and 4100 (a multiple of 100).
    std::fill_n (audio.channels[0].begin() + 4090, 20, 1.0f);
    return audio;
}

// Orders by start time, then by note, so two orderings of the same issues compare equal;
// stable_sort keeps fully equal issues in input order.
std::vector<Issue> sortedByTime (std::vector<Issue> issues)
{
    std::stable_sort (issues.begin(), issues.end(), [] (const Issue& a, const Issue& b) {
        return a.startSec != b.startSec ? a.startSec < b.startSec : a.note < b.note;
    });
    return issues;
}

class ClippingBlockSizes : public ::testing::TestWithParam<int>
{
};

TEST_P (ClippingBlockSizes, SameRunsWhateverTheBlockSize)
{
    // About 150 runs: every one is marked, so the markers must match one for one.
    const auto audio = variedRuns (130);

    ClippingAnalyzer whole;
    // The whole file in one block is the reference the parametrised block size is compared
    // against.
    const auto reference = analyse (whole, audio, audio.numFrames());
    ClippingAnalyzer cut;
    const auto record = analyse (cut, audio, GetParam());

    const auto count = valueOf (reference, "clipped_run_count");
    // Between 100 and 200 runs keeps every run under the marker cap, so the two marker lists can
    // be matched one for one.
    ASSERT_GT (count, 100.0);
    ASSERT_LT (count, 200.0);
    EXPECT_EQ (20.0, valueOf (reference, "clipped_run_longest_samples"));
    EXPECT_EQ (count, valueOf (record, "clipped_run_count"));
    EXPECT_EQ (20.0, valueOf (record, "clipped_run_longest_samples"));
    // With no summary issue, the reference has exactly one marker per counted run.
    EXPECT_EQ (static_cast<size_t> (count), reference.issues.size());

    // Within a block issues are booked channel by channel, so only the order may differ.
    const auto expected = sortedByTime (reference.issues);
    const auto actual = sortedByTime (record.issues);
    ASSERT_EQ (expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // Exact equality is expected, since both sides derive times from the same frames and rate.
        EXPECT_EQ (expected[i].startSec, actual[i].startSec) << i;
        EXPECT_EQ (expected[i].endSec, actual[i].endSec) << i;
        EXPECT_EQ (expected[i].severity, actual[i].severity) << i;
        EXPECT_EQ (expected[i].note, actual[i].note) << i;
    }

    // The run across the block boundaries is one run from its first sample.
    const auto straddling = std::find_if (record.issues.begin(), record.issues.end(),
                                          [] (const Issue& i) { return i.note == runNote ("L", 20); });
    ASSERT_NE (record.issues.end(), straddling);
    // A start at 4090 shows the run is not restarted at a block edge; the end at 4110 is one past
    // its 20th frame.
    EXPECT_DOUBLE_EQ (4090.0 / 44100.0, straddling->startSec);
    EXPECT_DOUBLE_EQ (4110.0 / 44100.0, straddling->endSec);

    // The runs open at the end reach the end of the file.
    EXPECT_EQ (1, std::count_if (record.issues.begin(), record.issues.end(), [] (const Issue& i) {
                   return i.note == runNote ("R", 10) && i.endSec == 12000.0 / 44100.0;
               }));
}

TEST_P (ClippingBlockSizes, SameCountsBeyondTheIssueLimit)
{
    // Spacing 25 gives well over 300 runs, so both analyses pass the cap.
    const auto audio = variedRuns (25);

    ClippingAnalyzer whole;
    const auto reference = analyse (whole, audio, audio.numFrames());
    ClippingAnalyzer cut;
    const auto record = analyse (cut, audio, GetParam());

    ASSERT_GT (valueOf (reference, "clipped_run_count"), 300.0);
    EXPECT_EQ (valueOf (reference, "clipped_run_count"), valueOf (record, "clipped_run_count"));
    EXPECT_EQ (valueOf (reference, "clipped_run_longest_samples"),
               valueOf (record, "clipped_run_longest_samples"));
    // 200 markers plus the summary; the summary's note holds the hidden count, so matching it
    // compares the overflow too.
    ASSERT_EQ (201u, record.issues.size());
    EXPECT_EQ (reference.issues.back().note, record.issues.back().note);
}

// Sizes 1, 2, 3 and 7 cut runs at many points, 64, 100 and 4096 split the straddling run, and
// 65536 exceeds the file and gives one block.
INSTANTIATE_TEST_SUITE_P (ClippingAnalyzer, ClippingBlockSizes, ::testing::Values (1, 2, 3, 7, 64, 100, 4096, 65536));

} // namespace
} // namespace kst
