/*
 * Checks the pure listening rules, which turn a track's measurements, a chosen platform and a
 * selection into a playback gain, status text, meter references, A/B/C compare rows and
 * codec-preview texts. Each test builds TrackRecords and SpecRules with the two helpers below. It
 * then runs a table of cases under SCOPED_TRACE, so a failure names its case. No audio engine or
 * view takes part: every expectation compares a returned value or string directly.
 */
#include "app/ListeningRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kst::ui
{
namespace
{

// Builds a record at a fixed path that holds only the measurements whose optional is set. A case
// passing std::nullopt therefore leaves that id absent rather than storing any value. The channel
// count is kept because a mono file is heard louder than it measures.
TrackRecord recordWith (int channels, std::optional<double> lufs, std::optional<double> truePeak = std::nullopt,
                        std::optional<double> samplePeak = std::nullopt)
{
    TrackRecord r;
    r.file.path = "/masters/song.wav";
    r.file.numChannels = channels;
    if (lufs)
        r.set ("lufs_i", *lufs, "LUFS");
    if (truePeak)
        r.set ("true_peak_dbtp", *truePeak, "dBTP");
    if (samplePeak)
        r.set ("sample_peak_dbfs", *samplePeak, "dBFS");
    return r;
}

// Makes a rule with only an upper limit, leaving hasMin at its default. Severity defaults to fail,
// so a case must pass Status::warn explicitly to get a warn ceiling.
SpecRule maxRule (const char* id, double max, Status severity = Status::fail)
{
    SpecRule rule;
    rule.id = id;
    rule.hasMax = true;
    rule.max = max;
    rule.severity = severity;
    return rule;
}

// -------------------------------------------------------------------------------------------
// Normalization preview

TEST (ListeningRules, NormalizationGainAndStatus)
{
    // Expected gains are target minus playback loudness, so Spotify's -14 and Apple Music's -16
    // are the numbers every gainDb below is worked from.
    const Platform spotify { "Spotify", -14.0 };
    const Platform apple { "Apple Music", -16.0 };
    // NaN stands for a loudness that is present but not a number; it must give no normalization,
    // just like a missing value.
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* name;
        std::optional<double> lufs;
        int channels;
        std::optional<double> truePeak;
        // A null platform is the "no platform" case and must yield 0 dB with an empty status.
        const Platform* platform;
        double gainDb;
        const char* status;
    };

    // Worked example: Apple Music's -16 minus -9.5 gives -6.5 dB, and the -0.3 dBTP peak moved by
    // that reads -6.80 dBTP. A boost omits the true-peak part. Loudness at or below -99 LUFS,
    // missing, NaN or with no platform gives 0 dB and no status.
    const Case cases[] = {
        // A mono file sums on two speakers: -17 + 3.0103 is heard at -13.9897, a slight cut.
        { "mono slightly above target", -17.0, 1, std::nullopt, &spotify, -0.0103,
          "Playing as Spotify: -0.01 dB -> -14.0 LUFS" },
        { "stereo boost has no true-peak part", -20.0, 2, -1.0, &spotify, 6.0,
          "Preview boost +6.00 dB to Spotify's -14.0 LUFS target (the platform itself applies little or no "
          "positive gain - it would play near master level)" },
        { "cut with the true peak after normalization", -9.5, 2, -0.3, &apple, -6.5,
          "Playing as Apple Music: -6.50 dB -> -16.0 LUFS   |   true peak after normalization: -6.80 dBTP" },
        { "exactly on target is not a boost", -14.0, 2, std::nullopt, &spotify, 0.0,
          "Playing as Spotify: 0.00 dB -> -14.0 LUFS" },
        { "mono with true peak", -10.0, 1, -2.0, &spotify, -7.0103,
          "Playing as Spotify: -7.01 dB -> -14.0 LUFS   |   true peak after normalization: -9.01 dBTP" },
        { "below the silence floor", -99.5, 2, -120.0, &spotify, 0.0, "" },
        { "at the silence floor", -99.0, 2, std::nullopt, &spotify, 0.0, "" },
        { "no loudness measured", std::nullopt, 2, -1.0, &spotify, 0.0, "" },
        { "loudness not a number", nan, 2, -1.0, &spotify, 0.0, "" },
        { "no platform", -20.0, 2, -1.0, nullptr, 0.0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto n = listening::normalization (c.lufs, c.channels, c.truePeak, c.platform);
        // gainDb is compared to 1e-9 because the mono offset makes values like -0.0103 inexact.
        EXPECT_NEAR (n.gainDb, c.gainDb, 1e-9);
        // The linear gain must equal 10^(gainDb/20) as a float, so every 0 dB case also pins the
        // gain to exactly 1.0f.
        EXPECT_FLOAT_EQ (n.gain, (float) std::pow (10.0, c.gainDb / 20.0));
        EXPECT_EQ (n.status, juce::String (c.status));
        // The normalized flag is tied to the status: it is true exactly when some status text was
        // produced.
        EXPECT_EQ (n.normalized, juce::String (c.status).isNotEmpty());
    }

    // +6 dB is a factor of about 1.99526 in amplitude, stored as a 32-bit float.
    EXPECT_NEAR (listening::normalization (-20.0, 2, std::nullopt, &spotify).gain, 1.99526f, 1e-5f);
}

TEST (ListeningRules, NormalizationFollowsTheChoiceAndTheSelection)
{
    const auto platforms = Platforms::defaults(); // Spotify, Apple Music, YouTube, TIDAL, Amazon
    const auto loud = recordWith (2, -8.0, -0.2);
    const auto unmeasured = recordWith (2, std::nullopt);

    struct Case
    {
        const char* name;
        // The ids used here are 1 for off and 0 for no choice. From 2 upward they index the
        // platform list from its first entry, so with five defaults 6 is the last and 7 is past
        // the end.
        int normalizeId;
        const TrackRecord* selected;
        double gainDb;
        const char* status;
    };

    const Case cases[] = {
        { "off with a selected track", 1, &loud, 0.0, "Playback: master level (no normalization)" },
        { "off without a selection", 1, nullptr, 0.0, "" },
        { "no choice made", 0, &loud, 0.0, "" },
        { "first platform", 2, &loud, -6.0,
          "Playing as Spotify: -6.00 dB -> -14.0 LUFS   |   true peak after normalization: -6.20 dBTP" },
        { "second platform", 3, &loud, -8.0,
          "Playing as Apple Music: -8.00 dB -> -16.0 LUFS   |   true peak after normalization: -8.20 dBTP" },
        { "last platform", 6, &loud, -6.0,
          "Playing as Amazon: -6.00 dB -> -14.0 LUFS   |   true peak after normalization: -6.20 dBTP" },
        { "id past the list", 7, &loud, 0.0, "" },
        { "platform without a selection", 2, nullptr, 0.0, "" },
        { "platform for an unmeasured track", 2, &unmeasured, 0.0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Worked example: the loud track at -8 LUFS with a -0.2 dBTP peak gets -6 dB at -14 and -8
        // dB at -16, giving peaks of -6.20 and -8.20. Off with a selection still reports master
        // level, while off without one says nothing.
        const auto n = listening::normalizationFor (c.normalizeId, platforms, c.selected);
        EXPECT_NEAR (n.gainDb, c.gainDb, 1e-9);
        EXPECT_FLOAT_EQ (n.gain, (float) std::pow (10.0, c.gainDb / 20.0));
        EXPECT_EQ (n.status, juce::String (c.status));
    }

    EXPECT_EQ (listening::normalizationWaitsText(),
               "Normalization applies when you exit the compare - A/B/C plays every master at its own level");
}

TEST (ListeningRules, NormalizationChoiceTexts)
{
    // Targets are shown to one decimal, so -23.26 becomes -23.3. An unnamed platform still gets an
    // entry, with two spaces before its target in parentheses.
    const std::vector<Platform> platforms { { "Spotify", -14.0 }, { "Apple Music", -16.0 }, { "Quiet", -23.26 }, { "", 0.0 } };
    EXPECT_EQ (listening::normalizationChoices (platforms).joinIntoString ("|"),
               "Spotify  (-14.0 LUFS)|Apple Music  (-16.0 LUFS)|Quiet  (-23.3 LUFS)|  (0.0 LUFS)");
    // An empty platform list gives an empty choice list rather than a placeholder entry.
    EXPECT_TRUE (listening::normalizationChoices ({}).isEmpty());
}

// -------------------------------------------------------------------------------------------
// Meter references

TEST (ListeningRules, MeterReferencesFromRecordAndProfile)
{
    using Ceiling = MeterStrip::TrackRefs::Ceiling;

    // The stereo record carries all three measurements: -10 LUFS, -0.5 dBTP and -1.0 dBFS sample
    // peak.
    const auto stereo = recordWith (2, -10.0, -0.5, -1.0);
    // The mono record has only loudness, so its peak references fall back to -100.
    const auto mono = recordWith (1, -17.0);

    // The first measurement of an id counts, as everywhere else.
    auto doubled = recordWith (2, -12.0, -3.0);
    // A second true-peak entry is appended after set; the references must still read -3.0, the
    // first one found.
    doubled.measurements.push_back ({ "true_peak_dbtp", 0.7, "dBTP", Status::none });

    // This rule has only a minimum; the case using it shows that it leaves an earlier maximum
    // ceiling untouched.
    SpecRule tpWithoutMax;
    tpWithoutMax.id = "true_peak_dbtp";
    tpWithoutMax.hasMin = true;
    tpWithoutMax.min = -30.0;

    struct Case
    {
        const char* name;
        const TrackRecord* record;
        std::vector<SpecRule> rules;
        // Each value uses -100 when it is unmeasured or there is no record at all.
        double integrated, playback, truePeak, samplePeak;
        Ceiling tp, peak;
    };

    // A default Ceiling is the disabled one that every case without a matching maximum rule
    // expects.
    const Ceiling none;
    const Case cases[] = {
        { "no track, no rules", nullptr, {}, -100, -100, -100, -100, none, none },
        { "stereo track", &stereo, {}, -10.0, -10.0, -0.5, -1.0, none, none },
        { "mono track is heard 3.0103 dB louder", &mono, {}, -17.0, -13.9897, -100, -100, none, none },
        { "first of two measurements", &doubled, {}, -12.0, -12.0, -3.0, -100, none, none },
        { "both ceilings, fail and warn",
          &stereo,
          { maxRule ("true_peak_dbtp", -1.0), maxRule ("sample_peak_dbfs", -0.3, Status::warn) },
          -10.0,
          -10.0,
          -0.5,
          -1.0,
          { true, -1.0, false },
          { true, -0.3, true } },
        { "a later rule replaces an earlier one",
          &stereo,
          { maxRule ("true_peak_dbtp", -1.0), maxRule ("true_peak_dbtp", -2.0, Status::warn) },
          -10.0,
          -10.0,
          -0.5,
          -1.0,
          { true, -2.0, true },
          none },
        { "a rule without a maximum leaves the ceiling",
          &stereo,
          { maxRule ("true_peak_dbtp", -1.0, Status::warn), tpWithoutMax },
          -10.0,
          -10.0,
          -0.5,
          -1.0,
          { true, -1.0, true },
          none },
        { "rules on other measurements set no ceiling",
          &stereo,
          { maxRule ("lufs_i", -9.0), maxRule ("rms_dbfs", -3.0) },
          -10.0,
          -10.0,
          -0.5,
          -1.0,
          none,
          none },
        { "ceilings without a track", nullptr, { maxRule ("sample_peak_dbfs", -0.1) }, -100, -100, -100, -100, none, { true, -0.1, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpecProfile profile;
        profile.rules = c.rules;
        // meterReferences accepts a null record. Ceilings come from the profile alone, as the last
        // case with no track but a sample-peak rule shows.
        const auto refs = listening::meterReferences (c.record, profile);

        EXPECT_DOUBLE_EQ (refs.integratedLufs, c.integrated);
        EXPECT_NEAR (refs.playbackLufs, c.playback, 1e-9);
        EXPECT_DOUBLE_EQ (refs.truePeak, c.truePeak);
        EXPECT_DOUBLE_EQ (refs.samplePeak, c.samplePeak);

        // Pairing each ceiling with its expected value lets one loop check enabled, limit and
        // warnSeverity for both. warnSeverity is true only for rules given Status::warn.
        const std::pair<const Ceiling*, const Ceiling*> ceilings[] = { { &refs.tpCeiling, &c.tp },
                                                                       { &refs.peakCeiling, &c.peak } };
        for (const auto& [got, want] : ceilings)
        {
            EXPECT_EQ (got->enabled, want->enabled);
            EXPECT_DOUBLE_EQ (got->limit, want->limit);
            EXPECT_EQ (got->warnSeverity, want->warnSeverity);
        }
    }
}

// -------------------------------------------------------------------------------------------
// A/B/C compare

TEST (ListeningRules, CompareTakesTwoOrThreeRowsInDisplayOrder)
{
    struct Case
    {
        std::vector<int> selected;
        std::vector<int> rows;
    };
    // Rows keep the order they are given in. Fewer than two gives none, and more than three keeps
    // only the first three.
    const Case cases[] = {
        { {}, {} },
        { { 4 }, {} },
        { { 3, 1 }, { 3, 1 } },
        { { 2, 0, 5 }, { 2, 0, 5 } },
        { { 4, 2, 7, 1 }, { 4, 2, 7 } },
        { { 0, 1, 2, 3, 4 }, { 0, 1, 2 } },
    };

    for (const auto& c : cases)
    {
        // The selection vector is printed, so a failing case is named by its input.
        SCOPED_TRACE (::testing::PrintToString (c.selected));
        EXPECT_EQ (listening::compareRows (c.selected), c.rows);
    }

    EXPECT_EQ (listening::compareHint(), "A/B: select 2-3 tracks first (Ctrl-click or Shift-click), then press A/B");
}

TEST (ListeningRules, CompareCyclesThroughItsSourcesWithTheirNames)
{
    // Three sources: A -> B -> C -> A, each step naming what is heard.
    const juce::String names[] = { "one.wav", "two.wav", "three.wav" };
    const juce::String expected[] = {
        "Hearing B: two.wav  (master level)  -  press A/B to cycle, click any row to exit",
        "Hearing C: three.wav  (master level)  -  press A/B to cycle, click any row to exit",
        "Hearing A: one.wav  (master level)  -  press A/B to cycle, click any row to exit",
    };

    // Starting at A (0), three steps go to B, then C, then back to A, so the index ends at 0.
    int index = 0;
    for (const auto& want : expected)
    {
        index = listening::nextCompareIndex (index, 3);
        EXPECT_EQ (listening::hearingStatus (index, names[index]), want);
    }
    EXPECT_EQ (index, 0);

    struct Case
    {
        int index, count, next;
    };
    // Out-of-range indices such as -1 or 3 restart at 0, and a count of 0 gives -1 (nothing to
    // hear).
    const Case steps[] = { { 0, 2, 1 }, { 1, 2, 0 }, { 2, 3, 0 }, { -1, 3, 0 }, { 3, 3, 0 }, { 0, 0, -1 } };
    for (const auto& s : steps)
        EXPECT_EQ (listening::nextCompareIndex (s.index, s.count), s.next) << s.index << " of " << s.count;

    // Letters exist only for indices 0 to 2; anything else gives an empty string.
    EXPECT_EQ (listening::sourceLetter (0), "A");
    EXPECT_EQ (listening::sourceLetter (2), "C");
    EXPECT_EQ (listening::sourceLetter (3), "");
    EXPECT_EQ (listening::sourceLetter (-1), "");
}

// -------------------------------------------------------------------------------------------
// Codec preview

TEST (ListeningRules, HeldPreviewIsReusedOnlyWhileItsSourceIsUnchanged)
{
    // The two times are one millisecond apart: any difference between the source's time at
    // encoding and its time now stops reuse.
    const juce::Time before (1700000000000);
    const juce::Time later (1700000000001);

    struct Case
    {
        const char* name;
        const char* held;
        const char* selected;
        bool exists;
        juce::Time now;
        bool reuse;
    };
    // Paths must match exactly, including case. An empty held path is never reused, even when the
    // other inputs match.
    const Case cases[] = {
        { "same source, unchanged", "/m/a.wav", "/m/a.wav", true, before, true },
        { "source saved since", "/m/a.wav", "/m/a.wav", true, later, false },
        { "another track selected", "/m/a.wav", "/m/b.wav", true, before, false },
        { "path differs in case only", "/m/a.wav", "/m/A.wav", true, before, false },
        { "decoded file gone", "/m/a.wav", "/m/a.wav", false, before, false },
        { "no preview held", "", "", true, before, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (listening::previewIsCurrent (c.held, c.selected, c.exists, before, c.now), c.reuse);
    }
}

TEST (ListeningRules, CodecPreviewTexts)
{
    // The 31-character prefix plus one trailing U+2026 ellipsis make the 32 characters, so nothing
    // else sits between them.
    const auto encoding = listening::codecEncodingText();
    EXPECT_TRUE (encoding.startsWith ("Codec preview: encoding AAC 256"));
    EXPECT_EQ (encoding.length(), 32);
    EXPECT_EQ ((int) encoding.getLastCharacter(), 0x2026);

    EXPECT_EQ (listening::codecMasterText(), "Master (A) - press C / AAC to hear the decoded AAC again");
    EXPECT_EQ (listening::codecDecodedText(), "Decoded AAC (B) - press C / AAC to return to the master");
    // Peaks are printed to two decimals with no plus sign, so -0.456 reads -0.46 and 0.5 reads
    // 0.50. With a peak given, the wording changes to "flip back".
    EXPECT_EQ (listening::codecDecodedText (-0.456),
               "Decoded AAC (B) - post-AAC TP -0.46 dBTP - press C / AAC to flip back to the master");
    EXPECT_EQ (listening::codecDecodedText (0.5),
               "Decoded AAC (B) - post-AAC TP 0.50 dBTP - press C / AAC to flip back to the master");
    EXPECT_EQ (listening::codecFailedText ("AAC encode failed"), "Codec preview failed: AAC encode failed");
    EXPECT_EQ (listening::codecTrackRemovedText(), "Codec preview finished, but the track was removed");
    EXPECT_EQ (listening::codecReadyText ("mix 3.wav"), "AAC preview ready for mix 3.wav (select it and press C)");
    EXPECT_EQ (listening::codecUnavailableText(), "Codec preview unavailable (ffmpeg not found)");
}

} // namespace
} // namespace kst::ui
