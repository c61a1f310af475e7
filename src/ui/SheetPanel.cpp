/*
 * Implements the reference sheet panel. The constructor wires the close button to onClose and puts
 * the Body inside a vertical-only viewport; the Body paints through a lambda that calls back into
 * paintBody. resized lays out the button, viewport and body from the panel bounds, and setSections
 * calls it again so the body height follows new content. paintBody walks the sections from top to
 * bottom and hands each row to the key or reference row painter that the style selects. Key
 * descriptions go through a drawer that switches to the default sans-serif face for characters the
 * label font lacks, and faceLacks caches that test per typeface and character.
 */
#include "ui/SheetPanel.h"

#include "model/TextCase.h"
#include "ui/Tokens.h"

#include <algorithm>
#include <map>

namespace kst::ui
{
namespace
{
// Height of the header band; paint and resized both clamp it to the panel height, so a short panel
// never gets negative sizes.
constexpr int headerBand = 30;
constexpr int rowHeight = 21;
constexpr int margin = 14;
constexpr int keyWidth = 193;
constexpr int descriptionX = 215;

// The compiled-in faces lack a few symbols the sheets use (the silence marker's bar): such a
// character maps to the face's "missing glyph" box. A character is missing when its outline is
// the one the last private-use code point gets (Inter draws some of the first ones). Message
// thread only, like all painting.
bool faceLacks (const juce::Font& font, juce::juce_wchar character)
{
    // ASCII characters count as present in every face, so the common case skips both the cache and
    // the outline comparison.
    if (character < 0x80)
        return false;

    // Shared by every call and never cleared; the key holds the raw typeface pointer, so each face
    // and character pair costs its two outline lookups only once.
    static std::map<std::pair<juce::Typeface*, juce::juce_wchar>, bool> known;
    auto* face = font.getTypefacePtr().get();
    const auto key = std::make_pair (face, character);
    if (const auto found = known.find (key); found != known.end())
        return found->second;

    juce::Path glyph, missing;
    face->getOutlineForGlyph (static_cast<int> (character), glyph);
    face->getOutlineForGlyph (0x10FFFD, missing);
    // An empty reference outline would match any empty glyph, so in that case nothing counts as
    // lacking. Comparing the paths' string forms compares them segment by segment.
    const bool lacks = ! missing.isEmpty() && glyph.toString() == missing.toString();
    known[key] = lacks;
    return lacks;
}

// Draws one line of text centred vertically and left-aligned in `area`, taking each character
// the font's face lacks from the framework's default sans-serif face at the same height. A line
// too long for the area is drawn the plain way, ending in an ellipsis.
void drawLineWithFallback (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                           const juce::Font& font)
{
    // This first pass only decides whether any fallback is needed; faceLacks fills the cache along
    // the way, so the second pass hits it.
    bool needsFallback = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        needsFallback = needsFallback || faceLacks (font, *p);

    if (! needsFallback)
    {
        g.setFont (font);
        g.drawText (text, area, juce::Justification::centredLeft, true);
        return;
    }

    // The fallback is the framework's default face at the same height. The baseline centres the
    // font height in the area and adds the ascent; for example, area y 0, height 21, font height
    // 11.5 and ascent 9 give 0 + 4.75 + 9 = 13.75.
    const juce::Font fallback (font.getHeight());
    const float baseline = static_cast<float> (area.getY()) + (static_cast<float> (area.getHeight()) - font.getHeight()) * 0.5f
                           + font.getAscent();
    juce::GlyphArrangement glyphs;
    float x = static_cast<float> (area.getX());
    juce::String run;
    bool runIsFallback = false;

    // Appends the pending run at x in its font, then moves x to the right edge of the last glyph
    // placed so far, so the next run starts where this one ended; an empty run adds nothing.
    auto flush = [&] {
        if (run.isEmpty())
            return;
        const auto& runFont = runIsFallback ? fallback : font;
        glyphs.addLineOfText (runFont, run, x, baseline);
        if (glyphs.getNumGlyphs() > 0)
            x = glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getRight();
        run.clear();
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const bool lacks = faceLacks (font, *p);
        // A switch between present and lacking characters closes the run, so one lacking character
        // between present ones yields three runs in alternating faces.
        if (lacks != runIsFallback)
        {
            flush();
            runIsFallback = lacks;
        }
        run += juce::String::charToString (*p);
    }
    // The loop never closes the final run, so it is flushed here.
    flush();

    // A glyph arrangement neither clips nor adds an ellipsis, so a line that runs past the right
    // edge goes to drawText instead, and its lacking characters then show in the font's own face.
    if (x > static_cast<float> (area.getRight()))
    {
        g.setFont (font);
        g.drawText (text, area, juce::Justification::centredLeft, true);
        return;
    }
    glyphs.draw (g);
}

// The width is clamped at zero, so a narrow sheet produces empty boxes rather than negative
// widths.
juce::Rectangle<int> rowBox (int x, int y, int width)
{
    return { x, y, std::max (width, 0), rowHeight };
}
} // namespace

void SheetPanel::Body::paint (juce::Graphics& g)
{
    if (paintFn)
        paintFn (g);
}

SheetPanel::SheetPanel (juce::String titleToShow, const juce::String& closeTooltip, Style rowStyle,
                        std::vector<Section> content)
    : title (std::move (titleToShow)), style (rowStyle), sections (std::move (content))
{
    // Opaque is correct because paint fills the whole panel with the background.
    setOpaque (true);

    closeButton.setButtonText (juce::String::fromUTF8 ("\xe2\x9c\x95"));
    closeButton.setColour (juce::TextButton::buttonColourId, tokens::surface);
    closeButton.setColour (juce::TextButton::textColourOffId, tokens::textDim);
    closeButton.setTooltip (closeTooltip);
    // onClose is read at click time, so the owner may set or replace it after construction.
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    // Clicking the button leaves the keyboard focus where it was.
    closeButton.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (closeButton);

    // The body calls back into this panel. body is the last member declared, so it is destroyed
    // first and the captured this outlives it.
    body.paintFn = [this] (juce::Graphics& g) { paintBody (g); };
    // false: the viewport does not delete the body, which is a member of this panel.
    viewport.setViewedComponent (&body, false);
    // Only the vertical bar is shown. resized makes the body as wide as the viewport less the bar,
    // so there is never horizontal scrolling.
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);
}

SheetPanel::~SheetPanel()
{
    // The viewport must not keep a pointer to the body while the members go.
    viewport.setViewedComponent (nullptr, false);
}

void SheetPanel::setSections (std::vector<Section> newSections)
{
    sections = std::move (newSections);
    // resized sizes the body to the new bodyHeight; the repaint covers the case where that size
    // does not change.
    resized();
    body.repaint();
}

int SheetPanel::bodyHeight() const
{
    // Uses the same spacing as paintBody (4 on top, 26 per heading, 6 after each section). Two
    // sections of 3 and 4 rows need 6 + 32 × 2 + 21 × 7 = 217.
    int height = 6;
    for (const auto& section : sections)
        height += 32 + rowHeight * static_cast<int> (section.rows.size());
    return height;
}

SheetPanel::Columns SheetPanel::columnsFor (int width) noexcept
{
    Columns columns;
    // Width 1000 gives valueX 280 and noteX max(550, 620) = 620. Width 500 gives valueX 200 after
    // the clamp and noteX max(275, 540) = 540; a note box there has zero width and draws nothing.
    columns.valueX = std::clamp (width * 28 / 100, 200, 380);
    columns.noteX = std::max (std::min (width * 55 / 100, 820), columns.valueX + 340);
    return columns;
}

void SheetPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    // Clamped, so a panel under 30 px high paints no header outside its bounds.
    const int headerHeight = std::min (bounds.getHeight(), headerBand);

    g.fillAll (tokens::bg);
    g.setColour (tokens::hairline);
    g.drawRect (bounds, 1);

    g.setColour (tokens::surfaceAlt);
    g.fillRect (bounds.withHeight (headerHeight));
    g.setColour (tokens::hairline);
    // The hairline is the band's last pixel row; a zero-height header makes it zero high.
    g.fillRect (bounds.getX(), bounds.getY() + headerHeight - 1, bounds.getWidth(), headerHeight > 0 ? 1 : 0);

    g.setColour (tokens::textDim);
    g.setFont (tokens::label (11.0f, true));
    g.drawText (title,
                juce::Rectangle<int> (bounds.getX() + margin, bounds.getY(),
                                      std::max (bounds.getWidth() - 2 * margin, 0), headerHeight),
                juce::Justification::centredLeft, true);
}

void SheetPanel::resized()
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const int headerHeight = std::min (h, headerBand);
    // The button box is at most 30 px square and also clamped to the width, and the button sits
    // inside it inset by 5 px. A 400 × 300 panel puts the button at (375, 5), 20 × 20, and the
    // viewport at (1, 31), 398 × 268.
    const int buttonBox = std::min (w, headerBand);

    closeButton.setBounds (x + w - buttonBox + 5, y + 5, std::max (buttonBox - 10, 0), std::max (headerHeight - 10, 0));
    viewport.setBounds (x + 1, y + headerHeight + 1, std::max (w - 2, 0), std::max (h - headerHeight - 2, 0));
    // The body is at least as high as the viewport, so its own background fill covers the whole
    // visible area even when the content is short.
    body.setSize (std::max (viewport.getWidth() - viewport.getScrollBarThickness(), 0),
                  std::max (bodyHeight(), viewport.getHeight()));
}

void SheetPanel::paintBody (juce::Graphics& g)
{
    const int width = body.getWidth();
    // The column starts come from the body width, which resized sets, so they follow the panel's
    // width.
    const auto columns = columnsFor (width);

    g.fillAll (tokens::bg);
    int y = 4;
    for (const auto& section : sections)
    {
        g.setColour (tokens::warn);
        g.setFont (tokens::label (10.5f, true));
        // The heading box is 20 px high and bottom-aligned, the hairline sits at y + 23 and rows
        // start at y + 26. With the 6 px after the rows, each section takes the 32 px that
        // bodyHeight counts.
        g.drawText (toUpperCase (section.title), rowBox (margin, y, width - 2 * margin).withHeight (20),
                    juce::Justification::bottomLeft, true);
        g.setColour (tokens::hairline);
        g.fillRect (margin, y + 23, std::max (width - 2 * margin, 0), 1);

        int rowTop = y + 26;
        for (const auto& row : section.rows)
        {
            // The style is fixed at construction, so every row of a sheet is drawn the same way.
            if (style == Style::keys)
                paintKeyRow (g, row, rowTop, width);
            else
                paintReferenceRow (g, row, rowTop, width, columns);
            rowTop += rowHeight;
        }
        y = rowTop + 6;
    }
}

void SheetPanel::paintKeyRow (juce::Graphics& g, const Row& row, int rowTop, int width)
{
    g.setColour (tokens::text);
    g.setFont (tokens::mono (11.5f));
    // The key column ends at 14 + 193 = 207, so descriptions starting at 215 leave an 8 px gap.
    g.drawText (row.label, rowBox (margin, rowTop, keyWidth), juce::Justification::centredLeft, true);

    g.setColour (tokens::textDim);
    // Only descriptions go through the fallback drawer; keys are drawn with plain drawText.
    drawLineWithFallback (g, row.text, rowBox (descriptionX, rowTop, width - descriptionX - margin),
                          tokens::label (11.5f, false));
}

void SheetPanel::paintReferenceRow (juce::Graphics& g, const Row& row, int rowTop, int width, Columns columns)
{
    const auto left = juce::Justification::centredLeft;

    g.setColour (tokens::text);
    g.setFont (tokens::label (12.0f, false));
    // The name box stops 22 px before the value column, and the value box stops 8 px before the
    // note column.
    g.drawText (row.label, rowBox (margin, rowTop, columns.valueX - 22), left, true);

    g.setColour (tokens::pass);
    g.setFont (tokens::mono (11.5f));
    g.drawText (row.text, rowBox (columns.valueX, rowTop, columns.noteX - columns.valueX - 8), left, true);

    // An empty note draws nothing; otherwise the note runs from noteX to one margin short of the
    // right edge.
    if (row.note.isNotEmpty())
    {
        g.setColour (tokens::textDim);
        g.setFont (tokens::label (11.0f, false));
        g.drawText (row.note, rowBox (columns.noteX, rowTop, width - columns.noteX - margin), left, true);
    }
}

} // namespace kst::ui
