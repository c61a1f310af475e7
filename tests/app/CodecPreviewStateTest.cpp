// The codec preview's rules without a window: what a press of the key does in each state, what
// a finished encode leads to, and what selecting another row or discarding drops.

#include "app/CodecPreviewState.h"

#include "TempHome.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

// A fixed source modification time in milliseconds since the epoch; a press compares the source's
// time against it, and one second later already counts as a source saved since the encode.
const juce::Time encodedAt (1700000000000);

/** A state holding a preview of `path` (made when the source read `encodedAt`), heard or not. */
CodecPreviewState holding (const juce::File& decoded, const juce::String& path, int row, bool heard)
{
    CodecPreviewState state;
    // Each finish in these tests follows beginEncode(); a successful finish with the encode's own
    // row selected makes the preview heard, and with no row selected (-1) it is only ready.
    state.beginEncode();
    const auto finish = state.finish (true, decoded, path, encodedAt, row, heard ? row : -1, false);
    EXPECT_EQ (finish, heard ? CodecPreviewState::Finish::heard : CodecPreviewState::Finish::ready);
    return state;
}

TEST (CodecPreviewState, WhatAPressDoes)
{
    using Press = CodecPreviewState::Press;
    // The decoded file is made on disk because a press checks that it still exists: the last case
    // deletes it, and the press then answers encode instead of decoded.
    test::TempDir dir;
    const auto decoded = dir.file ("preview/decoded.wav");
    ASSERT_TRUE (decoded.getParentDirectory().createDirectory());
    ASSERT_TRUE (decoded.replaceWithText ("audio"));
    const juce::String path = "/masters/a.wav";

    // The state each case starts from: nothing, a preview held but not heard, one held and heard,
    // or an encode under way with nothing held yet.
    enum class Held
    {
        none,
        ready,
        heard,
        encoding
    };
    const struct
    {
        const char* name;
        Held held;
        bool hasTrack;
        // The path of the track selected at the press, compared with the path the preview was made
        // from.
        juce::String selected;
        // The source's modification time at the press; a later time than encodedAt makes the held
        // preview stale.
        juce::Time modifiedNow;
        bool decodedExists;
        Press expected;
        bool activeAfter;
    } cases[] = {
        { "no track selected", Held::ready, false, path, encodedAt, true, Press::nothing, false },
        { "an encode runs", Held::encoding, true, path, encodedAt, true, Press::nothing, false },
        { "the preview is heard", Held::heard, true, path, encodedAt, true, Press::master, false },
        { "held and unchanged", Held::ready, true, path, encodedAt, true, Press::decoded, true },
        { "nothing held", Held::none, true, path, encodedAt, true, Press::encode, false },
        { "held for another file", Held::ready, true, "/masters/b.wav", encodedAt, true, Press::encode, false },
        { "the source saved since", Held::ready, true, path, encodedAt + juce::RelativeTime (1.0), true, Press::encode, false },
        { "the decoded file gone", Held::ready, true, path, encodedAt, false, Press::encode, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Rewritten each time, so that a case that deletes the file leaves later cases with one.
        ASSERT_TRUE (decoded.replaceWithText ("audio"));
        CodecPreviewState state;
        if (c.held == Held::ready || c.held == Held::heard)
            state = holding (decoded, path, 3, c.held == Held::heard);
        if (c.held == Held::encoding)
            state.beginEncode();
        // Deleted only after the preview is held, so the existence check happens at the press.
        if (! c.decodedExists)
            ASSERT_TRUE (decoded.deleteFile());

        EXPECT_EQ (state.press (c.hasTrack, c.selected, c.modifiedNow), c.expected);
        EXPECT_EQ (state.isActive(), c.activeAfter);
        // Only the encoding case is busy: a press that answers encode does not start one, so the
        // caller still has to call beginEncode().
        EXPECT_EQ (state.isBusy(), c.held == Held::encoding);
    }
}

TEST (CodecPreviewState, WhatAFinishedEncodeLeadsTo)
{
    using Finish = CodecPreviewState::Finish;
    const juce::File decoded ("/tmp/preview/decoded.wav");
    const struct
    {
        const char* name;
        bool ok;
        int row, selectedRow;
        bool comparing;
        Finish expected;
        // held: whether the preview's file, row and source path are kept; heard: whether it is
        // then active.
        bool held, heard;
    } cases[] = {
        { "failed", false, 2, 2, false, Finish::failed, false, false },
        { "its track removed", true, -1, 2, false, Finish::trackRemoved, false, false },
        { "its track selected", true, 2, 2, false, Finish::heard, true, true },
        { "another track selected", true, 2, 0, false, Finish::ready, true, false },
        { "nothing selected", true, 2, -1, false, Finish::ready, true, false },
        { "a compare runs", true, 2, 2, true, Finish::ready, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CodecPreviewState state;
        state.beginEncode();
        EXPECT_TRUE (state.isBusy());
        // A row of -1 means the encode's track was removed meanwhile, so nothing is kept; a
        // compare under way leaves the preview only ready even with its own row selected.
        EXPECT_EQ (state.finish (c.ok, decoded, "/masters/a.wav", encodedAt, c.row, c.selectedRow, c.comparing), c.expected);
        EXPECT_FALSE (state.isBusy());
        EXPECT_EQ (state.isActive(), c.heard);
        // With nothing held, the file, row and source path fall back to empty and -1.
        EXPECT_EQ (state.getFile(), c.held ? decoded : juce::File());
        EXPECT_EQ (state.getRow(), c.held ? c.row : -1);
        EXPECT_EQ (state.getSourcePath(), c.held ? juce::String ("/masters/a.wav") : juce::String());
    }
}

// Selecting a row drops a preview of another file only; discarding hands back the file to
// delete and whether it was heard, and forgets it; the row follows a reorder.
TEST (CodecPreviewState, SelectingDiscardingAndMovingRows)
{
    const juce::File decoded ("/tmp/preview/decoded.wav");
    const juce::String path = "/masters/a.wav";

    for (const bool heard : { false, true })
    {
        SCOPED_TRACE (heard ? "heard" : "held");
        auto state = holding (decoded, path, 3, heard);
        EXPECT_FALSE (state.heldForAnotherFile (path));
        EXPECT_TRUE (state.heldForAnotherFile ("/masters/b.wav"));

        // Row 3 moves to the top and every other row moves down one, so the held row has to become
        // 0.
        state.remapRow ([] (int row) { return row == 3 ? 0 : row + 1; });
        EXPECT_EQ (state.getRow(), 0);

        const auto dropped = state.discard();
        EXPECT_EQ (dropped.file, decoded);
        EXPECT_EQ (dropped.wasHeard, heard);
        EXPECT_EQ (state.getFile(), juce::File());
        EXPECT_EQ (state.getRow(), -1);
        EXPECT_FALSE (state.isActive());
        // With nothing held, no path counts as another file, so selecting any row drops nothing.
        EXPECT_FALSE (state.heldForAnotherFile ("/masters/b.wav"));

        const auto again = state.discard(); // nothing held: nothing to delete
        EXPECT_EQ (again.file, juce::File());
        EXPECT_FALSE (again.wasHeard);
    }

    CodecPreviewState none;
    EXPECT_FALSE (none.heldForAnotherFile (path));
}

} // namespace
} // namespace kst::ui
