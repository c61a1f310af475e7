/*
 * Checks the intake rules that need no window: which names count as audio, how a search of files
 * and folders collects them in natural order, and what it leaves out or lists as unread. Search
 * cases build real trees in temporary folders with POSIX calls, so names can be arbitrary bytes,
 * links can dangle or loop and permissions can be taken away. Permission cases run the search
 * under test::Unprivileged and give the folders their modes back afterwards. Other cases cover
 * byte-name display, dropping duplicate paths, placing rows by arrival number, the status texts
 * and the numbers that pace hand-overs.
 */
#include "app/IntakeRules.h"

#include "TempHome.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace kst::ui
{
namespace
{

TEST (IntakeRules, AudioExtensions)
{
    // The extension match ignores case ("X.WAV", "x.Flac"), a name that starts with a dot still
    // counts, and a dot in a folder name plays no part.
    for (auto yes : { "/a/x.wav", "/a/X.WAV", "/a/x.aif", "/a/x.aiff", "/a/x.flac", "/a/x.caf", "/a/x.m4a", "/a/x.mp3",
                      "/a/x.aac", "/a/.hidden.wav", "/a.b/x.Flac" })
        EXPECT_TRUE (intake::isAudioFile (yes)) << yes;

    // Only the last extension of the file name counts: "x.wav.bak" is rejected, and so are "wav"
    // with no dot, an audio-named folder holding a plain file, a trailing dot and the empty path.
    for (auto no : { "/a/x.txt", "/a/wav", "/a/x.wav.bak", "/a.wav/x", "/a/x.", "" })
        EXPECT_FALSE (intake::isAudioFile (no)) << no;
}

TEST (IntakeRules, FolderCollectionIsNaturalCutsLinkCyclesAndSkipsPipes)
{
    test::TempDir dir;
    const auto root = dir.file ("album");
    ASSERT_TRUE (root.getChildFile ("nested").createDirectory());
    // "notes.txt" must be left out; ".hidden.wav" is collected; "nested/3 d.aiff" shows the walk
    // goes into subfolders.
    for (auto name : { "10 b.wav", "2 a.wav", "1 c.flac", "notes.txt", ".hidden.wav", "nested/3 d.aiff" })
        ASSERT_TRUE (root.getChildFile (name).replaceWithText ("x"));
    // nested/back points at the album itself, so following it would revisit the tree without end;
    // the expected list has no entry under "nested/back".
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("nested/back"), true));
    // A FIFO with an audio name must be left out of the folder walk.
    ASSERT_EQ (::mkfifo (root.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);

    juce::Array<juce::File> out;
    intake::collectAudioFiles (root, out);

    juce::StringArray names;
    for (const auto& f : out)
        names.add (f.getRelativePathFrom (root));

    // Natural order compares the numbers: "1 c" < "2 a" < "10 b", not the text order that would
    // put "10" before "2"; here the nested folder's file comes after the top-level ones.
    EXPECT_EQ (names.joinIntoString ("|"), ".hidden.wav|1 c.flac|2 a.wav|10 b.wav|nested/3 d.aiff");

    // A single path is taken by its name, whether or not it exists.
    juce::Array<juce::File> single;
    // Neither of these two paths is walked as a folder: the missing .wav is kept by its name and
    // notes.txt is dropped, giving a count of 1.
    intake::collectAudioFiles (dir.file ("missing.wav"), single);
    intake::collectAudioFiles (dir.file ("notes.txt"), single);
    EXPECT_EQ (single.size(), 1);

    // A pipe or a device named directly is no file to analyse, as in the folder walk.
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (dir.file ("device.wav"), true));
    // The pipe is reached through the album; device.wav is a link to /dev/null. Both are special,
    // so naming either one directly still collects nothing.
    for (const auto* special : { "album/pipe.wav", "device.wav" })
    {
        SCOPED_TRACE (special);
        EXPECT_TRUE (intake::isSpecialFile (dir.file (special).getFullPathName()));
        juce::Array<juce::File> none;
        intake::collectAudioFiles (dir.file (special), none);
        EXPECT_TRUE (none.isEmpty());
    }
    // A regular file, a folder and a path that does not exist are not special.
    for (const auto* plain : { "album/2 a.wav", "album", "missing.wav" })
        EXPECT_FALSE (intake::isSpecialFile (dir.file (plain).getFullPathName())) << plain;
}

/** A file at a path given in bytes (a name need not be UTF-8). */
bool writeRaw (const juce::File& root, const std::string& relative)
{
    // The path stays a std::string of bytes, so a name that is not UTF-8 reaches the file system
    // unchanged; rfind splits off the parent folder.
    const auto path = root.getFullPathName().toStdString() + "/" + relative;
    const auto slash = path.rfind ('/');
    ::mkdir (path.substr (0, slash).c_str(), 0755);
    // mkdir makes only the last parent and its failure is ignored: "listed/deeper/c.wav" works
    // because "listed/b.wav" was written first and made "listed".
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // True only when the one byte was written.
    const bool written = ::write (fd, "x", 1) == 1;
    ::close (fd);
    return written;
}

juce::StringArray relativeTo (const juce::File& root, const juce::StringArray& paths)
{
    juce::StringArray relative;
    for (const auto& path : paths)
        relative.add (path.fromFirstOccurrenceOf (root.getFullPathName() + "/", false, false));
    return relative;
}

// What a folder search cannot read is listed, by kind, instead of being passed over.
TEST (IntakeRules, FolderSearchListsWhatItCouldNotRead)
{
    // One tree to build and the three lists expected from searching it, each joined with "|".
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& root)> setUp;
        const char* files;         ///< found, relative, "|" between
        const char* unreadFiles;   ///< relative, "|" between
        const char* unreadFolders; ///< relative, "|" between
    };

    const Case cases[] = {
        { "a name that is not UTF-8",
          [] (const juce::File& r) {
              writeRaw (r, "a.wav");
              // A name that is not UTF-8 is listed as unread and shown with each bad byte written
              // as a backslash-x hex escape, as in Utf8AndItsDisplay; the .txt one is ignored
              // because it is not audio.
              writeRaw (r, "Caf\xe9 latin1.wav");
              writeRaw (r, "Caf\xe9 notes.txt"); // no audio: not counted
          },
          "a.wav", "Caf\\xE9 latin1.wav", "" },
        { "a folder named in another encoding",
          [] (const juce::File& r) {
              writeRaw (r, "ok/a.wav");
              // A bad folder name makes the file inside it unread; the expectation puts it in the
              // unread files, not the unread folders.
              writeRaw (r, "d\xe9mos/b.wav");
          },
          "ok/a.wav", "d\\xE9mos/b.wav", "" },
        { "a link to nowhere named like audio",
          [] (const juce::File& r) {
              // A dangling link with an audio name is an unread file; the dangling "gone.txt" is
              // not audio and appears nowhere.
              writeRaw (r, "a.wav");
              ::symlink ("/nonexistent/x.wav", r.getChildFile ("gone.wav").getFullPathName().toRawUTF8());
              ::symlink ("/nonexistent/y", r.getChildFile ("gone.txt").getFullPathName().toRawUTF8());
          },
          "a.wav", "gone.wav", "" },
        { "a folder without permission",
          [] (const juce::File& r) {
              writeRaw (r, "a.wav");
              writeRaw (r, "locked/b.wav");
              ::chmod (r.getChildFile ("locked").getFullPathName().toRawUTF8(), 0000);
          },
          "a.wav", "", "locked" },
        { "a folder that may be listed but not searched",
          [] (const juce::File& r) {
              writeRaw (r, "a.wav");
              writeRaw (r, "listed/b.wav");
              writeRaw (r, "listed/deeper/c.wav");
              ::chmod (r.getChildFile ("listed").getFullPathName().toRawUTF8(), 0644);
          },
          "a.wav", "", "listed" },
        { "two links to one folder: its files once",
          [] (const juce::File& r) {
              // Both links lead to "real"; its file is found once, through "link 1", the first in
              // natural order.
              writeRaw (r, "real/a.wav");
              ::symlink ("real", r.getChildFile ("link 1").getFullPathName().toRawUTF8());
              ::symlink ("real", r.getChildFile ("link 2").getFullPathName().toRawUTF8());
          },
          "link 1/a.wav", "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        const auto root = dir.file ("album");
        ASSERT_TRUE (root.createDirectory());
        c.setUp (root);

        intake::Collected found;
        {
            // Permission bits do not hold back root, so the search runs under another identity;
            // the block ends that identity before the checks and the mode restore below.
            const test::Unprivileged unprivileged;
            if (! unprivileged.active())
                GTEST_SKIP() << "permissions cannot be tested: root could not take another identity";
            intake::collectAudioFiles (root, found);
        }

        juce::StringArray files;
        for (const auto& f : found.files)
            files.add (f.getRelativePathFrom (root));
        EXPECT_EQ (files.joinIntoString ("|"), c.files);
        EXPECT_EQ (relativeTo (root, found.unreadFiles).joinIntoString ("|"), c.unreadFiles);
        EXPECT_EQ (relativeTo (root, found.unreadFolders).joinIntoString ("|"), c.unreadFolders);

        // Gives the folders back their modes so the temporary folder can be deleted; in cases
        // without these folders the chmod just fails.
        for (auto folder : { "locked", "listed" })
            ::chmod (root.getChildFile (folder).getFullPathName().toRawUTF8(), 0755);
    }
}

// A search asked to stop ends at its next entry.
TEST (IntakeRules, FolderSearchStopsWhenAsked)
{
    test::TempDir dir;
    const auto root = dir.file ("album");
    ASSERT_TRUE (root.createDirectory());
    // 200 files in four folders, 50 each.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (writeRaw (root, "disc " + std::to_string (i % 4) + "/" + std::to_string (i) + ".wav"));

    int asked = 0;
    // The stop callback says yes from its fourth call on; the search may ask at most twice more
    // and must end before it has found every file.
    const auto found = intake::collectAudioFiles (juce::StringArray (root.getFullPathName()), [&asked] { return ++asked > 3; });
    EXPECT_LE (asked, 5);
    EXPECT_LT (found.files.size(), 200);

    // With no stop callback the same tree gives all 200 files.
    EXPECT_EQ (intake::collectAudioFiles (juce::StringArray (root.getFullPathName())).files.size(), 200);
}

TEST (IntakeRules, Utf8AndItsDisplay)
{
    struct Case
    {
        std::string bytes;
        bool utf8;
        const char* shown;
    };
    // Valid UTF-8 is shown as it is. Overlong forms, surrogates, values above the highest code
    // point and a cut-off sequence are not UTF-8, and each of their bytes is shown as an uppercase
    // hex escape.
    const Case cases[] = {
        { "plain.wav", true, "plain.wav" },
        { "Caf\xc3\xa9.wav", true, "Caf\xc3\xa9.wav" },
        { "\xf0\x9f\x8e\xb5 song.wav", true, "\xf0\x9f\x8e\xb5 song.wav" },
        { "Caf\xe9 latin1.wav", false, "Caf\\xE9 latin1.wav" },
        { "x\xff.wav", false, "x\\xFF.wav" },
        { "\xc0\xaf overlong", false, "\\xC0\\xAF overlong" },
        { "\xed\xa0\x80 surrogate", false, "\\xED\\xA0\\x80 surrogate" },
        { "\xf4\x90\x80\x80 too high", false, "\\xF4\\x90\\x80\\x80 too high" },
        { "cut \xe2\x80", false, "cut \\xE2\\x80" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        EXPECT_EQ (intake::isUtf8 (c.bytes.data(), c.bytes.size()), c.utf8);
        // The expected text is itself UTF-8 and goes through fromUTF8 before the comparison.
        EXPECT_EQ (intake::displayablePath (c.bytes.data(), c.bytes.size()), juce::String::fromUTF8 (c.shown));
    }
}

TEST (IntakeRules, FirstOfEachKeepsTheFirstPlaceOfEveryPath)
{
    // The match is case-sensitive ("/A.wav" stays apart from "/a.wav"), and each path keeps the
    // place of its first appearance.
    const juce::StringArray paths { "/b.wav", "/a.wav", "/b.wav", "/A.wav", "/a.wav", "/b.wav" };
    EXPECT_EQ (intake::firstOfEach (paths), juce::StringArray ({ "/b.wav", "/a.wav", "/A.wav" }));

    juce::Array<juce::File> files;
    for (const auto& p : paths)
        files.add (juce::File (p));
    // The File overload follows the same rule: three left, with "/A.wav" third.
    const auto unique = intake::firstOfEach (files);
    ASSERT_EQ (unique.size(), 3);
    EXPECT_EQ (unique[0].getFullPathName(), "/b.wav");
    EXPECT_EQ (unique[2].getFullPathName(), "/A.wav");
}

TEST (IntakeRules, LandedRowBubblesToItsArrivalPlace)
{
    // Arrival numbers give the place each path should take: "/1 c" first, "/10 b" last.
    const intake::ArrivalNumbers arrival { { "/1 c", 0 }, { "/2 a", 1 }, { "/10 b", 2 } };

    struct Case
    {
        std::vector<juce::String> rows;
        std::vector<int> expected;
    };

    // An empty result means nothing moves. {"/10 b","/1 c"} gives {1,0}, since "/1 c" (0) goes
    // above "/10 b" (2). In {"/1 c","/10 b","/2 a"}, "/2 a" (1) passes "/10 b" but stops under "/1
    // c", giving {0,2,1}.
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

// All rows that landed in one batch, moved in one permutation, stand exactly where moving them
// one at a time, as they came, would have put them.
TEST (IntakeRules, ABatchOfRowsTakesTheOrderOfOneRowAtATime)
{
    // A fixed seed makes all 300 rounds the same on every run.
    juce::Random random (39);
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE (round);
        const int oldRows = random.nextInt (6);
        const int newRows = 1 + random.nextInt (8);

        intake::ArrivalNumbers arrival;
        std::vector<juce::String> rows;
        for (int i = 0; i < oldRows + newRows; ++i)
        {
            rows.push_back ("/r" + juce::String (i));
            // About one row in five gets no number, and numbers from 0 to 9 can repeat, so ties
            // and gaps both occur.
            if (random.nextInt (5) != 0) // some rows have no arrival number
                arrival[rows.back()] = random.nextInt (10);
        }

        // One at a time.
        std::vector<juce::String> expected (rows.begin(), rows.begin() + oldRows);
        // Reference order: add each new row in turn and apply its permutation, where order[i] is
        // the index in the previous vector of the row that goes to place i.
        for (int i = oldRows; i < oldRows + newRows; ++i)
        {
            expected.push_back (rows[static_cast<size_t> (i)]);
            const auto order = intake::bubblePermutation (expected, arrival);
            if (! order.empty())
            {
                std::vector<juce::String> moved;
                for (auto index : order)
                    moved.push_back (expected[static_cast<size_t> (index)]);
                expected = moved;
            }
        }

        // All at once.
        const auto order = intake::arrivalPermutation (rows, static_cast<size_t> (oldRows), arrival);
        std::vector<juce::String> actual = rows;
        if (! order.empty())
        {
            // A non-empty permutation covers every row: order[k] is the index in rows of the one
            // that stands at k.
            ASSERT_EQ (order.size(), rows.size());
            for (size_t k = 0; k < order.size(); ++k)
                actual[k] = rows[static_cast<size_t> (order[k])];
        }
        EXPECT_EQ (actual, expected);
        // The permutation is empty exactly when the order stays as it was.
        EXPECT_EQ (order.empty(), actual == rows);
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

    // Expected texts: work still pending outweighs everything, even unread items (last case);
    // decode failures, missing files and unread items come before the per-status counts; "clean"
    // needs every track to pass with a profile loaded.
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
        // What a search could not read keeps the album from being called clean.
        { { 7, 0, 0, 0, 7, 0, 0, "DD", true, 1, 0 },
          "1 file(s) could NOT be read (no permission, or a name that is not UTF-8) - 7 pass, 0 warn, 0 fail among the "
          "decoded files" },
        { { 1, 0, 0, 2, 1, 0, 0, "DD", true, 0, 2 },
          "2 folder(s) could NOT be read (no permission, or a name that is not UTF-8) - 1 pass, 0 warn, 0 fail among the "
          "decoded files" },
        { { 4, 0, 1, 0, 3, 1, 0, "DD", true, 2, 1 },
          "1 file(s) could NOT be decoded (re-import to retry); 2 file(s) and 1 folder(s) could NOT be read (no "
          "permission, or a name that is not UTF-8) - 3 pass, 1 warn, 0 fail among the decoded files" },
        { { 1, 2, 0, 0, 1, 0, 0, "DD", true, 1, 1 }, "1 / 3 analyzed - profile: DD" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (intake::summaryText (c.s), c.expected);
    }
}

// Failed files are named with their reasons: the first few in the order given, then a count.
TEST (IntakeRules, SummaryNamesTheFilesThatCouldNotBeDecoded)
{
    // The separator placed between named files.
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    const intake::Failure a { "/m/a.wav", "\"a.wav\": not a WAV file" };
    const intake::Failure b { "/m/b c.flac", "\"b c.flac\": the stream ends 1024 frames early" };
    // c has no reason, so only its name shows; d's reason has no quoted name in front, so it is
    // shown whole in brackets, whereas a's quoted name is cut off its reason.
    const intake::Failure c { "/m/c.wav", "" };
    const intake::Failure d { "/m/d.wav", "the analysis failed (out of memory)" };
    const intake::Failure e { "/m/e.wav", "\"e.wav\": unreadable" };

    struct Case
    {
        const char* name;
        int failed;
        std::vector<intake::Failure> failures;
        juce::String expectedStart;
    };
    const juce::String head = " could NOT be decoded (re-import to retry)";
    // At most three files are named, then "and N more" with N = failed minus named: 5 failed with
    // 3 named gives "and 2 more"; 4 failed with 1 given gives "and 3 more".
    const Case cases[] = {
        { "one", 1, { a }, "1 file(s)" + head + ": a.wav (not a WAV file) - " },
        { "no reason, and a reason without the name", 2, { c, d }, "2 file(s)" + head + ": c.wav" + dot + "d.wav (the analysis failed (out of memory)) - " },
        { "three", 3, { a, b, c }, "3 file(s)" + head + ": a.wav (not a WAV file)" + dot + "b c.flac (the stream ends 1024 frames early)" + dot + "c.wav - " },
        { "five: three named", 5, { a, b, c, d, e }, "5 file(s)" + head + ": a.wav (not a WAV file)" + dot + "b c.flac (the stream ends 1024 frames early)" + dot + "c.wav and 2 more - " },
        { "more failed than given", 4, { a }, "4 file(s)" + head + ": a.wav (not a WAV file) and 3 more - " },
    };

    for (const auto& each : cases)
    {
        SCOPED_TRACE (each.name);
        intake::Summary s;
        s.tracks = 2;
        s.failed = each.failed;
        s.pass = 2;
        s.profileName = "DD";
        s.failures = each.failures;
        EXPECT_EQ (intake::summaryText (s), each.expectedStart + "2 pass, 0 warn, 0 fail among the decoded files");
    }

    // The single-file text uses the same name-and-reason form, and the name alone when there is no
    // reason.
    EXPECT_EQ (intake::couldNotDecodeText (a), "Could not decode: a.wav (not a WAV file)");
    EXPECT_EQ (intake::couldNotDecodeText (c), "Could not decode: c.wav");
}

TEST (IntakeRules, IntakeTexts)
{
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    const auto unread = juce::String (" could NOT be read (no permission, or a name that is not UTF-8)");
    // Read from these outputs, the second and third arguments count unread files and unread
    // folders; with both zero there is no tail.
    EXPECT_EQ (intake::analyzingText (4, 0, 0), "Analyzing 4 file(s)" + ellipsis);
    EXPECT_EQ (intake::analyzingText (7, 1, 0), "Analyzing 7 file(s)" + ellipsis + " - 1 file(s)" + unread);
    EXPECT_EQ (intake::analyzingText (1, 2, 3), "Analyzing 1 file(s)" + ellipsis + " - 2 file(s) and 3 folder(s)" + unread);
    EXPECT_EQ (intake::nothingFoundText (0, 0), "");
    EXPECT_EQ (intake::nothingFoundText (0, 1), "No audio files found - 1 folder(s)" + unread);
    // With nothing unread, unreadText and nothingFoundText both give the empty string.
    EXPECT_EQ (intake::unreadText (0, 0), "");
}

TEST (IntakeRules, HandOverPauseIsTwiceItsWorkWithinBounds)
{
    // The pause is twice the work, kept between 100 and 250 ms: 5 gives 10 and so 100; 60 gives
    // 120; 400 gives 800 and so 250.
    const std::pair<double, double> cases[] = { { 0.0, 100.0 }, { 5.0, 100.0 }, { 60.0, 120.0 }, { 100.0, 200.0 }, { 400.0, 250.0 } };
    for (const auto& [took, pause] : cases)
        EXPECT_DOUBLE_EQ (intake::handOverPauseMs (took), pause) << took;
}

// A hand-over takes what fits in about 50 ms at the last one's pace, so that results piled up
// behind a slow batch never make one long stall.
TEST (IntakeRules, HandOverTakesWhatFitsIn50Ms)
{
    struct Case
    {
        int handed;
        double took;
        int current;
        int next;
    };
    // The pace is handed / took: 256 in 100 ms fits 128 in 50 ms, 256 in 25 ms fits 512. 20 in
    // 2000 ms would fit under 1, so 16; 4000 in 1 ms would fit 200000, so 4096.
    const Case cases[] = {
        { 256, 100.0, 256, 128 },  // twice too slow: half as many
        { 256, 25.0, 256, 512 },   // twice as fast: twice as many
        { 3, 0.5, 256, 256 },      // too quick to give a pace
        { 0, 40.0, 300, 300 },     // nothing handed over
        { 20, 2000.0, 256, 16 },   // never fewer than 16
        { 4000, 1.0, 4096, 4096 }, // never more than 4096
    };
    for (const auto& c : cases)
        EXPECT_EQ (intake::handOverLimit (c.handed, c.took, c.current), c.next) << c.handed << " in " << c.took;
}

} // namespace
} // namespace kst::ui
