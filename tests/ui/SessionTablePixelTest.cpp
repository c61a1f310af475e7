// Pixel probes on a rendered session table of six fixture tracks: a pass, a warn and a fail
// track, one with the engineer's verdict, one under analysis and the one being played.

#include "MessagePump.h"
#include "SessionTableFixtures.h"
#include "UiTestUtils.h"

#include "ui/KestrovaLookAndFeel.h"
#include "ui/SessionTable.h"
#include "ui/Tokens.h"

#include <gtest/gtest.h>

#include <array>

namespace kst::ui
{
namespace
{

using test::channelDistance;
using test::measure;
using test::trackAt;

// Colour the family dividers must match exactly, since it is probed with zero tolerance.
const juce::Colour kFamilyDivider { 0xFF35353Bu };
// Row and header heights match the table's layout, so rowTop (n) gives the y of row n's top edge
// in a snapshot.
constexpr int rowHeight = 32;
constexpr int headerHeight = 30;
// At 2000 wide every default column fits, and the 37 % progress bar ends at pixel 740.
constexpr int tableWidth = 2000;

class SessionTablePixelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::forgetColumnChoices();

        // Builds a record under "/masters/", lets the case fill in its facts, then appends it with
        // its row status without evaluating it. In order, rows 0 to 5 are pass, warn, fail, HOLD
        // verdict, analysing and playing.
        auto add = [this] (const char* name, Status status, auto&& setUp) {
            auto r = trackAt (juce::String ("/masters/") + name);
            setUp (r);
            test::addTrack (model, r, status);
        };
        add ("01 Opening Titles.wav", Status::pass, [] (TrackRecord& r) {
            measure (r, "lufs_i", -14.02, Status::pass);
            measure (r, "sample_peak_dbfs", -1.31, Status::pass);
            measure (r, "true_peak_dbtp", -1.02, Status::pass);
            measure (r, "rms_dbfs", -17.4);
            measure (r, "lra", 6.8);
            measure (r, "plr", 13.0, Status::pass);
            measure (r, "correlation_mean", 0.91);
            measure (r, "clipped_run_count", 0.0, Status::pass);
            measure (r, "bpm", 122.0);
            measure (r, "bpm_confidence", 0.9);
            r.metadata.set ("key", "A minor");
            r.metadata.set ("camelot", "8A");
            measure (r, "key_confidence", 0.8);
        });
        add ("02 Hot Single (Radio Edit).mp3", Status::warn, [] (TrackRecord& r) {
            // A lossy file declares no bit depth; a profile asking for 16 bits warns.
            r.file.bitDepthDeclared = 0;
            measure (r, "bit_depth_declared", 0.0, Status::warn);
            measure (r, "lufs_i", -8.9, Status::warn);
            measure (r, "sample_peak_dbfs", -0.05, Status::warn);
            measure (r, "true_peak_dbtp", 0.31, Status::warn);
            measure (r, "rms_dbfs", -10.2);
            measure (r, "clipped_run_count", 0.0, Status::pass);
            r.file.sampleRate = 48000.0;
        });
        add ("03 Broken Master.wav", Status::fail, [] (TrackRecord& r) {
            measure (r, "lufs_i", -7.2, Status::fail);
            measure (r, "true_peak_dbtp", 0.9, Status::fail);
            measure (r, "clipped_run_count", 5.0, Status::fail);
            r.file.bitDepthDeclared = 16;
            r.file.numChannels = 1;
        });
        add ("04 Signed Off.wav", Status::pass, [] (TrackRecord& r) {
            measure (r, "lufs_i", -13.5, Status::pass);
            measure (r, "rms_dbfs", -200.0); // digital silence reads -inf
            measure (r, "clipped_run_count", 0.0, Status::pass);
            r.verdict = Verdict::hold;
        });
        add ("05 Still Analysing.wav", Status::none, [] (TrackRecord& r) { r.file.durationSec = 0.0; });
        add ("06 Now Playing.wav", Status::pass, [] (TrackRecord& r) {
            measure (r, "lufs_i", -14.0, Status::pass);
            measure (r, "clipped_run_count", 0.0, Status::pass);
            measure (r, "bpm", 96.0);
            measure (r, "bpm_confidence", 0.0); // faint
            r.verdict = Verdict::pass;
        });

        table = std::make_unique<SessionTable> (model);
        // The menu launcher is replaced with one that does nothing, so opening a verdict menu
        // shows no popup. The test then ends it itself with verdictMenuClosed.
        table->launchMenu = [] (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)>) {};
        table->setLookAndFeel (&lnf);
        // The verdict column is shown whatever the default column set hides, so its pill can be
        // probed.
        table->getHeader().setColumnVisible (SessionTable::colVerdict, true);
        // The height holds the header and exactly six rows.
        table->setSize (tableWidth, headerHeight + rowHeight * 6);
        table->setVisible (true);
        table->refresh();
        // These marks are set after refresh: row 1 is selected, row 4 is 37 % through its
        // analysis, and row 5 is the row being played.
        table->reselectModelRows ({ 1 });
        table->setProgress ("/masters/05 Still Analysing.wav", 0.37f);
        table->setPlayingRow (5);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        // Detaches the look-and-feel so the table no longer points at it.
        table->setLookAndFeel (nullptr);
    }

    // Returns the cell's rectangle from the list box. The tests use it directly as coordinates in
    // the table's snapshot.
    juce::Rectangle<int> cell (int columnId, int row) const
    {
        return table->getListBox().getCellPosition (columnId, row, true);
    }

    static int rowTop (int row) { return headerHeight + rowHeight * row; }

    KestrovaLookAndFeel lnf;
    SessionModel model;
    std::unique_ptr<SessionTable> table;
};

// Passes when the pixel's channelDistance to the wanted colour is at most the tolerance, so a
// tolerance of 0 needs an exact match. On failure it prints both colours.
#define EXPECT_PIXEL_NEAR(image, x, y, colour, tolerance)                                                     \
    EXPECT_LE (channelDistance ((image).getPixelAt ((x), (y)), (colour)), (tolerance))                        \
        << "pixel (" << (x) << ", " << (y) << ") is " << (image).getPixelAt ((x), (y)).toDisplayString (true) \
        << ", wanted " << (colour).toDisplayString (true)

TEST_F (SessionTablePixelTest, RendersSixTracksWithTheirMarks)
{
    // The full image and its left and right halves are saved as PNGs, so a failed probe can be
    // inspected.
    const auto image = test::snapshot (*table);
    ASSERT_TRUE (test::writePng (image, "session-table.png"));
    ASSERT_TRUE (test::writePng (image.getClippedImage ({ 0, 0, 1000, image.getHeight() }), "session-table-left.png"));
    ASSERT_TRUE (test::writePng (image.getClippedImage ({ 1000, 0, 1000, image.getHeight() }), "session-table-right.png"));

    // Row 0 is an even row and is drawn on plain surface. Odd rows blend in a little text colour,
    // as the pill check below shows.
    const auto row0 = tokens::surface;

    {
        SCOPED_TRACE ("family dividers in the header and in an unmarked row");
        // For each of the six dividers, the probes cover the header, the top of row 0 and near the
        // bottom of row 3. Its neighbours at x - 1 and x + 1 must be row background, so each
        // divider is exactly one pixel wide.
        const auto dividers = table->familyDividerPositions();
        ASSERT_EQ (dividers.size(), 6u);
        for (const auto x : dividers)
        {
            EXPECT_PIXEL_NEAR (image, x, 12, kFamilyDivider, 0);
            EXPECT_PIXEL_NEAR (image, x, rowTop (0) + 3, kFamilyDivider, 0);
            EXPECT_PIXEL_NEAR (image, x, rowTop (3) + 30, kFamilyDivider, 0);
            EXPECT_PIXEL_NEAR (image, x - 1, rowTop (0) + 3, row0, 0);
            EXPECT_PIXEL_NEAR (image, x + 1, rowTop (0) + 3, row0, 0);
        }
    }

    {
        // The clips value "0" is narrow, so the mark takes its minimum width: x from right - 34 to
        // right - 11, which is 24 pixels ending 10 pixels from the cell edge. The probes at y - 1
        // and y + 2 must be background, so the mark is rows y and y + 1 only.
        SCOPED_TRACE ("status mark under a pass value: minimum 24 wide, 2 high, 3 up from the bottom");
        const auto c = cell (SessionTable::colClips, 0);
        // A pass mark is drawn as pass at 45 % over the row. The tolerance of 2 allows for
        // rounding in the blend.
        const auto mark = row0.overlaidWith (tokens::pass.withAlpha (0.45f));
        const auto y = c.getY() + rowHeight - 3;
        EXPECT_PIXEL_NEAR (image, c.getRight() - 10 - 24, y, mark, 2);
        EXPECT_PIXEL_NEAR (image, c.getRight() - 11, y + 1, mark, 2);
        EXPECT_PIXEL_NEAR (image, c.getRight() - 10 - 25, y, row0, 0);
        EXPECT_PIXEL_NEAR (image, c.getRight() - 10, y, row0, 0);
        EXPECT_PIXEL_NEAR (image, c.getRight() - 20, y - 1, row0, 0);
        EXPECT_PIXEL_NEAR (image, c.getRight() - 20, y + 2, row0, 0);
    }

    {
        SCOPED_TRACE ("status mark under a fail value with its unit spans number and unit");
        const auto c = cell (SessionTable::colLufs, 2);
        const auto y = c.getY() + rowHeight - 3;
        const auto rowBg = tokens::surface;
        // A fail mark is drawn in full fail colour, not blended like the pass mark.
        EXPECT_PIXEL_NEAR (image, c.getRight() - 11, y, tokens::fail, 0);
        EXPECT_PIXEL_NEAR (image, c.getRight() - 10 - 40, y, tokens::fail, 0); // "-7.20" + " LUFS" is wider than 40
        EXPECT_PIXEL_NEAR (image, c.getRight() - 10, y, rowBg, 0);
    }

    {
        SCOPED_TRACE ("no declared bit depth: a dash without unit, with its status mark");
        const auto c = cell (SessionTable::colBitDepth, 1);
        // A warn mark along the bottom of the bit-depth cell is at least 24 pixels long, even
        // though the cell shows only a dash.
        const auto mark = juce::Rectangle<int> (c.getX(), c.getY() + rowHeight - 3, c.getWidth(), 2);
        EXPECT_GE (test::pixelsNear (image, mark, tokens::warn, 0), 24);
        // The unit's place at the right edge stays empty.
        const auto unit = juce::Rectangle<int> (c.getRight() - 30, c.getY() + 8, 20, rowHeight - 16);
        // Where a unit would sit, no pixel comes within 60 of the dim text colour.
        EXPECT_EQ (test::pixelsNear (image, unit, tokens::textDim, 60), 0);
    }

    {
        SCOPED_TRACE ("a missing value has no mark");
        const auto c = cell (SessionTable::colLufs, 4);
        // The cell must start at or right of the progress bar's end, so the bar's tint cannot
        // reach the probed pixels.
        ASSERT_GE (c.getX(), 740); // right of the progress bar
        // Every probed pixel along the cell's lower edge is plain surface, so no mark is drawn.
        for (int x = c.getX() + 2; x < c.getRight() - 2; ++x)
            EXPECT_PIXEL_NEAR (image, x, c.getY() + rowHeight - 2, tokens::surface, 0);
    }

    {
        SCOPED_TRACE ("progress bar: 37 % of the row's width in pass at 10 %");
        const auto y = rowTop (4) + 2;
        // 2000 × 0.37 = 740, so columns 0 to 739 are tinted and 740 is not.
        const auto end = static_cast<int> (tableWidth * 0.37f);
        ASSERT_EQ (end, 740);
        const auto dividers = table->familyDividerPositions();
        // A divider at 739 or 740 would take the place of the bar's last or first untinted pixel,
        // so neither position may hold one.
        ASSERT_EQ (std::count (dividers.begin(), dividers.end(), end - 1), 0);
        ASSERT_EQ (std::count (dividers.begin(), dividers.end(), end), 0);
        EXPECT_PIXEL_NEAR (image, end - 1, y, tokens::surface.overlaidWith (tokens::pass.withAlpha (0.1f)), 1);
        EXPECT_PIXEL_NEAR (image, 100, y, tokens::surface.overlaidWith (tokens::pass.withAlpha (0.1f)), 1);
        EXPECT_PIXEL_NEAR (image, end, y, tokens::surface, 0);
    }

    {
        SCOPED_TRACE ("verdict pill: surfaceAlt face, warn text for HOLD, dim chevron");
        const auto c = cell (SessionTable::colVerdict, 3);
        // Row 3 is odd, so its background is surfaceAlt blended 2 % toward text. The pixel at x +
        // 2 lies outside the pill and shows that blend.
        const auto odd = tokens::surfaceAlt.interpolatedWith (tokens::text, 0.02f);
        EXPECT_PIXEL_NEAR (image, c.getX() + 8, c.getY() + 8, tokens::surfaceAlt, 0);
        EXPECT_PIXEL_NEAR (image, c.getX() + 2, c.getY() + 16, odd, 0); // outside the pill
        EXPECT_PIXEL_NEAR (image, c.getRight() - 15, c.getY() + 15, tokens::textDim, 8);

        // The HOLD text is found by counting pixels within 40 of warn in the pill's text area, so
        // the exact glyph shape does not matter.
        int warnPixels = 0;
        for (int x = c.getX() + 12; x < c.getX() + 50; ++x)
            for (int y = c.getY() + 8; y < c.getY() + 24; ++y)
                if (channelDistance (image.getPixelAt (x, y), tokens::warn) < 40)
                    ++warnPixels;
        EXPECT_GT (warnPixels, 10);
    }

    {
        SCOPED_TRACE ("playing row: warn wash, 4-pixel bar and outline");
        const auto top = rowTop (5);
        // The playing row has a 4-pixel warn bar at x 0 to 3. From x = 4 the row has a 22 % warn
        // wash, and a warn outline runs along its top, its bottom and the right edge of the table.
        EXPECT_PIXEL_NEAR (image, 0, top + 16, tokens::warn, 0);
        EXPECT_PIXEL_NEAR (image, 3, top + 16, tokens::warn, 0);
        const auto wash = tokens::surface.overlaidWith (tokens::warn.withAlpha (0.22f));
        EXPECT_PIXEL_NEAR (image, 4, top + 16, wash, 1);
        EXPECT_PIXEL_NEAR (image, 300, top, tokens::warn, 0);
        EXPECT_PIXEL_NEAR (image, 300, top + rowHeight - 1, tokens::warn, 0);
        EXPECT_PIXEL_NEAR (image, tableWidth - 1, top + 16, tokens::warn, 0);
        EXPECT_PIXEL_NEAR (image, 300, top + 3, wash, 1);
    }

    {
        SCOPED_TRACE ("selected row: selection fill, 3-pixel bar");
        const auto top = rowTop (1);
        // The selection bar is 3 pixels wide: x = 2 is warn and x = 3 is already selection fill.
        // The top edge at y = top is selection with warn at 30 % over it.
        EXPECT_PIXEL_NEAR (image, 2, top + 16, tokens::warn, 0);
        EXPECT_PIXEL_NEAR (image, 3, top + 16, tokens::selection, 0);
        EXPECT_PIXEL_NEAR (image, 300, top + 3, tokens::selection, 0);
        EXPECT_PIXEL_NEAR (image, 300, top, tokens::selection.overlaidWith (tokens::warn.withAlpha (0.3f)), 1);
    }

    {
        SCOPED_TRACE ("row number of a failing track in fail");
        const auto c = cell (SessionTable::colNumber, 2);
        // The failing track's row number has to show more than five pixels near the fail colour
        // somewhere in its cell.
        int failPixels = 0;
        for (int x = c.getX(); x < c.getRight(); ++x)
            for (int y = c.getY(); y < c.getBottom(); ++y)
                if (channelDistance (image.getPixelAt (x, y), tokens::fail) < 40)
                    ++failPixels;
        EXPECT_GT (failPixels, 5);
    }
}

TEST_F (SessionTablePixelTest, OpenVerdictPillHasAWarnOutline)
{
    const auto c = cell (SessionTable::colVerdict, 3);
    // The probe sits on the pill's top edge, where an outline would be drawn.
    const auto probe = juce::Point<int> (c.getX() + 30, c.getY() + 5); // on the pill's top edge

    const auto closed = test::snapshot (*table).getPixelAt (probe.x, probe.y);
    table->openVerdictMenu (3);
    const auto openImage = test::snapshot (*table);
    ASSERT_TRUE (test::writePng (openImage.getClippedImage ({ 1500, 0, 500, openImage.getHeight() }), "session-table-open-pill.png"));
    const auto open = openImage.getPixelAt (probe.x, probe.y);

    // With the menu open, the probed pixel is within 90 of warn. Closed, it is more than 150 away.
    EXPECT_LT (channelDistance (open, tokens::warn), 90) << open.toDisplayString (true);
    EXPECT_GT (channelDistance (closed, tokens::warn), 150) << closed.toDisplayString (true);

    // Ending the menu with result 0 must restore the exact closed pixel.
    table->verdictMenuClosed (0);
    EXPECT_EQ (test::snapshot (*table).getPixelAt (probe.x, probe.y), closed);
}

// A file that changed or went away since its analysis: its row says so under the name, in amber
// while the new analysis runs and in red when the row's audio cannot be had again, the name's
// tooltip tells it whole, and the values (of the old audio) step back. The mark goes when it is
// cleared or the row leaves.
TEST_F (SessionTablePixelTest, AChangedOrMissingFileSaysSoOnItsRow)
{
    const juce::String path = "/masters/01 Opening Titles.wav";
    const auto name = cell (SessionTable::colFilename, 0);
    // The band is 10 pixels high, 19 below the name cell's top and inset 6 on each side. It is
    // where the note is drawn.
    const auto noteArea = juce::Rectangle<int> (name.getX() + 6, name.getY() + 19, name.getWidth() - 12, 10);
    const auto lufs = cell (SessionTable::colLufs, 0);
    const auto unmarked = test::snapshot (*table);
    ASSERT_EQ (test::pixelsNear (unmarked, noteArea, tokens::warn, 60), 0);
    ASSERT_EQ (test::pixelsNear (unmarked, noteArea, tokens::fail, 60), 0);
    // Baseline count of bright text pixels in the LUFS value of row 0. A marked row must fall
    // below a quarter of it, and a cleared row must return to exactly this count.
    const auto brightValue = test::pixelsNear (unmarked, lufs, tokens::text, 40);
    ASSERT_GT (brightValue, 10);

    struct Case
    {
        SessionTable::FileMark mark;
        bool analysing;
        const char* note;
        juce::Colour colour;
        const char* tooltipStart;
        const char* shot;
    };
    const Case cases[] = {
        { SessionTable::FileMark::changed, true, "changed - analysing again", tokens::warn,
          "01 Opening Titles.wav changed since its analysis (bounced again, rewritten or touched) and is being analysed again",
          "analysing" },
        { SessionTable::FileMark::changed, false, "changed - could not be analysed", tokens::fail,
          "01 Opening Titles.wav changed since its analysis, and its new content could not be analysed", "unreadable" },
        { SessionTable::FileMark::missing, false, "missing - moved or deleted", tokens::fail,
          "/masters/01 Opening Titles.wav is no longer there", "missing" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        // setProgress at 0 marks the row as being analysed, and clearProgress marks it as not. The
        // note's wording and colour follow that together with the mark.
        if (c.analysing)
            table->setProgress (path, 0.0f);
        else
            table->clearProgress (path);
        table->setFileMark (path, c.mark);

        EXPECT_EQ (table->getFileMark (path), c.mark);
        EXPECT_EQ (table->fileMarkNote (path), c.note);
        EXPECT_TRUE (table->getCellTooltip (0, SessionTable::colFilename).startsWith (c.tooltipStart))
            << table->getCellTooltip (0, SessionTable::colFilename);
        // Only the marked row's filename has a tooltip. Row 1, which is unmarked, returns an empty
        // string.
        EXPECT_TRUE (table->getCellTooltip (1, SessionTable::colFilename).isEmpty());

        const auto image = test::snapshot (*table);
        ASSERT_TRUE (test::writePng (image.getClippedImage ({ 0, 0, 1000, rowTop (2) }),
                                     juce::String ("session-table-file-mark-") + c.shot + ".png"));
        EXPECT_GT (test::pixelsNear (image, noteArea, c.colour, 60), 20) << "no note under the name";
        EXPECT_LT (test::pixelsNear (image, lufs, tokens::text, 40), brightValue / 4) << "the old values are not dimmed";
    }

    table->clearProgress (path);
    table->setFileMark (path, SessionTable::FileMark::none);
    EXPECT_TRUE (table->fileMarkNote (path).isEmpty());
    EXPECT_TRUE (table->getCellTooltip (0, SessionTable::colFilename).isEmpty());
    const auto cleared = test::snapshot (*table);
    EXPECT_EQ (test::pixelsNear (cleared, noteArea, tokens::fail, 60), 0);
    EXPECT_EQ (test::pixelsNear (cleared, lufs, tokens::text, 40), brightValue);

    // A marked row that leaves the session takes its mark with it.
    table->setFileMark (path, SessionTable::FileMark::changed);
    // The track and its status are removed in the same step, so the two model vectors keep the
    // same length before the refresh.
    model.tracks.erase (model.tracks.begin());
    model.statuses.erase (model.statuses.begin());
    table->refresh();
    EXPECT_EQ (table->getFileMark (path), SessionTable::FileMark::none);
}

TEST_F (SessionTablePixelTest, DropIndicatorMarksTheGap)
{
    // The drag description names row 0 as the dragged row. A point 3 pixels into row 2 gives
    // insert index 2.
    table->itemDragMove ({ "kst::rowdrag:0", nullptr, { 300, rowTop (2) + 3 } });
    ASSERT_EQ (table->getDropInsertIndex(), 2);
    auto image = test::snapshot (*table);
    // The indicator is exactly the two pixel rows at the top of row 2.
    EXPECT_PIXEL_NEAR (image, 300, rowTop (2), tokens::warn, 0);
    EXPECT_PIXEL_NEAR (image, 300, rowTop (2) + 1, tokens::warn, 0);
    EXPECT_NE (image.getPixelAt (300, rowTop (2) + 2), tokens::warn);

    // Past the last row: the bottom two pixels of the last row.
    table->itemDragMove ({ "kst::rowdrag:0", nullptr, { 300, rowTop (6) - 2 } });
    ASSERT_EQ (table->getDropInsertIndex(), 6);
    image = test::snapshot (*table);
    EXPECT_PIXEL_NEAR (image, 300, rowTop (6) - 1, tokens::warn, 0);
    EXPECT_PIXEL_NEAR (image, 300, rowTop (6) - 2, tokens::warn, 0);

    // Leaving the drag removes the indicator, so the pixel goes back to surface.
    table->itemDragExit ({ "kst::rowdrag:0", nullptr, {} });
    image = test::snapshot (*table);
    EXPECT_PIXEL_NEAR (image, 300, rowTop (2) + 1, tokens::surface, 0);
}

// At the widths a window can have, each row's name and its whole rating are in view together:
// the measurements give way and then scroll under a bar of their own, a column at a time, while
// "#", "Filename", "Status" and "Verdict" stay. The rating words are drawn whole (as many pixels
// of their colours as in a list wide enough for every column).
TEST_F (SessionTablePixelTest, TheNameAndTheWholeRatingStayInViewAtEveryWidth)
{
    // Counts the pixels near each rating colour in three places: the fail status of row 2, the
    // warn status of row 1 and row 3's HOLD pill. Each count must match the count at full width
    // exactly.
    const auto ratingPixels = [this] (const juce::Image& image) {
        // "FAIL" of the failing track, "WARN" of the warning one, the "HOLD" verdict pill.
        return std::array<int, 3> { test::pixelsNear (image, cell (SessionTable::colStatus, 2), tokens::fail, 40),
                                    test::pixelsNear (image, cell (SessionTable::colStatus, 1), tokens::warn, 40),
                                    test::pixelsNear (image, cell (SessionTable::colVerdict, 3), tokens::warn, 40) };
    };
    // The baseline is taken at 2000 wide, where every column fits, and each count must exceed 20.
    table->setSize (tableWidth, headerHeight + rowHeight * 8);
    const auto whole = ratingPixels (test::snapshot (*table));
    for (const auto n : whole)
        ASSERT_GT (n, 20);

    struct Case
    {
        const char* name;
        int width;
        bool verdict;
        bool scrolls;
    };
    // At 1900 the verdict column fits without scrolling, and at 1340 the columns fit only with the
    // verdict hidden. At 1250 and below the measurements scroll either way.
    const Case cases[] = {
        { "a 1920 window, verdict shown", 1900, true, false },
        { "a 1366 window", 1340, false, false },
        { "a 1280 window", 1250, false, true },
        { "a 1280 window, verdict shown", 1250, true, true },
        { "a 1024 window", 996, false, true },
        { "a 1024 window, verdict shown", 996, true, true },
        { "the smallest window", 700, false, true },
        { "the smallest window, verdict shown", 700, true, true },
    };
    auto& header = table->getHeader();
    auto& list = table->getListBox();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        header.setColumnVisible (SessionTable::colVerdict, c.verdict);
        table->setSize (c.width, headerHeight + rowHeight * 8);
        test::dispatchPendingMessages(); // the header reports shown columns and new widths later
        EXPECT_EQ (table->measurementsScroll(), c.scrolls);
        EXPECT_EQ (table->getMeasureScrollBar().isVisible(), c.scrolls);
        // The list's own horizontal bar never appears. Only the measurement bar scrolls.
        EXPECT_FALSE (list.getHorizontalScrollBar().isVisible());

        // Both ends of the measurements: the name and the rating never move.
        for (const int scroll : { 0, 100 })
        {
            SCOPED_TRACE (scroll == 0 ? "measurements from the first" : "scrolled to the last");
            // Scrolling by 100 goes past the end, and the window then shows the last measurements,
            // as in the column-window case with a start past the end.
            table->scrollMeasurements (scroll);
            test::dispatchPendingMessages();
            // The list's viewport never moves sideways, which keeps the pinned columns on screen.
            EXPECT_EQ (list.getViewport()->getViewPositionX(), 0);
            std::vector<int> pinned { SessionTable::colNumber, SessionTable::colFilename, SessionTable::colStatus };
            if (c.verdict)
                pinned.push_back (SessionTable::colVerdict);
            for (const auto id : pinned)
            {
                SCOPED_TRACE (id);
                const auto area = header.getColumnPosition (header.getIndexOfColumnId (id, true));
                EXPECT_GE (area.getX(), 0);
                EXPECT_LE (area.getRight(), list.getVisibleRowWidth());
            }
            // At every width, Filename keeps at least its 140 minimum and Status keeps exactly 80.
            EXPECT_GE (header.getColumnWidth (SessionTable::colFilename), 140);
            EXPECT_EQ (header.getColumnWidth (SessionTable::colStatus), 80);

            const auto image = test::snapshot (*table);
            const auto drawn = ratingPixels (image);
            EXPECT_EQ (drawn[0], whole[0]);
            EXPECT_EQ (drawn[1], whole[1]);
            if (c.verdict)
                EXPECT_EQ (drawn[2], whole[2]);
            if (scroll == 0)
                ASSERT_TRUE (test::writePng (image, juce::String ("session-table-") + juce::String (c.width)
                                                        + (c.verdict ? "-verdict" : "") + ".png"));
        }

        // Scrolled to the end, the last measurement ("Key") is in view whole; back at the
        // start, the first ("Length").
        EXPECT_GT (header.getColumnWidth (SessionTable::colKey), 0);
        EXPECT_LE (header.getColumnPosition (header.getIndexOfColumnId (SessionTable::colKey, true)).getRight(),
                   list.getVisibleRowWidth());
        // Scrolling by -100 clamps back to the first measurement column, index 0.
        table->scrollMeasurements (-100);
        EXPECT_EQ (table->getFirstMeasureColumn(), 0);
        EXPECT_GT (header.getColumnWidth (SessionTable::colLength), 0);
    }
}

// The window's rules as a table: (wanted widths, room, first) -> widths.
TEST (SessionTableColumnWindow, PinnedColumnsStayAndTheMeasurementsShowWholeFromTheirFirst)
{
    using T = SessionTable;
    // Three measurements sit between the pinned #, Filename and Status. Their wanted widths sum to
    // 480 with 270 pinned, so the measurements get available - 270.
    const std::vector<int> ids { T::colNumber, T::colFilename, T::colLength, T::colLufs, T::colTruePeak, T::colStatus };
    const std::vector<int> wanted { 40, 150, 60, 80, 70, 80 }; // 480 in all, 270 pinned
    struct Case
    {
        const char* name;
        int available, first;
        bool growFilename;
        std::vector<int> widths;
        int shownFirst, shown;
    };
    // With 420 room, 150 is left for the measurements. Starting at 0, 60 + 80 = 140 fits but
    // adding 70 does not, so two are shown and the leftover 10 stays unused. At 430 with
    // growFilename, the leftover 20 goes to Filename (150 → 170). Start 7 becomes 1, where 80 + 70
    // = 150 fits. A start of 3 becomes 0 when all fit. With 300 room, 30 is left, none of the
    // three fits, and only the pinned columns keep a width.
    const Case cases[] = {
        { "everything fits", 480, 3, true, wanted, 0, 3 },
        { "two measurements fit", 420, 0, false, { 40, 150, 60, 80, 0, 80 }, 0, 2 },
        { "the first scrolled by one", 420, 1, false, { 40, 150, 0, 80, 70, 80 }, 1, 2 },
        { "a start past the end shows the last ones", 420, 7, false, { 40, 150, 0, 80, 70, 80 }, 1, 2 },
        { "the room left widens the name", 430, 0, true, { 40, 170, 60, 80, 0, 80 }, 0, 2 },
        { "one fits", 360, 1, false, { 40, 150, 0, 80, 0, 80 }, 1, 1 },
        { "none fits: only the pinned columns", 300, 0, false, { 40, 150, 0, 0, 0, 80 }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto window = T::windowColumns (ids, wanted, c.available, c.first, c.growFilename);
        EXPECT_EQ (window.widths, c.widths);
        EXPECT_EQ (window.first, c.shownFirst);
        EXPECT_EQ (window.shown, c.shown);
        // scrolling is 3, one for each measurement column.
        EXPECT_EQ (window.scrolling, 3);
    }
}

} // namespace
} // namespace kst::ui
