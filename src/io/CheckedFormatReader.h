#pragma once

#include "io/CheckedAudioReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace kst
{

/** A framework reader whose every read goes through a kst::CheckedAudioReader, for the places
    that hand a juce::AudioFormatReader on (the audition transports, the spectrogram worker).

    open() refuses what CheckedAudioReader refuses (no format, absurd channel count or sample
    rate), so the caller allocates nothing by a hostile header's numbers. Reads report failure
    where the file's data ends before its declared length or the decoder fails, and the frames
    such a read did not deliver are zeros. The audio is given as 32-bit floats.

    Used by one thread at a time, like any reader; getFailedReads() may be asked from any
    thread. */
class CheckedFormatReader final : public juce::AudioFormatReader
{
public:
    /** The reader for `file`, or null with the reason in `error` (when given). */
    static std::unique_ptr<CheckedFormatReader> open (const juce::File& file, juce::String* error = nullptr);

    /** Whether the last frame the file declares can be read: false for a file cut short after
        its header was written. Reads one frame at the end (a seek, not a pass over the file). */
    bool reachesDeclaredEnd();

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** How many reads failed so far. */
    int getFailedReads() const noexcept { return failedReads.load (std::memory_order_relaxed); }

    /** Why the last failed open check or read failed. */
    const juce::String& getError() const noexcept { return checked->getError(); }

private:
    explicit CheckedFormatReader (std::unique_ptr<CheckedAudioReader> opened);

    std::unique_ptr<CheckedAudioReader> checked;
    std::atomic<int> failedReads { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedFormatReader)
};

} // namespace kst
