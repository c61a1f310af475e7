/*
 * Checks AlbumModel::compute and the Platforms list against tables of hand-worked cases. Each
 * album case builds an Album of optional TrackRecords and hands compute a vector of pointers, with
 * nulls for the empty entries. It then compares every figure of the summary: total length, the
 * CD-limit flag, album loudness, the gaps between tracks, and the split into two sides with each
 * side's over flag. The platform cases write one numbered JSON file per case into a temporary
 * directory and read it back with Platforms::fromFile. Each expects either the parsed entries in
 * file order or the five built-in defaults.
 */
#include "model/AlbumModel.h"
#include "model/Platforms.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace kst
{
namespace
{

// One track as a case states it: a length in seconds and, only when given, the integrated loudness
// and the leading and trailing silence.
struct T
{
    double durationSec;
    std::optional<double> lufs {};
    std::optional<double> head {};
    std::optional<double> tail {};
};

/** Tracks in running order; an empty entry stands for a null pointer. Copies stay valid
    because the pointers are made on demand. */
struct Album
{
    std::vector<std::optional<TrackRecord>> records;

    Album (std::initializer_list<std::optional<T>> tracks)
    {
        for (const auto& t : tracks)
        {
            auto& slot = records.emplace_back();
            // An absent track leaves its slot empty instead of being dropped, so later tracks keep
            // their place in the running order; the null-entry case relies on this for its split
            // index of 1.
            if (! t)
                continue;

            auto& r = slot.emplace();
            r.file.durationSec = t->durationSec;
            // Each optional figure is stored under the id the model reads, with its unit; a figure
            // left unset is not stored at all, which is how the cases give a track no tail or no
            // loudness.
            if (t->lufs)
                r.set ("lufs_i", *t->lufs, "LUFS");
            if (t->head)
                r.set ("head_silence_sec", *t->head, "s");
            if (t->tail)
                r.set ("tail_silence_sec", *t->tail, "s");
        }
    }

    // Builds fresh pointers into this object's own records on every call, so they stay valid only
    // while this Album lives and records is not resized.
    std::vector<const TrackRecord*> pointers() const
    {
        std::vector<const TrackRecord*> out;
        for (const auto& r : records)
            out.push_back (r ? &*r : nullptr);
        return out;
    }
};

// One row of the table: the album and every figure compute must return for it; splitIndex is the
// number of entries before the boundary, null entries included.
struct AlbumCase
{
    const char* name;
    Album album;
    double totalSec;
    bool overCd;
    double albumLufs;
    std::vector<double> gaps;
    int splitIndex;
    double sideA, sideB;
    bool sideAOver, sideBOver;
};

TEST (AlbumModel, ComputesTotalsLoudnessGapsAndTheSplit)
{
    const auto none = std::nullopt;
    // 10^(-10/10) = 0.1 and 10^(-20/10) = 0.01 average to 0.055, and 10 * log10(0.055) is about
    // -12.596, well away from the plain mean of -15.
    const double powerMean = 10.0 * std::log10 ((std::pow (10.0, -1.0) + std::pow (10.0, -2.0)) / 2.0); // -12.596

    std::vector<AlbumCase> cases;
    // With no tracks the loudness stays at the -200 floor, and the split index is 0 with both
    // sides at 0.
    cases.push_back ({ "empty list", Album {}, 0, false, -200, {}, 0, 0, 0, false, false });
    cases.push_back ({ "one track", Album { T { 200, -9.5, 0.5, 1.0 } }, 200, false, -9.5, {}, 0, 0, 0, false, false });
    // The same table shows a 600 s side is not flagged over while an 1800 s side is.
    cases.push_back ({ "10 and 30 minutes: the only split is after the first",
                       Album { T { 600 }, T { 1800 } },
                       2400,
                       false,
                       -200,
                       { 0.0 },
                       1,
                       600,
                       1800,
                       false,
                       true });
    // 2398.5 + 2398.5 = 4797 exactly, so the CD flag is set only past 4797 s, as the next case
    // shows with 4797.01.
    cases.push_back ({ "exactly 4797 s is not over the CD limit",
                       Album { T { 2398.5 }, T { 2398.5 } },
                       4797,
                       false,
                       -200,
                       { 0.0 },
                       1,
                       2398.5,
                       2398.5,
                       true,
                       true });
    cases.push_back ({ "4797.01 s is over it",
                       Album { T { 2398.5 }, T { 2398.51 } },
                       4797.01,
                       true,
                       -200,
                       { 0.0 },
                       1,
                       2398.5,
                       2398.51,
                       true,
                       true });
    cases.push_back ({ "-10 and -20 LUFS of equal length: power mean, not -15",
                       Album { T { 180, -10.0 }, T { 180, -20.0 } },
                       360,
                       false,
                       powerMean,
                       { 0.0 },
                       1,
                       180,
                       180,
                       false,
                       false });
    // Tracks at -200 are left out of the mean, so with nothing left the album loudness stays at
    // -200.
    cases.push_back ({ "all silent tracks keep -200",
                       Album { T { 60, -200.0 }, T { 60, -200.0 } },
                       120,
                       false,
                       -200,
                       { 0.0 },
                       1,
                       60,
                       60,
                       false,
                       false });
    // Each gap adds a track's trailing silence to the next track's leading silence: 0 (no tail) +
    // 1.5 = 1.5, then 0.7 + 0.25 = 0.95.
    cases.push_back ({ "a missing tail counts 0 in the gap",
                       Album { T { 100, none, 0.2 }, T { 100, none, 1.5, 0.7 }, T { 100, none, 0.25 } },
                       300,
                       false,
                       -200,
                       { 1.5, 0.95 },
                       1,
                       100,
                       200,
                       false,
                       false });
    // Both neighbouring pairs touch the null entry, so no gap is reported at all; the null still
    // takes a place, so splitting at index 1 gives 300 s against 0 + 300 s.
    cases.push_back ({ "a null entry: no duration, no gaps with it, a place in the split",
                       Album { T { 300, -14.0, none, 2.0 }, std::nullopt, T { 300, -14.0, 1.0 } },
                       600,
                       false,
                       -14.0,
                       {},
                       1,
                       300,
                       300,
                       false,
                       false });
    // After one track the sides are 100 and 200, after two 200 and 100; the differences tie at 100
    // and the earlier boundary is kept.
    cases.push_back ({ "equal lengths, odd count: the first balanced split wins",
                       Album { T { 100 }, T { 100 }, T { 100 } },
                       300,
                       false,
                       -200,
                       { 0.0, 0.0 },
                       1,
                       100,
                       200,
                       false,
                       false });
    // A 0 s track is weighted as 0.1 s, so both tracks weigh the same and the result equals the
    // equal-length power mean above.
    cases.push_back ({ "a very short track weighs 0.1 s",
                       Album { T { 0.0, -10.0 }, T { 0.1, -20.0 } },
                       0.1,
                       false,
                       powerMean,
                       { 0.0 },
                       1,
                       0.0,
                       0.1,
                       false,
                       false });
    // A value of -190 is treated like silence and left out, so only the -189 track sets the album
    // loudness.
    cases.push_back ({ "lufs_i of -190 is left out, just above it counts",
                       Album { T { 10, -190.0 }, T { 10, -189.0 } },
                       20,
                       false,
                       -189.0,
                       { 0.0 },
                       1,
                       10,
                       10,
                       false,
                       false });

    for (const auto& c : cases)
    {
        // Names the failing case in the output, since all cases run inside one test.
        SCOPED_TRACE (c.name);
        const auto s = AlbumModel::compute (c.album.pointers());
        EXPECT_NEAR (s.totalSec, c.totalSec, 1e-9);
        EXPECT_EQ (s.overCd, c.overCd);
        EXPECT_NEAR (s.albumLufs, c.albumLufs, 1e-9);
        // ASSERT returns from the whole test on a size mismatch, so the loop below never indexes
        // past either vector.
        ASSERT_EQ (s.gapsSec.size(), c.gaps.size());
        for (size_t i = 0; i < c.gaps.size(); ++i)
            EXPECT_NEAR (s.gapsSec[i], c.gaps[i], 1e-12);
        EXPECT_EQ (s.splitIndex, c.splitIndex);
        EXPECT_NEAR (s.sideASec, c.sideA, 1e-9);
        EXPECT_NEAR (s.sideBSec, c.sideB, 1e-9);
        EXPECT_EQ (s.sideAOver, c.sideAOver);
        EXPECT_EQ (s.sideBOver, c.sideBOver);
    }

    // Confirms the computed constant matches the value quoted beside it.
    EXPECT_NEAR (powerMean, -12.596, 0.0005);
}

TEST (AlbumModel, SplitPicksTheMostBalancedBoundary)
{
    // The six lengths sum to 1700 s; after two tracks the sides would be 540 and 1160 (difference
    // 620), worse than the 220 after three.
    const Album a { T { 300 }, T { 240 }, T { 200 }, T { 420 }, T { 180 }, T { 360 } };
    const auto s = AlbumModel::compute (a.pointers());
    // Totals 1700: after three tracks A = 740, B = 960 (|d| 220); after four A = 1160 (|d| 620).
    EXPECT_EQ (s.splitIndex, 3);
    EXPECT_DOUBLE_EQ (s.sideASec, 740.0);
    EXPECT_DOUBLE_EQ (s.sideBSec, 960.0);
}

//==============================================================================

struct PlatformCase
{
    const char* name;
    std::optional<const char*> fileText; ///< nullopt: no file at all
    std::vector<Platform> expected;
};

TEST (Platforms, FileOrBuiltInList)
{
    const auto builtIn = Platforms::defaults();
    ASSERT_EQ (builtIn.size(), 5u);

    // Any malformed file, an empty list and a list with no objects all fall back to the built-in
    // list; an object without reference_lufs gets 0, one without a name gets an empty name, and
    // non-object entries are skipped.
    const std::vector<PlatformCase> cases = {
        { "missing file", std::nullopt, builtIn },
        { "empty file", "", builtIn },
        { "not JSON", "platforms: Spotify", builtIn },
        { "empty list", R"({"platforms": []})", builtIn },
        { "top-level array", R"([{"name": "X", "reference_lufs": -10}])", builtIn },
        { "platforms not an array", R"({"platforms": {"name": "X"}})", builtIn },
        { "only non-objects", R"({"platforms": [1, "Spotify", null]})", builtIn },
        { "name only", R"({"platforms": [{"name": "Deezer"}]})", { { "Deezer", 0.0 } } },
        { "text value is read as the number it spells",
          R"({"platforms": [{"name": "A", "reference_lufs": "-15.5"}, 3, {"reference_lufs": -18}]})",
          { { "A", -15.5 }, { "", -18.0 } } },
        { "order of the file", R"({"platforms": [{"name": "B", "reference_lufs": -11}, {"name": "A", "reference_lufs": -23}]})", { { "B", -11.0 }, { "A", -23.0 } } },
    };

    test::TempDir dir;
    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own numbered file, so the missing-file case never finds a file
        // another case wrote.
        const auto f = dir.file ("platforms" + juce::String (n++) + ".json");
        if (c.fileText)
        {
            ASSERT_TRUE (f.replaceWithText (*c.fileText));
        }

        const auto list = Platforms::fromFile (f);
        ASSERT_EQ (list.size(), c.expected.size());
        for (size_t i = 0; i < list.size(); ++i)
        {
            EXPECT_EQ (list[i].name, c.expected[i].name);
            EXPECT_DOUBLE_EQ (list[i].referenceLufs, c.expected[i].referenceLufs);
        }
    }
}

TEST (Platforms, BuiltInListAndShippedFileAgree)
{
    const auto builtIn = Platforms::defaults();
    const std::vector<std::pair<const char*, double>> expected = {
        { "Spotify", -14 }, { "Apple Music", -16 }, { "YouTube", -14 }, { "TIDAL", -14 }, { "Amazon", -14 }
    };

    // KST_SOURCE_DIR is joined to the path by string-literal concatenation, so this reads the
    // profile file in the source tree.
    const auto shipped = Platforms::fromFile (juce::File (KST_SOURCE_DIR "/resources/profiles/platforms.json"));

    // Both lists must hold the same five platforms, in the same order, with the same reference
    // loudness.
    for (const auto* list : { &builtIn, &shipped })
    {
        ASSERT_EQ (list->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ ((*list)[i].name, expected[i].first);
            EXPECT_DOUBLE_EQ ((*list)[i].referenceLufs, expected[i].second);
        }
    }
}

} // namespace
} // namespace kst
