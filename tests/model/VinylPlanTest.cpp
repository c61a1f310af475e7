/*
 * Tests VinylPlan::compute and VinylSpec. compute splits tracks in running order across record
 * sides, rates each side's length against the capacity for a disc size and speed, and flags tracks
 * with a low correlation_low and a hot last track. VinylSpec holds those capacities and
 * thresholds, with defaults that values from a JSON file can override. T describes one track in
 * minutes, and Tracks turns a list of T into TrackRecords plus the pointer vector that compute
 * takes. Each PlanCase pairs an input with one SideExpect per side.
 */
#include "model/VinylPlan.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace kst
{
namespace
{

// An unset optional leaves the matching measurement out of the record entirely, so compute sees it
// as absent rather than as zero.
struct T
{
    double minutes;
    std::optional<double> correlationLow {};
    std::optional<double> lufs {};
};

/** Tracks in running order; an empty entry stands for a null pointer. */
struct Tracks
{
    std::vector<std::optional<TrackRecord>> records;

    // Builds one slot per entry. A null entry keeps an empty slot, so later tracks keep their
    // running-order index.
    Tracks (std::initializer_list<std::optional<T>> tracks)
    {
        for (const auto& t : tracks)
        {
            // The slot is added before the null check, so a null track still takes up an index.
            auto& slot = records.emplace_back();
            if (! t)
                continue;

            auto& r = slot.emplace();
            // Durations are stored in seconds, so minutes are multiplied by 60.
            r.file.durationSec = t->minutes * 60.0;
            if (t->correlationLow)
                r.set ("correlation_low", *t->correlationLow, "");
            if (t->lufs)
                r.set ("lufs_i", *t->lufs, "LUFS");
        }
    }

    // The pointers refer into records, so they are valid only while this Tracks object lives and
    // records does not grow.
    std::vector<const TrackRecord*> pointers() const
    {
        std::vector<const TrackRecord*> out;
        for (const auto& r : records)
            out.push_back (r ? &*r : nullptr);
        return out;
    }
};

// first and last are inclusive track indices and minutes is the side's length. capacityStatus is 0
// at or under optimal, 1 above optimal up to and including max, and 2 above max; the 12" 33 row
// gives 18.5 → 1, 25 → 1 and 25.1 → 2. warn and danger list track indices.
struct SideExpect
{
    int first, last;
    double minutes;
    int capacityStatus;
    std::vector<int32_t> warn {};
    std::vector<int32_t> danger {};
    bool hot = false;
};

struct PlanCase
{
    const char* name;
    Tracks tracks;
    int sides;
    int diameter;
    bool is45;
    std::vector<SideExpect> expected;
};

TEST (VinylPlan, SplitsRatesAndFlagsSides)
{
    // Fills the correlation slot of T in rows that give only a loudness.
    const auto none = std::nullopt;

    // A side count of zero or less gives one side, and more sides than tracks gives one side per
    // track. In the 10, 1, 10 row, a total of 21 minutes over two sides gives a target of 10.5.
    // The middle track's midpoint is 10 + 0.5 = 10.5, and a midpoint equal to the target keeps the
    // track on side A. Every side keeps at least one track, even when that puts 20 or 30 minutes
    // on one side.
    const std::vector<PlanCase> cases = {
        { "no tracks", Tracks {}, 2, 12, false, {} },
        { "0 sides: one side holds everything", Tracks { T { 5 }, T { 6 }, T { 4 } }, 0, 12, false, { { 0, 2, 15, 0 } } },
        { "-3 sides: one side", Tracks { T { 5 }, T { 6 } }, -3, 12, false, { { 0, 1, 11, 0 } } },
        { "more sides than tracks: one side per track", Tracks { T { 5 }, T { 6 } }, 4, 12, false, { { 0, 0, 5, 0 }, { 1, 1, 6, 0 } } },
        { "5, 5, 5, 15 on two sides", Tracks { T { 5 }, T { 5 }, T { 5 }, T { 15 } }, 2, 12, false, { { 0, 2, 15, 0 }, { 3, 3, 15, 0 } } },
        { "10, 1, 10: the 1-minute track's midpoint 10.5 is within the target 10.5",
          Tracks { T { 10 }, T { 1 }, T { 10 } },
          2,
          12,
          false,
          { { 0, 1, 11, 0 }, { 2, 2, 10, 0 } } },
        { "a long first track still leaves one track for side B",
          Tracks { T { 30 }, T { 1 }, T { 1 } },
          2,
          12,
          false,
          { { 0, 0, 30, 2 }, { 1, 2, 2, 0 } } },
        { "every side keeps one track: four sides from four tracks",
          Tracks { T { 1 }, T { 1 }, T { 1 }, T { 20 } },
          4,
          12,
          false,
          { { 0, 0, 1, 0 }, { 1, 1, 1, 0 }, { 2, 2, 1, 0 }, { 3, 3, 20, 1 } } },
        { "capacity on 12_33: 18.5 over optimal, exactly 25 within max, 25.1 over",
          Tracks { T { 18.5 }, T { 25 }, T { 25.1 } },
          3,
          12,
          false,
          { { 0, 0, 18.5, 1 }, { 1, 1, 25, 1 }, { 2, 2, 25.1, 2 } } },
        { "capacity on 7_45: 4.5 is optimal, 6 within max, 6.5 over",
          Tracks { T { 4.5 }, T { 6 }, T { 6.5 } },
          3,
          7,
          true,
          { { 0, 0, 4.5, 0 }, { 1, 1, 6, 1 }, { 2, 2, 6.5, 2 } } },
        { "an unknown disc uses 18 and 25 minutes", Tracks { T { 19 } }, 1, 16, false, { { 0, 0, 19, 1 } } },
        { "bass: 0.3 warns, -0.1 is danger only, exactly 0.5 and 0.0 boundaries",
          Tracks { T { 4, 0.3 }, T { 4, -0.1 }, T { 4, 0.5 }, T { 4, 0.0 }, T { 4 } },
          1,
          12,
          false,
          { { 0, 4, 20, 1, { 0, 3 }, { 1 } } } },
        { "inner groove: last at -9.9 with the loudest at -9.7 is hot",
          Tracks { T { 5, none, -9.7 }, T { 5, none, -12.0 }, T { 5, none, -9.9 } },
          1,
          12,
          false,
          { { 0, 2, 15, 0, {}, {}, true } } },
        { "inner groove: last 0.26 LU below the loudest is not",
          Tracks { T { 5, none, -9.0 }, T { 5, none, -9.26 } },
          1,
          12,
          false,
          { { 0, 1, 10, 0 } } },
        { "inner groove: a side of one track never is",
          Tracks { T { 5, none, -8.0 }, T { 5, none, -8.0 } },
          2,
          12,
          false,
          { { 0, 0, 5, 0 }, { 1, 1, 5, 0 } } },
        { "inner groove: a last track without loudness is not hot",
          Tracks { T { 5, none, -8.0 }, T { 5 } },
          1,
          12,
          false,
          { { 0, 1, 10, 0 } } },
        { "a null entry has no duration and no measurements",
          Tracks { T { 10, 0.1, -9.0 }, std::nullopt, T { 10, -0.5, -9.0 } },
          2,
          12,
          false,
          { { 0, 1, 10, 0, { 0 }, {} }, { 2, 2, 10, 0, {}, { 2 } } } },
        { "a null last track leaves the side cold",
          Tracks { T { 5, none, -8.0 }, std::nullopt },
          1,
          12,
          false,
          { { 0, 1, 5, 0 } } },
    };

    // Defaults: warn below 0.5 and danger below 0.0, both strict. So in the bass row 0.3 warns,
    // -0.1 is listed only as danger, 0.0 warns but is not danger, 0.5 is neither, and a track
    // without correlation_low is never listed.
    const auto spec = VinylSpec::defaults();

    // Inner groove rows: a side is hot when its last track is close to the side's loudest lufs_i.
    // 0.2 LU below counts and 0.26 LU below does not. A one-track side, a last track with no
    // loudness, or a null last track never counts. A null track in the middle still takes its
    // index, as side B's danger entry 2 shows.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = VinylPlan::compute (c.tracks.pointers(), c.sides, spec, c.diameter, c.is45);
        ASSERT_EQ (plan.size(), c.expected.size());

        for (size_t s = 0; s < plan.size(); ++s)
        {
            SCOPED_TRACE ("side " + std::to_string (s));
            const auto& e = c.expected[s];
            EXPECT_EQ (plan[s].firstTrack, e.first);
            EXPECT_EQ (plan[s].lastTrack, e.last);
            // The tolerance allows for rounding in minutes * 60 against the summed seconds.
            EXPECT_NEAR (plan[s].durationSec, e.minutes * 60.0, 1e-9);
            EXPECT_EQ (plan[s].capacityStatus, e.capacityStatus);
            EXPECT_EQ (plan[s].bassWarnTracks, e.warn);
            EXPECT_EQ (plan[s].bassDangerTracks, e.danger);
            EXPECT_EQ (plan[s].innerGrooveHot, e.hot);
        }
    }
}

TEST (VinylSpec, DefaultsAndLookups)
{
    const auto spec = VinylSpec::defaults();
    EXPECT_DOUBLE_EQ (spec.bassMonoWarnBelow, 0.5);
    EXPECT_DOUBLE_EQ (spec.bassMonoDangerBelow, 0.0);
    // Six entries: 12, 10 and 7 at both 33 and 45.
    ASSERT_EQ (spec.capacities.size(), 6u);

    struct Cap
    {
        int diameter;
        bool is45;
        double optimal, max;
    };

    // The last two rows ask for a zero and a negative diameter, which have no entry, and get 18
    // and 25, the same as 12 at 33; the plan row for a 16 disc relies on the same fallback.
    for (const auto& c : { Cap { 12, false, 18, 25 }, Cap { 12, true, 12, 15 }, Cap { 10, false, 12, 15 },
                           Cap { 10, true, 8, 11 }, Cap { 7, false, 6, 8 }, Cap { 7, true, 4.5, 6 },
                           Cap { 0, false, 18, 25 }, Cap { -12, true, 18, 25 } })
    {
        SCOPED_TRACE (std::to_string (c.diameter) + (c.is45 ? "_45" : "_33"));
        const auto cap = spec.capacityFor (c.diameter, c.is45);
        EXPECT_DOUBLE_EQ (cap.optimal, c.optimal);
        EXPECT_DOUBLE_EQ (cap.max, c.max);
    }
}

// Requires every default key to be present once with its default numbers. exceptKey skips the one
// key the caller has overridden. Extra keys are not checked, so callers compare capacities.size()
// themselves. An ASSERT here ends only this helper, not the calling test.
void expectDefaults (const VinylSpec& spec, const char* exceptKey = nullptr)
{
    const auto d = VinylSpec::defaults();
    for (const auto& [key, cap] : d.capacities)
    {
        if (exceptKey != nullptr && key == exceptKey)
            continue;
        ASSERT_EQ (spec.capacities.count (key), 1u) << key;
        EXPECT_DOUBLE_EQ (spec.capacities.at (key).optimal, cap.optimal) << key;
        EXPECT_DOUBLE_EQ (spec.capacities.at (key).max, cap.max) << key;
    }
}

TEST (VinylSpec, FileValuesOverTheDefaults)
{
    test::TempDir dir;

    // Rewrites the same vinyl.json each time before parsing, so each block sees only its own
    // content.
    auto read = [&dir] (const char* text) {
        const auto f = dir.file ("vinyl.json");
        EXPECT_TRUE (f.replaceWithText (text));
        return VinylSpec::fromFile (f);
    };

    {
        SCOPED_TRACE ("missing file");
        const auto s = VinylSpec::fromFile (dir.file ("missing.json"));
        expectDefaults (s);
        EXPECT_EQ (s.capacities.size(), 6u);
    }
    // None of these texts is a JSON object, so every capacity and both thresholds keep their
    // defaults.
    for (const auto* text : { "", "not json", "[1, 2]", "7" })
    {
        SCOPED_TRACE (text);
        const auto s = read (text);
        expectDefaults (s);
        EXPECT_DOUBLE_EQ (s.bassMonoWarnBelow, 0.5);
    }
    {
        SCOPED_TRACE ("one size overridden");
        // Overriding one size replaces only that entry. The other five and both thresholds keep
        // their defaults, and the count stays six.
        const auto s = read (R"({"capacities": {"7_45": {"optimal": 5, "max": 7.5}}})");
        expectDefaults (s, "7_45");
        EXPECT_EQ (s.capacities.size(), 6u);
        EXPECT_DOUBLE_EQ (s.capacityFor (7, true).optimal, 5.0);
        EXPECT_DOUBLE_EQ (s.capacityFor (7, true).max, 7.5);
        EXPECT_DOUBLE_EQ (s.bassMonoWarnBelow, 0.5);
        EXPECT_DOUBLE_EQ (s.bassMonoDangerBelow, 0.0);
    }
    {
        SCOPED_TRACE ("thresholds, a new size, a missing number and non-object members");
        const auto s = read (R"({"bass_mono_warn_below": "0.6", "bass_mono_danger_below": -0.2,
                                 "capacities": {"16_33": {"optimal": 20, "max": 28}, "12_33": 30,
                                                "10_45": {"max": 12}, "7_33": [1, 2]}})");
        // The threshold given as the string "0.6" is still read as a number. 16_33 is added,
        // making seven sizes. 12_33 given as a plain number and 7_33 given as an array keep their
        // defaults. 10_45 without optimal reads optimal as 0 and takes max 12.
        EXPECT_DOUBLE_EQ (s.bassMonoWarnBelow, 0.6);
        EXPECT_DOUBLE_EQ (s.bassMonoDangerBelow, -0.2);
        EXPECT_EQ (s.capacities.size(), 7u);
        EXPECT_DOUBLE_EQ (s.capacityFor (16, false).max, 28.0);
        EXPECT_DOUBLE_EQ (s.capacityFor (12, false).max, 25.0);
        EXPECT_DOUBLE_EQ (s.capacityFor (10, true).optimal, 0.0);
        EXPECT_DOUBLE_EQ (s.capacityFor (10, true).max, 12.0);
        EXPECT_DOUBLE_EQ (s.capacityFor (7, false).max, 8.0);
    }
    {
        SCOPED_TRACE ("capacities not an object");
        const auto s = read (R"({"capacities": [{"12_33": {"optimal": 1, "max": 2}}], "bass_mono_warn_below": 0.4})");
        expectDefaults (s);
        // The capacities array is ignored as a whole, while the top-level threshold beside it is
        // still read.
        EXPECT_DOUBLE_EQ (s.bassMonoWarnBelow, 0.4);
    }
}

TEST (VinylSpec, ShippedFileHoldsTheDefaults)
{
    // KST_SOURCE_DIR is joined to the relative path as a string literal, so this reads the
    // vinyl.json kept in the source tree's resources and requires it to match the built-in
    // defaults.
    const auto s = VinylSpec::fromFile (juce::File (KST_SOURCE_DIR "/resources/profiles/vinyl.json"));
    expectDefaults (s);
    EXPECT_EQ (s.capacities.size(), 6u);
    EXPECT_DOUBLE_EQ (s.bassMonoWarnBelow, 0.5);
    EXPECT_DOUBLE_EQ (s.bassMonoDangerBelow, 0.0);
}

TEST (VinylPlan, ThresholdsFromTheSpecAreUsed)
{
    auto spec = VinylSpec::defaults();
    spec.bassMonoWarnBelow = 0.8;
    spec.bassMonoDangerBelow = 0.35;
    // With warn below 0.8 and danger below 0.35, 0.7 warns only, 0.3 is danger only, and 0.9 is
    // neither.
    const Tracks t { T { 3, 0.7 }, T { 3, 0.3 }, T { 3, 0.9 } };

    const auto plan = VinylPlan::compute (t.pointers(), 1, spec, 7, false);
    ASSERT_EQ (plan.size(), 1u);
    EXPECT_EQ (plan[0].bassWarnTracks, (std::vector<int32_t> { 0 }));
    EXPECT_EQ (plan[0].bassDangerTracks, (std::vector<int32_t> { 1 }));
    EXPECT_EQ (plan[0].capacityStatus, 2); // 9 minutes over the 8 of a 7" at 33
}

} // namespace
} // namespace kst
