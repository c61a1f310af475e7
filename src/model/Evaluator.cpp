#include "model/Evaluator.h"

#include "model/MeasurementIds.h"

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

    const auto head = rule.id + " " + format (v);

    // A value off the allowed list is wrong whatever its levels say: that is the rule's only line.
    if (missesAllowed (rule, v))
    {
        outcome.status = rule.severity;
        hardLines.add (head + " not in allowed list");
        return outcome;
    }

    bool hardLimitBroken = false, warnLevelCrossed = false;

    if (rule.hasMax && v > rule.max)
    {
        hardLimitBroken = true;
        hardLines.add (head + " exceeds max " + format (rule.max));
    }
    else if (rule.hasWarnAbove && v > rule.warnAbove)
    {
        warnLevelCrossed = true;
        outcome.warnings.add (head + " above warn level " + format (rule.warnAbove));
    }

    if (rule.hasMin && v < rule.min)
    {
        hardLimitBroken = true;
        hardLines.add (head + " below min " + format (rule.min));
    }
    else if (rule.hasWarnBelow && v < rule.warnBelow)
    {
        warnLevelCrossed = true;
        outcome.warnings.add (head + " below warn level " + format (rule.warnBelow));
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

} // namespace kst
