#pragma once

#include "model/Types.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>

namespace kst::ui
{

/** What tells one version of a file from another without reading it: whether it exists, its
    size, its modification time (nanoseconds) and which file on which device the path names. A
    new bounce written under the same name (a copy, then a rename over the old file) differs in
    one of them even when its size and time match. */
struct FileFacts
{
    bool exists = false;
    int64_t sizeBytes = 0;
    int64_t modifiedNs = 0;
    uint64_t device = 0;
    uint64_t inode = 0;

    bool operator== (const FileFacts&) const = default;

    /** The facts of `path` now (one stat, following links); `exists` false when it cannot be
        looked at. */
    static FileFacts of (const juce::String& path);
};

/** The files of some rows whose records no longer describe them, by file name: changed ones
    (replaced, rewritten or touched, and analysed again) and missing ones (moved, renamed or
    deleted: nothing to analyse). */
struct StaleFiles
{
    juce::StringArray changed;
    juce::StringArray missing;
    juce::StringArray failed; ///< changed, and the new content could not be analysed

    bool isEmpty() const noexcept { return changed.isEmpty() && missing.isEmpty() && failed.isEmpty(); }
};

/** Which analysed files changed under the session: the facts of each file when it was handed to
    analysis, and the facts the session's record of it stands for. (Verdicts given to a file
    that changed wait for its new analysis in the history's backlog, on disk.)

    A file's record stands for the facts taken when the analysis that produced it was queued
    (a change during that analysis reads as a change afterwards, so it is analysed once more).
    Files never queued here (records put in by other means) are never reported as changed.
    Paths compare exactly. Message thread only; no lock. */
class FileWatch
{
public:
    /** `path` was handed to analysis with `ticket`, its facts then being `facts`. */
    void queued (const juce::String& path, uint64_t ticket, const FileFacts& facts);

    /** The analysis queued with `ticket` landed in the session: the record of `path` now stands
        for the facts of that request. Requests queued before it are forgotten. */
    void landed (const juce::String& path, uint64_t ticket);

    /** The analysis queued with `ticket` failed: the record (if any) still stands for its old
        facts, and the file is not due again while it stays as that request found it (a file
        that is gone, or a bounce that cannot be decoded, is not analysed again at every look);
        */
    void failed (const juce::String& path, uint64_t ticket);

    /** The facts the session's record of `path` stands for; empty before an analysis of it
        landed. */
    std::optional<FileFacts> analysedFacts (const juce::String& path) const;

    /** True when the session's record of `path` describes another version of the file than the
        one `now` describes (the file was replaced, rewritten, touched or removed since). */
    bool isStale (const juce::String& path, const FileFacts& now) const;

    /** True when `path` must be analysed again: `now` differs from the facts of its newest
        request (or of its record when none is outstanding). False for a file queued again
        since it changed and unchanged since, for a file unchanged since its newest analysis
        failed, and for a file never queued here. */
    bool needsAnalysis (const juce::String& path, const FileFacts& now) const;

    /** True when the newest analysis of `path` failed for the version `now` describes, and none
        is outstanding. */
    bool analysisFailed (const juce::String& path, const FileFacts& now) const;

    /** The track of `path` left the session. */
    void forget (const juce::String& path);

    /** The session was closed for another. */
    void clear();

private:
    struct Entry
    {
        std::map<uint64_t, FileFacts> outstanding; ///< ticket -> facts when queued
        std::optional<FileFacts> analysed;         ///< what the record stands for
        std::optional<FileFacts> failedFacts;      ///< the version whose newest analysis failed
    };
    std::map<juce::String, Entry> entries;
};

} // namespace kst::ui
