#include "app/IntakeRules.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kst::ui
{
namespace
{

TEST (IntakeRules, AudioExtensions)
{
    for (auto yes : { "/a/x.wav", "/a/X.WAV", "/a/x.aif", "/a/x.aiff", "/a/x.flac", "/a/x.caf", "/a/x.m4a", "/a/x.mp3",
                      "/a/x.aac", "/a/.hidden.wav", "/a.b/x.Flac" })
        EXPECT_TRUE (intake::isAudioFile (yes)) << yes;

    for (auto no : { "/a/x.txt", "/a/wav", "/a/x.wav.bak", "/a.wav/x", "/a/x.", "" })
        EXPECT_FALSE (intake::isAudioFile (no)) << no;
}

TEST (IntakeRules, FolderCollectionIsNaturalCutsLinkCyclesAndSkipsPipes)
{
    test::TempDir dir;
    const auto root = dir.file ("album");
    ASSERT_TRUE (root.getChildFile ("nested").createDirectory());
    for (auto name : { "10 b.wav", "2 a.wav", "1 c.flac", "notes.txt", ".hidden.wav", "nested/3 d.aiff" })
        ASSERT_TRUE (root.getChildFile (name).replaceWithText ("x"));
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("nested/back"), true));
    ASSERT_EQ (::mkfifo (root.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);

    juce::Array<juce::File> out;
    intake::collectAudioFiles (root, out);

    juce::StringArray names;
    for (const auto& f : out)
        names.add (f.getRelativePathFrom (root));

    EXPECT_EQ (names.joinIntoString ("|"), ".hidden.wav|1 c.flac|2 a.wav|10 b.wav|nested/3 d.aiff");

    // A single path is taken by its name, whether or not it exists.
    juce::Array<juce::File> single;
    intake::collectAudioFiles (dir.file ("missing.wav"), single);
    intake::collectAudioFiles (dir.file ("notes.txt"), single);
    EXPECT_EQ (single.size(), 1);

    // A pipe or a device named directly is no file to analyse, as in the folder walk.
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (dir.file ("device.wav"), true));
    for (const auto* special : { "album/pipe.wav", "device.wav" })
    {
        SCOPED_TRACE (special);
        EXPECT_TRUE (intake::isSpecialFile (dir.file (special).getFullPathName()));
        juce::Array<juce::File> none;
        intake::collectAudioFiles (dir.file (special), none);
        EXPECT_TRUE (none.isEmpty());
    }
    for (const auto* plain : { "album/2 a.wav", "album", "missing.wav" })
        EXPECT_FALSE (intake::isSpecialFile (dir.file (plain).getFullPathName())) << plain;
}

TEST (IntakeRules, FirstOfEachKeepsTheFirstPlaceOfEveryPath)
{
    const juce::StringArray paths { "/b.wav", "/a.wav", "/b.wav", "/A.wav", "/a.wav", "/b.wav" };
    EXPECT_EQ (intake::firstOfEach (paths), juce::StringArray ({ "/b.wav", "/a.wav", "/A.wav" }));

    juce::Array<juce::File> files;
    for (const auto& p : paths)
        files.add (juce::File (p));
    const auto unique = intake::firstOfEach (files);
    ASSERT_EQ (unique.size(), 3);
    EXPECT_EQ (unique[0].getFullPathName(), "/b.wav");
    EXPECT_EQ (unique[2].getFullPathName(), "/A.wav");
}

TEST (IntakeRules, LandedRowBubblesToItsArrivalPlace)
{
    const std::map<juce::String, int> arrival { { "/1 c", 0 }, { "/2 a", 1 }, { "/10 b", 2 } };

    struct Case
    {
        std::vector<juce::String> rows;
        std::vector<int> expected;
    };

    const Case cases[] = {
        { { "/10 b" }, {} },
        { { "/10 b", "/1 c" }, { 1, 0 } },
        { { "/1 c", "/10 b", "/2 a" }, { 0, 2, 1 } },
        { { "/1 c", "/2 a", "/10 b" }, {} },
        // A row without an arrival number stops the walk.
        { { "/10 b", "/old", "/1 c" }, {} },
        { { "/old", "/10 b", "/1 c" }, { 0, 2, 1 } },
        { { "/1 c", "/unknown" }, {} },
        { {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::StringArray (c.rows.data(), static_cast<int> (c.rows.size())).joinIntoString (","));
        EXPECT_EQ (intake::bubblePermutation (c.rows, arrival), c.expected);
    }
}

TEST (IntakeRules, SummaryTexts)
{
    using intake::Summary;
    struct Case
    {
        Summary s;
        const char* expected;
    };

    const Case cases[] = {
        { { 1, 2, 0, 0, 1, 0, 0, "DD", true }, "1 / 3 analyzed - profile: DD" },
        { { 5, 0, 2, 1, 3, 1, 1, "DD", true },
          "2 file(s) could NOT be decoded (re-import to retry) - 3 pass, 1 warn, 1 fail among the decoded files" },
        { { 5, 0, 0, 3, 3, 1, 1, "DD", true },
          "3 session file(s) MISSING (File > Scan for Missing Files...) - 3 pass, 1 warn, 1 fail among the present "
          "files" },
        { { 5, 0, 0, 0, 4, 0, 1, "DD", true }, "Analysis done - 1 track needs attention (see the red underlines)" },
        { { 5, 0, 0, 0, 3, 0, 2, "DD", true }, "Analysis done - 2 tracks need attention (see the red underlines)" },
        { { 5, 0, 0, 0, 3, 2, 0, "DD", true }, "Analysis done - 3 pass, 2 to review" },
        { { 5, 0, 0, 0, 5, 0, 0, "DD", true }, "Album clean - 5/5 pass at DD. Ready to ship." },
        // Without rules every status is n/a: nothing was rated, so nothing is called clean.
        { { 5, 0, 0, 0, 5, 0, 0, "", false }, "Analysis done - no delivery profile loaded; tracks are not rated" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (intake::summaryText (c.s), c.expected);
    }
}

} // namespace
} // namespace kst::ui
