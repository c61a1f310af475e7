#pragma once

#include "io/ReadOnlyAudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kst
{

/** Reads FLAC through libFLAC and holds every audio frame to the stream's STREAMINFO header.

    The framework's FLAC reader trusts the header: frames carrying fewer channels than the
    header declares are read past their buffers, decoder errors are ignored and a stream whose
    frames end early reads as silence. This reader treats each of those as missing audio.

    Format name "FLAC file" (what a track record stores as its codec), extension ".flac".

    Opening (createReaderFor gives null, with the reason in getLastOpenError()):
    - refuses a stream without STREAMINFO, and one whose declared length its size cannot hold
      at any compression the format allows (a frame takes at least a few bytes for at most
      65535 frames of audio);
    - decodes the first audio frame: a stream with no frame, or whose first frame disagrees with
      the header (channels, sample rate, bits per sample), is refused;
    - refuses a stream whose audio runs past the declared length ("the audio runs past the
      length the file states"), as damaged as one that ends early: the first frame must end
      within it, and a seek to the last declared frame must find a frame that ends there with
      no frame after it (data after the last frame that holds no frame, such as a tag, is no
      audio). When that seek finds no frame (a stream cut short), the reads fail where the
      data ends;
    - a header that declares no length (0, allowed for streamed encodes) is measured by decoding
      the stream once, as the framework's reader does.

    Reading (readSamples false, with the reason in DecoderErrorSource::getLastError()):
    - a frame that disagrees with the header, a gap between frames, a decoder error (lost sync,
      damaged header, checksum mismatch), a frame that reaches past the declared length or an
      end of data before it fail the read; frames it did not deliver are zeros. The part of a
      read beyond the declared length is zeros (the framework's contract for every reader). A
      later read at any position is tried afresh.

    The format only reads: createWriterFor returns nullptr. A format object serves one thread;
    each reader owns its decoder and is used by one thread at a time. */
class CheckedFlacFormat : public ReadOnlyAudioFormat
{
public:
    CheckedFlacFormat();
    ~CheckedFlacFormat() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** The fewest bytes one FLAC frame of `numChannels` channels can take: a frame header of
        at least 6 bytes, one byte of subframe header per channel and the 2-byte footer. */
    static int64_t minBytesPerFrame (int numChannels) noexcept { return 8 + numChannels; }

    /** The most audio frames (samples per channel) one FLAC frame holds. */
    static constexpr int64_t maxBlockSize = 65535;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedFlacFormat)
};

} // namespace kst
