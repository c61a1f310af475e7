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

} // namespace
} // namespace kst::app
