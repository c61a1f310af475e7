/*
 * Adapts a CheckedAudioReader to juce::AudioFormatReader. open() opens the checked reader, and the
 * private constructor copies its rate, channel count, length and metadata into the framework
 * fields. readSamples and reachesDeclaredEnd both go through checked->read, and each failure they
 * see adds one to failedReads.
 */
#include "io/CheckedFormatReader.h"

#include <array>

namespace kst
{

std::unique_ptr<CheckedFormatReader> CheckedFormatReader::open (const juce::File& file, juce::String* error)
{
    auto checked = std::make_unique<CheckedAudioReader>();
    if (! checked->open (file))
    {
        if (error != nullptr)
            *error = checked->getError();
        return nullptr;
    }
    // std::make_unique cannot reach the private constructor, so the reader is built with new.
    return std::unique_ptr<CheckedFormatReader> (new CheckedFormatReader (std::move (checked)));
}

CheckedFormatReader::CheckedFormatReader (std::unique_ptr<CheckedAudioReader> opened)
    : juce::AudioFormatReader (nullptr, opened->getReader().getFormatName()), checked (std::move (opened))
{
    auto& inner = checked->getReader();
    sampleRate = checked->getSampleRate();
    numChannels = static_cast<unsigned int> (checked->getNumChannels());
    lengthInSamples = checked->getLengthInSamples();
    bitsPerSample = inner.bitsPerSample;
    metadataValues = inner.metadataValues;
    // checked->read fills float buffers, so readSamples reinterprets the framework's int
    // destinations as float*.
    usesFloatingPointData = true;
}

bool CheckedFormatReader::reachesDeclaredEnd()
{
    // A file that declares no frames has no last frame to reach.
    if (lengthInSamples <= 0)
        return true;
    std::array<float, AudioLimits::maxChannels> last {};
    std::array<float*, AudioLimits::maxChannels> channels {};
    // Each channel points at its own element of `last`, so one frame of every channel fits.
    for (size_t c = 0; c < channels.size(); ++c)
        channels[c] = last.data() + c;
    if (checked->read (channels.data(), static_cast<int> (numChannels), lengthInSamples - 1, 1))
        return true;
    failedReads.fetch_add (1, std::memory_order_relaxed);
    return false;
}

bool CheckedFormatReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
{
    // The framework passes at most numChannels destinations, any of which may be null.
    std::array<float*, AudioLimits::maxChannels> channels {};
    // For example, numDestChannels 4 on a stereo file reads 2 channels, and a negative count reads
    // none; null destinations stay null.
    const int count = juce::jlimit (0, static_cast<int> (numChannels), numDestChannels);
    for (int c = 0; c < count; ++c)
        if (destChannels[c] != nullptr)
            channels[static_cast<size_t> (c)] = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;

    if (checked->read (channels.data(), count, startSampleInFile, numSamples))
        return true;
    failedReads.fetch_add (1, std::memory_order_relaxed);
    return false;
}

} // namespace kst
