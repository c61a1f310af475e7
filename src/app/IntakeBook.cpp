/*
 * Keeps the intake's bookkeeping: which paths have analyses out, their arrival order, which
 * answers still count, and which folder searches have finished. queued hands out a rising ticket
 * per request; answered checks it against per-path floors and a session floor, so answers to
 * withdrawn or closed-session requests come back dropped. Arrival numbers give the queue order and
 * can be reserved across a renumbering. Searches are handed out only as a finished run from the
 * oldest, with their unread paths noted per root.
 */
#include "app/IntakeBook.h"

#include <algorithm>

namespace kst::ui
{

uint64_t IntakeBook::queued (const juce::String& path)
{
    // Queuing a path again makes it live, so its later answers are no longer dropped for an
    // earlier removal.
    dropped.erase (path);
    ++inFlight[path];
    if (const auto kept = reserved.find (path); kept != reserved.end())
    {
        // A number reserved by renumberArrivals is restored here and used up.
        arrival[path] = kept->second;
        reserved.erase (kept);
    }
    else if (arrival.count (path) == 0)
    {
        // A file analysed again keeps its place; only a new one takes the next.
        arrival[path] = nextArrival++;
    }
    ++numQueued;
    return nextTicket++;
}

uint64_t IntakeBook::queuedAgain (const juce::String& path)
{
    // An analysis of the old version still running would answer for audio that is gone.
    inFlight.erase (path);
    // Example: tickets 3 and 5 out and nextTicket 7: the floor becomes 7, queued returns 7,
    // answers to 3 and 5 are dropped and 7 counts.
    withdrawnBelow[path] = nextTicket;
    return queued (path);
}

void IntakeBook::renumberArrivals (const std::map<juce::String, int>& numbers, const juce::StringArray& toReserve, int next)
{
    // The arrival map is replaced outright; only paths that got a number can be reserved, and
    // earlier reservations stay.
    arrival.clear();
    for (const auto& [path, number] : numbers)
        arrival[path] = number;
    for (const auto& path : toReserve)
        if (const auto number = arrival.find (path); number != arrival.end())
            reserved[path] = number->second;
    nextArrival = next;
}

IntakeBook::Answer IntakeBook::answered (const juce::String& path, uint64_t ticket, bool ok)
{
    // A withdrawn request's answer: the newer request of the same path (if any) is still due.
    if (ticket != 0)
    {
        // A ticket issued before the last closeSession belongs to a closed session.
        if (ticket < sessionTicketsFrom)
            return Answer::dropped;
        if (const auto floor = withdrawnBelow.find (path); floor != withdrawnBelow.end() && ticket < floor->second)
            return Answer::dropped;
    }

    // One outstanding job fewer for this path; the path leaves when none is left.
    if (auto it = inFlight.find (path); it != inFlight.end() && --(it->second) <= 0)
        inFlight.erase (it);

    // Checked after counting down, so a removed path's count still falls; a ticket of 0 skips the
    // floors and is dropped only here.
    if (dropped.count (path) != 0)
        return Answer::dropped;

    return ok ? Answer::landed : Answer::failed;
}

void IntakeBook::removed (const juce::String& path)
{
    dropped.insert (path);
    inFlight.erase (path);
    arrival.erase (path); // added again later, it is a new arrival at the end
    reserved.erase (path);
    // Every request of this path issued so far is withdrawn, even if the path is queued again
    // later.
    withdrawnBelow[path] = nextTicket;
}

void IntakeBook::closeSession (const juce::StringArray& trackPaths)
{
    // All session and in-flight paths are marked dropped; the session floor drops any older
    // ticket, so per-path floors are no longer needed.
    for (const auto& path : trackPaths)
        dropped.insert (path);
    for (const auto& entry : inFlight)
        dropped.insert (entry.first);

    inFlight.clear();
    withdrawnBelow.clear();
    sessionTicketsFrom = nextTicket;
    arrival.clear();
    reserved.clear();
    nextArrival = 0;
    numQueued = 0;
    unreadFiles.clear();
    unreadFolders.clear();
    cancelSearches();
}

juce::StringArray IntakeBook::inFlightInQueueOrder() const
{
    std::vector<std::pair<int, const juce::String*>> queue;
    queue.reserve (inFlight.size());
    for (const auto& entry : inFlight)
    {
        const auto order = arrival.find (entry.first);
        // A path without an arrival number sorts at nextArrival, after those numbered below it;
        // stable_sort keeps map order among equal numbers.
        queue.emplace_back (order != arrival.end() ? order->second : nextArrival, &entry.first);
    }
    std::stable_sort (queue.begin(), queue.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    juce::StringArray paths;
    paths.ensureStorageAllocated (static_cast<int> (queue.size()));
    for (const auto& entry : queue)
        paths.add (*entry.second);
    return paths;
}

juce::StringArray IntakeBook::droppedPaths() const
{
    juce::StringArray paths;
    paths.ensureStorageAllocated (static_cast<int> (dropped.size()));
    for (const auto& path : dropped)
        paths.add (path);
    paths.sort (false);
    return paths;
}

uint64_t IntakeBook::beginSearch (const juce::StringArray& roots, std::shared_ptr<std::atomic<bool>> cancelFlag,
                                  const juce::String& statusBefore)
{
    // The status before the first of searches that overlap: a later one began while the window
    // already said it was searching.
    if (searches.empty())
        statusBeforeSearching = statusBefore;

    Search search;
    search.id = nextSearch++;
    search.roots = roots;
    search.cancelFlag = std::move (cancelFlag);
    // A second search started while the status already says searching carries the status from
    // before the first one.
    search.statusBefore = statusBeforeSearching;
    searches.push_back (std::move (search));
    return searches.back().id;
}

void IntakeBook::searchFinished (uint64_t id, intake::Collected found)
{
    for (auto& search : searches)
    {
        if (search.id == id)
        {
            search.finished = true;
            search.found = std::move (found);
            return;
        }
    }
}

std::vector<IntakeBook::FinishedSearch> IntakeBook::takeFinishedSearches()
{
    std::vector<FinishedSearch> ready;
    size_t count = 0;
    // Only the leading run of finished searches is taken, keeping start order: with search 1
    // unfinished and 2 and 3 finished, nothing comes out until 1 finishes.
    while (count < searches.size() && searches[count].finished)
    {
        auto& search = searches[count];
        noteUnread (search.roots, search.found);
        ready.push_back ({ std::move (search.found), search.statusBefore });
        ++count;
    }
    searches.erase (searches.begin(), searches.begin() + static_cast<std::ptrdiff_t> (count));
    return ready;
}

void IntakeBook::cancelSearches()
{
    for (auto& search : searches)
        if (search.cancelFlag != nullptr)
            search.cancelFlag->store (true);
    searches.clear();
}

namespace
{
juce::StringArray toArray (const std::set<juce::String>& paths)
{
    juce::StringArray result;
    for (const auto& path : paths)
        result.add (path);
    return result;
}
} // namespace

juce::StringArray IntakeBook::unreadFilePaths() const
{
    return toArray (unreadFiles);
}

juce::StringArray IntakeBook::unreadFolderPaths() const
{
    return toArray (unreadFolders);
}

void IntakeBook::noteUnread (const juce::StringArray& roots, const intake::Collected& found)
{
    // What was noted below a root searched again is replaced by what this search found.
    auto forget = [&roots] (std::set<juce::String>& paths) {
        for (const auto& root : roots)
        {
            const auto below = root.endsWithChar ('/') ? root : root + "/";
            paths.erase (root);
            // Paths below a root sort in one run from root + "/", so the scan stops at the first
            // without the prefix: root /a erases /a and /a/x but keeps /ab.
            for (auto it = paths.lower_bound (below); it != paths.end() && it->startsWith (below);)
                it = paths.erase (it);
        }
    };
    forget (unreadFiles);
    forget (unreadFolders);

    for (const auto& path : found.unreadFiles)
        unreadFiles.insert (path);
    for (const auto& path : found.unreadFolders)
        unreadFolders.insert (path);
}

} // namespace kst::ui
