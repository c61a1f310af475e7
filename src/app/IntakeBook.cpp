#include "app/IntakeBook.h"

#include <algorithm>

namespace kst::ui
{

uint64_t IntakeBook::queued (const juce::String& path)
{
    dropped.erase (path);
    failed.erase (path);
    ++inFlight[path];
    if (const auto kept = reserved.find (path); kept != reserved.end())
    {
        arrival[path] = kept->second;
        reserved.erase (kept);
    }
    else
    {
        arrival[path] = nextArrival++;
    }
    ++numQueued;
    return nextTicket++;
}

void IntakeBook::renumberArrivals (const std::map<juce::String, int>& numbers, const juce::StringArray& toReserve, int next)
{
    arrival.clear();
    for (const auto& [path, number] : numbers)
        arrival[path] = number;
    for (const auto& path : toReserve)
        if (const auto number = arrival.find (path); number != arrival.end())
            reserved[path] = number->second;
    nextArrival = next;
}

IntakeBook::Answer IntakeBook::answered (const juce::String& path, uint64_t ticket, bool ok, const juce::String& reason)
{
    // A withdrawn request's answer: the newer request of the same path (if any) is still due.
    if (ticket != 0)
    {
        if (ticket < sessionTicketsFrom)
            return Answer::dropped;
        if (const auto floor = withdrawnBelow.find (path); floor != withdrawnBelow.end() && ticket < floor->second)
            return Answer::dropped;
    }

    // One outstanding job fewer for this path; the path leaves when none is left.
    if (auto it = inFlight.find (path); it != inFlight.end() && --(it->second) <= 0)
        inFlight.erase (it);

    if (dropped.count (path) != 0)
        return Answer::dropped;

    if (! ok)
    {
        // Once, in the order it first failed; the latest reason is the one that holds.
        if (const auto [entry, isNew] = failed.try_emplace (path, FailedAnalysis { nextFailure, reason }); isNew)
            ++nextFailure;
        else
            entry->second.reason = reason;
        return Answer::failed;
    }

    failed.erase (path);
    return Answer::landed;
}

void IntakeBook::removed (const juce::String& path)
{
    dropped.insert (path);
    inFlight.erase (path);
    failed.erase (path); // a report or summary must not name a file that left the session
    withdrawnBelow[path] = nextTicket;
}

void IntakeBook::closeSession (const juce::StringArray& trackPaths)
{
    for (const auto& path : trackPaths)
        dropped.insert (path);
    for (const auto& entry : inFlight)
        dropped.insert (entry.first);

    inFlight.clear();
    withdrawnBelow.clear();
    sessionTicketsFrom = nextTicket;
    failed.clear();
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
        queue.emplace_back (order != arrival.end() ? order->second : nextArrival, &entry.first);
    }
    std::stable_sort (queue.begin(), queue.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    juce::StringArray paths;
    paths.ensureStorageAllocated (static_cast<int> (queue.size()));
    for (const auto& entry : queue)
        paths.add (*entry.second);
    return paths;
}

juce::StringArray IntakeBook::failedPaths() const
{
    std::vector<std::pair<int64_t, const juce::String*>> inOrder;
    inOrder.reserve (failed.size());
    for (const auto& entry : failed)
        inOrder.emplace_back (entry.second.order, &entry.first);
    std::sort (inOrder.begin(), inOrder.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    juce::StringArray paths;
    paths.ensureStorageAllocated (static_cast<int> (inOrder.size()));
    for (const auto& entry : inOrder)
        paths.add (*entry.second);
    return paths;
}

std::vector<intake::Failure> IntakeBook::failures (int atMost) const
{
    // Queue order: by arrival number, then (for a path without one) by the order of failing.
    struct Entry
    {
        int arrival;
        int64_t order;
        const juce::String* path;
        const juce::String* reason;
    };
    std::vector<Entry> entries;
    entries.reserve (failed.size());
    for (const auto& [path, failure] : failed)
    {
        const auto number = arrival.find (path);
        entries.push_back ({ number != arrival.end() ? number->second : nextArrival, failure.order, &path, &failure.reason });
    }

    const auto count = atMost < 0 ? entries.size() : std::min (entries.size(), static_cast<size_t> (atMost));
    const auto before = [] (const Entry& a, const Entry& b) {
        return a.arrival != b.arrival ? a.arrival < b.arrival : a.order < b.order;
    };
    std::partial_sort (entries.begin(), entries.begin() + static_cast<std::ptrdiff_t> (count), entries.end(), before);

    std::vector<intake::Failure> result;
    result.reserve (count);
    for (size_t i = 0; i < count; ++i)
        result.push_back ({ *entries[i].path, *entries[i].reason });
    return result;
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
