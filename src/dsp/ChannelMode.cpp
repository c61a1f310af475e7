/*
 * Rewrites a buffer in place for one listening mode and names each mode for display. Polarity is
 * handled first because it touches every channel; the other modes need two channels and share one
 * sample loop over the first pair.
 */
#include "dsp/ChannelMode.h"

namespace kst
{

void applyChannelMode (juce::AudioBuffer<float>& buffer, ChannelMode mode) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (mode == ChannelMode::polarity)
    {
        // getWritePointer drops the buffer's silent flag, so a cleared buffer is skipped: negating
        // silence changes nothing, and the buffer stays flagged silent.
        if (numChannels < 1 || buffer.hasBeenCleared())
            return;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            juce::FloatVectorOperations::negate (data, data, numSamples);
        }
        return;
    }

    if (numChannels < 2)
        return;

    // Only mono, L-R and swap reach the loop; stereo and any out-of-range value return here.
    switch (mode)
    {
    case ChannelMode::mono:
    case ChannelMode::leftMinusRight:
    case ChannelMode::swap:
        break;
    case ChannelMode::stereo:
    case ChannelMode::polarity:
    default:
        return;
    }

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        // Both samples are copied before either is written. For swap with l = 0.2 and r = 0.5,
        // left becomes 0.5 and right becomes 0.2; reading right[i] after writing left[i] would
        // give 0.5 to both. For mono with l = 0.6 and r = 0.2, both channels get 0.4; L-R gives
        // both 0.2.
        const float l = left[i];
        const float r = right[i];

        if (mode == ChannelMode::mono)
            left[i] = right[i] = (l + r) * 0.5f;
        else if (mode == ChannelMode::leftMinusRight)
            left[i] = right[i] = (l - r) * 0.5f;
        else
        {
            left[i] = r;
            right[i] = l;
        }
    }
}

const char* toString (ChannelMode mode) noexcept
{
    switch (mode)
    {
    case ChannelMode::mono:
        return "mono";
    case ChannelMode::leftMinusRight:
        return "L-R";
    case ChannelMode::polarity:
        return "polarity";
    case ChannelMode::swap:
        return "swap";
    case ChannelMode::stereo:
    default:
        return "stereo";
    }
}

} // namespace kst
