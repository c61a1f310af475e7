#pragma once

#include <juce_graphics/juce_graphics.h>

/** The painting of the main window's own chrome: the title strip and the header with the
    wordmark, the PASS/WARN/FAIL counters beside the status line, the empty state's drop zone and
    the frame a drag draws over a window with tracks. Pure painters: each draws from the values it
    is given with the design tokens and keeps no state. Message thread only (fonts). */
namespace kst::ui::chrome
{

/** The header's fixed geometry: the title strip's bottom hairline at y 27 and the header's at
    y 76, so the content below the header starts at y 77. */
inline constexpr int headerBottom = 77;

/** The window's background, the title strip (`titleStripHeight` high, the studio name in
    capitals centred in it when there is one) and the header with the wordmark, its last two
    letters in the fail red. `width` x `height` is the whole window. */
void paintHeader (juce::Graphics&, int width, int height, int titleStripHeight, const juce::String& studioName);

/** The session's counters, right-aligned in `area` in the mono face: "<n> FAIL" ends at the
    area's right edge, "<n> WARN" and "<n> PASS" each end 14 pixels before the start of the text
    after them. A count above zero is drawn in its status colour, a zero in the dim text colour. */
void paintCounters (juce::Graphics&, juce::Rectangle<int> area, int pass, int warn, int fail);

/** The 2-pixel accent frame around `bounds` that shows a drag hovering over a window whose table
    is shown. */
void paintDropFrame (juce::Graphics&, juce::Rectangle<int> bounds);

/** The empty state of a `width` x `height` window: the dashed drop zone below the header (24
    pixels in, rounded 12; 2 pixels in the accent while a drag hovers, else 1 pixel hairline),
    the big wordmark centred, the studio name in capitals under it when there is one, and `hint`
    below (in the accent while a drag hovers, else dim). */
void paintEmptyState (juce::Graphics&, int width, int height, const juce::String& studioName, bool dragHover,
                      const juce::String& hint);

} // namespace kst::ui::chrome
