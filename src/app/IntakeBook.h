#pragma once

#include "app/IntakeRules.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kst::ui
{

/** The file intake's bookkeeping: the paths queued for analysis and not yet answered, the
    order in which files were queued, the paths whose late results are thrown away, how many files were queued since the session was opened, what the
    folder searches could not read, and the searches still to be handed over.

    Owned by the main component, which queues the files and shows the outcome; this object
    decides nothing about the window. Every list compares paths exactly (case-sensitive) and
    is kept in a hash table, so that no answer costs a search through every path.

    Message thread only; no lock. */
class IntakeBook
{
public:
    //==============================================================================
    // Files queued and answered.

    /** `path` was handed to the scheduler (once more): a throwing away of its late results is
        forgotten, one more of its jobs is outstanding, and the queued count grows by one. A path
        new to the session gets the next arrival number; one queued before keeps its number (a
        file analysed again keeps its place in the running order) unless it left the session
        since. Returns the request's ticket (never 0), which its answer must bring back. */
    uint64_t queued (const juce::String& path);

    /** `path`, a track of the session, is handed to the scheduler once more: an older request
        of it is withdrawn (its late answer dropped), and it keeps its arrival number. Returns
        the new request's ticket. */
    uint64_t queuedAgain (const juce::String& path);

    /** What becomes of an answer. */
    enum class Answer
    {
        dropped, ///< its track was removed or its session closed: thrown away
        failed,  ///< not analysed (FileWatch remembers the failure with its file's version)
        landed   ///< analysed: to be put into the session
    };

    /** The job of `path` queued with `ticket` answered; `ok` when it was analysed. An answer to a request withdrawn before (its track removed or
        its session closed after it was queued) is dropped and changes nothing, also when the
        path was queued again since: the newer request stays outstanding. Otherwise the path
        stays outstanding while another of its jobs is still due. Ticket 0 names no request of this book: such an answer is
        judged by its path alone. */
    Answer answered (const juce::String& path, uint64_t ticket, bool ok);

    /** The track of `path` left the session: its late results are thrown away (until it is
        queued again), it is no longer outstanding, and it gives up its arrival number. */
    void removed (const juce::String& path);

    /** The session is closed for another: the late results of `trackPaths` and of every
        outstanding path are thrown away; the outstanding paths, arrival numbers,
        queued count and what searches could not read start afresh, and the searches still
        running are cancelled (their findings are never handed over). */
    void closeSession (const juce::StringArray& trackPaths);

    /** Paths with a job still due. */
    int numInFlight() const noexcept { return static_cast<int> (inFlight.size()); }

    /** The paths with a job still due, in the order in which they were last queued. */
    juce::StringArray inFlightInQueueOrder() const;

    /** Whether the late results of `path` are thrown away. */
    bool isDropped (const juce::String& path) const { return dropped.count (path) != 0; }

    /** Every path whose late results are thrown away, sorted. */
    juce::StringArray droppedPaths() const;

    /** Files queued since the session was opened. */
    int queuedCount() const noexcept { return numQueued; }

    /** The arrival number of every path queued since the session was opened. */
    const intake::ArrivalNumbers& arrivalNumbers() const noexcept { return arrival; }

    /** Numbers the arrivals afresh (files relinked for missing ones take those places): every
        path of `numbers` gets its number, each path of `reserved` keeps its number for when it
        is queued next, and later paths are numbered from `next` on. */
    void renumberArrivals (const std::map<juce::String, int>& numbers, const juce::StringArray& reserved, int next);

    //==============================================================================
    // Searches of the given paths.

    /** A search of `roots` (the paths given to the intake) begins: its number. `cancelFlag` is
        what the search polls; `statusBefore` is the status line's text when it began, to be
        shown again should it find nothing to say (for a search begun while others were still
        running, the text from before the first of them). Searches are handed over in the order
        they began, whenever they finish. */
    uint64_t beginSearch (const juce::StringArray& roots, std::shared_ptr<std::atomic<bool>> cancelFlag,
                          const juce::String& statusBefore = {});

    /** What search `id` found. Ignored for a search that was cancelled (or never begun). */
    void searchFinished (uint64_t id, intake::Collected found);

    /** A search handed over. */
    struct FinishedSearch
    {
        intake::Collected found;
        juce::String statusBefore;
    };

    /** The finished searches from the front of the line, in the order they began; stops at
        the first one still running. What each could not read replaces what was noted before
        below its roots (a folder searched again after its permissions were mended counts no
        more). */
    std::vector<FinishedSearch> takeFinishedSearches();

    /** Whether a search has begun and not been handed over. */
    bool isSearching() const noexcept { return ! searches.empty(); }

    /** Cancels every search that has not been handed over; their findings are never handed over. */
    void cancelSearches();

    /** What the searches handed over since the session was opened could not read. */
    int numUnreadFiles() const noexcept { return static_cast<int> (unreadFiles.size()); }
    int numUnreadFolders() const noexcept { return static_cast<int> (unreadFolders.size()); }
    /** The same, by path, sorted. */
    juce::StringArray unreadFilePaths() const;
    juce::StringArray unreadFolderPaths() const;

private:
    struct Search
    {
        uint64_t id = 0;
        juce::StringArray roots;
        std::shared_ptr<std::atomic<bool>> cancelFlag;
        juce::String statusBefore;
        bool finished = false;
        intake::Collected found;
    };

    void noteUnread (const juce::StringArray& roots, const intake::Collected& found);

    intake::PathMap<int> inFlight;   ///< path -> its jobs still due
    intake::ArrivalNumbers arrival;  ///< path -> arrival number
    intake::ArrivalNumbers reserved; ///< path -> the arrival number it takes when it is queued
    int nextArrival = 0;
    intake::PathSet dropped;
    intake::PathMap<uint64_t> withdrawnBelow; ///< path -> its tickets below this were withdrawn
    uint64_t sessionTicketsFrom = 1;          ///< tickets below this belong to a closed session
    uint64_t nextTicket = 1;
    int numQueued = 0;
    std::set<juce::String> unreadFiles, unreadFolders;
    std::vector<Search> searches; ///< begun and not handed over, in the order they began
    juce::String statusBeforeSearching;
    uint64_t nextSearch = 1;
};

} // namespace kst::ui
