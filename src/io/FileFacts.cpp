/*
 * Reduces one stat of a path to the FileFacts that tell versions of a file apart. `of` follows
 * links and reports any failure only as a missing file; `ofEntry` falls back to lstat, so a link
 * that leads nowhere still gives the link's own facts, and otherwise passes errno back.
 */
#include "io/FileFacts.h"

#include <cerrno>
#include <sys/stat.h>

namespace kst
{
namespace
{
int64_t nanoseconds (const timespec& time)
{
    // Whole seconds are scaled to nanoseconds before the fraction is added: 2 s and 500 ns give
    // 2000000500.
    return static_cast<int64_t> (time.tv_sec) * 1000000000 + static_cast<int64_t> (time.tv_nsec);
}

FileFacts factsOf (const struct stat& info)
{
    FileFacts facts;
    facts.exists = true;
    facts.sizeBytes = static_cast<int64_t> (info.st_size);
    facts.modifiedNs = nanoseconds (info.st_mtim);
    facts.device = static_cast<uint64_t> (info.st_dev);
    facts.inode = static_cast<uint64_t> (info.st_ino);
    facts.changedNs = nanoseconds (info.st_ctim);
    return facts;
}
} // namespace

FileFacts FileFacts::of (const juce::String& path)
{
    struct stat info
    {
    };
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return {};
    return factsOf (info);
}

FileFacts FileFacts::ofEntry (const juce::String& path, int& error)
{
    error = 0;
    struct stat info
    {
    };
    const auto* raw = path.toRawUTF8();
    if (path.isEmpty())
    {
        error = ENOENT;
        return {};
    }
    if (::stat (raw, &info) != 0 && ::lstat (raw, &info) != 0)
    {
        error = errno;
        return {};
    }
    return factsOf (info);
}

} // namespace kst
