#pragma once

#include "app/IntakeRules.h"
#include "io/FileFacts.h"
#include "model/Types.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kst::ui
{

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
    analysis, the facts the session's record of it stands for, and the version of a file whose
    newest analysis failed (with why: the one list of files that could not be decoded). (Verdicts
    given to a file that changed wait for its new analysis in the history's backlog, on disk.)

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

    /** The analysis queued with `ticket` failed for `reason`: the record (if any) still stands
        for its old facts, and the failure belongs to the version of the file that request found
        (a file that is gone, or a bounce that cannot be decoded, is not analysed again at every
        look; once the file changes again it is, and the failure is forgotten when it is queued).
        A file that failed before keeps its place among the failures and takes the new reason.
        Ticket 0 answers for the newest request. An answer to a request that is not outstanding
        (forgotten, or older than one that answered) changes nothing. */
    void failed (const juce::String& path, uint64_t ticket, const juce::String& reason = {});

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

    //==============================================================================
    // Files that could not be decoded: each failure stands until its file is queued again,
    // analysed, or leaves the session.

    /** How many files failed. */
    int numFailed() const noexcept { return numFailures; }

    /** The files that failed, with their reasons, in the order in which they were queued
        (`arrival`; a file without a number after those with one, in the order of failing);
        `atMost` of them (all when negative). */
    std::vector<intake::Failure> failures (const intake::ArrivalNumbers& arrival, int atMost = -1) const;

    /** The files that failed, in the order in which they failed. */
    juce::StringArray failedPaths() const;

    /** `path` was looked at and found as `now`: true when that is news, i.e. it differs from
        what the previous look found (the first look after a request compares with the facts
        the request was made with). False for a file never queued here. */
    bool looked (const juce::String& path, const FileFacts& now);

    /** True unless the latest look at `path` found another version of the file than the one
        its record stands for (changed, failed or missing): whether the row's figures and
        rating are those of its file. No stat. */
    bool recordStands (const juce::String& path) const;

    /** True when the latest look at `path`, a file with a record, found nothing there. */
    bool lookedMissing (const juce::String& path) const;

    /** The track of `path` left the session. */
    void forget (const juce::String& path);

    /** The session was closed for another. */
    void clear();

private:
    struct Entry
    {
        std::map<uint64_t, FileFacts> outstanding; ///< ticket -> facts when queued
        std::optional<FileFacts> analysed;         ///< what the record stands for
        std::optional<FileFacts> lastLooked;       ///< what the latest look (or request) found
        std::optional<FileFacts> failedFacts;      ///< the version whose newest analysis failed
        juce::String failureReason;                ///< why it failed
        int64_t failureOrder = 0;                  ///< when it first failed (order of failing)
    };
    /** The failure of `entry` is forgotten. */
    void forgetFailure (Entry& entry);

    std::map<juce::String, Entry> entries;
    int numFailures = 0;
    int64_t nextFailure = 0;
};

} // namespace kst::ui
