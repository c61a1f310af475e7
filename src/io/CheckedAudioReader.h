#pragma once

#include "io/FileLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace kst
{

/** What a file must declare to be read as audio at all. */
struct AudioLimits
{
    /** More channels than any delivery format carries (Atmos beds and object stems included). */
    static constexpr int maxChannels = 64;

    /** The loudness library measures up to 2822400 Hz (DSD64); a file above would pass without
        loudness and true-peak figures. It takes rates from 16 Hz, but at 16 and 17 Hz its
        400 ms window holds fewer frames than the four 100 ms steps it writes into it, and it
        corrupts the heap: 18 Hz is the lowest rate at which it, the analyzers and the
        resampler all work. */
    static constexpr double minSampleRate = 18.0;
    static constexpr double maxSampleRate = 2822400.0;
};

/** The one way audio is read for measuring, comparing and listening: a decoder for one file
    whose reads never pass missing audio off as silence.

    Contract:
    - open() refuses, with a reason in getError(), a file no format opens, and one that declares
      no channel, more than AudioLimits::maxChannels, or a sample rate that is not finite or lies
      outside AudioLimits::minSampleRate .. maxSampleRate, and one that holds no frame of audio
      (a length below 1). The decoders refuse more themselves (a WAV or AIFF header that
      contradicts itself, see kst::PcmLayout; a FLAC stream whose first frame disagrees with
      its header). Nothing else about the file is read until it is open, so a hostile header
      cannot make the caller allocate by its numbers.
    - read() returns true only when every requested frame inside the declared length was decoded
      from the file. A decoder error, or data that ends before the length the header declares,
      makes it return false with the reason, the frame and the file's name in getError(). A
      failed read leaves zeros in every requested frame. Frames at or past the length are zeros
      and are no failure (every reader's contract).
    - A failed read does not break the reader: a later read at any position is tried afresh.
    - Errors name the file and carry the decoder's own words where it gives any.

    One reader is used by one thread at a time; readers of the same file on different threads
    are independent (each owns its decoder and its stream). */
class CheckedAudioReader
{
public:
    CheckedAudioReader();
    ~CheckedAudioReader();

    /** Opens `file`; false (with getError()) when it is not audio that may be read. Opening
        again releases the previous file first. */
    bool open (const juce::File& file);

    bool isOpen() const noexcept { return reader != nullptr; }

    /** The open file's facts; 0 while nothing is open. */
    double getSampleRate() const noexcept;
    int getNumChannels() const noexcept;
    int64_t getLengthInSamples() const noexcept;

    /** The underlying decoder, for its format name, declared bits and metadata. Only while open;
        read audio through read() so that short reads are caught. */
    juce::AudioFormatReader& getReader() noexcept { return *reader; }

    /** Reads frames [start, start + numFrames) of the first `numChannels` channels (at most the
        file's) into `channels`, each pointing to room for `numFrames` floats. See the contract
        above. A start below 0 or a count below 0 is a failed read. */
    bool read (float* const* channels, int numChannels, int64_t start, int numFrames);

    /** Why the last open() or read() failed; empty after a success. */
    const juce::String& getError() const noexcept { return error; }

private:
    juce::String describe (const juce::String& what) const;

    FileLoader loader;
    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedAudioReader)
};

} // namespace kst
