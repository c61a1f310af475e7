/*
 * Exercises SilenceAnalyzer by building synthetic clips from constant levels, silence, tones and
 * noise, running them through the harness's analyse and checking the five measurements and the
 * issue list in the returned TrackRecord. The cases cover the silence threshold on sample
 * magnitude, head and tail silence in seconds, the abrupt-end check on the peak of the final 5 ms,
 * and fade detection on 100 ms envelope blocks within a 2 s window. They also cover empty, tiny,
 * non-finite and bad-rate input. The last suite requires identical results whatever block size the
 * harness feeds.
 */
#include "analysis/analyzers/SilenceAnalyzer.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kst
{
namespace
{

using test::analyse;
using test::TestAudio;
using test::valueOf;

// Default rate for audioOf; expected times below are frame counts divided by it, so 4800 frames
// are 0.1 s.
constexpr double rate = 48000.0;
constexpr double timeTolerance = 1.0e-9; // s

/** A constant (DC) stretch at this level in dBFS; 0 samples for "silent". */
std::vector<float> level (size_t frames, double db)
{
    // The gain comes from the harness's dB conversion, so -20 dBFS puts 0.1 in every frame.
    return std::vector<float> (frames, static_cast<float> (test::dbToGain (db)));
}

// Writes the raw value unchanged, for cases that need an exact magnitude, a negative sign, NaN or
// infinity.
std::vector<float> constant (size_t frames, float value)
{
    return std::vector<float> (frames, value);
}

// Joins the parts end to end in order, so offsets add up: silence(72000) followed by 48000 loud
// frames puts the loud stretch at frames 72000 to 119999.
std::vector<float> concat (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

// Each inner vector is one channel, and the tests keep channels the same length.
TestAudio audioOf (std::vector<std::vector<float>> channels, double sampleRate = rate)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    audio.channels = std::move (channels);
    return audio;
}

// Builds a fresh analyzer for each call, so no state carries over between cases;
// PrepareStartsAfresh is the only test that reuses one.
TrackRecord analyseSilence (const TestAudio& audio, int blockSize = 65536)
{
    SilenceAnalyzer analyzer;
    return analyse (analyzer, audio, blockSize);
}

// The measurements must come in this fixed order with these units, because the block-size suite
// compares them by index rather than by id.
TEST (SilenceAnalyzer, NameAndMeasurementOrder)
{
    SilenceAnalyzer analyzer;
    EXPECT_STREQ (analyzer.name(), "silence");
    EXPECT_FALSE (analyzer.wantsSecondPass());

    const auto record = analyseSilence (audioOf ({ level (4800, -20.0) }));
    ASSERT_EQ (record.measurements.size(), 5u);
    const char* ids[] = { "head_silence_sec", "tail_silence_sec", "abrupt_end", "fade_in", "fade_out" };
    const char* units[] = { "s", "s", "", "", "" };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (record.measurements[i].id, ids[i]);
        EXPECT_EQ (record.measurements[i].unit, units[i]);
    }
}

TEST (SilenceAnalyzer, HeadAndTailSilence)
{
    const double pi = std::numbers::pi;
    struct Case
    {
        const char* name;
        TestAudio audio;
        double head;
        double tail;
    };
    // Expected times are silent frames divided by the rate: 72000/48000 = 1.5 s and 24000/48000 =
    // 0.5 s. The impulse at frame 24000 of 48001 leaves 24000 frames on each side, 0.5 s each. In
    // the second-channel case, 12000 and 36000 frames give 0.25 s and 0.75 s, so a frame is loud
    // if any channel is loud.
    const std::vector<Case> cases {
        { "silence 1.5 s, tone, silence 0.5 s",
          audioOf ({ concat ({ test::silence (72000), level (48000, -20.0), test::silence (24000) }) }), 1.5, 0.5 },
        { "cosine from the first frame to the last", audioOf ({ test::sine (1000.0, rate, 96000, -6.0, pi / 2.0) }), 0.0,
          0.0 },
        { "single loud frame in the middle", audioOf ({ test::impulses (48001, { 24000 }, 0.5f) }), 0.5, 0.5 },
        { "loud only in the second channel",
          audioOf (
              { test::silence (96000), concat ({ test::silence (12000), level (48000, -40.0), test::silence (36000) }) }),
          0.25, 0.75 },
        { "44.1 kHz", audioOf ({ concat ({ test::silence (44100), level (44100, -10.0), test::silence (22050) }) }, 44100.0),
          1.0, 0.5 },
        { "negative samples count by magnitude",
          audioOf ({ concat ({ test::silence (4800), constant (4800, -0.5f), test::silence (9600) }) }), 0.1, 0.2 },
        { "exactly 1e-4 is silent",
          audioOf ({ concat ({ constant (4800, 1.0e-4f), level (4800, -6.0), constant (9600, -1.0e-4f) }) }), 0.1, 0.2 },
        { "just above 1e-4 is loud",
          audioOf ({ concat ({ constant (4800, 1.0001e-4f), level (4800, -6.0), constant (9600, -1.0001e-4f) }) }), 0.0,
          0.0 },
    };

    // The last two cases bracket the threshold: a magnitude of exactly 1e-4, of either sign,
    // counts as silent, while 1.0001e-4 counts as loud and drops head and tail to zero.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto record = analyseSilence (c.audio);
        EXPECT_NEAR (valueOf (record, "head_silence_sec"), c.head, timeTolerance);
        EXPECT_NEAR (valueOf (record, "tail_silence_sec"), c.tail, timeTolerance);
    }
}

TEST (SilenceAnalyzer, MusicThatStopsDeadEndsAbruptly)
{
    // 1.5 s of digital silence, then a tone at -6 dBFS that stops at full level.
    const auto audio = audioOf ({ concat ({ test::silence (72000), test::sine (1000.0, rate, 96000, -6.0, 0.5) }) });
    const auto record = analyseSilence (audio);

    // 72000 silent frames give the 1.5 s head; the tone runs to the last frame, so the tail is
    // exactly zero.
    EXPECT_NEAR (valueOf (record, "head_silence_sec"), 1.5, timeTolerance);
    EXPECT_EQ (valueOf (record, "tail_silence_sec"), 0.0);
    EXPECT_EQ (valueOf (record, "abrupt_end"), 1.0);

    ASSERT_EQ (record.issues.size(), 1u);
    const auto& issue = record.issues[0];
    EXPECT_EQ (issue.type, IssueType::other);
    EXPECT_EQ (issue.severity, Severity::warning);
    EXPECT_FLOAT_EQ (issue.confidence, 1.0f);
    // The issue brackets the final 5 ms: 168000 frames / 48000 = 3.5 s, and 3.5 - 0.005 = 3.495 s.
    EXPECT_NEAR (issue.endSec, 3.5, timeTolerance);
    EXPECT_NEAR (issue.startSec, 3.495, timeTolerance);
    EXPECT_TRUE (issue.note.startsWith ("abrupt end: ")) << issue.note;
    EXPECT_TRUE (issue.note.endsWith (" dBFS in final 5 ms")) << issue.note;
    // Peak of the last 5 ms of the tone is close to -6 dBFS.
    const double db = issue.note.fromFirstOccurrenceOf ("abrupt end: ", false, false).getDoubleValue();
    EXPECT_NEAR (db, -6.0, 0.05);
}

TEST (SilenceAnalyzer, AbruptEndThresholdAndNote)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        double abrupt;
        const char* note; // nullptr: no issue
    };
    // The peak of the final 240 frames (5 ms) decides: -31 dBFS is not abrupt and -29 dBFS is, so
    // the limit lies between them, and the note prints that peak with two decimals. In the third
    // case the last -6 dBFS frame sits 288 frames (6 ms) before the end, outside the window. In
    // the fourth case a single -3 dBFS frame 240 frames from the end lies inside it. Full scale
    // -1.0 reads as 0.00 dBFS by magnitude.
    const std::vector<Case> cases {
        { "last 5 ms at -31 dBFS", concat ({ level (48000, -6.0), level (240, -31.0) }), 0.0, nullptr },
        { "last 5 ms at -29 dBFS", concat ({ level (48000, -60.0), level (240, -29.0) }), 1.0,
          "abrupt end: -29.00 dBFS in final 5 ms" },
        { "a loud frame 6 ms before the end is outside the window",
          concat ({ level (48000, -6.0), level (48, -40.0), level (240, -40.0) }), 0.0, nullptr },
        { "one loud frame just inside the last 5 ms",
          concat ({ test::silence (48000), level (1, -3.0), test::silence (239) }), 1.0,
          "abrupt end: -3.00 dBFS in final 5 ms" },
        { "full scale", concat ({ test::silence (100), constant (4800, -1.0f) }), 1.0,
          "abrupt end: 0.00 dBFS in final 5 ms" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto record = analyseSilence (audioOf ({ c.samples }));
        EXPECT_EQ (valueOf (record, "abrupt_end"), c.abrupt);
        if (c.note == nullptr)
        {
            EXPECT_TRUE (record.issues.empty());
            continue;
        }
        ASSERT_EQ (record.issues.size(), 1u);
        EXPECT_EQ (record.issues[0].note, juce::String (c.note));
        // The issue spans the last 5 ms; for example, 48240 frames run from 1.0 s to 1.005 s.
        const double duration = static_cast<double> (c.samples.size()) / rate;
        EXPECT_NEAR (record.issues[0].endSec, duration, timeTolerance);
        EXPECT_NEAR (record.issues[0].startSec, duration - 0.005, timeTolerance);
    }
}

TEST (SilenceAnalyzer, FadeOutIsNotAbrupt)
{
    // 3 s of tone, then a linear fade to nothing over 3 s.
    auto samples = test::sine (1000.0, rate, 288000, -6.0);
    // Gain falls linearly from 1 at frame 144000 to 0 on the last frame. The final 240 frames
    // therefore carry at most 240/144000 of the -6 dBFS tone, roughly -62 dBFS, well under the
    // abrupt limit.
    for (size_t i = 144000; i < samples.size(); ++i)
        samples[i] *= static_cast<float> (static_cast<double> (samples.size() - 1 - i) / 144000.0);

    const auto record = analyseSilence (audioOf ({ samples, samples }));
    EXPECT_EQ (valueOf (record, "abrupt_end"), 0.0);
    EXPECT_TRUE (record.issues.empty());
    EXPECT_EQ (valueOf (record, "fade_out"), 1.0);
    EXPECT_EQ (valueOf (record, "fade_in"), 0.0);
    // Only frames very close to the end fall under 1e-4, so the tail stays short.
    EXPECT_LT (valueOf (record, "tail_silence_sec"), 0.01);
}

TEST (SilenceAnalyzer, FadeDetection)
{
    // Steps of (frames, dBFS) on 4800-frame (100 ms) envelope blocks; silence is -infinity.
    const double off = -std::numeric_limits<double>::infinity();
    using Steps = std::vector<std::pair<size_t, double>>;
    struct Case
    {
        const char* name;
        Steps steps; // as a fade in; reversed for the matching fade out
        double fade;
    };
    // Blocks are 4800 frames, so 24000 silent frames fill blocks 0 to 4 and the first audible
    // block is block 5. The 2 s window covers 20 blocks from there, blocks 5 to 24. A -10 dBFS
    // block starting at 24000+4800+86400 = 115200 is block 24 and makes a fade; one starting at
    // 120000 is block 25 and does not. A 12 dB rise passes but 9 dB does not, and window peaks of
    // -33 or -35 dBFS are too quiet.
    const std::vector<Case> cases {
        { "starts at full level", { { 96000, -1.0 } }, 0.0 },
        { "first block 12 dB below the loudest within 2 s", { { 24000, off }, { 4800, -32.0 }, { 91200, -20.0 } }, 1.0 },
        { "first block 9 dB below: not a fade", { { 4800, -29.0 }, { 91200, -20.0 } }, 0.0 },
        { "loudest block within the window below -30 dBFS", { { 4800, -45.0 }, { 91200, -33.0 } }, 0.0 },
        { "loud part only after the 2 s window", { { 4800, -45.0 }, { 91200, -35.0 }, { 48000, 0.0 } }, 0.0 },
        { "loud part in the window's last block", { { 24000, off }, { 4800, -45.0 }, { 86400, -40.0 }, { 4800, -10.0 } }, 1.0 },
        { "loud part one block after the window", { { 24000, off }, { 4800, -45.0 }, { 91200, -40.0 }, { 4800, -10.0 } }, 0.0 },
        { "single block file", { { 4800, -6.0 } }, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> samples;
        for (const auto& [frames, db] : c.steps)
        {
            // Steps marked off become zero samples instead of going through level.
            const auto part = std::isinf (db) ? test::silence (frames) : level (frames, db);
            samples.insert (samples.end(), part.begin(), part.end());
        }

        const auto in = analyseSilence (audioOf ({ samples }));
        EXPECT_EQ (valueOf (in, "fade_in"), c.fade) << "fade in";

        // Every case totals whole 4800-frame blocks (for example 24000+4800+91200 = 120000), so
        // the reversed clip keeps the same block boundaries and mirrors the fade in as a fade out.
        const std::vector<float> reversed (samples.rbegin(), samples.rend());
        const auto out = analyseSilence (audioOf ({ reversed }));
        EXPECT_EQ (valueOf (out, "fade_out"), c.fade) << "fade out";
    }
}

// With no loud frame, head and tail each span the whole 96000 frames (2.0 s) rather than splitting
// them, and no abrupt end or fade is reported.
TEST (SilenceAnalyzer, AllSilentFileReportsItsDurationAsHeadAndTail)
{
    const auto record = analyseSilence (audioOf ({ test::silence (96000), test::silence (96000) }));
    EXPECT_NEAR (valueOf (record, "head_silence_sec"), 2.0, timeTolerance);
    EXPECT_NEAR (valueOf (record, "tail_silence_sec"), 2.0, timeTolerance);
    EXPECT_EQ (valueOf (record, "abrupt_end"), 0.0);
    EXPECT_EQ (valueOf (record, "fade_in"), 0.0);
    EXPECT_EQ (valueOf (record, "fade_out"), 0.0);
    EXPECT_TRUE (record.issues.empty());
}

TEST (SilenceAnalyzer, EmptyFileGivesZeros)
{
    // Two channels with no frames must still yield all five measurements, each zero, and no issue.
    const auto record = analyseSilence (audioOf ({ {}, {} }));
    for (const char* id : { "head_silence_sec", "tail_silence_sec", "abrupt_end", "fade_in", "fade_out" })
        EXPECT_EQ (valueOf (record, id), 0.0) << id;
    EXPECT_TRUE (record.issues.empty());
}

TEST (SilenceAnalyzer, FileShorterThanTheWindows)
{
    // 3 ms at -6 dBFS: shorter than the 5 ms end window and the 100 ms envelope block.
    const auto record = analyseSilence (audioOf ({ level (144, -6.0) }));
    EXPECT_EQ (valueOf (record, "head_silence_sec"), 0.0);
    EXPECT_EQ (valueOf (record, "tail_silence_sec"), 0.0);
    // 144 frames are 3 ms, so the whole clip is the end window and its -6 dBFS peak counts as
    // abrupt. The issue starts at 0 rather than at 0.003 - 0.005 = -0.002 s.
    EXPECT_EQ (valueOf (record, "abrupt_end"), 1.0);
    EXPECT_EQ (valueOf (record, "fade_in"), 0.0);
    EXPECT_EQ (valueOf (record, "fade_out"), 0.0);
    ASSERT_EQ (record.issues.size(), 1u);
    EXPECT_EQ (record.issues[0].startSec, 0.0); // not before the start of the file
    EXPECT_NEAR (record.issues[0].endSec, 0.003, timeTolerance);
    EXPECT_EQ (record.issues[0].note, "abrupt end: -6.00 dBFS in final 5 ms");

    // Three silent frames, then nothing more.
    const auto tiny = analyseSilence (audioOf ({ test::silence (3) }));
    // Three silent frames give 3/48000 s of head and of tail: the all-silent rule at its smallest,
    // with no abrupt end.
    EXPECT_NEAR (valueOf (tiny, "head_silence_sec"), 3.0 / rate, timeTolerance);
    EXPECT_NEAR (valueOf (tiny, "tail_silence_sec"), 3.0 / rate, timeTolerance);
    EXPECT_EQ (valueOf (tiny, "abrupt_end"), 0.0);
}

TEST (SilenceAnalyzer, RateNotAboveZeroCountsAs48k)
{
    for (double badRate : { 0.0, -44100.0, std::nan ("") })
    {
        SCOPED_TRACE (badRate);
        // For 0, a negative rate and NaN, times must match 48 kHz: 48000 silent frames give a 1.0
        // s head, and the 57600-frame clip ends at 1.2 s, where its -10 dBFS ending is reported as
        // abrupt.
        const auto record = analyseSilence (audioOf ({ concat ({ test::silence (48000), level (9600, -10.0) }) }, badRate));
        EXPECT_NEAR (valueOf (record, "head_silence_sec"), 1.0, timeTolerance);
        ASSERT_EQ (record.issues.size(), 1u);
        EXPECT_NEAR (record.issues[0].endSec, 1.2, timeTolerance);
    }
}

TEST (SilenceAnalyzer, NonFiniteSamplesCountAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Non-finite frames at both ends are silent; the loud tone between them sets head and tail.
    auto left = concat ({ constant (4800, nan), level (96000, -6.0), constant (9600, inf) });
    // NaN and both infinities count as silent, so head and tail come from the left tone alone:
    // 4800 frames = 0.1 s and 9600 frames = 0.2 s. Because the last 5 ms are non-finite, no abrupt
    // end is found.
    auto right = concat ({ constant (4800, -inf), test::silence (96000), constant (9600, nan) });
    const auto record = analyseSilence (audioOf ({ left, right }));
    EXPECT_NEAR (valueOf (record, "head_silence_sec"), 0.1, timeTolerance);
    EXPECT_NEAR (valueOf (record, "tail_silence_sec"), 0.2, timeTolerance);
    EXPECT_EQ (valueOf (record, "abrupt_end"), 0.0);
    EXPECT_TRUE (record.issues.empty());
    EXPECT_EQ (valueOf (record, "fade_in"), 0.0);
    EXPECT_EQ (valueOf (record, "fade_out"), 0.0);

    // A NaN inside the fade's first audible block does not hide its level.
    auto fade = concat ({ level (4800, -32.0), level (91200, -20.0) });
    // A single NaN at frame 10 of the -32 dBFS first block must not change that block's level, so
    // the 12 dB rise still reads as a fade in.
    fade[10] = nan;
    EXPECT_EQ (valueOf (analyseSilence (audioOf ({ fade })), "fade_in"), 1.0);
}

TEST (SilenceAnalyzer, PrepareStartsAfresh)
{
    SilenceAnalyzer analyzer;
    const auto loud = audioOf ({ concat ({ test::silence (4800), level (48000, -3.0) }) });
    const auto quiet = audioOf ({ concat ({ test::silence (9600), level (48000, -40.0), test::silence (4800) }) });
    // The first run ends at -3 dBFS. The second run on the same analyzer must match a fresh one on
    // the quiet clip, whose last 4800 frames are silent, and report no abrupt end, so nothing from
    // the first run may carry over.
    analyse (analyzer, loud);
    const auto second = analyse (analyzer, quiet);
    const auto fresh = analyseSilence (quiet);
    EXPECT_EQ (valueOf (second, "head_silence_sec"), valueOf (fresh, "head_silence_sec"));
    EXPECT_EQ (valueOf (second, "tail_silence_sec"), valueOf (fresh, "tail_silence_sec"));
    EXPECT_EQ (valueOf (second, "abrupt_end"), 0.0);
    EXPECT_TRUE (second.issues.empty());
}

/** A stereo file with every feature at once: leading silence, a fade in, a loud body, a fade
    out, trailing silence and an abrupt blip in the last 5 ms; lengths fit no block size. */
TestAudio everythingAudio()
{
    // Left is 30011 silent frames, 200003 body frames and 20101 silent frames, 250115 in all;
    // 30011/44100 is about 0.68 s, above the 0.6 s head bound checked later.
    std::vector<float> left = test::silence (30011);
    auto body = test::pinkNoise (200003, 5, -3.0);
    // Linear fade in over the first 60000 body frames, starting from gain 0.
    for (size_t i = 0; i < 60000; ++i)
        body[i] *= static_cast<float> (static_cast<double> (i) / 60000.0);
    // Linear fade out over the last 70000 body frames; the final body frame keeps gain 1/70000,
    // not zero.
    for (size_t i = body.size() - 70000; i < body.size(); ++i)
        body[i] *= static_cast<float> (static_cast<double> (body.size() - i) / 70000.0);
    left.insert (left.end(), body.begin(), body.end());
    const auto tail = test::silence (20101);
    left.insert (left.end(), tail.begin(), tail.end());
    // Right is -50 dBFS white noise with its first 40000 and last 30000 frames zeroed.
    auto right = test::whiteNoise (left.size(), 9, -50.0);
    std::fill (right.begin(), right.begin() + 40000, 0.0f);
    std::fill (right.end() - 30000, right.end(), 0.0f);
    // The 0.05 blip, about -26 dBFS, sits 100 frames from the end, inside the final 5 ms (about
    // 220 frames at 44.1 kHz). It sets abrupt_end and leaves exactly 99 silent frames as the tail.
    right[right.size() - 100] = 0.05f;
    return audioOf ({ left, right }, 44100.0);
}

class SilenceAnalyzerBlockSize : public ::testing::TestWithParam<int>
{
};

TEST_P (SilenceAnalyzerBlockSize, ResultsDoNotDependOnTheBlockSize)
{
    const auto audio = everythingAudio();
    // The reference feeds the whole clip as one block; each block size must match it exactly, not
    // within a tolerance.
    const auto reference = analyseSilence (audio, audio.numFrames());
    const auto record = analyseSilence (audio, GetParam());

    ASSERT_EQ (record.measurements.size(), reference.measurements.size());
    for (size_t i = 0; i < record.measurements.size(); ++i)
    {
        SCOPED_TRACE (reference.measurements[i].id);
        EXPECT_EQ (record.measurements[i].id, reference.measurements[i].id);
        EXPECT_EQ (record.measurements[i].value, reference.measurements[i].value);
    }
    ASSERT_EQ (record.issues.size(), reference.issues.size());
    ASSERT_EQ (record.issues.size(), 1u);
    EXPECT_EQ (record.issues[0].startSec, reference.issues[0].startSec);
    EXPECT_EQ (record.issues[0].endSec, reference.issues[0].endSec);
    EXPECT_EQ (record.issues[0].note, reference.issues[0].note);

    // The file itself: silent head and tail, a fade in, a fade out and the blip at the end.
    EXPECT_GT (valueOf (record, "head_silence_sec"), 0.6);
    EXPECT_NEAR (valueOf (record, "tail_silence_sec"), 99.0 / 44100.0, 1.0e-12);
    EXPECT_EQ (valueOf (record, "abrupt_end"), 1.0);
    EXPECT_EQ (valueOf (record, "fade_in"), 1.0);
    EXPECT_EQ (valueOf (record, "fade_out"), 1.0);
}

// The sizes include one-frame blocks, sizes that divide nothing evenly, 4410 (100 ms at 44.1 kHz),
// one frame more than that, and the 65536 default.
INSTANTIATE_TEST_SUITE_P (Blocks, SilenceAnalyzerBlockSize, ::testing::Values (1, 7, 220, 1000, 4410, 4411, 65536));

} // namespace
} // namespace kst
