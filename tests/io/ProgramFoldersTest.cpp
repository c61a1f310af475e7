// Where the program keeps its state: the XDG base folders from the environment, and the files
// an earlier program folder (before XDG_CONFIG_HOME was read) still holds.

#include "io/ProgramFolders.h"

#include "EnvGuard.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

namespace kst::folders
{
namespace
{

TEST (ProgramFolders, TheXdgBaseFoldersAreTakenWhenAbsolute)
{
    test::TempHome home;

    struct Case
    {
        const char* name;
        std::optional<juce::String> value; ///< nullopt: unset
        juce::String programExpected;      ///< relative to the temporary home
        juce::String historyExpected;
    };
    const Case cases[] = {
        { "absolute", juce::String ("/elsewhere/x"), "/elsewhere/x/Kestrova", "/elsewhere/x/Kestrova" },
        { "absolute with a trailing slash", juce::String ("/elsewhere/y/"), "/elsewhere/y/Kestrova", "/elsewhere/y/Kestrova" },
        { "unset", std::nullopt, "~/.config/Kestrova", "~/.local/share/Kestrova" },
        { "empty", juce::String(), "~/.config/Kestrova", "~/.local/share/Kestrova" },
        { "relative", juce::String ("conf"), "~/.config/Kestrova", "~/.local/share/Kestrova" },
    };

    const auto expand = [&home] (const juce::String& path) {
        return path.startsWith ("~/") ? home.file (path.substring (2)) : juce::File (path);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::EnvGuard config ("XDG_CONFIG_HOME", c.value.value_or (""));
        test::EnvGuard data ("XDG_DATA_HOME", c.value.value_or (""));
        if (! c.value.has_value())
        {
            ::unsetenv ("XDG_CONFIG_HOME");
            ::unsetenv ("XDG_DATA_HOME");
        }

        EXPECT_EQ (program().getFullPathName(), expand (c.programExpected).getFullPathName());
        EXPECT_EQ (history().getFullPathName(), expand (c.historyExpected).getFullPathName());
        EXPECT_EQ (inProgressRecords(), program().getChildFile ("in-progress"));
    }
}

TEST (ProgramFolders, WhatTheNewFolderLacksIsReadFromTheEarlierOne)
{
    test::TempHome home;
    test::EnvGuard config ("XDG_CONFIG_HOME", home.file ("cfg").getFullPathName());
    const auto own = home.file ("cfg/Kestrova");
    const auto earlier = home.file (".config/Kestrova");
    ASSERT_EQ (program(), own);
    ASSERT_EQ (earlierProgram(), earlier);

    ASSERT_TRUE (earlier.createDirectory());
    ASSERT_TRUE (earlier.getChildFile ("settings.json").replaceWithText ("old"));
    ASSERT_TRUE (earlier.getChildFile ("columns.txt").replaceWithText ("old"));
    ASSERT_TRUE (earlier.getChildFile ("folder.txt").createDirectory());

    // Nothing in the new folder: the earlier file, where there is one.
    EXPECT_EQ (toRead ("settings.json"), earlier.getChildFile ("settings.json"));
    EXPECT_EQ (toRead ("missing.txt"), own.getChildFile ("missing.txt"));
    EXPECT_EQ (toRead ("folder.txt"), own.getChildFile ("folder.txt"));

    // Whatever stands in the new folder wins, also what is no file to read (it is refused there).
    ASSERT_TRUE (own.createDirectory());
    ASSERT_TRUE (own.getChildFile ("settings.json").replaceWithText ("new"));
    ASSERT_TRUE (own.getChildFile ("nowhere").createSymbolicLink (own.getChildFile ("columns.txt"), true)); // dangling
    EXPECT_EQ (toRead ("settings.json"), own.getChildFile ("settings.json"));
    EXPECT_EQ (toRead ("columns.txt"), own.getChildFile ("columns.txt"));
}

TEST (ProgramFolders, AFileTakenOverLeavesTheEarlierFolderOnce)
{
    test::TempHome home;
    const auto earlier = home.file (".config/Kestrova");
    ASSERT_TRUE (earlier.createDirectory());
    const auto name = juce::String ("last-session.kestsession");

    // Both places the same folder: nothing to take over.
    ASSERT_TRUE (earlier.getChildFile (name).replaceWithText ("session"));
    EXPECT_FALSE (takeOverFromEarlier (name));
    EXPECT_TRUE (earlier.getChildFile (name).existsAsFile());

    test::EnvGuard config ("XDG_CONFIG_HOME", home.file ("cfg").getFullPathName());
    const auto own = home.file ("cfg/Kestrova");

    // Moved into the new folder (made for it); nothing is left behind to come back later.
    EXPECT_TRUE (takeOverFromEarlier (name));
    EXPECT_EQ (own.getChildFile (name).loadFileAsString(), "session");
    EXPECT_FALSE (earlier.getChildFile (name).exists());
    EXPECT_FALSE (takeOverFromEarlier (name));

    // A file in the new folder is never replaced.
    ASSERT_TRUE (earlier.getChildFile (name).replaceWithText ("older"));
    EXPECT_FALSE (takeOverFromEarlier (name));
    EXPECT_EQ (own.getChildFile (name).loadFileAsString(), "session");
    EXPECT_TRUE (earlier.getChildFile (name).existsAsFile());
}

} // namespace
} // namespace kst::folders
