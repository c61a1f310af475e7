#include "model/Evaluator.h"

#include "model/MeasurementIds.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kst
{
namespace
{

int rank (Status s) noexcept
{
    const auto v = static_cast<int32_t> (s);
    return v >= 1 && v <= 3 ? v : 0;
}

Measurement* findFirst (TrackRecord& record, const juce::String& id) noexcept
{
    for (auto& m : record.measurements)
        if (m.id == id)
            return &m;
    return nullptr;
}

bool hasAnyLimit (const SpecRule& rule) noexcept
{
    return rule.hasMax || rule.hasMin || rule.hasWarnAbove || rule.hasWarnBelow || ! rule.allowed.empty();
}

bool missesAllowed (const SpecRule& rule, double v)
{
    if (rule.allowed.empty())
        return false;

    for (auto a : rule.allowed)
        if (std::abs (v - a) <= 0.5)
            return false;

    return true;
}

juce::String format (double x)
{
    return std::abs (x) < 1000.0 ? juce::String (x, 2) : juce::String (x, 0);
}

/** A limit as a line names it: format(), or the shortest text that reads back as the limit when
    format() would round it (a maximum of -0.995 is not written "-0.99"). */
juce::String limitText (double x)
{
    const auto text = format (x);
    if (! std::isfinite (x))
        return text;
    const auto utf8 = text.toStdString();
    double readBack = 0.0;
    if (const auto read = std::from_chars (utf8.data(), utf8.data() + utf8.size(), readBack);
        read.ec == std::errc() && read.ptr == utf8.data() + utf8.size() && readBack == x)
        return text;
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), x);
    return result.ec == std::errc() ? juce::String (buffer, (size_t) (result.ptr - buffer)) : text;
}

/** The places format() gives a number: 2, or 0 for the general form. */
int placesOf (double x)
{
    return std::abs (x) < 1000.0 ? 2 : 0;
}

/** `v` written beside a limit it is judged by, so that it never reads as that limit. */
juce::String formatAgainst (double v, double limit)
{
    return Evaluator::besideLimit (v, limit, placesOf (v), format (v));
}

// Written without the C locale, so a decimal comma never enters a line.
juce::String fixedText (double x, int places)
{
    char buffer[512];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::fixed, places);
    return result.ec == std::errc() ? juce::String (buffer, (size_t) (result.ptr - buffer)) : juce::String();
}

/** `x` rounded to `places` as a reader compares it: a zero reads the same with either sign. */
juce::String roundedText (double x, int places)
{
    auto text = fixedText (x, places);
    if (text.startsWithChar ('-') && ! text.containsAnyOf ("123456789"))
        text = text.substring (1);
    return text;
}

/** The limits of `rule` by which `v` is judged and that a line names: the maximum it breaks,
    else the upper warn level it crosses; the minimum it breaks, else the lower warn level it
    crosses. None for a value off the allowed list, whose line names no limit. */
std::vector<double> limitsNamed (const SpecRule& rule, double v)
{
    std::vector<double> limits;
    if (! std::isfinite (v) || missesAllowed (rule, v))
        return limits;
    if (rule.hasMax && v > rule.max)
        limits.push_back (rule.max);
    else if (rule.hasWarnAbove && v > rule.warnAbove)
        limits.push_back (rule.warnAbove);
    if (rule.hasMin && v < rule.min)
        limits.push_back (rule.min);
    else if (rule.hasWarnBelow && v < rule.warnBelow)
        limits.push_back (rule.warnBelow);
    return limits;
}

/** Why a decoded file's record holds no measured audio, or "" when it does. A record carries
    its duration once its file was decoded; a length of 0 or a missing (or non-finite)
    integrated loudness then means no audio was measured, and such a track must not pass
    whatever its other figures say. */
juce::String missingAudio (const TrackRecord& record)
{
    const auto* duration = record.find (ids::duration);
    if (duration == nullptr)
        return {};
    if (! (duration->value > 0.0))
        return juce::String (ids::duration) + " " + format (duration->value) + " - no audio was decoded";
    const auto* loudness = record.find (ids::lufsIntegrated);
    if (loudness == nullptr || ! std::isfinite (loudness->value))
        return juce::String (ids::lufsIntegrated) + " was not measured";
    return {};
}

} // namespace

Evaluator::RuleOutcome Evaluator::judge (const SpecRule& rule, double v)
{
    RuleOutcome outcome;
    auto& hardLines = rule.severity == Status::fail ? outcome.failures : outcome.warnings;

    // NaN compares false against every limit and would pass; a value the analysis could not
    // measure must not pass a rule that limits it.
    if (! std::isfinite (v))
    {
        if (hasAnyLimit (rule))
        {
            outcome.status = rule.severity;
            hardLines.add (rule.id + " is not a finite value");
        }
        return outcome;
    }

    // A value off the allowed list is wrong whatever its levels say: that is the rule's only line.
    if (missesAllowed (rule, v))
    {
        outcome.status = rule.severity;
        hardLines.add (rule.id + " " + format (v) + " not in allowed list");
        return outcome;
    }

    // Each line writes the value with the places it takes to see it on the wrong side of the
    // limit the line names: "-0.997 exceeds max -1.00", never "-1.00 exceeds max -1.00".
    const auto head = [&rule, v] (double limit) { return rule.id + " " + formatAgainst (v, limit); };

    bool hardLimitBroken = false, warnLevelCrossed = false;

    if (rule.hasMax && v > rule.max)
    {
        hardLimitBroken = true;
        hardLines.add (head (rule.max) + " exceeds max " + limitText (rule.max));
    }
    else if (rule.hasWarnAbove && v > rule.warnAbove)
    {
        warnLevelCrossed = true;
        outcome.warnings.add (head (rule.warnAbove) + " above warn level " + limitText (rule.warnAbove));
    }

    if (rule.hasMin && v < rule.min)
    {
        hardLimitBroken = true;
        hardLines.add (head (rule.min) + " below min " + limitText (rule.min));
    }
    else if (rule.hasWarnBelow && v < rule.warnBelow)
    {
        warnLevelCrossed = true;
        outcome.warnings.add (head (rule.warnBelow) + " below warn level " + limitText (rule.warnBelow));
    }

    outcome.status = hardLimitBroken ? rule.severity : (warnLevelCrossed ? Status::warn : Status::pass);
    return outcome;
}

Status Evaluator::evaluate (const SpecProfile& profile, TrackRecord& record)
{
    for (auto& m : record.measurements)
        m.status = Status::none;

    if (profile.rules.empty() || record.measurements.empty())
        return Status::none;

    auto worstStatus = Status::none;

    for (const auto& rule : profile.rules)
    {
        auto* m = findFirst (record, rule.id);
        if (m == nullptr)
            continue;

        const auto status = judge (rule, m->value).status;
        m->status = status;

        if (rank (status) > rank (worstStatus))
            worstStatus = status;
    }

    if (missingAudio (record).isNotEmpty())
        worstStatus = Status::fail;

    return worstStatus;
}

juce::StringArray Evaluator::explain (const SpecProfile& profile, const TrackRecord& record)
{
    juce::StringArray failures, warnings;

    if (profile.rules.empty() || record.measurements.empty())
        return {};

    if (const auto why = missingAudio (record); why.isNotEmpty())
        failures.add (why);

    for (const auto& rule : profile.rules)
    {
        if (const auto* m = record.find (rule.id))
        {
            const auto outcome = judge (rule, m->value);
            failures.addArray (outcome.failures);
            warnings.addArray (outcome.warnings);
        }
    }

    failures.addArray (warnings);
    return failures;
}

juce::String Evaluator::besideLimit (double value, double limit, int decimals, const juce::String& shown)
{
    // Past 1e15 a double has no fraction left to show.
    if (! std::isfinite (value) || ! std::isfinite (limit) || value == limit || std::abs (value) >= 1.0e15
        || std::abs (limit) >= 1.0e15)
        return shown;

    constexpr int maxPlaces = 17;
    const auto from = std::clamp (decimals, 0, maxPlaces);
    if (roundedText (value, from) != roundedText (limit, from))
        return shown;

    for (int places = from + 1; places <= maxPlaces; ++places)
        if (roundedText (value, places) != roundedText (limit, places))
            return fixedText (value, places);

    // Closer to the limit than 17 places show (values near zero): the shortest exact text.
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return result.ec == std::errc() ? juce::String (buffer, (size_t) (result.ptr - buffer)) : shown;
}

juce::String Evaluator::besideRules (const std::vector<SpecRule>& rules, const juce::String& id, double value,
                                     int decimals, const juce::String& shown)
{
    auto text = shown;
    for (const auto& rule : rules)
    {
        if (rule.id != id)
            continue;
        for (const auto limit : limitsNamed (rule, value))
            if (const auto beside = besideLimit (value, limit, decimals, shown); beside.length() > text.length())
                text = beside;
    }
    return text;
}

} // namespace kst
