/*
 * Builds the keyboard sheet's content by merging fixed gesture and feature rows, in a set order of
 * titled sections, with key rows handed over by the owner. withKeys keeps the fixed section order
 * and puts each section's key rows before its fixed rows. It appends sections named only by key
 * rows at the end and drops sections left without rows. The panel starts with no keys, and
 * setKeyRows replaces the whole content through setSections.
 */
#include "ui/ShortcutsPanel.h"

#include <algorithm>

namespace kst::ui
{
namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** The rows that are not keys of a command: mouse gestures, buttons and what the views show. */
std::vector<SheetPanel::Section> fixedRows()
{
    // Transport has no fixed rows, so it appears only when some key row names it; otherwise
    // withKeys drops it.
    return {
        { ShortcutsPanel::transport, {} },
        { ShortcutsPanel::sessionList,
          {
              { "Drag a row", "Reorder tracks (clears any active sort)" },
              { "Click Verdict cell", "Set your sign-off: PASS / FIX / HOLD / FAIL (persists by audio)" },
          } },
        { ShortcutsPanel::waveformInspector,
          {
              { "Click a marker", "Seek there with 1 s pre-roll (hover for details)" },
              { "Click / drag", "Seek / pan" },
              { "Mouse wheel", "Zoom" },
              { "Double-click", "Reset zoom to the whole track" },
              { "Marker shapes", utf8 ("▲ clip/over   ● click   ■ dropout   ▬ silence   | hum/DC") },
              { "Amber curve (bottom)", "Momentary loudness over time (the loudness lane)" },
              { "SPECTRO button",
                "Spectrogram: hum = horizontal lines, clicks = vertical stripes, lossy = ceiling near 16-20 kHz" },
          } },
        { ShortcutsPanel::compare,
          {
              { "1. Select 2-3 tracks", "Ctrl-click or Shift-click the tracks to compare" },
              { "2. Click A/B", "Starts comparing; click again to cycle A / B / C" },
              { "Lit letter / amber row", "Shows the track you are HEARING - every one at its own master level" },
              { "Click any row", "Exits the comparison" },
              { "Drop a file on a row", "Null / diff that file against the row" },
          } },
        { ShortcutsPanel::meters,
          {
              { "Click TP / PEAK", "Switch the peak meter: true peak (dBTP) vs digital peak (dBFS)" },
              { "Red / amber line", "The active profile's peak ceiling for that metric" },
              { "White tick (LUFS bars)", "The track's analysed integrated loudness (playback-adjusted for mono)" },
              { "Numbers vs bars", "Numbers = the track's analysed values; bars = live playback" },
          } },
        { ShortcutsPanel::importAndFiles,
          {
              { "Drag / Open With", "Drop files or folders on the window, or open them with Kestrova from a file manager" },
              { "REPORT button", "Writes one client-ready PDF and opens it" },
              { "Verdicts persist", "Stored by audio fingerprint - re-imports recall your ruling" },
              { "Spec profiles", "Profiles and platform targets are adjustable - tune thresholds freely" },
              { "Manual", "Help > Kestrova Manual - the full reference, bundled with the app" },
          } },
        { ShortcutsPanel::views,
          {
              { "ALBUM button", "Album view: loudness, gaps, vinyl planner (sides / size / speed)" },
              { "SPECS button", "Delivery reference (EBU R128 / BS.1770 / platform targets)" },
              { "COLUMNS button", "Show / hide table columns (persists)" },
              { "Drag a header edge", utf8 ("Resize that column (↔ cursor shows the grab zone)") },
              { "Drag a header body", "Move the column to reorder; plain click sorts" },
              { "Hover a column header", "Explains that measurement (standard, unit, how to read it)" },
              { "Normalization Preview", "Audition at a platform's normalized playback level" },
          } },
    };
}

std::vector<SheetPanel::Section> withKeys (const std::vector<ShortcutsPanel::KeyRow>& keyRows)
{
    // Each fixed title starts with no rows, so key rows can be added first and the fixed rows
    // appended after them.
    auto fixed = fixedRows();
    std::vector<SheetPanel::Section> sections;
    for (const auto& section : fixed)
        sections.push_back ({ section.title, {} });

    for (const auto& keyRow : keyRows)
    {
        // Titles must match exactly. A key row with an unknown title opens a new section at the
        // end, and later rows with the same title join that section.
        auto found = std::find_if (sections.begin(), sections.end(),
                                   [&] (const auto& section) { return section.title == keyRow.section; });
        if (found == sections.end())
            found = sections.insert (sections.end(), { keyRow.section, {} });
        found->rows.push_back (keyRow.row);
    }

    // Index i still pairs with fixed[i] because new sections only ever go after the fixed ones.
    // The rows are moved out of the local copy.
    for (size_t i = 0; i < fixed.size(); ++i)
        for (auto& row : fixed[i].rows)
            sections[i].rows.push_back (std::move (row));

    // With no key rows, only Transport is empty, so six sections remain.
    sections.erase (std::remove_if (sections.begin(), sections.end(),
                                    [] (const auto& section) { return section.rows.empty(); }),
                    sections.end());
    return sections;
}
} // namespace

// Builds the content through withKeys on an empty list, the same path setKeyRows takes.
ShortcutsPanel::ShortcutsPanel()
    : SheetPanel (utf8 ("KEYBOARD & HIDDEN FEATURES  —  press ? any time"), "Close (? toggles)", Style::keys, withKeys ({}))
{
}

void ShortcutsPanel::setKeyRows (const std::vector<KeyRow>& keyRows)
{
    // The whole content is rebuilt, so calling this again replaces the key rows rather than adding
    // to them.
    setSections (withKeys (keyRows));
}

} // namespace kst::ui
