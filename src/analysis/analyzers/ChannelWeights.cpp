/*
 * Assigns each channel a loudness kind and weight. of() falls back to the canonical set when the
 * layout's size differs from the channel count. It finds the side speaker types once for the whole
 * layout, then labels each channel as excluded (LFE), surround (at the sides) or once. weightsOf()
 * maps those kinds through weightOf().
 */
#include "analysis/analyzers/ChannelWeights.h"

#include <algorithm>

namespace kst
{

namespace
{
using Set = juce::AudioChannelSet;

bool hasAny (const Set& set, std::initializer_list<Set::ChannelType> types)
{
    return std::any_of (types.begin(), types.end(), [&set] (auto type) { return set.getChannelIndexForType (type) >= 0; });
}

/** The speakers of `set` that stand at the listener's sides (see ChannelWeights). */
std::vector<Set::ChannelType> sideSpeakersOf (const Set& set)
{
    // The pairs are tried in order (sides, then backs, then rears), and the first pair with either
    // speaker present wins. Both types of that pair are returned, so a layout with sides leaves
    // its rears counted once.
    for (const auto& pair : { std::vector { Set::leftSurroundSide, Set::rightSurroundSide },
                              std::vector { Set::leftSurround, Set::rightSurround },
                              std::vector { Set::leftSurroundRear, Set::rightSurroundRear } })
        if (hasAny (set, { pair[0], pair[1] }))
            return pair;
    if (hasAny (set, { Set::centreSurround }))
        return { Set::centreSurround };
    return {};
}
} // namespace

std::vector<ChannelWeights::Kind> ChannelWeights::of (const juce::AudioChannelSet& layout, int numChannels)
{
    // Zero or negative counts are treated as one channel, so at least one kind is always returned.
    const int count = std::max (1, numChannels);
    // Example: a stereo layout given with 6 channels is replaced by the canonical 6-channel set,
    // whose channel 3 is LFE and so is excluded.
    const auto set = layout.size() == count ? layout : Set::canonicalChannelSet (count);
    const auto sides = sideSpeakersOf (set);
    std::vector<Kind> kinds;
    kinds.reserve (static_cast<size_t> (count));
    for (int c = 0; c < count; ++c)
    {
        const auto type = set.getTypeOfChannel (c);
        if (type == Set::LFE || type == Set::LFE2)
            kinds.push_back (Kind::excluded);
        else if (std::find (sides.begin(), sides.end(), type) != sides.end())
            kinds.push_back (Kind::surround);
        else
            kinds.push_back (Kind::once);
    }
    return kinds;
}

std::vector<double> ChannelWeights::weightsOf (const juce::AudioChannelSet& layout, int numChannels)
{
    std::vector<double> weights;
    for (const auto kind : of (layout, numChannels))
        weights.push_back (weightOf (kind));
    return weights;
}

double ChannelWeights::weightOf (Kind kind) noexcept
{
    switch (kind)
    {
    case Kind::excluded:
        return 0.0;
    case Kind::surround:
        return surroundWeight;
    case Kind::once:
    // Any value outside the three kinds also weighs 1.
    default:
        return 1.0;
    }
}

} // namespace kst
