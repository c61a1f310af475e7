// The intake's bookkeeping without a window: what is outstanding, failed, thrown away and in
// which order, through sequences of queuing and answering; and the searches handed over in the
// order they began.

#include "app/IntakeBook.h"
#include "app/FileWatch.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace kst::ui
{
namespace
{

/** The tickets of each path's requests not yet answered, oldest first. */
using Outstanding = std::map<juce::String, std::deque<uint64_t>>;

/** One step of a sequence: "q <path>" queued, "ok <path>" / "bad <path>" answered (the oldest
    request of that path not answered yet; the expected answer after "="), "rm <path>" removed,
    "close <track paths, comma separated>". The file watch is told what the intake tells it: the
    failures are its. */
void apply (IntakeBook& book, FileWatch& watch, Outstanding& outstanding, const juce::String& step)
{
    const auto verb = step.upToFirstOccurrenceOf (" ", false, false);
    auto rest = step.fromFirstOccurrenceOf (" ", false, false);
    const auto expected = rest.fromFirstOccurrenceOf ("=", false, false);
    rest = rest.upToFirstOccurrenceOf ("=", false, false);

    if (verb == "q")
    {
        outstanding[rest].push_back (book.queued (rest));
        watch.queued (rest, outstanding[rest].back(), {});
    }
    else if (verb == "ok" || verb == "bad")
    {
        auto& tickets = outstanding[rest];
        ASSERT_FALSE (tickets.empty()) << step;
        const auto ticket = tickets.front();
        tickets.pop_front();
        const auto answer = book.answered (rest, ticket, verb == "ok");
        const char* names[] = { "dropped", "failed", "landed" };
        EXPECT_EQ (juce::String (names[static_cast<int> (answer)]), expected) << step;
        if (answer == IntakeBook::Answer::failed)
            watch.failed (rest, ticket, rest + " broke");
        else if (answer == IntakeBook::Answer::landed)
            watch.landed (rest, ticket);
    }
    else if (verb == "rm")
    {
        book.removed (rest);
        watch.forget (rest);
    }
    else if (verb == "close")
    {
        book.closeSession (juce::StringArray::fromTokens (rest, ",", {}));
        watch.clear();
    }
    else
        ADD_FAILURE() << "unknown step " << step;
}

TEST (IntakeBook, SequencesOfQueuingAndAnswering)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> steps;
        const char* inFlight; ///< in queue order, "|" between
        const char* failed;   ///< in the order they failed
        const char* dropped;  ///< sorted
        int queued;
    };

    const Case cases[] = {
        { "answered in any order", { "q /a", "q /b", "q /c", "ok /b=landed", "bad /c=failed" }, "/a", "/c", "", 3 },
        { "queued twice: outstanding until both answer", { "q /a", "q /a", "ok /a=landed" }, "/a", "", "", 2 },
        { "queued again: it keeps its place", { "q /a", "q /b", "q /a" }, "/a|/b", "", "", 3 },
        { "removed and added again: a new arrival", { "q /a", "q /b", "rm /a", "q /a" }, "/b|/a", "", "", 3 },
        { "a success forgets a failure", { "q /a", "bad /a=failed", "q /a", "ok /a=landed" }, "", "", "", 2 },
        { "failures in the order they came", { "q /a", "q /b", "bad /b=failed", "bad /a=failed" }, "", "/b|/a", "", 2 },
        { "a removed track's late result is thrown away", { "q /a", "rm /a", "ok /a=dropped" }, "", "", "/a", 1 },
        { "queued again after removal: analysed again", { "q /a", "rm /a", "q /a", "ok /a=dropped", "ok /a=landed" }, "", "", "", 2 },
        { "queued again after removal: the first job's answer is not the new one",
          { "q /a", "rm /a", "q /a", "ok /a=dropped" },
          "/a",
          "",
          "",
          2 },
        { "queued again after removal: the first job's failure is not the new one's",
          { "q /a", "rm /a", "q /a", "bad /a=dropped" },
          "/a",
          "",
          "",
          2 },
        { "queued again after closing: the old session's answer is dropped",
          { "q /a", "close ", "q /a", "ok /a=dropped" },
          "/a",
          "",
          "",
          1 },
        { "a thrown-away failure is not remembered", { "q /a", "rm /a", "bad /a=dropped" }, "", "", "/a", 1 },
        { "closing a session", { "q /a", "q /b", "bad /b=failed", "q /c", "close /t1,/t2", "ok /a=dropped" }, "", "", "/a|/c|/t1|/t2", 0 },
        { "after closing, queued afresh", { "q /a", "close ", "q /a", "ok /a=dropped", "ok /a=landed" }, "", "", "", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        IntakeBook book;
        FileWatch watch;
        Outstanding outstanding;
        for (const auto* step : c.steps)
            apply (book, watch, outstanding, step);

        EXPECT_EQ (book.inFlightInQueueOrder().joinIntoString ("|"), c.inFlight);
        EXPECT_EQ (book.numInFlight(), book.inFlightInQueueOrder().size());
        EXPECT_EQ (watch.failedPaths().joinIntoString ("|"), c.failed);
        EXPECT_EQ (watch.numFailed(), watch.failedPaths().size());
        auto dropped = book.droppedPaths();
        dropped.removeEmptyStrings();
        EXPECT_EQ (dropped.joinIntoString ("|"), c.dropped);
        EXPECT_EQ (book.queuedCount(), c.queued);
    }
}

// The failures with their reasons (kept by the file watch, with the version of the file that
// failed), in the order the files were queued whatever order they failed in; a file queued
// again keeps its place, and takes the reason of its last failure.
TEST (IntakeBook, FailuresKeepTheirReasonsInQueueOrder)
{
    IntakeBook book;
    FileWatch watch;
    const auto queue = [&] (const juce::String& path) {
        const auto ticket = book.queued (path);
        watch.queued (path, ticket, {});
        return ticket;
    };
    const auto answer = [&] (const juce::String& path, uint64_t ticket, bool ok, const juce::String& reason = {}) {
        if (const auto a = book.answered (path, ticket, ok); a == IntakeBook::Answer::failed)
            watch.failed (path, ticket, reason);
        else if (a == IntakeBook::Answer::landed)
            watch.landed (path, ticket);
    };

    std::map<juce::String, uint64_t> ticket;
    for (auto path : { "/a", "/b", "/c", "/d" })
        ticket[path] = queue (path);
    answer ("/d", ticket["/d"], false, "d broke");
    answer ("/b", ticket["/b"], false, "b broke");
    answer ("/c", ticket["/c"], true);
    answer ("/a", ticket["/a"], false, "a broke");

    const auto text = [] (const std::vector<intake::Failure>& failures) {
        juce::StringArray parts;
        for (const auto& f : failures)
            parts.add (f.path + "=" + f.reason);
        return parts.joinIntoString ("|");
    };
    const auto& arrival = book.arrivalNumbers();
    EXPECT_EQ (text (watch.failures (arrival)), "/a=a broke|/b=b broke|/d=d broke");
    EXPECT_EQ (text (watch.failures (arrival, 2)), "/a=a broke|/b=b broke");
    EXPECT_EQ (text (watch.failures (arrival, 0)), "");
    EXPECT_EQ (watch.failedPaths().joinIntoString ("|"), "/d|/b|/a"); // the order of failing

    answer ("/b", queue ("/b"), false, "b broke again");
    EXPECT_EQ (text (watch.failures (arrival)), "/a=a broke|/b=b broke again|/d=d broke");

    answer ("/d", queue ("/d"), true);
    EXPECT_EQ (text (watch.failures (arrival)), "/a=a broke|/b=b broke again");

    // Two jobs of one file (queued twice before either answered): listed once, the later reason.
    const auto firstOfE = queue ("/e");
    const auto secondOfE = queue ("/e");
    answer ("/e", firstOfE, false, "first");
    answer ("/e", secondOfE, false, "second");
    EXPECT_EQ (text (watch.failures (arrival)), "/a=a broke|/b=b broke again|/e=second");
    EXPECT_EQ (watch.numFailed(), 3);

    // A row whose new analysis failed, then removed: the file left the session, so no report
    // or summary names it any more.
    book.removed ("/b");
    watch.forget ("/b");
    EXPECT_EQ (text (watch.failures (arrival)), "/a=a broke|/e=second");
    EXPECT_EQ (watch.failedPaths().joinIntoString ("|"), "/a|/e");
}

TEST (IntakeBook, ArrivalNumbersFollowTheQueue)
{
    IntakeBook book;
    for (auto path : { "/c", "/a", "/b", "/a" })
        book.queued (path);
    // A file queued again keeps its place in the running order; one that left the session and
    // comes back is a new arrival.
    const intake::ArrivalNumbers expected { { "/a", 1 }, { "/b", 2 }, { "/c", 0 } };
    EXPECT_EQ (book.arrivalNumbers(), expected);
    book.queuedAgain ("/c");
    EXPECT_EQ (book.arrivalNumbers(), expected);
    book.removed ("/b");
    book.queued ("/b");
    EXPECT_EQ (book.arrivalNumbers(), (intake::ArrivalNumbers { { "/a", 1 }, { "/b", 3 }, { "/c", 0 } }));

    book.closeSession ({});
    book.queued ("/z");
    EXPECT_EQ (book.arrivalNumbers(), (intake::ArrivalNumbers { { "/z", 0 } }));
}

intake::Collected found (std::initializer_list<const char*> files, juce::StringArray unreadFiles = {},
                         juce::StringArray unreadFolders = {})
{
    intake::Collected c;
    for (auto f : files)
        c.files.add (juce::File (f));
    c.unreadFiles = unreadFiles;
    c.unreadFolders = unreadFolders;
    return c;
}

juce::String namesOf (const std::vector<IntakeBook::FinishedSearch>& searches)
{
    juce::StringArray names;
    for (const auto& s : searches)
        for (const auto& f : s.found.files)
            names.add (f.getFileName());
    return names.joinIntoString ("|");
}

// Searches that finish out of order are handed over in the order they began; a cancelled one
// never is, and its flag is raised.
TEST (IntakeBook, SearchesAreHandedOverInTheOrderTheyBegan)
{
    IntakeBook book;
    EXPECT_FALSE (book.isSearching());

    auto flag1 = std::make_shared<std::atomic<bool>> (false);
    auto flag2 = std::make_shared<std::atomic<bool>> (false);
    const auto first = book.beginSearch ({ "/m/one" }, flag1, "before");
    const auto second = book.beginSearch ({ "/m/two.wav" }, flag2);
    EXPECT_TRUE (book.isSearching());

    book.searchFinished (second, found ({ "/m/two.wav" }));
    EXPECT_EQ (namesOf (book.takeFinishedSearches()), ""); // waits for the first
    book.searchFinished (first, found ({ "/m/one/a.wav", "/m/one/b.wav" }));
    const auto handed = book.takeFinishedSearches();
    EXPECT_EQ (namesOf (handed), "a.wav|b.wav|two.wav");
    ASSERT_EQ (handed.size(), 2u);
    EXPECT_EQ (handed[0].statusBefore, "before");
    EXPECT_FALSE (book.isSearching());

    // A search begun while another runs keeps the status from before the first.
    const auto overlapping1 = book.beginSearch ({ "/m/a" }, flag1, "first");
    const auto overlapping2 = book.beginSearch ({ "/m/b" }, flag1, "Looking");
    book.searchFinished (overlapping2, found ({}));
    book.searchFinished (overlapping1, found ({}));
    const auto overlapped = book.takeFinishedSearches();
    ASSERT_EQ (overlapped.size(), 2u);
    EXPECT_EQ (overlapped[1].statusBefore, "first");

    const auto third = book.beginSearch ({ "/m/three" }, flag1);
    book.cancelSearches();
    EXPECT_TRUE (flag1->load());
    EXPECT_FALSE (flag2->load());
    EXPECT_FALSE (book.isSearching());
    book.searchFinished (third, found ({ "/m/three/c.wav" })); // late: ignored
    EXPECT_TRUE (book.takeFinishedSearches().empty());

    // Closing the session cancels a running search too.
    auto flag3 = std::make_shared<std::atomic<bool>> (false);
    book.beginSearch ({ "/m/four" }, flag3);
    book.closeSession ({});
    EXPECT_TRUE (flag3->load());
    EXPECT_FALSE (book.isSearching());
}

// What searches could not read is counted once per path; searching a root again replaces what
// was noted below it, and nothing outside it.
TEST (IntakeBook, UnreadPathsAreReplacedBelowARootSearchedAgain)
{
    struct Search
    {
        juce::StringArray roots;
        juce::StringArray unreadFiles, unreadFolders;
        int files, folders; ///< counts after this search
    };
    const Search steps[] = {
        { { "/m/album" }, { "/m/album/Caf\\xE9.wav" }, { "/m/album/locked", "/m/album/listed" }, 1, 2 },
        { { "/m/other" }, {}, { "/m/other/locked" }, 1, 3 },
        { { "/m/album" }, { "/m/album/Caf\\xE9.wav" }, {}, 1, 1 }, // permissions mended
        { { "/m/album/sub" }, {}, {}, 1, 1 },                      // nothing noted below it
        { { "/m" }, {}, {}, 0, 0 },                                // everything below
        { { "/m/album2" }, { "/m/album2/x.wav" }, {}, 1, 0 },
        { { "/m/album" }, {}, {}, 1, 0 }, // "/m/album2" is not below "/m/album"
    };

    IntakeBook book;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.roots.joinIntoString (","));
        const auto id = book.beginSearch (step.roots, std::make_shared<std::atomic<bool>> (false));
        intake::Collected c;
        c.unreadFiles = step.unreadFiles;
        c.unreadFolders = step.unreadFolders;
        book.searchFinished (id, c);
        book.takeFinishedSearches();
        EXPECT_EQ (book.numUnreadFiles(), step.files);
        EXPECT_EQ (book.numUnreadFolders(), step.folders);
    }
    // The report names them: what the last searches left, once each.
    EXPECT_EQ (book.unreadFilePaths(), (juce::StringArray { "/m/album2/x.wav" }));
    EXPECT_TRUE (book.unreadFolderPaths().isEmpty());

    book.closeSession ({});
    EXPECT_EQ (book.numUnreadFiles(), 0);
}

} // namespace
} // namespace kst::ui
