#include "ui/AlbumPanel.h"
#include "ui/AlbumPanelTexts.h"
#include "ui/KestrovaLookAndFeel.h"
#include "ui/Tokens.h"

#include "UiTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kst::ui
{
namespace
{

using namespace albumview;

// The panel's size in the main window's album band (236 less the band's margins) at 1280 wide.
constexpr int bandWidth = 1256;
constexpr int bandHeight = 224;

struct TrackSpec
{
    const char* name;
    double seconds;
    double lufs = -200.0; ///< -200: no "lufs_i" measurement
    double correlationLow = 1.0;
    double head = 0.0, tail = 0.0;
    std::vector<float> bands = {};
};

TrackRecord makeTrack (const TrackSpec& spec)
{
    TrackRecord t;
    t.file.path = juce::String ("/masters/") + spec.name + ".wav";
    t.file.durationSec = spec.seconds;
    if (spec.lufs > -200.0)
        t.set ("lufs_i", spec.lufs, "LUFS");
    t.set ("correlation_low", spec.correlationLow, "");
    t.set ("head_silence_sec", spec.head, "s");
    t.set ("tail_silence_sec", spec.tail, "s");
    t.spectrumBands = spec.bands;
    return t;
}

void fill (SessionModel& model, const std::vector<TrackSpec>& specs)
{
    for (const auto& s : specs)
        model.addOrUpdate (makeTrack (s));
}

SpecProfile profileNamed (const juce::String& name)
{
    SpecProfile p;
    p.name = name;
    p.id = name.toLowerCase().replaceCharacter (' ', '-');
    return p;
}

/** Pixels within `tolerance` of a colour inside an area of the image. */
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test::channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;
    return count;
}

/** A third-octave curve: a tilt in dB per band with a bump, 31 values. */
std::vector<float> bandsWithTilt (float start, float tilt, float bump)
{
    std::vector<float> bands;
    for (int k = 0; k < 31; ++k)
        bands.push_back (start - tilt * (float) k + bump * std::exp (-0.5f * std::pow (((float) k - 8.0f) / 3.0f, 2.0f)));
    return bands;
}

TEST (AlbumPanelTexts, MinutesSeconds)
{
    const struct
    {
        double seconds;
        const char* expected;
    } cases[] = {
        { 0.0, "0:00" },
        { 9.4, "0:09" },
        { 59.5, "1:00" },
        { 61.0, "1:01" },
        { 4797.0, "79:57" },
        { 4830.0, "80:30" },
        { 33.0, "0:33" },
        { 7200.0, "120:00" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        EXPECT_EQ (minutesSeconds (c.seconds), juce::String (c.expected));
    }
}

TEST (AlbumPanelTexts, RuntimeLineChecksTheCdLimitUnderRedBookOnly)
{
    const struct
    {
        const char* profile;
        double total;
        const char* expected;
        bool failColour;
    } cases[] = {
        { "CD Red Book", 4830.0, "runtime  80:30 / 79:57   OVER CD BY 0:33", true },
        { "Digital Delivery", 4830.0, "runtime  80:30", false },
        { "REDBOOK master", 4830.0, "runtime  80:30 / 79:57   OVER CD BY 0:33", true },
        { "red bookish", 1200.0, "runtime  20:00 / 79:57", false },
        { "CD Red Book", 4797.0, "runtime  79:57 / 79:57", false }, // exactly the limit is not over
        { "Red Book", 4860.4, "runtime  81:00 / 79:57   OVER CD BY 1:03", true },
        { "", 0.0, "runtime  0:00", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.profile);
        AlbumStats stats;
        stats.totalSec = c.total;
        stats.overCd = c.total > 4797.0;
        const auto line = runtimeLine (stats, c.profile);
        EXPECT_EQ (line.text, juce::String (c.expected));
        EXPECT_EQ (line.colour, c.failColour ? tokens::fail : tokens::text);
    }
}

TEST (AlbumPanelTexts, AlbumAndGapsLines)
{
    AlbumStats stats;
    EXPECT_EQ (albumLine (stats), juce::String::fromUTF8 ("album \xe2\x89\x88 -200.00 LUFS"));
    EXPECT_EQ (gapsLine (stats), "gaps: ");

    stats.albumLufs = -12.5964;
    stats.gapsSec = { 2.04, 0.5, 0.0 };
    EXPECT_EQ (albumLine (stats), juce::String::fromUTF8 ("album \xe2\x89\x88 -12.60 LUFS"));
    EXPECT_EQ (gapsLine (stats), "gaps: 2.0 / 0.5 / 0.0 s");
}

TEST (AlbumPanelTexts, BoxChoices)
{
    EXPECT_EQ (sideCountFor (0), 1); // nothing selected
    EXPECT_EQ (sideCountFor (1), 1);
    EXPECT_EQ (sideCountFor (3), 3);
    EXPECT_EQ (diameterFor (0), 7); // an empty box reads as 7 inches
    EXPECT_EQ (diameterFor (7), 7);
    EXPECT_EQ (diameterFor (10), 10);
    EXPECT_FALSE (is45For (0));
    EXPECT_FALSE (is45For (33));
    EXPECT_TRUE (is45For (45));

    EXPECT_EQ (capacityText ({ 18.0, 25.0 }), "18:00");
    EXPECT_EQ (capacityText ({ 4.5, 6.0 }), "4:30");
}

TEST (AlbumPanelTexts, SideLineNamesEveryFinding)
{
    const auto en = juce::String::fromUTF8 ("\xe2\x80\x93");
    const struct
    {
        const char* name;
        int index;
        VinylSide side;
        juce::String expected;
        juce::Colour colour;
    } cases[] = {
        { "within capacity", 0, { 0, 2, 1021.0, 0, {}, {}, false }, "A  tr 1" + en + "3  17:01 / 18:00", tokens::pass },
        { "long", 1, { 3, 5, 1110.0, 1, {}, {}, false }, "B  tr 4" + en + "6  18:30 / 18:00  LONG (level compromise)", tokens::warn },
        { "over", 1, { 3, 5, 1506.0, 2, {}, {}, false }, "B  tr 4" + en + "6  25:06 / 18:00  OVER capacity", tokens::fail },
        { "bass out of phase wins over width", 2, { 6, 8, 600.0, 0, { 7 }, { 6, 8 }, false }, "C  tr 7" + en + "9  10:00 / 18:00  BASS PHASE tr 7 9", tokens::fail },
        { "bass width", 0, { 0, 1, 600.0, 0, { 0, 1 }, {}, false }, "A  tr 1" + en + "2  10:00 / 18:00  bass-mono? tr 1 2", tokens::warn },
        { "bass width keeps fail", 0, { 0, 1, 1600.0, 2, { 1 }, {}, false }, "A  tr 1" + en + "2  26:40 / 18:00  OVER capacity  bass-mono? tr 2", tokens::fail },
        { "inner groove hot", 0, { 0, 3, 900.0, 0, {}, {}, true }, "A  tr 1" + en + "4  15:00 / 18:00  IG-hot tr 4", tokens::warn },
        { "inner groove keeps fail", 3, { 4, 5, 1600.0, 2, {}, {}, true }, "D  tr 5" + en + "6  26:40 / 18:00  OVER capacity  IG-hot tr 6", tokens::fail },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto line = sideLine (c.side, c.index, "18:00");
        EXPECT_EQ (line.text, c.expected);
        EXPECT_EQ (line.colour, c.colour);
    }
}

TEST (AlbumPanelTexts, ConsistencyFigures)
{
    {
        SCOPED_TRACE ("one analysed track, one silent, one without loudness");
        const std::vector<TrackRecord> tracks { makeTrack ({ "a", 100.0, -14.0 }), makeTrack ({ "b", 100.0, -200.0 }),
                                                makeTrack ({ "c", 100.0 }) };
        EXPECT_FALSE (consistencyFor (tracks, -14.0).isComparable());
    }
    {
        // Equal loudness: both ends name the first; the scale is 1 LU either side (floor/ceil of 0.75).
        SCOPED_TRACE ("equal loudness");
        const std::vector<TrackRecord> tracks { makeTrack ({ "a", 100.0, -14.0 }), makeTrack ({ "b", 200.0, -14.0 }) };
        const auto c = consistencyFor (tracks, -14.0);
        ASSERT_TRUE (c.isComparable());
        EXPECT_EQ (c.quietest.index, 0);
        EXPECT_EQ (c.loudest.index, 0);
        EXPECT_DOUBLE_EQ (c.spread, 0.0);
        EXPECT_DOUBLE_EQ (c.lo, -15.0);
        EXPECT_DOUBLE_EQ (c.hi, -13.0);
        EXPECT_EQ (spreadText (c.spread).text, "0.0 LU spread");
    }
    {
        SCOPED_TRACE ("spread");
        const std::vector<TrackRecord> tracks { makeTrack ({ "a", 100.0, -9.2 }), makeTrack ({ "b", 100.0, -200.0 }),
                                                makeTrack ({ "c", 100.0, -13.4 }), makeTrack ({ "d", 100.0, -13.4 }) };
        // The album loudness missing (-200), the plain mean stands in.
        const auto c = consistencyFor (tracks, -200.0);
        ASSERT_EQ (c.tracks.size(), 3u);
        EXPECT_EQ (c.quietest.index, 2);
        EXPECT_EQ (c.loudest.index, 0);
        EXPECT_NEAR (c.album, (-9.2 - 13.4 - 13.4) / 3.0, 1e-12);
        EXPECT_NEAR (c.spread, 4.2, 1e-12);
        EXPECT_DOUBLE_EQ (c.lo, -15.0);
        EXPECT_DOUBLE_EQ (c.hi, -8.0);
        EXPECT_EQ (spreadText (c.spread).text, "4.2 LU spread");
        EXPECT_EQ (spreadText (c.spread).colour, tokens::warn);
        EXPECT_EQ (spreadText (3.0).colour, tokens::text);
        EXPECT_DOUBLE_EQ (consistencyFor (tracks, -11.0).album, -11.0);
    }
}

TEST (AlbumPanelTexts, DotsAndTrackLines)
{
    const struct
    {
        double lufs, album;
        bool large;
    } cases[] = {
        { -12.0, -14.0, true },
        { -16.0, -14.0, true },
        { -12.01, -14.0, false },
        { -15.99, -14.0, false },
        { -14.0, -14.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lufs);
        const auto dot = dotFor (c.lufs, c.album);
        EXPECT_FLOAT_EQ (dot.radius, c.large ? 5.5f : 4.0f);
        EXPECT_EQ (dot.colour, c.large ? tokens::warn : tokens::pass);
    }

    EXPECT_EQ (trackLine ("quietest", -16.04, -14.0, "Harbour Lights"), "quietest -16.0  2.0 LU under  Harbour Lights");
    EXPECT_EQ (trackLine ("loudest", -9.0, -14.0, "Fast One"), "loudest  -9.0  5.0 LU over  Fast One");
    EXPECT_EQ (trackLine ("selected", -14.0, -14.0, "x"), "selected -14.0  0.0 LU over  x");

    EXPECT_EQ (trackName (makeTrack ({ "07 Harbour.Lights", 1.0 })), "07 Harbour.Lights");
    TrackRecord relative;
    relative.file.path = "no-folder";
    EXPECT_EQ (trackName (relative), "no-folder");
}

// The album band of a 1366 x 768 screen is 1340 x 224: its summary column's content is 288
// pixels wide and its loudness column's 247.
TEST (AlbumPanelTexts, GapsAndTrackLinesBreakToFitTheirColumns)
{
    const auto columns = columnsFor ({ 0, 0, 1340, 224 });
    const int summaryWidth = summaryContent (columns.summary).getWidth();
    const int loudnessWidth = columnContent (columns.loudness).getWidth();
    const auto summaryFont = tokens::mono (12.0f);
    const auto loudnessFont = tokens::mono (11.0f);
    const auto fits = [] (const juce::Font& font, const juce::String& line, int width) {
        return font.getStringWidthFloat (line) <= (float) width;
    };

    for (const size_t tracks : { 2u, 8u, 14u, 30u })
    {
        SCOPED_TRACE (static_cast<int> (tracks));
        AlbumStats stats;
        for (size_t i = 0; i + 1 < tracks; ++i)
            stats.gapsSec.push_back (0.5 * static_cast<double> (i));
        const auto lines = gapsLines (stats, summaryFont, summaryWidth);
        for (const auto& line : lines)
            EXPECT_TRUE (fits (summaryFont, line, summaryWidth)) << line;
        // The lines hold the whole gaps line, broken only at its blanks.
        auto joined = lines.joinIntoString (" ");
        while (joined.contains ("  "))
            joined = joined.replace ("  ", " ");
        EXPECT_EQ (joined, gapsLine (stats));
        EXPECT_EQ (lines.size() > 1, ! fits (summaryFont, gapsLine (stats), summaryWidth));
        for (int i = 1; i < lines.size(); ++i)
            EXPECT_TRUE (lines[i].startsWith ("      ") && ! lines[i].startsWith ("       ")) << lines[i];
    }

    // A short name stays on its line; a longer one takes the next line, whole.
    EXPECT_EQ (trackLines ("loudest", -9.0, -14.0, "Fast One", loudnessFont, loudnessWidth),
               juce::StringArray ("loudest  -9.0  5.0 LU over  Fast One"));
    const auto twoLines = trackLines ("quietest", -22.04, -21.5, "07 Track number seven", loudnessFont, loudnessWidth);
    ASSERT_EQ (twoLines.size(), 2);
    EXPECT_EQ (twoLines[0], "quietest -22.0  0.5 LU under");
    EXPECT_EQ (twoLines[1], "         07 Track number seven");
    for (const auto& line : twoLines)
        EXPECT_TRUE (fits (loudnessFont, line, loudnessWidth)) << line;
}

TEST (AlbumPanelTexts, StripPositions)
{
    Consistency c;
    c.lo = -15.0;
    c.hi = -9.0;
    const juce::Rectangle<float> band (10.0f, 0.0f, 600.0f, 20.0f);
    EXPECT_FLOAT_EQ (stripX (-15.0, c, band), 10.0f);
    EXPECT_FLOAT_EQ (stripX (-12.0, c, band), 310.0f);
    EXPECT_FLOAT_EQ (stripX (-9.0, c, band), 610.0f);
}

TEST (AlbumPanelTexts, TonalCurveNeedsFourBands)
{
    const juce::Rectangle<float> plot (0.0f, 0.0f, 300.0f, 60.0f);
    for (size_t n : { 0u, 1u, 3u })
    {
        SCOPED_TRACE (n);
        EXPECT_TRUE (tonalCurve (std::vector<float> (n, 0.0f), plot).isEmpty());
    }

    // -40 dB on the bottom edge, +20 on the top, beyond both clamped; one NaN lies on the floor.
    const auto curve = tonalCurve ({ -40.0f, 20.0f, -100.0f, 50.0f, std::nanf ("") }, plot);
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (curve); it.next();)
        points.push_back ({ it.x1, it.y1 });
    ASSERT_EQ (points.size(), 5u);
    const juce::Point<float> expected[] = { { 0, 60 }, { 75, 0 }, { 150, 60 }, { 225, 0 }, { 300, 60 } };
    for (size_t k = 0; k < points.size(); ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_FLOAT_EQ (points[k].x, expected[k].x);
        EXPECT_FLOAT_EQ (points[k].y, expected[k].y);
    }
}

TEST (AlbumPanelTexts, ColumnRule)
{
    const auto c = columnsFor ({ 0, 0, 1000, 200 });
    EXPECT_EQ (c.inner, juce::Rectangle<int> (14, 10, 972, 180));
    EXPECT_EQ (c.header, juce::Rectangle<int> (14, 10, 972, 14));
    // 972 x 22 % = 213; 759 x 42 % = 318; 441 x 45 % = 198; 243 left.
    EXPECT_EQ (c.summary, juce::Rectangle<int> (14, 24, 213, 166));
    EXPECT_EQ (c.vinyl, juce::Rectangle<int> (227, 24, 318, 166));
    EXPECT_EQ (c.loudness, juce::Rectangle<int> (545, 24, 198, 166));
    EXPECT_EQ (c.tonal, juce::Rectangle<int> (743, 24, 243, 166));
    EXPECT_EQ (summaryContent (c.summary), juce::Rectangle<int> (14, 28, 213, 158));
    EXPECT_EQ (columnContent (c.vinyl), juce::Rectangle<int> (237, 28, 298, 158));

    // Too small: everything clamps at zero.
    const auto tiny = columnsFor ({ 0, 0, 20, 15 });
    EXPECT_EQ (tiny.inner.getWidth(), 0);
    EXPECT_EQ (tiny.inner.getHeight(), 0);
    EXPECT_TRUE (tiny.vinyl.isEmpty());
    EXPECT_GE (columnContent (tiny.tonal).getHeight(), 0);
}

TEST (AlbumPanel, BoxesAreSetUpAsChoices)
{
    SessionModel model;
    AlbumPanel panel (model);

    const struct
    {
        const char* name;
        juce::ComboBox& box;
        std::vector<std::pair<int, const char*>> items;
        int initial;
        const char* tooltip;
    } cases[] = {
        { "sides", panel.getSidesBox(), { { 1, "1 side" }, { 2, "2 sides" }, { 3, "3 sides" }, { 4, "4 sides" }, { 5, "5 sides" }, { 6, "6 sides" }, { 7, "7 sides" }, { 8, "8 sides" } }, 2, "How many vinyl sides the project cuts to (2 per disc)" },
        { "diameter", panel.getDiameterBox(), { { 12, "12\"" }, { 10, "10\"" }, { 7, "7\"" } }, 12, "Disc diameter" },
        { "speed", panel.getSpeedBox(), { { 33, "33 1/3" }, { 45, "45" } }, 33, "Cutting speed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (c.box.getNumItems(), (int) c.items.size());
        for (int i = 0; i < c.box.getNumItems(); ++i)
        {
            EXPECT_EQ (c.box.getItemId (i), c.items[(size_t) i].first);
            EXPECT_EQ (c.box.getItemText (i), juce::String (c.items[(size_t) i].second));
        }
        EXPECT_EQ (c.box.getSelectedId(), c.initial);
        EXPECT_EQ (c.box.getTooltip(), juce::String (c.tooltip));
        EXPECT_FALSE (c.box.getWantsKeyboardFocus());
        EXPECT_FALSE (c.box.getMouseClickGrabsKeyboardFocus());
        EXPECT_TRUE (c.box.isVisible());
        EXPECT_EQ (c.box.findColour (juce::ComboBox::backgroundColourId), tokens::surfaceAlt);
    }

    // Without tracks the panel shows "No tracks" only; the boxes come with the first track.
    panel.refresh (-1);
    EXPECT_FALSE (panel.getSidesBox().isVisible());
    EXPECT_FALSE (panel.getSpeedBox().isVisible());
    fill (model, { { "first", 60.0 } });
    panel.refresh (0);
    EXPECT_TRUE (panel.getDiameterBox().isVisible());
    model.clear();
    panel.refresh (-1);
    EXPECT_FALSE (panel.getDiameterBox().isVisible());

    // The boxes sit in the vinyl column under its title: 92, 6, 64, 6, 92.
    panel.setBounds (0, 0, 1000, 200);
    EXPECT_EQ (panel.vinylColumn(), juce::Rectangle<int> (227, 24, 318, 166));
    EXPECT_EQ (panel.getSidesBox().getBounds(), juce::Rectangle<int> (237, 44, 92, 22));
    EXPECT_EQ (panel.getDiameterBox().getBounds(), juce::Rectangle<int> (335, 44, 64, 22));
    EXPECT_EQ (panel.getSpeedBox().getBounds(), juce::Rectangle<int> (405, 44, 92, 22));

    // A narrow panel: each box takes at most what is left of the row.
    panel.setBounds (0, 0, 300, 200);
    EXPECT_LE (panel.getSpeedBox().getRight(), albumview::columnContent (panel.vinylColumn()).getRight());
}

TEST (AlbumPanel, VinylTableComesFromTheShippedProfilesFolder)
{
    SessionModel model;
    AlbumPanel panel (model);
    const auto expected = VinylSpec::fromFile (platformsFile().getSiblingFile ("vinyl.json"));
    EXPECT_EQ (platformsFile().getFileName(), "platforms.json");
    EXPECT_EQ (panel.getVinylSpec().capacities.size(), expected.capacities.size());
    EXPECT_DOUBLE_EQ (panel.getVinylSpec().capacityFor (7, true).max, expected.capacityFor (7, true).max);
    EXPECT_DOUBLE_EQ (panel.getVinylSpec().bassMonoWarnBelow, expected.bassMonoWarnBelow);
}

TEST (AlbumPanel, RefreshComputesStatsAndSides)
{
    SessionModel model;
    fill (model, { { "one", 600.0, -10.0, 1.0, 0.0, 1.0 }, { "two", 600.0, -20.0, 1.0, 1.5, 0.0 } });
    AlbumPanel panel (model);
    EXPECT_DOUBLE_EQ (panel.getStats().totalSec, 0.0); // nothing until told to refresh
    EXPECT_TRUE (panel.getSides().empty());

    panel.refresh (1);
    EXPECT_EQ (panel.getSelectedIndex(), 1);
    EXPECT_DOUBLE_EQ (panel.getStats().totalSec, 1200.0);
    EXPECT_NEAR (panel.getStats().albumLufs, -12.596, 0.001); // power mean, not -15
    ASSERT_EQ (panel.getStats().gapsSec.size(), 1u);
    EXPECT_DOUBLE_EQ (panel.getStats().gapsSec[0], 2.5);
    ASSERT_EQ (panel.getSides().size(), 2u);

    // Choosing 3 sides recomputes at once; two tracks never give more than two sides.
    panel.getSidesBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (panel.getSides().size(), 2u);
    EXPECT_EQ (panel.getSelectedIndex(), 1);

    fill (model, { { "three", 300.0, -14.0 } });
    panel.refresh (-1);
    EXPECT_EQ (panel.getSides().size(), 3u);
    EXPECT_EQ (panel.getSelectedIndex(), -1);

    // Empty boxes read as 7 inches at 33: the 25-minute side is over the 8-minute maximum.
    panel.getSidesBox().setSelectedId (1, juce::sendNotificationSync);
    panel.getDiameterBox().setSelectedId (0, juce::sendNotificationSync);
    panel.getSpeedBox().setSelectedId (0, juce::sendNotificationSync);
    ASSERT_EQ (panel.getSides().size(), 1u);
    EXPECT_EQ (panel.getSides()[0].capacityStatus, 2);
    panel.getDiameterBox().setSelectedId (12, juce::sendNotificationSync);
    EXPECT_EQ (panel.getSides()[0].capacityStatus, 1); // 25 minutes on 12" 33: long, within the maximum
}

// Rows of the summary column at the band size: y 28, 46 and 64, 18 high each.
TEST (AlbumPanel, RuntimeLineInFailColourOnlyWhenOverUnderRedBook)
{
    KestrovaLookAndFeel lnf;
    const struct
    {
        const char* profile;
        bool fail;
    } cases[] = { { "CD Red Book", true }, { "Digital Delivery", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.profile);
        SessionModel model;
        model.setProfile (profileNamed (c.profile));
        fill (model, { { "long one", 2415.0, -12.0 }, { "long two", 2415.0, -13.0 } });
        AlbumPanel panel (model);
        panel.setBounds (0, 0, bandWidth, bandHeight);
        panel.refresh (0);
        const auto image = test::snapshot (panel);
        const auto summary = columnsFor (panel.getLocalBounds()).summary;
        const juce::Rectangle<int> runtimeRow (summary.getX(), summary.getY() + 4, summary.getWidth(), 18);
        if (c.fail)
        {
            EXPECT_GT (countNear (image, runtimeRow, tokens::fail, 30), 20);
        }
        else
        {
            EXPECT_EQ (countNear (image, runtimeRow, tokens::fail, 30), 0);
            EXPECT_GT (countNear (image, runtimeRow, tokens::text, 30), 20);
        }
    }
}

TEST (AlbumPanel, StripAndTonalCurveFollowTheSelection)
{
    KestrovaLookAndFeel lnf;
    SessionModel model;
    // Album loudness about -9.33 LUFS: a is 1.7 LU under it (small pass dot), b and c are
    // 2.2 and 2.3 LU away (large warn dots).
    fill (model, { { "a", 200.0, -11.0, 1.0, 0, 0, bandsWithTilt (10.0f, 1.0f, 0.0f) },
                   { "b", 200.0, -11.5, 1.0, 0, 0, bandsWithTilt (5.0f, 1.0f, 4.0f) },
                   { "c", 200.0, -7.0, 1.0, 0, 0, {} } }); // no bands, like a record from the history
    AlbumPanel panel (model);
    panel.setBounds (0, 0, bandWidth, bandHeight);
    const auto columns = columnsFor (panel.getLocalBounds());
    const auto tonal = columnContent (columns.tonal);
    const auto loudness = columnContent (columns.loudness);

    const struct
    {
        int selected;
        bool highlighted;
    } cases[] = { { 0, true }, { 2, false }, { -1, false }, { 7, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selected);
        panel.refresh (c.selected);
        const auto image = test::snapshot (panel);
        const int warnInPlot = countNear (image, tonal.withTrimmedTop (18), tokens::warn, 30);
        if (c.highlighted)
        {
            EXPECT_GT (warnInPlot, 40);
        }
        else
        {
            EXPECT_EQ (warnInPlot, 0);
        }
    }

    panel.refresh (-1);
    const auto image = test::snapshot (panel);
    const juce::Rectangle<int> strip (loudness.getX(), loudness.getY() + 34, loudness.getWidth(), 34);
    EXPECT_GT (countNear (image, strip, tokens::warn, 30), 40);
    EXPECT_GT (countNear (image, strip, tokens::pass, 30), 20);
}

TEST (AlbumPanel, ASelectedTrackWithoutUsableLoudnessHasNoHighlightedCurve)
{
    KestrovaLookAndFeel lnf;

    struct Case
    {
        const char* name;
        std::function<void (TrackRecord&)> loudness; ///< what the selected third track measured
        bool highlighted;
    };

    const Case cases[] = {
        { "digital silence (-200 LUFS)", [] (TrackRecord& t) { t.set ("lufs_i", -200.0, "LUFS"); }, false },
        { "just below the usable floor", [] (TrackRecord& t) { t.set ("lufs_i", -190.0, "LUFS"); }, false },
        { "not a number", [] (TrackRecord& t) { t.set ("lufs_i", std::nan (""), "LUFS"); }, false },
        { "no loudness measured", [] (TrackRecord&) {}, false },
        { "a quiet but real loudness", [] (TrackRecord& t) { t.set ("lufs_i", -60.0, "LUFS"); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionModel model;
        fill (model, { { "a", 200.0, -11.0, 1.0, 0, 0, bandsWithTilt (10.0f, 1.0f, 0.0f) },
                       { "b", 200.0, -11.5, 1.0, 0, 0, bandsWithTilt (5.0f, 1.0f, 4.0f) } });
        // The selected track still has spectrum bands, as the analysis of a silent file gives.
        auto quiet = makeTrack ({ "quiet", 60.0, -200.0, 1.0, 0, 0, bandsWithTilt (0.0f, 0.5f, 2.0f) });
        c.loudness (quiet);
        model.addOrUpdate (quiet);

        AlbumPanel panel (model);
        panel.setBounds (0, 0, bandWidth, bandHeight);
        const auto tonal = columnContent (columnsFor (panel.getLocalBounds()).tonal);

        panel.refresh (2);
        EXPECT_EQ (panel.highlightedCurve(), c.highlighted ? 2 : -1);
        const auto image = test::snapshot (panel);
        const int warnInPlot = countNear (image, tonal.withTrimmedTop (18), tokens::warn, 30);
        if (c.highlighted)
            EXPECT_GT (warnInPlot, 40);
        else
            EXPECT_EQ (warnInPlot, 0);

        // A track with a loudness is highlighted as before.
        panel.refresh (0);
        EXPECT_EQ (panel.highlightedCurve(), 0);
    }
}

TEST (AlbumPanel, SparseSessions)
{
    KestrovaLookAndFeel lnf;
    const struct
    {
        const char* name;
        std::vector<TrackSpec> tracks;
    } cases[] = {
        { "no tracks", {} },
        { "one track", { { "only", 240.0, -14.0 } } },
        { "no loudness, no bands", { { "a", 1.0 }, { "b", 0.0 } } },
        { "too few bands", { { "a", 1.0, -14.0, 1.0, 0, 0, { 3.0f } }, { "b", 2.0, -200.0, 1.0, 0, 0, { 1.0f, 2.0f, 3.0f } } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionModel model;
        fill (model, c.tracks);
        AlbumPanel panel (model);
        panel.refresh (0);
        for (const auto& size : { juce::Rectangle<int> (0, 0, bandWidth, bandHeight), juce::Rectangle<int> (0, 0, 300, 60),
                                  juce::Rectangle<int> (0, 0, 10, 5), juce::Rectangle<int>() })
        {
            panel.setBounds (size);
            if (! size.isEmpty())
                (void) test::snapshot (panel);
        }

        EXPECT_EQ (panel.getStats().gapsSec.size(), c.tracks.size() < 2 ? 0u : c.tracks.size() - 1);

        panel.setBounds (0, 0, bandWidth, bandHeight);
        const auto image = test::snapshot (panel);
        // Nothing is compared without two loudness values: no dots.
        const auto loudness = columnContent (columnsFor (panel.getLocalBounds()).loudness);
        EXPECT_EQ (countNear (image, loudness, tokens::pass, 20), 0);
        EXPECT_TRUE (test::writePng (image, "album-panel-" + juce::String (c.name).replaceCharacter (' ', '-') + ".png"));
    }
}

// Screenshots of a generated album, for a person to look at.
// At 1366 x 768 (a 1340 x 224 panel) eight tracks' gaps run past the summary column's width
// and their names past the loudness column's: both go on to further lines below, inside the
// panel, instead of being cut.
// The album band's width in windows 1024, 1280, 1366 and 1920 wide: the spread and the album
// value each fit their box (the album value on a row of its own where the two cannot share one).
TEST (AlbumPanelTexts, SpreadAndAlbumValueFitTheirBoxesAtEveryWindowWidth)
{
    const auto spreadFont = tokens::mono (13.0f);
    const auto albumFont = tokens::mono (11.0f);
    const auto width = [] (const juce::Font& font, const juce::String& text) {
        return static_cast<int> (std::ceil (font.getStringWidthFloat (text)));
    };
    for (const int panelWidth : { 998, 1254, 1340, 1894 })
    {
        for (const double spread : { 0.4, 8.4, 12.3 })
        {
            SCOPED_TRACE (juce::String (panelWidth) + " " + juce::String (spread));
            const int row = columnContent (columnsFor ({ 0, 0, panelWidth, 224 }).loudness).getWidth();
            const int spreadWidth = width (spreadFont, spreadText (spread).text);
            const int albumWidth = width (albumFont, albumValueText (-14.03));
            const int left = spreadRowLeftWidth (row, spreadWidth, albumWidth);
            if (left > 0)
            {
                EXPECT_LE (spreadWidth, left);
                EXPECT_LE (albumWidth, row - left);
            }
            else
            {
                EXPECT_LE (std::max (spreadWidth, albumWidth), row);
            }
        }
    }
    // Room for both halves keeps the even split; an uneven fit gives the spread its width.
    EXPECT_EQ (spreadRowLeftWidth (200, 90, 100), 100);
    EXPECT_EQ (spreadRowLeftWidth (200, 80, 110), 80);
    EXPECT_EQ (spreadRowLeftWidth (150, 80, 110), 0);
}

// The album band's width in windows 1024, 1280, 1366 and 1920 wide: the runtime over the CD
// limit, a side with every finding and the vinyl note each fit their column, on further lines
// where one is too narrow, without losing a word.
TEST (AlbumPanelTexts, LongLinesBreakToFitTheirColumnsAtEveryWindowWidth)
{
    AlbumStats over;
    over.totalSec = 4830.0;
    VinylSide side;
    side.firstTrack = 0;
    side.lastTrack = 4;
    side.durationSec = 1330.0;
    side.capacityStatus = 1;
    side.bassDangerTracks = { 2, 3 };
    side.innerGrooveHot = true;
    const juce::String note ("caps editable in profiles/vinyl.json  -  IG-hot = loudest track cut at the inner groove");

    struct Text
    {
        const char* name;
        juce::String text;
        juce::Font font;
        bool summary;
        juce::String indent;
    };
    const Text texts[] = {
        { "runtime", runtimeLine (over, "Red Book CD").text, tokens::mono (12.0f), true, "         " },
        { "side", sideLine (side, 0, "22:00").text, tokens::mono (11.0f), false, "   " },
        { "note", note, tokens::label (9.0f, false), false, "" },
    };
    const auto words = [] (const juce::StringArray& lines) {
        auto all = juce::StringArray::fromTokens (lines.joinIntoString (" "), " ", "");
        all.removeEmptyStrings();
        return all.joinIntoString (" ");
    };
    for (const int panelWidth : { 998, 1254, 1340, 1894 })
    {
        const auto columns = columnsFor ({ 0, 0, panelWidth, 224 });
        for (const auto& t : texts)
        {
            SCOPED_TRACE (juce::String (panelWidth) + " " + t.name);
            const int width = t.summary ? summaryContent (columns.summary).getWidth()
                                        : columnContent (columns.vinyl).getWidth();
            const auto lines = brokenLines (t.text, t.font, width, t.indent);
            for (const auto& line : lines)
                EXPECT_LE (t.font.getStringWidthFloat (line), (float) width) << line;
            EXPECT_EQ (words (lines), words (juce::StringArray (t.text)));
            EXPECT_EQ (lines.size() == 1, t.font.getStringWidthFloat (t.text) <= (float) width);
            for (int i = 1; i < lines.size(); ++i)
                EXPECT_TRUE (lines[i].startsWith (t.indent + juce::String::charToString (lines[i][t.indent.length()])));
        }
    }
}

// A band shorter than the panel's rows lays them out whole and scrolls them within itself.
TEST (AlbumPanel, AShortBandScrollsItsWholeContent)
{
    KestrovaLookAndFeel lnf;
    SessionModel model;
    fill (model, { { "01 One", 200.0, -14.0 }, { "02 Two", 180.0, -16.0 }, { "03 Three", 210.0, -12.0 } });
    AlbumPanel panel (model);
    panel.refresh (1);

    struct Case
    {
        int height;
        bool scrolls;
    };
    const int whole = panel.contentHeightFor (998);
    EXPECT_GE (whole, AlbumPanel::wholeHeight);
    for (const auto& c : { Case { 50, true }, Case { 122, true }, Case { whole - 1, true }, Case { whole, false },
                           Case { whole + 30, false } })
    {
        SCOPED_TRACE (c.height);
        panel.setBounds (0, 0, 998, c.height);
        panel.getScrollBar().setCurrentRangeStart (0.0, juce::sendNotificationSync);
        EXPECT_EQ (panel.getScrollBar().isVisible(), c.scrolls);
        const auto content = panel.contentBounds();
        EXPECT_EQ (content.getHeight(), c.scrolls ? panel.contentHeightFor (998 - panel.getScrollBar().getWidth()) : c.height);
        EXPECT_EQ (content.getHeight(), std::max (c.height, panel.contentHeight()));
        EXPECT_LE (content.getRight(), c.scrolls ? panel.getScrollBar().getX() : panel.getWidth());

        // Scrolled to its end, the content's bottom meets the panel's, and the boxes move with it.
        const int boxesAtTop = panel.getSidesBox().getY();
        panel.getScrollBar().setCurrentRangeStart (1.0e6, juce::sendNotificationSync);
        EXPECT_EQ (panel.contentBounds().getBottom(), c.height);
        EXPECT_EQ (panel.getSidesBox().getY(), boxesAtTop - (panel.contentBounds().getHeight() - c.height));
        // The scroll bar's thumb is drawn, so the engineer sees there is more.
        const auto image = test::snapshot (panel);
        if (c.scrolls)
        {
            EXPECT_GT (countNear (image, panel.getScrollBar().getBounds(), tokens::textDim, 12), 6);
        }
    }
}

// The content's height is that of its tallest column: a side plan of eight sides, or a narrow
// band whose lines break, asks for more than the loudness column's rows; every row painted lies
// inside it.
TEST (AlbumPanel, TheContentIsAsTallAsItsTallestColumn)
{
    KestrovaLookAndFeel lnf;
    SessionModel model;
    std::vector<TrackSpec> specs;
    const char* names[] = { "01 Track number one", "02 Track number two", "03 Track number three",
                            "04 Track number four", "05 Track number five", "06 Track number six",
                            "07 Track number seven", "08 Track number eight" };
    for (int i = 0; i < 8; ++i)
        specs.push_back ({ names[i], 300.0, -22.0 + 0.5 * i, 1.0, 0.5, 1.0 });
    fill (model, specs);
    AlbumPanel panel (model);
    panel.refresh (2);

    const int twoSides = panel.contentHeightFor (bandWidth);
    panel.getSidesBox().setSelectedId (8, juce::sendNotificationSync);
    const int eightSides = panel.contentHeightFor (bandWidth);
    // Eight lines of 15 under the title and the boxes (16 + 24), and the note, inside the
    // margins, header and insets (20 + 14 + 8).
    EXPECT_GE (eightSides, 20 + 14 + 8 + 16 + 24 + 8 * 15 + 12);
    EXPECT_GE (eightSides, twoSides);
    EXPECT_GE (panel.contentHeightFor (700), panel.contentHeightFor (bandWidth));

    // Laid out at that height, the last side's line and the note are painted inside the panel.
    for (const int width : { 700, bandWidth })
    {
        SCOPED_TRACE (width);
        const int height = panel.contentHeightFor (width);
        panel.setBounds (0, 0, width, height);
        EXPECT_FALSE (panel.getScrollBar().isVisible());
        const auto image = test::snapshot (panel);
        const auto vinyl = columnContent (panel.vinylColumn());
        // Some ink in the bottom 30 pixels of the vinyl column: its last rows are there, whole.
        int inked = 0;
        for (int y = vinyl.getBottom() - 30; y < vinyl.getBottom(); ++y)
            for (int x = vinyl.getX(); x < vinyl.getRight(); ++x)
                inked += image.getPixelAt (x, y).getBrightness() > tokens::surface.getBrightness() + 0.2f ? 1 : 0;
        EXPECT_GT (inked, 10);
        EXPECT_LE (vinyl.getBottom(), height - 10);
    }
}

// A short band scrolls with the mouse wheel by a track line per notch and, once clicked, with
// the keys; every other key goes on to the window.
TEST (AlbumPanel, AShortBandScrollsWithTheWheelAndTheKeys)
{
    KestrovaLookAndFeel lnf;
    SessionModel model;
    fill (model, { { "01 One", 200.0, -14.0 }, { "02 Two", 180.0, -16.0 }, { "03 Three", 210.0, -12.0 } });

    juce::Component window;
    window.setSize (1000, 400);
    AlbumPanel panel (model);
    window.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 998, 110);
    panel.refresh (1);
    ASSERT_TRUE (panel.getScrollBar().isVisible());
    EXPECT_TRUE (panel.getWantsKeyboardFocus());

    auto& bar = panel.getScrollBar();
    const auto top = [&bar] { return bar.getCurrentRangeStart(); };

    // One notch of an ordinary wheel (the framework's delta for it on this desktop).
    juce::MouseWheelDetails notch {};
    notch.deltaY = -50.0f / 256.0f;
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent event (source, { 100.0f, 50.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel,
                                  juce::Time::getCurrentTime(), { 100.0f, 50.0f }, juce::Time::getCurrentTime(), 1, false);
    panel.mouseWheelMove (event, notch);
    EXPECT_GE (top(), 15.0);
    notch.deltaY = -notch.deltaY;
    panel.mouseWheelMove (event, notch);
    EXPECT_EQ (top(), 0.0);

    struct Key
    {
        int code;
        double expected; // -1: the end
    };
    const double page = bar.getCurrentRangeSize() - 15.0;
    const Key keys[] = { { juce::KeyPress::downKey, 15.0 }, { juce::KeyPress::downKey, 30.0 }, { juce::KeyPress::upKey, 15.0 }, { juce::KeyPress::pageDownKey, 15.0 + page }, { juce::KeyPress::endKey, -1.0 }, { juce::KeyPress::pageUpKey, -2.0 }, { juce::KeyPress::homeKey, 0.0 } };
    const double end = bar.getMaximumRangeLimit() - bar.getCurrentRangeSize();
    for (const auto& k : keys)
    {
        SCOPED_TRACE (k.code);
        EXPECT_TRUE (panel.keyPressed (juce::KeyPress (k.code)));
        if (k.expected == -1.0)
            EXPECT_DOUBLE_EQ (top(), end);
        else if (k.expected == -2.0)
            EXPECT_DOUBLE_EQ (top(), std::max (end - page, 0.0));
        else
            EXPECT_DOUBLE_EQ (top(), std::min (k.expected, end));
    }
    // The content moves with the bar.
    panel.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (panel.contentBounds().getY(), -static_cast<int> (top()));

    // Keys that do not scroll go on to the window: letters, and arrows with a modifier.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));

    // A band tall enough for everything does not scroll, and hands the arrows on.
    panel.setBounds (0, 0, 998, panel.contentHeightFor (998));
    EXPECT_FALSE (bar.isVisible());
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
}

TEST (AlbumPanel, GapsAndNamesContinueOnFurtherLinesInANarrowBand)
{
    KestrovaLookAndFeel lnf;
    SessionModel model;
    model.setProfile (profileNamed ("Digital Delivery"));
    std::vector<TrackSpec> specs;
    const char* names[] = { "01 Track number one", "02 Track number two", "03 Track number three",
                            "04 Track number four", "05 Track number five", "06 Track number six",
                            "07 Track number seven", "08 Track number eight" };
    for (int i = 0; i < 8; ++i)
        specs.push_back ({ names[i], 200.0, -22.0 + 0.25 * i, 1.0, 0.5, 1.0 });
    fill (model, specs);
    AlbumPanel panel (model);
    panel.setBounds (0, 0, 1340, 224);
    panel.refresh (1);
    const auto image = test::snapshot (panel);
    EXPECT_TRUE (test::writePng (image, "album-panel-1366.png"));

    const auto inked = [&image] (juce::Rectangle<int> area) {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getBrightness() > tokens::surface.getBrightness() + 0.2f ? 1 : 0;
        return n;
    };
    const auto columns = columnsFor (panel.getLocalBounds());

    // The summary's fourth line (three rows of 18 under its top inset of 4): the gaps go on.
    const auto summary = summaryContent (columns.summary);
    EXPECT_GT (inked (summary.withTrimmedTop (54).withHeight (18)), 20);

    // The loudness column's track lines start 14 + 20 + 34 + 12 + 3 = 83 pixels down; with each
    // name on a line of its own, the six lines reach beyond the three rows they took before.
    const auto loudness = columnContent (columns.loudness);
    EXPECT_GT (inked (loudness.withTrimmedTop (83 + 45).withHeight (45)), 20);
    EXPECT_LE (83 + 6 * 15, loudness.getHeight());
}

TEST (AlbumPanel, SnapshotsOfAGeneratedAlbum)
{
    KestrovaLookAndFeel lnf;
    SessionModel model;
    model.setProfile (profileNamed ("Digital Delivery"));
    // Six tracks of different loudness; the long closer puts side B over the 12" 33 capacity.
    fill (model, { { "01 Harbour Lights", 245.0, -13.8, 0.92, 0.4, 1.6, bandsWithTilt (12.0f, 1.2f, 3.0f) },
                   { "02 Salt Road", 251.0, -11.2, 0.35, 0.1, 2.2, bandsWithTilt (13.0f, 1.1f, 5.0f) },
                   { "03 The Long Quiet", 302.0, -17.9, 0.88, 0.3, 1.1, bandsWithTilt (8.0f, 1.3f, 0.0f) },
                   { "04 Wire & Wool", 298.0, -12.6, 0.71, 0.2, 2.0, bandsWithTilt (11.0f, 1.0f, 2.0f) },
                   { "05 Undertow", 720.0, -14.4, -0.12, 0.5, 3.4, bandsWithTilt (14.0f, 1.4f, 6.0f) },
                   { "06 Lighthouse Keeper (extended)", 960.0, -11.3, 0.8, 0.6, 4.0,
                     bandsWithTilt (10.0f, 0.9f, 1.0f) } });
    AlbumPanel panel (model);
    panel.setBounds (0, 0, bandWidth, bandHeight);
    panel.refresh (2);

    ASSERT_EQ (panel.getSides().size(), 2u);
    EXPECT_EQ (panel.getSides()[0].capacityStatus, 1);
    EXPECT_EQ (panel.getSides()[1].capacityStatus, 2);
    auto image = test::snapshot (panel);
    EXPECT_TRUE (test::writePng (image, "album-panel-six-tracks.png"));

    // Side lines under the title (16) and the boxes (24), 15 high: A long (warn), B over (fail).
    // Side A's findings take as many lines as its column needs; B follows them.
    const auto vinyl = columnContent (panel.vinylColumn());
    const juce::Rectangle<int> lineA (vinyl.getX(), vinyl.getY() + 40, vinyl.getWidth(), 15);
    const auto linesOfA = brokenLines (sideLine (panel.getSides()[0], 0, "18:00").text, tokens::mono (11.0f),
                                       vinyl.getWidth(), "   ")
                              .size();
    const juce::Rectangle<int> lineB = lineA.translated (0, 15 * linesOfA);
    EXPECT_GT (countNear (image, lineA, tokens::warn, 30), 20);
    EXPECT_EQ (countNear (image, lineA, tokens::fail, 30), 0);
    EXPECT_GT (countNear (image, lineB, tokens::fail, 30), 20);

    // The third track's tonal curve is drawn highlighted in the warn colour over the pale pass
    // curves of the others; with no track selected no curve is highlighted.
    const auto tonal = albumview::columnContent (albumview::columnsFor (panel.getLocalBounds()).tonal);
    EXPECT_EQ (panel.highlightedCurve(), 2);
    EXPECT_GT (countNear (image, tonal, tokens::warn, 30), 100);
    panel.refresh (-1);
    EXPECT_EQ (countNear (test::snapshot (panel), tonal, tokens::warn, 30), 0);
    panel.refresh (2);

    panel.getSidesBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_TRUE (test::writePng (test::snapshot (panel), "album-panel-four-sides.png"));

    // Under a Red Book profile with more than a CD holds.
    model.setProfile (profileNamed ("CD Red Book"));
    fill (model, { { "07 Bonus Session", 4830.0 - 2776.0, -15.0 } });
    panel.getSidesBox().setSelectedId (2, juce::sendNotificationSync);
    panel.refresh (6);
    EXPECT_TRUE (panel.getStats().overCd);
    const auto over = test::snapshot (panel);
    EXPECT_TRUE (test::writePng (over, "album-panel-redbook-over.png"));
    // The runtime line of the summary turns to the fail colour; under the earlier profile it
    // had none.
    const auto summary = albumview::summaryContent (albumview::columnsFor (panel.getLocalBounds()).summary);
    EXPECT_GT (countNear (over, summary, tokens::fail, 30), 20);
    EXPECT_EQ (countNear (image, summary, tokens::fail, 30), 0);

    // A full-HD window and a smaller one.
    panel.setBounds (0, 0, 1896, bandHeight);
    EXPECT_TRUE (test::writePng (test::snapshot (panel), "album-panel-full-hd.png"));
    panel.setBounds (0, 0, 976, bandHeight);
    EXPECT_TRUE (test::writePng (test::snapshot (panel), "album-panel-narrow.png"));
}

} // namespace
} // namespace kst::ui
