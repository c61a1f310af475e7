/*
 * Checks how profile folders become the profile box's entries. listProfileFiles lists the .json
 * files directly inside a folder, matching the extension in any case, in natural order ignoring
 * case, and gives nothing for a missing folder. load turns each file into an Entry holding the
 * parsed profile and its box text: the name, else the id, else the file name. It drops files that
 * are not profiles, such as platform and vinyl tables and unparsable JSON. defaultIndex prefers a
 * digital-delivery entry, else the first, and gives -1 when there are none.
 */
#include "ui/ProfileCatalog.h"

#include "TempHome.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

// ASSERT_TRUE returns only from this helper, so a failed write does not stop the calling test.
void write (const test::TempDir& dir, const juce::String& name, const juce::String& json)
{
    ASSERT_TRUE (dir.file (name).replaceWithText (json));
}

// Builds a minimal profile; profileJson ("CD", "cd") gives {"name": "CD", "id": "cd", "rules":
// {"true_peak_dbtp": {"max": -1.0}}}, and withRule false leaves the rules object empty. Name and
// id go in unescaped, so they must not hold quotes or backslashes.
juce::String profileJson (const juce::String& name, const juce::String& id, bool withRule = true)
{
    return "{\"name\": \"" + name + "\", \"id\": \"" + id + "\", \"rules\": {" + (withRule ? "\"true_peak_dbtp\": {\"max\": -1.0}" : "") + "}}";
}

// Keeps entry order, so comparing the arrays checks order as well as content.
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
    // Numbers of different widths, both cases of one letter, an upper-case extension and a
    // non-JSON file exercise the sort and the filter.
    for (auto name : { "b.json", "10-x.json", "2-x.json", "A.json", "a.json", "notes.txt", "C.JSON" })
        write (dir, name, "{}");
    // A .json file inside a subfolder must not be listed.
    ASSERT_TRUE (dir.file ("sub").createDirectory());
    write (dir, "sub/0.json", "{}");

    juce::StringArray names;
    for (const auto& f : ProfileCatalog::listProfileFiles (dir.getRoot()))
        names.add (f.getFileName());

    // The extension matches in either case; subfolders and other files stay out.
    EXPECT_EQ (names.joinIntoString ("|"), "2-x.json|10-x.json|A.json|a.json|b.json|C.JSON");
    EXPECT_TRUE (ProfileCatalog::listProfileFiles (dir.file ("missing")).empty());
}

TEST (ProfileCatalog, FixtureFolders)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, juce::String>> files;
        juce::StringArray expectedTexts;
        int expectedDefault;
    };

    // Both tables are valid JSON yet not profiles, so load must skip them.
    const auto platforms = juce::String ("{\"platforms\": [{\"name\": \"Spotify\", \"reference_lufs\": -14}]}");
    const auto vinyl = juce::String ("{\"side_capacity_sec\": 1320}");

    // Each case is a fixture folder with the box texts it should give, in file order, and the
    // index defaultIndex should pick.
    const std::vector<Case> cases = {
        { "two digital-delivery profiles: the later one is the default",
          { { "1-first.json", profileJson ("First DD", "digital-delivery") },
            { "2-other.json", profileJson ("Other", "cd") },
            { "3-second.json", profileJson ("Second DD", "digital-delivery") } },
          { "First DD", "Other", "Second DD" },
          2 },
        { "no digital-delivery: the first is the default",
          { { "b.json", profileJson ("B", "b") }, { "a.json", profileJson ("A", "a") } },
          { "A", "B" },
          0 },
        { "none", {}, {}, -1 },
        { "platform and vinyl tables and broken files drop out",
          { { "platforms.json", platforms },
            { "vinyl.json", vinyl },
            { "broken.json", "{ not json" },
            { "cd.json", profileJson ("CD", "cd") } },
          { "CD" },
          0 },
        { "a name with empty rules is listed",
          { { "empty-rules.json", profileJson ("Loose", "loose", false) } },
          { "Loose" },
          0 },
        { "rules without a name are listed under the id, else the file name",
          { { "a.json", profileJson ("", "custom-id") },
            { "b-unnamed.json", profileJson ("", "") },
            { "c.json", profileJson ("Named", "n") } },
          { "custom-id", "b-unnamed.json", "Named" },
          0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        for (const auto& [name, json] : c.files)
            write (dir, name, json);

        const auto entries = ProfileCatalog::load (dir.getRoot());
        EXPECT_EQ (boxTexts (entries), c.expectedTexts);
        EXPECT_EQ (ProfileCatalog::defaultIndex (entries), c.expectedDefault);
    }
}

TEST (ProfileCatalog, ShippedProfilesLoad)
{
    // Reads the profiles shipped in the source tree; the count of four must change whenever a
    // shipped profile is added or removed.
    const auto entries = ProfileCatalog::load (juce::File (KST_SOURCE_DIR).getChildFile ("resources/profiles"));
    ASSERT_EQ (entries.size(), 4u);

    const auto d = ProfileCatalog::defaultIndex (entries);
    ASSERT_GE (d, 0);
    // The cast is sound only after the check above that d is not negative.
    EXPECT_EQ (entries[static_cast<size_t> (d)].profile.id, "digital-delivery");

    for (const auto& e : entries)
        EXPECT_FALSE (e.profile.rules.empty()) << e.boxText;
}

} // namespace
} // namespace kst::ui
