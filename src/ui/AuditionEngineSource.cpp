/*
 * Plays a file reader block by block from an atomic frame position, wrapping at the file's end
 * while looping is on. getNextAudioBlock loads the position, fills the block through readInto,
 * then stores the advanced position. readInto turns a failed read into silence and counts the
 * failure. setNextReadPosition and getNextReadPosition only touch the atomic position.
 */
#include "ui/AuditionEngineSource.h"

namespace kst::ui
{

AuditionEngineSource::AuditionEngineSource (std::unique_ptr<juce::AudioFormatReader> fileReader)
    : juce::AudioFormatReaderSource (fileReader.release(), true)
{
}

AuditionEngineSource::~AuditionEngineSource() = default;

void AuditionEngineSource::setNextReadPosition (juce::int64 newPosition)
{
    position.store (newPosition);
}

juce::int64 AuditionEngineSource::getNextReadPosition() const
{
    const auto pos = position.load();
    const auto length = getAudioFormatReader()->lengthInSamples;
    // Looping can only be on for a file with frames, so the modulo never divides by zero. For
    // example, 1500 in a 1000-frame file reads back as 500; a negative position is returned as
    // stored.
    if (isLooping() && pos >= 0)
        return pos % length;
    return pos;
}

void AuditionEngineSource::setLooping (bool shouldLoop)
{
    // The file's length is checked once, here, so a file with no frames never turns looping on.
    looping.store (shouldLoop && getAudioFormatReader()->lengthInSamples > 0);
}

bool AuditionEngineSource::isLooping() const
{
    return looping.load();
}

void AuditionEngineSource::readInto (const juce::AudioSourceChannelInfo& info, int offset, int numFrames,
                                     juce::int64 from)
{
    if (numFrames <= 0)
        return;
    if (! getAudioFormatReader()->read (info.buffer, info.startSample + offset, numFrames, from, true, true))
    {
        // A failed read may leave the stretch half written or untouched: play silence instead.
        info.buffer->clear (info.startSample + offset, numFrames);
        failedReads.fetch_add (1, std::memory_order_relaxed);
    }
}

void AuditionEngineSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.numSamples <= 0)
        return;

    const auto length = getAudioFormatReader()->lengthInSamples;
    auto pos = position.load();

    if (isLooping() && length > 0)
    {
        // A negative position starts at frame 0.
        pos = pos < 0 ? 0 : pos % length;
        int done = 0;
        while (done < info.numSamples)
        {
            // For example, length 1000, position 900 and a 256-frame block: 100 frames from 900,
            // then 156 from 0, leaving the position at 156.
            const auto run = static_cast<int> (juce::jmin<juce::int64> (length - pos, info.numSamples - done));
            readInto (info, done, run, pos);
            done += run;
            pos = (pos + run) % length;
        }
        position.store (pos);
    }
    else
    {
        readInto (info, 0, info.numSamples, pos);
        // This advances even past the end.
        position.store (pos + info.numSamples);
    }
}

} // namespace kst::ui
