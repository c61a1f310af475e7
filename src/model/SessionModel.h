#pragma once

#include "model/SpecProfile.h"
#include "model/Types.h"

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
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

/** The track records of a session in session order, each held in storage of its own: a record
    keeps its address while rows are added, moved or replaced in place, until it leaves the
    list (erase, clear). A view may therefore hold a pointer to the record it shows for as long
    as that track is in the session. Indexing and iteration give the records themselves, as a
    vector of records would. */
class TrackRows
{
    using Slots = std::vector<std::unique_ptr<TrackRecord>>;

public:
    /** A random-access iterator over the records (not over their storage). */
    template <typename Record, typename SlotIterator>
    class Iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TrackRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = Record*;
        using reference = Record&;

        Iterator() = default;
        explicit Iterator (SlotIterator s) noexcept
            : slot (s) {}

        /** A mutable iterator converts to a constant one. */
        template <typename OtherRecord, typename OtherSlot,
                  typename = std::enable_if_t<std::is_convertible_v<OtherSlot, SlotIterator>>>
        Iterator (const Iterator<OtherRecord, OtherSlot>& other) noexcept
            : slot (other.base())
        {
        }

        SlotIterator base() const noexcept { return slot; }

        reference operator*() const noexcept { return **slot; }
        pointer operator->() const noexcept { return slot->get(); }
        reference operator[] (difference_type n) const noexcept { return *slot[n]; }

        Iterator& operator++() noexcept
        {
            ++slot;
            return *this;
        }
        Iterator operator++ (int) noexcept
        {
            auto before = *this;
            ++slot;
            return before;
        }
        Iterator& operator--() noexcept
        {
            --slot;
            return *this;
        }
        Iterator operator-- (int) noexcept
        {
            auto before = *this;
            --slot;
            return before;
        }
        Iterator& operator+= (difference_type n) noexcept
        {
            slot += n;
            return *this;
        }
        Iterator& operator-= (difference_type n) noexcept
        {
            slot -= n;
            return *this;
        }

        friend Iterator operator+ (Iterator it, difference_type n) noexcept { return it += n; }
        friend Iterator operator+ (difference_type n, Iterator it) noexcept { return it += n; }
        friend Iterator operator- (Iterator it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator- (const Iterator& a, const Iterator& b) noexcept { return a.slot - b.slot; }
        friend bool operator== (const Iterator& a, const Iterator& b) noexcept { return a.slot == b.slot; }
        friend auto operator<=> (const Iterator& a, const Iterator& b) noexcept { return a.slot <=> b.slot; }

    private:
        SlotIterator slot {};
    };

    using value_type = TrackRecord;
    using size_type = size_t;
    using reference = TrackRecord&;
    using const_reference = const TrackRecord&;
    using iterator = Iterator<TrackRecord, Slots::iterator>;
    using const_iterator = Iterator<const TrackRecord, Slots::const_iterator>;

    TrackRows() = default;
    TrackRows (TrackRows&&) noexcept = default;
    TrackRows& operator= (TrackRows&&) noexcept = default;

    /** A copy holds copies of the records, each in storage of its own. */
    TrackRows (const TrackRows& other);
    TrackRows& operator= (const TrackRows& other);

    size_t size() const noexcept { return slots.size(); }
    bool empty() const noexcept { return slots.empty(); }

    /** Room for this many rows without growing the list of slots (the records themselves never
        move). */
    void reserve (size_t rows) { slots.reserve (rows); }
    size_t capacity() const noexcept { return slots.capacity(); }

    TrackRecord& operator[] (size_t index) noexcept { return *slots[index]; }
    const TrackRecord& operator[] (size_t index) const noexcept { return *slots[index]; }
    TrackRecord& front() noexcept { return *slots.front(); }
    const TrackRecord& front() const noexcept { return *slots.front(); }
    TrackRecord& back() noexcept { return *slots.back(); }
    const TrackRecord& back() const noexcept { return *slots.back(); }

    iterator begin() noexcept { return iterator (slots.begin()); }
    iterator end() noexcept { return iterator (slots.end()); }
    const_iterator begin() const noexcept { return const_iterator (slots.begin()); }
    const_iterator end() const noexcept { return const_iterator (slots.end()); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    /** Appends a record in storage of its own. */
    void push_back (const TrackRecord& record) { slots.push_back (std::make_unique<TrackRecord> (record)); }
    void push_back (TrackRecord&& record) { slots.push_back (std::make_unique<TrackRecord> (std::move (record))); }

    /** Removes one row; its record is destroyed, every other record stays where it is. */
    iterator erase (const_iterator position) { return iterator (slots.erase (position.base())); }

    void clear() noexcept { slots.clear(); }

    /** Puts the rows in a new order without moving any record: order[k] is the current index
        of the row to stand at position k, and must be a permutation of all indices. The room
        made for rows still to come is kept. */
    void permute (const std::vector<int>& order);

private:
    Slots slots;
};

/** The analysed tracks of the session, in session order, with each track's worst status under
    the active profile.

    Invariants: every track has a distinct file path (exact, case-sensitive); `statuses` is
    parallel to `tracks` and holds what the evaluator returned for that track under `profile`
    when the track or the profile last changed. A track's record stays at one address from the
    moment it is added until it is removed or the session cleared, whatever is added, replaced
    or reordered meanwhile. Message thread only; no lock. */
class SessionModel
{
public:
    TrackRows tracks;             ///< session order: arrival, changed only by reorder
    std::vector<Status> statuses; ///< parallel to tracks
    SpecProfile profile;          ///< copy of the active profile; empty until set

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
