#pragma once

#include "model/JsonValue.h"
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

    /** The same from a value read by json::read or json::parseStrict. */
    static SpecProfile fromValue (const json::Value& value);

    /** Reads and parses the whole file; a missing, unreadable or unparsable file, and one that
        is not a regular file or is larger than maxStateFileBytes (readTextFile), gives an empty
        profile (empty texts, no rules). */
    static SpecProfile fromFile (const juce::File& file);

    /** Reads a profile file's text strictly, so that no rule is dropped, switched off or changed
        unnoticed: empty when the text is a usable profile, else the first reason it is not.
        `profile` receives fromVar of the text, or an empty profile when it does not parse.

        Refused, each with its reason (in brackets):
        - text that is not plain JSON [not valid JSON: what (line and column)];
        - a key repeated at any level, or a whole number written without point or exponent
          beyond 2^53, which the framework's reader would keep as the last key or wrap around
          64 bits [json::parseStrict's message];
        - a value that is not an object [not a JSON object];
        - "name", "id" or "description" holding an object or a list, whose text form would be a
          memory address [id is an object, not text];
        - "rules" present but not an object [rules is not an object];
        - a rule on an id that isMeasurementId does not know [unknown measurement id "lufs"];
        - a rule that is not an object [lufs_i rule is not an object];
        - a rule key other than "max", "min", "warnAbove", "warnBelow", "severity" and
          "allowed", in that case [lufs_i has an unknown key "Max"];
        - "allowed" that is not an array [sample_rate allowed is not a list of numbers];
        - "severity" other than the texts "warn" and "fail", which would rate fail whatever was
          meant [lufs_i severity "Warn" is not "warn" or "fail"].
        A limit or allowed entry that is no number reads as NaN here; the loader refuses it. */
    static juce::String readStrict (const juce::String& text, SpecProfile& profile);

    /** Whether a rule may name `id`: a measurement id the analysis or the codec preview writes,
        or a per-channel id ("sample_peak_dbfs_ch", "true_peak_dbtp_ch", "rms_dbfs_ch",
        "dc_offset_dbfs_ch") followed by a channel index in decimal digits without a leading
        zero. Exact and case-sensitive. */
    static bool isMeasurementId (const juce::String& id);
};

} // namespace kst
