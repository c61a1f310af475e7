#pragma once

#include "dsp/NullDiff.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The decisions of the difference panel, kept apart from the component so they can be tested
    by tables: its lines of text, their colours, the badge and the bars of the per-second map.
    Pure functions; message thread or any other. */
namespace kst::ui::diffview
{

/** A line of text and the token colour it is drawn in. */
struct ColouredText
{
    juce::String text;
    juce::Colour colour;
};

/** "residual <rms> dBFS RMS / <peak> pk    offset <n> smp", then "    gain <g> dB" when a gain
    other than 0 was applied and "    [SRC-verified]" when the first file was converted. Levels
    with two decimals, so "nothing compared" (-240.00) and an exact null (-200.00) read apart. */
juce::String residualLine (const DiffResult& result);

/** "duration: sample-exact match" in pass when the lengths agree, else
    "duration: A <lengthA> vs B <lengthB> samples" in warn. */
ColouredText durationLine (const DiffResult& result);

/** "NULL PASS" on pass, or "DIFFERS" on fail: the text and the badge's fill colour. */
ColouredText badge (const DiffResult& result);

/** The badge's box: the right-most 90 pixels (at most the inner width) of the inner area's
    top 20 pixels, less 28 pixels on the right that stay free for the close button; empty
    when the inner area is 28 pixels wide or less. */
juce::Rectangle<int> badgeBox (juce::Rectangle<int> inner);

/** The close button's place: the top-right corner of the bounds inset by 6 pixels, at most
    22 wide and 20 high. */
juce::Rectangle<int> closeButtonBox (juce::Rectangle<int> bounds);

/** How full a bar of the per-second map is for a residual level in dBFS: 0 at -140 and below,
    1 at -20 and above, linear between. A level that is not a number (a residual of non-finite
    samples) counts as full. */
float barFill (float levelDb) noexcept;

/** One bar of the per-second map. */
struct Bar
{
    juce::Rectangle<float> box;
    juce::Colour colour;
};

/** The bars of the per-second map: value i in a column of width W / n starting at
    map x + i x W / n, the bar max(W / n - 1, 1) wide and max(fill x map height, 2) high on the
    map's bottom edge, coloured pass blended toward fail by its fill. */
std::vector<Bar> mapBars (const std::vector<float>& perSecondDb, juce::Rectangle<float> map);

} // namespace kst::ui::diffview
