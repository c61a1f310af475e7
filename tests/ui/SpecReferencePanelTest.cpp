/*
 * Checks SpecReferencePanel, a panel with a close button over a scrolling sheet of titled sections
 * whose rows each hold a name, a value and a note. The tests read the rows through getSections,
 * the sheet height through bodyHeight and the column starts through the static columnsFor. They
 * then lay the panel out, reach its button and viewport with firstChildOf, and probe snapshots of
 * what it paints against the token colours, writing each snapshot to a PNG.
 */
#include "ui/SpecReferencePanel.h"
#include "ui/KestrovaLookAndFeel.h"
#include "ui/Tokens.h"

#include "MessagePump.h"
#include "UiTestUtils.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

using test::firstChildOf;

// The expected texts hold non-ASCII signs such as ± and ≤, so their bytes are read as UTF-8 before
// comparing.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The expected sheet is flattened in display order with each row's section title beside it. A row
// that is moved between sections, reordered or given a new title fails just like a changed text,
// and the two empty notes are expected as empty strings.
TEST (SpecReferencePanel, SheetHoldsFourSectionsOfNameValueNoteRows)
{
    const struct
    {
        const char* section;
        const char* name;
        const char* value;
        const char* note;
    } rows[] = {
        { "Loudness standards", "EBU R128", "-23.0 LUFS  (± 0.5 LU)", "true peak ≤ -1.0 dBTP; LRA reported" },
        { "Loudness standards", "ITU-R BS.1770-4", "K-weighted, gated", "abs -70 LUFS + rel -10 LU gating" },
        { "Loudness standards", "ATSC A/85", "-24 LKFS", "US broadcast (CALM Act)" },
        { "Delivery ceilings (this app's profiles)", "Apple Digital Masters", "≤ -1.0 dBTP", "24-bit source, codec-safe" },
        { "Delivery ceilings (this app's profiles)", "Streaming (transcode-safe)", "≤ -1.0 dBTP",
          "headroom for AAC/Opus overs" },
        { "Delivery ceilings (this app's profiles)", "CD (Red Book)", "≤ -0.1 dBFS",
          "no clipped runs; 16/44.1 advisory (dither at authoring)" },
        { "Delivery ceilings (this app's profiles)", "Digital Delivery / No-Clip", "≤ -0.1 dBFS",
          "sample peak; not transcode-safe" },
        { "Streaming loudness targets", "Spotify", "-14 LUFS", "-1 dBTP; loud/quiet modes vary" },
        { "Streaming loudness targets", "Apple Music", "-16 LUFS", "Sound Check normalization" },
        { "Streaming loudness targets", "YouTube", "-14 LUFS", "no positive gain applied" },
        { "Streaming loudness targets", "TIDAL", "-14 LUFS", "" },
        { "Streaming loudness targets", "Amazon Music", "-14 LUFS", "" },
        { "Rules of thumb", "Sample peak vs true peak", "TP ≥ sample peak", "inter-sample overs up to ~+3 dB" },
        { "Rules of thumb", "PLR (peak-to-loudness)", "higher = more dynamic",
          "= true peak - integrated loudness, in LU (AES TD1008)" },
        { "Rules of thumb", "Correlation", "+1 mono · 0 wide · -1 out-of-phase", "negative = mono-collapse risk" },
    };

    SpecReferencePanel panel;
    std::vector<std::pair<juce::String, SpecReferencePanel::Row>> actual;
    for (const auto& section : panel.getSections())
        for (const auto& row : section.rows)
            actual.emplace_back (section.title, row);

    // ASSERT rather than EXPECT, because the loop below indexes both arrays by the same i and
    // would read past the shorter one.
    ASSERT_EQ (actual.size(), std::size (rows));
    for (size_t i = 0; i < actual.size(); ++i)
    {
        SCOPED_TRACE (rows[i].name);
        EXPECT_EQ (actual[i].first, utf8 (rows[i].section));
        EXPECT_EQ (actual[i].second.label, utf8 (rows[i].name));
        EXPECT_EQ (actual[i].second.text, utf8 (rows[i].value));
        EXPECT_EQ (actual[i].second.note, utf8 (rows[i].note));
    }
    // The flattened check would still pass if one title were split over two adjacent sections;
    // this pins the count of sections at 4.
    EXPECT_EQ (panel.getSections().size(), 4u);
}

// 6, plus 32 for each of the 4 sections, plus 21 for each of the 15 rows.
TEST (SpecReferencePanel, BodyHeightIs449)
{
    SpecReferencePanel panel;
    // With the figures above, 6 + 128 + 315 = 449. The layout and drawing tests below rely on the
    // same 449, so adding a row or a section changes them too.
    EXPECT_EQ (panel.bodyHeight(), 449);
}

TEST (SpecReferencePanel, ColumnStartsFollowTheSheetWidth)
{
    // Together the cases pin the rule. valueX is 28 % of the width, truncated, then held between
    // 200 and 380. noteX is 55 % of the width, truncated, then held between valueX + 340 and 820.
    const struct
    {
        int width, valueX, noteX;
    } cases[] = {
        { 600, 200, 540 },  // 28 % is 168, raised to 200; 55 % is 330, raised to 200 + 340
        { 2000, 380, 820 }, // 560 limited to 380; 1100 limited to 820
        { 0, 200, 540 },    // nothing to lay out: the floors hold
        { 714, 200, 540 },  // 28 % is 199.92, truncated then raised
        { 1000, 280, 620 }, // 55 % (550) is less than 280 + 340
        { 1358, 380, 746 }, // 380.24 truncated to 380; 746.9 truncated
        { 1500, 380, 820 }, // 825 limited to 820
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto columns = SpecReferencePanel::columnsFor (c.width);
        EXPECT_EQ (columns.valueX, c.valueX);
        EXPECT_EQ (columns.noteX, c.noteX);
    }
}

TEST (SpecReferencePanel, LayoutAndCloseButton)
{
    SpecReferencePanel panel;
    panel.setBounds (0, 0, 1280, 600);
    auto* button = firstChildOf<juce::TextButton> (panel);
    auto* viewport = firstChildOf<juce::Viewport> (panel);
    ASSERT_NE (button, nullptr);
    ASSERT_NE (viewport, nullptr);

    // At 1280 × 600 the button sits 5 pixels in from the top and right edges (1255 + 20 = 1275).
    // The viewport is inset one pixel left, right and bottom and starts at y 31 below the header,
    // so 1 + 1278 + 1 = 1280 and 31 + 568 + 1 = 600.
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (1255, 5, 20, 20));
    EXPECT_EQ (viewport->getBounds(), juce::Rectangle<int> (1, 31, 1278, 568));
    // The content is shorter than the view: the sheet takes the view's height and nothing scrolls.
    auto* body = viewport->getViewedComponent();
    ASSERT_NE (body, nullptr);
    // The sheet's width is the view's width less the scroll bar's thickness, even while that bar
    // is hidden.
    EXPECT_EQ (body->getBounds(), juce::Rectangle<int> (0, 0, 1278 - viewport->getScrollBarThickness(), 568));
    EXPECT_FALSE (viewport->getVerticalScrollBar().isVisible());
    EXPECT_FALSE (viewport->getHorizontalScrollBar().isVisible());

    // A short panel scrolls the 449-pixel sheet vertically.
    panel.setSize (900, 300);
    // At 300 pixels the view is 268 tall, less than the sheet's own 449, so the sheet keeps 449
    // and the vertical bar appears. The horizontal bar stays hidden because the sheet's width
    // follows the view.
    EXPECT_EQ (body->getHeight(), 449);
    EXPECT_TRUE (viewport->getVerticalScrollBar().isVisible());
    EXPECT_FALSE (viewport->getHorizontalScrollBar().isVisible());

    EXPECT_EQ (button->getButtonText(), utf8 ("✕"));
    EXPECT_EQ (button->getTooltip(), "Close");
    EXPECT_FALSE (button->getMouseClickGrabsKeyboardFocus());

    // A click before onClose is set must do nothing. Dispatching runs anything that click posted,
    // so it cannot reach the handler set next and push the count to 2.
    button->triggerClick();
    test::dispatchPendingMessages();
    int closes = 0;
    panel.onClose = [&] { ++closes; };
    button->triggerClick();
    test::dispatchPendingMessages();
    EXPECT_EQ (closes, 1);
}

bool isInk (juce::Colour pixel)
{
    return test::channelDistance (pixel, tokens::bg) > 24;
}

// The first x at or after `from` in the row band [top, top + 21) that holds ink, or -1.
int firstInk (const juce::Image& image, int top, int from, int to)
{
    // Scans column by column, each column over the 21-pixel row band, so the result is the
    // leftmost inked column.
    for (int x = from; x < to; ++x)
        for (int y = top; y < top + 21; ++y)
            if (isInk (image.getPixelAt (x, y)))
                return x;
    return -1;
}

bool hasColourNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test::channelDistance (image.getPixelAt (x, y), colour) <= 40)
                return true;
    return false;
}

// Row tops on the sheet: sections start at 4, 99, 215 and 352; rows are 26 below a section's
// start and 21 apart.
TEST (SpecReferencePanel, DrawsValuesAndNotesAtTheirColumnsAndSkipsEmptyNotes)
{
    KestrovaLookAndFeel lnf;
    // The row tops follow the rule above. ebu is the first row of the first section (4 + 26 = 30)
    // and spotify the first of the third (215 + 26 = 241). tidal and amazon are that section's
    // fourth and fifth rows (241 + 63 = 304, 241 + 84 = 325).
    const int spotify = 241, tidal = 304, amazon = 325, ebu = 30;

    // A width of 600 puts both columns at their floors (200 and 540); 2000 puts them at their
    // ceilings (380 and 820).
    for (const int width : { 600, 2000 })
    {
        SCOPED_TRACE (width);
        SpecReferencePanel panel;
        panel.setBounds (0, 0, 1280, 600);
        auto* body = firstChildOf<juce::Viewport> (panel)->getViewedComponent();
        ASSERT_NE (body, nullptr);
        // The sheet is resized directly, past the viewport, so its columns follow the width under
        // test while its height stays 449.
        body->setSize (width, 449);
        const auto image = body->createComponentSnapshot (body->getLocalBounds(), true, 1.0f);
        ASSERT_TRUE (test::writePng (image, "spec_reference_body_" + juce::String (width) + ".png"));

        const auto columns = SpecReferencePanel::columnsFor (width);
        for (const int row : { ebu, spotify, tidal, amazon })
        {
            SCOPED_TRACE (row);
            // Nothing between the end of the name box and the value column; the value starts there.
            const int valueInk = firstInk (image, row, columns.valueX - 8, width);
            EXPECT_GE (valueInk, columns.valueX);
            EXPECT_LE (valueInk, columns.valueX + 4);
            EXPECT_TRUE (hasColourNear (image, { columns.valueX, row, 80, 21 }, tokens::pass));
        }
        for (const int row : { ebu, spotify })
        {
            SCOPED_TRACE (row);
            const int noteInk = firstInk (image, row, columns.noteX - 8, width);
            EXPECT_GE (noteInk, columns.noteX);
            EXPECT_LE (noteInk, columns.noteX + 4);
            EXPECT_TRUE (hasColourNear (image, { columns.noteX, row, 120, 21 }, tokens::textDim));
        }
        // An empty note leaves no ink anywhere from 8 pixels before the note column to the right
        // edge.
        EXPECT_EQ (firstInk (image, tidal, columns.noteX - 8, width), -1) << "TIDAL has no note";
        EXPECT_EQ (firstInk (image, amazon, columns.noteX - 8, width), -1) << "Amazon Music has no note";

        // Nothing is drawn below the last row (420 to 441).
        for (int y = 441; y < 449; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_FALSE (isInk (image.getPixelAt (x, y))) << x << "," << y;
    }
}

TEST (SpecReferencePanel, SnapshotOverTheTableArea)
{
    KestrovaLookAndFeel lnf;
    SpecReferencePanel panel;
    panel.setBounds (0, 0, 1280, 600);
    const auto image = test::snapshot (panel);
    ASSERT_TRUE (test::writePng (image, "spec_reference_panel_1280x600.png"));

    EXPECT_EQ (image.getPixelAt (600, 3), tokens::surfaceAlt) << "header strip";
    EXPECT_EQ (image.getPixelAt (600, 29), tokens::hairline) << "header bottom line";
    // y 590 lies below the sheet's 449 rows but inside its raised 568-pixel height, so the sheet's
    // background must fill it.
    EXPECT_EQ (image.getPixelAt (600, 590), tokens::bg) << "the sheet's background reaches the bottom";
    EXPECT_EQ (image.getPixelAt (0, 300), tokens::hairline) << "outline";

    // A narrow panel still keeps every text inside the sheet's right margin.
    panel.setSize (700, 500);
    // The panel is now 700 wide, so the sheet's width is under 714 and columnsFor keeps its floors
    // of 200 and 540.
    auto* body = firstChildOf<juce::Viewport> (panel)->getViewedComponent();
    const auto narrow = body->createComponentSnapshot (body->getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (test::writePng (test::snapshot (panel), "spec_reference_panel_700x500.png"));
    // Every pixel row must be free of ink in the sheet's last 14 columns, so text that starts at
    // the note column ends before that margin.
    for (int y = 0; y < narrow.getHeight(); ++y)
        for (int x = narrow.getWidth() - 14; x < narrow.getWidth(); ++x)
            ASSERT_FALSE (isInk (narrow.getPixelAt (x, y))) << x << "," << y;
}

} // namespace
} // namespace kst::ui
