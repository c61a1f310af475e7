#include "analysis/analyzers/ChannelWeights.h"

#include <algorithm>

namespace kst
{

namespace
{
ChannelWeights::Kind kindOf (juce::AudioChannelSet::ChannelType type) noexcept
{
    using Set = juce::AudioChannelSet;
    switch (type)
    {
    case Set::LFE:
    case Set::LFE2:
        return ChannelWeights::Kind::excluded;
    case Set::leftSurround:
    case Set::rightSurround:
    case Set::centreSurround:
    case Set::leftSurroundSide:
    case Set::rightSurroundSide:
    case Set::leftSurroundRear:
    case Set::rightSurroundRear:
        return ChannelWeights::Kind::surround;
    default:
        return ChannelWeights::Kind::front;
    }
}
} // namespace

std::vector<ChannelWeights::Kind> ChannelWeights::of (const juce::AudioChannelSet& layout, int numChannels)
{
    const int count = std::max (1, numChannels);
    const auto set = layout.size() == count ? layout : juce::AudioChannelSet::canonicalChannelSet (count);
    std::vector<Kind> kinds;
    kinds.reserve (static_cast<size_t> (count));
    for (int c = 0; c < count; ++c)
        kinds.push_back (kindOf (set.getTypeOfChannel (c)));
    return kinds;
}

double ChannelWeights::weightOf (Kind kind) noexcept
{
    switch (kind)
    {
    case Kind::excluded:
        return 0.0;
    case Kind::surround:
        return surroundWeight;
    case Kind::front:
    default:
        return 1.0;
    }
}

} // namespace kst
