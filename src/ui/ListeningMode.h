#pragma once

#include "dsp/ChannelMode.h"

#include <juce_core/juce_core.h>

namespace kst::ui
{

/** The listening mode after the control for `pressed` was used: `pressed`, or back to stereo when
    `pressed` is already the current mode. Pressing stereo always gives stereo. Shared by the
    transport bar's mode buttons and the main window's keys and menu. */
ChannelMode toggledListeningMode (ChannelMode current, ChannelMode pressed) noexcept;

/** The mode's tag in the transport's time display: "MONO", "L-R", "POLARITY", "SWAP"; empty for
    stereo and any undefined value. */
juce::String listeningModeTag (ChannelMode mode);

} // namespace kst::ui
