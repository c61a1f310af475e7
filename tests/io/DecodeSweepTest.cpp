// Unusual but valid audio files through the analysis pass, each compared with a reference
// decoder's own output: every sample size of WAV, AIFF, AIFF-C and CAF, RF64 and BW64, FLAC from
// 8 to 32 bits, MP3, AAC and ALAC. Each file either decodes to the same frames as the reference
// (frame count, every sample and so the PCM digest) or is refused with a reason where the
// reference refuses it too; and each reports the bit depth it declares (none for lossy codecs).

#include "ChunkBuilder.h"
#include "DamagedAudioFixtures.h"
#include "TempHome.h"
#include "analysis/AnalysisPass.h"
#include "io/CheckedAudioReader.h"
#include "io/Md5.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kst
{
namespace
{

using test::Bytes;

constexpr double rate = 44100.0;
constexpr int frames = 33075; // 0.75 s: not a whole number of any codec's packets

/** Near full scale on both sides, so that sign extension and the extremes of every sample size
    are exercised: a sine peaking at -0.3 dBFS on the left, noise peaking at -1 dBFS on the right. */
std::vector<std::vector<float>> programme()
{
    return { test::sine (997.0, rate, frames, -0.3), test::whiteNoise (frames, 11, -1.0) };
}

/** What a reference decoder made of a file: interleaved floats. */
struct Reference
{
    int channels = 0;
    std::vector<float> samples;
    int64_t frames() const { return channels > 0 ? (int64_t) samples.size() / channels : 0; }
};

/** The PCM digest of interleaved floats, as the analysis pass forms it: each sample clamped to
    ±1, times 2147483647, rounded half to even, as a little-endian 32-bit integer. */
juce::String pcmDigest (const std::vector<float>& interleaved)
{
    Md5 md5;
    for (const float x : interleaved)
    {
        const double scaled = std::nearbyint ((double) std::clamp (x, -1.0f, 1.0f) * 2147483647.0);
        const auto word = (uint32_t) (int32_t) scaled;
        const uint8_t bytes[4] = { (uint8_t) word, (uint8_t) (word >> 8), (uint8_t) (word >> 16), (uint8_t) (word >> 24) };
        md5.update (bytes, 4);
    }
    return md5.finalizeHex();
}

// ---- files written by hand: sample sizes that no encoder at hand writes ----------------------

/** The programme as signed integers of `bits` bits (rounded, clamped), interleaved. */
std::vector<int64_t> integerSamples (int bits)
{
    const auto channels = programme();
    const double scale = std::ldexp (1.0, bits - 1);
    std::vector<int64_t> out;
    for (int i = 0; i < frames; ++i)
        for (const auto& c : channels)
            out.push_back (std::clamp<int64_t> (std::llround (c[(size_t) i] * scale), (int64_t) -scale, (int64_t) scale - 1));
    return out;
}

/** Puts `value` (a sample of `bits` bits) into a container of whole bytes, left-justified as
    WAV and AIFF store it (the low bits zero), in the given byte order. 8-bit WAV is unsigned. */
void putSample (juce::MemoryOutputStream& o, int64_t value, int bits, bool bigEndian, bool unsigned8)
{
    const int bytes = (bits + 7) / 8;
    auto word = (uint64_t) (value * ((int64_t) 1 << (bytes * 8 - bits)));
    if (unsigned8 && bytes == 1)
        word += 0x80;
    for (int i = 0; i < bytes; ++i)
        o.writeByte ((char) (uint8_t) (word >> (8 * (bigEndian ? bytes - 1 - i : i))));
}

Bytes wavWithBits (int bits)
{
    const int bytes = (bits + 7) / 8;
    juce::MemoryOutputStream fmt;
    fmt.writeShort (1);
    fmt.writeShort (2);
    fmt.writeInt ((int) rate);
    fmt.writeInt ((int) rate * 2 * bytes);
    fmt.writeShort ((short) (2 * bytes));
    fmt.writeShort ((short) bits);

    juce::MemoryOutputStream data;
    for (const auto v : integerSamples (bits))
        putSample (data, v, bits, false, true);

    return test::toBytes (test::ChunkFile::wav()
                              .add ("fmt ", { fmt.getData(), fmt.getDataSize() })
                              .add ("data", { data.getData(), data.getDataSize() })
                              .bytes());
}

/** 44100 Hz as an 80-bit IEEE extended number, as AIFF's COMM chunk states its rate. */
void writeRate44100 (juce::MemoryOutputStream& o)
{
    const unsigned char extended[10] = { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };
    o.write (extended, 10);
}

Bytes aiffWithBits (int bits)
{
    juce::MemoryOutputStream comm;
    comm.writeShortBigEndian (2);
    comm.writeIntBigEndian (frames);
    comm.writeShortBigEndian ((short) bits);
    writeRate44100 (comm);

    juce::MemoryOutputStream ssnd;
    ssnd.writeIntBigEndian (0);
    ssnd.writeIntBigEndian (0);
    for (const auto v : integerSamples (std::min (bits, 32)))
        putSample (ssnd, bits > 32 ? v * ((int64_t) 1 << (bits - 32)) : v, bits, true, false);

    return test::toBytes (test::ChunkFile::aiff()
                              .add ("COMM", { comm.getData(), comm.getDataSize() })
                              .add ("SSND", { ssnd.getData(), ssnd.getDataSize() })
                              .bytes());
}

// ---- the table -----------------------------------------------------------------------------

enum class Oracle
{
    ffmpeg,   // the ffmpeg tool's decode to 32-bit float
    flacTool, // the flac tool's decode to 32-bit integers (ffmpeg here does not read 32-bit FLAC)
};

struct SweepCase
{
    const char* name;
    const char* extension;
    /** ffmpeg arguments that encode the programme into the file; empty when `handMade` makes it. */
    const char* ffmpegArgs;
    std::function<Bytes()> handMade;
    /** The bit depth the file declares (0: lossy, none); -1 when the file must be refused. */
    int declaredBits;
    Oracle oracle = Oracle::ffmpeg;
    /** The flac tool's --bps for an encode from 32-bit integers (Oracle::flacTool cases). */
    int flacBits = 0;
    /** The ffmpeg tool keeps an MPEG-4 file's end padding (the rest of the last AAC packet,
        fewer than 1024 frames) that the container tells to drop: the reference is longer. */
    bool referenceKeepsEndPadding = false;
};

std::vector<SweepCase> sweepCases()
{
    const auto byHand = [] (Bytes (*make) (int), int bits) { return [make, bits] { return make (bits); }; };
    return {
        // WAV, every sample size: the framework reads 8 to 32 bits; 7, 12 and 20 bits sit left-
        // justified in a container of whole bytes and read as that container, as ffmpeg does.
        { "WAV 8-bit", "wav", "-c:a pcm_u8", {}, 8 },
        { "WAV 16-bit", "wav", "-c:a pcm_s16le", {}, 16 },
        { "WAV 24-bit", "wav", "-c:a pcm_s24le", {}, 24 },
        { "WAV 32-bit", "wav", "-c:a pcm_s32le", {}, 32 },
        { "WAV 32-bit float", "wav", "-c:a pcm_f32le", {}, 32 },
        { "WAV 64-bit float", "wav", "-c:a pcm_f64le", {}, 64 },
        { "WAV 24-bit, six channels (extensible)", "wav", "-c:a pcm_s24le -af pan=5.1|c0=c0|c1=c1|c2=c0|c3=c1|c4=c0|c5=c1", {}, 24 },
        { "WAV 7-bit in 8", "wav", "", byHand (wavWithBits, 7), 7 },
        { "WAV 12-bit in 16", "wav", "", byHand (wavWithBits, 12), 12 },
        { "WAV 20-bit in 24", "wav", "", byHand (wavWithBits, 20), 20 },
        { "RF64 24-bit", "wav", "-c:a pcm_s24le -rf64 always", {}, 24 },
        { "BW64 24-bit", "wav", "-c:a pcm_s24le -rf64 always", {}, 24 },
        // AIFF and AIFF-C.
        { "AIFF 8-bit", "aiff", "-c:a pcm_s8", {}, 8 },
        { "AIFF 16-bit", "aiff", "-c:a pcm_s16be", {}, 16 },
        { "AIFF 24-bit", "aiff", "-c:a pcm_s24be", {}, 24 },
        { "AIFF 32-bit", "aiff", "-c:a pcm_s32be", {}, 32 },
        { "AIFF 12-bit in 16", "aiff", "", byHand (aiffWithBits, 12), 12 },
        { "AIFF 64-bit integer (ffmpeg refuses it too)", "aiff", "", byHand (aiffWithBits, 64), -1 },
        { "AIFF-C 16-bit little-endian (sowt)", "aiff", "-c:a pcm_s16le", {}, 16 },
        { "AIFF-C 32-bit float (fl32)", "aiff", "-c:a pcm_f32be", {}, 32 },
        { "AIFF-C 64-bit float (fl64)", "aiff", "-c:a pcm_f64be", {}, 64 },
        // CAF.
        { "CAF 16-bit", "caf", "-c:a pcm_s16be", {}, 16 },
        { "CAF 24-bit little-endian", "caf", "-c:a pcm_s24le", {}, 24 },
        { "CAF 32-bit", "caf", "-c:a pcm_s32be", {}, 32 },
        { "CAF 32-bit float", "caf", "-c:a pcm_f32be", {}, 32 },
        { "CAF 64-bit float", "caf", "-c:a pcm_f64le", {}, 64 },
        { "CAF ALAC 16-bit", "caf", "-c:a alac -sample_fmt s16p", {}, 16 },
        // FLAC from 8 to 32 bits.
        { "FLAC 8-bit", "flac", "", {}, 8, Oracle::flacTool, 8 },
        { "FLAC 16-bit", "flac", "-c:a flac -sample_fmt s16", {}, 16 },
        { "FLAC 24-bit", "flac", "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24", {}, 24 },
        { "FLAC 32-bit", "flac", "", {}, 32, Oracle::flacTool, 32 },
        // Lossy codecs declare no bit depth; ALAC keeps its own.
        { "MP3 192 kbit/s", "mp3", "-c:a libmp3lame -b:a 192k", {}, 0 },
        { "MP3 mono 64 kbit/s", "mp3", "-c:a libmp3lame -b:a 64k -ac 1", {}, 0 },
        { "AAC in M4A", "m4a", "-c:a aac -b:a 256k", {}, 0, Oracle::ffmpeg, 0, true },
        { "AAC in ADTS", "aac", "-c:a aac -b:a 128k -f adts", {}, 0 },
        { "ALAC 16-bit in M4A", "m4a", "-c:a alac -sample_fmt s16p", {}, 16 },
        { "ALAC 24-bit in M4A", "m4a", "-c:a alac -sample_fmt s32p", {}, 24 },
    };
}

class DecodeSweep : public ::testing::TestWithParam<SweepCase>
{
protected:
    test::TempDir home;
    juce::File dir = home.file ("sweep");
    juce::File source = dir.getChildFile ("source.wav");

    void SetUp() override
    {
        ASSERT_TRUE (dir.createDirectory());
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::float32;
        spec.sampleRate = rate;
        ASSERT_TRUE (test::writeWav (source, programme(), spec));
    }

    ::testing::AssertionResult make (const SweepCase& c, const juce::File& file)
    {
        if (c.handMade)
            return test::writeBytes (file, c.handMade()) ? ::testing::AssertionSuccess()
                                                         : ::testing::AssertionFailure() << "could not write";
        if (c.oracle == Oracle::flacTool)
            return makeWithFlacTool (c.flacBits, file);

        auto made = test::encode (source, file, c.ffmpegArgs);
        if (made && juce::String (c.name).startsWith ("BW64"))
        {
            // The broadcast form of RF64 differs only in its first four bytes.
            auto bytes = test::readBytes (file);
            std::memcpy (bytes.data(), "BW64", 4);
            test::writeBytes (file, bytes);
        }
        return made;
    }

    /** The programme as raw 32-bit integers, encoded by the flac tool at `bits` bits. */
    ::testing::AssertionResult makeWithFlacTool (int bits, const juce::File& file)
    {
        // The flac tool reads raw samples in whole bytes of the stated size, right-justified.
        const auto container = dir.getChildFile ("programme.raw");
        juce::MemoryOutputStream packed;
        for (const auto v : integerSamples (bits))
            for (int i = 0; i < bits / 8; ++i)
                packed.writeByte ((char) (uint8_t) ((uint64_t) v >> (8 * i)));
        if (! container.replaceWithData (packed.getData(), packed.getDataSize()))
            return ::testing::AssertionFailure() << "could not write the raw programme";

        juce::String output;
        if (! test::runTool ({ "flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                               "--channels=2", "--bps=" + juce::String (bits), "--sample-rate=44100",
                               container.getFullPathName(), "-o", file.getFullPathName() },
                             output))
            return ::testing::AssertionFailure() << "the flac tool failed: " << output;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult reference (const SweepCase& c, const juce::File& file, Reference& ref)
    {
        const juce::String args (c.ffmpegArgs);
        ref.channels = args.contains ("pan=5.1") ? 6 : args.contains ("-ac 1") ? 1
                                                                               : 2;
        if (c.oracle == Oracle::ffmpeg)
            return test::decodeWithFfmpeg (file, dir.getChildFile ("reference.f32"), ref.samples);

        const auto out = dir.getChildFile ("reference.s32");
        juce::String output;
        if (! test::runTool ({ "flac", "-s", "-d", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                               file.getFullPathName(), "-o", out.getFullPathName() },
                             output))
            return ::testing::AssertionFailure() << "the flac tool could not decode: " << output;
        juce::MemoryBlock bytes;
        out.loadFileAsData (bytes);
        // The tool writes each sample right-justified in whole bytes of the stream's size.
        const int width = c.flacBits / 8;
        const auto* p = static_cast<const uint8_t*> (bytes.getData());
        ref.samples.clear();
        for (size_t i = 0; i + (size_t) width <= bytes.getSize(); i += (size_t) width)
        {
            uint32_t word = 0;
            for (int b = 0; b < width; ++b)
                word |= (uint32_t) p[i + (size_t) b] << (8 * (4 - width + b));
            // As every integer decoder here converts: the 32-bit left-justified value over 2^31.
            ref.samples.push_back ((float) (int32_t) word * (1.0f / 2147483648.0f));
        }
        return ::testing::AssertionSuccess();
    }
};

juce::String caseName (const SweepCase& c)
{
    return juce::String (c.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

TEST_P (DecodeSweep, DecodesAsTheReferenceDoesOrIsRefusedWithAReason)
{
    const auto& c = GetParam();
    {
        const auto file = dir.getChildFile (caseName (c) + "." + c.extension);
        ASSERT_TRUE (make (c, file));

        AnalysisPass pass;
        TrackRecord record;
        const bool analysed = pass.run (file, record, 8192);

        if (c.declaredBits < 0)
        {
            EXPECT_FALSE (analysed);
            EXPECT_TRUE (pass.getError().isNotEmpty());
            Reference ref;
            EXPECT_FALSE (reference (c, file, ref) && ref.samples.size() > 0) << "the reference reads it";
            return;
        }

        Reference ref;
        ASSERT_TRUE (reference (c, file, ref));
        ASSERT_GT (ref.frames(), 0);
        ASSERT_TRUE (analysed) << pass.getError();
        EXPECT_EQ (record.file.numChannels, ref.channels);
        EXPECT_EQ (record.file.bitDepthDeclared, c.declaredBits);
        if (c.referenceKeepsEndPadding)
        {
            EXPECT_EQ (record.file.lengthSamples, frames);
            EXPECT_GE (ref.frames(), frames);
            EXPECT_LT (ref.frames(), frames + 1024);
            ref.samples.resize ((size_t) std::min<int64_t> (ref.frames(), frames) * (size_t) ref.channels);
        }
        EXPECT_EQ (record.file.lengthSamples, ref.frames());
        EXPECT_EQ (record.file.md5Pcm, pcmDigest (ref.samples));

        // Where the digests differ, the first sample that does says more than the digest.
        CheckedAudioReader reader;
        ASSERT_TRUE (reader.open (file)) << reader.getError();
        const auto length = std::min<int64_t> (reader.getLengthInSamples(), ref.frames());
        juce::AudioBuffer<float> ours (reader.getNumChannels(), (int) length);
        ASSERT_TRUE (reader.read (ours.getArrayOfWritePointers(), ours.getNumChannels(), 0, (int) length))
            << reader.getError();
        int64_t mismatches = 0;
        for (int64_t i = 0; i < length; ++i)
            for (int ch = 0; ch < ref.channels && ch < ours.getNumChannels(); ++ch)
            {
                const float expected = ref.samples[(size_t) (i * ref.channels + ch)];
                if (ours.getSample (ch, (int) i) != expected && mismatches++ == 0)
                    ADD_FAILURE() << "first difference at frame " << i << ", channel " << ch << ": "
                                  << ours.getSample (ch, (int) i) << " against " << expected;
            }
        EXPECT_EQ (mismatches, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (ValidFiles, DecodeSweep, ::testing::ValuesIn (sweepCases()),
                          [] (const auto& info) { return caseName (info.param).toStdString(); });

} // namespace
} // namespace kst
