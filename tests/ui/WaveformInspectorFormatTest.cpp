/*
 * Checks the waveform inspector's text and scale helpers by calling them directly: the ruler step,
 * ruler labels, playhead and rounded time texts, the view range caption, marker tooltips and
 * frequency labels. Each test walks a table of inputs and expected outputs, and SCOPED_TRACE names
 * the failing row. Zero, negative, NaN and infinite inputs sit beside ordinary ones.
 */
#include "ui/InspectorFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kst::ui::inspector
{
namespace
{

// Each expected step is the smallest rung whose spacing, pixelsPerSecond x step, reaches 90
// pixels. At 899 px/s, 0.1 s gives only 89.9 px, so 0.25 s (224.75 px) is chosen. In the last row,
// 9e-5 px/s x 1843200 s gives about 166 px, while the rung below (921600 s) gives only about 83
// px.
TEST (InspectorFormat, RulerStepIsTheFirstLadderRungAtLeast90PixelsApart)
{
    const struct
    {
        double pixelsPerSecond;
        double step;
    } cases[] = {
        { 900.0, 0.1 }, // 90 px per 0.1 s: exactly on the limit
        { 899.0, 0.25 },
        { 450.0, 0.25 }, // 900 px for 2 s
        { 200.0, 0.5 },
        { 90.0, 1.0 },
        { 15.0, 10.0 }, // 900 px for 60 s
        { 3.0, 30.0 },
        { 0.75, 120.0 },
        { 0.3, 300.0 },
        { 0.1, 1200.0 }, // the ladder goes on past five minutes
        { 0.05, 1800.0 },
        { 0.025, 3600.0 },
        { 0.0125, 7200.0 },           // and doubles past an hour
        { 900.0 / 1.0e7, 1843200.0 }, // a ten-million-second header on 900 px
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pixelsPerSecond);
        EXPECT_DOUBLE_EQ (rulerStep (c.pixelsPerSecond), c.step);
    }
}

// However long the view, the ticks on a 900-pixel ruler stay within 900 / 90 + 1.
TEST (InspectorFormat, RulerTickCountStaysBoundedByTheWidth)
{
    // The extremes up to 1e300 seconds check that the ladder still yields a finite, positive step
    // instead of running out.
    for (const double seconds : { 1.0, 60.0, 3600.0, 86400.0 * 365.0, 1.0e12, 1.0e300 })
    {
        SCOPED_TRACE (seconds);
        const double step = rulerStep (900.0 / seconds);
        ASSERT_GT (step, 0.0);
        // Ticks fall at 0, step, 2 x step and so on, so floor(seconds / step) + 1 of them fit in
        // the view.
        EXPECT_LE (std::floor (seconds / step) + 1.0, 11.0);
    }
}

TEST (InspectorFormat, RulerStepWithoutAScaleGivesNoTicks)
{
    for (const double p : { 0.0, -5.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (p);
        // A zero, negative, NaN or infinite scale must give exactly 0, never a ladder rung.
        EXPECT_EQ (rulerStep (p), 0.0);
    }
}

// The step decides the format: steps under a second add tenths, whole-second steps drop them.
// Minutes never fold into hours, so 7200 s reads 120:00. Rounding can carry into the next minute,
// as 59.9999 becoming 1:00.0 shows.
TEST (InspectorFormat, RulerLabels)
{
    const struct
    {
        double seconds;
        double step;
        const char* text;
    } cases[] = {
        { 0.5, 0.25, "0:00.5" },
        { 0.25, 0.25, "0:00.3" }, // rounded to tenths, halves away from zero
        { 65.0, 5.0, "1:05" },
        { 0.0, 10.0, "0:00" },
        { 59.9999, 0.1, "1:00.0" },     // never "0:60.0"
        { 59.6, 1.0, "1:00" },          // never "0:60"
        { 60 * 0.1, 0.1, "0:06.0" },    // 6.000000000000001
        { 6000 * 0.1, 0.1, "10:00.0" }, // k x step, however large k
        { 3600.0, 1200.0, "60:00" },
        { 7200.0, 3600.0, "120:00" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (rulerLabel (c.seconds, c.step), c.text);
    }
}

// The same second can read differently: 59.96 truncates to 0:59.9 but rounds to 1:00.0. Negative
// and NaN inputs both give 0:00.0.
TEST (InspectorFormat, TimeTexts)
{
    const struct
    {
        double seconds;
        const char* playhead; // truncated
        const char* rounded;  // to the nearest tenth
    } cases[] = {
        { 0.0, "0:00.0", "0:00.0" },
        { 65.38, "1:05.3", "1:05.4" },
        { 59.96, "0:59.9", "1:00.0" },
        { 221.74, "3:41.7", "3:41.7" },
        { 3725.05, "62:05.0", "62:05.1" },
        { -3.0, "0:00.0", "0:00.0" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00.0", "0:00.0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        EXPECT_EQ (formatPlayhead (c.seconds), c.playhead);
        EXPECT_EQ (formatRoundedTenths (c.seconds), c.rounded);
    }
}

TEST (InspectorFormat, ViewRangeCaption)
{
    // The separator is built from UTF-8 bytes with a space on each side. Passing true appends the
    // spectrogram tag after two spaces.
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x93 ");
    EXPECT_EQ (viewRangeText (5.0, 221.74, false), "0:05.0" + dash + "3:41.7");
    EXPECT_EQ (viewRangeText (0.0, 2.0, true), "0:00.0" + dash + "0:02.0  [spectrogram]");
}

TEST (InspectorFormat, MarkerTooltips)
{
    // Building the Issue from a raw int lets out-of-range types such as 9 and -1 be tested; both
    // fall back to "Issue".
    auto issueOf = [] (int type, double start, const char* note) {
        Issue issue;
        issue.type = static_cast<IssueType> (type);
        issue.startSec = start;
        issue.note = note;
        return issue;
    };
    // A tooltip is the type name, three spaces and the start time rounded to tenths. The note
    // follows on a new line only when it is not empty.
    const struct
    {
        Issue issue;
        const char* text;
    } cases[] = {
        { issueOf (2, 65.38, "peak 0.41 above its neighbours"), "Suspected click   1:05.4\npeak 0.41 above its neighbours" },
        { issueOf (2, 65.38, ""), "Suspected click   1:05.4" },
        { issueOf (0, 0.0, ""), "Inter-sample over   0:00.0" },
        { issueOf (1, 1.0, ""), "Clipped run   0:01.0" },
        { issueOf (3, 2.0, ""), "Dropout   0:02.0" },
        { issueOf (4, 3.0, ""), "Silence   0:03.0" },
        { issueOf (5, 4.0, ""), "Hum   0:04.0" },
        { issueOf (6, 5.0, ""), "DC offset   0:05.0" },
        { issueOf (7, 6.0, ""), "Note   0:06.0" },
        { issueOf (9, 7.0, ""), "Issue   0:07.0" },
        { issueOf (-1, 8.0, ""), "Issue   0:08.0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (markerTooltip (c.issue), c.text);
    }
}

// Below 1000 the value stays in Hz. From 1000 up it is shown in kHz, with a decimal only when
// needed, e.g. 2500 gives 2.5 kHz.
TEST (InspectorFormat, FrequencyLabels)
{
    const struct
    {
        double hz;
        const char* text;
    } cases[] = { { 20.0, "20 Hz" }, { 50.0, "50 Hz" }, { 100.0, "100 Hz" }, { 1000.0, "1 kHz" }, { 2500.0, "2.5 kHz" }, { 10000.0, "10 kHz" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (frequencyLabel (c.hz), c.text);
    }
}

} // namespace
} // namespace kst::ui::inspector
