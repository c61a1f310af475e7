#pragma once

#include "model/Types.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kst
{

/** The outcome of one analysis job, handed to the scheduler's listeners on a pool thread.

    `ok` is false for a file that did not open as audio (the record is then empty, so the file
    is known only by `file`), for one whose reading failed partway (the record holds the file
    facts and the decode-failure issue) and for an analysis that threw (the record is empty).
    `error` then says why, naming the file; it is empty when `ok` is true. Listeners copy what
    they keep. */
struct JobResult
{
    juce::File file;
    uint64_t ticket = 0; ///< what the caller gave enqueue(): tells an answer to a withdrawn request from a newer one
    TrackRecord record;
    bool ok = false;
    juce::String error;
};

} // namespace kst
