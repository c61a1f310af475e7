/*
 * Computes the toggled listening mode and, for each mode but stereo, the upper-cased tag the
 * transport shows.
 */
#include "ui/ListeningMode.h"

#include "model/TextCase.h"

namespace kst::ui
{

ChannelMode toggledListeningMode (ChannelMode current, ChannelMode pressed) noexcept
{
    return current == pressed ? ChannelMode::stereo : pressed;
}

juce::String listeningModeTag (ChannelMode mode)
{
    switch (mode)
    {
    case ChannelMode::mono:
    case ChannelMode::leftMinusRight:
    case ChannelMode::polarity:
    case ChannelMode::swap:
        // The tag is the mode's toString name, upper-cased.
        return toUpperCase (toString (mode));
    case ChannelMode::stereo:
    default:
        return {};
    }
}

} // namespace kst::ui
