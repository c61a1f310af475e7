#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kst::ui
{

/** The reader source that every transport of the audition engine plays: a file reader read
    block by block from a position, optionally wrapping at the end.

    It differs from the framework's reader source in three ways that matter for playback:
    - A read that the reader reports as failed (a damaged compressed stream, a file cut short
      after it was opened) gives silence for that stretch, never whatever the buffer held.
    - A file with no frames never loops (wrapping would divide by its length of 0); a file
      shorter than the block wraps as often as the block needs.
    - The position and the loop flag are atomics: the message thread sets the loop flag while
      the read-ahead thread reads, and the audio thread asks for the position.

    Positions and lengths are in frames of the file. Reads past the end of a file that does not
    loop give silence (the reader's own contract). */
class AuditionEngineSource : public juce::AudioFormatReaderSource
{
public:
    /** Takes ownership of `fileReader`, which must not be null. */
    explicit AuditionEngineSource (std::unique_ptr<juce::AudioFormatReader> fileReader);
    ~AuditionEngineSource() override;

    void setNextReadPosition (juce::int64 newPosition) override;

    /** The next frame to read; within 0 .. length - 1 while looping. */
    juce::int64 getNextReadPosition() const override;

    /** Asks for wrapping at the end; a file without frames ignores it and never loops. */
    void setLooping (bool shouldLoop) override;
    bool isLooping() const override;

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** How many reads the reader reported as failed (each turned into silence). */
    int getFailedReads() const noexcept { return failedReads.load (std::memory_order_relaxed); }

private:
    void readInto (const juce::AudioSourceChannelInfo& info, int offset, int numFrames, juce::int64 from);

    std::atomic<juce::int64> position { 0 };
    std::atomic<bool> looping { false };
    std::atomic<int> failedReads { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AuditionEngineSource)
};

} // namespace kst::ui
