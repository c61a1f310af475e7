#include "app/CommandLine.h"

#include "TempHome.h"

#include <gtest/gtest.h>

namespace kst::app
{
namespace
{

TEST (CommandLine, DocumentTextSplitsAtBlanksOutsideQuotes)
{
    struct Case
    {
        const char* text;
        juce::StringArray expected;
    };

    const Case cases[] = {
        { "/a/one.wav /b/two.wav", { "/a/one.wav", "/b/two.wav" } },
        { "\"/a/with blank.wav\" /b.wav", { "/a/with blank.wav", "/b.wav" } },
        { "  /a.wav\t\r\n/b.wav  ", { "/a.wav", "/b.wav" } },
        // An escaped quote is a quote character of the path, inside or outside a quoted run.
        { "\"/a/say \\\"hi\\\" now.wav\"", { "/a/say \"hi\" now.wav" } },
        { "/a/\\\"x.wav /b.wav", { "/a/\"x.wav", "/b.wav" } },
        // An escaped backslash is one backslash and does not escape the quote after it.
        { "\"/a/back\\\\\" /b.wav", { "/a/back\\", "/b.wav" } },
        // Any other backslash stays.
        { "/a/x\\y.wav", { "/a/x\\y.wav" } },
        { "", {} },
        { "\"\"", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (splitDocumentText (c.text), c.expected);
    }
}

TEST (CommandLine, OnlyExistingAbsolutePathsAreKept)
{
    test::TempDir dir;
    const auto file = dir.file ("with blank.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto folder = dir.file ("album");
    ASSERT_TRUE (folder.createDirectory());
    const auto missing = dir.file ("missing.wav").getFullPathName();

    const juce::StringArray args {
        "relative.wav", file.getFullPathName(), "", "-psn_0_1234", missing, "~", "./x",
        folder.getFullPathName(), file.getFullPathName()
    };

    juce::StringArray expected;
    expected.add (file.getFullPathName());
    expected.add (folder.getFullPathName());
    expected.add (file.getFullPathName());
    EXPECT_EQ (filterOpenPaths (args), expected);
}

// The program is started from a folder of the caller's: `Kestrova album` means the album in it.
TEST (CommandLine, RelativePathsAreTakenAgainstTheWorkingFolder)
{
    test::TempDir dir;
    const auto work = dir.file ("work");
    ASSERT_TRUE (work.getChildFile ("album").createDirectory());
    ASSERT_TRUE (work.getChildFile ("album/a.wav").replaceWithText ("x"));
    const auto w = work.getFullPathName();
    ASSERT_TRUE (juce::File (w + "/~").replaceWithText ("x"));
    ASSERT_TRUE (dir.file ("masters").createDirectory());
    const auto d = dir.getRoot().getFullPathName();

    struct Case
    {
        const char* text;
        juce::String kept; ///< empty: dropped
    };
    const Case cases[] = {
        { "album", w + "/album" },
        { "album/", w + "/album" },
        { "./album/a.wav", w + "/album/a.wav" },
        { "album/./a.wav", w + "/album/a.wav" },
        { ".", w },
        { "../masters", d + "/masters" },
        { "./../masters", d + "/masters" },
        { "~", w + "/~" }, // a file of that name, not the home folder
        { "missing.wav", {} },
        { "-psn_0_1234", {} },
        { "--album", {} },
        { "", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto kept = filterOpenPaths ({ c.text }, work);
        EXPECT_EQ (kept, c.kept.isEmpty() ? juce::StringArray() : juce::StringArray { c.kept });
        // Without a working folder, only absolute paths count.
        EXPECT_TRUE (filterOpenPaths ({ c.text }).isEmpty());
    }

    // Absolute paths stand as they are; the order is kept.
    EXPECT_EQ (filterOpenPaths ({ d + "/masters", "album" }, work), (juce::StringArray { d + "/masters", w + "/album" }));

    // A ".." after a named part is left to the system, which resolves it through a link.
    EXPECT_EQ (absolutePathOf ("album/../x", work), w + "/album/../x");
    EXPECT_EQ (absolutePathOf ("../../../../../../../../../x", work), "/x");
    EXPECT_EQ (absolutePathOf ("x", juce::File()), "");
}

} // namespace
} // namespace kst::app
