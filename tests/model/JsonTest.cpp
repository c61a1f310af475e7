/*
 * Tests the program's JSON layer against the framework's reader and writer. The layer covers the
 * record writer and tolerant readers (toString, toVar, fromVar, fromValue), the guarded parse, and
 * the strict reader used for delivery profiles. The guarded parse refuses deep nesting and
 * over-long numbers before the framework sees them. The program's own reader (read, Value) must
 * give the framework's results. Most tests are tables of cases run in a loop under SCOPED_TRACE,
 * so a failure names its case, and several use the framework's output as the expected answer. One
 * test checks that every file reader (session, profile, platforms, vinyl) falls back whole on a
 * hostile file.
 */
#include "model/Json.h"

#include "model/Platforms.h"
#include "model/SessionFile.h"
#include "model/SpecProfile.h"
#include "model/VinylPlan.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kst
{
namespace
{

// Builds a record with every persistent member set to a value that is awkward to carry through
// text. It has counts above the 32-bit range, non-ASCII text given as UTF-8 bytes, control
// characters, and the -200 floor. The display arrays are filled too, so the round trip can show
// they are dropped rather than written.
TrackRecord makeFullRecord()
{
    TrackRecord r;
    r.file.path = juce::String::fromUTF8 ("/masters/Caf\xc3\xa9 del Mar/01 \xe2\x80\x93 Intro.wav");
    // 5000000000 is above 2^31, so the field must survive as a 64-bit integer, not an int.
    r.file.sizeBytes = 5000000000LL;
    r.file.container = "WAV";
    r.file.codec = "WAV file";
    r.file.sampleRate = 44100.0;
    r.file.bitDepthDeclared = 24;
    r.file.numChannels = 2;
    r.file.lengthSamples = 6000000000LL;
    // Consistent with the other fields: 6000000000 samples / 44100 Hz = 136054.42176870749 s.
    r.file.durationSec = 136054.42176870749;
    // 64 and 32 hex characters, the lengths of a SHA-256 and an MD5 digest written in hex.
    r.file.sha256 = juce::String::repeatedString ("ab", 32);
    r.file.md5Pcm = juce::String::repeatedString ("cd", 16);
    r.metadata.set ("reader.ISRC", "GBAYE0000001");
    r.metadata.set ("info.INAM", juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xc3\xbc"));
    r.set ("true_peak_dbtp", -0.42, "dBTP");
    r.set ("rms_dbfs", -200.0, "dBFS");
    r.set ("click_count", 3.0, "");
    // Two entries get statuses other than the default, so the round trip must carry status and not
    // just id, value and unit.
    r.measurements[0].status = Status::fail;
    r.measurements[1].status = Status::warn;
    Issue i;
    i.type = IssueType::clippedRun;
    i.startSec = 1.25;
    i.endSec = 1.5;
    i.severity = Severity::critical;
    i.confidence = 0.75f;
    // Holds every kind of character the writer must escape: quote, backslash, newline, tab and a
    // raw control byte. The one-line checks below depend on the newline here being escaped.
    i.note = "quote \" backslash \\ newline \n tab \t bell \x07 end";
    r.issues.push_back (i);
    r.verdict = Verdict::hold;
    // A CR LF pair inside the notes: neither character may appear raw in the one-line text.
    r.notes = juce::String::fromUTF8 ("Client says \"ok\" \xe2\x80\x94 check ISRC\r\nline 2");
    r.overview = { -1.0f, 1.0f };
    r.overviewL = { -0.5f, 0.5f };
    r.overviewR = { -0.25f, 0.25f };
    r.spectrumBands = std::vector<float> (31, -3.0f);
    r.momentaryLufs = { -70.0f, -14.0f };
    return r;
}

TEST (RecordJson, RoundTripKeepsEveryPersistentMember)
{
    const auto original = makeFullRecord();
    // The false flag asks for the one-line layout; the pretty layout is checked in the next test.
    const auto text = json::toString (original, false);

    // Raw newlines and carriage returns from notes and issue notes must be escaped, or the
    // one-line layout would break across lines.
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_FALSE (text.containsChar ('\r'));

    juce::var parsed;
    // The framework's reader is used here to prove the writer emits standard JSON; on failure the
    // text is printed.
    ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk()) << text;
    const auto back = json::fromVar (parsed);

    EXPECT_EQ (back.file.path, original.file.path);
    EXPECT_EQ (back.file.sizeBytes, 5000000000LL);
    EXPECT_EQ (back.file.container, "WAV");
    EXPECT_EQ (back.file.codec, "WAV file");
    EXPECT_DOUBLE_EQ (back.file.sampleRate, 44100.0);
    EXPECT_EQ (back.file.bitDepthDeclared, 24);
    EXPECT_EQ (back.file.numChannels, 2);
    EXPECT_EQ (back.file.lengthSamples, 6000000000LL);
    // A tolerance instead of exact equality, so a rounded decimal form of this long double still
    // passes.
    EXPECT_NEAR (back.file.durationSec, original.file.durationSec, 1e-9);
    EXPECT_EQ (back.file.sha256, original.file.sha256);
    EXPECT_EQ (back.file.md5Pcm, original.file.md5Pcm);

    // Keys and values are compared as ordered arrays, so the table must come back in the order it
    // was set, not merely with the same members.
    EXPECT_EQ (back.metadata.getAllKeys(), original.metadata.getAllKeys());
    EXPECT_EQ (back.metadata.getAllValues(), original.metadata.getAllValues());

    // ASSERT rather than EXPECT so a short vector stops the test before the loop indexes past its
    // end.
    ASSERT_EQ (back.measurements.size(), original.measurements.size());
    for (size_t k = 0; k < back.measurements.size(); ++k)
    {
        // Each failure in the loop reports the measurement index it came from.
        SCOPED_TRACE (k);
        EXPECT_EQ (back.measurements[k].id, original.measurements[k].id);
        EXPECT_DOUBLE_EQ (back.measurements[k].value, original.measurements[k].value);
        EXPECT_EQ (back.measurements[k].unit, original.measurements[k].unit);
        EXPECT_EQ (back.measurements[k].status, original.measurements[k].status);
    }

    ASSERT_EQ (back.issues.size(), 1u);
    EXPECT_EQ (back.issues[0].type, IssueType::clippedRun);
    EXPECT_DOUBLE_EQ (back.issues[0].startSec, 1.25);
    EXPECT_DOUBLE_EQ (back.issues[0].endSec, 1.5);
    EXPECT_EQ (back.issues[0].severity, Severity::critical);
    // Confidence is a float; EXPECT_FLOAT_EQ compares within float precision after it has passed
    // through a JSON double.
    EXPECT_FLOAT_EQ (back.issues[0].confidence, 0.75f);
    EXPECT_EQ (back.issues[0].note, original.issues[0].note);

    EXPECT_EQ (back.verdict, Verdict::hold);
    EXPECT_EQ (back.notes, original.notes);

    // The display arrays belong to the session only.
    EXPECT_TRUE (back.overview.empty());
    EXPECT_TRUE (back.overviewL.empty());
    EXPECT_TRUE (back.overviewR.empty());
    EXPECT_TRUE (back.spectrumBands.empty());
    EXPECT_TRUE (back.momentaryLufs.empty());
}

// Uses a default-constructed record, so every member is at its empty or default value.
TEST (RecordJson, WriterLayoutAndKeyOrder)
{
    TrackRecord r;
    const auto text = json::toString (r, false);
    // Nothing is left out for being empty, and the top-level keys stand in their order.
    const char* keys[] = { "\"file\"", "\"metadata\"", "\"measurements\"", "\"issues\"", "\"verdict\"", "\"notes\"" };
    // Starting at -1 also catches a missing key: indexOf returns -1, and -1 > -1 fails for the
    // first key as for any later one.
    int last = -1;
    for (auto* k : keys)
    {
        // indexOf finds the first occurrence, so each key must first appear after the previous
        // key's first appearance.
        const int at = text.indexOf (k);
        EXPECT_GT (at, last) << k << " in " << text;
        last = at;
    }
    // The exact text fixes the layout: a space follows the colon even on one line, and an empty
    // table is written as {}.
    EXPECT_TRUE (text.contains ("\"metadata\": {}")) << text;
    EXPECT_TRUE (text.contains ("\"measurements\": []")) << text;
    // A default verdict is written as the text "unset", not left out or written as a number.
    EXPECT_TRUE (text.contains ("\"verdict\": \"unset\"")) << text;
    // No key naming a display array appears at all, not even empty.
    EXPECT_FALSE (text.contains ("overview"));
    EXPECT_FALSE (text.contains ("momentary"));

    // The true flag selects the pretty layout, which breaks the text over lines.
    const auto pretty = json::toString (makeFullRecord(), true);
    EXPECT_TRUE (pretty.containsChar ('\n'));
}

// JSON has no NaN or infinity: the writer turns them into null, which reads back as 0. This is
// why measurement values are kept finite (silence floors at -200) everywhere else.
TEST (RecordJson, NonFiniteValuesReadBackAsZero)
{
    TrackRecord r;
    r.set ("a", std::numeric_limits<double>::quiet_NaN(), "");
    r.set ("b", std::numeric_limits<double>::infinity(), "");
    r.set ("c", -200.0, "dBFS");
    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (json::toString (r, false), parsed).wasOk());
    const auto back = json::fromVar (parsed);
    ASSERT_EQ (back.measurements.size(), 3u);
    // Exact comparison: null must read back as exactly 0.0, for NaN and infinity alike.
    EXPECT_EQ (back.measurements[0].value, 0.0);
    EXPECT_EQ (back.measurements[1].value, 0.0);
    // The finite floor passes through unchanged, next to the two entries that did not.
    EXPECT_EQ (back.measurements[2].value, -200.0);
}

// Parses a UTF-8 literal with the framework's reader. Failure is only an expectation, so the case
// still runs on whatever var came back.
juce::var parse (const char* text)
{
    juce::var v;
    EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (text), v).wasOk()) << text;
    return v;
}

// fromVar never fails. Each member whose value has the wrong shape or an unknown text falls back
// to its default, and the rest of the record is still read.
TEST (RecordJson, ReaderTolerance)
{
    struct Case
    {
        const char* name;
        const char* json;
        std::function<void (const TrackRecord&)> check;
    };

    // The enum texts are matched exactly, case included. Unknown texts fall back to none, other,
    // info and unset, and elements that are not objects are dropped without stopping the read.
    const Case cases[] = {
        { "array", "[1,2,3]", [] (auto& r) { EXPECT_TRUE (r.file.path.isEmpty()); EXPECT_TRUE (r.measurements.empty()); } },
        { "file as array", R"({"file":["/a.wav"],"notes":"n"})",
          [] (auto& r) { EXPECT_TRUE (r.file.path.isEmpty()); EXPECT_EQ (r.notes, "n"); } },
        { "status PASS is not pass", R"({"measurements":[{"id":"x","value":1,"status":"PASS"}]})",
          [] (auto& r) { ASSERT_EQ (r.measurements.size(), 1u); EXPECT_EQ (r.measurements[0].status, Status::none); } },
        { "measurement elements that are not objects are skipped",
          R"({"measurements":[1,"x",{"id":"a"},null,{"id":"a","status":"fail"}]})",
          [] (auto& r) {
              // Of the five elements only the two objects survive; the first has no value, so it
              // reads 0.
              ASSERT_EQ (r.measurements.size(), 2u);
              EXPECT_EQ (r.measurements[0].value, 0.0);
              EXPECT_EQ (r.measurements[1].status, Status::fail);
          } },
        { "missing confidence reads 0", R"({"issues":[{"type":"click","start_sec":2}]})",
          [] (auto& r) {
              ASSERT_EQ (r.issues.size(), 1u);
              // A missing confidence reads 0, not some middle default.
              EXPECT_EQ (r.issues[0].confidence, 0.0f);
              EXPECT_EQ (r.issues[0].type, IssueType::click);
              // A missing severity reads info, the fallback for severities.
              EXPECT_EQ (r.issues[0].severity, Severity::info);
          } },
        { "unknown issue texts", R"({"issues":[{"type":"other"},{"type":"CLICK","severity":"Critical"},{}]})",
          [] (auto& r) {
              // All three issues are kept, including the empty object; each has an unknown,
              // wrongly cased or missing text and reads as other and info.
              ASSERT_EQ (r.issues.size(), 3u);
              for (auto& i : r.issues)
              {
                  EXPECT_EQ (i.type, IssueType::other);
                  EXPECT_EQ (i.severity, Severity::info);
              }
          } },
        { "verdict FAIL is unset", R"({"verdict":"FAIL"})", [] (auto& r) { EXPECT_EQ (r.verdict, Verdict::unset); } },
        { "verdict fix", R"({"verdict":"fix"})", [] (auto& r) { EXPECT_EQ (r.verdict, Verdict::fix); } },
        { "metadata keys differing in case", R"({"metadata":{"A":"first","a":"second"}})",
          [] (auto& r) {
              // The metadata table ignores case: the two keys make one entry that keeps the first
              // spelling, "A", and the last value, "second".
              ASSERT_EQ (r.metadata.size(), 1);
              EXPECT_EQ (r.metadata.getAllKeys()[0], "A");
              EXPECT_EQ (r.metadata.getAllValues()[0], "second");
          } },
        { "metadata values become text", R"({"metadata":{"n":12}})",
          [] (auto& r) { EXPECT_EQ (r.metadata["n"], "12"); } },
        { "big sizes", R"({"file":{"size_bytes":5000000000,"length_samples":"7","num_channels":2.0}})",
          [] (auto& r) {
              // 5000000000 needs 64 bits. The text "7" is still read as the number 7, and 2.0 is
              // accepted as the whole number 2.
              EXPECT_EQ (r.file.sizeBytes, 5000000000LL);
              EXPECT_EQ (r.file.lengthSamples, 7);
              EXPECT_EQ (r.file.numChannels, 2);
          } },
        // Found by fuzzing: the conversion of such a double to an integer is undefined.
        { "whole numbers out of their range read as missing",
          R"({"file":{"num_channels":1e10,"bit_depth_declared":-3e9,"size_bytes":1e300,"length_samples":-1e19}})",
          [] (auto& r) {
              // Each value lies outside the integer it fills: 1e10 > 2147483647, -3e9 <
              // -2147483648, 1e300 and -1e19 beyond the 64-bit range. Each therefore reads as 0,
              // as if missing.
              EXPECT_EQ (r.file.numChannels, 0);
              EXPECT_EQ (r.file.bitDepthDeclared, 0);
              EXPECT_EQ (r.file.sizeBytes, 0);
              EXPECT_EQ (r.file.lengthSamples, 0);
          } },
        { "whole numbers at the ends of their range",
          R"({"file":{"num_channels":2147483647,"bit_depth_declared":-2147483648,"length_samples":9007199254740992}})",
          [] (auto& r) {
              // The exact ends of the int range are kept, and 9007199254740992 (2^53) is the
              // largest whole number a double holds with every smaller one.
              EXPECT_EQ (r.file.numChannels, 2147483647);
              // Written as a subtraction because the literal 2147483648 does not fit an int, so
              // negating it would give a wider type.
              EXPECT_EQ (r.file.bitDepthDeclared, -2147483647 - 1);
              EXPECT_EQ (r.file.lengthSamples, 9007199254740992LL);
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case's check receives the record read from its text.
        c.check (json::fromVar (parse (c.json)));
    }

    // A void value and a number read as a new record too.
    EXPECT_TRUE (json::fromVar (juce::var()).file.path.isEmpty());
    // A number at the top level, like an array, gives a default record.
    EXPECT_TRUE (json::fromVar (juce::var (42)).measurements.empty());
}

} // namespace
} // namespace kst

namespace kst
{
namespace
{

// The framework's writer escapes a character beyond U+FFFF as a surrogate pair; reading must
// give the character back, not two broken halves (an emoji in the engineer's notes).
TEST (RecordJson, CharactersBeyondTheBasicPlaneSurvive)
{
    TrackRecord r;
    // Characters outside the basic plane in notes, metadata and path, the three kinds of text the
    // record carries.
    r.notes = juce::String::fromUTF8 ("Client approved \xf0\x9f\x91\x8d \xf0\x9d\x84\x9e");
    r.metadata.set ("info.INAM", juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 Song"));
    r.file.path = juce::String::fromUTF8 ("/m/\xf0\x9f\x98\x80.wav");

    const auto text = json::toString (r, false);
    juce::var parsed;
    // The program's parse is used here, not the framework's, since it must rejoin the escaped
    // surrogate pairs the writer emits.
    ASSERT_TRUE (json::parse (text, parsed).wasOk());
    const auto back = json::fromVar (parsed);
    EXPECT_EQ (back.notes, r.notes);
    EXPECT_EQ (back.metadata["info.INAM"], r.metadata["info.INAM"]);
    EXPECT_EQ (back.file.path, r.file.path);
}

TEST (RecordJson, ParseLeavesOtherEscapesAlone)
{
    struct Case
    {
        const char* json;
        const char* expectedUtf8;
    };
    // A null expectation means the result must equal the framework's, whatever that is, rather
    // than a fixed text.
    const Case cases[] = {
        { R"({"t":"a\\uD83D\\uDE00b"})", "a\\uD83D\\uDE00b" }, // escaped backslashes, not escapes
        { R"({"t":"\uD83D\uDE00"})", "\xf0\x9f\x98\x80" },     // a pair
        { R"({"t":"\u00e9\"\\"})", "\xc3\xa9\"\\" },           // ordinary escapes
        { R"({"t":"x\uD83Dy"})", nullptr },                    // lone high half: as the framework reads it
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        juce::var ours, theirs;
        // Both readers must accept every case; only the text of t is compared.
        ASSERT_TRUE (json::parse (c.json, ours).wasOk());
        ASSERT_TRUE (juce::JSON::parse (c.json, theirs).wasOk());
        if (c.expectedUtf8 != nullptr)
            EXPECT_EQ (ours["t"].toString(), juce::String::fromUTF8 (c.expectedUtf8));
        else
            EXPECT_EQ (ours["t"].toString(), theirs["t"].toString());
    }
    juce::var bad;
    // A truncated object is still reported as a failure by the program's parse.
    EXPECT_TRUE (json::parse ("{\"a\": ", bad).failed());
}

// `depth` arrays inside each other around `inner`.
juce::String nestedArrays (int depth, const juce::String& inner = "1")
{
    // For example, nestedArrays (3) gives "[[[1]]]", three levels deep.
    return juce::String::repeatedString ("[", depth) + inner + juce::String::repeatedString ("]", depth);
}

juce::String nestedObjects (int depth)
{
    // For example, nestedObjects (2) gives {"a":{"a":1}}; each object counts as one level, like an
    // array.
    return juce::String::repeatedString ("{\"a\":", depth) + "1" + juce::String::repeatedString ("}", depth);
}

// nestsAtMost scans the text for bracket depth, skipping double- and single-quoted strings and
// honouring backslash escapes in them. parse refuses any text it rejects, so the framework's
// recursive reader never sees it.
TEST (Json, NestingBeyondTheLimitIsRefusedBeforeParsing)
{
    const auto limit = json::maxDepth;
    struct Case
    {
        const char* name;
        juce::String text;
        bool accepted;
    };
    // In the mixed case the object adds one level to limit arrays. The single-quoted '"' must not
    // open a double-quoted string, or the deep arrays after it would be skipped as string content.
    // "\\" is one escaped backslash, so the quote after it closes the string and the arrays count.
    // The unclosed case must be refused by depth alone.
    const Case cases[] = {
        { "arrays just under the limit", nestedArrays (limit - 1), true },
        { "arrays at the limit", nestedArrays (limit), true },
        { "arrays one over", nestedArrays (limit + 1), false },
        { "objects at the limit", nestedObjects (limit), true },
        { "objects one over", nestedObjects (limit + 1), false },
        { "objects and arrays mixed, one over", "{\"a\":" + nestedArrays (limit) + "}", false },
        { "siblings do not add up", "[" + juce::String::repeatedString ("[1],", 1000) + "[1]]", true },
        { "brackets inside a string do not count",
          "[\"" + juce::String::repeatedString ("[{", 1000) + "\"]", true },
        { "an escaped quote keeps the string open",
          "[\"\\\"" + juce::String::repeatedString ("[", 1000) + "\"]", true },
        { "a single-quoted string holds a double quote", "['\"', " + nestedArrays (limit) + "]", false },
        { "brackets inside a single-quoted string do not count",
          "['" + juce::String::repeatedString ("[", 1000) + "']", true },
        { "an escaped backslash ends before the quote",
          "[\"\\\\\"," + nestedArrays (limit) + "]", false },
        { "100,000 deep", nestedArrays (100000), false },
        { "100,000 deep, never closed", juce::String::repeatedString ("[", 100000), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (json::nestsAtMost (c.text, limit), c.accepted);
        // Starting from a non-void value shows that a refused parse resets the output rather than
        // leaving it as it was.
        juce::var parsed ("before");
        EXPECT_EQ (json::parse (c.text, parsed).wasOk(), c.accepted);
        if (! c.accepted)
        {
            EXPECT_TRUE (parsed.isVoid());
            // The one-argument parse also gives a void var on refusal.
            EXPECT_TRUE (json::parse (c.text).isVoid());
        }
    }
}

// Every JSON file the program reads, nested 100,000 deep inside otherwise good content, reads
// as unusable: no crash, the reader's usual outcome.
TEST (Json, EveryReaderRefusesADeeplyNestedFile)
{
    const auto deep = nestedArrays (100000);

    // Starts true so that only the reader can make it false.
    bool sessionOk = true;
    // The deep array sits after a good file entry, so the reader cannot stop early on a bad first
    // element.
    SessionFile::fromJson ("{\"version\": 1, \"files\": [\"/a.wav\", " + deep + "]}", sessionOk);
    EXPECT_FALSE (sessionOk);

    test::TempDir dir;
    const auto profile = dir.file ("deep.json");
    ASSERT_TRUE (profile.replaceWithText ("{\"name\": \"Deep\", \"rules\": {\"x\": " + deep + "}}"));
    const auto p = SpecProfile::fromFile (profile);
    // The well-formed name is not kept either: the whole profile is refused, not read in part.
    EXPECT_TRUE (p.name.isEmpty());
    EXPECT_TRUE (p.rules.empty());

    const auto platforms = dir.file ("platforms.json");
    ASSERT_TRUE (platforms.replaceWithText ("{\"platforms\": [{\"name\": \"Deep\", \"reference_lufs\": -9}, " + deep
                                            + "]}"));
    // A refused platforms file gives the defaults, so its first entry is the default first entry
    // and not "Deep".
    EXPECT_EQ (Platforms::fromFile (platforms).front().name, Platforms::defaults().front().name);

    const auto vinyl = dir.file ("vinyl.json");
    ASSERT_TRUE (vinyl.replaceWithText ("{\"bass_mono_warn_below\": 0.9, \"x\": " + deep + "}"));
    // The 0.9 in the refused file is not used; the default value stands.
    EXPECT_EQ (VinylSpec::fromFile (vinyl).bassMonoWarnBelow, VinylSpec::defaults().bassMonoWarnBelow);
}

// The framework reads a number's whole part into a 64-bit integer before it looks for a point,
// and its exponent into an int: 19 and 10 digits could overflow them (undefined behaviour, a
// wrapped value at best). Such text is refused before it gets there; a long fraction is harmless.
TEST (Json, NumbersTooLongForTheReaderAreRefused)
{
    // Eighteen nines, 999999999999999999, fit below 2^63 - 1 (about 9.22e18); nineteen nines,
    // about 1e19, do not.
    const juce::String eighteen ("999999999999999999"), nineteen ("9999999999999999999");
    struct Case
    {
        const char* name;
        juce::String text;
        bool accepted;
    };
    // The rule counts digits, not value: more than 18 before a point, or more than 9 in an
    // exponent, refuses the text. 1.5e+000000001 passes, since its nine digits include leading
    // zeros. The count starts again for each number, and digits in strings or keys are not
    // counted.
    const Case cases[] = {
        { "18 digits", "[" + eighteen + "]", true },
        { "19 digits", "[" + nineteen + "]", false },
        { "20 digits, negative", "{\"max\": -10000000000000000000}", false },
        { "20 digits before a point", "[" + nineteen + "0.5]", false },
        { "long fraction", "[0." + nineteen + nineteen + "]", true },
        { "nine exponent digits", "[1e999999999, 1E-999999999, 1.5e+000000001]", true },
        { "ten exponent digits", "[1e9999999999]", false },
        { "ten negative exponent digits", "[0.5E-1000000000]", false },
        { "a number after an exponent", "[1e5, " + eighteen + "]", true },
        { "digits in a string", "[\"" + nineteen + nineteen + "\"]", true },
        { "digits in a single-quoted string", "['" + nineteen + "']", true },
        { "a key of digits", "{\"" + nineteen + "\": 1}", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The check alone and the guarded parse must agree on every case.
        EXPECT_EQ (json::numbersFit (c.text), c.accepted);
        juce::var parsed ("before");
        EXPECT_EQ (json::parse (c.text, parsed).wasOk(), c.accepted);
        // As with nesting, a refused text leaves the output void.
        if (! c.accepted)
            EXPECT_TRUE (parsed.isVoid());
    }

    // A session file with such a number is no session, and nothing overflows on the way.
    bool ok = true;
    // A 20-digit negative number under an unknown key still makes the whole session unusable.
    SessionFile::fromJson ("{\"version\": 1, \"files\": [\"/a.wav\"], \"x\": -" + nineteen + "0}", ok);
    EXPECT_FALSE (ok);
}

//==============================================================================
// The strict reader of the delivery profiles.

TEST (StrictJson, ReadsPlainJsonAsTheFrameworkDoes)
{
    // Texts the strict reader must accept. They cover every escape, blanks around every token,
    // top-level scalars, -0, 2147483648 just past the int range, and exponents beyond a double.
    const char* texts[] = {
        R"({"name": "P", "rules": {"true_peak_dbtp": {"max": -1.0, "allowed": [44100, 48000.5, -0, 1e3, 2.5E-1]}}})",
        R"([true, false, null, "", "a\"b\\c\/d\b\f\n\r\t\u00e9", {}, []])",
        " \t\r\n{\"x\": [ 1 , [ ] , { \"y\" : \"z\" } ] }\n",
        "[9007199254740992, -9007199254740992, 2147483647, -2147483648, 2147483648, 0]",
        "[1e999, -1e999, 1e-999, 0.1, -2.5e300]",
        "\"just a string\"",
        "42",
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const auto strict = json::parseStrict (juce::String::fromUTF8 (text));
        // On success the problem is none and the message empty.
        ASSERT_EQ (strict.problem, json::StrictProblem::none) << strict.message;
        EXPECT_TRUE (strict.message.isEmpty());
        // The same tree, numbers and texts as the framework's reader gives.
        const auto framework = juce::JSON::fromString (juce::String::fromUTF8 (text));
        // Both trees are written with the framework's writer and the texts compared, so structure,
        // key order, texts and numbers are all checked at once.
        EXPECT_EQ (juce::JSON::toString (strict.value.toVar(), true, 17), juce::JSON::toString (framework, true, 17));
    }

    // Whole numbers keep their exact value; the keys their order.
    const auto numbers = json::parseStrict ("[9007199254740992, -9007199254740992, 7, 123456789012345678901234567890.5]").value.toVar();
    // 2^53 is held exactly, in both signs.
    EXPECT_EQ (static_cast<juce::int64> (numbers[0]), 9007199254740992LL);
    EXPECT_EQ (static_cast<juce::int64> (numbers[1]), -9007199254740992LL);
    // A small whole number stays an int rather than becoming a double.
    EXPECT_TRUE (numbers[2].isInt());
    // Long digits before a point: the framework's reader overflows a signed integer on them.
    EXPECT_DOUBLE_EQ (static_cast<double> (numbers[3]), 1.2345678901234568e29);
    // Keys stay in the order written, b,a,c, not sorted.
    const auto object = json::parseStrict (R"({"b": 1, "a": 2, "c": 3})").value.toVar();
    juce::StringArray keys;
    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "b,a,c");
    // An escaped surrogate pair reads as the one character it encodes.
    EXPECT_EQ (json::parseStrict (R"(["\uD83D\uDE00"])").value.toVar()[0].toString(), juce::String::fromUTF8 ("\xf0\x9f\x98\x80"));
}

// The framework's reader keeps 18 significant digits and misplaces the point beyond about a
// thousand digits before it (1 and 1100 zeros read as 1e17); the strict reader gives the double
// nearest to what is written, however it is written.
TEST (StrictJson, NumbersWithManyDigitsReadAsTheirNearestDouble)
{
    const auto zeros = [] (int n) { return juce::String::repeatedString ("0", n); };
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    // 10^1100 and 10^1020 exceed the largest double (about 1.8e308), so they read as infinity. 1
    // and 1100 zeros times 10^-1095 is 10^5. 10^-1101 times 10^1101 is 1. -1e-400 underflows to
    // zero.
    const struct
    {
        const char* name;
        juce::String number;
        double expected;
    } cases[] = {
        { "1 and 1100 zeros before the point", "1" + zeros (1100) + ".0", infinity },
        { "the same, negative", "-1" + zeros (1100) + ".0", -infinity },
        { "1 and 1020 zeros before the point", "1" + zeros (1020) + ".5", infinity },
        { "1 and 1100 zeros, exponent -1095", "1" + zeros (1100) + ".0e-1095", 1e5 },
        { "1100 zeros after the point, exponent 1101", "0." + zeros (1100) + "1e1101", 1.0 },
        { "1 and 300 zeros", "1" + zeros (300) + ".0", 1e300 },
        { "30 digits and a fraction", "123456789012345678901234567890.5", 1.2345678901234568e29 },
        { "a tenth", "0.1", 0.1 },
        { "beyond a double", "1e400", infinity },
        { "below a double", "-1e-400", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto strict = json::parseStrict ("[" + c.number + "]");
        ASSERT_EQ (strict.problem, json::StrictProblem::none) << strict.message;
        const auto value = strict.value.toVar();
        // Every number here has a point or an exponent, so even 1e5 and 1.0 come back as doubles,
        // not ints.
        ASSERT_TRUE (value[0].isDouble());
        // Exact equality: the result must be the nearest double, not merely close.
        EXPECT_EQ (static_cast<double> (value[0]), c.expected);
    }
}

TEST (StrictJson, RefusesWhatTheFrameworkWouldTakeInSilence)
{
    using P = json::StrictProblem;
    struct Case
    {
        const char* text;
        P problem;
        const char* message;
    };

    const Case cases[] = {
        // The framework keeps the last of two equal keys, at any level.
        { R"({"max": -1, "max": -3})", P::repeatedKey, R"(key "max" appears twice (line 1, column 13))" },
        { "{\"rules\": {\n  \"true_peak_dbtp\": {\"max\": -1},\n  \"true_peak_dbtp\": {\"warnAbove\": -3}}}", P::repeatedKey,
          R"(key "true_peak_dbtp" appears twice (line 3, column 3))" },
        { R"([{"a": {"b": [{"c": 1, "c": 1}]}}])", P::repeatedKey, R"(key "c" appears twice (line 1, column 24))" },
        { R"({"a": 1, "\u0061": 2})", P::repeatedKey, R"(key "a" appears twice (line 1, column 10))" },
        // It wraps whole numbers around 64 bits, and beyond 2^53 a double misses some.
        { R"({"max": -10000000000000000000})", P::inexactNumber,
          "the whole number -10000000000000000000 is too large to be held exactly (the limit is 9007199254740992) (line 1, column 9)" },
        { "[9007199254740993]", P::inexactNumber,
          "the whole number 9007199254740993 is too large to be held exactly (the limit is 9007199254740992) (line 1, column 2)" },
        { "[-9007199254740993]", P::inexactNumber,
          "the whole number -9007199254740993 is too large to be held exactly (the limit is 9007199254740992) (line 1, column 2)" },
        { "[18446744073709551616]", P::inexactNumber,
          "the whole number 18446744073709551616 is too large to be held exactly (the limit is 9007199254740992) (line 1, column 2)" },
        // What is not plain JSON.
        { "", P::syntax, "the text ends where a value should be (line 1, column 1)" },
        { "{\"a\": 1", P::syntax, "the text ends inside an object (line 1, column 8)" },
        { "{\"a\": 1,", P::syntax, "the text ends inside an object (line 1, column 9)" },
        { "[1, 2", P::syntax, "the text ends inside an array (line 1, column 6)" },
        { "[1,", P::syntax, "the text ends where a value should be (line 1, column 4)" },
        { "{\"a\": 1,}", P::syntax, "a key in double quotes was expected (line 1, column 9)" },
        { "[1, 2,]", P::syntax, "a value was expected (line 1, column 7)" },
        { "{'a': 1}", P::syntax, "a key in double quotes was expected (line 1, column 2)" },
        { "['a']", P::syntax, "a value was expected (line 1, column 2)" },
        { "[01]", P::syntax, "a number with a leading zero (line 1, column 2)" },
        { "[- 1]", P::syntax, "a digit was expected (line 1, column 3)" },
        { "[1.]", P::syntax, "a digit was expected (line 1, column 4)" },
        { "[1e]", P::syntax, "a digit was expected (line 1, column 4)" },
        { "[1e1000000000]", P::syntax, "an exponent of more than 9 digits (line 1, column 2)" },
        { "[.5]", P::syntax, "a value was expected (line 1, column 2)" },
        { "[+1]", P::syntax, "a value was expected (line 1, column 2)" },
        { "[NaN]", P::syntax, "a value was expected (line 1, column 2)" },
        { "[True]", P::syntax, "a value was expected (line 1, column 2)" },
        { "[\"a\tb\"]", P::syntax, "a control character in a string (line 1, column 4)" },
        { R"(["\x"])", P::syntax, "an unknown escape in a string (line 1, column 3)" },
        { R"(["\u12"])", P::syntax, "a \\u escape needs four hex digits (line 1, column 3)" },
        { R"(["\uD83D"])", P::syntax, "a lone surrogate \\u escape (line 1, column 3)" },
        { R"(["\uDE00"])", P::syntax, "a lone surrogate \\u escape (line 1, column 3)" },
        { R"(["\uD83D\u0041"])", P::syntax, "a lone surrogate \\u escape (line 1, column 3)" },
        { R"(["a\u0000b"])", P::syntax, "\\u0000 in a string (line 1, column 4)" },
        { R"({"": 1})", P::syntax, "an empty key (line 1, column 2)" },
        { "[\"open", P::syntax, "the string is not closed (line 1, column 2)" },
        { "[\"open\\", P::syntax, "the string is not closed (line 1, column 7)" },
        { "{\"a\" 1}", P::syntax, "':' was expected (line 1, column 6)" },
        { "{\"a\": 1}\n{\"b\": 2}", P::syntax, "text after the JSON value (line 2, column 1)" },
        { "{\"a\": 1} // note", P::syntax, "text after the JSON value (line 1, column 10)" },
        { "[1 2]", P::syntax, "',' or ']' was expected (line 1, column 4)" },
        { "[truex]", P::syntax, "',' or ']' was expected (line 1, column 6)" },
        { "[1,\n\n   x]", P::syntax, "a value was expected (line 3, column 4)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto strict = json::parseStrict (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (strict.problem, c.problem);
        EXPECT_EQ (strict.message, c.message);
        // Every refused text also leaves the value void.
        EXPECT_TRUE (strict.value.isVoid());
    }
}

TEST (StrictJson, NestingIsLimitedLikeEveryOtherRead)
{
    const auto limit = json::maxDepth;
    // Exactly maxDepth levels are accepted, for arrays and objects alike.
    EXPECT_EQ (json::parseStrict (nestedArrays (limit)).problem, json::StrictProblem::none);
    EXPECT_EQ (json::parseStrict (nestedObjects (limit)).problem, json::StrictProblem::none);

    // The unclosed case gets the nesting message, not an end-of-text one, so depth is checked on
    // the way down, before the end is reached.
    for (const auto& text : { nestedArrays (limit + 1), nestedObjects (limit + 1), nestedArrays (100000),
                              juce::String::repeatedString ("[", 100000) })
    {
        const auto strict = json::parseStrict (text);
        EXPECT_EQ (strict.problem, json::StrictProblem::syntax);
        // The message names 64 levels, so this check holds only while maxDepth is 64.
        EXPECT_TRUE (strict.message.startsWith ("nested more than 64 levels deep (line 1, column ")) << strict.message;
    }
}

// The program's reader takes what the framework's reader takes and gives the same tree, the
// same numbers and the same error messages (line and column included); it only builds objects
// without comparing each new key with all earlier ones.
TEST (Json, ReadsAsTheFrameworkReads)
{
    // Good and bad texts alike. For the bad ones the error message, line and column must match the
    // framework's word for word, and for both the resulting tree must match.
    const char* texts[] = {
        "",
        "   ",
        "{}",
        "[]",
        R"({"a": 1, "b": [true, false, null, "x"], "c": {"d": -2.5e3}})",
        R"({"b": 1, "a": 2, "b": 3})",      // a repeated key: first place, last value
        R"({"a": {"x": 1}, "a": [2]})",     // ... whatever the values are
        R"(['single', "double", 'it\'s'])", // single quotes
        R"(["\q\a\/\'", "\u00e9\u20AC"])",  // escapes, known and not
        R"([2147483647, 2147483648, -2147483648, -2147483649, 0, 123456789012345678])",
        R"([1.5, -0.25, 1e10, 2E-3, .5])",
        "[1, 2] trailing text is ignored",
        "[- 7, -\n8]", // blanks after a minus sign
        "{\"a\": 1}\n{\"b\": 2}",
        " \t\r\n{\"x\" : [ 1 , [ ] , { \"y\" : \"z\" } ] }\n",
        "42",
        "\"a string\"",
        "{\"a\": 1,}",
        "[1, 2,]",
        "{\"a\" 1}",
        "{\"\": 1}",
        "{a: 1}",
        "[1 2]",
        "[1x]",
        "[tru]",
        "[\"open",
        "{\"a\": [1, 2",
        "{\"a\":",
        "[\"\\u12G4\"]",
        "[\"a\\u0000b\"]",
        "{\n  \"a\": 1,\n  \"b\": ?\n}",
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        juce::var theirs;
        const auto frameworkResult = juce::JSON::parse (juce::String::fromUTF8 (text), theirs);
        json::Value ours;
        const auto result = json::read (juce::String::fromUTF8 (text), ours);
        EXPECT_EQ (result.wasOk(), frameworkResult.wasOk());
        EXPECT_EQ (result.getErrorMessage(), frameworkResult.getErrorMessage());
        // On failure both trees are void, so their texts match too.
        EXPECT_EQ (juce::JSON::toString (ours.toVar(), true, 17), juce::JSON::toString (theirs, true, 17));
        // A failed read never leaves a partial tree behind.
        if (result.failed())
            EXPECT_TRUE (ours.isVoid());
    }

    // A minus sign must begin a number (the framework reads "-x" as some number).
    for (const auto* text : { "[-x]", "[-]", "[-", "[- ]" })
    {
        SCOPED_TRACE (text);
        json::Value ours;
        // The program's reader is stricter than the framework's here, which is why these texts are
        // kept out of the comparison table.
        EXPECT_TRUE (json::read (text, ours).failed());
        EXPECT_TRUE (ours.isVoid());
    }
}

TEST (Json, ObjectsKeepTheirOrderAndFindEveryKey)
{
    // "a" appears twice: it keeps its first place and takes its last value.
    const auto value = json::read (R"({"z": 1, "a": "two", "m": [3], "a": "again"})");
    ASSERT_TRUE (value.isObject());
    // getMembers gives the object's members in order; it is not null for an object.
    const auto* members = value.getMembers();
    ASSERT_NE (members, nullptr);
    juce::StringArray names;
    for (const auto& member : *members)
        names.add (member.name);
    // Three names, not four: the repeated key makes one member, in its first place.
    EXPECT_EQ (names.joinIntoString (","), "z,a,m");
    EXPECT_EQ (value["a"].toString(), "again");
    EXPECT_TRUE (value.hasProperty ("m"));
    // Object keys are compared exactly, unlike the record's metadata table.
    EXPECT_FALSE (value.hasProperty ("M")); // keys are exact
    EXPECT_TRUE (value["missing"].isVoid());
    EXPECT_TRUE (value["m"].isArray());
    EXPECT_EQ (static_cast<int> ((*value["m"].getArray())[0]), 3);
    // An array or object has no text of its own (a var's would be a memory address).
    EXPECT_EQ (value["m"].toString(), "");
    // An object converts to the number 0.
    EXPECT_EQ (static_cast<double> (value), 0.0);
}

/** An object of `count` keys nothing reads, then `tail` (its closing members). */
juce::String manyUnknownKeys (int count, const juce::String& tail)
{
    // For example, manyUnknownKeys (2, tail) gives {"unknown_0": 0, "unknown_1": 1, tail}. Every
    // key is followed by a comma, so the tail must hold at least one member, or the object would
    // end in a trailing comma.
    juce::MemoryOutputStream out;
    out << "{";
    for (int i = 0; i < count; ++i)
        out << "\"unknown_" << i << "\": " << i << ", ";
    out << tail << "}";
    return out.toString();
}

// A file with hundreds of thousands of keys reads whole, with every key found (repeated keys
// still give their last value); the time this takes is measured by bench_json_read.
TEST (Json, FilesWithVeryManyKeysRead)
{
    constexpr int count = 50000;

    bool ok = false;
    // The tail repeats version, with the last value 1; the tolerant session reader accepts the
    // repeat.
    const auto session = SessionFile::fromJson (
        manyUnknownKeys (count, R"("version": 2, "files": ["/m/a.wav"], "profile": "p", "version": 1)"), ok);
    EXPECT_TRUE (ok);
    EXPECT_EQ (session.profile, "p");
    EXPECT_EQ (session.files, juce::StringArray ("/m/a.wav"));

    SpecProfile profile;
    // readStrict returns an empty text on success and the problem's message otherwise. The 50000
    // unknown keys are not a problem to it.
    EXPECT_EQ (SpecProfile::readStrict (manyUnknownKeys (count, R"("id": "p", "rules": {"lufs_i": {"max": -9}})"), profile), "");
    ASSERT_EQ (profile.rules.size(), 1u);
    // Only the one rule in the tail is read, with its max of -9.
    EXPECT_EQ (profile.rules[0].max, -9.0);
    // The strict reader still finds a key repeated far apart.
    const auto problem = SpecProfile::readStrict (manyUnknownKeys (count, R"("unknown_7": 1)"), profile);
    EXPECT_TRUE (problem.startsWith ("key \"unknown_7\" appears twice (line 1, column ")) << problem;
}

// Record metadata keys that differ only in case are one entry of the table: the first spelling
// with the last value, as setting them one by one gives.
TEST (RecordJson, MetadataKeysEqualButForCaseAreOneEntry)
{
    // Read with the program's reader and converted by fromValue, not through a var.
    const auto record = json::fromValue (json::read (R"({"metadata": {"info.INAM": "First", "b": "x", "INFO.inam": "Last"}})"));
    // Two entries, not three: the two spellings of one key make a single entry.
    EXPECT_EQ (record.metadata.size(), 2);
    EXPECT_EQ (record.metadata["info.inam"], "Last");
    // With false the search is exact, so this proves which spelling was kept.
    EXPECT_TRUE (record.metadata.getAllKeys().contains ("info.INAM", false));
    EXPECT_FALSE (record.metadata.getAllKeys().contains ("INFO.inam", false));
    EXPECT_EQ (record.metadata["b"], "x");

    TrackRecord bySetting;
    bySetting.metadata.set ("info.INAM", "First");
    bySetting.metadata.set ("b", "x");
    bySetting.metadata.set ("INFO.inam", "Last");
    // The whole table, order included, equals the one built by setting the keys one by one.
    EXPECT_EQ (record.metadata, bySetting.metadata);
}

// The record's text is what the framework's writer makes of toVar, in both layouts, and a record
// with a very large metadata table is written and read back whole and in order.
TEST (RecordJson, MetadataIsWrittenAsTheFrameworkWritesIt)
{
    TrackRecord r;
    r.file.path = "/m/a.wav";
    // A value with quotes, a backslash, a tab and a slash, next to an empty value, covers the
    // writer's escaping rules.
    r.metadata.set ("info.INAM", juce::String::fromUTF8 ("Caf\xc3\xa9 \"quoted\" \\ \t/"));
    r.metadata.set ("reader.CueLabel0Text", "");
    r.metadata.set ("isrc", "GBAAA2400001");
    for (const bool pretty : { false, true })
    {
        SCOPED_TRACE (pretty ? "pretty" : "one line");
        // The flags run opposite ways: the program's second argument asks for the pretty layout,
        // while the framework's asks for one line. Both sides use 15 as the framework's decimal
        // places argument.
        EXPECT_EQ (json::toString (r, pretty), juce::JSON::toString (json::toVar (r), ! pretty, 15));
        // A default record must match the framework's output too, empty table included.
        EXPECT_EQ (json::toString (TrackRecord(), pretty), juce::JSON::toString (json::toVar (TrackRecord()), ! pretty, 15));
    }

    // 50000 distinct keys; the values repeat in a cycle of seven, v0 to v6.
    TrackRecord many;
    juce::StringArray keys, values;
    for (int i = 0; i < 50000; ++i)
    {
        keys.add ("info.K" + juce::String (i));
        values.add ("v" + juce::String (i % 7));
    }
    // The object text is built by hand, so reading is tested apart from the writer before the
    // round trip below.
    const auto text = "{\"metadata\": {" + [&] {
        juce::MemoryOutputStream out;
        for (int i = 0; i < keys.size(); ++i)
            out << (i > 0 ? ", " : "") << "\"" << keys[i] << "\": \"" << values[i] << "\"";
        return out.toString();
    }() + "}}";
    const auto read = json::fromValue (json::read (text));
    EXPECT_EQ (read.metadata.getAllKeys(), keys);
    EXPECT_EQ (read.metadata.getAllValues(), values);
    // Written and read again, the large table still comes back whole and in order.
    const auto back = json::fromValue (json::read (json::toString (read, false)));
    EXPECT_EQ (back.metadata.getAllKeys(), keys);
    EXPECT_EQ (back.metadata.getAllValues(), values);
}

} // namespace
} // namespace kst
