// What a WAV or AIFF header says, read the way the checked decoders read it: WAV files written
// to a pipe (sizes left as "unknown"), and AIFF sample rates in their 80-bit extended form.

#include "io/PcmLayout.h"
#include "ChunkBuilder.h"
#include "TempHome.h"
#include "io/CheckedAudioReader.h"
#include "io/FileLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kst
{
namespace
{

using test::ChunkFile;

constexpr int frames = 1000;
constexpr int channels = 2;

/** The samples ChunkFile::pcm16 writes, as the decoder gives them back. */
std::vector<float> writtenSamples (int numFrames)
{
    const auto pcm = ChunkFile::pcm16 (channels, numFrames, false);
    const auto* b = static_cast<const uint8_t*> (pcm.getData());
    std::vector<float> samples;
    for (size_t i = 0; i + 1 < pcm.getSize(); i += 2)
        samples.push_back ((float) (int16_t) (b[i] | b[i + 1] << 8) / 32768.0f);
    return samples;
}

struct Opened
{
    bool ok = false;
    juce::String error;
    int64_t frames = 0;
    std::vector<float> interleaved;
    juce::StringPairArray metadata;
};

Opened openAndRead (const juce::File& file)
{
    Opened o;
    CheckedAudioReader reader;
    o.ok = reader.open (file);
    o.error = reader.getError();
    if (! o.ok)
        return o;
    o.frames = reader.getLengthInSamples();
    o.metadata = reader.getReader().metadataValues;
    juce::AudioBuffer<float> buffer (channels, (int) o.frames);
    if (! reader.read (buffer.getArrayOfWritePointers(), channels, 0, (int) o.frames))
    {
        o.ok = false;
        o.error = reader.getError();
        return o;
    }
    for (int i = 0; i < (int) o.frames; ++i)
        for (int c = 0; c < channels; ++c)
            o.interleaved.push_back (buffer.getSample (c, i));
    return o;
}

/** A 16-bit stereo WAV as a tool streaming to a pipe writes it: fmt, a LIST/INFO naming the
    tool, then data; the RIFF and data sizes as given (-1: the true size), then `tail`. */
juce::MemoryBlock streamedWav (int64_t riffSize, int64_t dataSize, const juce::MemoryBlock& tail = {},
                               int numFrames = frames)
{
    auto f = ChunkFile::wav();
    f.add ("fmt ", ChunkFile::fmt16 (channels));
    f.add ("LIST", ChunkFile::list ("INFO", { { "ISFT", ChunkFile::zText ("streamer 1.0") } }));
    f.add ("data", ChunkFile::pcm16 (channels, numFrames, false), dataSize);
    f.raw (tail);
    if (riffSize >= 0)
        f.formSize ((uint32_t) riffSize);
    return f.bytes();
}

/** The RIFF size that makes the form end just after the data chunk's header, as a writer that
    fills in a canonical header for no audio does. */
int64_t formEndingAtDataHeader()
{
    const auto bytes = streamedWav (-1, 0);
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    for (size_t i = 12; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (b + i, "data", 4) == 0)
            return (int64_t) i; // the form's 8 header bytes plus this size reach past the data header
    ADD_FAILURE() << "no data chunk";
    return 0;
}

// Tools writing to a pipe cannot go back to fill in the sizes, and leave 0xFFFFFFFF or 0 in
// the RIFF size, the data size or both: the audio then runs to the end of the file, in whole
// frames, and reads exactly as written. A size that is not such a marker but simply wrong is
// named in the reason, and an empty data chunk followed by other chunks stays empty, as does
// one of size 0 inside a RIFF size that covers what follows it.
TEST (PcmLayout, StreamedWavSizesReadToTheEndOfTheFile)
{
    test::TempDir dir;
    constexpr int64_t unknown = 0xffffffff;
    const auto list = ChunkFile::list ("INFO", { { "INAM", ChunkFile::zText ("Title") } });

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        int64_t frames;     ///< frames read; 0: refused
        const char* reason; ///< in the refusal
    };
    const auto partialFrame = test::bytesOf ("\x01\x02\x03");
    const std::vector<Case> cases = {
        { "true sizes", streamedWav (-1, -1), frames, nullptr },
        { "RIFF 0xFFFFFFFF", streamedWav (unknown, -1), frames, nullptr },
        { "RIFF 0", streamedWav (0, -1), frames, nullptr },
        { "data 0xFFFFFFFF", streamedWav (-1, unknown), frames, nullptr },
        { "both 0xFFFFFFFF", streamedWav (unknown, unknown), frames, nullptr },
        { "both 0", streamedWav (0, 0), frames, nullptr },
        { "RIFF 0xFFFFFFFF, data 0", streamedWav (unknown, 0), frames, nullptr },
        { "RIFF 0, data 0xFFFFFFFF", streamedWav (0, unknown), frames, nullptr },
        { "form ending at the data header, data 0", streamedWav (formEndingAtDataHeader(), 0), frames, nullptr },
        { "both 0xFFFFFFFF, a partial last frame", streamedWav (unknown, unknown, partialFrame), frames, nullptr },
        { "both 0, a partial last frame", streamedWav (0, 0, partialFrame), frames, nullptr },
        { "RIFF size right, data 0: an empty chunk, what follows is no audio", streamedWav (-1, 0), 0, "holds no audio" },
        { "an empty data chunk, then a LIST", ChunkFile::wav().add ("fmt ", ChunkFile::fmt16 (channels)).add ("data", juce::MemoryBlock()).add ("LIST", list).bytes(), 0, "holds no audio" },
        { "RIFF size 4", streamedWav (4, -1), 0, "states a form size of 4 bytes, which ends before its format chunk" },
        { "RIFF size ending before data", streamedWav (40, -1), 0, "states a form size of 40 bytes, which ends before its data chunk" },
    };
    const auto expected = writtenSamples (frames);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file ("streamed.wav");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto got = openAndRead (file);
        if (c.frames == 0)
        {
            EXPECT_FALSE (got.ok) << got.frames << " frames";
            EXPECT_TRUE (got.error.contains (c.reason)) << got.error;
            continue;
        }
        if (! got.ok)
        {
            ADD_FAILURE() << got.error;
            continue;
        }
        EXPECT_EQ (got.frames, c.frames);
        EXPECT_EQ (got.interleaved, expected);
        // The framework's reader still finds the chunks before the audio, and none inside it.
        EXPECT_EQ (got.metadata["ISFT"], "streamer 1.0");
    }
}

/** One chunk as it stands in a file: id, the stated size (the body's own when -1), the body
    and its pad byte (unless left out). */
juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body, int64_t statedSize = -1, bool pad = true)
{
    juce::MemoryOutputStream o;
    o.write (id, 4);
    o.writeInt ((int) (uint32_t) (statedSize >= 0 ? statedSize : (int64_t) body.getSize()));
    o.write (body.getData(), body.getSize());
    if (pad && body.getSize() % 2 == 1)
        o.writeByte (0);
    return { o.getData(), o.getDataSize() };
}

juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& p : parts)
        all.append (p.getData(), p.getSize());
    return all;
}

/** fmt, a data chunk stating `dataSize` that holds `numFrames` frames, then `after`; the RIFF
    size as given (-1: the true size). */
juce::MemoryBlock wavWithDataThen (int64_t riffSize, uint32_t dataSize, int numFrames, const juce::MemoryBlock& after)
{
    auto f = ChunkFile::wav();
    f.add ("fmt ", ChunkFile::fmt16 (channels));
    f.add ("data", numFrames > 0 ? ChunkFile::pcm16 (channels, numFrames, false) : juce::MemoryBlock(), dataSize);
    f.raw (after);
    if (riffSize >= 0)
        f.formSize ((uint32_t) riffSize);
    return f.bytes();
}

// No bytes are read as audio that the file does not hold as audio. An empty data chunk inside
// a RIFF size that covers what follows is empty, whatever follows it (a chunk cut short, a
// chunk whose size runs past the end, zeros); where the sizes are left open, what follows an
// empty data chunk is audio only when it does not begin as a chunk. Chunks written after
// streamed audio (an INFO list, a tag) end it where a whole chain of them runs to the end of
// the file.
TEST (PcmLayout, EmptyDataChunksAndChunksAfterStreamedAudioAreNotAudio)
{
    test::TempDir dir;
    constexpr int64_t rightSize = -1;
    constexpr uint32_t unknown = 0xffffffffu;
    const auto info = ChunkFile::list ("INFO", { { "INAM", ChunkFile::zText ("Title") } });
    const auto junkPastEnd = chunk ("JUNK", test::zeros (8), 64);
    const auto listCutShort = chunk ("LIST", info, (int64_t) info.getSize() + 20);
    const auto id3 = chunk ("id3 ", test::bytesOf (std::string ("ID3\x04\0\0\0\0\0\x0a", 10) + std::string (10, '\0')));

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool opens;        ///< false: refused, saying it holds no audio
        const char* title; ///< the INFO title read from the chunks after the audio, if any
    };
    const std::vector<Case> cases = {
        // An empty data chunk.
        { "RIFF size right, data 0, a JUNK chunk running past the end", wavWithDataThen (rightSize, 0, 0, junkPastEnd), false, nullptr },
        { "RIFF size right, data 0, 1000 zero bytes", wavWithDataThen (rightSize, 0, 0, test::zeros (1000)), false, nullptr },
        { "RIFF size right, data 0, a LIST cut short", wavWithDataThen (rightSize, 0, 0, listCutShort), false, nullptr },
        { "RIFF 0xFFFFFFFF, data 0, a JUNK chunk running past the end", wavWithDataThen (unknown, 0, 0, junkPastEnd), false, nullptr },
        { "RIFF 0, data 0xFFFFFFFF, a LIST cut short", wavWithDataThen (0, unknown, 0, listCutShort), false, nullptr },
        { "RIFF 0xFFFFFFFF, data 0xFFFFFFFF, a whole LIST", wavWithDataThen (unknown, unknown, 0, chunk ("LIST", info)), false, nullptr },
        // Streamed audio, then chunks.
        { "RIFF size right, data 0xFFFFFFFF, audio, LIST", wavWithDataThen (rightSize, unknown, frames, chunk ("LIST", info)), true, "Title" },
        { "RIFF 0, data 0xFFFFFFFF, audio, id3", wavWithDataThen (0, unknown, frames, id3), true, nullptr },
        { "RIFF 0xFFFFFFFF, data 0xFFFFFFFF, audio, LIST, id3", wavWithDataThen (unknown, unknown, frames, joined ({ chunk ("LIST", info), id3 })), true, "Title" },
        { "RIFF 0xFFFFFFFF, data 0, audio, LIST", wavWithDataThen (unknown, 0, frames, chunk ("LIST", info)), true, "Title" },
        { "RIFF 0, data 0, audio, an odd JUNK chunk without its pad byte", wavWithDataThen (0, 0, frames, chunk ("JUNK", test::bytesOf ("odd"), -1, false)), true, nullptr },
    };
    const auto expected = writtenSamples (frames);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file ("chunks.wav");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto got = openAndRead (file);
        if (! c.opens)
        {
            EXPECT_FALSE (got.ok) << got.frames << " frames";
            EXPECT_TRUE (got.error.contains ("holds no audio")) << got.error;
            continue;
        }
        ASSERT_TRUE (got.ok) << got.error;
        EXPECT_EQ (got.frames, frames);
        EXPECT_EQ (got.interleaved, expected);
        if (c.title != nullptr)
            EXPECT_EQ (got.metadata["INAM"], c.title);
    }
}

/** The 10 bytes of an 80-bit extended float: sign, 15-bit exponent, 64-bit mantissa with its
    integer bit. */
struct Extended
{
    uint8_t bytes[10] = {};

    static Extended of (double value)
    {
        Extended e;
        if (value == 0.0)
            return e;
        int exponent = 0;
        const double fraction = std::frexp (std::fabs (value), &exponent); // 0.5 <= fraction < 1
        const auto mantissa = (uint64_t) std::ldexp (fraction, 64);
        const int biased = exponent - 1 + 16383;
        e.bytes[0] = (uint8_t) ((value < 0 ? 0x80 : 0) | (biased >> 8));
        e.bytes[1] = (uint8_t) biased;
        for (int i = 0; i < 8; ++i)
            e.bytes[2 + i] = (uint8_t) (mantissa >> (56 - 8 * i));
        return e;
    }

    static Extended raw (int signAndExponent, uint64_t mantissa)
    {
        Extended e;
        e.bytes[0] = (uint8_t) (signAndExponent >> 8);
        e.bytes[1] = (uint8_t) signAndExponent;
        for (int i = 0; i < 8; ++i)
            e.bytes[2 + i] = (uint8_t) (mantissa >> (56 - 8 * i));
        return e;
    }
};

juce::MemoryBlock aiffWithRate (const Extended& rate)
{
    juce::MemoryOutputStream comm;
    comm.writeShortBigEndian ((short) channels);
    comm.writeIntBigEndian (frames);
    comm.writeShortBigEndian (16);
    comm.write (rate.bytes, 10);
    return ChunkFile::aiff()
        .add ("COMM", { comm.getData(), comm.getDataSize() })
        .add ("SSND", ChunkFile::ssnd (channels, frames))
        .bytes();
}

// An AIFF states its sample rate as an 80-bit extended float, which is read rounded to the
// nearest whole number (halves up). The rates need every bit of the conversion: 11025 is odd,
// so a rounding that looks at the wrong bit reads it as 11026. Rates that no audio has (below
// one hertz, infinite, not a number, negative, beyond any format) are refused on opening.
TEST (PcmLayout, AiffSampleRatesConvertExactly)
{
    test::TempDir dir;
    constexpr double refused = -1.0;
    constexpr uint64_t integerBit = (uint64_t) 1 << 63;
    struct Case
    {
        const char* name;
        Extended rate;
        double expected; ///< the rate read; `refused`: the file is not opened
    };
    const std::vector<Case> cases = {
        { "44100", Extended::of (44100.0), 44100.0 },
        { "48000", Extended::of (48000.0), 48000.0 },
        { "11025", Extended::of (11025.0), 11025.0 },
        { "22050", Extended::of (22050.0), 22050.0 },
        { "88200", Extended::of (88200.0), 88200.0 },
        { "176400", Extended::of (176400.0), 176400.0 },
        { "2822400", Extended::of (2822400.0), 2822400.0 },
        { "44055.944 (NTSC pull-down)", Extended::of (44055.944), 44056.0 },
        { "44099.5 rounds up", Extended::of (44099.5), 44100.0 },
        { "11025.49", Extended::of (11025.49), 11025.0 },
        { "0.4", Extended::of (0.4), refused },
        { "0", Extended::of (0.0), refused },
        { "-44100", Extended::of (-44100.0), refused },
        { "1e300", Extended::of (1e300), refused },
        { "largest finite exponent", Extended::raw (0x7ffe, integerBit), refused },
        { "exponent 0x7fff (infinity)", Extended::raw (0x7fff, integerBit), refused },
        { "exponent 0x7fff (not a number)", Extended::raw (0x7fff, integerBit | 1), refused },
        { "exponent 0x7fff, no mantissa", Extended::raw (0x7fff, 0), refused },
        { "smallest exponent", Extended::raw (0x0001, integerBit), refused },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = aiffWithRate (c.rate);
        juce::MemoryInputStream in (bytes, false);
        PcmLayout layout;
        juce::String whyNot;
        ASSERT_TRUE (PcmLayout::readAiff (in, layout, whyNot)) << whyNot;
        if (c.expected != refused)
            EXPECT_EQ (layout.sampleRate, c.expected);

        const auto file = dir.file ("rate.aif");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        CheckedAudioReader reader;
        const bool opened = reader.open (file);
        EXPECT_EQ (opened, c.expected != refused) << reader.getError();
        if (opened)
            EXPECT_EQ (reader.getSampleRate(), c.expected);
        else
            EXPECT_TRUE (reader.getError().contains ("sample rate")) << reader.getError();
    }
}

} // namespace
} // namespace kst
