/*
 * Checks how ProfileCatalog turns a folder of JSON files into profile entries: which files it
 * lists and in what order, which profiles it keeps, which it skips and with what reason, and which
 * entry is the default. Each test writes files into a fresh temporary folder through write and
 * profileJson. It then calls scan, load, defaultIndex, limitProblem or skippedStatus and compares
 * the results as text built by boxTexts and skippedTexts. Some tests read the shipped profiles
 * under KST_SOURCE_DIR, so they depend on that folder's content. Evaluating a listed profile
 * against a hot TrackRecord shows that a kept rule still fails the master.
 */
#include "app/ProfileCatalog.h"

#include "model/Evaluator.h"
#include "model/Json.h"

#include "TempHome.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

// ASSERT_TRUE in a void helper returns only from this helper. The failure is recorded, but the
// calling test goes on.
void write (const test::TempDir& dir, const juce::String& name, const juce::String& json)
{
    ASSERT_TRUE (dir.file (name).replaceWithText (json));
}

// With withRule false the rules object is empty. An empty name or id still writes the key, with ""
// as its value. For example, profileJson ("A", "a") gives {"name": "A", "id": "a", "rules":
// {"true_peak_dbtp": {"max": -1.0}}}.
juce::String profileJson (const juce::String& name, const juce::String& id, bool withRule = true)
{
    return "{\"name\": \"" + name + "\", \"id\": \"" + id + "\", \"rules\": {" + (withRule ? "\"true_peak_dbtp\": {\"max\": -1.0}" : "") + "}}";
}

// Reduces the entries to their box labels, so a whole list compares in one EXPECT_EQ and prints
// readably when it differs.
juce::StringArray boxTexts (const std::vector<ProfileCatalog::Entry>& entries)
{
    juce::StringArray texts;
    for (const auto& e : entries)
        texts.add (e.boxText);
    return texts;
}

TEST (ProfileCatalog, FilesAreInNaturalOrderIgnoringCase)
{
    test::TempDir dir;
    // The names test the ordering: 2-x sorts before 10-x because digits compare as numbers, A and
    // a differ only in case, notes.txt has another extension, and C.JSON has an upper-case
    // extension.
    for (auto name : { "b.json", "10-x.json", "2-x.json", "A.json", "a.json", "notes.txt", "C.JSON" })
        write (dir, name, "{}");
    ASSERT_TRUE (dir.file ("sub").createDirectory());
    // A .json file inside a subfolder checks that listing does not descend into folders.
    write (dir, "sub/0.json", "{}");

    juce::StringArray names;
    for (const auto& f : ProfileCatalog::listProfileFiles (dir.getRoot()))
        names.add (f.getFileName());

    // The extension matches in either case; subfolders and other files stay out.
    EXPECT_EQ (names.joinIntoString ("|"), "2-x.json|10-x.json|A.json|a.json|b.json|C.JSON");
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE (ProfileCatalog::listProfileFiles (dir.file ("missing")).empty());
}

// Formats each skipped file as "name: reason", the same shape as the expected strings in the
// cases.
juce::StringArray skippedTexts (const std::vector<ProfileCatalog::Skipped>& skipped)
{
    juce::StringArray texts;
    for (const auto& s : skipped)
        texts.add (s.file.getFileName() + ": " + s.reason);
    return texts;
}

TEST (ProfileCatalog, FixtureFolders)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, juce::String>> files;
        juce::StringArray expectedTexts;
        // -1 when no entry is listed.
        int expectedDefault;
        juce::StringArray expectedSkipped;
    };

    const auto platforms = juce::String ("{\"platforms\": [{\"name\": \"Spotify\", \"reference_lufs\": -14}]}");
    const auto vinyl = juce::String ("{\"side_capacity_sec\": 1320}");

    // In the first case the skipped list follows natural file order, so 6-other-copy comes before
    // 10-second. Each reason names the file that kept the id.
    const std::vector<Case> cases = {
        { "two profiles with one id: the first in natural order keeps it, the other is left out",
          { { "10-second.json", profileJson ("Second DD", "digital-delivery") },
            { "2-first.json", profileJson ("First DD", "digital-delivery") },
            { "5-other.json", profileJson ("Other", "cd") },
            { "6-other-copy.json", profileJson ("Other copy", "cd") } },
          { "First DD", "Other" },
          0,
          { "6-other-copy.json: id \"cd\" already used by 5-other.json",
            "10-second.json: id \"digital-delivery\" already used by 2-first.json" } },
        { "profiles without an id never collide",
          { { "a.json", profileJson ("A", "") }, { "b.json", profileJson ("B", "") } },
          { "A", "B" },
          0,
          {} },
        { "no digital-delivery: the first is the default",
          { { "b.json", profileJson ("B", "b") }, { "a.json", profileJson ("A", "a") } },
          { "A", "B" },
          0,
          {} },
        { "none", {}, {}, -1, {} },
        { "platform and vinyl tables drop out silently, broken files with their reason",
          { { "platforms.json", platforms },
            { "vinyl.json", vinyl },
            { "broken.json", "{ not json" },
            { "list.json", "[1, 2]" },
            { "empty.json", "" },
            { "notes.json", "{\"description\": \"neither name nor rules\"}" },
            { "cd.json", profileJson ("CD", "cd") } },
          { "CD" },
          0,
          { "broken.json: not valid JSON: a key in double quotes was expected (line 1, column 3)", "empty.json: empty file",
            "list.json: not a JSON object",
            "notes.json: no name and no rules" } },
        { "a name or an id that is no text, and an unknown severity, are left out with the reason",
          { { "a-name.json", R"({"name": {}, "id": "a", "rules": {"true_peak_dbtp": {"max": -1}}})" },
            { "b-id.json", R"({"name": "B", "id": {}, "rules": {"true_peak_dbtp": {"max": -1}}})" },
            { "c-severity.json", R"({"name": "C", "id": "c", "rules": {"true_peak_dbtp": {"max": -1, "severity": "Warn"}}})" },
            { "d.json", profileJson ("D", "d") } },
          { "D" },
          0,
          { "a-name.json: name is an object, not text", "b-id.json: id is an object, not text",
            R"(c-severity.json: true_peak_dbtp severity "Warn" is not "warn" or "fail")" } },
        { "a name with empty rules is listed",
          { { "empty-rules.json", profileJson ("Loose", "loose", false) } },
          { "Loose" },
          0,
          {} },
        { "rules without a name are listed under the id, else the file name",
          { { "a.json", profileJson ("", "custom-id") },
            { "b-unnamed.json", profileJson ("", "") },
            { "c.json", profileJson ("Named", "n") } },
          { "custom-id", "b-unnamed.json", "Named" },
          0,
          {} },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own trace label and a fresh folder, so files from one case never
        // reach another.
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        for (const auto& [name, json] : c.files)
            write (dir, name, json);

        const auto scan = ProfileCatalog::scan (dir.getRoot());
        EXPECT_EQ (boxTexts (scan.entries), c.expectedTexts);
        EXPECT_EQ (ProfileCatalog::defaultIndex (scan.entries), c.expectedDefault);
        EXPECT_EQ (skippedTexts (scan.skipped), c.expectedSkipped);
        // load must list exactly what scan lists as entries.
        EXPECT_EQ (boxTexts (ProfileCatalog::load (dir.getRoot())), c.expectedTexts);
    }
}

TEST (ProfileCatalog, ALimitThatIsNotANumberSkipsTheProfile)
{
    struct Case
    {
        juce::String rule;          ///< the settings of the "true_peak_dbtp" rule
        const char* expectedReason; ///< empty: the profile is listed
    };

    const Case cases[] = {
        { R"({"max": "NaN"})", "true_peak_dbtp max is not a number" },
        { R"({"max": "nan"})", "true_peak_dbtp max is not a number" },
        { R"({"max": "abc"})", "true_peak_dbtp max is not a number" },
        { R"({"max": "-1 dB"})", "true_peak_dbtp max is not a number" },
        { R"({"max": "inf"})", "true_peak_dbtp max is not a number" },
        { R"({"max": 1e999})", "true_peak_dbtp max is not a number" },
        // 1 and 1100 zeros is beyond a double too, not 1e17 (which would pass every master).
        { "{\"max\": 1" + juce::String::repeatedString ("0", 1100) + ".0}", "true_peak_dbtp max is not a number" },
        { R"({"max": ""})", "true_peak_dbtp max is not a number" },
        { R"({"min": "-Infinity"})", "true_peak_dbtp min is not a number" },
        { R"({"warnAbove": [1]})", "true_peak_dbtp warnAbove is not a number" },
        { R"({"warnBelow": {"value": -3}})", "true_peak_dbtp warnBelow is not a number" },
        { R"({"allowed": [-1, "abc"]})", "true_peak_dbtp allowed list holds a value that is not a number" },
        { R"({"max": -1.0})", "" },
        { R"({"max": "-1.0"})", "" },
        { R"({"max": " +0.5 "})", "" },
        { R"({"max": null})", "" },
    };

    // A +2.00 dBTP master: no listed profile lets it pass.
    TrackRecord hot;
    // Only the true peak is set, so the rule under test is what decides the rating.
    hot.set ("true_peak_dbtp", 2.0, "dBTP");

    for (const auto& c : cases)
    {
        // Cut to 40 characters so the case with 1100 zeros does not flood the failure output.
        SCOPED_TRACE (c.rule.substring (0, 40).toStdString());
        test::TempDir dir;
        // Every case wraps its rule settings in the same one-rule profile, stored as p.json.
        write (dir, "p.json", juce::String (R"({"name": "P", "id": "p", "rules": {"true_peak_dbtp": )") + c.rule + "}}");

        const auto scan = ProfileCatalog::scan (dir.getRoot());
        if (juce::String (c.expectedReason).isEmpty())
        {
            ASSERT_EQ (scan.entries.size(), 1u);
            EXPECT_TRUE (scan.skipped.empty());
            // A listed profile reports no limit problem, and it still fails the +2.00 dBTP master
            // below.
            EXPECT_EQ (ProfileCatalog::limitProblem (scan.entries[0].profile), "");
            EXPECT_EQ (Evaluator::evaluate (scan.entries[0].profile, hot), Status::fail);
        }
        else
        {
            EXPECT_TRUE (scan.entries.empty());
            ASSERT_EQ (scan.skipped.size(), 1u);
            EXPECT_EQ (scan.skipped[0].reason, c.expectedReason);
            EXPECT_EQ (ProfileCatalog::skippedStatus (scan.skipped),
                       juce::String ("Profile skipped: p.json (") + c.expectedReason + ")");
        }
    }
}

TEST (ProfileCatalog, NoRuleOfTheDefaultProfileIsSkippedInSilence)
{
    // The shipped default profile, each case's rule lines put first into its rules.
    const auto shipped = juce::File (KST_SOURCE_DIR).getChildFile ("resources/profiles/digital-delivery.json").loadFileAsString();
    // 10 is the length of "rules": { including its quotes, so rulesStart points just past the
    // opening brace. If the key is missing, indexOf gives -1 and the result is 9, which the
    // ASSERT_GT below stops.
    const auto rulesStart = shipped.indexOf ("\"rules\": {") + 10;
    ASSERT_GT (rulesStart, 10);
    const auto firstLine = juce::String (shipped.substring (0, rulesStart).retainCharacters ("\n").length() + 2);
    // The line after the inserted first line holds the second copy of the key in the duplicate-key
    // case.
    const auto nextLine = juce::String (firstLine.getIntValue() + 1);

    // A +2.01 dBTP master, otherwise clean: the shipped profile limits only its sample peak.
    TrackRecord hot;
    // Every other measurement is set to a clean value, so only the true peak of +2.01 could fail
    // the master.
    hot.set ("sample_rate", 44100.0, "Hz");
    hot.set ("true_peak_dbtp", 2.01, "dBTP");
    hot.set ("sample_peak_dbfs", -0.2, "dBFS");
    for (const auto* id : { "non_finite_samples", "clipped_run_count", "suspected_lossy_source", "click_count",
                            "dropout_count", "head_silence_sec", "tail_silence_sec", "abrupt_end" })
        hot.set (id, 0.0, "");
    hot.set ("dc_offset_dbfs", -90.0, "dBFS");

    struct Case
    {
        const char* rules;
        juce::String reason;
        /** What the framework's reading of the file made of the master; none: not read that way
            (it overflows a signed integer on the long number, which the sanitizers stop). */
        Status looseRating;
    };

    // A looseRating of pass or warn shows that the plain framework reading lets the mistyped rule
    // go unenforced. This is why the catalog must skip the file with a reason instead of listing
    // it.
    const Case cases[] = {
        { R"("true_peak_dbtp": {"Max": -1},)", R"(true_peak_dbtp has an unknown key "Max")", Status::pass },
        { R"("true_peak_dbtp": -1,)", "true_peak_dbtp rule is not an object", Status::pass },
        { R"("true_peak": {"max": -1},)", R"(unknown measurement id "true_peak")", Status::pass },
        { R"("true_peak_dbtp": {"max": -10000000000000000000},)",
          "the whole number -10000000000000000000 is too large to be held exactly (the limit is 9007199254740992) (line "
              + firstLine + ", column 31)",
          Status::none },
        { R"("sample_rate": {"allowed": 48000},)", "sample_rate allowed is not a list of numbers", Status::pass },
        { "\"true_peak_dbtp\": {\"max\": -1},\n    \"true_peak_dbtp\": {\"warnAbove\": -3},",
          R"(key "true_peak_dbtp" appears twice (line )" + nextLine + ", column 5)", Status::warn },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rules);
        test::TempDir dir;
        // Each case's rules go on their own indented line, first in the rules object. Their
        // trailing comma keeps the shipped rules that follow valid JSON.
        const auto text = shipped.substring (0, rulesStart) + "\n    " + c.rules + shipped.substring (rulesStart);
        write (dir, "digital-delivery.json", text);
        // The none case skips the framework reading, because the long number overflows a signed
        // integer there.
        if (c.looseRating != Status::none)
        {
            ASSERT_EQ (Evaluator::evaluate (SpecProfile::fromVar (json::parse (text)), hot), c.looseRating);
        }

        const auto scan = ProfileCatalog::scan (dir.getRoot());
        EXPECT_TRUE (scan.entries.empty());
        EXPECT_EQ (ProfileCatalog::skippedStatus (scan.skipped), "Profile skipped: digital-delivery.json (" + c.reason + ")");
    }

    // Written as meant, the rule is listed and fails the master.
    test::TempDir dir;
    // The same insertion with the correct key is the control case: the profile is listed and the
    // master fails.
    write (dir, "digital-delivery.json",
           shipped.substring (0, rulesStart) + "\n    \"true_peak_dbtp\": {\"max\": -1}," + shipped.substring (rulesStart));
    const auto scan = ProfileCatalog::scan (dir.getRoot());
    ASSERT_EQ (scan.entries.size(), 1u);
    EXPECT_TRUE (scan.skipped.empty());
    EXPECT_EQ (Evaluator::evaluate (scan.entries[0].profile, hot), Status::fail);
}

TEST (ProfileCatalog, ShippedProfilesLoad)
{
    const auto shipped = ProfileCatalog::scan (juce::File (KST_SOURCE_DIR).getChildFile ("resources/profiles"));
    // On failure the skipped files and their reasons are printed with the message.
    EXPECT_TRUE (shipped.skipped.empty()) << skippedTexts (shipped.skipped).joinIntoString ("; ");
    const auto entries = ProfileCatalog::load (juce::File (KST_SOURCE_DIR).getChildFile ("resources/profiles"));
    // The count is tied to the number of profile files in the shipped folder.
    ASSERT_EQ (entries.size(), 4u);

    const auto d = ProfileCatalog::defaultIndex (entries);
    ASSERT_GE (d, 0);
    // The cast is safe because ASSERT_GE above has already stopped the test on a negative index.
    EXPECT_EQ (entries[static_cast<size_t> (d)].profile.id, "digital-delivery");

    for (const auto& e : entries)
        EXPECT_FALSE (e.profile.rules.empty()) << e.boxText;
}

} // namespace
} // namespace kst::ui
