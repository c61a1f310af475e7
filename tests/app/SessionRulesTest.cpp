// The session workflow's decisions: what the last-session file lists, which paths of an opened
// session are present, the status texts and the header geometry dump.

#include "app/SessionRules.h"

#include <gtest/gtest.h>

#include <set>

namespace kst::ui
{
namespace
{

TEST (SessionRules, TheFileListsTracksThenQueuedThenFailedThenMissing)
{
    // b is a track and still queued (queued again), c is queued and failed before.
    const auto session = sessionrules::buildSessionFile ("cd", { "/m/a.wav", "/m/b.wav" }, { "/m/b.wav", "/m/c.wav" },
                                                         { "/m/c.wav", "/m/d.wav" }, { "/old/e.wav", "/old/a.wav" });
    EXPECT_EQ (session.profile, "cd");
    // Missing paths come last and as they are, even when a present file has the same name.
    EXPECT_EQ (session.files.joinIntoString ("|"), "/m/a.wav|/m/b.wav|/m/c.wav|/m/d.wav|/old/e.wav|/old/a.wav");
}

TEST (SessionRules, OnlyAbsolutePathsAreTestedForExistence)
{
    std::set<juce::String> asked;
    // A file system in which every path asked about exists.
    const auto everything = [&asked] (const juce::String& path) {
        asked.insert (path);
        return true;
    };

    const juce::StringArray files { "/m/a.wav", "relative/b.wav", "~/c.wav", "../d.wav", "/m/e.flac", " /m/f.wav",
                                    "/m/last-session.kestsession", "/m/other.KestSession", "gone.kestsession" };
    const auto split = sessionrules::splitByPresence (files, everything);

    EXPECT_EQ (split.toAdd.joinIntoString ("|"), "/m/a.wav|/m/e.flac");
    EXPECT_EQ (split.missing.joinIntoString ("|"), "relative/b.wav|~/c.wav|../d.wav| /m/f.wav");
    EXPECT_EQ (asked, (std::set<juce::String> { "/m/a.wav", "/m/e.flac" }));
}

TEST (SessionRules, AbsentFilesAreMissingInSessionOrder)
{
    const auto split = sessionrules::splitByPresence ({ "/m/1.wav", "/m/2.wav", "/m/3.wav", "/m/4.wav" },
                                                      [] (const juce::String& path) { return path.endsWith ("2.wav") || path.endsWith ("4.wav"); });
    EXPECT_EQ (split.toAdd.joinIntoString ("|"), "/m/2.wav|/m/4.wav");
    EXPECT_EQ (split.missing.joinIntoString ("|"), "/m/1.wav|/m/3.wav");
}

TEST (SessionRules, StatusTexts)
{
    struct Case
    {
        juce::String actual, expected;
    };

    const Case cases[] = {
        { sessionrules::notASession ("x.kestsession"), "Not a Kestrova session: x.kestsession" },
        { sessionrules::afterOpen (1, 2), "1 file(s) missing - File > Scan for Missing Files..." },
        { sessionrules::afterOpen (3, 0), "3 file(s) missing - File > Scan for Missing Files..." },
        { sessionrules::afterOpen (0, 0), "Session is empty" },
        { sessionrules::afterOpen (0, 4), "" }, // the intake's own text stays
        { sessionrules::restored (2), "Restored last session - analyzing 2 file(s)" },
        { sessionrules::relinked (2, 0), "Relinked 2 file(s)" },
        { sessionrules::relinked (1, 1), "Relinked 1 file(s); 1 still missing" },
        { sessionrules::relinked (0, 3), "Relinked 0 file(s); 3 still missing" },
        { sessionrules::scanning ("Masters", 2), juce::String::fromUTF8 ("Scanning Masters for 2 missing file(s)\xe2\x80\xa6") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected);
}

TEST (SessionRules, HeaderDumpLines)
{
    const std::vector<sessionrules::HeaderColumn> columns { { "#", 0, 34 }, { "File", 34, 220 }, { "LUFS-I", 254, 70 } };

    const sessionrules::DisplayGeometry display { { 0, 27, 1920, 1053 }, { 0, 0, 1920, 1080 }, 1.0 };
    EXPECT_EQ (sessionrules::headerDump ({ 12, -40 }, columns, display),
               "HDR origin=12,-40\n"
               "HDR col '#' right=46 width=34\n"
               "HDR col 'File' right=266 width=220\n"
               "HDR col 'LUFS-I' right=336 width=70\n"
               "HDR display user=0 27 1920 1053 total=0 0 1920 1080 scale=1\n");

    const sessionrules::DisplayGeometry retina { { 0, 25, 1440, 875 }, { 0, 0, 1440, 900 }, 1.5 };
    EXPECT_TRUE (sessionrules::headerDump ({}, {}, retina).endsWith (" scale=1.5\n"));

    // No primary display: no display line.
    EXPECT_EQ (sessionrules::headerDump ({ 0, 0 }, { { "File", 0, 10 } }, std::nullopt),
               "HDR origin=0,0\nHDR col 'File' right=10 width=10\n");
}

} // namespace
} // namespace kst::ui
