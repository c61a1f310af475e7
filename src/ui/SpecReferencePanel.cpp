/*
 * Gives the delivery reference panel its fixed content: four sections of name, value and note rows
 * built by makeSections and handed to the sheet panel in reference style. That style lays the rows
 * out in columns that follow the sheet's width. Texts containing non-ASCII symbols pass through
 * utf8, so the source's UTF-8 bytes become the intended characters.
 */
#include "ui/SpecReferencePanel.h"

namespace kst::ui
{
namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

std::vector<SheetPanel::Section> makeSections()
{
    // Rows given an empty note show only the name and value, because the reference style skips
    // empty notes.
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

// The panel adds no setter of its own, so its content changes only through the inherited
// setSections.
SpecReferencePanel::SpecReferencePanel()
    : SheetPanel (utf8 ("DELIVERY REFERENCE  —  EBU R128 / BS.1770 / platform targets"), "Close", Style::reference,
                  makeSections())
{
}

} // namespace kst::ui
