#pragma once

#include "model/SpecProfile.h"
#include "model/Types.h"

namespace kst
{

/** Rates a track's measurements against a delivery spec profile.

    Stateless; runs on the message thread. */
class Evaluator
{
public:
    /** Resets every measurement status to 0, then rates, for each rule in profile order, the
        first measurement with the rule's id (exact, case-sensitive) and stores the status in it
        (a later rule on the same id overwrites it). Returns the worst status given, 0 when the
        profile has no rules or the record no measurements.

        A broken max, min or allowed list (tolerance 0.5, inclusive) gives the rule's severity;
        a crossed warn level gives warn; a rule without limits rates pass. A non-finite value
        (NaN, +-Inf) on a rule with any limit gets the rule's severity.

        A record of a decoded file (one with "duration_sec") that holds no measured audio, a
        duration not above 0 or no finite "lufs_i", rates fail whatever its rules give. */
    static Status evaluate (const SpecProfile& profile, TrackRecord& record);

    /** The reason lines for the status line: failure lines first, then warning lines, each in
        rule order. Lines read "<id> <value> exceeds max <max>", "... above warn level ...",
        "... below min ...", "... below warn level ...", "<id> <value> not in allowed list" (the
        only line of its rule) and "<id> is not a finite value"; a record without measured audio
        starts with "duration_sec 0.00 - no audio was decoded" or "lufs_i was not measured".
        Numbers below 1000 in
        magnitude have two decimals; larger ones the framework's general form (48000). */
    static juce::StringArray explain (const SpecProfile& profile, const TrackRecord& record);
};

} // namespace kst
