/*
 * Tests the file helpers. readTextFile must accept only regular files up to a byte cap, and must
 * decode text marked as UTF-8 or UTF-16. replaceFileWithText and replaceFileWithStream must leave
 * the target either fully replaced or untouched, with no temporary file beside it.
 * removeLeftoverTemporaryFiles must delete only names that match its temporary pattern. The last
 * test puts pipes and device links where four core state-file readers look, and requires each
 * reader to return promptly with what it gives for a missing file.
 */
#include "model/TextFile.h"

#include "model/Platforms.h"
#include "model/SpecProfile.h"
#include "model/VinylPlan.h"
#include "report/HtmlReport.h"

#include "SpecialFiles.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace kst
{
namespace
{

TEST (TextFile, ReadsOnlySmallRegularFiles)
{
    // Byte limit passed to readTextFile: the rows "exactly the cap" and "one byte over the cap"
    // require a 100-byte file to be read and a 101-byte file to be refused.
    constexpr int cap = 100;
    // Selects what stands at the read path: a regular file, a directory, nothing, a named pipe, a
    // symbolic link to /dev/zero, or a link to a regular file.
    enum class Kind
    {
        text,
        folder,
        missing,
        fifo,
        devZeroLink,
        linkToText
    };
    struct Case
    {
        const char* name;
        Kind kind;
        std::string bytes;
        bool ok;
        juce::String expected;
    };
    // Every failing row expects the empty string, so a failed read must clear the output rather
    // than leave the caller's old text in it. The UTF-16 row builds its std::string with an
    // explicit length of 6 so that the embedded zero bytes are kept.
    const Case cases[] = {
        { "plain text", Kind::text, "{\"a\": 1}", true, "{\"a\": 1}" },
        { "empty file", Kind::text, "", true, "" },
        { "UTF-8 byte-order mark", Kind::text, "\xef\xbb\xbf"
                                               "caf\xc3\xa9",
          true, juce::String::fromUTF8 ("caf\xc3\xa9") },
        { "UTF-16 with its mark", Kind::text, std::string ("\xff\xfe"
                                                           "a\0b\0",
                                                           6),
          true, "ab" },
        { "exactly the cap", Kind::text, std::string (static_cast<size_t> (cap), 'x'), true, juce::String::repeatedString ("x", cap) },
        { "one byte over the cap", Kind::text, std::string (static_cast<size_t> (cap) + 1, 'x'), false, "" },
        { "folder", Kind::folder, "", false, "" },
        { "missing", Kind::missing, "", false, "" },
        { "fifo", Kind::fifo, "", false, "" },
        { "link to /dev/zero", Kind::devZeroLink, "", false, "" },
        { "link to a text file", Kind::linkToText, "linked", true, "linked" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        const auto file = dir.file ("state.json");
        switch (c.kind)
        {
        case Kind::text:
            // An empty file is made with create(): replaceWithData deletes the file instead.
            ASSERT_TRUE (c.bytes.empty() ? file.create().wasOk() : file.replaceWithData (c.bytes.data(), c.bytes.size()));
            break;
        case Kind::folder:
            ASSERT_TRUE (file.createDirectory());
            break;
        case Kind::missing:
            break;
        case Kind::fifo:
            ASSERT_TRUE (test::makeSpecialFile (file, test::SpecialFile::fifo));
            break;
        case Kind::devZeroLink:
            ASSERT_TRUE (test::makeSpecialFile (file, test::SpecialFile::devZeroLink));
            break;
        case Kind::linkToText:
            ASSERT_TRUE (dir.file ("real.json").replaceWithText (c.bytes));
            // The link is made at the path that is read and points to real.json, so the reader
            // must follow it to reach a regular file.
            ASSERT_TRUE (dir.file ("real.json").createSymbolicLink (file, true));
            break;
        }

        // Seeded with text that no row expects, so the check on text proves that the reader
        // overwrote it in every case, failures included.
        juce::String text = "left over";
        bool ok = false;
        // A fifo with no writer or a link to /dev/zero could keep a naive read waiting or reading
        // without end, so the read must pass finishesPromptly.
        ASSERT_TRUE (test::finishesPromptly ([&] { ok = readTextFile (file, cap, text); }, file));
        EXPECT_EQ (ok, c.ok);
        EXPECT_EQ (text, c.expected);
    }
}

// A replaced file is either the new text or untouched, and no temporary file stays behind
// whatever happened.
TEST (TextFile, AReplacedFileIsWholeOrUnchanged)
{
    // Sets up the target path: an existing file holding "old", nothing, a directory that contains
    // a file, or a path whose parent folder was never made.
    enum class Target
    {
        existing,
        missing,
        folderInTheWay,
        noFolder
    };
    struct Case
    {
        const char* name;
        Target target;
        bool ok;
    };
    // Only the two rows with a writable regular path succeed. In the folder row, the directory and
    // the file inside it must survive the failed replace.
    const Case cases[] = {
        { "over an existing file", Target::existing, true },
        { "a new file", Target::missing, true },
        { "a folder with a file in it stands there", Target::folderInTheWay, false },
        { "its folder does not exist", Target::noFolder, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        auto file = dir.file ("state.json");
        switch (c.target)
        {
        case Target::existing:
            ASSERT_TRUE (file.replaceWithText ("old"));
            break;
        case Target::missing:
            break;
        case Target::folderInTheWay:
            ASSERT_TRUE (file.getChildFile ("inside").create());
            break;
        case Target::noFolder:
            file = dir.file ("gone/state.json");
            break;
        }

        // The CR LF in the text checks that the content is stored byte for byte, with no
        // line-ending conversion.
        EXPECT_EQ (replaceFileWithText (file, "new\r\ntext"), c.ok);
        if (c.ok)
        {
            EXPECT_EQ (file.loadFileAsString(), "new\r\ntext");
        }
        if (c.target == Target::folderInTheWay)
        {
            EXPECT_TRUE (file.getChildFile ("inside").existsAsFile());
        }

        // Searches recursively for any name containing "temp" under the root. On failure, left[0]
        // names the first leftover found.
        const auto left = dir.getRoot().findChildFiles (juce::File::findFilesAndDirectories, true, "*temp*");
        EXPECT_TRUE (left.isEmpty()) << left[0].getFullPathName();

        // The streamed form behaves the same, and reading the file it replaces sees the old one.
        const auto before = file.existsAsFile() ? file.loadFileAsString() : juce::String();
        juce::String seen;
        // The writer reads the target while its stream is still open, so seen records what the
        // path held mid-write. It must equal before, meaning the new bytes stay elsewhere until
        // the writer returns.
        EXPECT_EQ (replaceFileWithStream (file, [&] (juce::OutputStream& out) {
                       seen = file.existsAsFile() ? file.loadFileAsString() : juce::String();
                       return out.writeText ("streamed", false, false, nullptr);
                   }),
                   c.ok);
        EXPECT_EQ (seen, before);
        if (c.ok)
        {
            EXPECT_EQ (file.loadFileAsString(), "streamed");
        }
        // Checked again after the streamed form, which must also clean up after both success and
        // failure.
        EXPECT_TRUE (dir.getRoot().findChildFiles (juce::File::findFilesAndDirectories, true, "*temp*").isEmpty());
    }
}

// A streamed replacement whose writer gives up, after writing or before, leaves the file as it
// was and nothing beside it.
TEST (TextFile, AStreamedReplacementThatGivesUpChangesNothing)
{
    const struct
    {
        const char* name;
        juce::String written;
    } cases[] = {
        { "after writing half", "half of the new" },
        { "before writing anything", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        const auto file = dir.file ("master.wav");
        ASSERT_TRUE (file.replaceWithText ("old"));
        // The writer returns false whether or not it wrote anything, and replaceFileWithStream
        // must then return false as well.
        EXPECT_FALSE (replaceFileWithStream (file, [&c] (juce::OutputStream& out) {
            out.writeText (c.written, false, false, nullptr);
            return false;
        }));
        EXPECT_EQ (file.loadFileAsString(), "old");
        // Exactly one entry is left in the directory, the original file, so no half-written copy
        // survives beside it.
        EXPECT_EQ (dir.getRoot().findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
    }
}

// What a killed write leaves beside the file is removed, and only that.
TEST (TextFile, LeftoverTemporaryFilesAreRecognisedByTheirName)
{
    test::TempDir dir;
    const auto file = dir.file ("columns.txt");
    // Each leftover is a dot, the base name, "_temp", one or more hex digits, then the original
    // extension. Each kept name breaks one part of that pattern: no digits, non-hex letters, no
    // leading dot, another extension, or another base name.
    const juce::StringArray leftovers { ".columns_temp0.txt", ".columns_tempdeadbeef.txt", ".columns_temp1234abcd5.txt" };
    const juce::StringArray kept { "columns.txt", ".columns_temp.txt", ".columns_tempXYZ.txt", "columns_temp12.txt",
                                   ".columns_temp12.json", ".other_temp12.txt" };
    for (const auto& name : leftovers)
        ASSERT_TRUE (dir.file (name).replaceWithText ("half"));
    for (const auto& name : kept)
        ASSERT_TRUE (dir.file (name).replaceWithText ("keep"));

    // The return value is the count of files removed, so it must equal the three leftovers
    // exactly.
    EXPECT_EQ (removeLeftoverTemporaryFiles (file), leftovers.size());
    for (const auto& name : leftovers)
        EXPECT_FALSE (dir.file (name).exists()) << name;
    for (const auto& name : kept)
        EXPECT_TRUE (dir.file (name).existsAsFile()) << name;
}

// Every reader of a state file in the core: a pipe or a device named like the file is refused at
// once, as a missing file would be.
TEST (TextFile, StateFileReadersRefusePipesAndDevicesPromptly)
{
    // Pairs a path relative to the temp folder with a predicate that is true when the result
    // matches what that reader gives for an absent file. Those results are an empty profile, the
    // default platform list, the default vinyl spec, or a rendered report that still opens with
    // the doctype.
    struct Reader
    {
        const char* name;
        const char* fileName;
        std::function<bool (const juce::File&)> readsAsMissing;
    };
    const Reader readers[] = {
        { "profile", "profiles/deep.json",
          [] (const juce::File& f) {
              const auto p = SpecProfile::fromFile (f);
              return p.name.isEmpty() && p.rules.empty();
          } },
        { "platforms", "profiles/platforms.json",
          [] (const juce::File& f) {
              const auto list = Platforms::fromFile (f);
              const auto defaults = Platforms::defaults();
              return list.size() == defaults.size() && list.front().name == defaults.front().name;
          } },
        { "vinyl", "profiles/vinyl.json",
          [] (const juce::File& f) {
              const auto spec = VinylSpec::fromFile (f);
              return spec.bassMonoWarnBelow == VinylSpec::defaults().bassMonoWarnBelow
                     && spec.capacities.size() == VinylSpec::defaults().capacities.size();
          } },
        { "report template", "report_templates/report.html",
          [] (const juce::File& f) {
              return HtmlReport::render ({}, HtmlReport::Credits(), f).startsWith ("<!DOCTYPE html>\n");
          } },
    };

    for (const auto& reader : readers)
        for (const auto kind : { test::SpecialFile::fifo, test::SpecialFile::devZeroLink })
        {
            SCOPED_TRACE (juce::String (reader.name) + ", " + test::nameOf (kind));
            test::TempDir dir;
            const auto file = dir.file (reader.fileName);
            ASSERT_TRUE (test::makeSpecialFile (file, kind));

            bool missing = false;
            EXPECT_TRUE (test::finishesPromptly ([&] { missing = reader.readsAsMissing (file); }, file));
            EXPECT_TRUE (missing);
        }
}

} // namespace
} // namespace kst
