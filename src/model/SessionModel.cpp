#include "model/SessionModel.h"

#include "model/Evaluator.h"

namespace kst
{

int SessionModel::addOrUpdate (const TrackRecord& record)
{
    size_t index = 0;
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

    if (static_cast<size_t> (index) < statuses.size())
        statuses.erase (statuses.begin() + index);
}

void SessionModel::reorder (const std::vector<int>& newOrder)
{
    const auto count = tracks.size();

    if (newOrder.size() != count)
        return;

    std::vector<bool> seen (count, false);

    for (auto index : newOrder)
    {
        if (index < 0 || static_cast<size_t> (index) >= count || seen[static_cast<size_t> (index)])
            return;
        seen[static_cast<size_t> (index)] = true;
    }

    statuses.resize (count, Status::none);

    std::vector<TrackRecord> newTracks;
    std::vector<Status> newStatuses;
    newTracks.reserve (count);
    newStatuses.reserve (count);

    for (auto index : newOrder)
    {
        newTracks.push_back (std::move (tracks[static_cast<size_t> (index)]));
        newStatuses.push_back (statuses[static_cast<size_t> (index)]);
    }

    tracks = std::move (newTracks);
    statuses = std::move (newStatuses);
}

void SessionModel::clear()
{
    tracks.clear();
    statuses.clear();
}

} // namespace kst
