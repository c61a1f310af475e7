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
    /** What one rule says about one value: the status it gives and its reason lines. */
    struct RuleOutcome
    {
        Status status = Status::pass;
        juce::StringArray failures; ///< lines of a broken hard limit on a rule of severity fail
        juce::StringArray warnings; ///< lines of a crossed warn level, or of a broken hard limit on any other severity
    };

    /** The one place where a rule is applied to a value; evaluate() takes its status, explain()
        its lines, so that the two never disagree.

        Limits compare strictly (a value equal to a limit breaks nothing); the allowed list
        takes values within 0.5 (inclusive). A missed allowed list gives the rule's severity and
        the one line "<id> <value> not in allowed list". Otherwise a broken max or min gives the
        severity with "... exceeds max <max>" or "... below min <min>", and a crossed warn level
        on a side whose hard limit holds gives warn with "... above warn level <level>" or "...
        below warn level <level>"; a broken limit outranks a crossed warn level. A non-finite
        value (NaN, +-Inf) gives the severity and "<id> is not a finite value" on a rule with any
        limit, pass and no line on a rule without limits. Numbers below 1000 in magnitude have
        two decimals, larger ones the framework's general form (48000). */
    static RuleOutcome judge (const SpecRule& rule, double value);

    /** Resets every measurement status to 0, then rates, for each rule in profile order, the
        first measurement with the rule's id (exact, case-sensitive) and stores the status in it
        (a later rule on the same id overwrites it). Returns the worst status given, 0 when the
        profile has no rules or the record no measurements.

        Each rule's status is the one judge() gives: a broken max, min or allowed list the
        rule's severity, a crossed warn level warn, a rule without limits pass, a non-finite
        value on a rule with any limit the rule's severity.

        A record of a decoded file (one with "duration_sec") that holds no measured audio, a
        duration not above 0 or no finite "lufs_i", rates fail whatever its rules give. */
    static Status evaluate (const SpecProfile& profile, TrackRecord& record);

    /** The reason lines for the status line: failure lines first, then warning lines, each in
        rule order. Lines read "<id> <value> exceeds max <max>", "... above warn level ...",
        "... below min ...", "... below warn level ...", "<id> <value> not in allowed list" (the
        only line of its rule) and "<id> is not a finite value"; a record without measured audio
        starts with "duration_sec 0.00 - no audio was decoded" or "lufs_i was not measured".
        Each rule's lines are those judge() gives. */
    static juce::StringArray explain (const SpecProfile& profile, const TrackRecord& record);

    /** How a value rated against `limit` is written so that it reads on the side of the limit
        where it lies. `shown` is the value as the caller writes it with `decimals` places (0 for
        a caller's general form, 48000). When the value is not the limit but both round to the
        same number at `decimals` places (a zero's sign ignored), the value is written in fixed
        notation with the fewest further places that tell them apart instead: a true peak of
        -0.997 against a maximum of -1 reads "-0.997", not "-1.00". Past 17 places the shortest
        text that reads back as the value is used. Otherwise, and for a non-finite value or
        limit, `shown` is returned. */
    static juce::String besideLimit (double value, double limit, int decimals, const juce::String& shown);

    /** `shown`, or the value written with more places where a rule on `id` judges it by a limit
        it would otherwise read as: the maximum or minimum it breaks, else the warn level it
        crosses (the limits judge() names). With several such limits, the text with the most
        places. The session table's tooltips and the report write rated values with it. */
    static juce::String besideRules (const std::vector<SpecRule>& rules, const juce::String& id, double value,
                                     int decimals, const juce::String& shown);
};

} // namespace kst
