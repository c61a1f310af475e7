#include "model/SpecProfile.h"

#include "model/Json.h"
#include "model/TextFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kst
{

namespace
{

/** A limit's value as a double. Numbers, booleans and null (0) take the framework's conversion;
    a text counts only when the whole of it, blanks aside, is one decimal number ("-1.5", "1e3").
    Any other text ("NaN", "abc"), an array or an object reads as NaN, which the profile loader
    refuses, so a limit that is not a number can never switch its rule off unnoticed. */
double limitValue (const json::Value& value)
{
    constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();

    if (value.isString())
    {
        auto text = value.toString().trim().toStdString();
        if (text.size() > 1 && text[0] == '+' && text[1] != '-')
            text.erase (0, 1);
        double parsed = 0.0;
        const auto* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars (text.data(), end, parsed);
        if (text.empty() || error != std::errc() || stop != end || ! std::isfinite (parsed))
            return notANumber;
        return parsed;
    }

    if (value.isArray() || value.isObject())
        return notANumber;

    return static_cast<double> (value);
}

SpecRule ruleFromValue (const juce::String& id, const json::Value& settings)
{
    SpecRule rule;
    rule.id = id;

    if (! settings.isObject())
        return rule;

    // The presence of a key sets the flag; null reads 0, a value that is no number NaN.
    auto limit = [&settings] (const char* key, bool& flag, double& value) {
        if (settings.hasProperty (key))
        {
            flag = true;
            value = limitValue (settings[key]);
        }
    };

    limit ("max", rule.hasMax, rule.max);
    limit ("min", rule.hasMin, rule.min);
    limit ("warnAbove", rule.hasWarnAbove, rule.warnAbove);
    limit ("warnBelow", rule.hasWarnBelow, rule.warnBelow);

    if (settings.hasProperty ("severity") && settings["severity"].toString() == "warn")
        rule.severity = Status::warn;

    if (const auto* list = settings["allowed"].getArray())
        for (const auto& element : *list)
            rule.allowed.push_back (limitValue (element));

    return rule;
}

/** Every measurement id the analysis pass, its analyzers, the derived metrics and the codec
    preview write. */
constexpr const char* measurementIds[] = {
    "sample_rate",
    "bit_depth_declared",
    "num_channels",
    "duration_sec",
    "non_finite_samples",
    "sample_peak_dbfs",
    "true_peak_dbtp",
    "rms_dbfs",
    "rms_max_dbfs",
    "rms_min_dbfs",
    "dc_offset_dbfs",
    "lufs_i",
    "lra",
    "lufs_m_max",
    "lufs_s_max",
    "clipped_run_count",
    "clipped_run_longest_samples",
    "max_rms_300ms_dbfs",
    "correlation_mean",
    "correlation_min",
    "balance_db",
    "correlation_low",
    "correlation_lowmid",
    "correlation_highmid",
    "correlation_high",
    "head_silence_sec",
    "tail_silence_sec",
    "abrupt_end",
    "fade_in",
    "fade_out",
    "bit_depth_true",
    "dither_confidence",
    "effective_bandwidth_hz",
    "suspected_upsample",
    "inferred_source_rate",
    "upsample_confidence",
    "suspected_lossy_source",
    "lossy_cutoff_hz",
    "lossy_confidence",
    "click_count",
    "dropout_count",
    "hum_family",
    "hum_level_db",
    "hum_rel_db",
    "noise_floor_dbfs",
    "bpm",
    "bpm_confidence",
    "key_index",
    "key_confidence",
    "plr",
    "crest_factor",
    "codec_preview_tp",
};

/** The ids written once per channel, each followed by the channel index. */
constexpr const char* perChannelIds[] = { "sample_peak_dbfs_ch", "true_peak_dbtp_ch", "rms_dbfs_ch",
                                          "dc_offset_dbfs_ch" };

/** The settings a rule may hold. */
constexpr const char* ruleKeys[] = { "max", "min", "warnAbove", "warnBelow", "severity", "allowed" };

bool isChannelIndex (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789") && (text == "0" || ! text.startsWithChar ('0'));
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

/** Why a parsed profile's rules are not all usable as written; empty when they are. */
juce::String shapeProblem (const json::Value& value)
{
    if (! value.isObject())
        return "not a JSON object";

    // The text form of an object or a list is a memory address that changes from run to run: a
    // session could never find such a profile again by its id.
    for (const auto* key : { "name", "id", "description" })
        if (const auto kind = json::kindInPlaceOfText (value[key]); kind.isNotEmpty())
            return juce::String (key) + " is " + kind + ", not text";

    if (! value.hasProperty ("rules"))
        return {};

    const auto* rules = value["rules"].getMembers();
    if (rules == nullptr)
        return "rules is not an object";

    for (const auto& rule : *rules)
    {
        const auto& id = rule.name;
        if (! SpecProfile::isMeasurementId (id))
            return "unknown measurement id " + quoted (id);

        const auto* settings = rule.value.getMembers();
        if (settings == nullptr)
            return id + " rule is not an object";

        for (const auto& setting : *settings)
        {
            const auto& key = setting.name;
            if (std::find (std::begin (ruleKeys), std::end (ruleKeys), key) == std::end (ruleKeys))
                return id + " has an unknown key " + quoted (key);
        }

        if (rule.value.hasProperty ("allowed") && ! rule.value["allowed"].isArray())
            return id + " allowed is not a list of numbers";

        // Any other severity would rate fail without a word, whatever was meant ("Warn", 1).
        if (rule.value.hasProperty ("severity"))
        {
            const auto& severity = rule.value["severity"];
            if (! severity.isString() || (severity.toString() != "warn" && severity.toString() != "fail"))
            {
                const auto kind = json::kindInPlaceOfText (severity);
                return id + " severity " + (kind.isNotEmpty() ? kind : juce::JSON::toString (severity.toVar(), true))
                       + " is not \"warn\" or \"fail\"";
            }
        }
    }

    return {};
}

} // namespace

bool SpecProfile::isMeasurementId (const juce::String& id)
{
    for (const auto* known : measurementIds)
        if (id == known)
            return true;

    for (const auto* prefix : perChannelIds)
        if (id.startsWith (prefix) && isChannelIndex (id.substring (juce::String (prefix).length())))
            return true;

    return false;
}

juce::String SpecProfile::readStrict (const juce::String& text, SpecProfile& profile)
{
    profile = {};

    const auto parsed = json::parseStrict (text);
    if (parsed.problem == json::StrictProblem::syntax)
        return "not valid JSON: " + parsed.message;
    if (parsed.problem != json::StrictProblem::none)
        return parsed.message;

    profile = fromValue (parsed.value);
    return shapeProblem (parsed.value);
}

SpecProfile SpecProfile::fromVar (const juce::var& value)
{
    return fromValue (json::Value::fromVar (value));
}

SpecProfile SpecProfile::fromValue (const json::Value& value)
{
    SpecProfile profile;
    if (! value.isObject())
        return profile;

    profile.name = value["name"].toString();
    profile.id = value["id"].toString();
    profile.description = value["description"].toString();

    if (const auto* rules = value["rules"].getMembers())
        for (const auto& member : *rules)
            profile.rules.push_back (ruleFromValue (member.name, member.value));

    return profile;
}

SpecProfile SpecProfile::fromFile (const juce::File& file)
{
    // A missing, unreadable or refused file leaves the text empty, which parses to void.
    juce::String text;
    readTextFile (file, maxStateFileBytes, text);
    return fromValue (json::read (text));
}

} // namespace kst
