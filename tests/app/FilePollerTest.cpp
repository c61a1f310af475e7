// Looking at files off the message thread: what a look hands back, and nothing once the poller
// is gone.

#include "app/FilePoller.h"

#include "MessagePump.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <map>

namespace kst::ui
{
namespace
{

/** The paths a look reported, in order, "|" between. */
struct Reports
{
    explicit Reports (FilePoller& poller)
    {
        poller.onChanged = [this] (const std::vector<std::pair<juce::String, FileFacts>>& changed) {
            juce::StringArray names;
            for (const auto& [path, facts] : changed)
            {
                names.add (juce::File (path).getFileName() + (facts.exists ? "" : " (gone)"));
                last[path] = facts;
            }
            seen.add (names.joinIntoString ("|"));
        };
    }

    juce::StringArray seen;
    std::map<juce::String, FileFacts> last;
};

bool lookAndWait (FilePoller& poller, const juce::StringArray& paths)
{
    poller.look (paths);
    return test::pumpEachUntil ([&poller] { return poller.looksPending() == 0; });
}

// The first look reports every file; a look that finds nothing new reports nothing; a file
// replaced, rewritten or removed since is reported with its facts now.
TEST (FilePoller, ALookReportsTheFilesThatChangedSinceThePreviousLook)
{
    test::TempDir dir;
    const auto a = dir.file ("a.wav");
    const auto b = dir.file ("b.wav");
    ASSERT_TRUE (a.replaceWithText ("take one"));
    ASSERT_TRUE (b.replaceWithText ("take one"));
    const juce::StringArray paths { a.getFullPathName(), b.getFullPathName() };

    FilePoller poller;
    Reports reports (poller);
    ASSERT_TRUE (lookAndWait (poller, paths));
    EXPECT_EQ (reports.seen, juce::StringArray { "a.wav|b.wav" });
    EXPECT_EQ (reports.last[a.getFullPathName()], FileFacts::of (a.getFullPathName()));

    ASSERT_TRUE (lookAndWait (poller, paths));
    EXPECT_EQ (reports.seen.size(), 1) << "an unchanged file was reported";

    ASSERT_TRUE (b.replaceWithText ("take two, longer"));
    ASSERT_TRUE (lookAndWait (poller, paths));
    EXPECT_EQ (reports.seen[reports.seen.size() - 1], "b.wav");
    EXPECT_EQ (reports.last[b.getFullPathName()], FileFacts::of (b.getFullPathName()));

    ASSERT_TRUE (a.deleteFile());
    ASSERT_TRUE (lookAndWait (poller, paths));
    EXPECT_EQ (reports.seen[reports.seen.size() - 1], "a.wav (gone)");
}

// A poller destroyed with a look asked for delivers nothing afterwards.
TEST (FilePoller, NothingIsDeliveredOnceThePollerIsGone)
{
    test::TempDir dir;
    juce::StringArray paths;
    for (int i = 0; i < 200; ++i)
    {
        const auto file = dir.file ("t" + juce::String (i) + ".wav");
        ASSERT_TRUE (file.replaceWithText ("x"));
        paths.add (file.getFullPathName());
    }

    int calls = 0;
    {
        FilePoller poller;
        poller.onChanged = [&calls] (const auto&) { ++calls; };
        poller.look (paths);
    }
    test::dispatchPendingMessages();
    EXPECT_EQ (calls, 0);
}

} // namespace
} // namespace kst::ui
