// The session workflow's decisions: what the last-session file lists, which paths of an opened
// session are present, the status texts and the header geometry dump.

#include "app/SessionRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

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

/** Places of an opened session with some of its missing paths relinked ("missing>found"). */
sessionrules::SessionPlaces placesOf (const juce::StringArray& opened, const juce::StringArray& relinks = {})
{
    sessionrules::SessionPlaces places;
    places.reset (opened);
    for (const auto& pair : relinks)
        places.relinked (pair.upToFirstOccurrenceOf (">", false, false), pair.fromFirstOccurrenceOf (">", false, false));
    return places;
}

juce::StringArray split (const char* paths)
{
    return juce::StringArray::fromTokens (paths, " ", {});
}

// A session opened with files missing is written back with every path where it stood: the
// missing ones, files still being analysed, files that failed, and files relinked for missing
// ones, whatever order they come in; the tracks keep the order they have now.
TEST (SessionRules, TheOpenedSessionsPathsAreWrittenWhereTheyStood)
{
    struct Case
    {
        const char* name;
        const char* opened;
        const char* relinks;
        const char* tracks;
        const char* pending;
        const char* missing;
        const char* expected;
    };
    const Case cases[] = {
        { "missing files in their places", "a m1 b m2 m3 c", "", "a b c", "", "m1 m2 m3", "a m1 b m2 m3 c" },
        { "a file still analysed in its place", "a m1 b m2 m3 c", "", "a c", "b", "m1 m2 m3", "a m1 b m2 m3 c" },
        { "nothing landed yet, queued backwards", "a m1 b m2 m3 c", "", "", "c b a", "m3 m1", "a m1 b m3 c" },
        { "a missing file first", "m0 a b", "", "a b", "", "m0", "m0 a b" },
        { "after a removed track", "a m1 b m2 c", "", "a c", "", "m1 m2", "a m1 m2 c" },
        { "tracks in a new order keep it", "a m1 b c", "", "c b a", "", "m1", "c b a m1" },
        { "a relinked file still analysed", "a m1 b m2 c", "m2>f2", "a b c", "f2", "m1", "a m1 b f2 c" },
        { "after a relinked file", "a m1 m2 b", "m1>f1", "a f1 b", "", "m2", "a f1 m2 b" },
        { "paths of no opened session go last", "a m1 b", "", "a b", "new", "m1 other", "a m1 b new other" },
        { "nothing opened: missing last", "", "", "a b", "q", "m1", "a b q m1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto places = placesOf (split (c.opened), split (c.relinks));
        EXPECT_EQ (places.arrange (split (c.tracks), split (c.pending), split (c.missing)).joinIntoString (" "), c.expected);
    }

    // The session file puts tracks, queued and failed files and missing files together so.
    const auto places = placesOf ({ "/m/a.wav", "/old/x.wav", "/m/b.wav", "/m/c.wav" });
    const auto session = sessionrules::buildSessionFile ("cd", { "/m/a.wav" }, { "/m/c.wav", "/m/a.wav" }, { "/m/b.wav" },
                                                         { "/old/x.wav" }, &places);
    EXPECT_EQ (session.files.joinIntoString ("|"), "/m/a.wav|/old/x.wav|/m/b.wav|/m/c.wav");
}

// A relinked file gets the arrival number of its missing file's place: every queued path keeps
// its order, and the numbers are given again from 0.
TEST (SessionRules, ARelinkedFileArrivesWhereItsMissingFileStood)
{
    struct Case
    {
        const char* name;
        const char* opened;
        std::map<juce::String, int> arrival;
        const char* missing;
        const char* found;
        const char* expected; ///< the paths in arrival order
    };
    const Case cases[] = {
        { "between two present files", "a m1 b", { { "a", 0 }, { "b", 1 } }, "m1", "f1", "a f1 b" },
        { "the last of two missing in a row", "a m1 m2 b", { { "a", 0 }, { "b", 1 } }, "m2", "f2", "a f2 b" },
        { "two at once", "a m1 b m2 c", { { "a", 4 }, { "b", 9 }, { "c", 12 } }, "m1 m2", "f1 f2", "a f1 b f2 c" },
        { "before a file relinked earlier", "a m1 m2 b", { { "a", 0 }, { "f2", 1 }, { "b", 2 } }, "m1", "f1", "a f1 f2 b" },
        { "at the start", "m0 a b", { { "a", 0 }, { "b", 1 } }, "m0", "f0", "f0 a b" },
        { "after later drops", "a m1 b", { { "a", 0 }, { "b", 1 }, { "dropped", 2 } }, "m1", "f1", "a f1 b dropped" },
        { "a found file queued before moves", "a m1 b", { { "f1", 0 }, { "a", 1 }, { "b", 2 } }, "m1", "f1", "a f1 b" },
        { "no known place: last", "a b", { { "a", 0 }, { "b", 1 } }, "elsewhere", "f", "a b f" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto missing = split (c.missing);
        const auto found = split (c.found);
        juce::StringArray relinks;
        for (int i = 0; i < missing.size(); ++i)
            relinks.add (missing[i] + ">" + found[i]);
        const auto places = placesOf (split (c.opened), relinks);

        int next = -1;
        const auto numbers = places.arrivalsAfterRelink (c.arrival, missing, found, next);
        std::vector<std::pair<int, juce::String>> byNumber;
        for (const auto& [path, number] : numbers)
            byNumber.emplace_back (number, path);
        std::sort (byNumber.begin(), byNumber.end());
        juce::StringArray order;
        for (int i = 0; i < static_cast<int> (byNumber.size()); ++i)
        {
            EXPECT_EQ (byNumber[static_cast<size_t> (i)].first, i);
            order.add (byNumber[static_cast<size_t> (i)].second);
        }
        EXPECT_EQ (order.joinIntoString (" "), c.expected);
        EXPECT_EQ (next, static_cast<int> (numbers.size()));
    }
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
