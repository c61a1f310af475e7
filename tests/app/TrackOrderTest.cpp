/*
 * Checks the track-order helpers through their results: isPermutation accepts a list only when it
 * holds each index from 0 to count - 1 exactly once; remapRow gives the new row of an old row
 * under a new order, or -1; carryVerdict passes an existing row's verdict and notes to an incoming
 * record of the same path and digest.
 */
#include "app/TrackOrder.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

TEST (TrackOrder, PermutationCheck)
{
    struct Case
    {
        std::vector<int> order;
        size_t count;
        bool expected;
    };

    // The empty list with a count of 0 counts as a permutation, so an empty session reorders
    // without error.
    const Case cases[] = {
        { { 2, 0, 1 }, 3, true }, { {}, 0, true }, { { 0, 1 }, 3, false }, // too short
        { { 0, 1, 2, 3 }, 3, false },                                      // too long
        { { 0, 0, 1 }, 3, false },                                         // repeat
        { { 0, 1, 3 }, 3, false },                                         // out of range
        { { -1, 0, 1 }, 3, false },                                        // negative
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.order));
        EXPECT_EQ (trackorder::isPermutation (c.order, c.count), c.expected);
    }
}

TEST (TrackOrder, RowFollowsItsTrack)
{
    // Track 0 is dragged below track 2: new order 1, 2, 0.
    const std::vector<int> order { 1, 2, 0 };
    // Each entry of the order names the old row now shown at that position: old row 0 is order[2],
    // so it moves to row 2.
    EXPECT_EQ (trackorder::remapRow (0, order), 2);
    EXPECT_EQ (trackorder::remapRow (1, order), 0);
    EXPECT_EQ (trackorder::remapRow (2, order), 1);
    // Negative rows and rows past the order's end map to -1.
    EXPECT_EQ (trackorder::remapRow (-1, order), -1);
    EXPECT_EQ (trackorder::remapRow (5, order), -1);
}

TEST (TrackOrder, ReplacedRowKeepsTheVerdictOfTheSameAudio)
{
    TrackRecord existing;
    existing.file.path = "/m/a.wav";
    existing.file.sha256 = "abc";
    existing.verdict = Verdict::hold;
    existing.notes = "check the fade";

    struct Case
    {
        const char* name;
        juce::String path, sha;
        Verdict incomingVerdict;
        Verdict expectedVerdict;
        const char* expectedNotes;
    };

    // Notes are handed on only together with the verdict; an incoming verdict other than unset is
    // kept and takes no notes.
    const Case cases[] = {
        { "same path, same audio, nothing recalled", "/m/a.wav", "abc", Verdict::unset, Verdict::hold, "check the fade" },
        { "same path, new audio", "/m/a.wav", "def", Verdict::unset, Verdict::unset, "" },
        { "same path, no digest", "/m/a.wav", "", Verdict::unset, Verdict::unset, "" },
        { "recalled verdict wins", "/m/a.wav", "abc", Verdict::pass, Verdict::pass, "" },
        { "another path", "/m/b.wav", "abc", Verdict::unset, Verdict::unset, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TrackRecord incoming;
        incoming.file.path = c.path;
        incoming.file.sha256 = c.sha;
        incoming.verdict = c.incomingVerdict;
        trackorder::carryVerdict (existing, incoming);
        EXPECT_EQ (incoming.verdict, c.expectedVerdict);
        EXPECT_EQ (incoming.notes, c.expectedNotes);
    }

    // An existing row without a digest never hands its verdict on.
    auto noDigest = existing;
    // An empty digest on the existing side blocks the hand-on even when both paths match.
    noDigest.file.sha256 = {};
    TrackRecord incoming;
    incoming.file.path = "/m/a.wav";
    trackorder::carryVerdict (noDigest, incoming);
    EXPECT_EQ (incoming.verdict, Verdict::unset);
}

} // namespace
} // namespace kst::ui
