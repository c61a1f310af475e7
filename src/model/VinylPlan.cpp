/*
 * Loads vinyl cutting limits from an optional JSON file over built-in defaults and splits an
 * ordered list of tracks into record sides. compute reads each track's duration and its low-band
 * correlation and integrated loudness measurements, together with the capacity chosen by disc size
 * and speed. Sides are filled greedily in order, each aiming at an even share of the time not yet
 * placed, and each side then gets its capacity rating and bass and loudness warnings.
 */
#include "model/VinylPlan.h"

#include "model/Json.h"
#include "model/MeasurementIds.h"
#include "model/TextFile.h"

#include <algorithm>

namespace kst
{

VinylSpec VinylSpec::defaults()
{
    VinylSpec spec;
    spec.capacities = { { "12_33", { 18.0, 25.0 } }, { "12_45", { 12.0, 15.0 } }, { "10_33", { 12.0, 15.0 } }, { "10_45", { 8.0, 11.0 } }, { "7_33", { 6.0, 8.0 } }, { "7_45", { 4.5, 6.0 } } };
    return spec;
}

VinylSpec VinylSpec::fromFile (const juce::File& file)
{
    // Every failure path returns these defaults, and keys the file leaves out keep them.
    auto spec = defaults();

    juce::String text;
    if (! readTextFile (file, maxStateFileBytes, text))
        return spec;

    const auto parsed = json::read (text);
    if (! parsed.isObject())
        return spec;

    if (parsed.hasProperty ("bass_mono_warn_below"))
        spec.bassMonoWarnBelow = static_cast<double> (parsed["bass_mono_warn_below"]);

    if (parsed.hasProperty ("bass_mono_danger_below"))
        spec.bassMonoDangerBelow = static_cast<double> (parsed["bass_mono_danger_below"]);

    if (const auto* caps = parsed["capacities"].getMembers())
    {
        for (const auto& member : *caps)
        {
            if (! member.value.isObject())
                continue;

            // Assigning by name replaces a default key or adds a new one; keys not named keep
            // their defaults.
            spec.capacities[member.name] = { static_cast<double> (member.value["optimal"]),
                                             static_cast<double> (member.value["max"]) };
        }
    }

    return spec;
}

VinylSpec::Capacity VinylSpec::capacityFor (int32_t diameterInches, bool is45) const
{
    // For example, 12 inches at 33 gives the key "12_33".
    const auto key = juce::String (diameterInches) + "_" + (is45 ? "45" : "33");
    const auto it = capacities.find (key);
    return it != capacities.end() ? it->second : Capacity { 18.0, 25.0 };
}

std::vector<VinylSide> VinylPlan::compute (const std::vector<const TrackRecord*>& tracks,
                                           int32_t sides,
                                           const VinylSpec& spec,
                                           int32_t diameterInches,
                                           bool is45)
{
    std::vector<VinylSide> plan;
    const auto n = static_cast<int32_t> (tracks.size());

    if (n == 0)
        return plan;

    // For example, 4 sides with 3 tracks plans 3 sides, so that no side is empty.
    const auto sideCount = sides <= 0 ? 1 : std::min (sides, n);

    auto durationOf = [&tracks] (int32_t i) {
        const auto* t = tracks[static_cast<size_t> (i)];
        return t != nullptr ? t->file.durationSec : 0.0;
    };

    // The time still to place; it is reduced after each side, so the next target rebalances when a
    // side ran over or under.
    double remaining = 0.0;
    for (int32_t i = 0; i < n; ++i)
        remaining += durationOf (i);

    const auto capacity = spec.capacityFor (diameterInches, is45);
    int32_t start = 0;

    for (int32_t s = 0; s < sideCount; ++s)
    {
        VinylSide side;
        int32_t end = start; // one past the side's last track
        double sum = 0.0;

        if (s < sideCount - 1)
        {
            const auto target = remaining / (sideCount - s);
            // For example, with 10 tracks over 2 sides the limit is 8, so side A ends at index 8
            // at most and track 9 stays for side B.
            const auto limit = n - (sideCount - s); // leaves one track for every later side

            // A track goes where most of it falls: its midpoint must stay within the target.
            while (end <= limit)
            {
                const auto d = durationOf (end);
                // sum <= 0 admits the first track whatever its length. For example, with a target
                // of 1200 s, a sum of 1080 s and a next track of 300 s, 1080 + 150 = 1230 exceeds
                // the target, so that track starts the next side.
                if (! (sum <= 0.0 || sum + d * 0.5 <= target))
                    break;
                sum += d;
                ++end;
            }
        }
        else
        {
            for (; end < n; ++end)
                sum += durationOf (end);
        }

        side.firstTrack = start;
        side.lastTrack = end - 1;
        side.durationSec = sum;

        const auto minutes = sum / 60.0;
        // Strict and inclusive bounds: exactly optimal rates 0, and exactly max rates 1.
        side.capacityStatus = minutes <= capacity.optimal ? 0 : (minutes > capacity.max ? 2 : 1);

        if (end > start)
        {
            // -300 marks that no loudness has been seen yet.
            double loudest = -300.0, lastLoudness = -300.0;

            for (int32_t i = start; i < end; ++i)
            {
                const auto* t = tracks[static_cast<size_t> (i)];
                if (t == nullptr)
                    continue;

                // A track without this measurement gets neither a warning nor a danger entry.
                if (const auto* c = t->find (ids::correlationLow))
                {
                    if (c->value < spec.bassMonoDangerBelow)
                        side.bassDangerTracks.push_back (i);
                    else if (c->value < spec.bassMonoWarnBelow)
                        side.bassWarnTracks.push_back (i);
                }

                if (const auto* l = t->find (ids::lufsIntegrated))
                {
                    loudest = std::max (loudest, l->value);
                    // Only the side's last track sets this; if that track has no loudness, the
                    // side is never rated hot.
                    if (i == end - 1)
                        lastLoudness = l->value;
                }
            }

            // For example, with a loudest track at -9.0 LUFS and a last track at -9.2, the side is
            // hot; a one-track side never is.
            side.innerGrooveHot = side.lastTrack > side.firstTrack && lastLoudness > -300.0
                                  && lastLoudness >= loudest - 0.25;
        }

        plan.push_back (side);
        // Subtracting the placed time makes the next side's target an even share of what is left.
        remaining -= sum;
        start = end;
    }

    return plan;
}

} // namespace kst
