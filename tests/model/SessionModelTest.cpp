/*
 * Checks SessionModel, which holds a list of TrackRecords, a statuses vector in step with it, and
 * a SpecProfile that rates them. addOrUpdate and addOrUpdateAll match records by exact path,
 * replacing in place or appending, and rate the stored copy against the profile. setProfile
 * re-rates every track, while reorder, remove and clear keep tracks and statuses in step. The
 * helpers build a track with one true-peak measurement and a profile with one maximum rule on that
 * same id, so pass or fail follows from comparing two numbers. Several tests pin down that records
 * keep their addresses while other rows change.
 */
#include "model/SessionModel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kst
{
namespace
{

// The record carries the path and one true_peak_dbtp measurement, whose status stays none until a
// model rates the stored copy.
TrackRecord track (const juce::String& path, double truePeak)
{
    TrackRecord r;
    r.file.path = path;
    r.set ("true_peak_dbtp", truePeak, "dBTP");
    return r;
}

// The profile holds a single rule on true_peak_dbtp with only a maximum. Against -1.0, a track at
// -3.0 passes and one at 0.5 fails.
SpecProfile maxProfile (double tpMax)
{
    SpecProfile p;
    p.name = "TP " + juce::String (tpMax);
    p.id = "tp";
    SpecRule r;
    r.id = "true_peak_dbtp";
    r.hasMax = true;
    r.max = tpMax;
    p.rules.push_back (r);
    return p;
}

// Collects the paths in row order, so tests can compare both the membership and the order of rows.
std::vector<juce::String> paths (const SessionModel& m)
{
    std::vector<juce::String> out;
    for (const auto& t : m.tracks)
        out.push_back (t.file.path);
    return out;
}

TEST (SessionModel, AddEvaluatesTheStoredCopyAndReplacesTheSamePathInPlace)
{
    SessionModel m;
    m.setProfile (maxProfile (-1.0));

    auto a = track ("/m/a.wav", -3.0);
    // addOrUpdate returns the row index, and each new path is appended at the end, giving 0, 1 and
    // 2.
    EXPECT_EQ (m.addOrUpdate (a), 0);
    EXPECT_EQ (m.addOrUpdate (track ("/m/b.wav", 0.5)), 1);
    EXPECT_EQ (m.addOrUpdate (track ("/m/c.wav", -2.0)), 2);

    // The caller's record is untouched; the model's copy carries the rating.
    EXPECT_EQ (a.measurements[0].status, Status::none);
    EXPECT_EQ (m.tracks[0].measurements[0].status, Status::pass);
    // Against a maximum of -1.0: -3.0 passes, 0.5 fails and -2.0 passes.
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::pass, Status::fail, Status::pass }));

    // A second result for b replaces it where it stands.
    auto b2 = track ("/m/b.wav", -4.0);
    // The replacement carries two measurements. The whole new record replaces the old one, so row
    // 1 then has two measurements and is rated on -4.0, which passes.
    b2.set ("lufs_i", -12.0, "LUFS");
    EXPECT_EQ (m.addOrUpdate (b2), 1);
    ASSERT_EQ (m.tracks.size(), 3u);
    EXPECT_EQ (paths (m), (std::vector<juce::String> { "/m/a.wav", "/m/b.wav", "/m/c.wav" }));
    EXPECT_EQ (m.tracks[1].measurements.size(), 2u);
    EXPECT_EQ (m.statuses[1], Status::pass);

    // Paths that differ only in case are different tracks.
    EXPECT_EQ (m.addOrUpdate (track ("/m/B.wav", 1.0)), 3);
    EXPECT_EQ (m.tracks.size(), 4u);
    EXPECT_EQ (m.statuses.size(), 4u);
}

// A batch lands exactly as the same records added one by one would: same rows, same order,
// same statuses, same returned indices; and the hook sees each track a record replaces.
TEST (SessionModel, AddingABatchEqualsAddingOneByOne)
{
    // Each case gives the paths present before the batch and the batch as path and true-peak
    // pairs.
    struct Case
    {
        const char* name;
        std::vector<const char*> existing;
        std::vector<std::pair<const char*, double>> batch;
    };
    const Case cases[] = {
        { "into an empty session", {}, { { "/a", -2.0 }, { "/b", 0.5 } } },
        { "replacing in place", { "/a", "/b", "/c" }, { { "/b", 0.5 }, { "/a", -3.0 } } },
        { "appending and replacing", { "/a" }, { { "/n", -2.0 }, { "/a", 0.5 }, { "/m", 0.1 } } },
        { "one path twice in the batch", { "/a" }, { { "/n", -2.0 }, { "/n", 0.5 }, { "/a", 0.2 }, { "/a", -1.5 } } },
        { "nothing", { "/a" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both models get the same profile and the same existing rows; the one-by-one model serves
        // as the reference.
        SessionModel one, batch;
        for (auto* m : { &one, &batch })
        {
            m->setProfile (maxProfile (-1.0));
            for (auto* path : c.existing)
                m->addOrUpdate (track (path, -6.0));
        }

        std::vector<TrackRecord> records;
        std::vector<int> expectedIndices;
        for (const auto& [path, tp] : c.batch)
        {
            records.push_back (track (path, tp));
            expectedIndices.push_back (one.addOrUpdate (records.back()));
        }

        std::vector<juce::String> replaced;
        // The hook runs whenever a record replaces a path already present, including a path added
        // earlier in the same batch, and it gets the stored record and the incoming one.
        const auto indices = batch.addOrUpdateAll (records, [&replaced] (const TrackRecord& stored, TrackRecord& incoming) {
            EXPECT_EQ (stored.file.path, incoming.file.path);
            replaced.push_back (stored.file.path);
        });

        EXPECT_EQ (indices, expectedIndices);
        EXPECT_EQ (paths (batch), paths (one));
        EXPECT_EQ (batch.statuses, one.statuses);
        for (size_t i = 0; i < one.tracks.size(); ++i)
            EXPECT_EQ (batch.tracks[i].find ("true_peak_dbtp")->value, one.tracks[i].find ("true_peak_dbtp")->value) << i;

        // A batch entry counts as a replacement once its path is among the existing ones or
        // appeared earlier in the batch. For "one path twice": /n is new, then /n, /a and /a
        // replace, giving 3.
        size_t expectedReplacements = 0;
        std::vector<juce::String> seen (c.existing.begin(), c.existing.end());
        for (const auto& [path, tp] : c.batch)
        {
            if (std::find (seen.begin(), seen.end(), juce::String (path)) != seen.end())
                ++expectedReplacements;
            else
                seen.push_back (path);
        }
        EXPECT_EQ (replaced.size(), expectedReplacements);
    }
}

// The hook may change the incoming record before it is stored and rated.
TEST (SessionModel, TheBatchHookMayChangeTheIncomingRecord)
{
    SessionModel m;
    m.setProfile (maxProfile (-1.0));
    auto old = track ("/a", -6.0);
    old.verdict = Verdict::hold;
    m.addOrUpdate (old);

    // The hook copies the old verdict, hold, onto the incoming record so it survives the
    // replacement, while the rating still follows the new 0.5 and fails.
    m.addOrUpdateAll ({ track ("/a", 0.5) }, [] (const TrackRecord& stored, TrackRecord& incoming) { incoming.verdict = stored.verdict; });
    ASSERT_EQ (m.tracks.size(), 1u);
    EXPECT_EQ (m.tracks[0].verdict, Verdict::hold);
    EXPECT_EQ (m.statuses[0], Status::fail);
}

TEST (SessionModel, ChangingTheProfileReRatesEveryTrack)
{
    SessionModel empty;
    empty.setProfile (maxProfile (-2.0));
    // setProfile on an empty model stores the profile and creates no rows or statuses.
    EXPECT_EQ (empty.profile.name, maxProfile (-2.0).name);
    EXPECT_TRUE (empty.tracks.empty());
    EXPECT_TRUE (empty.statuses.empty());

    SessionModel m;
    m.addOrUpdate (track ("/a", -1.5));
    m.addOrUpdate (track ("/b", -0.5));
    // With no rule to apply, every status stays none.
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::none, Status::none })); // no profile yet

    m.setProfile (maxProfile (-1.0));
    // Against -1.0, -1.5 passes and -0.5 fails. Against -2.0 both fail. An empty profile sets both
    // the row statuses and the measurement statuses back to none.
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::pass, Status::fail }));
    EXPECT_EQ (m.tracks[1].measurements[0].status, Status::fail);

    m.setProfile (maxProfile (-2.0));
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::fail, Status::fail }));
    EXPECT_EQ (m.tracks[0].measurements[0].status, Status::fail);

    m.setProfile (SpecProfile {});
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::none, Status::none }));
    EXPECT_EQ (m.tracks[0].measurements[0].status, Status::none);
}

// Three rows rated against a maximum of -1.0, with statuses pass, fail, pass.
SessionModel threeTracks()
{
    SessionModel m;
    m.setProfile (maxProfile (-1.0));
    m.addOrUpdate (track ("/0", -3.0)); // pass
    m.addOrUpdate (track ("/1", 0.0));  // fail
    m.addOrUpdate (track ("/2", -5.0)); // pass
    return m;
}

TEST (SessionModel, ReorderAcceptsOnlyAPermutationOfAllIndices)
{
    // reorder reads order[i] as the old index to place at row i; any list that is not a
    // permutation of every index must leave rows and statuses untouched.
    const std::vector<std::pair<const char*, std::vector<int>>> refused = {
        { "one entry short", { 2, 1 } },
        { "one entry too many", { 2, 1, 0, 0 } },
        { "a repeated index", { 0, 0, 1 } },
        { "a negative index", { -1, 0, 1 } },
        { "an index equal to the count", { 3, 0, 1 } },
        { "empty", {} },
    };

    for (const auto& [name, order] : refused)
    {
        SCOPED_TRACE (name);
        auto m = threeTracks();
        m.reorder (order);
        EXPECT_EQ (paths (m), (std::vector<juce::String> { "/0", "/1", "/2" }));
        EXPECT_EQ (m.statuses, (std::vector<Status> { Status::pass, Status::fail, Status::pass }));
    }

    auto m = threeTracks();
    m.reorder ({ 0, 1, 2 });
    EXPECT_EQ (paths (m), (std::vector<juce::String> { "/0", "/1", "/2" }));

    // Order {2, 0, 1} puts old row 2 first, so the rows read /2, /0, /1, and the statuses and
    // measurements move with them.
    m.reorder ({ 2, 0, 1 });
    EXPECT_EQ (paths (m), (std::vector<juce::String> { "/2", "/0", "/1" }));
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::pass, Status::pass, Status::fail }));
    EXPECT_EQ (m.tracks[2].measurements[0].status, Status::fail);

    // After a reorder, updates still find tracks by path.
    EXPECT_EQ (m.addOrUpdate (track ("/1", -9.0)), 2);
    EXPECT_EQ (m.statuses[2], Status::pass);

    SessionModel none;
    // On an empty model the empty list is the permutation of zero indices, and reorder leaves the
    // model as it is.
    none.reorder ({});
    EXPECT_TRUE (none.tracks.empty());
}

// Room made for the rows of an album still being analysed survives a reorder: growing the
// storage again would copy every record.
TEST (SessionModel, ReorderKeepsTheRoomMadeForRowsToCome)
{
    SessionModel m;
    // Both vectors reserve room for 100 rows before any row is added; the reorder below must not
    // give that capacity back.
    m.tracks.reserve (100);
    m.statuses.reserve (100);
    for (auto path : { "/a", "/b", "/c" })
        m.addOrUpdate (track (path, -6.0));

    m.reorder ({ 2, 0, 1 });
    EXPECT_EQ (paths (m), (std::vector<juce::String> { "/c", "/a", "/b" }));
    EXPECT_GE (m.tracks.capacity(), 100u);
    EXPECT_GE (m.statuses.capacity(), 100u);
}

// A view keeps a pointer to the record it shows: every record stays where it is while rows are
// added (one by one or many at once), moved, replaced in place or removed around it, and a copy
// of the session holds records of its own.
TEST (SessionModel, RecordsKeepTheirAddressUntilTheyLeave)
{
    auto m = threeTracks();
    std::vector<const TrackRecord*> held;
    // Holds the address of each of the three original records, /0 at held[0] through /2 at
    // held[2].
    for (const auto& t : m.tracks)
        held.push_back (&t);
    const auto expectHeld = [&m, &held] (const char* step) {
        SCOPED_TRACE (step);
        for (size_t i = 0; i < held.size(); ++i)
        {
            const auto wanted = "/" + juce::String (static_cast<int> (i));
            EXPECT_EQ (held[i]->file.path, wanted);
            // The held pointer must still be one of the model's own records, so the address is
            // kept and not just an equal copy.
            EXPECT_NE (std::find_if (m.tracks.begin(), m.tracks.end(), [&] (const TrackRecord& t) { return &t == held[i]; }),
                       m.tracks.end());
        }
    };

    for (int i = 3; i < 40; ++i)
        m.addOrUpdate (track ("/more" + juce::String (i), -3.0));
    expectHeld ("added one by one");

    std::vector<TrackRecord> batch;
    for (int i = 0; i < 100; ++i)
        batch.push_back (track ("/batch" + juce::String (i), -3.0));
    // A batch of 100 new paths is followed by "/1", which replaces the existing record in place,
    // so held[1] then reads -8.0.
    batch.push_back (track ("/1", -8.0));
    m.addOrUpdateAll (std::move (batch));
    expectHeld ("added many at once, one replaced in place");
    EXPECT_EQ (held[1]->find ("true_peak_dbtp")->value, -8.0);

    std::vector<int> reversed;
    for (int i = static_cast<int> (m.tracks.size()) - 1; i >= 0; --i)
        reversed.push_back (i);
    // Reversing all 140 rows (3 + 37 + 100) moves /0 to the last row.
    m.reorder (reversed);
    expectHeld ("reordered");
    EXPECT_EQ (&m.tracks.back(), held[0]);

    m.remove (0);
    // remove (0) drops /batch99 and leaves 139 rows ending /2, /1, /0, so size - 4 = 135 is the
    // row just before /2 at 136.
    m.remove (static_cast<int> (m.tracks.size()) - 4); // the row just before "/2"
    expectHeld ("others removed");

    // The copy must own separate records holding the same paths in the same order.
    const auto copy = m;
    ASSERT_EQ (copy.tracks.size(), m.tracks.size());
    for (size_t i = 0; i < copy.tracks.size(); ++i)
    {
        EXPECT_NE (&copy.tracks[i], &m.tracks[i]);
        EXPECT_EQ (copy.tracks[i].file.path, m.tracks[i].file.path);
    }
}

TEST (SessionModel, RemoveIgnoresIndicesOutsideTheSession)
{
    auto m = threeTracks();
    // Indices -1 and 3 lie outside the three rows and are ignored.
    m.remove (-1);
    m.remove (3);
    EXPECT_EQ (m.tracks.size(), 3u);

    // Removing the middle row removes its status too, so the fail drops out and pass, pass remain.
    m.remove (1);
    EXPECT_EQ (paths (m), (std::vector<juce::String> { "/0", "/2" }));
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::pass, Status::pass }));

    m.remove (1);
    m.remove (0);
    EXPECT_TRUE (m.tracks.empty());
    EXPECT_TRUE (m.statuses.empty());
    // Removing from an empty model does nothing.
    m.remove (0);
    EXPECT_TRUE (m.tracks.empty());
}

TEST (SessionModel, ClearKeepsTheProfile)
{
    auto m = threeTracks();
    m.clear();
    EXPECT_TRUE (m.tracks.empty());
    EXPECT_TRUE (m.statuses.empty());
    ASSERT_EQ (m.profile.rules.size(), 1u);

    // clear keeps the profile, so the next record goes to row 0 and is rated at once: 0.0 is above
    // -1.0 and fails.
    EXPECT_EQ (m.addOrUpdate (track ("/1", 0.0)), 0);
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::fail }));
}

} // namespace
} // namespace kst
