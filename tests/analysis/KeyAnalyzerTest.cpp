/*
 * Tests KeyAnalyzer, which names a musical key from the mixed audio and writes key_index and
 * key_confidence as measurements, plus "key" and "camelot" metadata. Indices 0 to 11 name the
 * major keys from C upward and 12 to 23 the minor keys, as the table test pins down. Helpers
 * synthesise sine chords with optional harmonics, and progressions of such chords. Tests either
 * use test::analyse or call prepare, test::feedBlocks and finalise by hand when the record,
 * channel count or rate must be set up differently.
 */
#include "analysis/analyzers/KeyAnalyzer.h"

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

/** Frequency of a MIDI note (A4 = 69 = 440 Hz). */
double noteHz (int midi)
{
    // In equal temperament each semitone multiplies the frequency by 2^(1/12); for example, note
    // 60 gives 440·2^(-9/12) ≈ 261.63 Hz.
    return 440.0 * std::pow (2.0, (midi - 69) / 12.0);
}

/** A sustained chord: per note a sine, and optionally its 2nd to 4th harmonics at 1/h. */
std::vector<float> chord (const std::vector<int>& midiNotes, double sampleRate, size_t frames, bool harmonics)
{
    std::vector<float> out (frames, 0.0f);
    const int partials = harmonics ? 4 : 1;
    // Partial h of each note is scaled by 0.25 / N / h. For a triad this is 1/12 for each
    // fundamental and 1/24 for each second harmonic.
    const double gain = 0.25 / static_cast<double> (midiNotes.size());
    for (const int note : midiNotes)
        for (int h = 1; h <= partials; ++h)
        {
            const auto partial = test::sine (noteHz (note) * h, sampleRate, frames);
            for (size_t i = 0; i < frames; ++i)
                out[i] += static_cast<float> (gain / h) * partial[i];
        }
    return out;
}

/** Chords played one after another, each for `secondsEach`. */
std::vector<float> progression (const std::vector<std::vector<int>>& chords, double sampleRate, double secondsEach)
{
    std::vector<float> out;
    for (const auto& notes : chords)
    {
        // The chord length is truncated to whole samples; at 48 kHz and 2 s each chord is 96000
        // samples.
        const auto part = chord (notes, sampleRate, static_cast<size_t> (secondsEach * sampleRate), true);
        out.insert (out.end(), part.begin(), part.end());
    }
    return out;
}

// Wraps one channel at 44.1 kHz unless another rate is given.
TestAudio mono (std::vector<float> samples, double sampleRate = 44100.0)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    audio.channels.push_back (std::move (samples));
    return audio;
}

TEST (KeyAnalyzer, FindsTheKeyOfSustainedTriads)
{
    struct Case
    {
        const char* name;
        std::vector<int> notes;
        double rate;
        int index;
        const char* key;
        const char* camelot;
    };
    // C major is index 0 with code 8B, and A minor is index 21 with code 8A. The 48 kHz variants
    // add a C an octave below, or an A an octave above.
    const Case cases[] = {
        { "C major", { 60, 64, 67 }, 44100.0, 0, "C", "8B" },
        { "C major at 48 kHz", { 48, 60, 64, 67 }, 48000.0, 0, "C", "8B" },
        { "A minor", { 57, 60, 64 }, 44100.0, 21, "Am", "8A" },
        { "A minor at 48 kHz", { 57, 60, 64, 69 }, 48000.0, 21, "Am", "8A" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyAnalyzer key;
        const auto record = analyse (key, mono (chord (c.notes, c.rate, static_cast<size_t> (6 * c.rate), true), c.rate));

        EXPECT_EQ (valueOf (record, "key_index"), c.index);
        ASSERT_NE (record.find ("key_index"), nullptr);
        EXPECT_EQ (record.find ("key_index")->unit, "");
        ASSERT_NE (record.find ("key_confidence"), nullptr);
        EXPECT_EQ (record.find ("key_confidence")->unit, "");
        // For a clear triad, the confidence must lie between 0.2 and 1.
        EXPECT_GE (valueOf (record, "key_confidence"), 0.2);
        EXPECT_LE (valueOf (record, "key_confidence"), 1.0);

        // The metadata holds exactly two keys, key before camelot, and the measurements follow the
        // same order.
        EXPECT_EQ (record.metadata.size(), 2);
        EXPECT_EQ (record.metadata.getAllKeys()[0], "key");
        EXPECT_EQ (record.metadata.getAllKeys()[1], "camelot");
        EXPECT_EQ (record.metadata.getValue ("key", {}), c.key);
        EXPECT_EQ (record.metadata.getValue ("camelot", {}), c.camelot);
        ASSERT_EQ (record.measurements.size(), 2u);
        EXPECT_EQ (record.measurements[0].id, "key_index");
        EXPECT_EQ (record.measurements[1].id, "key_confidence");
    }
}

TEST (KeyAnalyzer, FindsTheKeyOfChordProgressions)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<int>> chords;
        int index;
        const char* key;
        const char* camelot;
    };
    // Each progression runs I-IV-V-I or i-iv-V-i at two seconds per chord, so the key comes from
    // the whole sequence rather than from one chord. For example, F# minor is index 18 with code
    // 11A.
    const Case cases[] = {
        { "G major I-IV-V-I", { { 55, 59, 62 }, { 60, 64, 67 }, { 62, 66, 69 }, { 55, 59, 62 } }, 7, "G", "9B" },
        { "F# minor i-iv-V-i", { { 54, 57, 61 }, { 59, 62, 66 }, { 61, 65, 68 }, { 54, 57, 61 } }, 18, "F#m", "11A" },
        { "Eb major I-IV-V-I", { { 63, 67, 70 }, { 68, 72, 75 }, { 70, 74, 77 }, { 63, 67, 70 } }, 3, "Eb", "5B" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyAnalyzer key;
        const auto record = analyse (key, mono (progression (c.chords, 48000.0, 2.0), 48000.0));
        EXPECT_EQ (valueOf (record, "key_index"), c.index);
        EXPECT_EQ (record.metadata.getValue ("key", {}), c.key);
        EXPECT_EQ (record.metadata.getValue ("camelot", {}), c.camelot);
    }
}

TEST (KeyAnalyzer, ConfidenceFollowsTheLeadOfTheBestKey)
{
    // Pure tones high enough that each falls clearly into one pitch class: the chroma holds
    // equal energy on the three notes only. C-E-G leads its runner-up by little, A-C-E by much.
    struct Case
    {
        const char* name;
        std::vector<int> notes;
        int index;
        double confidence;
    };
    const Case cases[] = {
        { "C E G", { 84, 88, 91 }, 0, 0.35 },
        { "A C E", { 81, 84, 88 }, 21, 0.78 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyAnalyzer key;
        const auto record = analyse (key, mono (chord (c.notes, 48000.0, 48000 * 4, false), 48000.0));
        EXPECT_EQ (valueOf (record, "key_index"), c.index);
        EXPECT_NEAR (valueOf (record, "key_confidence"), c.confidence, 0.03);
    }
}

TEST (KeyAnalyzer, ReplacesKeyMetadataInAnyLetterCase)
{
    KeyAnalyzer key;
    key.prepare (44100.0, 1);
    test::feedBlocks (key, mono (chord ({ 57, 60, 64 }, 44100.0, 44100 * 3, true)), 65536);

    // Built by hand instead of through analyse, so the record can hold metadata before finalise
    // runs.
    TrackRecord record;
    record.metadata.set ("Title", "Song");
    record.metadata.set ("KEY", "F#");
    record.metadata.set ("Camelot", "2B");
    key.finalise (record);

    // The existing KEY and Camelot entries are replaced, not added beside: the size stays 3 and
    // Title is untouched.
    ASSERT_EQ (record.metadata.size(), 3);
    EXPECT_EQ (record.metadata.getValue ("key", {}), "Am");
    EXPECT_EQ (record.metadata.getValue ("camelot", {}), "8A");
    EXPECT_EQ (record.metadata.getValue ("title", {}), "Song");
}

TEST (KeyAnalyzer, WritesNothingWithoutAKeyToName)
{
    // Silence analyses frames but leaves the chroma flat, so every key would correlate 0 and
    // naming one (it would be C major) would be made up. Too little audio analyses no frame.
    struct Case
    {
        const char* name;
        std::vector<float> samples;
    };
    // 4095 samples is one short of a 4096-sample frame, which OneFullFrameIsEnough confirms from
    // the other side.
    const Case cases[] = {
        { "silence", test::silence (44100 * 5) },
        { "one sample short of a frame", chord ({ 60, 64, 67 }, 44100.0, 4095, true) },
        { "empty", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyAnalyzer key;
        auto record = analyse (key, mono (c.samples));
        EXPECT_TRUE (record.measurements.empty());
        EXPECT_EQ (record.metadata.size(), 0);
    }
}

TEST (KeyAnalyzer, OneFullFrameIsEnough)
{
    KeyAnalyzer key;
    // Exactly 4096 samples of C-E-G an octave above middle C are enough to name C major.
    const auto record = analyse (key, mono (chord ({ 72, 76, 79 }, 48000.0, 4096, false), 48000.0));
    EXPECT_EQ (valueOf (record, "key_index"), 0.0);
    EXPECT_EQ (record.metadata.getValue ("key", {}), "C");
}

TEST (KeyAnalyzer, NonFiniteSamplesCountAsZero)
{
    auto clean = chord ({ 57, 60, 64 }, 44100.0, 44100 * 3, true);
    auto dirty = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    // Every 1009th sample becomes NaN, +inf or -inf in turn, while the clean copy gets 0 at the
    // same positions. Exact equality of both results shows that non-finite samples are read as 0.
    for (size_t i = 0; i < dirty.size(); i += 1009)
    {
        dirty[i] = bad[(i / 1009) % 3];
        clean[i] = 0.0f;
    }

    KeyAnalyzer a, b;
    const auto expected = analyse (a, mono (clean));
    const auto record = analyse (b, mono (dirty));
    EXPECT_EQ (valueOf (record, "key_index"), 21.0);
    EXPECT_EQ (valueOf (record, "key_index"), valueOf (expected, "key_index"));
    EXPECT_EQ (valueOf (record, "key_confidence"), valueOf (expected, "key_confidence"));
}

TEST (KeyAnalyzer, MixesOnlyTheChannelsItWasPreparedFor)
{
    const auto cMajor = chord ({ 60, 64, 67 }, 44100.0, 44100 * 3, true);

    TestAudio extra;
    extra.sampleRate = 44100.0;
    extra.channels = { cMajor, chord ({ 54, 57, 61 }, 44100.0, cMajor.size(), true) };

    KeyAnalyzer monoOnly;
    monoOnly.prepare (44100.0, 1);
    // Prepared for one channel but fed two, the analyzer uses only the first channel (C major) and
    // ignores the F# minor second channel.
    test::feedBlocks (monoOnly, extra, 65536);
    TrackRecord record;
    monoOnly.finalise (record);
    EXPECT_EQ (record.metadata.getValue ("key", {}), "C");

    // Prepared for both, the mix of C major and F# minor is neither left unchanged.
    KeyAnalyzer both;
    const auto mixed = analyse (both, extra);
    // Mixing in the second channel changes the confidence, which shows that the second channel is
    // used when the analyzer is prepared for it.
    EXPECT_NE (valueOf (mixed, "key_confidence"), valueOf (record, "key_confidence"));
}

TEST (KeyAnalyzer, RateNotAboveZeroCountsAsFortyEightKilohertz)
{
    const auto audio = mono (chord ({ 57, 60, 64 }, 48000.0, 48000 * 2, true), 48000.0);
    KeyAnalyzer reference;
    const auto expected = analyse (reference, audio);

    for (const double rate : { 0.0, -1.0 })
    {
        SCOPED_TRACE (rate);
        KeyAnalyzer key;
        // On the same 48 kHz audio, a prepared rate of 0 or -1 must give exactly the 48 kHz
        // reference results.
        key.prepare (rate, 1);
        test::feedBlocks (key, audio, 65536);
        TrackRecord record;
        key.finalise (record);
        EXPECT_EQ (valueOf (record, "key_index"), valueOf (expected, "key_index"));
        EXPECT_EQ (valueOf (record, "key_confidence"), valueOf (expected, "key_confidence"));
    }
}

TEST (KeyAnalyzer, PrepareStartsAfresh)
{
    const auto first = mono (chord ({ 54, 57, 61 }, 44100.0, 44100 * 2, true));
    const auto second = mono (chord ({ 60, 64, 67 }, 44100.0, 44100 * 2, true));

    KeyAnalyzer reused, fresh;
    // The F# minor result is discarded; on the C major audio the reused analyzer must then match a
    // fresh one exactly.
    analyse (reused, first);
    const auto record = analyse (reused, second);
    const auto expected = analyse (fresh, second);
    EXPECT_EQ (valueOf (record, "key_index"), valueOf (expected, "key_index"));
    EXPECT_EQ (valueOf (record, "key_confidence"), valueOf (expected, "key_confidence"));
}

TEST (KeyAnalyzer, KeyTables)
{
    const char* names[] = { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B",
                            "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm" };
    const char* codes[] = { "8B", "3B", "10B", "5B", "12B", "7B", "2B", "9B", "4B", "11B", "6B", "1B",
                            "5A", "12A", "7A", "2A", "9A", "4A", "11A", "6A", "1A", "8A", "3A", "10A" };
    for (int i = 0; i < 24; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (KeyAnalyzer::keyName (i), names[i]);
        EXPECT_EQ (KeyAnalyzer::camelotCode (i), codes[i]);
    }

    // Out-of-range indices, including the most negative int, map to "?" in both tables.
    for (const int i : { -1, 24, 1000, std::numeric_limits<int>::min() })
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (KeyAnalyzer::keyName (i), "?");
        EXPECT_EQ (KeyAnalyzer::camelotCode (i), "?");
    }
}

TEST (KeyAnalyzer, Name)
{
    KeyAnalyzer key;
    EXPECT_STREQ (key.name(), "key");
}

} // namespace
} // namespace kst
