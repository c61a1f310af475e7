/*
 * Checks the session table's column header: which presses count as column resizes, how resize
 * drags are clamped, the resize cursor, the column tooltips, and the format of the trace file the
 * header writes. The fixture builds a table over an empty model after deleting the stored column
 * choices, so each test starts from the default column layout. Tests send mouse events straight to
 * the header component in press, drag, release order. Each press adds one line to the trace file,
 * and traceMessages reads those lines back.
 */
#include "SessionTableFixtures.h"

#include "ui/SessionTable.h"

#include <gtest/gtest.h>

#include <string>

namespace kst::ui
{
namespace
{

// Accepts an optional leading minus followed by one or more digits. "-12" passes, while "-", ""
// and "1.5" fail.
bool isNumber (const juce::String& text)
{
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
    return digits.isNotEmpty() && digits.containsOnly ("0123456789");
}

// Needs at least one character between the two quotes and no quote inside them. "''" fails on
// length, and "'Peak-to-Loudness (PLR)'" passes.
bool isQuotedName (const juce::String& text)
{
    return text.length() > 2 && text.startsWithChar ('\'') && text.endsWithChar ('\'')
           && ! text.substring (1, text.length() - 1).containsChar ('\'');
}

/** "hh:mm:ss " (24-hour clock) and one of the three messages, ending in CR (the LF was split off). */
bool isTraceLine (const juce::String& line)
{
    // The fixed layout is "hh:mm:ss " with colons at indexes 2 and 5 and a space at 8. Requiring a
    // length of at least 10 leaves at least one message character.
    if (! line.endsWithChar ('\r') || line.length() < 10 || line[2] != ':' || line[5] != ':' || line[8] != ' ')
        return false;
    const auto h = line.substring (0, 2), m = line.substring (3, 5), s = line.substring (6, 8);
    for (const auto& part : { h, m, s })
        if (! part.containsOnly ("0123456789"))
            return false;
    // Each part is already known to be all digits, so only the range is left to check. "24:00:00"
    // is rejected here.
    if (h.getIntValue() > 23 || m.getIntValue() > 59 || s.getIntValue() > 59)
        return false;

    // The message starts after the 9-character stamp, and its trailing CR is dropped before
    // parsing.
    const auto message = line.substring (9).trimCharactersAtEnd ("\r");
    if (message.startsWith ("down x="))
    {
        // Both "down x=" and "up   x=" are 7 characters, so substring (7) starts at the x value in
        // either branch.
        const auto rest = message.substring (7);
        const auto x = rest.upToFirstOccurrenceOf (" ", false, false);
        const auto tail = rest.fromFirstOccurrenceOf (" ", false, false);
        if (! isNumber (x))
            return false;
        if (tail.startsWith ("-> RESIZE "))
        {
            // "-> RESIZE " is 10 characters. The width is taken after the last " from ", and the
            // quoted name is whatever lies between.
            const auto name = tail.substring (10).upToLastOccurrenceOf (" from ", false, false);
            return isQuotedName (name) && isNumber (tail.fromLastOccurrenceOf (" from ", false, false));
        }
        // A body press must have "on ", then a quoted name, then exactly this ending. The name is
        // cut at the last " body -> base".
        if (tail.startsWith ("on ") && tail.endsWith (" body -> base (sort on release)"))
            return isQuotedName (tail.substring (3).upToLastOccurrenceOf (" body -> base", false, false));
        return false;
    }
    // The prefix has three spaces, so a line written as "up x=" with a single space is rejected.
    if (message.startsWith ("up   x="))
    {
        const auto rest = message.substring (7);
        const auto x = rest.upToFirstOccurrenceOf (" -> ", false, false);
        const auto tail = rest.fromFirstOccurrenceOf (" -> ", false, false);
        return isNumber (x) && isQuotedName (tail.upToLastOccurrenceOf (" now ", false, false))
               && isNumber (tail.fromLastOccurrenceOf (" now ", false, false));
    }
    // Any other message shape, including a framework drag or a release in a column body, is not a
    // valid line.
    return false;
}

// Each rejected line differs from a valid one in a single feature: a missing CR, hour 24, a
// one-digit minute, "up" followed by one space, a non-numeric x, or an unquoted name.
TEST (SessionTableTraceFormat, RecognisesOnlyTheThreeMessages)
{
    const struct
    {
        const char* line;
        bool ok;
    } cases[] = {
        { "14:02:07 down x=251 -> RESIZE 'Filename' from 204\r", true },
        { "00:00:00 down x=12 on 'none' body -> base (sort on release)\r", true },
        { "23:59:59 up   x=300 -> 'Peak-to-Loudness (PLR)' now 250\r", true },
        { "14:02:07 down x=251 -> RESIZE 'Filename' from 204", false }, // no CR
        { "24:00:00 up   x=1 -> 'Key' now 90\r", false },
        { "14:2:07 down x=251 -> RESIZE 'Filename' from 204\r", false },
        { "14:02:07 up x=300 -> 'Key' now 90\r", false },
        { "14:02:07 down x=a -> RESIZE 'Key' from 90\r", false },
        { "14:02:07 down x=5 on Key body -> base (sort on release)\r", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_EQ (isTraceLine (c.line), c.ok);
    }
}

// Each test gets a fresh table 1600 wide, visible and refreshed, so the header has laid out its
// columns before any event is sent.
class SessionTableHeaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::forgetColumnChoices();
        table = std::make_unique<SessionTable> (model);
        table->setSize (1600, 300);
        table->setVisible (true);
        table->refresh();
    }

    juce::TableHeaderComponent& header() { return table->getHeader(); }

    int rightEdgeOf (int columnId)
    {
        // Passing true makes getIndexOfColumnId count only visible columns, which is the index
        // getColumnPosition expects.
        return header().getColumnPosition (header().getIndexOfColumnId (columnId, true)).getRight();
    }

    // y = 12 places every event inside the header row. A release counts as dragged only when the
    // pointer has moved from where it was pressed.
    void press (int x) { header().mouseDown (test::mouseEventAt (header(), { x, 12 })); }
    void drag (int x, int downX) { header().mouseDrag (test::mouseEventAt (header(), { x, 12 }, { downX, 12 }, {}, true)); }
    void release (int x, int downX) { header().mouseUp (test::mouseEventAt (header(), { x, 12 }, { downX, 12 }, {}, x != downX)); }

    /** The trace's lines after the first, without their time stamps (which are checked apart). */
    static juce::StringArray traceMessages()
    {
        // The first line is the title and is skipped. Empty lines, such as the one after the final
        // line break, are dropped, and substring (9) removes the "hh:mm:ss " stamp.
        juce::StringArray messages;
        const auto lines = juce::StringArray::fromLines (SessionTable::headerTraceFile().loadFileAsString());
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].isNotEmpty())
                messages.add (lines[i].substring (9));
        return messages;
    }

    SessionModel model;
    std::unique_ptr<SessionTable> table;
};

// The resize zone reaches six pixels on each side of a column's right edge. At +7 the press falls
// in the next column ("Length") and at -7 in "Filename"'s own body, and both of those go to the
// framework.
TEST_F (SessionTableHeaderTest, AnEdgePressWithinSixPixelsResizesAndSevenGoesToTheFramework)
{
    const auto edge = rightEdgeOf (2); // "Filename": 42 + 204
    ASSERT_EQ (edge, 246);

    struct Case
    {
        int offset;
        juce::String expected;
    };
    const Case cases[] = {
        { 6, "down x=252 -> RESIZE 'Filename' from 204" },
        { -6, "down x=240 -> RESIZE 'Filename' from 204" },
        { 0, "down x=246 -> RESIZE 'Filename' from 204" },
        { 7, "down x=253 on 'Length' body -> base (sort on release)" },
        { -7, "down x=239 on 'Filename' body -> base (sort on release)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offset);
        // Every press must add exactly one trace line, so the count is taken before the press and
        // compared after it.
        const auto before = traceMessages().size();
        press (edge + c.offset);
        const auto messages = traceMessages();
        ASSERT_EQ (messages.size(), before + 1);
        EXPECT_EQ (messages[before], c.expected);
        // The release closes each gesture, so the next case starts with no press in progress.
        release (edge + c.offset, edge + c.offset);
    }
}

// A resize drag follows the pointer, but the width stays between Filename's limits of 140 and 600.
TEST_F (SessionTableHeaderTest, EdgeDragsAreClampedToTheColumnsLimits)
{
    const auto edge = rightEdgeOf (2);
    struct Case
    {
        const char* what;
        int wanted;
        int expected;
    };
    const Case cases[] = {
        { "narrower than the minimum stops at 140", 100, 140 },
        { "wider than the maximum stops at 600", 900, 600 },
        { "within the limits", 321, 321 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The edge was measured once, so the width is reset to 204 each time to keep that edge at
        // 246.
        header().setColumnWidth (2, 204);
        const auto downX = edge + 3;
        press (downX);
        // Moving the pointer by (wanted - 204) asks for width wanted. For wanted = 900: downX =
        // 249 and x = 945, but the width stops at 600.
        const auto x = downX + (c.wanted - 204);
        drag (x, downX);
        EXPECT_EQ (header().getColumnWidth (2), c.expected);
        release (x, downX);
        // The "up" line reports the clamped width, not the width the pointer asked for.
        EXPECT_EQ (traceMessages().strings.getLast(),
                   "up   x=" + juce::String (x) + " -> 'Filename' now " + juce::String (c.expected));
        EXPECT_EQ (header().getSortColumnId(), 0); // an edge press never sorts
    }
}

TEST_F (SessionTableHeaderTest, TraceStartsAfreshAndEveryLineHasItsFormat)
{
    const auto file = SessionTable::headerTraceFile();
    // Building the table in SetUp wrote only the title line, ending in CRLF.
    EXPECT_EQ (file.loadFileAsString(), "header trace - one line per header mouse event\r\n");

    press (rightEdgeOf (2) + 2);
    drag (rightEdgeOf (2) + 30, rightEdgeOf (2) + 2);
    release (rightEdgeOf (2) + 30, rightEdgeOf (2) + 2);
    // In the body of "Length", where the widened "Filename" has moved it.
    const auto lengthMiddle = rightEdgeOf (3) - 40;
    // This is measured after the widening, so it falls inside "Length" where that column now sits.
    press (lengthMiddle);
    const auto lengthWidth = header().getColumnWidth (3);
    drag (lengthMiddle + 20, lengthMiddle); // a framework drag: no resize, no line
    release (lengthMiddle + 20, lengthMiddle);
    EXPECT_EQ (header().getColumnWidth (3), lengthWidth);
    press (header().getWidth() + 50); // beyond every column

    const auto text = file.loadFileAsString();
    EXPECT_FALSE (text.startsWith (juce::String::fromUTF8 ("\xef\xbb\xbf")));
    EXPECT_TRUE (text.endsWith ("\r\n"));
    auto lines = juce::StringArray::fromTokens (text, "\n", "");
    lines.removeEmptyStrings();
    // The title line, the resize down and up lines, the body press (its drag and release write
    // nothing), and the press past the last column make five lines. Splitting on "\n" alone keeps
    // each line's CR, which isTraceLine requires.
    ASSERT_EQ (lines.size(), 5);
    for (int i = 1; i < lines.size(); ++i)
    {
        SCOPED_TRACE (lines[i].toStdString());
        EXPECT_TRUE (isTraceLine (lines[i]));
    }
    EXPECT_TRUE (lines[4].contains ("on 'none' body"));

    // A new table starts a new trace.
    SessionTable second (model);
    // The trace file is shared, so constructing another table replaces its content with the title
    // line again.
    EXPECT_EQ (file.loadFileAsString(), "header trace - one line per header mouse event\r\n");
}

TEST_F (SessionTableHeaderTest, CursorShowsTheResizeZone)
{
    const auto edge = rightEdgeOf (2);
    header().mouseMove (test::mouseEventAt (header(), { edge + 5, 10 }));
    // The qualified call bypasses virtual dispatch and reads the cursor set on the component
    // itself. Five pixels right of the edge is still inside the resize zone.
    EXPECT_EQ (header().Component::getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    header().mouseMove (test::mouseEventAt (header(), { edge + 20, 10 }));
    EXPECT_EQ (header().Component::getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (SessionTableHeaderTest, TooltipNamesTheColumnUnderTheMouse)
{
    // The tooltip is read from the header's own TooltipClient, which works from the pointer's
    // current position.
    auto* client = dynamic_cast<juce::TooltipClient*> (&header());
    ASSERT_NE (client, nullptr);

    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const struct
    {
        int columnId;
        const char* expected;
    } cases[] = {
        { 3, "Program length (m:ss)" },
        { 12, "Clipping damage: count of flat-top runs (consecutive full-scale samples). The one hard FAIL in every profile" },
        { 17, "The MACHINE's verdict against the active profile: worst rule result. Click a row to see which rule, in the status bar" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.columnId);
        // A point 20 pixels left of the column's right edge lies inside that column.
        const auto local = juce::Point<int> (rightEdgeOf (c.columnId) - 20, 10);
        mouse.setScreenPosition (header().localPointToGlobal (local).toFloat());
        // Some displays ignore programmatic pointer moves, and the test is skipped when the
        // pointer did not land where it was sent.
        if (header().getMouseXYRelative() != local)
            GTEST_SKIP() << "the display does not let the test move the pointer";
        EXPECT_EQ (client->getTooltip(), c.expected);
    }

    // Past the last column there is no column to name, so the tooltip is empty.
    mouse.setScreenPosition (header().localPointToGlobal (juce::Point<int> (header().getWidth() + 30, 10)).toFloat());
    EXPECT_EQ (client->getTooltip(), "");
}

} // namespace
} // namespace kst::ui
