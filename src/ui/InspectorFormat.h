#pragma once

#include "model/Types.h"

#include <juce_core/juce_core.h>

/** The texts the waveform inspector draws: time labels, the ruler's tick step and labels, the
    view-range caption, frequency-guide labels and marker tooltips. Pure functions, no locale:
    every number is built from integers, so the decimal mark is always ".". */
namespace kst::ui::inspector
{

/** "m:ss.t" of a time counted in tenths of a second: whole minutes, seconds 00..59 and the
    tenths digit (e.g. 654 gives "1:05.4"). Negative counts are shown as 0:00.0. */
juce::String formatTenths (long long tenths);

/** The playhead label: whole minutes, whole seconds modulo 60 and the tenths digit, each by
    truncation (65.38 s gives "1:05.3"). Negative and non-finite times read "0:00.0". */
juce::String formatPlayhead (double seconds);

/** A time rounded to the nearest tenth (halves away from zero), as formatTenths (65.38 s gives
    "1:05.4", 59.96 s gives "1:00.0"). Negative and non-finite times read "0:00.0". */
juce::String formatRoundedTenths (double seconds);

/** The view-range caption: start " – " end, each rounded to tenths, followed by
    "  [spectrogram]" while that view is on. */
juce::String viewRangeText (double startSeconds, double endSeconds, bool spectrogramShown);

/** The ruler's tick step in seconds for a scale in pixels per second: the first of 0.1, 0.25,
    0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200, 1800, 3600 s, then 3600 s doubled as
    often as needed, whose ticks lie at least 90 pixels apart. So a visible span of W pixels
    never holds more than W / 90 + 1 ticks, however long the track. A scale that is not above
    0 (or not finite) gives 0: no ticks. */
double rulerStep (double pixelsPerSecond);

/** The label of the ruler tick at `seconds` for a tick step: below 1 s "m:ss.t" (rounded to
    tenths), otherwise "m:ss" rounded to whole seconds. */
juce::String rulerLabel (double seconds, double step);

/** The name of an issue type in tooltips ("Inter-sample over" ... "Note"; "Issue" for any
    value outside 0..7). */
juce::String issueName (IssueType type);

/** A marker's tooltip: name, three blanks, start time rounded to tenths, and when the issue
    has a note, a line break and the note. */
juce::String markerTooltip (const Issue& issue);

/** A frequency guide's label: below 1000 Hz the whole number and " Hz", from 1000 Hz on the
    kilohertz in their shortest form and " kHz" ("20 Hz", "1 kHz", "10 kHz"). */
juce::String frequencyLabel (double hz);

} // namespace kst::ui::inspector
