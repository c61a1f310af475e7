/*
 * Turns a DiffResult into the panel's text lines, the badge and their token colours, and places
 * the badge, the close button and the per-second bars. Each function reads only its arguments.
 */
#include "ui/DiffPanelTexts.h"

#include "ui/Tokens.h"

#include <algorithm>
#include <cmath>

namespace kst::ui::diffview
{

juce::String residualLine (const DiffResult& result)
{
    auto line = "residual " + juce::String (result.residualRmsDb, 2) + " dBFS RMS / "
                + juce::String (result.residualPeakDb, 2) + " pk    offset "
                + juce::String (result.offsetSamples) + " smp";

    // The gain part appears only when the gain is exactly nonzero.
    if (result.gainDb != 0.0)
        line << "    gain " << juce::String (result.gainDb, 2) << " dB";

    if (result.resampled)
        line << "    [SRC-verified]";

    return line;
}

ColouredText durationLine (const DiffResult& result)
{
    if (result.lengthsMatch)
        return { "duration: sample-exact match", tokens::pass };

    return { "duration: A " + juce::String (result.lengthA) + " vs B " + juce::String (result.lengthB) + " samples",
             tokens::warn };
}

ColouredText badge (const DiffResult& result)
{
    return result.nullPass ? ColouredText { "NULL PASS", tokens::pass } : ColouredText { "DIFFERS", tokens::fail };
}

juce::Rectangle<int> badgeBox (juce::Rectangle<int> inner)
{
    const int width = std::min (inner.getWidth(), 90);
    const int height = std::min (inner.getHeight(), 20);
    const juce::Rectangle<int> box (inner.getRight() - width, inner.getY(), width, height);
    // For example, an inner area 300 wide at x 12 gives a box from 222 to 312, trimmed to
    // 222..284. An area 20 wide gives a 20-pixel box trimmed to nothing.
    return box.withTrimmedRight (std::min (28, width));
}

juce::Rectangle<int> closeButtonBox (juce::Rectangle<int> bounds)
{
    const auto inset = bounds.reduced (6);
    // Bounds narrower than 12 pixels inset to a negative width; the max clamps the button's width
    // at 0.
    const int width = std::min (std::max (inset.getWidth(), 0), 22);
    const int height = std::min (std::max (inset.getHeight(), 0), 20);
    return { inset.getRight() - width, inset.getY(), width, height };
}

float barFill (float levelDb) noexcept
{
    if (std::isnan (levelDb))
        return 1.0f;

    // For example, -80 dB fills (−80 + 140) / 120 = 0.5 of the bar.
    return std::clamp ((levelDb + 140.0f) / 120.0f, 0.0f, 1.0f);
}

std::vector<Bar> mapBars (const std::vector<float>& perSecondDb, juce::Rectangle<float> map)
{
    std::vector<Bar> bars;
    if (perSecondDb.empty())
        return bars;

    bars.reserve (perSecondDb.size());
    const auto count = (float) perSecondDb.size();
    const float column = map.getWidth() / count;
    // For example, a map 300 wide with 10 values gives 30-pixel columns and 29-pixel bars, leaving
    // a 1-pixel gap.
    const float barWidth = std::max (column - 1.0f, 1.0f);

    for (size_t i = 0; i < perSecondDb.size(); ++i)
    {
        const float fill = barFill (perSecondDb[i]);
        // A level at -140 dB or below still draws a 2-pixel bar.
        const float height = std::max (fill * map.getHeight(), 2.0f);
        // Each x is computed from i rather than by adding up column widths. For example, bar 3 of
        // 10 on a 300-wide map starts 90 pixels in.
        const float x = map.getX() + (float) i * map.getWidth() / count;
        bars.push_back ({ { x, map.getBottom() - height, barWidth, height },
                          tokens::pass.interpolatedWith (tokens::fail, fill) });
    }

    return bars;
}

} // namespace kst::ui::diffview
