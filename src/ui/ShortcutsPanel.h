#pragma once

#include "ui/SheetPanel.h"

#include <vector>

namespace kst::ui
{

/** The in-app reference of keys, mouse gestures and less visible features: a sheet panel of
    key and description rows. A row's `label` is the key or gesture and `text` what it does.

    The keys come from the owner (built from the window's command table, which the menus and the
    key handling read too), so the sheet names exactly the keys that work; the mouse gestures and
    features that are not commands are fixed text. */
class ShortcutsPanel : public SheetPanel
{
public:
    /** The sheet's sections, in their order. */
    static constexpr const char* transport = "Transport";
    static constexpr const char* sessionList = "Session list";
    static constexpr const char* waveformInspector = "Waveform inspector";
    static constexpr const char* compare = "Compare (A/B/C at master level)";
    static constexpr const char* meters = "Meters (bottom right)";
    static constexpr const char* importAndFiles = "Import, data & files";
    static constexpr const char* views = "Views";

    /** A row of keys and the title of the section it goes in. */
    struct KeyRow
    {
        juce::String section;
        Row row;
    };

    /** The fixed rows only, until the keys are handed over. */
    ShortcutsPanel();

    /** Puts the key rows on the sheet: in each section the keys come first, in the order given,
        then that section's fixed rows. A key row whose section is not one of the sheet's goes in
        a section of that title after the others. Sections without rows are left out. */
    void setKeyRows (const std::vector<KeyRow>& keyRows);
};

} // namespace kst::ui
