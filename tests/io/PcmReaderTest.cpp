// WAV, RF64, BW64, AIFF and AIFF-C through the checked reading path: every sample size decoded
// exactly (as the ffmpeg tool decodes it), every header that contradicts itself refused with a
// reason, and audio past the stated length treated as damage.

#include "ChunkBuilder.h"
#include "FfmpegTestSupport.h"
#include "TempHome.h"
#include "analysis/AnalysisPass.h"
#include "io/CheckedAudioReader.h"
#include "io/FileLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

namespace kst
{
namespace
{

using test::ChunkFile;

/** How a fixture stores its samples. The bytes of integer samples are random (every bit
    pattern must decode as the container's value); floats are random values in -1..1. */
struct Layout
{
    enum class Form
    {
        wav,
        rf64,
        bw64,
        aiff,
        aifc
    };

    Form form = Form::wav;
    int bits = 16;     ///< the sample size the header declares
    int container = 2; ///< bytes per stored sample
    bool floating = false;
    int tag = 1;                      ///< WAV format tag (0xfffe: extensible)
    int validBits = 0;                ///< extensible only
    const char* compression = "NONE"; ///< AIFF-C only
    int channels = 2;
    int frames = 3000;
    uint32_t seed = 1;

    bool isWav() const { return form == Form::wav || form == Form::rf64 || form == Form::bw64; }
    bool littleEndian() const { return isWav() || std::strcmp (compression, "sowt") == 0; }
};

juce::MemoryBlock sampleBytes (const Layout& l)
{
    std::mt19937 rng (l.seed);
    juce::MemoryOutputStream out;
    const auto total = (size_t) l.frames * (size_t) l.channels;
    for (size_t i = 0; i < total; ++i)
    {
        uint8_t b[8];
        if (l.floating)
        {
            const double x = std::uniform_real_distribution<double> (-1.0, 1.0) (rng);
            uint64_t bits = 0;
            if (l.container == 8)
            {
                std::memcpy (&bits, &x, 8);
            }
            else
            {
                const auto f = (float) x;
                uint32_t word;
                std::memcpy (&word, &f, 4);
                bits = word;
            }
            for (int k = 0; k < l.container; ++k)
                b[k] = (uint8_t) (bits >> (8 * k));
        }
        else
        {
            for (int k = 0; k < l.container; ++k)
                b[k] = (uint8_t) rng();
        }
        if (! l.littleEndian())
            std::reverse (b, b + l.container);
        out.write (b, (size_t) l.container);
    }
    return { out.getData(), out.getDataSize() };
}

juce::MemoryBlock wavFormatChunk (const Layout& l)
{
    juce::MemoryOutputStream o;
    const int blockAlign = l.channels * l.container;
    o.writeShort ((short) l.tag);
    o.writeShort ((short) l.channels);
    o.writeInt (48000);
    o.writeInt (48000 * blockAlign);
    o.writeShort ((short) blockAlign);
    o.writeShort ((short) l.bits);
    if (l.tag == 0xfffe)
    {
        o.writeShort (22);
        o.writeShort ((short) l.validBits);
        o.writeInt (3);
        o.writeInt (l.floating ? 3 : 1);
        const uint8_t tail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        o.write (tail, 12);
    }
    return { o.getData(), o.getDataSize() };
}

juce::MemoryBlock aiffCommonChunk (const Layout& l, uint32_t frames)
{
    juce::MemoryOutputStream o;
    o.writeShortBigEndian ((short) l.channels);
    o.writeIntBigEndian ((int) frames);
    o.writeShortBigEndian ((short) l.bits);
    const unsigned char rate[10] = { 0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0 }; // 48000
    o.write (rate, 10);
    if (l.form == Layout::Form::aifc)
    {
        o.write (l.compression, 4);
        o.writeByte (0); // an empty name, padded to even length
        o.writeByte (0);
    }
    return { o.getData(), o.getDataSize() };
}

juce::MemoryBlock soundChunk (const juce::MemoryBlock& samples)
{
    juce::MemoryOutputStream o;
    o.writeIntBigEndian (0); // offset
    o.writeIntBigEndian (0); // block size
    o.write (samples.getData(), samples.getSize());
    return { o.getData(), o.getDataSize() };
}

/** RF64 and BW64: a WAV image re-labelled, with the ds64 chunk first and the data size in it. */
juce::MemoryBlock toRf64 (const char* magic, const juce::MemoryBlock& formatChunk, const juce::MemoryBlock& samples,
                          uint32_t dataChunkSize = 0xffffffffu, uint64_t ds64DataSize = ~(uint64_t) 0)
{
    juce::MemoryOutputStream ds64;
    ds64.writeInt64 (0); // RIFF size, set below
    ds64.writeInt64 ((juce::int64) (ds64DataSize == ~(uint64_t) 0 ? samples.getSize() : ds64DataSize));
    ds64.writeInt64 (0); // sample count
    ds64.writeInt (0);   // table length
    auto image = ChunkFile::wav()
                     .add ("ds64", { ds64.getData(), ds64.getDataSize() })
                     .add ("fmt ", formatChunk)
                     .add ("data", samples, dataChunkSize)
                     .bytes();
    auto* b = static_cast<uint8_t*> (image.getData());
    std::memcpy (b, magic, 4);
    const uint32_t unknown = 0xffffffffu;
    std::memcpy (b + 4, &unknown, 4);
    const auto riffSize = (uint64_t) image.getSize() - 8;
    for (int k = 0; k < 8; ++k)
        b[20 + k] = (uint8_t) (riffSize >> (8 * k));
    return image;
}

juce::MemoryBlock makeFile (const Layout& l)
{
    const auto samples = sampleBytes (l);
    switch (l.form)
    {
    case Layout::Form::wav:
        return ChunkFile::wav().add ("fmt ", wavFormatChunk (l)).add ("data", samples).bytes();
    case Layout::Form::rf64:
        return toRf64 ("RF64", wavFormatChunk (l), samples);
    case Layout::Form::bw64:
        return toRf64 ("BW64", wavFormatChunk (l), samples);
    case Layout::Form::aiff:
    case Layout::Form::aifc:
    {
        auto f = l.form == Layout::Form::aifc ? ChunkFile::aifc() : ChunkFile::aiff();
        return f.add ("COMM", aiffCommonChunk (l, (uint32_t) l.frames)).add ("SSND", soundChunk (samples)).bytes();
    }
    }
    return {};
}

juce::String extensionOf (const Layout& l)
{
    return l.isWav() ? ".wav" : ".aif";
}

/** Everything the checked reader gives for a file: interleaved floats, or the refusal. */
struct Decoded
{
    bool opened = false;
    juce::String error;
    int channels = 0;
    int64_t frames = 0;
    int bits = 0;
    std::vector<float> interleaved;
};

Decoded decode (const juce::File& file)
{
    Decoded d;
    CheckedAudioReader reader;
    d.opened = reader.open (file);
    d.error = reader.getError();
    if (! d.opened)
        return d;
    d.channels = reader.getNumChannels();
    d.frames = reader.getLengthInSamples();
    d.bits = (int) reader.getReader().bitsPerSample;
    juce::AudioBuffer<float> buffer (d.channels, (int) d.frames);
    if (! reader.read (buffer.getArrayOfWritePointers(), d.channels, 0, (int) d.frames))
    {
        d.opened = false;
        d.error = reader.getError();
        return d;
    }
    for (int i = 0; i < (int) d.frames; ++i)
        for (int c = 0; c < d.channels; ++c)
            d.interleaved.push_back (buffer.getSample (c, i));
    return d;
}

/** The analysis pass's view of a file: its length, declared depth and PCM MD5. */
struct Analysed
{
    bool ok = false;
    int64_t frames = 0;
    int bits = 0;
    juce::String md5Pcm;
};

Analysed analyse (const juce::File& file)
{
    AnalysisPass pass;
    TrackRecord record;
    Analysed a;
    a.ok = pass.run (file, record, 1024);
    a.frames = record.file.lengthSamples;
    a.bits = record.file.bitDepthDeclared;
    a.md5Pcm = record.file.md5Pcm;
    return a;
}

/** The same floats, bit for bit (NaN-free fixtures). */
::testing::AssertionResult sameSamples (const std::vector<float>& ours, const std::vector<float>& theirs)
{
    if (ours.size() != theirs.size())
        return ::testing::AssertionFailure() << ours.size() << " samples against " << theirs.size();
    for (size_t i = 0; i < ours.size(); ++i)
        if (std::memcmp (&ours[i], &theirs[i], sizeof (float)) != 0)
            return ::testing::AssertionFailure() << "sample " << i << ": " << ours[i] << " against " << theirs[i];
    return ::testing::AssertionSuccess();
}

class PcmReaderTest : public ::testing::Test
{
protected:
    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = dir.file (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    juce::File write (const juce::String& stem, const Layout& l) { return write (stem + extensionOf (l), makeFile (l)); }

    test::TempDir dir;
};

Layout wav (int bits, int container, bool floating = false)
{
    Layout l;
    l.bits = bits;
    l.container = container;
    l.floating = floating;
    l.tag = floating ? 3 : 1;
    return l;
}

Layout extensible (int bits, int container, int validBits, bool floating = false)
{
    auto l = wav (bits, container, floating);
    l.tag = 0xfffe;
    l.validBits = validBits;
    return l;
}

Layout aiff (int bits, int container, Layout::Form form = Layout::Form::aiff, const char* compression = "NONE",
             bool floating = false)
{
    Layout l;
    l.form = form;
    l.bits = bits;
    l.container = container;
    l.compression = compression;
    l.floating = floating;
    return l;
}

Layout inForm (Layout l, Layout::Form form)
{
    l.form = form;
    return l;
}

// A sample size below its container's (12 bits in 16, 20 in 24, 7 in 8) is stored as the
// container's value: the file reads exactly as the same bytes declared at the full size, with
// the same length and PCM digest, and keeps its declared depth.
TEST_F (PcmReaderTest, NarrowSampleSizesReadAsTheirContainer)
{
    struct Case
    {
        const char* name;
        Layout full;
        int declared;
    };
    const std::vector<Case> cases = {
        { "WAV 12 in 16 bits", wav (16, 2), 12 },
        { "WAV 20 in 24 bits", wav (24, 3), 20 },
        { "WAV 7 in 8 bits", wav (8, 1), 7 },
        { "WAV 4 in 8 bits, mono", [] { auto l = wav (8, 1); l.channels = 1; return l; }(), 4 },
        { "WAV 28 in 32 bits", wav (32, 4), 28 },
        { "AIFF 12 in 16 bits", aiff (16, 2), 12 },
        { "AIFF 20 in 24 bits", aiff (24, 3), 20 },
        { "AIFF 5 in 8 bits", aiff (8, 1), 5 },
        { "AIFF-C sowt 12 in 16 bits", aiff (16, 2, Layout::Form::aifc, "sowt"), 12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto narrow = c.full;
        narrow.bits = c.declared;
        const auto fullFile = write ("full", c.full);
        const auto narrowFile = write ("narrow", narrow);

        const auto expected = decode (fullFile);
        ASSERT_TRUE (expected.opened) << expected.error;
        const auto got = decode (narrowFile);
        EXPECT_TRUE (got.opened) << got.error;
        EXPECT_EQ (got.frames, c.full.frames);
        EXPECT_EQ (got.channels, c.full.channels);
        EXPECT_EQ (got.bits, c.declared);
        EXPECT_TRUE (sameSamples (got.interleaved, expected.interleaved));

        // Two analyses of the narrow file agree with each other and with the full-size file.
        const auto first = analyse (narrowFile);
        const auto second = analyse (narrowFile);
        EXPECT_TRUE (first.ok);
        EXPECT_EQ (first.frames, c.full.frames);
        EXPECT_EQ (first.bits, c.declared);
        EXPECT_EQ (first.md5Pcm, second.md5Pcm);
        EXPECT_EQ (first.md5Pcm, analyse (fullFile).md5Pcm);
    }
}

// Every valid layout decodes to exactly what the ffmpeg tool decodes (its f32le output): the
// frame count and every float bit for bit. 64-bit floats round once to the nearest float.
TEST_F (PcmReaderTest, DecodesEveryLayoutAsFfmpegDoes)
{
    using F = Layout::Form;
    struct Case
    {
        const char* name;
        Layout layout;
    };
    const std::vector<Case> cases = {
        { "WAV 8-bit unsigned", wav (8, 1) },
        { "WAV 16-bit", wav (16, 2) },
        { "WAV 24-bit", wav (24, 3) },
        { "WAV 32-bit integer", wav (32, 4) },
        { "WAV 64-bit integer", wav (64, 8) },
        { "WAV 32-bit float", wav (32, 4, true) },
        { "WAV 64-bit float", wav (64, 8, true) },
        { "WAV 12-bit", wav (12, 2) },
        { "WAV 20-bit", wav (20, 3) },
        { "WAV six channels 24-bit", [] { auto l = wav (24, 3); l.channels = 6; return l; }() },
        { "WAV extensible 16-bit", extensible (16, 2, 16) },
        { "WAV extensible 20 in 24 bits", extensible (24, 3, 20) },
        { "WAV extensible 32-bit float", extensible (32, 4, 32, true) },
        { "WAV extensible 64-bit float", extensible (64, 8, 64, true) },
        { "RF64 24-bit", inForm (wav (24, 3), F::rf64) },
        { "RF64 64-bit float", inForm (wav (64, 8, true), F::rf64) },
        { "BW64 24-bit", inForm (wav (24, 3), F::bw64) },
        { "BW64 16-bit", inForm (wav (16, 2), F::bw64) },
        { "AIFF 8-bit signed", aiff (8, 1) },
        { "AIFF 12-bit", aiff (12, 2) },
        { "AIFF 16-bit", aiff (16, 2) },
        { "AIFF 20-bit", aiff (20, 3) },
        { "AIFF 24-bit", aiff (24, 3) },
        { "AIFF 32-bit", aiff (32, 4) },
        { "AIFF-C NONE 24-bit", aiff (24, 3, F::aifc) },
        { "AIFF-C twos 16-bit", aiff (16, 2, F::aifc, "twos") },
        { "AIFF-C sowt 16-bit", aiff (16, 2, F::aifc, "sowt") },
        { "AIFF-C fl32", aiff (32, 4, F::aifc, "fl32", true) },
        { "AIFF-C FL32", aiff (32, 4, F::aifc, "FL32", true) },
        { "AIFF-C fl64", aiff (64, 8, F::aifc, "fl64", true) },
        { "AIFF-C FL64", aiff (64, 8, F::aifc, "FL64", true) },
    };
    uint32_t seed = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto layout = c.layout;
        layout.seed = ++seed;
        const auto file = write ("layout", layout);

        const auto ours = decode (file);
        if (! ours.opened)
        {
            ADD_FAILURE() << ours.error;
            continue;
        }
        EXPECT_EQ (ours.frames, layout.frames);
        EXPECT_EQ (ours.bits, layout.validBits > 0 ? layout.validBits : layout.bits);

        std::vector<float> theirs;
        ASSERT_TRUE (test::decodeWithFfmpeg (file, dir.file ("ffmpeg.raw"), theirs));
        EXPECT_TRUE (sameSamples (ours.interleaved, theirs));
    }
}

// Two layouts the ffmpeg tool (5.1) misreads are read as the layouts they equal: AIFF-C "sowt"
// holds little-endian samples at any size, not only 16 bits, and an extensible WAV with 24 valid
// bits in 32-bit containers holds 32-bit integers whose low byte is zero.
TEST_F (PcmReaderTest, LayoutsReadAsTheirEquivalents)
{
    using F = Layout::Form;
    struct Case
    {
        const char* name;
        Layout layout, same;
        int declared;
    };
    const std::vector<Case> cases = {
        { "sowt 24-bit", aiff (24, 3, F::aifc, "sowt"), aiff (24, 3, F::aifc, "twos"), 24 },
        { "sowt 32-bit", aiff (32, 4, F::aifc, "sowt"), aiff (32, 4, F::aifc, "twos"), 32 },
        { "sowt 8-bit", aiff (8, 1, F::aifc, "sowt"), aiff (8, 1, F::aifc, "twos"), 8 },
        { "extensible 24 in 32 bits", extensible (32, 4, 24), wav (32, 4), 24 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same sample values: sowt stores them byte-reversed, so the same seed gives the
        // same random bytes in the other order.
        const auto got = decode (write ("layout", c.layout));
        const auto expected = decode (write ("same", c.same));
        ASSERT_TRUE (got.opened) << got.error;
        ASSERT_TRUE (expected.opened) << expected.error;
        EXPECT_EQ (got.bits, c.declared);
        EXPECT_TRUE (sameSamples (got.interleaved, expected.interleaved));
    }
}

/** The bytes of a file with a change made to them. */
juce::MemoryBlock changed (juce::MemoryBlock bytes, const std::function<void (uint8_t*, size_t)>& change)
{
    change (static_cast<uint8_t*> (bytes.getData()), bytes.getSize());
    return bytes;
}

size_t offsetOf (const juce::MemoryBlock& bytes, const char* id)
{
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    for (size_t i = 12; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (b + i, id, 4) == 0)
            return i;
    ADD_FAILURE() << "no " << id;
    return 0;
}

/** Sets a WAV image's RIFF size (or RF64's ds64 RIFF size) after chunks were added. */
void setFormSize (juce::MemoryBlock& bytes)
{
    auto* b = static_cast<uint8_t*> (bytes.getData());
    const auto size = (uint64_t) bytes.getSize() - 8;
    const bool rf64 = std::memcmp (b, "RIFF", 4) != 0;
    for (int k = 0; k < (rf64 ? 8 : 4); ++k)
        b[(rf64 ? 20 : 4) + k] = (uint8_t) (size >> (8 * k));
}

void putLe16 (uint8_t* at, int value)
{
    at[0] = (uint8_t) value;
    at[1] = (uint8_t) (value >> 8);
}

// Headers that contradict themselves, or declare samples no decoder here turns into PCM
// exactly, are refused with a reason naming what is wrong; none is read as audio or noise.
TEST_F (PcmReaderTest, HeadersThatCannotBeTrustedAreRefused)
{
    using F = Layout::Form;
    const auto plain = makeFile (wav (16, 2));
    const auto fmt = offsetOf (plain, "fmt ") + 8;
    const auto withFormat = [&] (int field, int value) {
        return changed (plain, [=] (uint8_t* b, size_t) { putLe16 (b + fmt + (size_t) field, value); });
    };
    const auto samples = sampleBytes (wav (16, 2));
    const auto extensibleAdpcm = changed (makeFile (extensible (16, 2, 16)), [] (uint8_t* b, size_t n) {
        for (size_t i = 12; i + 4 <= n; ++i)
            if (std::memcmp (b + i, "fmt ", 4) == 0)
                b[i + 8 + 24] = 2; // the sub-format's tag
    });

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* extension;
        const char* reason;
    };
    const std::vector<Case> cases = {
        { "3 channels in a 4-byte block", withFormat (2, 3), ".wav", "block align of 4 bytes does not match 3 channels" },
        { "block align 6 for 2 x 16 bits", withFormat (12, 6), ".wav", "block align of 6 bytes" },
        { "Microsoft ADPCM", withFormat (0, 2), ".wav", "0x0002 (Microsoft ADPCM)" },
        { "A-law", makeFile ([] { auto l = wav (8, 1); l.tag = 6; return l; }()), ".wav", "0x0006 (A-law)" },
        { "mu-law", makeFile ([] { auto l = wav (8, 1); l.tag = 7; return l; }()), ".wav", "0x0007 (mu-law)" },
        { "an unknown format tag", withFormat (0, 0x1234), ".wav", "0x1234" },
        { "extensible ADPCM", extensibleAdpcm, ".wav", "sub-format 02000000" },
        { "extensible 24 valid bits in 16", makeFile (extensible (16, 2, 24)), ".wav", "24 valid bits in 16-bit samples" },
        { "24-bit floats", makeFile ([] { auto l = wav (24, 3); l.tag = 3; return l; }()), ".wav", "24-bit floating-point" },
        { "40-bit integers", makeFile (wav (40, 5)), ".wav", "40-bit integer" },
        { "0 bits", withFormat (14, 0), ".wav", "0-bit integer" },
        { "two data chunks", ChunkFile::wav().add ("fmt ", wavFormatChunk (wav (16, 2))).add ("data", samples).add ("data", samples).bytes(), ".wav", "more than one audio data chunk" },
        { "RF64 data size against ds64", toRf64 ("RF64", wavFormatChunk (wav (16, 2)), samples, 1000), ".wav", "ds64" },
        { "RF64 without ds64", changed (plain, [] (uint8_t* b, size_t) { std::memcpy (b, "RF64", 4); }), ".wav", "without its ds64 chunk" },
        { "BW64 with a ds64 data size of 2^63", toRf64 ("BW64", wavFormatChunk (wav (16, 2)), samples, 0xffffffffu, (uint64_t) 1 << 63), ".wav", "ds64 chunk declares" },
        { "64-bit integer AIFF", makeFile (aiff (64, 8)), ".aif", "64-bit integer samples" },
        { "64-bit integer AIFF-C twos", makeFile (aiff (64, 8, F::aifc, "twos")), ".aif", "64-bit integer samples" },
        { "AIFF-C fl64 declaring 32 bits", makeFile (aiff (32, 8, F::aifc, "fl64", true)), ".aif", "\"fl64\" holds 64-bit floats" },
        { "AIFF-C ima4", makeFile (aiff (16, 2, F::aifc, "ima4")), ".aif", "\"ima4\" is not read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write (juce::String ("refused") + c.extension, c.bytes);
        CheckedAudioReader reader;
        EXPECT_FALSE (reader.open (file)) << reader.getLengthInSamples() << " frames of " << reader.getNumChannels() << " channels";
        EXPECT_TRUE (reader.getError().startsWith (juce::String ("\"refused") + c.extension + "\": ")) << reader.getError();
        EXPECT_TRUE (reader.getError().contains (c.reason)) << reader.getError();
        EXPECT_FALSE (analyse (file).ok);
    }
}

// The first format chunk describes the data; a second one (here declaring mono) changes nothing.
TEST_F (PcmReaderTest, ASecondFormatChunkIsIgnored)
{
    const auto l = wav (16, 2);
    const auto samples = sampleBytes (l);
    auto mono = l;
    mono.channels = 1;
    const auto once = write ("once.wav", ChunkFile::wav().add ("fmt ", wavFormatChunk (l)).add ("data", samples).bytes());
    const auto twice = write ("twice.wav", ChunkFile::wav()
                                               .add ("fmt ", wavFormatChunk (l))
                                               .add ("fmt ", wavFormatChunk (mono))
                                               .add ("data", samples)
                                               .bytes());
    const auto expected = decode (once);
    const auto got = decode (twice);
    ASSERT_TRUE (got.opened) << got.error;
    EXPECT_EQ (got.channels, 2);
    EXPECT_EQ (got.frames, l.frames);
    EXPECT_TRUE (sameSamples (got.interleaved, expected.interleaved));
}

// An AIFF's sound data must hold the frames its COMM chunk states: audio going on past that
// length is damage just like audio ending before it. Only a partial frame and the chunk's pad
// byte may follow the last stated frame.
TEST_F (PcmReaderTest, AiffSoundDataMustMatchTheStatedLength)
{
    const auto l = aiff (16, 2);
    const auto samples = sampleBytes (l);
    const auto build = [&] (uint32_t statedFrames, const juce::MemoryBlock& sound, int64_t soundSize = -1) {
        return ChunkFile::aiff().add ("COMM", aiffCommonChunk (l, statedFrames)).add ("SSND", soundChunk (sound), soundSize).bytes();
    };
    auto withPartialFrame = samples;
    withPartialFrame.append ("\x01\x02\x03", 3); // 3 bytes of a 4-byte frame, then the pad byte

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason; ///< nullptr: reads as the whole file
    };
    const std::vector<Case> cases = {
        { "half the frames stated", build ((uint32_t) l.frames / 2, samples), "the audio runs past the length the file states" },
        { "one frame fewer stated", build ((uint32_t) l.frames - 1, samples), "the audio runs past the length the file states" },
        { "no frame stated", build (0, samples), "the audio runs past the length the file states" },
        { "twice the frames stated", build ((uint32_t) l.frames * 2, samples), "fewer than the 6000 its header declares" },
        { "exact", build ((uint32_t) l.frames, samples), nullptr },
        { "a partial frame and the pad byte", build ((uint32_t) l.frames, withPartialFrame), nullptr },
        { "sound chunk size past the file", build ((uint32_t) l.frames, samples, 0x7ffffff0), nullptr },
    };
    const auto whole = decode (write ("whole.aif", build ((uint32_t) l.frames, samples)));
    ASSERT_TRUE (whole.opened) << whole.error;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto got = decode (write ("stated.aif", c.bytes));
        if (c.reason == nullptr)
        {
            ASSERT_TRUE (got.opened) << got.error;
            EXPECT_TRUE (sameSamples (got.interleaved, whole.interleaved));
        }
        else
        {
            EXPECT_FALSE (got.opened) << got.frames << " frames";
            EXPECT_TRUE (got.error.contains (c.reason)) << got.error;
        }
    }
}

// Reads at any position and of any length give exactly the frames of one whole-file read,
// across the reader's internal buffer (64 KiB) and up to the end; past the end is silence.
TEST_F (PcmReaderTest, ReadsAreExactAtAnyPosition)
{
    using F = Layout::Form;
    const std::vector<Layout> layouts = { wav (24, 3), wav (12, 2), aiff (64, 8, F::aifc, "fl64", true) };
    std::mt19937 rng (7);
    for (auto l : layouts)
    {
        SCOPED_TRACE (l.bits);
        l.frames = 40000;
        const auto file = write ("positions", l);
        const auto whole = decode (file);
        ASSERT_TRUE (whole.opened) << whole.error;

        CheckedAudioReader reader;
        ASSERT_TRUE (reader.open (file));
        for (int i = 0; i < 30; ++i)
        {
            const auto start = (int64_t) std::uniform_int_distribution<int> (0, l.frames) (rng);
            const int count = std::uniform_int_distribution<int> (1, 30000) (rng);
            juce::AudioBuffer<float> buffer (l.channels, count);
            ASSERT_TRUE (reader.read (buffer.getArrayOfWritePointers(), l.channels, start, count)) << reader.getError();
            for (int f = 0; f < count; ++f)
                for (int c = 0; c < l.channels; ++c)
                {
                    const auto at = (start + f) * l.channels + c;
                    const float expected = start + f < l.frames ? whole.interleaved[(size_t) at] : 0.0f;
                    ASSERT_EQ (buffer.getSample (c, f), expected) << "frame " << start + f;
                }
        }
    }
}

// A file cut short keeps its stated length; reading the missing part fails with the reason,
// and leaves zeros, while what the file holds still reads.
TEST_F (PcmReaderTest, MissingAudioFailsTheRead)
{
    using F = Layout::Form;
    for (auto l : { wav (24, 3), aiff (16, 2, F::aifc, "sowt"), inForm (wav (64, 8, true), F::bw64) })
    {
        SCOPED_TRACE (l.bits);
        auto bytes = makeFile (l);
        bytes.setSize (bytes.getSize() - (size_t) (100 * l.channels * l.container));
        const auto file = write (juce::String ("cut") + extensionOf (l), bytes);

        CheckedAudioReader reader;
        ASSERT_TRUE (reader.open (file)) << reader.getError();
        EXPECT_EQ (reader.getLengthInSamples(), l.frames);
        juce::AudioBuffer<float> buffer (l.channels, 500);
        EXPECT_TRUE (reader.read (buffer.getArrayOfWritePointers(), l.channels, 0, 500));
        buffer.applyGain (0.0f);
        buffer.setSample (0, 0, 7.0f);
        EXPECT_FALSE (reader.read (buffer.getArrayOfWritePointers(), l.channels, l.frames - 500, 500));
        EXPECT_TRUE (reader.getError().contains ("the audio data ends before the length its header declares"))
            << reader.getError();
        EXPECT_EQ (buffer.getMagnitude (0, 500), 0.0f);
        EXPECT_TRUE (reader.read (buffer.getArrayOfWritePointers(), l.channels, l.frames - 500, 400));
    }
}

// The framework's readers still collect the metadata of the formats they do not decode: a BW64
// or 64-bit file keeps its broadcast-wave description, an AIFF-C fl64 file its markers.
TEST_F (PcmReaderTest, MetadataOfEveryReadableLayoutIsKept)
{
    using F = Layout::Form;
    const auto bext = ChunkFile::bext ("Master take", "Studio");
    const auto withBext = [&] (const Layout& l) {
        auto bytes = makeFile (l);
        juce::MemoryOutputStream chunk;
        chunk.write ("bext", 4);
        chunk.writeInt ((int) bext.getSize());
        chunk.write (bext.getData(), bext.getSize());
        bytes.insert (chunk.getData(), chunk.getDataSize(), offsetOf (bytes, "fmt "));
        setFormSize (bytes);
        return bytes;
    };

    struct Case
    {
        const char* name;
        Layout layout;
    };
    const std::vector<Case> cases = {
        { "WAV 16-bit", wav (16, 2) },
        { "WAV 12-bit", wav (12, 2) },
        { "WAV 64-bit float", wav (64, 8, true) },
        { "WAV extensible 64-bit float", extensible (64, 8, 64, true) },
        { "RF64", inForm (wav (24, 3), F::rf64) },
        { "BW64", inForm (wav (24, 3), F::bw64) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write ("meta.wav", withBext (c.layout));
        FileLoader loader;
        auto reader = loader.createReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->metadataValues["bwav description"], "Master take");
        EXPECT_EQ (reader->metadataValues["bwav originator"], "Studio");
    }

    juce::MemoryOutputStream marker;
    marker.writeShortBigEndian (1); // one marker
    marker.writeShortBigEndian (1); // its id
    marker.writeIntBigEndian (100); // its position
    marker.writeByte (5);
    marker.write ("Intro", 5); // count byte and text: even length
    const auto l = aiff (64, 8, F::aifc, "fl64", true);
    const auto file = write ("meta.aif", ChunkFile::aifc()
                                             .add ("COMM", aiffCommonChunk (l, (uint32_t) l.frames))
                                             .add ("MARK", { marker.getData(), marker.getDataSize() })
                                             .add ("SSND", soundChunk (sampleBytes (l)))
                                             .bytes());
    FileLoader loader;
    auto reader = loader.createReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues["CueLabel0Text"], "Intro");
    EXPECT_EQ (reader->bitsPerSample, 64u);
}

// Channel counts past what may be read are refused before any part of the framework works
// out a layout for them: for an extensible WAV with hundreds of channels that code goes out of
// the range of its channel types (undefined behaviour, caught by the sanitizers here).
TEST_F (PcmReaderTest, TooManyChannelsAreRefusedBeforeTheFrameworkSeesThem)
{
    for (const int channels : { 1, 64, 65, 128, 129, 255, 256, 1000 })
    {
        SCOPED_TRACE (channels);
        auto l = extensible (16, 2, 16);
        l.channels = channels;
        l.frames = 4;
        const auto file = write ("channels", l);
        CheckedAudioReader reader;
        if (channels <= AudioLimits::maxChannels)
        {
            ASSERT_TRUE (reader.open (file)) << reader.getError();
            EXPECT_EQ (reader.getNumChannels(), channels);
        }
        else
        {
            EXPECT_FALSE (reader.open (file));
            EXPECT_TRUE (reader.getError().contains ("declares " + juce::String (channels) + " channels"))
                << reader.getError();
        }
    }
}

// Damaged headers (sizes and fields overwritten with extreme or random values, bytes flipped,
// the file cut) are refused or read; they never crash, hang or make the reader allocate by
// their numbers (this runs under the sanitizers in the test build). A metadata chunk that
// states a size past the end of the file is not handed to the framework's reader, which would
// allocate that much.
TEST_F (PcmReaderTest, DamagedHeadersAreHandled)
{
    using F = Layout::Form;
    std::vector<juce::MemoryBlock> originals;
    std::vector<const char*> extensions;
    for (auto l : { wav (24, 3), extensible (64, 8, 64, true), inForm (wav (16, 2), F::bw64), aiff (16, 2),
                    aiff (64, 8, F::aifc, "fl64", true) })
    {
        l.frames = 200;
        originals.push_back (makeFile (l));
        extensions.push_back (l.isWav() ? ".wav" : ".aif");
    }

    const uint32_t extremes[] = { 0, 1, 3, 0x7fffffff, 0x80000000u, 0xfffffff7u, 0xfffffffeu, 0xffffffffu };
    std::mt19937 rng (20240611u);
    int opened = 0;
    for (int i = 0; i < 600; ++i)
    {
        const size_t which = (size_t) i % originals.size();
        auto bytes = originals[which];
        auto* b = static_cast<uint8_t*> (bytes.getData());
        const auto headerEnd = std::min<size_t> (bytes.getSize() - 4, 120);
        for (int k = 0, n = 1 + (int) (rng() % 3); k < n; ++k)
        {
            const size_t at = rng() % headerEnd;
            switch (rng() % 3)
            {
            case 0:
            {
                const uint32_t v = rng() % 2 == 0 ? extremes[rng() % 8] : (uint32_t) rng();
                std::memcpy (b + (at & ~(size_t) 1), &v, 4);
                break;
            }
            case 1:
                b[at] ^= (uint8_t) (1 + rng() % 255);
                break;
            default:
                bytes.setSize (bytes.getSize() - rng() % (bytes.getSize() / 2));
                b = static_cast<uint8_t*> (bytes.getData());
                break;
            }
        }
        SCOPED_TRACE ("case " + std::to_string (i));
        const auto file = write (juce::String ("damaged") + extensions[which], bytes);
        CheckedAudioReader reader;
        if (! reader.open (file))
        {
            EXPECT_TRUE (reader.getError().isNotEmpty());
            continue;
        }
        ++opened;
        const int channels = reader.getNumChannels();
        const int n = (int) std::min<int64_t> (reader.getLengthInSamples(), 300);
        juce::AudioBuffer<float> buffer (channels, n);
        reader.read (buffer.getArrayOfWritePointers(), channels, 0, n);
        reader.read (buffer.getArrayOfWritePointers(), channels, reader.getLengthInSamples() - n, n);
    }
    EXPECT_GT (opened, 0);

    // A metadata chunk that states 4 GiB: the audio reads, the framework is not asked. The same
    // file with that chunk's true size gives the framework's metadata.
    const auto info = ChunkFile::list ("INFO", { { "INAM", ChunkFile::zText ("Title") } });
    for (const bool statesTooMuch : { false, true })
    {
        SCOPED_TRACE (statesTooMuch ? "4 GiB stated" : "true size");
        const auto l = wav (16, 2);
        const auto file = write ("huge-chunk.wav", ChunkFile::wav()
                                                       .add ("fmt ", wavFormatChunk (l))
                                                       .add ("data", sampleBytes (l))
                                                       .add ("LIST", info)
                                                       .add ("bext", ChunkFile::bext ("Description", "Originator"),
                                                             statesTooMuch ? (int64_t) 0xfffffff0 : (int64_t) -1)
                                                       .bytes());
        FileLoader loader;
        auto reader = loader.createReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, l.frames);
        EXPECT_EQ (reader->metadataValues.size() == 0, statesTooMuch);
    }
}

} // namespace
} // namespace kst
