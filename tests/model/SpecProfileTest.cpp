/*
 * Tests how SpecProfile reads delivery profiles from JSON, and how those profiles rate tracks. The
 * loose readers fromVar and fromFile accept odd shapes and fall back to defaults. readStrict
 * instead returns a reason text for anything that would skip or change a rule. isMeasurementId is
 * checked against the ids a real analysis run writes. The profiles shipped in the source tree are
 * loaded and rated through Evaluator on hand-built TrackRecords. Table-driven tests run each case
 * under SCOPED_TRACE, so a failing assertion names its case.
 */
#include "model/SpecProfile.h"
#include "analysis/AnalysisPass.h"
#include "analysis/AnalyzerSet.h"
#include "model/Evaluator.h"

#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace kst
{
namespace
{

// Loose parse of a literal: the UTF-8 text goes through juce::JSON::parse and then fromVar. Text
// that is not valid JSON yields a void var, which fromVar turns into an empty profile, as
// NonObjectsAndBadFilesGiveAnEmptyProfile shows.
SpecProfile parse (const char* text)
{
    return SpecProfile::fromVar (juce::JSON::parse (juce::String::fromUTF8 (text)));
}

// Rules keep the order their keys have in the text, not an alphabetical one. Keys the loose reader
// does not know ("extra", "comment") are ignored rather than refused.
TEST (SpecProfile, ReadsNamesAndRulesInFileOrder)
{
    // The raw string holds a mix on purpose: one rule with only a ceiling and a warn severity, one
    // with a floor and both warn bounds, and one with an allowed list mixing an integer and a
    // float.
    const auto p = parse (R"({
        "name": "Test Profile", "id": "test-id", "description": "for tests", "extra": 1,
        "rules": {
            "true_peak_dbtp": {"max": -1.0, "severity": "warn", "comment": "ignored"},
            "lufs_i": {"min": -20, "warnAbove": -9.5, "warnBelow": -18},
            "sample_rate": {"allowed": [44100, 48000.0]}
        }})");

    EXPECT_EQ (p.name, "Test Profile");
    EXPECT_EQ (p.id, "test-id");
    EXPECT_EQ (p.description, "for tests");
    ASSERT_EQ (p.rules.size(), 3u);

    const auto& tp = p.rules[0];
    EXPECT_EQ (tp.id, "true_peak_dbtp");
    EXPECT_TRUE (tp.hasMax);
    EXPECT_DOUBLE_EQ (tp.max, -1.0);
    EXPECT_FALSE (tp.hasMin);
    EXPECT_FALSE (tp.hasWarnAbove);
    EXPECT_FALSE (tp.hasWarnBelow);
    EXPECT_TRUE (tp.allowed.empty());
    EXPECT_EQ (tp.severity, Status::warn);

    const auto& li = p.rules[1];
    EXPECT_EQ (li.id, "lufs_i");
    EXPECT_FALSE (li.hasMax);
    // An absent limit leaves its flag false and its value at 0, so callers must test the flag
    // before using the value.
    EXPECT_DOUBLE_EQ (li.max, 0.0);
    EXPECT_TRUE (li.hasMin);
    EXPECT_DOUBLE_EQ (li.min, -20.0);
    EXPECT_TRUE (li.hasWarnAbove);
    EXPECT_DOUBLE_EQ (li.warnAbove, -9.5);
    EXPECT_TRUE (li.hasWarnBelow);
    EXPECT_DOUBLE_EQ (li.warnBelow, -18.0);
    // No "severity" key means the rule rates fail.
    EXPECT_EQ (li.severity, Status::fail);

    // 44100 and 48000.0 both come out as doubles, so an integer and a float in the list compare
    // alike.
    EXPECT_EQ (p.rules[2].allowed, (std::vector<double> { 44100.0, 48000.0 }));
}

// One row of the table in OddRuleShapes. ruleCount is asserted before check runs, so check may
// index rules up to ruleCount - 1 without bounds tests. An empty check means only the count is
// tested.
struct RuleCase
{
    const char* name;
    const char* json;
    size_t ruleCount;
    std::function<void (const SpecProfile&)> check;
};

TEST (SpecProfile, OddRuleShapes)
{
    const std::vector<RuleCase> cases = {
        { "rules as an array give no rules", R"({"name": "n", "rules": [{"max": 1}]})", 0, {} },
        { "rules as a text give no rules", R"({"name": "n", "rules": "lufs_i"})", 0, {} },
        { "an empty rules object gives no rules", R"({"name": "n", "rules": {}})", 0, {} },
        { "missing rules give no rules", R"({"name": "n"})", 0, {} },
        { "a duplicate key keeps the first position with the later settings",
          R"({"rules": {"a": {"max": 1}, "b": {"max": 2}, "a": {"min": 5}}})", 2,
          [] (const SpecProfile& p) {
              EXPECT_EQ (p.rules[0].id, "a");
              EXPECT_FALSE (p.rules[0].hasMax);
              EXPECT_TRUE (p.rules[0].hasMin);
              EXPECT_DOUBLE_EQ (p.rules[0].min, 5.0);
              EXPECT_EQ (p.rules[1].id, "b");
          } },
        { "a rule that is not an object has no limits and severity fail",
          R"({"rules": {"lufs_i": true, "lra": 3, "x": [1, 2], "y": null}})", 4,
          [] (const SpecProfile& p) {
              // true, a number, a list and null all give a rule that has an id but no limits, no
              // allowed list and severity fail.
              for (const auto& r : p.rules)
              {
                  EXPECT_FALSE (r.hasMax || r.hasMin || r.hasWarnAbove || r.hasWarnBelow) << r.id;
                  EXPECT_TRUE (r.allowed.empty()) << r.id;
                  EXPECT_EQ (r.severity, Status::fail) << r.id;
              }
          } },
        { "\"max\": null sets the flag with 0",
          R"({"rules": {"a": {"max": null, "warnBelow": "-3.5"}}})", 1,
          [] (const SpecProfile& p) {
              EXPECT_TRUE (p.rules[0].hasMax);
              EXPECT_DOUBLE_EQ (p.rules[0].max, 0.0);
              EXPECT_TRUE (p.rules[0].hasWarnBelow);
              EXPECT_DOUBLE_EQ (p.rules[0].warnBelow, -3.5);
          } },
        { "non-numeric allowed entries are converted one by one; a text that is no number is NaN",
          R"({"rules": {"a": {"allowed": ["44100", null, "abc", true, 48000]}}})", 1,
          [] (const SpecProfile& p) {
              // Each entry is converted on its own: "44100" gives 44100, null gives 0, "abc" gives
              // NaN, true gives 1, and 48000 stays as is. The list keeps all five entries in
              // order.
              const auto& a = p.rules[0].allowed;
              ASSERT_EQ (a.size(), 5u);
              EXPECT_DOUBLE_EQ (a[0], 44100.0);
              EXPECT_DOUBLE_EQ (a[1], 0.0);
              EXPECT_TRUE (std::isnan (a[2]));
              EXPECT_DOUBLE_EQ (a[3], 1.0);
              EXPECT_DOUBLE_EQ (a[4], 48000.0);
          } },
        { "a limit that is no number sets its flag with NaN, for the loader to refuse",
          R"({"rules": {"a": {"max": "NaN"}, "b": {"max": "nan"}, "c": {"max": "abc"}, "d": {"min": "1.5x"},
                        "e": {"warnAbove": [1]}, "f": {"warnBelow": {"v": 1}}, "g": {"max": ""}}})",
          7,
          [] (const SpecProfile& p) {
              // Texts that are not wholly a number ("NaN", "nan", "abc", "1.5x", an empty text)
              // and lists or objects all set the flag and store NaN. No limit is silently dropped.
              const auto& r = p.rules;
              for (const auto* rule : { &r[0], &r[1], &r[2] })
              {
                  EXPECT_TRUE (rule->hasMax) << rule->id;
                  EXPECT_TRUE (std::isnan (rule->max)) << rule->id;
              }
              EXPECT_TRUE (r[3].hasMin && std::isnan (r[3].min));
              EXPECT_TRUE (r[4].hasWarnAbove && std::isnan (r[4].warnAbove));
              EXPECT_TRUE (r[5].hasWarnBelow && std::isnan (r[5].warnBelow));
              EXPECT_TRUE (r[6].hasMax && std::isnan (r[6].max));
          } },
        { "a text that is wholly one number is that number",
          R"({"rules": {"a": {"max": "-1.5", "min": " -20 ", "warnAbove": "+2", "warnBelow": "1e1"}}})", 1,
          [] (const SpecProfile& p) {
              // Surrounding spaces are trimmed, a leading plus is accepted and exponent form is
              // read, so " -20 " gives -20 and "1e1" gives 10.
              EXPECT_DOUBLE_EQ (p.rules[0].max, -1.5);
              EXPECT_DOUBLE_EQ (p.rules[0].min, -20.0);
              EXPECT_DOUBLE_EQ (p.rules[0].warnAbove, 2.0);
              EXPECT_DOUBLE_EQ (p.rules[0].warnBelow, 10.0);
          } },
        { "allowed that is not an array gives no list",
          R"({"rules": {"a": {"allowed": 44100}, "b": {"allowed": {"x": 1}}}})", 2,
          [] (const SpecProfile& p) {
              // A scalar or an object in place of the array leaves the list empty; nothing is
              // wrapped into a one-entry list.
              EXPECT_TRUE (p.rules[0].allowed.empty());
              EXPECT_TRUE (p.rules[1].allowed.empty());
          } },
        { "only the exact text \"warn\" lowers the severity",
          R"({"rules": {"a": {"severity": "warn"}, "b": {"severity": "WARN"}, "c": {"severity": "fail"},
                        "d": {"severity": 2}, "e": {"severity": " warn"}, "f": {}}})",
          6,
          [] (const SpecProfile& p) {
              // Only rule "a" has the exact text "warn". Upper case, a leading space, "fail", a
              // number and a missing key all give fail.
              EXPECT_EQ (p.rules[0].severity, Status::warn);
              for (size_t i = 1; i < 6; ++i)
                  EXPECT_EQ (p.rules[i].severity, Status::fail) << p.rules[i].id;
          } },
    };

    // Each case parses its own text, so a failed ASSERT inside one case returns from the whole
    // test and the later cases are not run.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = parse (c.json);
        ASSERT_EQ (p.rules.size(), c.ruleCount);
        if (c.check)
            c.check (p);
    }
}

TEST (SpecProfile, RuleGivenAsTrueRatesPass)
{
    // The loose reader turns a non-object rule into a rule with no limits, so any value of lufs_i
    // passes.
    const auto p = parse (R"({"name": "n", "rules": {"lufs_i": true}})");
    TrackRecord r;
    r.set ("lufs_i", -14.0, "LUFS");
    EXPECT_EQ (Evaluator::evaluate (p, r), Status::pass);
}

// Every way a source can fail to be a JSON object must leave all four fields empty, not half
// filled: a non-object value, a void var, a missing file, a truncated file, or a file whose top
// level is an array.
TEST (SpecProfile, NonObjectsAndBadFilesGiveAnEmptyProfile)
{
    test::TempDir dir;

    const auto bad = dir.file ("bad.json");
    // The text stops inside a string, so the JSON cannot be parsed.
    ASSERT_TRUE (bad.replaceWithText ("{\"name\": \"half"));
    const auto list = dir.file ("list.json");
    // A valid profile wrapped in an array must still be refused, because only a top-level object
    // is read.
    ASSERT_TRUE (list.replaceWithText ("[{\"name\": \"x\", \"rules\": {\"a\": {}}}]"));

    const std::vector<std::pair<const char*, SpecProfile>> cases = {
        { "array value", parse ("[1, 2]") },
        { "number value", parse ("42") },
        { "void value", SpecProfile::fromVar ({}) },
        { "missing file", SpecProfile::fromFile (dir.file ("nope.json")) },
        { "unparsable file", SpecProfile::fromFile (bad) },
        { "file holding an array", SpecProfile::fromFile (list) },
    };

    for (const auto& [name, p] : cases)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (p.name.isEmpty());
        EXPECT_TRUE (p.id.isEmpty());
        EXPECT_TRUE (p.description.isEmpty());
        EXPECT_TRUE (p.rules.empty());
    }
}

// The name holds a non-ASCII character written as UTF-8 bytes. It must come back unchanged through
// writing and reading the file.
TEST (SpecProfile, ReadsUtf8Files)
{
    test::TempDir dir;
    const auto f = dir.file ("p.json");
    ASSERT_TRUE (f.replaceWithText (juce::String::fromUTF8 ("{\"name\": \"Vinyl Pr\xc3\xa9master\", \"rules\": {\"lufs_i\": {\"max\": -9}}}")));

    const auto p = SpecProfile::fromFile (f);
    EXPECT_EQ (p.name, juce::String::fromUTF8 ("Vinyl Pr\xc3\xa9master"));
    ASSERT_EQ (p.rules.size(), 1u);
    EXPECT_DOUBLE_EQ (p.rules[0].max, -9.0);
}

//==============================================================================
// The strict reading of a profile file.

TEST (SpecProfile, ReadStrictRefusesWhatWouldSkipOrChangeARule)
{
    // One strict-reading case. An empty reason marks a text that must read without complaint and
    // agree with the loose reader.
    struct Case
    {
        const char* name;
        juce::String text;
        const char* reason; ///< without the parser's location; empty: a usable profile
    };

    // Wraps a rules body into a whole profile named P with id p. The trailing "}}" closes the
    // rules object and then the top-level object, so the body may be empty.
    const auto withRules = [] (const char* rules) {
        return juce::String (R"({"name": "P", "id": "p", "rules": {)") + rules + "}}";
    };

    // The first case shows what the strict reader accepts: a null max, channel suffixes from _ch0
    // to _ch63 without leading zeros, and codec_preview_tp. The failing cases show what it
    // refuses: keys and ids in the wrong case, rules that are not objects, allowed values that are
    // not lists, integers larger than 2^53, duplicate keys at any depth, trailing text, and text
    // fields given as objects or lists. Contrast "lufs_i": true, which the loose reader accepts.
    const std::vector<Case> cases = {
        { "every setting, per-channel ids and the codec preview",
          withRules (R"("true_peak_dbtp": {"max": -1, "warnAbove": -2, "severity": "warn"},
                        "lufs_i": {"min": -20, "warnBelow": -18, "max": null},
                        "sample_rate": {"allowed": [44100, 48000], "severity": "fail"},
                        "true_peak_dbtp_ch1": {"max": -1}, "rms_dbfs_ch0": {}, "dc_offset_dbfs_ch10": {},
                        "sample_peak_dbfs_ch63": {}, "codec_preview_tp": {"max": -1}, "bit_depth_declared": {"min": 24})"),
          "" },
        { "no rules at all", R"({"name": "P", "id": "p", "description": "d"})", "" },
        { "an empty rules object", withRules (""), "" },
        { "a limit key in another case", withRules (R"("true_peak_dbtp": {"Max": -1})"),
          R"(true_peak_dbtp has an unknown key "Max")" },
        { "a key of no meaning", withRules (R"("lufs_i": {"max": -9, "comment": "loud"})"),
          R"(lufs_i has an unknown key "comment")" },
        { "a number instead of an object", withRules (R"("true_peak_dbtp": -1)"), "true_peak_dbtp rule is not an object" },
        { "true instead of an object", withRules (R"("lufs_i": true)"), "lufs_i rule is not an object" },
        { "null instead of an object", withRules (R"("lufs_i": null)"), "lufs_i rule is not an object" },
        { "an array instead of an object", withRules (R"("lufs_i": [-9])"), "lufs_i rule is not an object" },
        { "a misspelt measurement id", withRules (R"("true_peak": {"max": -1})"), R"(unknown measurement id "true_peak")" },
        { "an id in another case", withRules (R"("LUFS_I": {"max": -9})"), R"(unknown measurement id "LUFS_I")" },
        { "a channel suffix without an index", withRules (R"("true_peak_dbtp_ch": {"max": -1})"),
          R"(unknown measurement id "true_peak_dbtp_ch")" },
        { "a channel index with a leading zero", withRules (R"("true_peak_dbtp_ch01": {"max": -1})"),
          R"(unknown measurement id "true_peak_dbtp_ch01")" },
        { "a channel index that is no number", withRules (R"("rms_dbfs_chL": {"max": -1})"),
          R"(unknown measurement id "rms_dbfs_chL")" },
        { "a channel suffix on an id measured once", withRules (R"("lufs_i_ch0": {"max": -9})"),
          R"(unknown measurement id "lufs_i_ch0")" },
        { "a scalar allowed", withRules (R"("sample_rate": {"allowed": 48000})"), "sample_rate allowed is not a list of numbers" },
        { "an object allowed", withRules (R"("sample_rate": {"allowed": {"a": 48000}})"),
          "sample_rate allowed is not a list of numbers" },
        { "a null allowed", withRules (R"("sample_rate": {"allowed": null})"), "sample_rate allowed is not a list of numbers" },
        { "a wrapped whole number", withRules (R"("true_peak_dbtp": {"max": -10000000000000000000})"),
          "the whole number -10000000000000000000 is too large to be held exactly (the limit is 9007199254740992)" },
        { "a rule given twice", withRules (R"("true_peak_dbtp": {"max": -1}, "true_peak_dbtp": {"warnAbove": -3})"),
          R"(key "true_peak_dbtp" appears twice)" },
        { "a limit given twice", withRules (R"("true_peak_dbtp": {"max": -1, "max": -3})"), R"(key "max" appears twice)" },
        { "a top-level key given twice", R"({"name": "P", "rules": {}, "name": "Q"})", R"(key "name" appears twice)" },
        { "rules as an array", R"({"name": "P", "rules": [{"max": 1}]})", "rules is not an object" },
        { "rules as null", R"({"name": "P", "rules": null})", "rules is not an object" },
        { "a list", "[1, 2]", "not a JSON object" },
        { "text after the profile", R"({"name": "P", "rules": {}} {"rules": {"lufs_i": {"max": -9}}})",
          "not valid JSON: text after the JSON value" },
        { "single quotes", R"({"name": 'P', "rules": {}})", "not valid JSON: a value was expected" },
        // The text form of an object or a list is a memory address: listed as "Object 0x13e070",
        // and an id that changes every run, so a session never finds its profile again.
        { "a name as an object", R"({"name": {}, "id": "p", "rules": {}})", "name is an object, not text" },
        { "an id as an object", R"({"name": "P", "id": {"v": "p"}, "rules": {}})", "id is an object, not text" },
        { "an id as a list", R"({"name": "P", "id": ["p"], "rules": {}})", "id is a list, not text" },
        { "a description as a list", R"({"name": "P", "description": [], "rules": {}})", "description is a list, not text" },
        { "a null name reads empty", R"({"name": null, "id": "p", "rules": {}})", "" },
        // Any severity but "warn" would rate fail, whatever was meant.
        { "severity in another case", withRules (R"("true_peak_dbtp": {"max": -1, "severity": "Warn"})"),
          R"(true_peak_dbtp severity "Warn" is not "warn" or "fail")" },
        { "severity as the issue word", withRules (R"("true_peak_dbtp": {"max": -1, "severity": "warning"})"),
          R"(true_peak_dbtp severity "warning" is not "warn" or "fail")" },
        { "severity pass", withRules (R"("lufs_i": {"max": -9, "severity": "pass"})"),
          R"(lufs_i severity "pass" is not "warn" or "fail")" },
        { "severity as a number", withRules (R"("lufs_i": {"max": -9, "severity": 1})"), R"(lufs_i severity 1 is not "warn" or "fail")" },
        { "severity as true", withRules (R"("lufs_i": {"max": -9, "severity": true})"),
          R"(lufs_i severity true is not "warn" or "fail")" },
        { "severity as null", withRules (R"("lufs_i": {"max": -9, "severity": null})"),
          R"(lufs_i severity null is not "warn" or "fail")" },
        { "severity as an object", withRules (R"("lufs_i": {"max": -9, "severity": {"level": "warn"}})"),
          R"(lufs_i severity an object is not "warn" or "fail")" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpecProfile profile;
        // A marker name: a usable text must overwrite it. A null name, or a text with no name, has
        // to leave the name empty rather than keep "before".
        profile.name = "before";
        const auto reason = SpecProfile::readStrict (c.text, profile);
        // Cuts off the parser's location from " (line " onward, so only the message is compared. A
        // reason without that marker is compared whole.
        EXPECT_EQ (reason.upToFirstOccurrenceOf (" (line ", false, false), c.reason);
        // For an accepted text, strict and loose readings must agree on the name, id and rule
        // count, and per rule on id, max flag and value, allowed list and severity. The max
        // comparison is exact, with no tolerance.
        if (reason.isEmpty())
        {
            // A usable profile reads as the framework's reading gives it.
            const auto loose = SpecProfile::fromVar (juce::JSON::parse (c.text));
            EXPECT_EQ (profile.name, loose.name);
            EXPECT_EQ (profile.id, loose.id);
            ASSERT_EQ (profile.rules.size(), loose.rules.size());
            for (size_t i = 0; i < loose.rules.size(); ++i)
            {
                EXPECT_EQ (profile.rules[i].id, loose.rules[i].id);
                EXPECT_EQ (profile.rules[i].hasMax, loose.rules[i].hasMax);
                EXPECT_EQ (profile.rules[i].max, loose.rules[i].max);
                EXPECT_EQ (profile.rules[i].allowed, loose.rules[i].allowed);
                EXPECT_EQ (profile.rules[i].severity, loose.rules[i].severity);
            }
        }
    }
}

// Runs a real file through every standard analyzer, so any id the analysis writes that
// isMeasurementId does not know fails here. That would make the strict reader refuse a profile
// that names it.
TEST (SpecProfile, EveryMeasurementIdTheAnalysisWritesIsKnown)
{
    // A short stereo master through the whole standard analysis.
    test::TempDir dir;
    const auto file = dir.file ("master.wav");
    // Two sines at different frequencies and levels, each 48000 * 3 samples, which is three
    // seconds at the 48000 rate passed alongside.
    const auto left = test::sine (997.0, 48000.0, 48000 * 3, -6.0);
    const auto right = test::sine (1499.0, 48000.0, 48000 * 3, -9.0);
    ASSERT_TRUE (test::writeWav (file, { left, right }));

    AnalysisPass pass;
    for (auto& analyzer : AnalyzerSet::standard())
        pass.addAnalyzer (analyzer);
    TrackRecord record;
    ASSERT_TRUE (pass.run (file, record)) << pass.getError();
    // More than 50 measurements shows the per-channel ids were written too, not just a handful.
    ASSERT_GT (record.measurements.size(), 50u);

    for (const auto& m : record.measurements)
        EXPECT_TRUE (SpecProfile::isMeasurementId (m.id)) << m.id;

    // The codec preview's true peak is written by the main component after an encode.
    EXPECT_TRUE (SpecProfile::isMeasurementId ("codec_preview_tp"));
    // Rejected ids: empty text, a partial name, upper case, padding spaces, a channel suffix with
    // no index, a negative index, a leading zero, trailing text after the index, a suffix on a
    // single-value id, and two other names.
    for (const auto* id : { "", "lufs", "LUFS_I", "lufs_i ", " lufs_i", "true_peak_dbtp_ch", "true_peak_dbtp_ch-1",
                            "true_peak_dbtp_ch01", "true_peak_dbtp_ch1x", "lufs_i_ch0", "key", "camelot" })
        EXPECT_FALSE (SpecProfile::isMeasurementId (id)) << id;
}

//==============================================================================
// The profiles that ship with the application.

juce::File profilesFolder()
{
    // KST_SOURCE_DIR is joined to the path by literal concatenation, so the tests read the profile
    // files in the source tree, not an installed copy.
    return juce::File (KST_SOURCE_DIR "/resources/profiles");
}

// Loads every top-level .json file in the folder with the loose reader. platforms.json and
// vinyl.json are skipped because they do not read as profiles, as
// PlatformAndVinylFilesAreNotProfiles checks.
std::vector<SpecProfile> shippedProfiles()
{
    std::vector<SpecProfile> profiles;
    for (const auto& f : profilesFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
        if (f.getFileName() != "platforms.json" && f.getFileName() != "vinyl.json")
            profiles.push_back (SpecProfile::fromFile (f));
    return profiles;
}

// Returns the first profile with that id, or nullptr. The pointer points into the vector, so it is
// valid only while that vector lives unchanged.
const SpecProfile* withId (const std::vector<SpecProfile>& profiles, const char* id)
{
    for (const auto& p : profiles)
        if (p.id == id)
            return &p;
    return nullptr;
}

// Returns the first rule with that id, or nullptr. It points into p.rules and shares p's lifetime.
const SpecRule* ruleFor (const SpecProfile& p, const char* id)
{
    for (const auto& r : p.rules)
        if (r.id == id)
            return &r;
    return nullptr;
}

TEST (ShippedProfiles, EveryProfileLoadsWithANameRulesAndTheNonFiniteRule)
{
    // Checks one known file by name, so an empty or misplaced folder fails here rather than
    // passing the loop with nothing in it.
    ASSERT_TRUE (profilesFolder().getChildFile ("apple-digital-masters.json").existsAsFile());

    const auto profiles = shippedProfiles();
    ASSERT_GE (profiles.size(), 4u);

    std::set<juce::String> ids;
    for (const auto& p : profiles)
    {
        SCOPED_TRACE (p.id.toStdString());
        EXPECT_TRUE (p.name.isNotEmpty());
        EXPECT_TRUE (p.id.isNotEmpty());
        EXPECT_TRUE (p.description.isNotEmpty());
        EXPECT_FALSE (p.rules.empty());
        // std::set::insert returns false in second when the id is already present, which flags two
        // files sharing an id.
        EXPECT_TRUE (ids.insert (p.id).second) << "duplicate id";

        // The analysis pass marks NaN/Inf files fail, but evaluation resets statuses first.
        const auto* nf = ruleFor (p, "non_finite_samples");
        ASSERT_NE (nf, nullptr);
        EXPECT_TRUE (nf->hasMax);
        EXPECT_EQ (nf->max, 0.0);
        EXPECT_EQ (nf->severity, Status::fail);

        TrackRecord r;
        r.set ("non_finite_samples", 12.0, "");
        // The preset fail mimics the analysis pass. Evaluation resets it, so the fail must come
        // from the rule itself: 12 is above the ceiling of 0.
        r.measurements[0].status = Status::fail;
        EXPECT_EQ (Evaluator::evaluate (p, r), Status::fail);
    }
}

TEST (ShippedProfiles, CeilingsMatchTheDeliveryReference)
{
    const auto profiles = shippedProfiles();

    struct Ceiling
    {
        const char* profileId;
        const char* ruleId;
        double max;
    };

    // If either profile or rule is missing, the ASSERT_NE inside this loop ends the test. That
    // keeps adm and dd below non-null when they are dereferenced.
    for (const auto& c : { Ceiling { "apple-digital-masters", "true_peak_dbtp", -1.0 },
                           Ceiling { "digital-delivery", "sample_peak_dbfs", -0.1 } })
    {
        SCOPED_TRACE (c.profileId);
        const auto* p = withId (profiles, c.profileId);
        ASSERT_NE (p, nullptr);
        const auto* r = ruleFor (*p, c.ruleId);
        ASSERT_NE (r, nullptr);
        EXPECT_TRUE (r->hasMax);
        EXPECT_DOUBLE_EQ (r->max, c.max);
        EXPECT_EQ (r->severity, Status::fail);
    }

    const SpecProfile* streaming = nullptr;
    const SpecProfile* redBook = nullptr;
    const SpecProfile* adm = withId (profiles, "apple-digital-masters");
    const SpecProfile* dd = withId (profiles, "digital-delivery");
    for (const auto& p : profiles)
    {
        // Streaming is found by its exact name and Red Book by a case-insensitive part of its
        // name. If several profiles match, the last one in the vector wins.
        if (p.name == "Streaming (transcode-safe)")
            streaming = &p;
        if (p.name.containsIgnoreCase ("red book"))
            redBook = &p;
    }

    ASSERT_NE (streaming, nullptr);
    ASSERT_NE (redBook, nullptr);
    EXPECT_EQ (dd->name, "Digital Delivery / No-Clip");
    EXPECT_DOUBLE_EQ (ruleFor (*streaming, "true_peak_dbtp")->max, -1.0);
    EXPECT_TRUE (ruleFor (*adm, "bit_depth_declared")->hasMin);
    EXPECT_DOUBLE_EQ (ruleFor (*adm, "bit_depth_declared")->min, 24.0);

    // Red Book: -0.1 dBFS sample peak and no clipped runs are hard; 16/44.1 only warns.
    EXPECT_DOUBLE_EQ (ruleFor (*redBook, "sample_peak_dbfs")->max, -0.1);
    EXPECT_DOUBLE_EQ (ruleFor (*redBook, "clipped_run_count")->max, 0.0);

    // Trace: a peak of -0.3 is under the -0.1 ceiling and there are no clipped runs, so only the
    // 96 kHz / 24-bit format departs from Red Book. Those rules only warn, so the result is warn.
    TrackRecord hiRes;
    hiRes.set ("sample_rate", 96000.0, "Hz");
    hiRes.set ("bit_depth_declared", 24.0, "bit");
    hiRes.set ("sample_peak_dbfs", -0.3, "dBFS");
    hiRes.set ("clipped_run_count", 0.0, "");
    EXPECT_EQ (Evaluator::evaluate (*redBook, hiRes), Status::warn);

    // A copy of hiRes that changes only the format. With 44.1 kHz / 16-bit, every rule is met and
    // the result is pass.
    TrackRecord cd = hiRes;
    cd.set ("sample_rate", 44100.0, "Hz");
    cd.set ("bit_depth_declared", 16.0, "bit");
    EXPECT_EQ (Evaluator::evaluate (*redBook, cd), Status::pass);

    // Two clipped runs exceed the ceiling of 0. That rule fails, and fail outranks everything else
    // in the result.
    cd.set ("clipped_run_count", 2.0, "");
    EXPECT_EQ (Evaluator::evaluate (*redBook, cd), Status::fail);
}

TEST (ShippedProfiles, CleanMasterPassesAndDamageOnlyWarns)
{
    // A clean 24/48 master at -1.2 dBTP passes every profile...
    TrackRecord clean;
    // Each value sits inside every shipped profile's limits. If a profile is tightened until this
    // master no longer passes, the explain text in the failure message names the rule.
    clean.set ("sample_rate", 48000.0, "Hz");
    clean.set ("bit_depth_declared", 24.0, "bit");
    clean.set ("num_channels", 2.0, "");
    clean.set ("non_finite_samples", 0.0, "");
    clean.set ("sample_peak_dbfs", -1.5, "dBFS");
    clean.set ("true_peak_dbtp", -1.2, "dBTP");
    clean.set ("dc_offset_dbfs", -90.0, "dBFS");
    clean.set ("lufs_i", -10.0, "LUFS");
    clean.set ("clipped_run_count", 0.0, "");
    clean.set ("head_silence_sec", 0.1, "s");
    clean.set ("tail_silence_sec", 0.8, "s");
    clean.set ("abrupt_end", 0.0, "");
    clean.set ("bit_depth_true", 24.0, "bit");
    clean.set ("suspected_upsample", 0.0, "");
    clean.set ("suspected_lossy_source", 0.0, "");
    clean.set ("click_count", 0.0, "");
    clean.set ("dropout_count", 0.0, "");

    for (const auto& p : shippedProfiles())
    {
        SCOPED_TRACE (p.id.toStdString());
        // Red Book expects 16-bit at 44.1 kHz. Without this change its format rules would warn on
        // the 24/48 master, and the pass check would fail.
        auto r = clean;
        if (p.name.containsIgnoreCase ("red book"))
        {
            r.set ("sample_rate", 44100.0, "Hz");
            r.set ("bit_depth_declared", 16.0, "bit");
            r.set ("bit_depth_true", 16.0, "bit");
        }
        EXPECT_EQ (Evaluator::evaluate (p, r), Status::pass) << Evaluator::explain (p, r).joinIntoString ("; ");

        // ...and each kind of located damage on its own is a warning, not a rejection.
        for (const auto& [id, value] : { std::pair { "click_count", 2.0 }, { "dropout_count", 1.0 }, { "abrupt_end", 1.0 }, { "head_silence_sec", 3.0 }, { "tail_silence_sec", 8.0 }, { "dc_offset_dbfs", -40.0 } })
        {
            // Each damage is applied alone to a copy of the passing record. A warn, not a fail,
            // shows that these rules carry the warn severity in every profile.
            SCOPED_TRACE (id);
            auto damaged = r;
            damaged.set (id, value, "");
            EXPECT_EQ (Evaluator::evaluate (p, damaged), Status::warn);
        }
    }
}

// Skips the same two files as shippedProfiles. The count of at least 4 guards against a loop that
// read nothing.
TEST (ShippedProfiles, EachFileReadsStrictly)
{
    int read = 0;
    for (const auto& f : profilesFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        if (f.getFileName() == "platforms.json" || f.getFileName() == "vinyl.json")
            continue;
        SCOPED_TRACE (f.getFileName().toStdString());
        SpecProfile profile;
        // An empty reason means no rule was skipped or changed. A reason here shows which key, id
        // or value the strict reader refused.
        EXPECT_EQ (SpecProfile::readStrict (f.loadFileAsString(), profile), "");
        EXPECT_TRUE (profile.name.isNotEmpty());
        EXPECT_FALSE (profile.rules.empty());
        ++read;
    }
    EXPECT_GE (read, 4);
}

// Both files must exist, and each must still read as an empty profile, so shippedProfiles is right
// to skip them.
TEST (ShippedProfiles, PlatformAndVinylFilesAreNotProfiles)
{
    for (const auto* name : { "platforms.json", "vinyl.json" })
    {
        SCOPED_TRACE (name);
        const auto f = profilesFolder().getChildFile (name);
        ASSERT_TRUE (f.existsAsFile());
        const auto p = SpecProfile::fromFile (f);
        EXPECT_TRUE (p.name.isEmpty());
        EXPECT_TRUE (p.rules.empty());
    }
}

} // namespace
} // namespace kst
