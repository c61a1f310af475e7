#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace kst
{

/** Where and how a WAV (RIFF, RF64 or BW64) or AIFF / AIFF-C file stores its samples: read from
    the file's header and trusted only after its fields were checked against each other.

    What is read:
    - WAV: format tags 1 (integer PCM), 3 (IEEE float) and WAVE_FORMAT_EXTENSIBLE with the PCM or
      float sub-format (also their ambisonic forms). Integers of 1 to 32 bits and of 57 to 64
      bits sit in containers of ceil (bits / 8) bytes (1, 2, 3, 4 or 8), 8-bit and narrower ones
      unsigned; floats are 32 or 64 bits. The block align must be channels x container bytes.
      The first "fmt " chunk counts (a later one is ignored); a second "data" chunk is refused.
      RF64 and BW64 take the data size from the ds64 chunk, which must come first; a data chunk
      that states a size of its own (not 0xFFFFFFFF) must agree with it.
    - A WAV written to a pipe leaves the sizes it could not go back to fill in as 0xFFFFFFFF or
      0. A RIFF size of either runs the form to the end of the file; a data size of 0xFFFFFFFF,
      or of 0 followed by bytes that are not a chain of chunks, runs the audio to the end of
      the form (of the file when the form ends at the data chunk's header), in whole frames,
      or to where a whole chain of known chunks (an INFO list, a tag) begins that ends there.
      A data size of 0 inside a stated RIFF size that reaches past the data chunk's header is an
      empty chunk whatever follows it; audio of unstated size that begins as a chunk (a
      printable id) which does not run whole to the end is refused as damaged.
      A form that states a size ending before its format or data chunk is refused as such.
    - AIFF and AIFF-C: big-endian integers of 1 to 32 bits in ceil (bits / 8) bytes (signed,
      also at 8 bits); AIFF-C compression types "NONE" and "twos" (big-endian), "sowt"
      (little-endian), "fl32"/"FL32" and "fl64"/"FL64" (big-endian floats of the declared size).
      The sound data chunk must hold exactly the frames the COMM chunk declares: fewer is
      refused, and so is one more whole frame or more (a partial frame is allowed). The sample
      rate is rounded to the nearest whole number.
    - Chunks are walked up to the end of the form or of the file, whichever comes first; every
      offset is computed in 64 bits and every step moves forward, so a hostile header cannot
      make the walk loop, and nothing is allocated by a size the header states.

    The channel count and sample rate are not judged here beyond what decoding needs (at least
    one channel); kst::CheckedAudioReader holds them to what may be read. */
struct PcmLayout
{
    enum class Encoding
    {
        unsignedInteger,
        signedInteger,
        floatingPoint
    };

    Encoding encoding = Encoding::signedInteger;
    bool bigEndian = false;
    int bytesPerSample = 0; ///< the container: 1, 2, 3, 4 or 8 bytes
    int declaredBits = 0;   ///< the bit depth the header declares (12 for 12-bit audio)
    int numChannels = 0;
    uint32_t channelMask = 0; ///< WAV: the extensible format's speaker mask; 0 when none is stated
    double sampleRate = 0.0;
    int64_t dataStart = 0; ///< stream position of the first frame
    int64_t numFrames = 0; ///< whole frames of audio

    int bytesPerFrame() const noexcept { return numChannels * bytesPerSample; }

    /** Header bytes that the framework's readers refuse (a BW64 form, a 64-bit sample size, the
        "fl64" compression type) and what to show them instead, so that they can still collect
        the file's metadata chunks. */
    struct Patch
    {
        int64_t position;
        char bytes[4];
        int size;
    };
    std::vector<Patch> metadataPatches;

    /** False when a chunk other than the audio states a size that runs past the end of the
        file: the framework's readers allocate some metadata chunks by their stated size. */
    bool chunksFitFile = true;

    /** A WAV file's "iXML" and "axml" chunks, which the framework's reader parses as XML. */
    struct XmlChunk
    {
        int64_t dataStart;
        uint64_t size;
    };
    std::vector<XmlChunk> xmlChunks;

    /** Reads a WAV, RF64 or BW64 header from the stream's position. False, with the reason in
        `whyNot`, when it is none of these or its header is damaged, contradicts itself or
        declares samples that cannot be decoded exactly. */
    static bool readWav (juce::InputStream& in, PcmLayout& layout, juce::String& whyNot);

    /** Reads an AIFF or AIFF-C header from the stream's position; false as readWav. */
    static bool readAiff (juce::InputStream& in, PcmLayout& layout, juce::String& whyNot);
};

} // namespace kst
