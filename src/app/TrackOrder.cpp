/*
 * Checks a reorder list, maps a row through it, and carries a replaced row's verdict and notes
 * onto a new analysis of the same audio.
 */
#include "app/TrackOrder.h"

namespace kst::ui::trackorder
{

bool isPermutation (const std::vector<int>& newOrder, size_t count)
{
    if (newOrder.size() != count)
        return false;

    // One flag per index, so a repeated index fails when seen again; an empty list with count 0
    // passes.
    std::vector<bool> seen (count, false);

    for (auto index : newOrder)
    {
        if (index < 0 || static_cast<size_t> (index) >= count || seen[static_cast<size_t> (index)])
            return false;

        seen[static_cast<size_t> (index)] = true;
    }

    return true;
}

int remapRow (int row, const std::vector<int>& newOrder)
{
    if (row < 0)
        return row;

    // Linear search for the slot holding the old index: with newOrder {2,0,1}, row 0 is found at
    // k=1.
    for (size_t k = 0; k < newOrder.size(); ++k)
        if (newOrder[k] == row)
            return static_cast<int> (k);

    return -1;
}

void carryVerdict (const TrackRecord& existing, TrackRecord& incoming)
{
    if (existing.file.path != incoming.file.path || existing.file.sha256.isEmpty() || existing.file.sha256 != incoming.file.sha256)
        return;

    // A new record with its own verdict or notes keeps them.
    if (incoming.verdict != Verdict::unset || incoming.notes.isNotEmpty())
        return;

    incoming.verdict = existing.verdict;
    incoming.notes = existing.notes;
}

} // namespace kst::ui::trackorder
