/*
 * Tests HumAnalyzer, which looks for mains hum in the 50 Hz and 60 Hz harmonic families. It writes
 * hum_family, hum_level_db and hum_rel_db, and raises at most one track-wide hum issue. Helpers
 * build synthetic programmes from loud pink-noise and faint white-noise segments and add harmonic
 * hum to every channel. They also recompute the programme level the way the analyzer does, so the
 * relative level can be checked. Cases cover severity by level, ambiguous or missing hum,
 * programmes without quiet passages, digital silence, short files and partial frames, non-finite
 * samples and reuse of one analyzer.
 */
#include "analysis/analyzers/HumAnalyzer.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kst
{
namespace
{

using test::analyse;
using test::TestAudio;
using test::valueOf;

const std::vector<double> defaultHarmonics { 0.0, -6.0, -10.0 }; // dB relative to the level

/** A hum of `fundamental` with harmonics 1, 2, 3 ... at `levelDb` plus each relative level. */
std::vector<float> humTone (size_t frames, double sampleRate, double fundamental, double levelDb,
                            const std::vector<double>& harmonics = defaultHarmonics)
{
    std::vector<float> out (frames, 0.0f);
    // Entry h of the table sits at (h + 1) times the fundamental. For a 60 Hz fundamental the
    // default table gives 60, 120 and 180 Hz at 0, -6 and -10 dB relative to levelDb.
    for (size_t h = 0; h < harmonics.size(); ++h)
    {
        const auto tone = test::sine (fundamental * static_cast<double> (h + 1), sampleRate, frames, levelDb + harmonics[h]);
        for (size_t i = 0; i < frames; ++i)
            out[i] += tone[i];
    }
    return out;
}

void addInto (std::vector<float>& target, const std::vector<float>& x)
{
    // Stops at the shorter vector, so a longer x is cut off and a shorter one leaves the tail of
    // target unchanged.
    for (size_t i = 0; i < target.size() && i < x.size(); ++i)
        target[i] += x[i];
}

struct Segment
{
    double seconds;
    bool loud; ///< pink noise at -6 dBFS peak; otherwise faint white noise at -80 dBFS peak
};

/** Loud music-like noise with quiet passages; independent noise in each channel. */
TestAudio programme (double sampleRate, int numChannels, const std::vector<Segment>& segments, uint32_t seed = 1)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    for (int c = 0; c < numChannels; ++c)
    {
        std::vector<float> channel;
        // Each channel starts from its own seed, 100 apart, and each segment takes the next seed.
        // For a fixed seed this gives independent but repeatable noise per channel and per
        // segment.
        uint32_t s = seed + 100u * static_cast<uint32_t> (c);
        for (const auto& seg : segments)
        {
            // Segment lengths are rounded to whole samples; for example, 1.5 s at 44.1 kHz gives
            // 66150.
            const auto n = static_cast<size_t> (std::lround (seg.seconds * sampleRate));
            const auto part = seg.loud ? test::pinkNoise (n, s++, -6.0) : test::whiteNoise (n, s++, -80.0);
            channel.insert (channel.end(), part.begin(), part.end());
        }
        audio.channels.push_back (std::move (channel));
    }
    return audio;
}

void addToAllChannels (TestAudio& audio, const std::vector<float>& x)
{
    for (auto& channel : audio.channels)
        addInto (channel, x);
}

/** The programme level as the analyzer takes it: the mean square of the single-precision mono mix. */
double programmeLevelDb (const TestAudio& audio)
{
    double energy = 0.0;
    for (int i = 0; i < audio.numFrames(); ++i)
    {
        // The sum and the division stay in float before widening to double, so the result keeps
        // the same rounding as the hum_rel_db it is compared with to within 0.01 dB.
        float mono = 0.0f;
        for (const auto& channel : audio.channels)
            mono += channel[static_cast<size_t> (i)];
        mono /= static_cast<float> (audio.numChannels());
        energy += static_cast<double> (mono) * mono;
    }
    return 10.0 * std::log10 (energy / audio.numFrames());
}

// Loud, quiet, loud, quiet: five quiet half-second frames at every rate.
const std::vector<Segment> withQuietPassages { { 2.0, true }, { 1.0, false }, { 2.0, true }, { 1.5, false } };

juce::String expectedNote (int family, int strongestHz, double levelDb)
{
    // The level is printed with two decimals, for example -60.00. Callers pass the measured level,
    // not the nominal one from the case.
    return juce::String (family) + " Hz hum family - strongest component " + juce::String (strongestHz)
           + " Hz at " + juce::String (levelDb, 2)
           + " dBFS (mean over quiet passages; track-wide finding, marker shown at the head)";
}

TEST (HumAnalyzer, NameIsTheFixedText)
{
    EXPECT_STREQ (HumAnalyzer().name(), "hum");
}

TEST (HumAnalyzer, DetectsHumInQuietPassages)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        int channels;
        double fundamental;
        double levelDb;
        std::vector<double> harmonics;
        int family;
        int strongestHz;
        Severity severity;
    };
    // Levels of -45 and -48 dBFS raise a warning, while -58 to -62 dBFS raise info. In the last
    // two cases a higher harmonic is strongest, so family and strongest component differ, for
    // example a 50 Hz family led by 100 Hz.
    const Case cases[] {
        { "60 Hz at -60 dBFS, stereo", 48000.0, 2, 60.0, -60.0, defaultHarmonics, 60, 60, Severity::info },
        { "50 Hz at -60 dBFS, mono 44.1 kHz", 44100.0, 1, 50.0, -60.0, defaultHarmonics, 50, 50, Severity::info },
        { "60 Hz at -45 dBFS", 48000.0, 2, 60.0, -45.0, { 0.0, -6.0, -10.0 }, 60, 60, Severity::warning },
        { "50 Hz at -48 dBFS, 96 kHz", 96000.0, 2, 50.0, -48.0, defaultHarmonics, 50, 50, Severity::warning },
        { "50 Hz family led by 100 Hz", 48000.0, 2, 50.0, -58.0, { -8.0, 0.0, -10.0, -12.0 }, 50, 100, Severity::info },
        { "60 Hz family led by 180 Hz", 48000.0, 1, 60.0, -62.0, { -9.0, -6.0, 0.0 }, 60, 180, Severity::info },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto audio = programme (c.sampleRate, c.channels, withQuietPassages);
        addToAllChannels (audio, humTone (static_cast<size_t> (audio.numFrames()), c.sampleRate, c.fundamental, c.levelDb, c.harmonics));

        HumAnalyzer analyzer;
        const auto record = analyse (analyzer, audio);

        // The three ids are always written in this order with these units.
        ASSERT_EQ (record.measurements.size(), 3u);
        EXPECT_EQ (record.measurements[0].id, juce::String ("hum_family"));
        EXPECT_EQ (record.measurements[0].unit, juce::String ("Hz"));
        EXPECT_EQ (record.measurements[1].id, juce::String ("hum_level_db"));
        EXPECT_EQ (record.measurements[1].unit, juce::String ("dBFS"));
        EXPECT_EQ (record.measurements[2].id, juce::String ("hum_rel_db"));
        EXPECT_EQ (record.measurements[2].unit, juce::String ("dB"));

        const double level = valueOf (record, "hum_level_db");
        EXPECT_EQ (valueOf (record, "hum_family"), c.family);
        EXPECT_NEAR (level, c.levelDb, 0.05);
        // hum_rel_db is the hum level minus the whole-programme mean-square level of the mono mix.
        EXPECT_NEAR (valueOf (record, "hum_rel_db"), level - programmeLevelDb (audio), 0.01);

        ASSERT_EQ (record.issues.size(), 1u);
        const auto& issue = record.issues.front();
        EXPECT_EQ (issue.type, IssueType::hum);
        // A track-wide finding has start and end both at 0, which places its marker at the head.
        EXPECT_EQ (issue.startSec, 0.0);
        EXPECT_EQ (issue.endSec, 0.0);
        EXPECT_EQ (issue.severity, c.severity);
        EXPECT_FLOAT_EQ (issue.confidence, 0.8f);
        EXPECT_EQ (issue.note, expectedNote (c.family, c.strongestHz, level));
    }
}

TEST (HumAnalyzer, NoteTextForAMinusSixtyHum)
{
    auto audio = programme (48000.0, 2, withQuietPassages);
    addToAllChannels (audio, humTone (static_cast<size_t> (audio.numFrames()), 48000.0, 60.0, -60.0));
    HumAnalyzer analyzer;
    const auto record = analyse (analyzer, audio);
    ASSERT_EQ (record.issues.size(), 1u);
    EXPECT_EQ (record.issues.front().note,
               juce::String ("60 Hz hum family - strongest component 60 Hz at -60.00 dBFS (mean over quiet passages; "
                             "track-wide finding, marker shown at the head)"));
}

TEST (HumAnalyzer, RaisesNoIssueWithoutAClearHum)
{
    struct Case
    {
        const char* name;
        std::vector<Segment> segments;
        std::vector<std::pair<double, double>> hums; // (fundamental, level dBFS)
        double family;                               // NaN: not checked
        double levelAbove, levelBelow;
    };
    // NaN marks an unchecked family. std::isnan is needed because NaN never compares equal to
    // anything.
    const double any = std::nan ("");
    const std::vector<Segment> allLoud { { 5.0, true } };
    // Equal 50 and 60 Hz hum gives family 0 and no issue. All-loud audio still measures its -30
    // dBFS hum but raises no issue without quiet passages. A -75 dBFS hum is measured yet raises
    // no issue.
    const Case cases[] {
        { "clean noise", withQuietPassages, {}, any, -200.0, -90.0 },
        { "equal 50 and 60 Hz hum", withQuietPassages, { { 50.0, -60.0 }, { 60.0, -60.0 } }, 0.0, -60.1, -59.9 },
        { "no quiet passages", allLoud, { { 60.0, -30.0 } }, 60.0, -30.5, -29.5 },
        { "hum at -75 dBFS", withQuietPassages, { { 60.0, -75.0 } }, 60.0, -75.1, -74.9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Seed 3 gives noise that differs from the programmes in the other tests.
        auto audio = programme (48000.0, 2, c.segments, 3);
        for (const auto& [f, level] : c.hums)
            addToAllChannels (audio, humTone (static_cast<size_t> (audio.numFrames()), 48000.0, f, level));

        HumAnalyzer analyzer;
        const auto record = analyse (analyzer, audio);
        ASSERT_EQ (record.measurements.size(), 3u);
        if (! std::isnan (c.family))
        {
            EXPECT_EQ (valueOf (record, "hum_family"), c.family);
        }
        EXPECT_GT (valueOf (record, "hum_level_db"), c.levelAbove);
        EXPECT_LT (valueOf (record, "hum_level_db"), c.levelBelow);
        EXPECT_TRUE (record.issues.empty());
    }
}

// A hum more than 60 dB below a very loud programme is no finding even in quiet passages.
TEST (HumAnalyzer, HumFarBelowTheProgrammeRaisesNoIssue)
{
    TestAudio audio;
    audio.sampleRate = 48000.0;
    // Ten seconds of white noise at 0 dBFS peak are followed by one second at -80 dBFS. The -68
    // dBFS hum spans both, so it is measured in the quiet second yet lies more than 60 dB below
    // the programme level.
    auto mono = test::whiteNoise (10 * 48000, 5, 0.0);
    const auto quiet = test::whiteNoise (48000, 6, -80.0);
    mono.insert (mono.end(), quiet.begin(), quiet.end());
    addInto (mono, humTone (mono.size(), 48000.0, 60.0, -68.0));
    audio.channels.push_back (mono);

    HumAnalyzer analyzer;
    const auto record = analyse (analyzer, audio);
    EXPECT_EQ (valueOf (record, "hum_family"), 60.0);
    EXPECT_NEAR (valueOf (record, "hum_level_db"), -68.0, 0.1);
    EXPECT_LT (valueOf (record, "hum_rel_db"), -60.0);
    EXPECT_TRUE (record.issues.empty());
}

// Digital silence is not a quiet passage: with loud frames and silence only, the all-frame
// mean is used, so a hum heard only in the loud part is diluted by the silent frames.
TEST (HumAnalyzer, DigitalSilenceNeverCountsAsQuiet)
{
    const double rate = 48000.0;
    auto loud = test::pinkNoise (static_cast<size_t> (2.0 * rate), 8, -20.0);
    addInto (loud, test::sine (60.0, rate, loud.size(), -30.0));
    auto mono = loud;
    const auto silent = test::silence (static_cast<size_t> (3.0 * rate));
    mono.insert (mono.end(), silent.begin(), silent.end());

    TestAudio audio;
    audio.sampleRate = rate;
    audio.channels.push_back (mono);

    HumAnalyzer analyzer;
    const auto record = analyse (analyzer, audio);
    EXPECT_EQ (valueOf (record, "hum_family"), 60.0);
    // The two loud seconds are 4 of the 10 half-second frames, so the 60 Hz amplitude averages to
    // 4/10 of its value: -30 + 20·log10(0.4) ≈ -37.96 dBFS.
    EXPECT_NEAR (valueOf (record, "hum_level_db"), -30.0 + 20.0 * std::log10 (4.0 / 10.0), 0.3);
    EXPECT_TRUE (record.issues.empty());
}

TEST (HumAnalyzer, SilentFile)
{
    TestAudio audio;
    audio.sampleRate = 48000.0;
    audio.channels = { test::silence (96000), test::silence (96000) };
    HumAnalyzer analyzer;
    const auto record = analyse (analyzer, audio);
    // With no signal at all, the family is 0, the level sits at the -200 dBFS floor and the
    // relative level is 0.
    EXPECT_EQ (valueOf (record, "hum_family"), 0.0);
    EXPECT_EQ (valueOf (record, "hum_level_db"), -200.0);
    EXPECT_EQ (valueOf (record, "hum_rel_db"), 0.0);
    EXPECT_TRUE (record.issues.empty());
}

// A last partial frame counts only when it holds more than 1024 values; without any frame no
// id is written. Frames are half a second, at least 1024 values (also for a rate of 0 or 1 kHz).
TEST (HumAnalyzer, ShortFilesAndPartialFrames)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        size_t frames;
        bool written;
    };
    // At 48 kHz a frame is 24000 values, so 1024 leftover values are dropped and 1025 are kept. At
    // 1 kHz half a second is only 500 values, which is raised to 1024, so 1023 samples make no
    // frame.
    const Case cases[] {
        { "empty", 48000.0, 0, false },
        { "1024 samples", 48000.0, 1024, false },
        { "1025 samples", 48000.0, 1025, true },
        { "one full frame at rate 0", 0.0, 24000, true },
        { "1 kHz: frame of 1024", 1000.0, 1024, true },
        { "1 kHz: 1023 samples", 1000.0, 1023, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestAudio audio;
        audio.sampleRate = c.sampleRate;
        audio.channels.push_back (test::whiteNoise (c.frames, 2, -20.0));
        HumAnalyzer analyzer;
        const auto record = analyse (analyzer, audio);
        EXPECT_EQ (record.measurements.size(), c.written ? 3u : 0u);
        EXPECT_TRUE (record.issues.empty());
    }
}

TEST (HumAnalyzer, NonFiniteSamplesCountAsZero)
{
    auto audio = programme (48000.0, 2, withQuietPassages);
    addToAllChannels (audio, humTone (static_cast<size_t> (audio.numFrames()), 48000.0, 50.0, -60.0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The three positions fall at 0.002 s in the first loud segment and at about 2.01 s and 6.0 s
    // in the two quiet segments. Infinity goes one sample later in the second channel.
    for (size_t i : { size_t { 100 }, size_t { 2 * 48000 + 500 }, size_t { 6 * 48000 + 7 } })
    {
        audio.channels[0][i] = nan;
        audio.channels[1][i + 1] = inf;
    }

    HumAnalyzer analyzer;
    const auto record = analyse (analyzer, audio);
    for (const auto& m : record.measurements)
    {
        SCOPED_TRACE (m.id);
        EXPECT_TRUE (std::isfinite (m.value));
    }
    EXPECT_EQ (valueOf (record, "hum_family"), 50.0);
    EXPECT_NEAR (valueOf (record, "hum_level_db"), -60.0, 0.1);
    EXPECT_EQ (record.issues.size(), 1u);
}

TEST (HumAnalyzer, PrepareStartsAfresh)
{
    auto hummy = programme (48000.0, 1, withQuietPassages);
    addToAllChannels (hummy, humTone (static_cast<size_t> (hummy.numFrames()), 48000.0, 60.0, -60.0));
    const auto clean = programme (48000.0, 1, withQuietPassages);

    HumAnalyzer analyzer;
    // The second analysis, of clean audio on the same object, must show neither the earlier issue
    // nor a hum level above -90 dBFS.
    EXPECT_EQ (analyse (analyzer, hummy).issues.size(), 1u);
    const auto second = analyse (analyzer, clean);
    EXPECT_TRUE (second.issues.empty());
    EXPECT_LT (valueOf (second, "hum_level_db"), -90.0);
}

} // namespace
} // namespace kst
