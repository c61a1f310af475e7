#pragma once

#include "model/Types.h"

#include <vector>

namespace kst::ui
{

/** Decisions about rows and records when tracks move or land. Pure functions. */
namespace trackorder
{

/** True when newOrder holds every index 0..count-1 exactly once. */
bool isPermutation (const std::vector<int>& newOrder, size_t count);

/** The new position of a model index after a reorder (newOrder[k] is the old index that moves
    to position k): the k holding it, or -1 when it does not occur. A negative row stays as it
    is (none stays none). */
int remapRow (int row, const std::vector<int>& newOrder);

/** A fresh analysis of a path that is already in the session replaces that row. When the
    history could not supply the engineer's verdict and notes, they would be lost with the old
    row; so when the new record has no verdict and no notes of its own and the old row holds
    the same audio (same non-empty SHA-256), the old row's verdict and notes are carried over. */
void carryVerdict (const TrackRecord& existing, TrackRecord& incoming);

} // namespace trackorder

} // namespace kst::ui
