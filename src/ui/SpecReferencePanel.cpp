#include "ui/SpecReferencePanel.h"

#include "model/TextCase.h"
#include "ui/SheetFrame.h"
#include "ui/Tokens.h"

#include <algorithm>

namespace kst::ui
{
namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

constexpr int rowHeight = 21;
constexpr int margin = 14;

std::vector<SpecReferencePanel::Section> makeSections()
{
    return {
        { "Loudness standards",
          {
              { "EBU R128", utf8 ("-23.0 LUFS  (± 0.5 LU)"), utf8 ("true peak ≤ -1.0 dBTP; LRA reported") },
              { "ITU-R BS.1770-4", "K-weighted, gated", "abs -70 LUFS + rel -10 LU gating" },
              { "ATSC A/85", "-24 LKFS", "US broadcast (CALM Act)" },
          } },
        { "Delivery ceilings (this app's profiles)",
          {
              { "Apple Digital Masters", utf8 ("≤ -1.0 dBTP"), "24-bit source, codec-safe" },
              { "Streaming (transcode-safe)", utf8 ("≤ -1.0 dBTP"), "headroom for AAC/Opus overs" },
              { "CD (Red Book)", utf8 ("≤ -0.1 dBFS"), "no clipped runs; 16/44.1 advisory (dither at authoring)" },
              { "Digital Delivery / No-Clip", utf8 ("≤ -0.1 dBFS"), "sample peak; not transcode-safe" },
          } },
        { "Streaming loudness targets",
          {
              { "Spotify", "-14 LUFS", "-1 dBTP; loud/quiet modes vary" },
              { "Apple Music", "-16 LUFS", "Sound Check normalization" },
              { "YouTube", "-14 LUFS", "no positive gain applied" },
              { "TIDAL", "-14 LUFS", {} },
              { "Amazon Music", "-14 LUFS", {} },
          } },
        { "Rules of thumb",
          {
              { "Sample peak vs true peak", utf8 ("TP ≥ sample peak"), "inter-sample overs up to ~+3 dB" },
              { "PLR (peak-to-loudness)", "higher = more dynamic",
                "= true peak - integrated loudness, in LU (AES TD1008)" },
              { "Correlation", utf8 ("+1 mono · 0 wide · -1 out-of-phase"), "negative = mono-collapse risk" },
          } },
    };
}
} // namespace

SpecReferencePanel::SpecReferencePanel()
{
    setOpaque (true);
    sections = makeSections();

    body.paintFn = [this] (juce::Graphics& g) { paintBody (g); };
    sheet::setUp (
        *this, closeButton, "Close",
        [this] {
            if (onClose)
                onClose();
        },
        viewport, body);
}

SpecReferencePanel::~SpecReferencePanel()
{
    // The viewport must not keep a pointer to the body while the members go.
    viewport.setViewedComponent (nullptr, false);
}

int SpecReferencePanel::bodyHeight() const
{
    int height = 6;
    for (const auto& section : sections)
        height += 32 + rowHeight * static_cast<int> (section.rows.size());
    return height;
}

SpecReferencePanel::Columns SpecReferencePanel::columnsFor (int width) noexcept
{
    Columns columns;
    columns.valueX = std::clamp (width * 28 / 100, 200, 380);
    columns.noteX = std::max (std::min (width * 55 / 100, 820), columns.valueX + 340);
    return columns;
}

void SpecReferencePanel::paint (juce::Graphics& g)
{
    sheet::paintFrame (g, getLocalBounds(), utf8 ("DELIVERY REFERENCE  —  EBU R128 / BS.1770 / platform targets"), margin);
}

void SpecReferencePanel::resized()
{
    const auto frame = sheet::layout (getLocalBounds());
    closeButton.setBounds (frame.closeButton);
    viewport.setBounds (frame.viewport);

    body.setSize (std::max (viewport.getWidth() - viewport.getScrollBarThickness(), 0),
                  std::max (bodyHeight(), viewport.getHeight()));
}

void SpecReferencePanel::paintBody (juce::Graphics& g)
{
    const int width = body.getWidth();
    const auto columns = columnsFor (width);
    const auto nameFont = tokens::label (12.0f, false);
    const auto valueFont = tokens::mono (11.5f);
    const auto noteFont = tokens::label (11.0f, false);
    const auto left = juce::Justification::centredLeft;
    auto box = [] (int x, int y, int w) { return juce::Rectangle<int> (x, y, std::max (w, 0), rowHeight); };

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
            g.setFont (nameFont);
            g.drawText (row.name, box (margin, rowTop, columns.valueX - 22), left, true);

            g.setColour (tokens::pass);
            g.setFont (valueFont);
            g.drawText (row.value, box (columns.valueX, rowTop, columns.noteX - columns.valueX - 8), left, true);

            if (row.note.isNotEmpty())
            {
                g.setColour (tokens::textDim);
                g.setFont (noteFont);
                g.drawText (row.note, box (columns.noteX, rowTop, width - columns.noteX - margin), left, true);
            }
            rowTop += rowHeight;
        }
        y = rowTop + 6;
    }
}

} // namespace kst::ui
