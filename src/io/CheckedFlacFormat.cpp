#include "io/CheckedFlacFormat.h"

#include "io/FfmpegAudioFormat.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace kst
{
namespace
{

const char* const flacFormatName = "FLAC file";
const char* const runsPast = "the audio runs past the length the file states";

juce::String describeDecoderError (FLAC__StreamDecoderErrorStatus status)
{
    switch (status)
    {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
        return "the decoder lost sync (damaged or missing data)";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
        return "a damaged frame header";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
        return "a frame fails its checksum (damaged data)";
    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
        return "a stream the decoder cannot parse";
    default:
        break;
    }
    return "damaged metadata";
}

/** What is wrong with the metadata blocks of the FLAC stream in `in` (after an ID3v2 tag, as
    the decoder allows): a block that runs past the end of the file, one followed by no block
    header (an audio frame, an invalid type, or a block of no known type past the end of the
    file, where its length is wrong), or a STREAMINFO of the wrong length. Empty when the
    blocks are sound as far as their headers go. Leaves the stream where it was. */
juce::String damagedMetadataBlocks (juce::InputStream& in)
{
    static const char* const names[] = { "STREAMINFO", "PADDING", "APPLICATION", "SEEKTABLE", "VORBIS_COMMENT",
                                         "CUESHEET", "PICTURE" };
    const auto start = in.getPosition();
    const auto total = in.getTotalLength();
    juce::String what;

    uint8_t h[10] {};
    int64_t pos = 0;
    if (in.setPosition (0) && in.read (h, 10) == 10 && std::memcmp (h, "ID3", 3) == 0)
        pos = 10 + (((int64_t) h[6] & 0x7F) << 21 | ((int64_t) h[7] & 0x7F) << 14 | ((int64_t) h[8] & 0x7F) << 7 | (h[9] & 0x7F))
              + ((h[5] & 0x10) != 0 ? 10 : 0);
    char marker[4] {};
    if (total > 0 && in.setPosition (pos) && in.read (marker, 4) == 4 && std::memcmp (marker, "fLaC", 4) == 0)
    {
        pos += 4;
        juce::String previous;
        for (int block = 0; block < 100000 && what.isEmpty(); ++block)
        {
            uint8_t header[4] {};
            const bool read = in.setPosition (pos) && in.read (header, 4) == 4;
            const int type = header[0] & 0x7F;
            const int64_t length = ((int64_t) header[1] << 16) | (header[2] << 8) | header[3];
            const bool frame = header[0] == 0xFF && (header[1] & 0xFE) == 0xF8;
            if (previous.isNotEmpty() && (! read || frame || type == 127 || (type >= 7 && length > total - (pos + 4))))
            {
                what = "the " + previous + " metadata block states the wrong length (no block header follows it)";
                break;
            }
            if (! read)
                break;
            const juce::String name = type < 7 ? juce::String (names[type]) : "type " + juce::String (type);
            if (type == 0 && length != 34)
                what = "the stream header (STREAMINFO) states a length of " + juce::String (length) + " bytes, not 34";
            else if (length > total - (pos + 4))
                what = "the " + name + " metadata block runs past the end of the file";
            pos += 4 + length;
            previous = name;
            if ((header[0] & 0x80) != 0)
                break; // the last block
        }
    }
    in.setPosition (start);
    return what;
}

/** One FLAC stream decoded frame by frame, each frame checked against STREAMINFO before its
    samples are kept. */
class FlacReader final : public juce::AudioFormatReader, public DecoderErrorSource
{
public:
    explicit FlacReader (juce::InputStream* in)
        : juce::AudioFormatReader (in, flacFormatName), decoder (FLAC__stream_decoder_new())
    {
    }

    ~FlacReader() override
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    /** Reads the header and the first frame; false with the reason in getLastError(). */
    bool open()
    {
        if (decoder == nullptr
            || FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                                 eofCallback, writeCallback, metadataCallback, errorCallback, this)
                   != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return fail ("the FLAC decoder could not be started");

        if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! hasStreamInfo)
        {
            // The decoder stops at a damaged block without a word: the blocks' own headers say
            // what is wrong with them.
            if (const auto damaged = damagedMetadataBlocks (*input); damaged.isNotEmpty())
                return fail (damaged);
            return fail (failure.isNotEmpty() ? failure
                                              : juce::String (hasStreamInfo ? "damaged metadata"
                                                                            : "no stream header (STREAMINFO) was found"));
        }

        if (lengthInSamples > 0)
        {
            FLAC__uint64 audioStart = 0;
            FLAC__stream_decoder_get_decode_position (decoder, &audioStart);
            const int64_t audioBytes = std::max<int64_t> (0, input->getTotalLength() - (int64_t) audioStart);
            const int64_t holdable = audioBytes / CheckedFlacFormat::minBytesPerFrame ((int) numChannels)
                                     * CheckedFlacFormat::maxBlockSize;
            if (lengthInSamples > holdable)
                return fail ("declares " + juce::String (lengthInSamples) + " frames, more than its "
                             + juce::String (audioBytes) + " bytes of audio data can hold");
        }
        else if (! measureLength())
        {
            return false;
        }
        else
        {
            stated = false;
        }

        expectedStart = 0;
        if (! decodeNextFrame())
            return fail (failure);
        return stated ? checkDeclaredEnd() : true;
    }

    juce::String getLastError() const override { return lastError; }

    /** The speakers FLAC assigns to each channel count: the framework's usual layouts, except
        that 7 channels are 6.1 (L R C LFE, back centre, the sides). */
    juce::AudioChannelSet getChannelLayout() override
    {
        using Set = juce::AudioChannelSet;
        if (numChannels != 7)
            return juce::AudioFormatReader::getChannelLayout();
        Set speakers;
        for (const auto type : { Set::left, Set::right, Set::centre, Set::LFE, Set::centreSurround, Set::leftSurroundSide,
                                 Set::rightSurroundSide })
            speakers.addChannel (type);
        return speakers;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        lastError.clear();
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        int64_t position = startSampleInFile;
        int done = 0;
        while (done < numSamples)
        {
            const int64_t frameEnd = frameStart + frameLength;
            if (position >= frameStart && position < frameEnd)
            {
                const int n = (int) std::min<int64_t> (numSamples - done, frameEnd - position);
                copyOut (destChannels, numDestChannels, startOffsetInDestBuffer + done, position - frameStart, n);
                done += n;
                position += n;
                continue;
            }

            // Forward within reach: decode on; anything else is a seek.
            const bool onward = frameLength > 0 && position >= frameEnd && position - frameEnd < CheckedFlacFormat::maxBlockSize;
            if (! (onward ? decodeNextFrame() : seekTo (position)))
            {
                lastError = failure + " (frame " + juce::String (position) + ")";
                for (int c = 0; c < numDestChannels; ++c)
                    if (destChannels[c] != nullptr)
                        std::memset (destChannels[c] + startOffsetInDestBuffer + done, 0,
                                     (size_t) (numSamples - done) * sizeof (int));
                recover();
                return false;
            }
        }
        return true;
    }

private:
    bool fail (const juce::String& why)
    {
        lastError = why;
        return false;
    }

    /** A header that states fewer frames than the stream holds: the frame holding the last
        stated frame must end there, and no frame may follow it. A seek that finds no such frame
        (a stream cut short) is left to the reads, which fail where the data ends. */
    bool checkDeclaredEnd()
    {
        if (frameStart + frameLength < lengthInSamples && ! seekTo (lengthInSamples - 1))
        {
            if (failure == runsPast)
                return fail (failure);
            recover();
            return true;
        }
        if (! decodeNextFrame() && failure == runsPast)
            return fail (failure);
        recover();
        return true;
    }

    /** A header without a length: count the frames of the whole stream, then start over. */
    bool measureLength()
    {
        counting = true;
        expectedStart = 0;
        int64_t total = 0;
        while (decodeNextFrame())
            total = frameStart + frameLength;
        counting = false;
        if (! reachedEnd)
            return fail (failure);

        if (! FLAC__stream_decoder_reset (decoder) || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder))
            return fail ("the FLAC stream could not be read again after measuring its length");
        lengthInSamples = total;
        frameStart = frameLength = 0;
        return true;
    }

    /** Decodes the next frame into the frame buffer; false with `failure` set when none came. */
    bool decodeNextFrame()
    {
        failure.clear();
        gotFrame = reachedEnd = false;
        for (;;)
        {
            if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
            {
                reachedEnd = true;
                failure = "the audio data ends before the length its header declares";
                return false;
            }
            const bool ok = FLAC__stream_decoder_process_single (decoder);
            if (failure.isNotEmpty())
                return false;
            if (gotFrame)
                return true;
            if (! ok)
            {
                failure = juce::String ("the FLAC decoder stopped (")
                          + FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state (decoder)] + ")";
                return false;
            }
        }
    }

    bool seekTo (int64_t position)
    {
        failure.clear();
        gotFrame = false;
        frameStart = frameLength = 0;
        expectedStart = position;
        if (FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) position) && gotFrame && failure.isEmpty())
            return true;
        if (failure.isEmpty())
            failure = "the FLAC decoder could not find this frame (the data may end before the length its header declares)";
        return false;
    }

    /** After a failure the decoder may be stopped; the next read seeks afresh. */
    void recover()
    {
        FLAC__stream_decoder_flush (decoder);
        frameStart = frameLength = 0;
    }

    void copyOut (int* const* dest, int numDest, int destOffset, int64_t frameOffset, int n) const
    {
        for (int c = 0; c < std::min (numDest, (int) numChannels); ++c)
            if (dest[c] != nullptr)
                std::memcpy (dest[c] + destOffset, samples.data() + (size_t) c * (size_t) frameCapacity + (size_t) frameOffset,
                             (size_t) n * sizeof (int));
    }

    /** Why a frame with this header cannot be taken as part of this stream; empty when it can. */
    juce::String disagreement (const FLAC__FrameHeader& header) const
    {
        if (header.channels != numChannels)
            return "an audio frame carries " + juce::String (header.channels) + " channels where the header declares "
                   + juce::String (numChannels);
        if ((double) header.sample_rate != sampleRate)
            return "an audio frame is at " + juce::String (header.sample_rate) + " Hz where the header declares "
                   + juce::String ((int) sampleRate) + " Hz";
        if (header.bits_per_sample != bitsPerSample)
            return "an audio frame holds " + juce::String (header.bits_per_sample) + "-bit samples where the header declares "
                   + juce::String (bitsPerSample) + " bits";
        if (header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER && expectedStart >= 0
            && (int64_t) header.number.sample_number != expectedStart)
            return "an audio frame starts at frame " + juce::String ((int64_t) header.number.sample_number)
                   + " where frame " + juce::String (expectedStart) + " was due (missing or repeated data)";
        return {};
    }

    FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__Frame& frame, const FLAC__int32* const buffer[])
    {
        const auto blockSize = (int) frame.header.blocksize;
        // Where frames are missing, libFLAC (1.4.2) hands on silent frames of its own for them,
        // in the same decode step as the frame after the gap, and reports nothing: a second frame
        // in one step means the audio since the first is not in the file.
        if (gotFrame && failure.isEmpty())
            failure = "the audio is missing from frame " + juce::String (frameStart)
                      + " on (the decoder stood in silence for it)";
        // Audio past the stated length is damage like audio missing before it, whatever else
        // the decoder said about this frame.
        if (! counting && expectedStart >= 0 && expectedStart + blockSize > lengthInSamples)
        {
            failure = runsPast;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        // A frame the decoder flagged (a checksum mismatch) comes with zeros in its place.
        if (failure.isEmpty())
            failure = disagreement (frame.header);
        if (failure.isNotEmpty())
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

        frameStart = expectedStart;
        frameLength = blockSize;
        expectedStart += blockSize;
        gotFrame = true;
        if (counting)
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;

        if (blockSize > frameCapacity)
        {
            frameCapacity = blockSize;
            samples.assign ((size_t) frameCapacity * numChannels, 0);
        }
        // Left-justified 32-bit integers, as the framework expects of integer readers.
        const auto shift = (unsigned int) (32 - bitsPerSample);
        for (unsigned int c = 0; c < numChannels; ++c)
        {
            auto* out = samples.data() + (size_t) c * (size_t) frameCapacity;
            for (int i = 0; i < blockSize; ++i)
                out[i] = (int) ((uint32_t) buffer[c][i] << shift);
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void takeStreamInfo (const FLAC__StreamMetadata_StreamInfo& info)
    {
        hasStreamInfo = true;
        sampleRate = info.sample_rate;
        numChannels = info.channels;
        bitsPerSample = info.bits_per_sample;
        lengthInSamples = (juce::int64) std::min<FLAC__uint64> (info.total_samples, (FLAC__uint64) INT64_MAX);
        usesFloatingPointData = false;
    }

    static FlacReader& self (void* clientData) { return *static_cast<FlacReader*> (clientData); }

    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                       void* clientData)
    {
        auto& in = *self (clientData).input;
        const int got = in.read (buffer, (int) std::min<size_t> (*bytes, 1 << 20));
        *bytes = got > 0 ? (size_t) got : 0;
        if (got > 0)
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }

    static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData)
    {
        return self (clientData).input->setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                           : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* clientData)
    {
        *offset = (FLAC__uint64) self (clientData).input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* clientData)
    {
        const auto total = self (clientData).input->getTotalLength();
        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *length = (FLAC__uint64) total;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* clientData)
    {
        return self (clientData).input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* clientData)
    {
        return self (clientData).takeFrame (*frame, buffer);
    }

    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* clientData)
    {
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
            self (clientData).takeStreamInfo (metadata->data.stream_info);
    }

    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* clientData)
    {
        auto& reader = self (clientData);
        if (reader.failure.isEmpty())
            reader.failure = describeDecoderError (status);
    }

    FLAC__StreamDecoder* decoder;
    bool hasStreamInfo = false;
    bool stated = true;      ///< the length is the header's, not measured by decoding
    bool counting = false;   ///< measuring the length: frames are checked and counted, not kept
    bool gotFrame = false;   ///< the last decode step delivered a frame
    bool reachedEnd = false; ///< the last decode step found the end of the stream
    juce::String failure;    ///< why the current decode step failed
    juce::String lastError;

    std::vector<int> samples; ///< the current frame, channel after channel, frameCapacity each
    int frameCapacity = 0;
    int64_t frameStart = 0;
    int64_t frameLength = 0;
    int64_t expectedStart = 0; ///< where the next frame must begin

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlacReader)
};

} // namespace

CheckedFlacFormat::CheckedFlacFormat()
    : ReadOnlyAudioFormat (flacFormatName, ".flac")
{
}

CheckedFlacFormat::~CheckedFlacFormat() = default;

juce::AudioFormatReader* CheckedFlacFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    return openReader<FlacReader> (sourceStream, deleteStreamIfOpeningFails);
}

} // namespace kst
