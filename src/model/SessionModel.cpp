/*
 * Keeps a session's track records and a parallel vector of their statuses under the active
 * profile. TrackRows owns each record through its own unique_ptr, so appending, replacing and
 * reordering move only pointers and a record's address holds until it is erased. SessionModel
 * finds a record's row by exact path, stores it, then evaluates the stored copy. Each operation
 * keeps statuses index-aligned with tracks, padding it with Status::none before writing.
 */
#include "model/SessionModel.h"

#include "model/Evaluator.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace kst
{

TrackRows::TrackRows (const TrackRows& other)
{
    // Keeps the source's capacity, so the copy has the same room for rows still to come.
    slots.reserve (other.slots.capacity());
    for (const auto& slot : other.slots)
        slots.push_back (std::make_unique<TrackRecord> (*slot));
}

TrackRows& TrackRows::operator= (const TrackRows& other)
{
    if (this != &other)
    {
        // The deep copy is built first, so a failed allocation leaves this list untouched.
        TrackRows copy (other);
        slots = std::move (copy.slots);
    }
    return *this;
}

void TrackRows::permute (const std::vector<int>& order)
{
    jassert (order.size() == slots.size());

    Slots reordered;
    reordered.reserve (slots.capacity());
    // Only the unique_ptrs move: with order {2, 0, 1} the record at index 2 stands first, still at
    // its old address.
    for (auto index : order)
        reordered.push_back (std::move (slots[static_cast<size_t> (index)]));
    slots = std::move (reordered);
}

int SessionModel::addOrUpdate (const TrackRecord& record)
{
    size_t index = 0;
    // Linear search by exact path; addOrUpdateAll avoids repeating this per record.
    while (index < tracks.size() && tracks[index].file.path != record.file.path)
        ++index;

    if (index == tracks.size())
        tracks.push_back (record);
    else
        tracks[index] = record;

    // Evaluate the stored copy so the measurement statuses inside the model are set.
    statuses.resize (tracks.size(), Status::none);
    statuses[index] = Evaluator::evaluate (profile, tracks[index]);
    return static_cast<int> (index);
}

size_t PathHash::operator() (const juce::String& path) const noexcept
{
    return std::hash<std::string_view>() (std::string_view (path.toRawUTF8()));
}

bool PathEqual::operator() (const juce::String& a, const juce::String& b) const noexcept
{
    return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
}

std::vector<int> SessionModel::addOrUpdateAll (std::vector<TrackRecord> records,
                                               const std::function<void (const TrackRecord&, TrackRecord&)>& beforeReplace)
{
    // Filled once with every stored path; paths appended below join it, so a path repeated within
    // records finds the row its first occurrence created.
    std::unordered_map<juce::String, size_t, PathHash, PathEqual> indexOfPath;
    indexOfPath.reserve (tracks.size() + records.size());
    for (size_t i = 0; i < tracks.size(); ++i)
        indexOfPath.emplace (tracks[i].file.path, i);

    // Pads statuses to the track count before any index below is written.
    statuses.resize (tracks.size(), Status::none);

    std::vector<int> indices;
    indices.reserve (records.size());
    for (auto& record : records)
    {
        // The proposed index is where a new record will be appended: with 3 tracks, a new path
        // gets index 3.
        const auto [it, isNew] = indexOfPath.emplace (record.file.path, tracks.size());
        const auto index = it->second;
        if (isNew)
        {
            tracks.push_back (std::move (record));
            statuses.push_back (Status::none);
        }
        else
        {
            // The callback may edit the incoming record before it replaces the stored one.
            if (beforeReplace)
                beforeReplace (tracks[index], record);
            tracks[index] = std::move (record);
        }

        // Evaluate the stored copy so the measurement statuses inside the model are set.
        statuses[index] = Evaluator::evaluate (profile, tracks[index]);
        indices.push_back (static_cast<int> (index));
    }
    return indices;
}

void SessionModel::setProfile (const SpecProfile& newProfile)
{
    profile = newProfile;
    statuses.resize (tracks.size(), Status::none);

    for (size_t i = 0; i < tracks.size(); ++i)
        statuses[i] = Evaluator::evaluate (profile, tracks[i]);
}

void SessionModel::remove (int index)
{
    if (index < 0 || static_cast<size_t> (index) >= tracks.size())
        return;

    tracks.erase (tracks.begin() + index);

    // Erases a status only when statuses has an entry at that index.
    if (static_cast<size_t> (index) < statuses.size())
        statuses.erase (statuses.begin() + index);
}

void SessionModel::reorder (const std::vector<int>& newOrder)
{
    const auto count = tracks.size();

    if (newOrder.size() != count)
        return;

    // A repeat or out-of-range index returns before anything changes.
    std::vector<bool> seen (count, false);

    for (auto index : newOrder)
    {
        if (index < 0 || static_cast<size_t> (index) >= count || seen[static_cast<size_t> (index)])
            return;
        seen[static_cast<size_t> (index)] = true;
    }

    // Padding ensures every index in newOrder can be read from statuses.
    statuses.resize (count, Status::none);

    // The records stay where they are; only the order of the rows changes. The room made for
    // rows still to come is kept.
    std::vector<Status> newStatuses;
    newStatuses.reserve (statuses.capacity());
    for (auto index : newOrder)
        newStatuses.push_back (statuses[static_cast<size_t> (index)]);

    // Both vectors follow the same order, so statuses stays aligned with tracks.
    tracks.permute (newOrder);
    statuses = std::move (newStatuses);
}

void SessionModel::clear()
{
    tracks.clear();
    statuses.clear();
}

} // namespace kst
