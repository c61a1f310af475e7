#pragma once

#include "dsp/ChannelMode.h"

#include <juce_core/juce_core.h>

namespace kst::ui
{

/** A time in the transport's "%d:%02d.%d" form: minutes, seconds and tenths, where the tenths are
    the fraction x 10 rounded to the nearest whole and limited to 0 .. 9 (1.96 s gives "0:01.9",
    185 s "3:05.0"). Negative and non-finite times read as 0. */
juce::String formatClock (double seconds);

/** The text after the position: " / ", the length and, when the listening mode is not stereo,
    "  [" + its tag + "]" (185 s in mono gives " / 3:05.0  [MONO]"). */
juce::String clockTotalText (double lengthSeconds, ChannelMode mode);

} // namespace kst::ui
