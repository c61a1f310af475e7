// Relinking missing files against a folder tree: one walk into an index of exact names, then
// the missing paths matched in order, each found file used once.

#include "app/RelinkScan.h"
#include "app/RelinkScanner.h"

#include "MessagePump.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>

namespace kst::ui
{
namespace
{

void touch (const juce::File& file)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("audio"));
}

TEST (RelinkScan, MissingFilesAreMatchedByExactNameInSearchOrder)
{
    test::TempDir dir;
    const auto root = dir.getRoot();
    // "b" is created first, so the system may list it first; the search order is still a, b.
    touch (root.getChildFile ("b/x.wav"));
    touch (root.getChildFile ("a/x.wav"));
    touch (root.getChildFile ("a/t1.wav"));
    touch (root.getChildFile ("a/T2.wav"));
    touch (root.getChildFile ("c/q?.wav"));
    const auto index = relink::indexFolder (root);

    const auto a = root.getChildFile ("a/x.wav").getFullPathName();
    const auto b = root.getChildFile ("b/x.wav").getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray missing;
        juce::StringArray relinked;
        juce::StringArray stillMissing;
    };

    const Case cases[] = {
        { "two of a name from two albums get two files", { "/album1/x.wav", "/album2/x.wav" }, { a, b }, {} },
        { "a third of that name finds none left", { "/1/x.wav", "/2/x.wav", "/3/x.wav" }, { a, b }, { "/3/x.wav" } },
        { "wildcards are plain characters", { "/old/t?.wav", "/old/*.wav", "/old/t[1].wav" }, {}, { "/old/t?.wav", "/old/*.wav", "/old/t[1].wav" } },
        { "a name with a question mark finds its own file", { "/old/q?.wav" }, { root.getChildFile ("c/q?.wav").getFullPathName() }, {} },
        { "letter case counts", { "/old/X.wav", "/old/t2.wav" }, {}, { "/old/X.wav", "/old/t2.wav" } },
        { "a path without a name stays missing", { "", "/old/", "x.wav" }, { a }, { "", "/old/" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = relink::match (c.missing, index);
        EXPECT_EQ (result.relinked, c.relinked);
        EXPECT_EQ (result.stillMissing, c.stillMissing);
        // Each found file names the missing path it stands for, in the missing paths' order.
        ASSERT_EQ (result.relinkedFrom.size(), result.relinked.size());
        int from = 0;
        for (int i = 0; i < result.relinked.size(); ++i)
        {
            EXPECT_EQ (result.relinkedFrom[i].fromLastOccurrenceOf ("/", false, false),
                       result.relinked[i].fromLastOccurrenceOf ("/", false, false));
            const auto at = c.missing.indexOf (result.relinkedFrom[i], false, from);
            EXPECT_GE (at, from);
            from = at + 1;
        }
    }
}

TEST (RelinkScan, OneCopyRelinksTheFirstAndLeavesTheSecondMissing)
{
    test::TempDir dir;
    touch (dir.file ("only/x.wav"));

    const auto result = relink::match ({ "/album1/x.wav", "/album2/x.wav" }, relink::indexFolder (dir.getRoot()));
    EXPECT_EQ (result.relinked, juce::StringArray { dir.file ("only/x.wav").getFullPathName() });
    EXPECT_EQ (result.stillMissing, juce::StringArray { "/album2/x.wav" });
}

TEST (RelinkScan, LinksAreFollowedWithoutCyclesAndAFileCountsOnce)
{
    test::TempDir dir;
    const auto root = dir.getRoot();
    touch (root.getChildFile ("real/x.wav"));
    touch (root.getChildFile ("elsewhere/y.wav"));
    // A link back to the root (a cycle), a chain of two links back to it, a second way to
    // "real", a dangling link and a link out of the tree.
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("real/loop"), true));
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("up"), true));
    ASSERT_TRUE (root.getChildFile ("up").createSymbolicLink (root.getChildFile ("real/chain"), true));
    ASSERT_TRUE (root.getChildFile ("real").createSymbolicLink (root.getChildFile ("alias"), true));
    ASSERT_TRUE (root.getChildFile ("nowhere").createSymbolicLink (root.getChildFile ("dangling.wav"), true));
    test::TempDir outside;
    touch (outside.file ("far/z.wav"));
    ASSERT_TRUE (outside.file ("far").createSymbolicLink (root.getChildFile ("far"), true));

    const auto index = relink::indexFolder (root);

    // x.wav is reachable as real/x.wav, alias/x.wav and through the loops: one file all the same.
    ASSERT_EQ (index.count ("x.wav"), 1u);
    EXPECT_EQ (index.at ("x.wav").size(), 1u);

    const auto result = relink::match ({ "/a/x.wav", "/b/x.wav", "/c/z.wav" }, index);
    EXPECT_EQ (result.relinked.size(), 2);
    EXPECT_TRUE (result.relinked[0].endsWith ("/x.wav"));
    EXPECT_EQ (result.relinked[1], root.getChildFile ("far/z.wav").getFullPathName());
    EXPECT_EQ (result.stillMissing, juce::StringArray { "/b/x.wav" });
}

TEST (RelinkScan, OnlyRegularFilesAreTakenAndAStoppedWalkFindsNothing)
{
    test::TempDir dir;
    // A pipe named like the missing file would block the analysis that reads it.
    ASSERT_EQ (::mkfifo (dir.file ("x.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (dir.file ("y.wav").createDirectory()); // a folder of that name is no file either
    touch (dir.file ("sub/z.wav"));

    const auto index = relink::indexFolder (dir.getRoot());
    EXPECT_EQ (index.count ("x.wav"), 0u);
    EXPECT_EQ (index.count ("y.wav"), 0u);
    EXPECT_EQ (index.count ("z.wav"), 1u);

    EXPECT_TRUE (relink::indexFolder (dir.getRoot(), [] { return true; }).empty());
    EXPECT_TRUE (relink::indexFolder (dir.file ("sub/z.wav")).empty());
}

// A scan whose thread starts delivers its result once; one whose thread cannot start (here a
// stack no system grants) gives no scanner, so that the caller can say so instead of showing
// "Scanning..." for ever.
TEST (RelinkScanner, GivesNoScannerWhenItsThreadCannotStart)
{
    test::TempDir dir;
    touch (dir.file ("found/x.wav"));
    const juce::StringArray missing { "/gone/x.wav" };

    const struct
    {
        const char* name;
        size_t stackBytes;
        bool starts;
    } cases[] = {
        { "the default stack", 0, true },
        { "a stack no system grants", std::numeric_limits<size_t>::max() / 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int calls = 0;
        std::optional<relink::Result> result;
        auto scanner = RelinkScanner::start (
            dir.getRoot(), missing, [&] (const relink::Result& r) {
                ++calls;
                result = r;
            },
            c.stackBytes);
        ASSERT_EQ (scanner != nullptr, c.starts);
        if (! c.starts)
            continue;
        ASSERT_TRUE (test::pumpEachUntil ([&calls] { return calls > 0; }));
        test::dispatchPendingMessages();
        EXPECT_EQ (calls, 1);
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->relinked, juce::StringArray { dir.file ("found/x.wav").getFullPathName() });
    }
}

// A result the walk posted just before its scanner went (the window closed it, or opened
// another session) is dropped when it arrives: its completion, and the owner it points at,
// which went with the scanner, are never touched.
TEST (RelinkScanner, AResultPostedBeforeTheScannerWentIsDropped)
{
    test::TempDir dir;
    touch (dir.file ("found/x.wav"));

    struct Owner
    {
        int calls = 0;
        std::unique_ptr<RelinkScanner> scanner;
    };
    auto owner = std::make_unique<Owner>();
    const auto delivered = std::make_shared<int> (0);
    auto walkAlive = std::make_shared<int> (0); // held by the walk until it is freed
    const std::weak_ptr<int> walkMarker = walkAlive;
    std::atomic<pid_t> walker { 0 };

    owner->scanner = RelinkScanner::start (
        dir.getRoot(), { "/gone/x.wav" },
        [o = owner.get(), delivered] (const relink::Result&) {
            ++*delivered;
            ++o->calls;
        },
        0,
        [&walker, walkAlive = std::move (walkAlive)] (const juce::File& root, const std::function<bool()>& shouldStop) {
            walker = static_cast<pid_t> (::syscall (SYS_gettid));
            return relink::indexFolder (root, shouldStop);
        });
    ASSERT_NE (owner->scanner, nullptr);

    // The walk's thread posts its result and then ends: once it is gone the result waits in the
    // message queue. Nothing is delivered meanwhile.
    const auto threadGone = [&walker] {
        return walker != 0 && ! juce::File ("/proc/self/task/" + juce::String (walker.load())).exists();
    };
    for (int i = 0; i < 60000 && ! threadGone(); ++i)
        juce::Thread::sleep (1);
    ASSERT_TRUE (threadGone()) << "the walk did not end";

    owner.reset();
    test::dispatchPendingMessages();
    EXPECT_EQ (*delivered, 0);
    // The posted result has been delivered (and dropped): the walk it held is freed.
    EXPECT_TRUE (walkMarker.expired()) << "the posted result never arrived";
}

} // namespace
} // namespace kst::ui
