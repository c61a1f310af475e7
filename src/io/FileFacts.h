#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kst
{

/** What tells one version of a file from another without reading it: whether it exists, its
    size, its modification time, its status change time (nanoseconds) and which file on which
    device the path names.

    A new bounce written under the same name (a copy, then a rename over the old file) differs
    in the device or inode even when its size and time match. A file rewritten in place with its
    size and modification time kept (a copy that keeps times, a restore from backup, a touch
    with another file's time) keeps its inode too, but its status change time moves on: no
    program can set that back. Any thread. */
struct FileFacts
{
    bool exists = false;
    int64_t sizeBytes = 0;
    int64_t modifiedNs = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t changedNs = 0; ///< the status change time: any write, rename or change of mode

    bool operator== (const FileFacts&) const = default;

    /** The facts of `path` now (one stat, following links); `exists` false when it cannot be
        looked at (missing, a link that leads nowhere, no permission). */
    static FileFacts of (const juce::String& path);

    /** The facts of `path` now, of the link itself when it is a link that leads nowhere;
        `exists` false when there is nothing at the path, and `error` then holds why (errno). */
    static FileFacts ofEntry (const juce::String& path, int& error);
};

} // namespace kst
