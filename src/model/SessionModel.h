#pragma once

#include "model/SpecProfile.h"
#include "model/Types.h"

#include <functional>
#include <vector>

namespace kst
{

/** Paths as keys of hash tables that hold a whole session: hashed and compared by their bytes
    (the framework's text comparison decodes every character). */
struct PathHash
{
    size_t operator() (const juce::String& path) const noexcept;
};
struct PathEqual
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept;
};

/** The analysed tracks of the session, in session order, with each track's worst status under
    the active profile.

    Invariants: every track has a distinct file path (exact, case-sensitive); `statuses` is
    parallel to `tracks` and holds what the evaluator returned for that track under `profile`
    when the track or the profile last changed. Message thread only; no lock. */
class SessionModel
{
public:
    std::vector<TrackRecord> tracks; ///< session order: arrival, changed only by reorder
    std::vector<Status> statuses;    ///< parallel to tracks
    SpecProfile profile;             ///< copy of the active profile; empty until set

    /** Replaces the track with the record's path in place, or appends the record; the stored
        copy is evaluated and its status stored. Returns the track's index. The caller's record
        is not changed. */
    int addOrUpdate (const TrackRecord& record);

    /** addOrUpdate for several records in their order (a path given twice: the later replaces
        the earlier), with one table of the session's paths for the whole call instead of a
        search of the session per record. `beforeReplace` (may be empty) sees the stored track
        and the record about to replace it, and may change the latter. Returns each record's
        index. */
    std::vector<int> addOrUpdateAll (std::vector<TrackRecord> records,
                                     const std::function<void (const TrackRecord& stored, TrackRecord& incoming)>& beforeReplace = {});

    /** Copies the profile and re-evaluates every track. */
    void setProfile (const SpecProfile& newProfile);

    /** Erases the track at index (and its status); an index outside the session is ignored. */
    void remove (int index);

    /** newOrder[k] is the current index of the track to stand at position k. Anything but a
        permutation of all indices (wrong length, repeats, out of range) changes nothing.
        Records are moved, not re-evaluated. */
    void reorder (const std::vector<int>& newOrder);

    /** Removes all tracks and statuses; the profile stays. */
    void clear();
};

} // namespace kst
