#include "ui/DiffPanel.h"
#include "ui/DiffPanelTexts.h"
#include "ui/KestrovaLookAndFeel.h"
#include "ui/Tokens.h"

#include "Signals.h"
#include "TempHome.h"
#include "UiTestUtils.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>

namespace kst::ui
{
namespace
{

using namespace diffview;

// The panel's height in the main window's difference band (150 less the band's margins).
constexpr int bandHeight = 138;

DiffResult passingResult()
{
    DiffResult r;
    r.ok = true;
    r.residualRmsDb = -200.0;
    r.residualPeakDb = -200.0;
    r.perSecondDb = { -200.0f, -200.0f, -200.0f };
    r.lengthsMatch = true;
    r.lengthA = r.lengthB = 144000;
    r.nullPass = true;
    return r;
}

/** Pixels within `tolerance` of a colour inside an area of the image. */
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 20)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test::channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;
    return count;
}

TEST (DiffPanelTexts, ResidualLine)
{
    const struct
    {
        const char* name;
        double rms, peak, gain;
        int64_t offset;
        bool resampled;
        const char* expected;
    } cases[] = {
        { "exact null", -200.0, -200.0, 0.0, 0, false, "residual -200.00 dBFS RMS / -200.00 pk    offset 0 smp" },
        // -240 says nothing was compared; it must not read like an exact null.
        { "nothing compared", -240.0, -200.0, 0.0, 0, false, "residual -240.00 dBFS RMS / -200.00 pk    offset 0 smp" },
        { "gain 0.5", -96.5, -80.25, 0.5, 1000, false,
          "residual -96.50 dBFS RMS / -80.25 pk    offset 1000 smp    gain 0.50 dB" },
        { "negative offset, converted", -91.004, -70.0, 0.0, -37, true,
          "residual -91.00 dBFS RMS / -70.00 pk    offset -37 smp    [SRC-verified]" },
        { "gain and conversion", -120.0, -100.0, 6.0206, 0, true,
          "residual -120.00 dBFS RMS / -100.00 pk    offset 0 smp    gain 6.02 dB    [SRC-verified]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DiffResult r;
        r.ok = true;
        r.residualRmsDb = c.rms;
        r.residualPeakDb = c.peak;
        r.gainDb = c.gain;
        r.offsetSamples = c.offset;
        r.resampled = c.resampled;
        EXPECT_EQ (residualLine (r), juce::String (c.expected));
    }
}

TEST (DiffPanelTexts, DurationLineAndBadge)
{
    auto r = passingResult();
    EXPECT_EQ (durationLine (r).text, "duration: sample-exact match");
    EXPECT_EQ (durationLine (r).colour, tokens::pass);
    EXPECT_EQ (badge (r).text, "NULL PASS");
    EXPECT_EQ (badge (r).colour, tokens::pass);

    r.lengthsMatch = false;
    r.lengthA = 44100;
    r.lengthB = 44101;
    r.nullPass = false;
    EXPECT_EQ (durationLine (r).text, "duration: A 44100 vs B 44101 samples");
    EXPECT_EQ (durationLine (r).colour, tokens::warn);
    EXPECT_EQ (badge (r).text, "DIFFERS");
    EXPECT_EQ (badge (r).colour, tokens::fail);
}

TEST (DiffPanelTexts, BadgeBoxLeavesRoomForTheCloseButton)
{
    const struct
    {
        int innerWidth, innerHeight;
        juce::Rectangle<int> expected;
    } cases[] = {
        { 600, 122, { 12 + 600 - 90, 8, 62, 20 } },
        { 90, 122, { 12, 8, 62, 20 } },
        { 50, 122, { 12, 8, 22, 20 } },
        { 29, 10, { 12, 8, 1, 10 } },
        { 28, 122, { 12, 8, 0, 20 } }, // no width: neither box nor text shows
        { 0, 0, { 12, 8, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.innerWidth);
        EXPECT_EQ (badgeBox ({ 12, 8, c.innerWidth, c.innerHeight }), c.expected);
    }
}

TEST (DiffPanelTexts, CloseButtonSitsTopRight)
{
    EXPECT_EQ (closeButtonBox ({ 0, 0, 800, 138 }), juce::Rectangle<int> (800 - 6 - 22, 6, 22, 20));
    EXPECT_EQ (closeButtonBox ({ 0, 0, 30, 25 }), juce::Rectangle<int> (6, 6, 18, 13));
    EXPECT_TRUE (closeButtonBox ({ 0, 0, 10, 10 }).isEmpty());
}

TEST (DiffPanelTexts, MapBarsScaleFromMinus140ToMinus20)
{
    // Three values over a 300 x 100 map: 100 pixels a column, bars 99 wide.
    const juce::Rectangle<float> map (10.0f, 50.0f, 300.0f, 100.0f);
    const auto bars = mapBars ({ -150.0f, -80.0f, -10.0f }, map);
    ASSERT_EQ (bars.size(), 3u);

    const struct
    {
        float x, height;
        juce::Colour colour;
    } expected[] = {
        { 10.0f, 2.0f, tokens::pass }, // below -140: empty, drawn at the 2-pixel minimum
        { 110.0f, 50.0f, tokens::pass.interpolatedWith (tokens::fail, 0.5f) },
        { 210.0f, 100.0f, tokens::fail },
    };
    for (size_t i = 0; i < bars.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FLOAT_EQ (bars[i].box.getX(), expected[i].x);
        EXPECT_FLOAT_EQ (bars[i].box.getWidth(), 99.0f);
        EXPECT_FLOAT_EQ (bars[i].box.getHeight(), expected[i].height);
        EXPECT_FLOAT_EQ (bars[i].box.getBottom(), map.getBottom());
        EXPECT_EQ (bars[i].colour, expected[i].colour);
    }

    // More seconds than pixels: bars stay one pixel wide.
    const auto dense = mapBars (std::vector<float> (1000, -60.0f), map);
    EXPECT_FLOAT_EQ (dense.front().box.getWidth(), 1.0f);
    EXPECT_TRUE (mapBars ({}, map).empty());
}

TEST (DiffPanelTexts, NonFiniteLevelsFillTheBar)
{
    // A residual of non-finite samples is as different as it gets, and must not reach the renderer.
    EXPECT_FLOAT_EQ (barFill (std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_FLOAT_EQ (barFill (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_FLOAT_EQ (barFill (-std::numeric_limits<float>::infinity()), 0.0f);

    const auto bars = mapBars ({ std::numeric_limits<float>::quiet_NaN() }, { 0.0f, 0.0f, 50.0f, 40.0f });
    ASSERT_EQ (bars.size(), 1u);
    EXPECT_FLOAT_EQ (bars[0].box.getHeight(), 40.0f);
    EXPECT_TRUE (std::isfinite (bars[0].box.getY()));
}

TEST (DiffPanel, CloseButtonCallsOnCloseOnlyWhenSet)
{
    DiffPanel panel;
    panel.setBounds (0, 0, 600, bandHeight);
    EXPECT_EQ (panel.getCloseButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x9c\x95"));
    EXPECT_EQ (panel.getCloseButton().getBounds(), juce::Rectangle<int> (600 - 28, 6, 22, 20));
    EXPECT_TRUE (panel.getCloseButton().isVisible());

    // A click runs the button's onClick; with onClose empty nothing happens.
    ASSERT_TRUE (panel.getCloseButton().onClick != nullptr);
    panel.getCloseButton().onClick();

    int closes = 0;
    panel.onClose = [&closes] { ++closes; };
    panel.getCloseButton().onClick();
    EXPECT_EQ (closes, 1);
}

TEST (DiffPanel, ResultArrivingAfterCloseIsStored)
{
    DiffPanel panel;
    panel.setBounds (0, 0, 600, bandHeight);
    panel.onClose = [&panel] { panel.setVisible (false); };
    panel.setVisible (true);

    panel.showRunning ("a.wav", "b.wav");
    EXPECT_TRUE (panel.isRunning());
    panel.getCloseButton().onClick();
    EXPECT_FALSE (panel.isVisible());

    const auto r = passingResult();
    panel.show ("a.wav", "b.wav", r);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (panel.isRunning());
    EXPECT_TRUE (panel.getResult().nullPass);
    EXPECT_EQ (panel.getResult().perSecondDb, r.perSecondDb);
    EXPECT_EQ (panel.getNameB(), "b.wav");
}

// The badge is drawn only in the result state, in the colour of the outcome.
TEST (DiffPanel, BadgeFollowsState)
{
    KestrovaLookAndFeel lnf;
    const juce::Rectangle<int> badgeArea (600 - 12 - 90, 8, 62, 20);

    auto failing = passingResult();
    failing.nullPass = false;
    failing.residualRmsDb = -42.0;

    DiffResult error;
    error.error = "could not open one of the files";

    const struct
    {
        const char* name;
        bool running;
        DiffResult result;
        int passPixels, failPixels; // -1: many
    } cases[] = {
        { "pass", false, passingResult(), -1, 0 },
        { "differs", false, failing, 0, -1 },
        { "running", true, passingResult(), 0, 0 },
        { "error", false, error, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DiffPanel panel;
        panel.setBounds (0, 0, 600, bandHeight);
        panel.show ("a.wav", "b.wav", c.result);
        if (c.running)
            panel.showRunning ("a.wav", "b.wav");

        const auto image = test::snapshot (panel);
        const int area = badgeArea.getWidth() * badgeArea.getHeight();
        const int passes = countNear (image, badgeArea, tokens::pass, 2);
        const int fails = countNear (image, badgeArea, tokens::fail, 2);
        EXPECT_TRUE (c.passPixels < 0 ? passes > area / 2 : passes == c.passPixels) << passes;
        EXPECT_TRUE (c.failPixels < 0 ? fails > area / 2 : fails == c.failPixels) << fails;
    }
}

TEST (DiffPanel, NarrowPanelDrawsNoBadge)
{
    DiffPanel panel;
    panel.setBounds (0, 0, 52, bandHeight); // inner width 28
    panel.show ("a.wav", "b.wav", passingResult());
    const auto image = test::snapshot (panel);
    // The badge row (the duration line below is in the pass colour too).
    EXPECT_EQ (countNear (image, { 0, 0, 52, 30 }, tokens::pass, 2), 0);
}

// Long names end before the corner that holds the badge and the close button.
TEST (DiffPanel, LongNamesKeepClearOfTheBadge)
{
    DiffPanel panel;
    panel.setBounds (0, 0, 400, bandHeight);
    const juce::String longName ("A very long master file name that goes on and on (final final v7).wav");
    panel.show (longName, longName, passingResult());
    const auto image = test::snapshot (panel);
    const juce::Rectangle<int> corner (400 - 12 - 98, 22, 98, 20);
    EXPECT_EQ (countNear (image, corner, tokens::text, 40), 0);
    EXPECT_GT (countNear (image, { 12, 22, 200, 20 }, tokens::text, 40), 20);
}

TEST (DiffPanel, MapDrawnOnlyWithRoomAndValues)
{
    auto r = passingResult();
    r.perSecondDb = { -10.0f, -10.0f };
    r.nullPass = false;

    // 138 high: 122 inner, 70 for the rows, 52 left: the map is 40 high from y 84 to 124.
    DiffPanel panel;
    panel.setBounds (0, 0, 600, bandHeight);
    panel.show ("a.wav", "b.wav", r);
    auto image = test::snapshot (panel);
    EXPECT_GT (countNear (image, { 12, 100, 200, 20 }, tokens::fail, 2), 200 * 20 / 2);
    // The caption over the last bar keeps a dark backing: no fail colour right under its text.
    EXPECT_EQ (countNear (image, { 588 - 20, 86, 20, 6 }, tokens::fail, 60), 0);

    // Less than 25 pixels below the rows: no map.
    panel.setBounds (0, 0, 600, 16 + 70 + 24);
    image = test::snapshot (panel);
    EXPECT_EQ (countNear (image, { 12, 78, 500, 32 }, tokens::fail, 2), 0);
}

// A band shorter than the texts lays them out whole and scrolls them within itself; the close
// button stays in its corner.
TEST (DiffPanel, AShortBandScrollsItsTexts)
{
    DiffPanel panel;
    panel.show ("a.wav", "b.wav", passingResult());
    for (const int height : { 40, 63, DiffPanel::wholeHeight, bandHeight })
    {
        SCOPED_TRACE (height);
        panel.setBounds (0, 0, 600, height);
        panel.getScrollBar().setCurrentRangeStart (0.0, juce::sendNotificationSync);
        const bool scrolls = height < DiffPanel::wholeHeight;
        EXPECT_EQ (panel.getScrollBar().isVisible(), scrolls);
        EXPECT_EQ (panel.contentBounds().getHeight(), std::max (height, DiffPanel::wholeHeight));
        const auto close = panel.getCloseButton().getBounds();
        panel.getScrollBar().setCurrentRangeStart (1.0e6, juce::sendNotificationSync);
        EXPECT_EQ (panel.contentBounds().getBottom(), height);
        EXPECT_EQ (panel.getCloseButton().getBounds(), close);
        const auto image = test::snapshot (panel);
        if (scrolls)
        {
            EXPECT_GE (panel.getScrollBar().getY(), close.getBottom());
            // The scroll bar's thumb is drawn, so the engineer sees there is more.
            EXPECT_GT (countNear (image, panel.getScrollBar().getBounds(), tokens::textDim, 12), 6);
        }
    }
}

// Screenshots of real tests between generated files, for a person to look at.
TEST (DiffPanel, SnapshotsOfRealTests)
{
    KestrovaLookAndFeel lnf;
    test::TempDir dir;
    const double rate = 48000.0;
    const auto music = test::pinkNoise ((size_t) (rate * 12.0), 7u, -3.0);

    // The "master" with a mastering change from second 4 on: a 1 dB lift.
    auto changed = music;
    for (size_t i = (size_t) (rate * 4.0); i < changed.size(); ++i)
        changed[i] *= 1.122f;

    const auto a = dir.file ("Track 01 - Harbour Lights (premaster).wav");
    const auto b = dir.file ("Track 01 - Harbour Lights (master v3).wav");
    const auto c = dir.file ("Track 01 - Harbour Lights (master v2).wav");
    ASSERT_TRUE (test::writeWav (a, { music, music }, { test::WavEncoding::float32, rate }));
    ASSERT_TRUE (test::writeWav (b, { music, music }, { test::WavEncoding::float32, rate }));
    ASSERT_TRUE (test::writeWav (c, { changed, changed }, { test::WavEncoding::float32, rate }));

    const auto nulls = NullDiff::compare (a, b, {});
    ASSERT_TRUE (nulls.ok);
    EXPECT_TRUE (nulls.nullPass);
    const auto differs = NullDiff::compare (a, c, {});
    ASSERT_TRUE (differs.ok);
    EXPECT_FALSE (differs.nullPass);
    const auto missing = NullDiff::compare (a, dir.file ("gone.wav"), {});
    ASSERT_FALSE (missing.ok);

    DiffPanel panel;
    panel.setBounds (0, 0, 1256, bandHeight);

    // The badge in the top right corner: NULL PASS in the pass colour, DIFFERS in the fail
    // colour, none for an error or while the test runs.
    const juce::Rectangle<int> badge (1256 - 12 - 90, 8, 62, 20);
    const int badgeArea = badge.getWidth() * badge.getHeight();
    const struct
    {
        const char* png;
        bool running;
        const DiffResult* result;
        const juce::File* other;
        bool passBadge, failBadge;
    } shots[] = {
        { "diff-panel-pass.png", false, &nulls, &b, true, false },
        { "diff-panel-differs.png", false, &differs, &c, false, true },
        { "diff-panel-error.png", false, &missing, nullptr, false, false },
        { "diff-panel-running.png", true, nullptr, &c, false, false },
    };
    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.png);
        if (shot.running)
            panel.showRunning (a.getFileName(), shot.other->getFileName());
        else
            panel.show (a.getFileName(), shot.other != nullptr ? shot.other->getFileName() : "gone.wav", *shot.result);
        const auto image = test::snapshot (panel);
        EXPECT_TRUE (test::writePng (image, shot.png));
        const int passes = countNear (image, badge, tokens::pass, 2);
        const int fails = countNear (image, badge, tokens::fail, 2);
        EXPECT_EQ (passes > badgeArea / 2, shot.passBadge) << passes;
        EXPECT_EQ (fails > badgeArea / 2, shot.failBadge) << fails;
        EXPECT_TRUE (shot.passBadge || passes == 0) << passes;
        EXPECT_TRUE (shot.failBadge || fails == 0) << fails;
    }

    // A narrow window: long names end in an ellipsis, the badge keeps clear of the close button.
    panel.setBounds (0, 0, 520, bandHeight);
    panel.show (a.getFileName(), c.getFileName(), differs);
    const auto narrow = test::snapshot (panel);
    EXPECT_TRUE (test::writePng (narrow, "diff-panel-narrow.png"));
    // The DIFFERS badge still fills its corner in the fail colour; none of it reaches the close
    // button's place to its right.
    const juce::Rectangle<int> narrowBadge (520 - 12 - 90, 8, 62, 20);
    EXPECT_GT (countNear (narrow, narrowBadge, tokens::fail, 2), badgeArea / 2);
    EXPECT_EQ (countNear (narrow, { narrowBadge.getRight() + 2, 8, 24, 20 }, tokens::fail, 2), 0);
}

} // namespace
} // namespace kst::ui
