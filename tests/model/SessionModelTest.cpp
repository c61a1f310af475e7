#include "model/SessionModel.h"

#include <gtest/gtest.h>

namespace kst
{
namespace
{

TrackRecord track (const juce::String& path, double truePeak)
{
    TrackRecord r;
    r.file.path = path;
    r.set ("true_peak_dbtp", truePeak, "dBTP");
    return r;
}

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
    EXPECT_EQ (m.addOrUpdate (a), 0);
    EXPECT_EQ (m.addOrUpdate (track ("/m/b.wav", 0.5)), 1);
    EXPECT_EQ (m.addOrUpdate (track ("/m/c.wav", -2.0)), 2);

    // The caller's record is untouched; the model's copy carries the rating.
    EXPECT_EQ (a.measurements[0].status, Status::none);
    EXPECT_EQ (m.tracks[0].measurements[0].status, Status::pass);
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::pass, Status::fail, Status::pass }));

    // A second result for b replaces it where it stands.
    auto b2 = track ("/m/b.wav", -4.0);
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

TEST (SessionModel, ChangingTheProfileReRatesEveryTrack)
{
    SessionModel empty;
    empty.setProfile (maxProfile (-2.0));
    EXPECT_EQ (empty.profile.name, maxProfile (-2.0).name);
    EXPECT_TRUE (empty.tracks.empty());
    EXPECT_TRUE (empty.statuses.empty());

    SessionModel m;
    m.addOrUpdate (track ("/a", -1.5));
    m.addOrUpdate (track ("/b", -0.5));
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::none, Status::none })); // no profile yet

    m.setProfile (maxProfile (-1.0));
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::pass, Status::fail }));
    EXPECT_EQ (m.tracks[1].measurements[0].status, Status::fail);

    m.setProfile (maxProfile (-2.0));
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::fail, Status::fail }));
    EXPECT_EQ (m.tracks[0].measurements[0].status, Status::fail);

    m.setProfile (SpecProfile {});
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::none, Status::none }));
    EXPECT_EQ (m.tracks[0].measurements[0].status, Status::none);
}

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

    m.reorder ({ 2, 0, 1 });
    EXPECT_EQ (paths (m), (std::vector<juce::String> { "/2", "/0", "/1" }));
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::pass, Status::pass, Status::fail }));
    EXPECT_EQ (m.tracks[2].measurements[0].status, Status::fail);

    // After a reorder, updates still find tracks by path.
    EXPECT_EQ (m.addOrUpdate (track ("/1", -9.0)), 2);
    EXPECT_EQ (m.statuses[2], Status::pass);

    SessionModel none;
    none.reorder ({});
    EXPECT_TRUE (none.tracks.empty());
}

TEST (SessionModel, RemoveIgnoresIndicesOutsideTheSession)
{
    auto m = threeTracks();
    m.remove (-1);
    m.remove (3);
    EXPECT_EQ (m.tracks.size(), 3u);

    m.remove (1);
    EXPECT_EQ (paths (m), (std::vector<juce::String> { "/0", "/2" }));
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::pass, Status::pass }));

    m.remove (1);
    m.remove (0);
    EXPECT_TRUE (m.tracks.empty());
    EXPECT_TRUE (m.statuses.empty());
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

    EXPECT_EQ (m.addOrUpdate (track ("/1", 0.0)), 0);
    EXPECT_EQ (m.statuses, (std::vector<Status> { Status::fail }));
}

} // namespace
} // namespace kst
