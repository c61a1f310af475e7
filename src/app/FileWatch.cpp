// Telling a re-bounced file from the one that was analysed: stat facts kept per request.

#include "app/FileWatch.h"

#include <algorithm>
#include <limits>

namespace kst::ui
{

void FileWatch::forgetFailure (Entry& entry)
{
    if (entry.failedFacts.has_value())
        --numFailures;
    entry.failedFacts.reset();
    entry.failureReason.clear();
}

void FileWatch::queued (const juce::String& path, uint64_t ticket, const FileFacts& facts)
{
    // A file queued again is analysed again: its old failure says nothing about what comes.
    auto& entry = entries[path];
    forgetFailure (entry);
    entry.outstanding[ticket] = facts;
    entry.lastLooked = facts;
}

void FileWatch::landed (const juce::String& path, uint64_t ticket)
{
    const auto it = entries.find (path);
    if (it == entries.end())
        return;

    auto& outstanding = it->second.outstanding;
    const auto request = outstanding.find (ticket);
    if (request == outstanding.end())
        return;

    it->second.analysed = request->second;
    forgetFailure (it->second);
    outstanding.erase (outstanding.begin(), std::next (request));
}

void FileWatch::failed (const juce::String& path, uint64_t ticket, const juce::String& reason)
{
    // Ticket 0 names no request: the answer is for the newest one (or for the path alone).
    const auto it = ticket == 0 ? entries.try_emplace (path).first : entries.find (path);
    if (it == entries.end())
        return;

    auto& entry = it->second;
    auto& outstanding = entry.outstanding;
    const auto request = ticket == 0 && ! outstanding.empty() ? std::prev (outstanding.end()) : outstanding.find (ticket);
    if (request != outstanding.end() || ticket == 0)
    {
        // The same version would fail the same way: it is not queued again until it changes.
        if (! entry.failedFacts.has_value())
        {
            ++numFailures;
            entry.failureOrder = nextFailure++;
        }
        entry.failedFacts = request != outstanding.end() ? request->second : FileFacts {};
        entry.failureReason = reason;
        if (request != outstanding.end())
            outstanding.erase (outstanding.begin(), std::next (request));
    }
}

std::optional<FileFacts> FileWatch::analysedFacts (const juce::String& path) const
{
    const auto it = entries.find (path);
    return it != entries.end() ? it->second.analysed : std::nullopt;
}

bool FileWatch::isStale (const juce::String& path, const FileFacts& now) const
{
    const auto it = entries.find (path);
    return it != entries.end() && it->second.analysed.has_value() && *it->second.analysed != now;
}

bool FileWatch::needsAnalysis (const juce::String& path, const FileFacts& now) const
{
    const auto it = entries.find (path);
    if (it == entries.end())
        return false;

    // A file that is gone has nothing to analyse: its row says it is missing.
    const auto& entry = it->second;
    if (! now.exists)
        return false;
    if (! entry.outstanding.empty())
        return entry.outstanding.rbegin()->second != now;
    if (entry.failedFacts == now)
        return false;
    if (entry.analysed.has_value())
        return *entry.analysed != now;
    // Never analysed: a file whose only analysis failed is analysed again once it changes.
    return entry.failedFacts.has_value();
}

bool FileWatch::analysisFailed (const juce::String& path, const FileFacts& now) const
{
    const auto it = entries.find (path);
    return it != entries.end() && it->second.outstanding.empty() && it->second.failedFacts == now;
}

bool FileWatch::looked (const juce::String& path, const FileFacts& now)
{
    const auto it = entries.find (path);
    if (it == entries.end())
        return false;
    const bool news = it->second.lastLooked != now;
    it->second.lastLooked = now;
    return news;
}

bool FileWatch::recordStands (const juce::String& path) const
{
    const auto it = entries.find (path);
    if (it == entries.end())
        return true;
    const auto& entry = it->second;
    return ! entry.analysed.has_value() || ! entry.lastLooked.has_value() || *entry.analysed == *entry.lastLooked;
}

bool FileWatch::lookedMissing (const juce::String& path) const
{
    const auto it = entries.find (path);
    return it != entries.end() && it->second.analysed.has_value() && it->second.lastLooked.has_value()
           && ! it->second.lastLooked->exists;
}

std::vector<intake::Failure> FileWatch::failures (const intake::ArrivalNumbers& arrival, int atMost) const
{
    // Queue order: by arrival number, then (for a path without one) by the order of failing.
    struct Failed
    {
        int arrival;
        int64_t order;
        const juce::String* path;
        const juce::String* reason;
    };
    std::vector<Failed> failed;
    failed.reserve (static_cast<size_t> (numFailures));
    for (const auto& [path, entry] : entries)
    {
        if (! entry.failedFacts.has_value())
            continue;
        const auto number = arrival.find (path);
        failed.push_back ({ number != arrival.end() ? number->second : std::numeric_limits<int>::max(),
                            entry.failureOrder, &path, &entry.failureReason });
    }

    const auto count = atMost < 0 ? failed.size() : std::min (failed.size(), static_cast<size_t> (atMost));
    const auto before = [] (const Failed& a, const Failed& b) {
        return a.arrival != b.arrival ? a.arrival < b.arrival : a.order < b.order;
    };
    std::partial_sort (failed.begin(), failed.begin() + static_cast<std::ptrdiff_t> (count), failed.end(), before);

    std::vector<intake::Failure> result;
    result.reserve (count);
    for (size_t i = 0; i < count; ++i)
        result.push_back ({ *failed[i].path, *failed[i].reason });
    return result;
}

juce::StringArray FileWatch::failedPaths() const
{
    std::vector<std::pair<int64_t, const juce::String*>> inOrder;
    for (const auto& [path, entry] : entries)
        if (entry.failedFacts.has_value())
            inOrder.emplace_back (entry.failureOrder, &path);
    std::sort (inOrder.begin(), inOrder.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    juce::StringArray paths;
    for (const auto& entry : inOrder)
        paths.add (*entry.second);
    return paths;
}

void FileWatch::forget (const juce::String& path)
{
    // A report or summary must not name a file that left the session.
    if (const auto it = entries.find (path); it != entries.end())
    {
        forgetFailure (it->second);
        entries.erase (it);
    }
}

void FileWatch::clear()
{
    entries.clear();
    numFailures = 0;
}

} // namespace kst::ui
