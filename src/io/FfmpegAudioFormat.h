#pragma once

#include "io/ReadOnlyAudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kst
{

/** Implemented by readers that can say why their last read failed. */
class DecoderErrorSource
{
public:
    virtual ~DecoderErrorSource() = default;

    /** Why the last read (or open) failed, in the decoder's words where it gave any; empty
        when nothing failed. */
    virtual juce::String getLastError() const = 0;
};

/** Reads MP3, MPEG-4 audio (M4A/AAC), raw ADTS AAC and CAF files through FFmpeg (libavformat,
    libavcodec, libswresample). Register it after the framework's basic formats, never as the
    default format.

    Format name: "FFmpeg supported file" (what readers report through getFormatName(), and so
    what a track record stores as its codec). Extensions: ".mp3 .m4a .aac .caf".

    Only the MP3, ADTS, MPEG-4/QuickTime and CAF containers are accepted, whatever the extension
    says; the demuxers may not open any other file or URL. The files are untrusted: a stream with
    no audio, a sample rate outside 1 .. 768000 Hz, a channel count outside 1 .. 64, no usable
    length or any decoder error gives no reader or a failed read, never a crash.

    The probe is given the file's extension (when the stream is a file), as the ffmpeg tool
    gives it the file name: a short MP3 whose content alone scores too low still opens.

    Readers:
    - usesFloatingPointData is true: every codec is decoded to 32-bit float, whatever its own
      sample format (integer PCM is scaled by 1/2^(bits-1), exactly).
    - bitsPerSample is the depth the file declares: the sample size of a lossless codec (ALAC's
      bits per raw sample, a PCM format's sample size), and 0 (none) for a lossy codec (MP3,
      AAC and any other that libavcodec marks lossy), whose float output says nothing of the
      source.
    - lengthInSamples is exact. MPEG-4 and CAF: the container's duration with encoder priming and
      end padding removed (the edit list; CAF's packet table, or its data chunk's size for
      constant-size packets, so a cut CAF file keeps its stated length and fails the read of
      the missing part). A streamed CAF (a data chunk of unknown size, running to the end of
      the file) ends its audio where whole chunks of known types, from a packet boundary,
      run exactly to the end of the file (chunks written after the audio are no audio). MP3 and ADTS: the frames counted from the packet headers when the file
      is opened, less the priming and padding that a LAME/Xing header declares (ADTS declares
      none, so its length includes the encoder's priming and the padding of the last frame).
      Data after the last MP3/ADTS frame that holds no frame header (a tag, padding) is no
      audio.
    - A stated length shorter than the audio is refused at open ("the audio runs past the
      length the file states"), as damaged as a file that ends early. MPEG-4 and CAF with AAC
      or ALAC: every packet decodes to the codec's frame count but the last (at least one
      frame), so the packets the sample table lists, counted after the first decoded frame,
      may exceed the stated length only by the rest of the last packet (the codec's own
      padding). Nothing is decoded twice for it. CAF with constant-size packets (LPCM, IMA4):
      a packet table that states fewer frames than the data chunk's packets hold (beyond the
      last packet's padding). MP3: a Xing/Info (or VBRI) header that counts fewer frames than
      the file holds (the demuxer would drop the end padding there, in the middle of the
      audio).
    - An ID3v2 tag whose stated size runs past the end of the file, or reaches into the audio
      (MPEG or ADTS frames begin after the tag's own frames, inside what it claims, where a
      sound tag holds only zero padding), is refused with that reason: the demuxer would skip
      the frames it covers.
    - A file whose content shows an MPEG-4 or CAF header that cannot be read is refused as
      damaged, saying what is wrong where that is known (a CAF chunk running past the end of
      the file, an empty codec configuration, an MPEG-4 media header with a time scale of 0),
      not as a file of another kind.
    - MPEG-4 and CAF with a sized data chunk: a packet the demuxer reads short (the sample
      table places it past the end of the file, whether the file was cut or the table is
      damaged) fails the read that reaches it.
    - Reads are sample-accurate at any position: a read that does not continue the previous one
      seeks to a packet shortly before the wanted frame, decodes and discards up to it, so it
      gives the same samples as decoding the whole file from the start. (AAC's perceptual noise
      substitution is the exception: its noise generator runs through the whole stream, so
      after a seek the substituted bands carry different noise at the same level.)
    - Decoded audio is placed as the decoder gives it, each frame right after the one before;
      the container's timestamps only say where decoding starts after a seek. An AAC stream
      whose packet durations stray from its frame size (as the ffmpeg tool writes when it
      re-encodes another lossy file) is placed by counting its packets, which all decode to
      the same number of frames.
    - The part of a read beyond lengthInSamples is filled with zeros (the framework's contract
      for every reader). A read of frames within the length that cannot be decoded (a decoder
      or I/O error, a file shorter than its container says) returns false.
    - MP3 and ADTS cut short are read failures, not shorter files: a last frame that holds
      fewer bytes than its header states fails the read of that frame, and an MP3 whose
      Xing/Info (or VBRI) header declares more frames than the file holds keeps the declared
      length, so the read of the missing part fails.
    - A CAF file whose stated length is rounded up to whole packets (as some encoders write
      ALAC) ends where its complete final packet's audio ends; a CAF whose data really ends
      early keeps its stated length and fails the read of the missing part.
    - Every reader implements DecoderErrorSource: a failed open (through getLastOpenError() of
      the format) or read says why, with FFmpeg's own words (av_strerror) where it gave any.
    - Each reader owns its own demuxer and decoder: readers may be used on different threads at
      the same time, each by one thread at a time.

    The format only reads: createWriterFor returns nullptr. */
class FfmpegAudioFormat : public ReadOnlyAudioFormat
{
public:
    FfmpegAudioFormat();
    ~FfmpegAudioFormat() override;

    /** The name every reader of this format reports. */
    static const char* const formatName;

    static constexpr int maxChannels = 64;
    static constexpr int maxSampleRate = 768000;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegAudioFormat)
};

} // namespace kst
