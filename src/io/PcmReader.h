#pragma once

#include "io/FfmpegAudioFormat.h"
#include "io/PcmLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kst
{

/** Reads the samples of a WAV, RF64, BW64, AIFF or AIFF-C file exactly as they are stored,
    after kst::PcmLayout has checked the header.

    - Every sample size the layout accepts is decoded: integers in 1, 2, 3, 4 or 8-byte
      containers (a 12-bit sample is read as the 16-bit value it is stored in) are scaled by
      1 / 2^(container bits - 1), 32-bit floats are taken as they are and 64-bit floats are
      rounded to the nearest 32-bit float. usesFloatingPointData is true; bitsPerSample is the
      depth the header declares (12 for a 12-bit file, 64 for 64-bit floats).
    - lengthInSamples is the number of whole frames the header states. A read of frames within
      it that the file does not hold (a file cut short) returns false with the reason in
      getLastError(), and the frames it did not deliver are zeros; frames at or past the length
      are zeros and no failure. Reads are exact at any position and do not depend on earlier ones.
    - metadataValues are what the framework's WAV or AIFF reader collects from the file's
      chunks (bext, INFO, cue, smpl, iXML, MARK...): it is shown the header with the fields it
      does not take (BW64, 64-bit sizes, fl64) replaced by ones it does. It is not asked when a
      metadata chunk states a size past the end of the file, since it allocates by that size,
      nor when the file declares more than AudioLimits::maxChannels channels. An iXML or axml
      chunk whose XML nests too deep for its recursive parser (see kst::XmlNesting) is hidden
      from it; kst::RiffChunkParser still reads its text.

    One reader is used by one thread at a time. */
class PcmReader final : public juce::AudioFormatReader, public DecoderErrorSource
{
public:
    enum class Container
    {
        wav,
        aiff
    };

    /** A reader of `stream`, or nullptr with the reason in `whyNot`. The reader owns the stream
        once it is returned; when nullptr is returned the stream is deleted only when
        `deleteStreamIfOpeningFails` is set. */
    static PcmReader* open (juce::InputStream* stream, Container container, const juce::String& nameOfFormat,
                            bool deleteStreamIfOpeningFails, juce::String& whyNot);

    ~PcmReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    juce::String getLastError() const override { return lastError; }

    /** WAV: the speakers of the extensible format's channel mask when it names one per channel
        (bit b is speaker b + 1 of juce::AudioChannelSet, as the mask's order is). Otherwise,
        and for AIFF, the usual layout for the channel count. */
    juce::AudioChannelSet getChannelLayout() override;

    /** Converts `numFrames` interleaved frames of `layout`'s encoding at `source` into
        destChannels[c] + destOffset for each c below numDestChannels (null ones skipped). */
    using Decoder = void (*) (const uint8_t* source, int numChannels, float* const* destChannels, int numDestChannels,
                              int destOffset, int numFrames);

    /** The decoder for the layout's encoding, container size and byte order. */
    static Decoder decoderFor (const PcmLayout& layout) noexcept;

private:
    PcmReader (juce::InputStream* stream, const juce::String& nameOfFormat);

    bool openLayout (Container container, juce::String& whyNot);
    void readFrameworkMetadata (Container container);
    bool readFully (uint8_t* dest, int numBytes);

    PcmLayout layout;
    Decoder decoder = nullptr;
    juce::HeapBlock<uint8_t> buffer;
    int framesPerBuffer = 0;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PcmReader)
};

} // namespace kst
