#pragma once

#include "model/Types.h"

#include <vector>

namespace kst
{

/** One limit set on one measurement id of a delivery spec profile.

    Limits are in the measurement's own unit (dBFS, dBTP, LUFS, Hz, counts...). All limit
    comparisons are strict: a value equal to a limit breaks nothing. Unset limits keep 0. */
struct SpecRule
{
    juce::String id; ///< the measurement id it tests (exact, case-sensitive)
    bool hasMax = false;
    double max = 0.0; ///< a value above it breaks the rule
    bool hasMin = false;
    double min = 0.0; ///< a value below it breaks the rule
    bool hasWarnAbove = false;
    double warnAbove = 0.0; ///< a value above it (and not above max) is a warning
    bool hasWarnBelow = false;
    double warnBelow = 0.0;         ///< a value below it (and not below min) is a warning
    std::vector<double> allowed;    ///< allowed values (tolerance 0.5, inclusive); empty: no test
    Status severity = Status::fail; ///< given when max, min or the allowed list is broken
};

/** A delivery spec profile: a named set of rules, read from a JSON file shipped with the
    application.

    File form: {"name": text, "id": text, "description": text, "rules": {"<measurement id>":
    {"max", "min", "warnAbove", "warnBelow": numbers, "severity": "warn" or other text,
    "allowed": [numbers]}, ...}}. The rule order is the order of the properties of "rules". */
struct SpecProfile
{
    juce::String name; ///< display name; written into history rows and report titles
    juce::String id;   ///< identifier stored in session files, e.g. "digital-delivery"
    juce::String description;
    std::vector<SpecRule> rules; ///< in file order

    /** Builds a profile from a parsed JSON value. Never fails: a value that is not an object
        gives an empty profile; "rules" that is missing, not an object (an array included) or
        empty gives no rules; a rule whose value is not an object is a rule without limits and
        severity fail. A present limit key sets its flag whatever its value: a number, a boolean
        or a text that is wholly one decimal number gives that number, null gives 0, anything
        else (a text such as "NaN" or "abc", an array, an object) gives NaN, as does an allowed
        entry of that kind; the loader refuses a profile with a limit that is not finite. */
    static SpecProfile fromVar (const juce::var& value);

    /** Reads and parses the whole file; a missing, unreadable or unparsable file, and one that
        is not a regular file or is larger than maxStateFileBytes (readTextFile), gives an empty
        profile (empty texts, no rules). */
    static SpecProfile fromFile (const juce::File& file);
};

} // namespace kst
