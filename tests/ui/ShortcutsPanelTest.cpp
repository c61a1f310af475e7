/*
 * Checks ShortcutsPanel, the sheet of shortcuts shown over the table area, from outside through
 * its public members and child components. Key rows are handed over with setKeyRows, then read
 * back through getSections() and bodyHeight() to check the section order, the row order and the
 * sheet height. The panel is then resized and snapshotted, and probed at chosen pixels. Those
 * probes check the close button and viewport bounds, the scroll bars, the painted header and
 * outline, the glyph fallback in the marker-shapes row, and the clipping of long descriptions on a
 * narrow sheet.
 */
#include "ui/ShortcutsPanel.h"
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

// The tables hold non-ASCII characters (dashes, arrows, Ø, marker shapes), so both expected and
// actual texts go through fromUTF8; comparing against a plain char* conversion would not match
// those characters.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** Key rows as the window hands them over (its command table builds them), in their order. */
std::vector<ShortcutsPanel::KeyRow> sampleKeyRows()
{
    // Sections are named by the panel's own constants, so these rows land in whatever titles those
    // constants hold; the order of the table is the order the panel is expected to keep.
    const struct
    {
        const char* section;
        const char* key;
        const char* description;
    } rows[] = {
        { ShortcutsPanel::transport, "Space", "Play / pause" },
        { ShortcutsPanel::transport, "L", "Loop the current track" },
        { ShortcutsPanel::transport, "M", "MONO — listen to the sum (L+R)" },
        { ShortcutsPanel::transport, "D", "L-R — listen to the difference (side / sum-diff)" },
        { ShortcutsPanel::transport, "P", "Ø — polarity flip (invert both channels)" },
        { ShortcutsPanel::transport, "X", "SWAP — exchange left and right" },
        { ShortcutsPanel::transport, "C", "AAC codec A/B — flip to the decoded AAC and back, in place" },
        { ShortcutsPanel::sessionList, "↑ / ↓", "Previous / next track" },
        { ShortcutsPanel::sessionList, "Ctrl+A", "Select all tracks" },
        { ShortcutsPanel::sessionList, "Delete / Backspace", "Remove the selected tracks" },
        { ShortcutsPanel::sessionList, "Return", "Mark the selected track PASS" },
        { ShortcutsPanel::sessionList, "F", "Mark the selected track FAIL" },
        { ShortcutsPanel::sessionList, "1 - 5", "Switch spec profile" },
        { ShortcutsPanel::waveformInspector, "← / →", "Jump to previous / next issue marker" },
        { ShortcutsPanel::views, "A", "Album view: loudness, gaps, vinyl planner (sides / size / speed)" },
        { ShortcutsPanel::views, "Esc", "Main file view (closes album / specs / this panel)" },
        { ShortcutsPanel::views, "? / F1", "This list" },
    };
    std::vector<ShortcutsPanel::KeyRow> keyRows;
    // Each row becomes a KeyRow of section plus label and text, with its third member left empty.
    for (const auto& row : rows)
        keyRows.push_back ({ row.section, { utf8 (row.key), utf8 (row.description), {} } });
    return keyRows;
}

/** A panel showing the sample keys. */
struct KeyedPanel : ShortcutsPanel
{
    // Setting the keys in the constructor gives every test a panel that already holds all 17
    // sample keys before it is laid out.
    KeyedPanel() { setKeyRows (sampleKeyRows()); }
};

// Each section holds the keys handed over first, in their order, then its fixed rows of gestures
// and features; the fixed text speaks of this platform (Ctrl, a file manager).
TEST (ShortcutsPanel, SheetPutsTheKeysHandedOverBeforeEachSectionsFixedRows)
{
    // 47 rows in sheet order. Transport has 7 keys and no fixed rows, Session list has 6 keys and
    // 2 fixed rows, and Waveform inspector has 1 key and 7 fixed rows. Compare has 5 fixed rows,
    // Meters 4, and Import 5. Views has 3 keys and 7 fixed rows.
    const struct
    {
        const char* section;
        const char* key;
        const char* description;
    } rows[] = {
        { "Transport", "Space", "Play / pause" },
        { "Transport", "L", "Loop the current track" },
        { "Transport", "M", "MONO — listen to the sum (L+R)" },
        { "Transport", "D", "L-R — listen to the difference (side / sum-diff)" },
        { "Transport", "P", "Ø — polarity flip (invert both channels)" },
        { "Transport", "X", "SWAP — exchange left and right" },
        { "Transport", "C", "AAC codec A/B — flip to the decoded AAC and back, in place" },
        { "Session list", "↑ / ↓", "Previous / next track" },
        { "Session list", "Ctrl+A", "Select all tracks" },
        { "Session list", "Delete / Backspace", "Remove the selected tracks" },
        { "Session list", "Return", "Mark the selected track PASS" },
        { "Session list", "F", "Mark the selected track FAIL" },
        { "Session list", "1 - 5", "Switch spec profile" },
        { "Session list", "Drag a row", "Reorder tracks (clears any active sort)" },
        { "Session list", "Click Verdict cell", "Set your sign-off: PASS / FIX / HOLD / FAIL (persists by audio)" },
        { "Waveform inspector", "← / →", "Jump to previous / next issue marker" },
        { "Waveform inspector", "Click a marker", "Seek there with 1 s pre-roll (hover for details)" },
        { "Waveform inspector", "Click / drag", "Seek / pan" },
        { "Waveform inspector", "Mouse wheel", "Zoom" },
        { "Waveform inspector", "Double-click", "Reset zoom to the whole track" },
        { "Waveform inspector", "Marker shapes", "▲ clip/over   ● click   ■ dropout   ▬ silence   | hum/DC" },
        { "Waveform inspector", "Amber curve (bottom)", "Momentary loudness over time (the loudness lane)" },
        { "Waveform inspector", "SPECTRO button",
          "Spectrogram: hum = horizontal lines, clicks = vertical stripes, lossy = ceiling near 16-20 kHz" },
        { "Compare (A/B/C at master level)", "1. Select 2-3 tracks", "Ctrl-click or Shift-click the tracks to compare" },
        { "Compare (A/B/C at master level)", "2. Click A/B", "Starts comparing; click again to cycle A / B / C" },
        { "Compare (A/B/C at master level)", "Lit letter / amber row",
          "Shows the track you are HEARING - every one at its own master level" },
        { "Compare (A/B/C at master level)", "Click any row", "Exits the comparison" },
        { "Compare (A/B/C at master level)", "Drop a file on a row", "Null / diff that file against the row" },
        { "Meters (bottom right)", "Click TP / PEAK", "Switch the peak meter: true peak (dBTP) vs digital peak (dBFS)" },
        { "Meters (bottom right)", "Red / amber line", "The active profile's peak ceiling for that metric" },
        { "Meters (bottom right)", "White tick (LUFS bars)",
          "The track's analysed integrated loudness (playback-adjusted for mono)" },
        { "Meters (bottom right)", "Numbers vs bars", "Numbers = the track's analysed values; bars = live playback" },
        { "Import, data & files", "Drag / Open With",
          "Drop files or folders on the window, or open them with Kestrova from a file manager" },
        { "Import, data & files", "REPORT button", "Writes one client-ready PDF and opens it" },
        { "Import, data & files", "Verdicts persist", "Stored by audio fingerprint - re-imports recall your ruling" },
        { "Import, data & files", "Spec profiles", "Profiles and platform targets are adjustable - tune thresholds freely" },
        { "Import, data & files", "Manual", "Help > Kestrova Manual - the full reference, bundled with the app" },
        { "Views", "A", "Album view: loudness, gaps, vinyl planner (sides / size / speed)" },
        { "Views", "Esc", "Main file view (closes album / specs / this panel)" },
        { "Views", "? / F1", "This list" },
        { "Views", "ALBUM button", "Album view: loudness, gaps, vinyl planner (sides / size / speed)" },
        { "Views", "SPECS button", "Delivery reference (EBU R128 / BS.1770 / platform targets)" },
        { "Views", "COLUMNS button", "Show / hide table columns (persists)" },
        { "Views", "Drag a header edge", "Resize that column (↔ cursor shows the grab zone)" },
        { "Views", "Drag a header body", "Move the column to reorder; plain click sorts" },
        { "Views", "Hover a column header", "Explains that measurement (standard, unit, how to read it)" },
        { "Views", "Normalization Preview", "Audition at a platform's normalized playback level" },
    };

    KeyedPanel panel;
    // Flattening every section into one list of (title, label, text) makes an order difference
    // show up at a single index rather than as a section mismatch.
    std::vector<std::tuple<juce::String, juce::String, juce::String>> actual;
    for (const auto& section : panel.getSections())
        for (const auto& row : section.rows)
            actual.emplace_back (section.title, row.label, row.text);

    // ASSERT rather than EXPECT, because the loop below indexes rows[i] by the actual size.
    ASSERT_EQ (actual.size(), std::size (rows));
    for (size_t i = 0; i < actual.size(); ++i)
    {
        // The trace names the index and key, so a failure points straight at the row that differs.
        SCOPED_TRACE ("row " + std::to_string (i) + ": " + rows[i].key);
        EXPECT_EQ (std::get<0> (actual[i]), utf8 (rows[i].section));
        EXPECT_EQ (std::get<1> (actual[i]), utf8 (rows[i].key));
        EXPECT_EQ (std::get<2> (actual[i]), utf8 (rows[i].description));
        // Each label and text is checked against a list of terms from another platform; any hit
        // fails with that term in the trace.
        for (const char* elsewhere : { "Cmd", "Finder", "Option-", "\xe2\x8c\x98" }) // ⌘
        {
            SCOPED_TRACE (elsewhere);
            EXPECT_FALSE (std::get<1> (actual[i]).contains (utf8 (elsewhere)));
            EXPECT_FALSE (std::get<2> (actual[i]).contains (utf8 (elsewhere)));
        }
    }
    // The sample keys name only sections the sheet already has, so no extra section is appended.
    EXPECT_EQ (panel.getSections().size(), 7u);
}

// Before any keys arrive a section without fixed rows is left out; a key row naming a section the
// sheet does not have gets that section after the others; new keys replace the earlier ones.
TEST (ShortcutsPanel, KeyRowsFillTheirSectionsAndReplaceEarlierOnes)
{
    // A panel with no keys handed over, showing only its fixed rows.
    ShortcutsPanel panel;
    // The lambda sums up each section as its title and row count, so the whole layout compares as
    // one string.
    const auto titles = [&panel] {
        juce::StringArray result;
        for (const auto& section : panel.getSections())
            result.add (section.title + " " + juce::String (section.rows.size()));
        return result.joinIntoString (", ");
    };
    // Transport has no fixed rows and so is absent; the other 6 sections hold 2 + 7 + 5 + 4 + 5 +
    // 7 = 30 fixed rows.
    EXPECT_EQ (titles(), "Session list 2, Waveform inspector 7, Compare (A/B/C at master level) 5, "
                         "Meters (bottom right) 4, Import, data & files 5, Views 7");
    // 6 + 192 + 630 = 828, the same formula as with keys but for 6 sections and 30 rows.
    EXPECT_EQ (panel.bodyHeight(), 6 + 6 * 32 + 30 * 21);

    // An unknown section named twice with a known one in between: the test expects the known key
    // at the front of Transport and one appended section holding both unknown keys.
    panel.setKeyRows ({ { "Elsewhere", { "Z", "A key of its own", {} } },
                        { ShortcutsPanel::transport, { "Space", "Play / pause", {} } },
                        { "Elsewhere", { "Y", "Another", {} } } });
    EXPECT_EQ (titles(), "Transport 1, Session list 2, Waveform inspector 7, Compare (A/B/C at master level) 5, "
                         "Meters (bottom right) 4, Import, data & files 5, Views 7, Elsewhere 2");
    // Within the appended section the rows keep the order they were handed over in: Z first, then
    // Y.
    EXPECT_EQ (panel.getSections().back().rows[1].label, "Y");

    // A second call replaces the first one's keys, so Elsewhere disappears and Transport holds the
    // 7 sample keys, giving 7 sections and 1217 pixels.
    panel.setKeyRows (sampleKeyRows());
    EXPECT_EQ (panel.getSections().size(), 7u);
    EXPECT_EQ (panel.bodyHeight(), 1217);
}

// 6, plus 32 for each of the 7 sections, plus 21 for each of the 47 rows.
TEST (ShortcutsPanel, BodyHeightCoversEverySectionAndRow)
{
    KeyedPanel panel;
    // 6 + 224 + 987 = 1217.
    EXPECT_EQ (panel.bodyHeight(), 6 + 7 * 32 + 21 * 47);
    EXPECT_EQ (panel.bodyHeight(), 1217);

    // Handing keys over to a panel already laid out grows its sheet.
    ShortcutsPanel later;
    // Laid out before any keys arrive, the body has the key-less height of 828.
    later.setBounds (0, 0, 1280, 600);
    auto* body = firstChildOf<juce::Viewport> (later)->getViewedComponent();
    ASSERT_NE (body, nullptr);
    EXPECT_EQ (body->getHeight(), 828);
    // No further setBounds: the body must grow from 828 to 1217 on setKeyRows alone.
    later.setKeyRows (sampleKeyRows());
    EXPECT_EQ (body->getHeight(), 1217);
}

TEST (ShortcutsPanel, LayoutForPanelSizes)
{
    // Each case gives the panel size and the expected bounds. The button is inset 5 from the top
    // and right, e.g. 1280 - 5 - 20 = 1255, and shrinks to 10 high in a 20-pixel header and 14
    // wide at 24. The viewport sits inside a 1-pixel outline below a 30-pixel header, e.g. 600 -
    // 31 - 1 = 568, and clamps to 0 high when the panel is shorter.
    const struct
    {
        const char* name;
        int width, height;
        juce::Rectangle<int> closeButton, viewport;
        bool scrolls;
    } cases[] = {
        { "table area", 1280, 600, { 1255, 5, 20, 20 }, { 1, 31, 1278, 568 }, true },
        { "taller than the content", 900, 1400, { 875, 5, 20, 20 }, { 1, 31, 898, 1368 }, false },
        { "short header", 500, 20, { 475, 5, 20, 10 }, { 1, 21, 498, 0 }, true },
        { "narrower than the button box", 24, 300, { 5, 5, 14, 20 }, { 1, 31, 22, 268 }, true },
        { "empty", 0, 0, { 5, 5, 0, 0 }, { 1, 1, 0, 0 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyedPanel panel;
        panel.setBounds (0, 0, 640, 480); // a new component is 0 x 0: resize from another size
        panel.setBounds (0, 0, c.width, c.height);

        auto* button = firstChildOf<juce::TextButton> (panel);
        auto* viewport = firstChildOf<juce::Viewport> (panel);
        ASSERT_NE (button, nullptr);
        ASSERT_NE (viewport, nullptr);
        EXPECT_EQ (button->getBounds(), c.closeButton);
        EXPECT_EQ (viewport->getBounds(), c.viewport);

        auto* body = viewport->getViewedComponent();
        ASSERT_NE (body, nullptr);
        // The body is always narrower than the viewport by the scroll bar's thickness, even in the
        // tall case where no bar shows, and never below 0 wide.
        EXPECT_EQ (body->getWidth(), std::max (c.viewport.getWidth() - viewport->getScrollBarThickness(), 0));
        // The body is at least as tall as the content (1217) and stretches to fill a taller
        // viewport, as in the 1368-pixel case.
        EXPECT_EQ (body->getHeight(), std::max (1217, c.viewport.getHeight()));

        EXPECT_FALSE (viewport->isHorizontalScrollBarShown());
        EXPECT_FALSE (viewport->getHorizontalScrollBar().isVisible());
        // With a zero-height viewport the vertical bar's visibility is left unchecked.
        if (c.viewport.getHeight() > 0)
        {
            EXPECT_EQ (viewport->getVerticalScrollBar().isVisible(), c.scrolls);
        }
    }
}

TEST (ShortcutsPanel, CloseButtonCallsOnCloseWithoutTakingFocus)
{
    ShortcutsPanel panel;
    panel.setBounds (0, 0, 800, 400);
    auto* button = firstChildOf<juce::TextButton> (panel);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButtonText(), utf8 ("✕"));
    EXPECT_EQ (button->getTooltip(), "Close (? toggles)");
    // A click leaves keyboard focus where it was, so the keys listed on the sheet keep reaching
    // the focused component.
    EXPECT_FALSE (button->getMouseClickGrabsKeyboardFocus());
    EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), tokens::surface);
    EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), tokens::textDim);

    // Without a handler a click does nothing.
    button->triggerClick();
    // triggerClick delivers its click through the message queue, so pending messages must be
    // pumped before the outcome can be seen.
    test::dispatchPendingMessages();

    int closes = 0;
    // onClose is read at click time, so a handler set after construction is called.
    panel.onClose = [&] { ++closes; };
    button->triggerClick();
    test::dispatchPendingMessages();
    EXPECT_EQ (closes, 1);
}

// Probes in sheet coordinates of the first section: title box 4..24, rule at y 27, first row 30..51.
TEST (ShortcutsPanel, PaintsHeaderAndSheetAndSnapshotOverTheTableArea)
{
    // The look-and-feel object stays alive for the whole test, across both snapshots.
    KestrovaLookAndFeel lnf;
    KeyedPanel panel;
    panel.setBounds (0, 0, 1280, 600);

    const auto image = test::snapshot (panel);
    ASSERT_TRUE (test::writePng (image, "shortcuts_panel_1280x600.png"));

    // Probes in panel coordinates. Column 0 and pixel (1279, 599) fall on the 1-pixel outline, y 3
    // on the header strip and y 29 on the header's last line. y 58 is the viewport top, 31, plus
    // the rule at sheet y 27. x 8 falls in the sheet's left margin.
    EXPECT_EQ (image.getPixelAt (0, 300), tokens::hairline) << "outline";
    EXPECT_EQ (image.getPixelAt (600, 3), tokens::surfaceAlt) << "header strip";
    EXPECT_EQ (image.getPixelAt (600, 29), tokens::hairline) << "header bottom line";
    EXPECT_EQ (image.getPixelAt (600, 31 + 27), tokens::hairline) << "rule under the first title";
    EXPECT_EQ (image.getPixelAt (8, 300), tokens::bg) << "sheet margin";
    EXPECT_EQ (image.getPixelAt (1279, 599), tokens::hairline) << "outline";

    // Scrolled to the end, the last section is in view and nothing is drawn past the content.
    auto* viewport = firstChildOf<juce::Viewport> (panel);
    ASSERT_NE (viewport, nullptr);
    // An out-of-range position is clamped to the last full page: 1217 - 568 = 649.
    viewport->setViewPosition (0, 10000);
    EXPECT_EQ (viewport->getViewPositionY(), 1217 - viewport->getHeight());
    ASSERT_TRUE (test::writePng (test::snapshot (panel), "shortcuts_panel_1280x600_scrolled.png"));
}

// The label face has no U+25AC (the silence marker's bar) and would draw its missing-glyph box
// there; the row takes that character from another face instead.
TEST (ShortcutsPanel, MarkerShapesRowDrawsNoMissingGlyphBox)
{
    KestrovaLookAndFeel lnf;
    KeyedPanel panel;
    // 1300 high gives a 1268-pixel viewport, so the body is 1268 tall and the whole sheet fits in
    // one snapshot.
    panel.setBounds (0, 0, 1280, 1300);
    auto* body = firstChildOf<juce::Viewport> (panel)->getViewedComponent();
    ASSERT_NE (body, nullptr);
    const auto sheet = body->createComponentSnapshot (body->getLocalBounds(), true, 1.0f);

    // Transport (7 rows) and Session list (8 rows) come first: the inspector section starts at
    // 4 + 32 + 147 + 32 + 168 = 383, its sixth row at 383 + 26 + 5 * 21 = 514.
    const juce::Rectangle<int> row (215, 514, 400, 21);
    // Section 2 is the Waveform inspector, and its row 5 is Marker shapes, after the key and four
    // click and wheel rows.
    const auto& rowText = panel.getSections()[2].rows[5].text;
    ASSERT_TRUE (rowText.containsChar (0x25AC));

    // The same text as the face alone draws it, box included.
    juce::Image plain (juce::Image::ARGB, row.getWidth(), row.getHeight(), true);
    {
        juce::Graphics g (plain);
        g.fillAll (tokens::bg);
        g.setColour (tokens::textDim);
        g.setFont (tokens::label (11.5f, false));
        g.drawText (rowText, plain.getBounds(), juce::Justification::centredLeft, true);
    }
    const auto drawn = sheet.getClippedImage (row);
    // Only pixels whose channel distance exceeds 24 count, so small differences from antialiasing
    // do not add up to a pass.
    int differing = 0;
    for (int y = 0; y < row.getHeight(); ++y)
        for (int x = 0; x < row.getWidth(); ++x)
            differing += test::channelDistance (drawn.getPixelAt (x, y), plain.getPixelAt (x, y)) > 24 ? 1 : 0;
    EXPECT_GT (differing, 20) << "the row is drawn as the face alone would draw it";

    // The plain rows are untouched by the fallback: the row above matches a plain drawing.
    const juce::Rectangle<int> above (215, 493, 400, 21);
    juce::Image plainAbove (juce::Image::ARGB, above.getWidth(), above.getHeight(), true);
    {
        juce::Graphics g (plainAbove);
        g.fillAll (tokens::bg);
        g.setColour (tokens::textDim);
        g.setFont (tokens::label (11.5f, false));
        g.drawText (panel.getSections()[2].rows[4].text, plainAbove.getBounds(),
                    juce::Justification::centredLeft, true);
    }
    const auto drawnAbove = sheet.getClippedImage (above);
    for (int y = 0; y < above.getHeight(); ++y)
        for (int x = 0; x < above.getWidth(); ++x)
            ASSERT_LE (test::channelDistance (drawnAbove.getPixelAt (x, y), plainAbove.getPixelAt (x, y)), 2);
}

// A narrow sheet: every description stops at its column's right edge (14 pixels from the sheet's
// edge) with an ellipsis, and none wraps onto a second line.
TEST (ShortcutsPanel, LongTextsEndWithinTheirColumnsOnANarrowSheet)
{
    KestrovaLookAndFeel lnf;
    KeyedPanel panel;
    // At 420 wide, long descriptions cannot fit between x 215 and the right margin.
    panel.setBounds (0, 0, 420, 1300);
    auto* body = firstChildOf<juce::Viewport> (panel)->getViewedComponent();
    ASSERT_NE (body, nullptr);

    const auto image = body->createComponentSnapshot (body->getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (test::writePng (image, "shortcuts_panel_narrow_body.png"));
    const int width = image.getWidth();

    // The last 14 columns of every line must be background, so no text, ellipsis included, runs
    // past the column.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = width - 14; x < width; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), tokens::bg) << "ink right of the column at " << x << "," << y;

    // Each description row holds one line of text: no ink in the 2 pixels at its top and bottom.
    int y = 4;
    for (const auto& section : panel.getSections())
    {
        int rowTop = y + 26;
        for (size_t r = 0; r < section.rows.size(); ++r, rowTop += 21)
            for (int x = 215; x < width - 14; ++x)
            {
                // The first and last pixel lines of each 21-pixel row stay background; a wrapped
                // second line would put ink there.
                ASSERT_EQ (image.getPixelAt (x, rowTop), tokens::bg) << section.title << " row " << r;
                ASSERT_EQ (image.getPixelAt (x, rowTop + 20), tokens::bg) << section.title << " row " << r;
            }
        y = rowTop + 6;
    }
}

} // namespace
} // namespace kst::ui
