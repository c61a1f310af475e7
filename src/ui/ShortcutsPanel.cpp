#include "ui/ShortcutsPanel.h"

#include "model/TextCase.h"
#include "ui/SheetFrame.h"
#include "ui/Tokens.h"

#include <algorithm>
#include <map>

namespace kst::ui
{
namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

constexpr int rowHeight = 21;

// The compiled-in faces lack a few symbols the sheet uses (the silence marker's bar): such a
// character maps to the face's "missing glyph" box. A character is missing when its outline is
// the one the last private-use code point gets (Inter draws some of the first ones). Message thread only, like all painting.
bool faceLacks (const juce::Font& font, juce::juce_wchar character)
{
    if (character < 0x80)
        return false;

    static std::map<std::pair<juce::Typeface*, juce::juce_wchar>, bool> known;
    auto* face = font.getTypefacePtr().get();
    const auto key = std::make_pair (face, character);
    if (const auto found = known.find (key); found != known.end())
        return found->second;

    juce::Path glyph, missing;
    face->getOutlineForGlyph (static_cast<int> (character), glyph);
    face->getOutlineForGlyph (0x10FFFD, missing);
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
    bool needsFallback = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        needsFallback = needsFallback || faceLacks (font, *p);

    if (! needsFallback)
    {
        g.setFont (font);
        g.drawText (text, area, juce::Justification::centredLeft, true);
        return;
    }

    const juce::Font fallback (font.getHeight());
    const float baseline = static_cast<float> (area.getY()) + (static_cast<float> (area.getHeight()) - font.getHeight()) * 0.5f
                           + font.getAscent();
    juce::GlyphArrangement glyphs;
    float x = static_cast<float> (area.getX());
    juce::String run;
    bool runIsFallback = false;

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
        if (lacks != runIsFallback)
        {
            flush();
            runIsFallback = lacks;
        }
        run += juce::String::charToString (*p);
    }
    flush();

    if (x > static_cast<float> (area.getRight()))
    {
        g.setFont (font);
        g.drawText (text, area, juce::Justification::centredLeft, true);
        return;
    }
    glyphs.draw (g);
}
constexpr int margin = 14;
constexpr int keyWidth = 193;
constexpr int descriptionX = 215;

std::vector<ShortcutsPanel::Section> makeSections()
{
    // The command key of this platform is Ctrl.
    return {
        { "Transport",
          {
              { "Space", "Play / pause" },
              { "L", "Loop the current track" },
              { "M", utf8 ("MONO — listen to the sum (L+R)") },
              { "D", utf8 ("L-R — listen to the difference (side / sum-diff)") },
              { "P", utf8 ("Ø — polarity flip (invert both channels)") },
              { "X", utf8 ("SWAP — exchange left and right") },
              { "C", utf8 ("AAC codec A/B — flip to the decoded AAC and back, in place") },
          } },
        { "Session list",
          {
              { utf8 ("↑ / ↓"), "Previous / next track" },
              { "Ctrl + A", "Select all tracks" },
              { "Delete / Backspace", "Remove the selected tracks" },
              { "Drag a row", "Reorder tracks (clears any active sort)" },
              { "Click Verdict cell", "Set your sign-off: PASS / FIX / HOLD / FAIL (persists by audio)" },
              { "Return", "Mark the selected track PASS" },
              { "F", "Mark the selected track FAIL" },
              { "1 - 4", "Switch spec profile" },
          } },
        { "Waveform inspector",
          {
              { utf8 ("← / →"), "Jump to previous / next issue marker" },
              { "Click a marker", "Seek there with 1 s pre-roll (hover for details)" },
              { "Click / drag", "Seek / pan" },
              { "Mouse wheel", "Zoom" },
              { "Double-click", "Reset zoom to the whole track" },
              { "Marker shapes", utf8 ("▲ clip/over   ● click   ■ dropout   ▬ silence   | hum/DC") },
              { "Amber curve (bottom)", "Momentary loudness over time (the loudness lane)" },
              { "SPECTRO button",
                "Spectrogram: hum = horizontal lines, clicks = vertical stripes, lossy = ceiling near 16-20 kHz" },
          } },
        { "Compare (A/B/C at master level)",
          {
              { "1. Select 2-3 tracks", "Ctrl-click or Shift-click the tracks to compare" },
              { "2. Press A/B (or B)", "Starts comparing; press again to cycle A / B / C" },
              { "Lit letter / amber row", "Shows the track you are HEARING - every one at its own master level" },
              { "Click any row", "Exits the comparison" },
              { "Drop a file on a row", "Null / diff that file against the row" },
          } },
        { "Meters (bottom right)",
          {
              { "Click TP / PEAK", "Switch the peak meter: true peak (dBTP) vs digital peak (dBFS)" },
              { "Red / amber line", "The active profile's peak ceiling for that metric" },
              { "White tick (LUFS bars)", "The track's analysed integrated loudness (playback-adjusted for mono)" },
              { "Numbers vs bars", "Numbers = the track's analysed values; bars = live playback" },
          } },
        { "Import, data & files",
          {
              { "Drag / Open With", "Drop files or folders, or use Finder's Open With" },
              { "REPORT button", "Writes one client-ready PDF and opens it" },
              { "Verdicts persist", "Stored by audio fingerprint - re-imports recall your ruling" },
              { "Spec profiles", "Profiles and platform targets are adjustable - tune thresholds freely" },
              { "Manual", "Help > Kestrova Manual - the full reference, bundled with the app" },
          } },
        { "Views",
          {
              { "A / ALBUM button", "Album view: loudness, gaps, vinyl planner (sides / size / speed)" },
              { "SPECS button", "Delivery reference (EBU R128 / BS.1770 / platform targets)" },
              { "COLUMNS button", "Show / hide table columns (persists)" },
              { "Drag a header edge", utf8 ("Resize that column (↔ cursor shows the grab zone)") },
              { "Drag a header body", "Move the column to reorder; plain click sorts" },
              { "Hover a column header", "Explains that measurement (standard, unit, how to read it)" },
              { "Normalization Preview", "Audition at a platform's normalized playback level" },
              { "Esc", "Main file view (closes album / specs / this panel)" },
              { "? or F1", "This list" },
          } },
    };
}
} // namespace

ShortcutsPanel::ShortcutsPanel()
{
    setOpaque (true);
    sections = makeSections();

    body.paintFn = [this] (juce::Graphics& g) { paintBody (g); };
    sheet::setUp (
        *this, closeButton, "Close (? toggles)",
        [this] {
            if (onClose)
                onClose();
        },
        viewport, body);
}

ShortcutsPanel::~ShortcutsPanel()
{
    // The viewport must not keep a pointer to the body while the members go.
    viewport.setViewedComponent (nullptr, false);
}

int ShortcutsPanel::bodyHeight() const
{
    int height = 6;
    for (const auto& section : sections)
        height += 32 + rowHeight * static_cast<int> (section.rows.size());
    return height;
}

void ShortcutsPanel::paint (juce::Graphics& g)
{
    sheet::paintFrame (g, getLocalBounds(), utf8 ("KEYBOARD & HIDDEN FEATURES  —  press ? any time"), margin);
}

void ShortcutsPanel::resized()
{
    const auto frame = sheet::layout (getLocalBounds());
    closeButton.setBounds (frame.closeButton);
    viewport.setBounds (frame.viewport);

    body.setSize (std::max (viewport.getWidth() - viewport.getScrollBarThickness(), 0),
                  std::max (bodyHeight(), viewport.getHeight()));
}

void ShortcutsPanel::paintBody (juce::Graphics& g)
{
    const int width = body.getWidth();
    const auto keyFont = tokens::mono (11.5f);
    const auto descriptionFont = tokens::label (11.5f, false);

    g.fillAll (tokens::bg);
    int y = 4;

    for (const auto& section : sections)
    {
        g.setColour (tokens::warn);
        g.setFont (tokens::label (10.5f, true));
        g.drawText (toUpperCase (section.title), juce::Rectangle<int> (margin, y, std::max (width - 2 * margin, 0), 20),
                    juce::Justification::bottomLeft, true);

        g.setColour (tokens::hairline);
        g.fillRect (margin, y + 23, std::max (width - 2 * margin, 0), 1);

        int rowTop = y + 26;
        for (const auto& row : section.rows)
        {
            g.setColour (tokens::text);
            g.setFont (keyFont);
            g.drawText (row.key, juce::Rectangle<int> (margin, rowTop, keyWidth, rowHeight),
                        juce::Justification::centredLeft, true);

            g.setColour (tokens::textDim);
            drawLineWithFallback (
                g, row.description,
                juce::Rectangle<int> (descriptionX, rowTop, std::max (width - descriptionX - margin, 0), rowHeight),
                descriptionFont);
            rowTop += rowHeight;
        }
        y = rowTop + 6;
    }
}

} // namespace kst::ui
