/*
 * Gives the fixed texts of the four enumerations and implements TrackRecord's measurement update
 * and look-up. In each switch, the fallback enumerator breaks out to the return after the switch,
 * which also catches any value outside the enumeration.
 */
#include "model/Types.h"

namespace kst
{

const char* toString (Status s) noexcept
{
    switch (s)
    {
    case Status::pass:
        return "pass";
    case Status::warn:
        return "warn";
    case Status::fail:
        return "fail";
    case Status::none:
        break;
    }
    return "n/a";
}

const char* toString (Severity s) noexcept
{
    switch (s)
    {
    case Severity::warning:
        return "warning";
    case Severity::critical:
        return "critical";
    case Severity::info:
        break;
    }
    return "info";
}

const char* toString (Verdict v) noexcept
{
    switch (v)
    {
    case Verdict::pass:
        return "pass";
    case Verdict::fix:
        return "fix";
    case Verdict::hold:
        return "hold";
    case Verdict::fail:
        return "fail";
    case Verdict::unset:
        break;
    }
    return "unset";
}

const char* toString (IssueType t) noexcept
{
    switch (t)
    {
    case IssueType::interSampleOver:
        return "inter_sample_over";
    case IssueType::clippedRun:
        return "clipped_run";
    case IssueType::click:
        return "click";
    case IssueType::dropout:
        return "dropout";
    case IssueType::silence:
        return "silence";
    case IssueType::hum:
        return "hum";
    case IssueType::dcOffset:
        return "dc_offset";
    case IssueType::other:
        break;
    }
    return "other";
}

TrackRecord::TrackRecord() = default;

// Linear search; the status is kept, so a rule result set earlier survives a new value.
void TrackRecord::set (const juce::String& id, double value, const juce::String& unit)
{
    for (auto& m : measurements)
    {
        if (m.id == id)
        {
            m.value = value;
            m.unit = unit;
            return;
        }
    }
    // A new measurement starts with Status::none, read as "n/a".
    measurements.push_back ({ id, value, unit, Status::none });
}

const Measurement* TrackRecord::find (const juce::String& id) const noexcept
{
    // The returned pointer is valid only until measurements next grows, since push_back may
    // reallocate the vector.
    for (auto& m : measurements)
        if (m.id == id)
            return &m;
    return nullptr;
}

juce::String fileNameOf (const juce::String& path)
{
    // Only "/" separates: a path with backslashes comes back whole.
    return path.fromLastOccurrenceOf ("/", false, false);
}

} // namespace kst
