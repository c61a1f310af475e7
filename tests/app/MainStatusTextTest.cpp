/*
 * Checks the status-bar texts. Selection gives the full path when there are no reasons, otherwise
 * the file name followed by its reasons. Verdict tells whether the rating was stored.
 * changedOrMissing builds one sentence from the changed, missing and failed lists, and dropHint
 * and removed count paths and tracks. StatusCounts tallies ratings per row, counting unrated rows
 * as pass and leaving out rows a predicate rejects.
 */
#include "app/MainStatusText.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

// Separators padded by two blanks on each side: the first sits between a file name and its first
// reason, the second between reasons.
const juce::String dash = juce::String::fromUTF8 ("  \xe2\x80\x94  ");
const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");

TEST (MainStatusText, SelectionShowsReasonsOrThePath)
{
    // With no reasons the full path is shown and the file name is not.
    EXPECT_EQ (statustext::selection ("a.wav", "/m/a.wav", {}), "/m/a.wav");
    EXPECT_EQ (statustext::selection ("a.wav", "/m/a.wav", { "x exceeds max 1.00" }),
               "a.wav" + dash + "x exceeds max 1.00");
    EXPECT_EQ (statustext::selection ("a.wav", "/m/a.wav", { "x", "y", "z" }),
               "a.wav" + dash + "x" + dot + "y" + dot + "z");
}

TEST (MainStatusText, VerdictTextSaysWhetherTheHistoryKeptIt)
{
    struct Case
    {
        Verdict verdict;
        bool stored;
        const char* expected;
    };

    // Unset ignores the stored flag, so clearing reads the same either way.
    const Case cases[] = {
        { Verdict::fix, true, "mix3.wav verdict: FIX (saved - follows this audio)" },
        { Verdict::pass, true, "mix3.wav verdict: PASS (saved - follows this audio)" },
        { Verdict::hold, true, "mix3.wav verdict: HOLD (saved - follows this audio)" },
        { Verdict::fail, false, "mix3.wav verdict: FAIL (this session only - the analysis history could not store it)" },
        { Verdict::unset, true, "mix3.wav verdict: cleared" },
        { Verdict::unset, false, "mix3.wav verdict: cleared" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (statustext::verdict ("mix3.wav", c.verdict, c.stored), c.expected);
    }
}

// A file that went away is not said to be analysed again: it cannot be.
TEST (MainStatusText, ChangedAndMissingFilesAreToldApart)
{
    struct Case
    {
        juce::StringArray changed, missing, failed;
        const char* expected;
    };

    // One file is named inside the sentence; two or more are counted, with their names listed
    // after a colon. A changed part and a missing part are joined by a semicolon, and no input at
    // all gives an empty text.
    const Case cases[] = {
        { {}, {}, {}, "" },
        { { "01.wav" }, {}, {}, "01.wav changed since its analysis - analysing it again" },
        { {}, { "02.wav" }, {}, "02.wav is missing - moved, renamed or deleted since its analysis" },
        { {}, { "02.wav", "03.wav" }, {}, "2 files are missing - moved, renamed or deleted since their analysis: 02.wav, 03.wav" },
        { {}, {}, { "05.wav", "06.wav" }, "2 files changed since their analysis, and their new content could not be analysed: 05.wav, 06.wav" },
        { { "01.wav", "04.wav" }, { "02.wav" }, {}, "2 files changed since their analysis - analysing them again: 01.wav, 04.wav; "
                                                    "02.wav is missing - moved, renamed or deleted since its analysis" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (statustext::changedOrMissing (c.changed, c.missing, c.failed), c.expected);
    }
}

TEST (MainStatusText, DropHintCountsTheDraggedPaths)
{
    EXPECT_EQ (statustext::dropHint (false, 3), "Drop an album folder or audio files");
    // The count picks the singular or plural noun, as the next line shows for one file.
    EXPECT_EQ (statustext::dropHint (true, 2), "Release to analyze 2 files");
    EXPECT_EQ (statustext::dropHint (true, 1), "Release to analyze 1 file");
    EXPECT_EQ (statustext::removed (3), "3 track(s) removed");
}

TEST (MainStatusText, CountersRateFailWarnAndEverythingElseAsPass)
{
    using S = Status;
    // Five rows: two fail and one warn, while none and pass both count as pass, giving two.
    const auto c = StatusCounts::of ({ S::fail, S::warn, S::none, S::pass, S::fail }, 5);
    EXPECT_EQ (c.fail, 2);
    EXPECT_EQ (c.warn, 1);
    EXPECT_EQ (c.pass, 2);

    // A track without a stored status counts as pass.
    const auto shortList = StatusCounts::of ({ S::warn }, 3);
    EXPECT_EQ (shortList.warn, 1);
    EXPECT_EQ (shortList.pass, 2);
    EXPECT_EQ (shortList.fail, 0);

    // A row whose rating does not stand for its file (changed, missing) counts nowhere.
    const auto standing = StatusCounts::of ({ S::fail, S::warn, S::pass, S::fail }, 4, [] (size_t row) { return row != 0 && row != 1; });
    EXPECT_EQ (standing.fail, 1);
    EXPECT_EQ (standing.warn, 0);
    EXPECT_EQ (standing.pass, 1);
}

} // namespace
} // namespace kst::ui
