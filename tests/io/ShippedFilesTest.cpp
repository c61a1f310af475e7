/*
 * Tests the lookup of data files that ship with the program. shipped::findUpward looks for a
 * relative path in the executable's folder and then its parents, and takes the first hit, file or
 * folder. When asked, it refuses a hit if any folder it relies on can be written by anyone.
 * profilesFolder, find and installedShareFolder are tested against that same rule. Each test
 * builds a fresh tree in a TempDir, with an empty file standing in for the executable.
 */
#include "io/ShippedFiles.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kst
{
namespace
{

// A fake executable `depth` folders below the folder that holds the data.
juce::File exeBelow (const juce::File& top, int depth)
{
    // Depth 0 puts the executable straight into top; depth 2 into top/d0/d1.
    auto folder = top;
    for (int i = 0; i < depth; ++i)
        folder = folder.getChildFile ("d" + juce::String (i));
    folder.createDirectory();
    auto exe = folder.getChildFile ("Kestrova");
    exe.replaceWithText ("");
    return exe;
}

// The executable's folder is d(depth-1), so top is its parent number depth: 7 is still reached, 8
// and 10 are not.
TEST (ShippedFiles, UpwardWalkReachesSevenLevelsAboveTheExecutableFolder)
{
    // The walk tests the executable's own folder first, then at most seven parents above it.
    for (int depth : { 0, 1, 4, 7, 8, 10 })
    {
        SCOPED_TRACE (depth);
        test::TempDir dir;
        const auto top = dir.file ("top");
        top.getChildFile ("report_templates/report.html").create();
        const auto exe = exeBelow (top, depth);

        // No hit gives an empty File rather than a path that does not exist.
        const auto hit = shipped::findUpward (exe, "report_templates/report.html");
        if (depth <= 7)
            EXPECT_EQ (hit, top.getChildFile ("report_templates/report.html"));
        else
            EXPECT_EQ (hit, juce::File());
    }
}

// The executable sits in top/d0/d1, with a profiles folder beside it and another in top.
TEST (ShippedFiles, NearestHitWinsAndFoldersCount)
{
    test::TempDir dir;
    const auto top = dir.file ("top");
    top.getChildFile ("profiles/apple-digital-masters.json").create();
    const auto exe = exeBelow (top, 2);
    exe.getParentDirectory().getChildFile ("profiles").createDirectory();

    // A folder is a hit, and the nearer profiles folder wins over top's.
    EXPECT_EQ (shipped::findUpward (exe, "profiles"), exe.getParentDirectory().getChildFile ("profiles"));
    // The nearer profiles folder lacks the file, so the walk goes on to top.
    EXPECT_EQ (shipped::findUpward (exe, "profiles/apple-digital-masters.json"),
               top.getChildFile ("profiles/apple-digital-masters.json"));
    // With no executable there is nowhere to start, so the result is empty.
    EXPECT_EQ (shipped::findUpward (juce::File(), "profiles"), juce::File());
}

TEST (ShippedFiles, FoldersAnyoneCanWriteAreSkippedWhenAsked)
{
    struct Case
    {
        const char* openFolder; // relative to top; "" for top itself
        bool found;
    };
    // nullptr leaves every folder as made; "" opens top; "report_templates" opens the folder
    // holding the file.
    for (const auto& c : { Case { nullptr, true }, Case { "", false }, Case { "report_templates", false } })
    {
        SCOPED_TRACE (c.openFolder == nullptr ? "none" : c.openFolder);
        test::TempDir dir;
        const auto top = dir.file ("top");
        const auto templ = top.getChildFile ("report_templates/report.html");
        templ.create();
        const auto exe = exeBelow (top, 1);
        if (c.openFolder != nullptr)
        {
            const auto open = juce::String (c.openFolder).isEmpty() ? top : top.getChildFile (c.openFolder);
            // Mode 0777 lets any user write there, so any user could plant a file in it.
            ASSERT_EQ (::chmod (open.getFullPathName().toRawUTF8(), 0777), 0);
        }

        // A limit of 8 levels with the check on: opening top or report_templates makes the hit be
        // refused.
        EXPECT_EQ (shipped::findUpward (exe, "report_templates/report.html", 8, true) == templ, c.found);
        // Without the check the planted file is found.
        EXPECT_EQ (shipped::findUpward (exe, "report_templates/report.html"), templ);
    }
}

TEST (ShippedFiles, ProfilesAndManualInFoldersAnyoneCanWriteAreSkipped)
{
    struct Case
    {
        const char* openFolder; // relative to top ("" for top itself); none when nullptr
        bool profileFound;
        bool manualFound;
    };
    // Opening one subfolder refuses only what lies inside it; opening top refuses both.
    const Case cases[] = {
        { nullptr, true, true },
        { "", false, false }, // the folder where both were found
        { "profiles", false, true },
        { "docs", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.openFolder == nullptr ? "none" : c.openFolder);
        test::TempDir dir;
        const auto top = dir.file ("top");
        const auto profile = top.getChildFile ("profiles/apple-digital-masters.json");
        const auto manual = top.getChildFile ("docs/Kestrova Manual.html");
        ASSERT_TRUE (profile.create());
        ASSERT_TRUE (manual.create());
        const auto exe = exeBelow (top, 1);
        if (c.openFolder != nullptr)
        {
            const auto open = juce::String (c.openFolder).isEmpty() ? top : top.getChildFile (c.openFolder);
            ASSERT_EQ (::chmod (open.getFullPathName().toRawUTF8(), 0777), 0);
        }

        EXPECT_EQ (shipped::profilesFolder (exe) == profile.getParentDirectory(), c.profileFound);
        EXPECT_EQ (shipped::find ("profiles/apple-digital-masters.json", exe) == profile, c.profileFound);
        EXPECT_EQ (shipped::find ("docs/Kestrova Manual.html", exe) == manual, c.manualFound);
    }

    // The installed data folder is held to the same rule.
    test::TempDir dir;
    // Depth 0 puts the executable directly in prefix/bin, so share/kestrova sits beside its
    // folder.
    const auto exe = exeBelow (dir.file ("prefix/bin"), 0);
    const auto share = dir.file ("prefix/share/kestrova");
    const auto manual = share.getChildFile ("docs/Kestrova Manual.html");
    ASSERT_TRUE (manual.create());
    EXPECT_EQ (shipped::installedShareFolder (exe), share);
    EXPECT_EQ (shipped::find ("docs/Kestrova Manual.html", exe), manual);
    // Opening the docs folder under the share folder makes find refuse the manual there too.
    ASSERT_EQ (::chmod (share.getChildFile ("docs").getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_EQ (shipped::find ("docs/Kestrova Manual.html", exe), juce::File());
}

TEST (ShippedFiles, InstalledShareFolderSitsBesideTheProgramFolder)
{
    // With no argument, installedShareFolder starts from the running test executable.
    const auto exeFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    EXPECT_EQ (shipped::installedShareFolder(), exeFolder.getParentDirectory().getChildFile ("share/kestrova"));
}

} // namespace
} // namespace kst
