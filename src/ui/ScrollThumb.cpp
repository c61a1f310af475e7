/*
 * Paints a rounded thumb in the scroll bar's bounds, as its parent sees them, inset 3 by 2 pixels,
 * sized and placed by the shown range's share of the total.
 */
#include "ui/ScrollThumb.h"

#include "ui/Tokens.h"

#include <algorithm>

namespace kst::ui
{

void paintScrollThumb (juce::Graphics& g, const juce::ScrollBar& bar)
{
    if (! bar.isVisible())
        return;
    const auto track = bar.getBounds().toFloat().reduced (3.0f, 2.0f);
    const double total = bar.getMaximumRangeLimit();
    if (total <= 0.0 || track.isEmpty())
        return;
    const auto shown = bar.getCurrentRange();
    // Showing 10 of 100 on a 40-pixel track gives 4 pixels, raised to 6 so the thumb stays
    // visible.
    const float h = std::min (track.getHeight(), std::max (6.0f, (float) (shown.getLength() / total) * track.getHeight()));
    const float top = std::min (track.getY() + (float) (shown.getStart() / total) * track.getHeight(), track.getBottom() - h);
    g.setColour (tokens::textDim);
    g.fillRoundedRectangle (track.getX(), top, track.getWidth(), h, 2.0f);
}

} // namespace kst::ui
