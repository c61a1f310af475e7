#include "io/FfmpegAudioFormat.h"
#include "analysis/AnalysisPass.h"
#include "io/FileLoader.h"
#include "io/Md5.h"

#include "FfmpegTestSupport.h"

#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace kst
{
namespace
{

using test::encode;
using test::openWithFormat;
using test::readAll;

constexpr double rate = 48000.0;
constexpr int sourceFrames = 52800; // 1.1 s: not a multiple of any codec's frame size

std::vector<std::vector<float>> sourceChannels()
{
    return { test::sine (1000.0, rate, sourceFrames, -6.0), test::sine (440.0, rate, sourceFrames, -12.0) };
}

double correlation (const float* a, const float* b, int n)
{
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < n; ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }
    return (aa > 0 && bb > 0) ? ab / std::sqrt (aa * bb) : 0.0;
}

double rmsDb (const float* a, int n)
{
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += (double) a[i] * a[i];
    return 10.0 * std::log10 (sum / n);
}

// Number of ADTS frames in a raw AAC file (each holds 1024 frames of audio per raw block).
int countAdtsBlocks (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* p = static_cast<const uint8_t*> (bytes.getData());
    const size_t size = bytes.getSize();
    int blocks = 0;
    size_t pos = 0;
    while (pos + 7 <= size)
    {
        if (p[pos] != 0xFF || (p[pos + 1] & 0xF0) != 0xF0)
            return -1;
        const size_t length = ((size_t) (p[pos + 3] & 0x03) << 11) | ((size_t) p[pos + 4] << 3) | (p[pos + 5] >> 5);
        blocks += (p[pos + 6] & 0x03) + 1;
        if (length < 7)
            return -1;
        pos += length;
    }
    return blocks;
}

// Reads at random positions and lengths (forwards and backwards, so most of them seek) give
// exactly the samples of the same range in a decode of the whole file.
void expectRandomReadsMatch (juce::AudioFormatReader& reader, const juce::AudioBuffer<float>& full, uint32_t seed)
{
    std::mt19937 rng (seed);
    const auto length = reader.lengthInSamples;
    std::uniform_int_distribution<juce::int64> startDist (0, length - 1);
    std::uniform_int_distribution<int> lengthDist (1, 6000);
    const int channels = (int) reader.numChannels;

    std::vector<std::pair<juce::int64, int>> reads { { 0, 100 }, { length - 1, 1 }, { 1151, 3 }, { 1023, 2 }, { 0, 1 } };
    for (int i = 0; i < 40; ++i)
        reads.emplace_back (startDist (rng), lengthDist (rng));

    for (auto [start, count] : reads)
    {
        SCOPED_TRACE ("read at " + std::to_string (start) + " of " + std::to_string (count));
        count = (int) std::min<juce::int64> (count, length - start);
        juce::AudioBuffer<float> part (channels, count);
        ASSERT_TRUE (reader.read (&part, 0, count, start, true, true));
        int mismatches = 0;
        int firstMismatch = -1;
        float largest = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < count; ++i)
            {
                const float difference = std::abs (part.getSample (ch, i) - full.getSample (ch, (int) start + i));
                if (part.getSample (ch, i) != full.getSample (ch, (int) start + i))
                {
                    ++mismatches;
                    if (firstMismatch < 0)
                        firstMismatch = i;
                }
                largest = std::max (largest, difference);
            }
        EXPECT_EQ (mismatches, 0) << "first at " << firstMismatch << ", largest difference " << largest;
    }
}

class FfmpegFixtures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source = sourceChannels();
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::float32;
        ASSERT_TRUE (test::writeWav (dir.file ("source.wav"), source, spec));
    }

    juce::File make (const juce::String& name, const juce::String& codecArgs)
    {
        auto file = dir.file (name);
        EXPECT_TRUE (encode (dir.file ("source.wav"), file, codecArgs));
        return file;
    }

    test::TempDir dir;
    std::vector<std::vector<float>> source;
};

// Lossy codecs: the length, the content against the source, and reads at any position.
TEST_F (FfmpegFixtures, LossyFilesDecodeWithExactLengthAndSeekExactly)
{
    struct Case
    {
        const char* name;
        const char* args;
        int leadingFrames; // frames of encoder priming left in the decoded audio
    };
    const Case cases[] = {
        // The LAME header states priming and padding, so the length is the source's.
        { "tone.mp3", "-c:a libmp3lame -b:a 192k", 0 },
        // The MP4 edit list states priming and the real duration. (Perceptual noise
        // substitution is off in the AAC fixtures: its noise comes from a generator that runs
        // through the whole stream, so after a seek those bands differ at noise level.)
        { "tone.m4a", "-c:a aac -b:a 192k -aac_pns 0", 0 },
        // ADTS states nothing: the encoder's 1024 priming frames and the padding of the last
        // frame are audio, and the length is exactly 1024 frames per raw data block.
        { "tone.aac", "-c:a aac -b:a 192k -aac_pns 0 -f adts", 1024 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = make (c.name, c.args);
        auto reader = openWithFormat (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "FFmpeg supported file");
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_DOUBLE_EQ (reader->sampleRate, rate);
        EXPECT_EQ (reader->bitsPerSample, 0u); // a lossy codec declares no bit depth
        EXPECT_TRUE (reader->usesFloatingPointData);

        if (c.leadingFrames == 0)
        {
            EXPECT_EQ (reader->lengthInSamples, sourceFrames);
        }
        else
        {
            const int blocks = countAdtsBlocks (file);
            ASSERT_GT (blocks, 0);
            EXPECT_EQ (reader->lengthInSamples, (juce::int64) blocks * 1024);
            EXPECT_GE (reader->lengthInSamples, sourceFrames + c.leadingFrames);
            EXPECT_LT (reader->lengthInSamples, sourceFrames + c.leadingFrames + 1024);
        }

        bool ok = false;
        const auto full = readAll (*reader, ok);
        ASSERT_TRUE (ok);

        // A good encode of a sine is in phase with the source sample for sample (it correlates
        // best at lag 0, so the priming is removed exactly) and at its level (LAME itself loses
        // about 0.27 dB here). The first
        // and last 2048 frames are left out: the codecs smear the abrupt start and end.
        const int n = sourceFrames - 4096;
        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE ("channel " + std::to_string (ch));
            const float* decoded = full.getReadPointer (ch, 2048 + c.leadingFrames);
            const float* original = source[(size_t) ch].data() + 2048;
            EXPECT_GT (correlation (decoded, original, n), 0.99);
            for (int lag : { -2, -1, 1, 2 })
                EXPECT_LT (correlation (decoded + lag, original, n), correlation (decoded, original, n)) << "lag " << lag;
            EXPECT_NEAR (rmsDb (decoded, n), rmsDb (original, n), 0.5);
        }

        expectRandomReadsMatch (*reader, full, 1234);
    }
}

// Lossless CAF: every sample equals the source's, with integers scaled exactly by 1/2^(bits-1).
TEST_F (FfmpegFixtures, LosslessCafIsBitExact)
{
    struct Case
    {
        const char* name;
        test::WavEncoding encoding;
        const char* codec;
        double scale; // 0: float data
    };
    const Case cases[] = {
        { "s16.caf", test::WavEncoding::pcm16, "pcm_s16le", 32768.0 },
        { "s24.caf", test::WavEncoding::pcm24, "pcm_s24be", 8388608.0 },
        { "f32.caf", test::WavEncoding::float32, "pcm_f32le", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::WavSpec spec;
        spec.encoding = c.encoding;
        const auto wav = dir.file (juce::String (c.name) + ".wav");
        ASSERT_TRUE (test::writeWav (wav, source, spec));
        const auto file = dir.file (c.name);
        ASSERT_TRUE (encode (wav, file, juce::String ("-c:a ") + c.codec));

        auto reader = openWithFormat (file);
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, sourceFrames);
        ASSERT_EQ (reader->numChannels, 2u);

        bool ok = false;
        const auto full = readAll (*reader, ok);
        ASSERT_TRUE (ok);
        int mismatches = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < sourceFrames; ++i)
            {
                const double x = source[(size_t) ch][(size_t) i];
                const float expected = c.scale == 0.0
                                           ? (float) x
                                           : (float) (juce::jlimit (-c.scale, c.scale - 1.0, std::round (juce::jlimit (-1.0, 1.0, x) * c.scale)) / c.scale);
                mismatches += full.getSample (ch, i) != expected;
            }
        EXPECT_EQ (mismatches, 0);

        expectRandomReadsMatch (*reader, full, 99);
    }
}

// The part of a read beyond the length is silence (as for every reader); the part within it
// is the audio.
TEST_F (FfmpegFixtures, ReadsPastTheEndGiveSilenceAfterTheAudio)
{
    for (auto* name : { "end.mp3", "end.m4a" })
    {
        SCOPED_TRACE (name);
        const auto file = make (name, juce::String (name).endsWith ("mp3") ? "-c:a libmp3lame" : "-c:a aac");
        auto reader = openWithFormat (file);
        ASSERT_NE (reader, nullptr);
        bool ok = false;
        const auto full = readAll (*reader, ok);
        ASSERT_TRUE (ok);

        const auto length = reader->lengthInSamples;
        juce::AudioBuffer<float> part (2, 500);
        part.clear();
        for (int i = 0; i < 500; ++i)
            part.setSample (0, i, 7.0f);
        ASSERT_TRUE (reader->read (&part, 0, 500, length - 200, true, true));
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ (part.getSample (0, i), full.getSample (0, (int) length - 200 + i));
        for (int i = 200; i < 500; ++i)
            ASSERT_EQ (part.getSample (0, i), 0.0f);

        ASSERT_TRUE (reader->read (&part, 0, 500, length + 1000, true, true));
        EXPECT_EQ (part.getMagnitude (0, 500), 0.0f);

        // The reader still decodes after reads past the end.
        juce::AudioBuffer<float> again (2, 300);
        ASSERT_TRUE (reader->read (&again, 0, 300, 1000, true, true));
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (again.getSample (1, i), full.getSample (1, 1000 + i));
    }
}

// Truncated downloads: a file whose container promises more audio than it holds fails the
// read of the missing part; an MP4 without its index does not open. MP3 and ADTS carry no
// index: a last frame cut short, or fewer frames than the Xing/Info header counts, also fail.
TEST_F (FfmpegFixtures, TruncatedFilesFailInsteadOfGivingSilence)
{
    auto truncate = [this] (const juce::File& file, double keep, int dropBytes = 0) {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        const auto cut = dir.file ("cut-" + juce::String (keep) + "-" + juce::String (dropBytes) + "-" + file.getFileName());
        const auto size = (size_t) ((double) bytes.getSize() * keep) - (size_t) dropBytes;
        EXPECT_TRUE (cut.replaceWithData (bytes.getData(), size));
        return cut;
    };

    const auto alac = make ("t-alac.caf", "-c:a alac");
    {
        SCOPED_TRACE ("m4a with its index at the end");
        auto cut = truncate (make ("u.m4a", "-c:a aac"), 0.8);
        EXPECT_EQ (openWithFormat (cut), nullptr);
    }
    {
        SCOPED_TRACE ("alac caf with its packet table at the end");
        EXPECT_EQ (openWithFormat (truncate (alac, 0.5)), nullptr);
    }

    struct Case
    {
        const char* what;
        juce::File file;
        int64_t minLength; // the length the reader must still state
    };
    const auto caf = make ("t.caf", "-c:a pcm_s16le");
    const auto mp4 = make ("t.m4a", "-c:a aac -movflags +faststart");
    const auto mp3 = make ("t.mp3", "-c:a libmp3lame -b:a 128k");
    const auto bareMp3 = make ("bare.mp3", "-c:a libmp3lame -b:a 128k -write_xing 0");
    const auto adts = make ("t.aac", "-c:a aac -f adts");
    // The same ALAC file with its packet table moved in front of the data (chunks may come in
    // any order), cut 300 bytes into its final packet's data.
    juce::File alacTableFirstCut;
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (alac.loadFileAsData (bytes));
        const auto* p = static_cast<const uint8_t*> (bytes.getData());
        std::vector<std::pair<size_t, size_t>> chunks; // (offset, total size)
        for (size_t pos = 8; pos + 12 <= bytes.getSize();)
        {
            uint64_t size = 0;
            for (int i = 0; i < 8; ++i)
                size = (size << 8) | p[pos + 4 + (size_t) i];
            chunks.emplace_back (pos, 12 + (size_t) size);
            pos += 12 + (size_t) size;
        }
        juce::MemoryOutputStream out;
        out.write (p, 8);
        std::pair<size_t, size_t> data {}, pakt {};
        for (const auto& c : chunks)
        {
            if (std::memcmp (p + c.first, "data", 4) == 0)
                data = c;
            else if (std::memcmp (p + c.first, "pakt", 4) == 0)
                pakt = c;
            else
                out.write (p + c.first, c.second);
        }
        ASSERT_GT (data.second, 0u);
        ASSERT_GT (pakt.second, 0u);
        out.write (p + pakt.first, pakt.second);
        out.write (p + data.first, data.second - 300);
        alacTableFirstCut = dir.file ("alac-table-first-cut.caf");
        ASSERT_TRUE (alacTableFirstCut.replaceWithData (out.getData(), out.getDataSize()));
    }

    const std::vector<Case> cases = {
        { "caf cut in half", truncate (caf, 0.5), sourceFrames },
        { "alac caf with its packet table in front, cut short", alacTableFirstCut, sourceFrames },
        { "m4a with its index in front, cut in half", truncate (mp4, 0.5), sourceFrames },
        { "mp3 cut in half (fewer frames than its Info header counts)", truncate (mp3, 0.5), sourceFrames },
        { "mp3 with its last frame cut short", truncate (mp3, 1.0, 100), sourceFrames },
        { "mp3 without an Info header, last frame cut short", truncate (bareMp3, 1.0, 100), sourceFrames },
        { "mp3 without an Info header, cut mid-frame", truncate (bareMp3, 0.5, 7), sourceFrames / 3 },
        { "adts with its last frame cut short", truncate (adts, 1.0, 100), sourceFrames },
        { "adts cut mid-frame", truncate (adts, 0.5, 7), sourceFrames / 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto reader = openWithFormat (c.file);
        ASSERT_NE (reader, nullptr);
        EXPECT_GE (reader->lengthInSamples, c.minLength);

        // The start still reads; the whole file does not, and says why.
        juce::AudioBuffer<float> part (2, 1000);
        EXPECT_TRUE (reader->read (&part, 0, 1000, 0, true, true));
        bool ok = true;
        readAll (*reader, ok);
        EXPECT_FALSE (ok);
        auto* diagnostics = dynamic_cast<DecoderErrorSource*> (reader.get());
        ASSERT_NE (diagnostics, nullptr);
        EXPECT_TRUE (diagnostics->getLastError().isNotEmpty());
        EXPECT_FALSE (reader->read (&part, 0, 1000, reader->lengthInSamples - 1000, true, true));

        // The analysis pass reports it as a decode failure, as for a cut WAV.
        AnalysisPass pass;
        TrackRecord record;
        EXPECT_FALSE (pass.run (c.file, record));
        ASSERT_EQ (record.issues.size(), 1u);
        EXPECT_EQ (record.issues[0].note, AnalysisPass::decodeFailedNote);
        EXPECT_TRUE (pass.getError().contains (c.file.getFileName())) << pass.getError();
    }

    // The complete files read whole.
    for (const auto& f : { caf, alac, mp4, mp3, bareMp3, adts })
    {
        SCOPED_TRACE (f.getFileName());
        auto reader = openWithFormat (f);
        ASSERT_NE (reader, nullptr);
        bool ok = false;
        readAll (*reader, ok);
        EXPECT_TRUE (ok);
    }
}

// The ffmpeg tool writes ALAC into CAF with a length rounded up to whole packets of 4096
// frames; the final packet decodes completely to fewer frames, and that is where the audio
// ends: every sample equals the source's, and nothing is missing.
TEST_F (FfmpegFixtures, AlacCafWithALengthRoundedToWholePacketsReadsWhole)
{
    test::WavSpec spec;
    spec.encoding = test::WavEncoding::pcm16;
    const auto wav = dir.file ("alac-source.wav");
    ASSERT_TRUE (test::writeWav (wav, source, spec));
    const auto file = dir.file ("rounded.caf");
    ASSERT_TRUE (encode (wav, file, "-c:a alac"));
    ASSERT_NE (sourceFrames % 4096, 0); // so the rounding is there to undo

    auto reader = openWithFormat (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, sourceFrames);
    bool ok = false;
    const auto full = readAll (*reader, ok);
    ASSERT_TRUE (ok);
    int mismatches = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sourceFrames; ++i)
        {
            const double x = source[(size_t) ch][(size_t) i];
            const auto expected = (float) (juce::jlimit (-32768.0, 32767.0, std::round (juce::jlimit (-1.0, 1.0, x) * 32768.0)) / 32768.0);
            mismatches += full.getSample (ch, i) != expected;
        }
    EXPECT_EQ (mismatches, 0);

    AnalysisPass pass;
    TrackRecord record;
    EXPECT_TRUE (pass.run (file, record)) << pass.getError();
    EXPECT_EQ (record.file.lengthSamples, sourceFrames);
}

// A quiet tone with a sharp burst every half second. Vorbis switches to short blocks at each
// attack; the ffmpeg tool, re-encoding such a file to AAC, writes packet durations that stray
// from the 1024 frames every AAC packet decodes to (a steady sine gives none).
std::vector<std::vector<float>> burstChannels()
{
    constexpr int frames = 110400; // 2.3 s
    constexpr int burstFrames = 240;
    auto left = test::sine (440.0, rate, frames, -30.0);
    auto right = test::sine (330.0, rate, frames, -30.0);
    const auto burst = test::sine (3000.0, rate, burstFrames, -3.0);
    for (int start = 12000; start < frames; start += (int) rate / 2)
        for (int i = 0; i < burstFrames && start + i < frames; ++i)
        {
            const float decay = 1.0f - (float) i / burstFrames;
            left[(size_t) (start + i)] += burst[(size_t) i] * decay;
            right[(size_t) (start + i)] += 0.7f * burst[(size_t) i] * decay;
        }
    return { left, right };
}

struct ProbedPacket
{
    int64_t pts = 0;
    int64_t duration = 0;
};

// The audio packets of `file` as ffprobe lists them (time base 1/48000 for these fixtures).
std::vector<ProbedPacket> probePackets (const juce::File& file)
{
    juce::String output;
    if (! test::runFfprobe ({ "-select_streams", "a:0", "-show_entries", "packet=pts,duration", "-of", "csv=p=0",
                              file.getFullPathName() },
                            output))
        return {};
    std::vector<ProbedPacket> packets;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto fields = juce::StringArray::fromTokens (line, ",", "");
        if (fields.size() >= 2 && fields[0].containsOnly ("-0123456789") && fields[1].containsOnly ("0123456789")
            && fields[1].isNotEmpty())
            packets.push_back ({ fields[0].getLargeIntValue(), fields[1].getLargeIntValue() });
    }
    return packets;
}

// Packets other than the last whose duration is not the 1024 frames they decode to.
int strayingDurations (const std::vector<ProbedPacket>& packets)
{
    int straying = 0;
    for (size_t i = 0; i + 1 < packets.size(); ++i)
        straying += packets[i].duration != 1024;
    return straying;
}

// The PCM digest the analysis pass records: MD5 of the interleaved samples as 32-bit integers.
juce::String pcmDigest (const std::vector<float>& interleaved, size_t count)
{
    std::vector<uint32_t> words (count);
    for (size_t i = 0; i < count; ++i)
    {
        const float clamped = std::clamp (interleaved[i], -1.0f, 1.0f);
        const auto value = static_cast<int32_t> (std::nearbyint ((double) clamped * 2147483647.0));
        words[i] = juce::ByteOrder::swapIfBigEndian (static_cast<uint32_t> (value));
    }
    Md5 md5;
    md5.reset();
    md5.update (words.data(), words.size() * sizeof (uint32_t));
    return md5.finalizeHex();
}

// An AAC file the ffmpeg tool re-encoded from Vorbis: its packets' durations stray (1472 and
// 576 among the 1024s) while every packet decodes to 1024 frames. It decodes as the ffmpeg
// tool decodes it, at any read position; cut short, it still fails.
TEST_F (FfmpegFixtures, RecodedAacWithUnevenPacketDurationsDecodesAsFfmpegDoes)
{
    const auto wav = dir.file ("bursts.wav");
    ASSERT_TRUE (test::writeWav (wav, burstChannels()));
    const auto vorbis = dir.file ("bursts.ogg");
    ASSERT_TRUE (encode (wav, vorbis, "-c:a libvorbis -q:a 4"));
    const auto file = dir.file ("bursts.m4a");
    // (No perceptual noise substitution, whose noise differs after a seek; see above.)
    ASSERT_TRUE (encode (vorbis, file, "-c:a aac -b:a 128k -aac_pns 0"));

    const auto packets = probePackets (file);
    ASSERT_GT (packets.size(), 100u);
    ASSERT_GT (strayingDurations (packets), 0) << "the fixture no longer has uneven packet durations";

    juce::String streamInfo;
    ASSERT_TRUE (test::runFfprobe ({ "-select_streams", "a:0", "-show_entries", "stream=time_base,duration_ts", "-of",
                                     "csv=p=0", file.getFullPathName() },
                                   streamInfo))
        << streamInfo;
    const auto fields = juce::StringArray::fromTokens (streamInfo.trim(), ",", "");
    ASSERT_EQ (fields.size(), 2) << streamInfo;
    ASSERT_EQ (fields[0], "1/48000");
    const int64_t statedLength = fields[1].getLargeIntValue();

    std::vector<float> reference;
    ASSERT_TRUE (test::decodeWithFfmpeg (file, dir.file ("bursts.f32"), reference));
    const auto referenceFrames = (int64_t) reference.size() / 2;

    auto reader = openWithFormat (file);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 2u);
    // The stated length, without the priming; the ffmpeg tool also gives the encoder's padding
    // of the last packet.
    EXPECT_EQ (reader->lengthInSamples, statedLength);
    ASSERT_GE (referenceFrames, reader->lengthInSamples);
    ASSERT_LT (referenceFrames, reader->lengthInSamples + 1024);

    bool ok = false;
    const auto full = readAll (*reader, ok);
    auto* diagnostics = dynamic_cast<DecoderErrorSource*> (reader.get());
    ASSERT_NE (diagnostics, nullptr);
    ASSERT_TRUE (ok) << diagnostics->getLastError();
    const int length = (int) reader->lengthInSamples;
    auto countMismatches = [&] (const juce::AudioBuffer<float>& got, int64_t start, int count) {
        int mismatches = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < count; ++i)
                mismatches += got.getSample (ch, i) != reference[(size_t) ((start + i) * 2 + ch)];
        return mismatches;
    };
    EXPECT_EQ (countMismatches (full, 0, length), 0);

    // The analysis pass takes it whole, with the PCM digest of the ffmpeg tool's decode.
    {
        AnalysisPass pass;
        TrackRecord record;
        EXPECT_TRUE (pass.run (file, record)) << pass.getError();
        EXPECT_EQ (record.file.lengthSamples, statedLength);
        EXPECT_EQ (record.file.md5Pcm, pcmDigest (reference, (size_t) length * 2));
    }

    // Seeks into the stretches where the timestamps stray from the decoded audio: reads that
    // start at a displaced packet's audio or at its timestamp, and reads whose seek (made a
    // little before the wanted frame, for the decoder's run-up) lands there. Each is made after
    // a read at the end, so it seeks.
    std::vector<int64_t> starts;
    for (size_t i = 0; i < packets.size(); ++i)
    {
        const int64_t decodedAt = packets[0].pts + (int64_t) i * 1024; // sample 0 is at time 0
        if (packets[i].pts != decodedAt)
            for (const int64_t at : { decodedAt, packets[i].pts })
                for (const int64_t offset : { 0, 300, 1 << 14, (1 << 14) + 300 })
                    if (at + offset >= 0 && at + offset < length - 100)
                        starts.push_back (at + offset);
    }
    ASSERT_FALSE (starts.empty());
    for (const auto start : starts)
    {
        SCOPED_TRACE ("read at " + std::to_string (start));
        juce::AudioBuffer<float> part (2, 2048);
        ASSERT_TRUE (reader->read (&part, 0, 100, length - 100, true, true));
        const int count = (int) std::min<int64_t> (2048, length - start);
        ASSERT_TRUE (reader->read (&part, 0, count, start, true, true)) << diagnostics->getLastError();
        EXPECT_EQ (countMismatches (part, start, count), 0);
    }
    expectRandomReadsMatch (*reader, full, 4321);

    // Cut short, it fails: without its index it does not open; with its index in front, the
    // read of the missing part fails and the analysis pass reports a decode failure.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto cut = dir.file ("bursts-cut.m4a");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() * 4 / 5));
    EXPECT_EQ (openWithFormat (cut), nullptr);

    const auto indexFirst = dir.file ("bursts-faststart.m4a");
    ASSERT_TRUE (encode (vorbis, indexFirst, "-c:a aac -b:a 128k -aac_pns 0 -movflags +faststart"));
    ASSERT_GT (strayingDurations (probePackets (indexFirst)), 0);
    juce::MemoryBlock indexFirstBytes;
    ASSERT_TRUE (indexFirst.loadFileAsData (indexFirstBytes));
    ASSERT_TRUE (cut.replaceWithData (indexFirstBytes.getData(), indexFirstBytes.getSize() / 2));
    auto cutReader = openWithFormat (cut);
    ASSERT_NE (cutReader, nullptr);
    EXPECT_EQ (cutReader->lengthInSamples, statedLength);
    readAll (*cutReader, ok);
    EXPECT_FALSE (ok);
    EXPECT_TRUE (dynamic_cast<DecoderErrorSource*> (cutReader.get())->getLastError().isNotEmpty());
    AnalysisPass pass;
    TrackRecord record;
    EXPECT_FALSE (pass.run (cut, record));
    ASSERT_EQ (record.issues.size(), 1u);
    EXPECT_EQ (record.issues[0].note, AnalysisPass::decodeFailedNote);
}

// The declared bit depth is the sample size of a lossless codec (ALAC, PCM in CAF) and none
// (0) for a lossy one, whose float output says nothing about the source: an AAC must not pass
// for a 32-bit master. The analysis records it, and reads through the framework (which only
// looks at usesFloatingPointData) are unchanged.
TEST_F (FfmpegFixtures, DeclaredBitDepthIsTheLosslessSampleSizeAndNoneForLossyCodecs)
{
    struct Case
    {
        const char* name;
        test::WavEncoding source;
        const char* args;
        unsigned int bits;
    };
    const Case cases[] = {
        { "lossy.mp3", test::WavEncoding::pcm24, "-c:a libmp3lame -b:a 320k", 0 },
        { "lossy.m4a", test::WavEncoding::pcm24, "-c:a aac -b:a 256k", 0 },
        { "lossy.aac", test::WavEncoding::pcm16, "-c:a aac -f adts", 0 },
        { "alac16.m4a", test::WavEncoding::pcm16, "-c:a alac", 16 },
        { "alac24.m4a", test::WavEncoding::pcm24, "-c:a alac", 24 },
        { "alac24.caf", test::WavEncoding::pcm24, "-c:a alac", 24 },
        { "s16.caf", test::WavEncoding::pcm16, "-c:a pcm_s16le", 16 },
        { "s24.caf", test::WavEncoding::pcm24, "-c:a pcm_s24be", 24 },
        { "f32.caf", test::WavEncoding::float32, "-c:a pcm_f32le", 32 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::WavSpec spec;
        spec.encoding = c.source;
        const auto wav = dir.file (juce::String (c.name) + ".wav");
        ASSERT_TRUE (test::writeWav (wav, source, spec));
        const auto file = dir.file (c.name);
        ASSERT_TRUE (encode (wav, file, c.args));

        auto reader = openWithFormat (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, c.bits);
        bool ok = false;
        const auto full = readAll (*reader, ok);
        ASSERT_TRUE (ok);
        EXPECT_GT (full.getMagnitude (0, 2048, sourceFrames - 4096), 0.4f);

        AnalysisPass pass;
        TrackRecord record;
        ASSERT_TRUE (pass.run (file, record)) << pass.getError();
        EXPECT_EQ (record.file.bitDepthDeclared, (int32_t) c.bits);
    }
}

// A one-frame MP3 with other data after it (here padding; a tag at the end does the same),
// which the probe scores too low on its content alone: it opens through its extension, as the
// ffmpeg tool opens it, and decodes to exactly the ffmpeg tool's frames; the data after the
// frame is no audio.
TEST_F (FfmpegFixtures, AOneFrameMp3DecodesAsFfmpegDoes)
{
    for (const auto* args : { "-c:a libmp3lame -b:a 128k -frames:a 1", "-c:a libmp3lame -b:a 128k -frames:a 1 -write_xing 0" })
    {
        SCOPED_TRACE (args);
        const auto encoded = make ("one-frame.mp3", args);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (encoded.loadFileAsData (bytes));
        ASSERT_EQ (std::memcmp (bytes.getData(), "ID3", 3), 0);
        bytes.setSize (bytes.getSize() + 70000, true);
        const auto file = dir.file ("padded-one-frame.mp3");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        std::vector<float> reference;
        ASSERT_TRUE (test::decodeWithFfmpeg (file, dir.file ("one-frame.f32"), reference));
        ASSERT_FALSE (reference.empty());

        juce::String whyNot;
        FileLoader loader;
        auto reader = loader.createReader (file, &whyNot);
        ASSERT_NE (reader, nullptr) << whyNot;
        ASSERT_EQ (reader->lengthInSamples * 2, (juce::int64) reference.size());
        bool ok = false;
        const auto full = readAll (*reader, ok);
        ASSERT_TRUE (ok);
        int mismatches = 0;
        for (int i = 0; i < (int) reader->lengthInSamples; ++i)
            for (int ch = 0; ch < 2; ++ch)
                mismatches += full.getSample (ch, i) != reference[(size_t) (i * 2 + ch)];
        EXPECT_EQ (mismatches, 0);

        AnalysisPass pass;
        TrackRecord record;
        EXPECT_TRUE (pass.run (file, record)) << pass.getError();
    }
}

// Files that are not audio in an accepted container give no reader.
TEST_F (FfmpegFixtures, NonAudioGivesNoReader)
{
    ASSERT_TRUE (dir.file ("text.mp3").replaceWithText ("This is a text file, not an MP3 at all.\n"));
    ASSERT_TRUE (dir.file ("empty.m4a").create());
    juce::MemoryBlock noise (4096);
    std::mt19937 rng (7);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) (rng() & 0xFF);
    ASSERT_TRUE (dir.file ("noise.aac").replaceWithData (noise.getData(), noise.getSize()));
    // A WAV file renamed: valid audio, but in a container this format does not accept.
    ASSERT_TRUE (test::writeWav (dir.file ("wav.caf"), source));

    FileLoader loader;
    for (auto* name : { "text.mp3", "empty.m4a", "noise.aac", "wav.caf" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (openWithFormat (dir.file (name)), nullptr);
        juce::String whyNot;
        EXPECT_EQ (loader.createReader (dir.file (name), &whyNot), nullptr);
        EXPECT_TRUE (whyNot.isNotEmpty());

        FfmpegAudioFormat format;
        auto in = dir.file (name).createInputStream();
        ASSERT_NE (in, nullptr);
        EXPECT_EQ (format.createReaderFor (in.release(), true), nullptr);
        EXPECT_TRUE (format.getLastOpenError().isNotEmpty());
    }
    // FFmpeg's own words reach the caller: a text file is no MP3 the demuxer knows.
    juce::String whyNot;
    EXPECT_EQ (loader.createReader (dir.file ("text.mp3"), &whyNot), nullptr);
    EXPECT_TRUE (whyNot.contains ("(") && whyNot.contains (")")) << whyNot;

    // A stream that is not handed over stays with the caller when opening fails.
    FfmpegAudioFormat format;
    juce::MemoryInputStream text ("not audio", 9, false);
    EXPECT_EQ (format.createReaderFor (&text, false), nullptr);
    EXPECT_EQ (text.getTotalLength(), 9);
    EXPECT_EQ (format.createWriterFor (nullptr, 48000.0, 2u, 16, {}, 0), nullptr);
    EXPECT_TRUE (format.canDoStereo());
    EXPECT_TRUE (format.canDoMono());
}

TEST_F (FfmpegFixtures, FileLoaderOpensCompressedFormatsThroughThisFormat)
{
    make ("a.mp3", "-c:a libmp3lame");
    make ("b.m4a", "-c:a aac");
    make ("c.aac", "-c:a aac -f adts");
    make ("d.caf", "-c:a pcm_s16le");
    make ("E.MP3", "-c:a libmp3lame");

    FileLoader loader;
    for (auto* name : { "a.mp3", "b.m4a", "c.aac", "d.caf", "E.MP3" })
    {
        SCOPED_TRACE (name);
        auto reader = loader.createReader (dir.file (name));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "FFmpeg supported file");
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_DOUBLE_EQ (reader->sampleRate, rate);
        EXPECT_GE (reader->lengthInSamples, sourceFrames);
    }
    // The basic formats keep their place in front: WAV is still read by the WAV reader.
    ASSERT_TRUE (test::writeWav (dir.file ("w.wav"), source));
    auto wav = loader.createReader (dir.file ("w.wav"));
    ASSERT_NE (wav, nullptr);
    EXPECT_EQ (wav->getFormatName(), "WAV file");
}

// The reader names the speakers the stream's channel layout states (what the loudness weights
// come from): a 7.1 CAF has its back and side surrounds, a 5.1 with side surrounds its sides,
// a stereo AAC left and right, in the file's channel order.
TEST (FfmpegChannelLayout, TheStatedSpeakersInChannelOrder)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        uint32_t wavMask;
        int channels;
        const char* codecArgs;
        const char* extension;
        std::vector<Set::ChannelType> speakers;
    };
    const Case cases[] = {
        { "7.1 CAF", 0x63f, 8, "-c:a pcm_s16le", ".caf", { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround, Set::rightSurround, Set::leftSurroundSide, Set::rightSurroundSide } },
        { "5.1 CAF with side surrounds", 0x60f, 6, "-c:a pcm_s16le", ".caf", { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurroundSide, Set::rightSurroundSide } },
        { "stereo AAC", 0x3, 2, "-c:a aac -b:a 128k", ".m4a", { Set::left, Set::right } },
    };

    test::TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::vector<std::vector<float>> channels (static_cast<size_t> (c.channels),
                                                        test::sine (1000.0, rate, 4800, -6.0));
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::pcm16;
        spec.channelMask = c.wavMask;
        const auto wav = dir.file ("layout.wav");
        ASSERT_TRUE (test::writeWav (wav, channels, spec));
        const auto file = dir.file (juce::String ("layout") + c.extension);
        ASSERT_TRUE (encode (wav, file, c.codecArgs));

        auto reader = openWithFormat (file);
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->numChannels, static_cast<unsigned int> (c.channels));
        const auto layout = reader->getChannelLayout();
        ASSERT_EQ (layout.size(), c.channels);
        for (int i = 0; i < c.channels; ++i)
            EXPECT_EQ (layout.getTypeOfChannel (i), c.speakers[static_cast<size_t> (i)]) << "channel " << i;
    }
}

} // namespace
} // namespace kst
