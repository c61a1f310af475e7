// Telling a re-bounced file from the one that was analysed: stat facts kept per request.

#include "app/FileWatch.h"

#include <sys/stat.h>

namespace kst::ui
{

FileFacts FileFacts::of (const juce::String& path)
{
    FileFacts facts;
    struct stat info
    {
    };
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return facts;

    facts.exists = true;
    facts.sizeBytes = static_cast<int64_t> (info.st_size);
    facts.modifiedNs = static_cast<int64_t> (info.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t> (info.st_mtim.tv_nsec);
    facts.device = static_cast<uint64_t> (info.st_dev);
    facts.inode = static_cast<uint64_t> (info.st_ino);
    return facts;
}

void FileWatch::queued (const juce::String& path, uint64_t ticket, const FileFacts& facts)
{
    entries[path].outstanding[ticket] = facts;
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
    it->second.failedFacts.reset();
    outstanding.erase (outstanding.begin(), std::next (request));
}

void FileWatch::failed (const juce::String& path, uint64_t ticket)
{
    const auto it = entries.find (path);
    if (it == entries.end())
        return;

    auto& outstanding = it->second.outstanding;
    if (const auto request = outstanding.find (ticket); request != outstanding.end())
    {
        // The same version would fail the same way: it is not queued again until it changes.
        it->second.failedFacts = request->second;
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

    const auto& entry = it->second;
    if (! entry.outstanding.empty())
        return entry.outstanding.rbegin()->second != now;
    if (entry.failedFacts == now)
        return false;
    return entry.analysed.has_value() && *entry.analysed != now;
}

bool FileWatch::analysisFailed (const juce::String& path, const FileFacts& now) const
{
    const auto it = entries.find (path);
    return it != entries.end() && it->second.outstanding.empty() && it->second.failedFacts == now;
}

void FileWatch::forget (const juce::String& path)
{
    entries.erase (path);
}

void FileWatch::clear()
{
    entries.clear();
}

} // namespace kst::ui
