// MPEG-4 and CAF files state their length apart from the packets they hold: a stated length
// shorter than the packets, a packet the sample table places past the end of the file and
// stated sizes too large to multiply are damage, refused or failed with the reason.

#include "DamagedAudioFixtures.h"
#include "TempHome.h"
#include "analysis/AnalysisPass.h"
#include "io/FfmpegAudioFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kst
{
namespace
{

using test::Bytes;

constexpr double rate = 48000.0;
constexpr int sourceFrames = 96000; // two seconds

// The offset of the type field of the first box or chunk with this type; fails the test when
// there is none.
size_t typeAt (const Bytes& b, const char* type)
{
    const auto at = test::findId (b, type, 4);
    EXPECT_NE (at, std::string::npos) << type;
    return at == std::string::npos ? 0 : at;
}

uint32_t bigEndian32 (const Bytes& b, size_t at)
{
    return ((uint32_t) b[at] << 24) | ((uint32_t) b[at + 1] << 16) | ((uint32_t) b[at + 2] << 8) | b[at + 3];
}

// Halves every sample duration of the MPEG-4 time-to-sample table, or sets the first to 0.
void changeSampleDurations (Bytes& b, bool onlyFirstToZero)
{
    const auto stts = typeAt (b, "stts");
    const auto count = bigEndian32 (b, stts + 8);
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto delta = stts + 12 + 8 * (size_t) i + 4;
        test::putBigEndian (b, delta, onlyFirstToZero ? 0 : bigEndian32 (b, delta) / 2, 4);
        if (onlyFirstToZero)
            return;
    }
}

// Halves the duration in the MPEG-4 media header (version 0: 32-bit times and duration).
void halveMediaDuration (Bytes& b)
{
    const auto mdhd = typeAt (b, "mdhd");
    ASSERT_EQ (b[mdhd + 4], 0) << "a version 1 media header";
    test::putBigEndian (b, mdhd + 20, bigEndian32 (b, mdhd + 20) / 2, 4);
}

// Halves the valid-frame count of a CAF packet table.
void halveCafValidFrames (Bytes& b)
{
    const auto pakt = typeAt (b, "pakt");
    const auto at = pakt + 12 + 8;
    const uint64_t valid = ((uint64_t) bigEndian32 (b, at) << 32) | bigEndian32 (b, at + 4);
    test::putBigEndian (b, at, valid / 2, 8);
}

class FfmpegStatedLength : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::pcm16;
        spec.sampleRate = rate;
        ASSERT_TRUE (test::writeWav (dir.file ("source.wav"), test::stereoProgramme (sourceFrames, rate), spec));
    }

    Bytes encode (const juce::String& name, const juce::String& args)
    {
        const auto file = dir.file (name);
        EXPECT_TRUE (test::encode (dir.file ("source.wav"), file, args));
        return test::readBytes (file);
    }

    juce::File write (const juce::String& name, const Bytes& bytes)
    {
        const auto file = dir.file (name);
        EXPECT_TRUE (test::writeBytes (file, bytes));
        return file;
    }

    // Opens through the format: the reader, or null with the reason in `why`.
    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file, juce::String& why)
    {
        FfmpegAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        why = format.getLastOpenError();
        return reader;
    }

    // The format refuses the file with exactly `reason`, and the analysis refuses it saying so.
    static void expectRefused (const juce::File& file, const juce::String& reason)
    {
        juce::String why;
        EXPECT_EQ (open (file, why), nullptr);
        EXPECT_EQ (why, reason);

        AnalysisPass pass;
        TrackRecord record;
        EXPECT_FALSE (pass.run (file, record));
        EXPECT_TRUE (record.measurements.empty());
        EXPECT_TRUE (pass.getError().contains (reason)) << pass.getError();
    }

    test::TempDir dir;
};

// A stated length shorter than the packets hold (the sample durations halved or the first set
// to 0, the media duration halved, a CAF packet table's valid frames halved) is refused: the
// decoder gives every packet's audio, so the file goes on past its end like a file cut short
// stops before it. The intact files open at their exact length.
TEST_F (FfmpegStatedLength, AudioRunningPastTheStatedLengthIsRefused)
{
    const std::map<juce::String, Bytes> intact = {
        { "m4a", encode ("aac.m4a", "-c:a aac -b:a 192k") },
        { "alac.m4a", encode ("alac.m4a", "-c:a alac") },
        { "caf", encode ("alac.caf", "-c:a alac") },
    };
    for (const auto& [name, bytes] : intact)
    {
        SCOPED_TRACE (name);
        juce::String why;
        auto reader = open (write ("intact-" + name, bytes), why);
        ASSERT_NE (reader, nullptr) << why;
        EXPECT_EQ (reader->lengthInSamples, sourceFrames);
    }

    struct Case
    {
        const char* name;
        const char* source;
        std::function<void (Bytes&)> damage;
    };
    const std::vector<Case> cases = {
        { "aac-durations-halved.m4a", "m4a", [] (Bytes& b) { changeSampleDurations (b, false); } },
        { "aac-media-duration-halved.m4a", "m4a", halveMediaDuration },
        { "alac-durations-halved.m4a", "alac.m4a", [] (Bytes& b) { changeSampleDurations (b, false); } },
        { "alac-first-duration-0.m4a", "alac.m4a", [] (Bytes& b) { changeSampleDurations (b, true); } },
        { "alac-media-duration-halved.m4a", "alac.m4a", halveMediaDuration },
        { "alac-valid-frames-halved.caf", "caf", halveCafValidFrames },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = intact.at (c.source);
        c.damage (bytes);
        const auto file = write (c.name, bytes);

        juce::String why;
        EXPECT_EQ (open (file, why), nullptr);
        EXPECT_TRUE (why.contains ("runs past the length the file states")) << why;

        AnalysisPass pass;
        TrackRecord record;
        EXPECT_FALSE (pass.run (file, record));
        EXPECT_TRUE (record.measurements.empty());
        EXPECT_TRUE (pass.getError().contains ("runs past")) << pass.getError();
    }
}

// An M4A whose sample table gives one middle packet a size far past the end of the file: the
// decoder would take the rest of the file as that packet and the following packets, placed
// past the end, from nowhere. The analysis fails it where that packet starts, with the reason.
TEST_F (FfmpegStatedLength, APacketPlacedPastTheEndOfTheFileFailsTheAnalysis)
{
    auto bytes = encode ("index-first.m4a", "-c:a aac -b:a 192k -movflags +faststart");
    const auto stsz = typeAt (bytes, "stsz");
    const auto count = bigEndian32 (bytes, stsz + 12);
    ASSERT_GT (count, 20u);
    test::putBigEndian (bytes, stsz + 16 + 4 * (size_t) (count / 2), 0x07FFFFFF, 4);
    const auto file = write ("huge-packet.m4a", bytes);

    AnalysisPass pass;
    TrackRecord record;
    EXPECT_FALSE (pass.run (file, record));
    ASSERT_EQ (record.issues.size(), 1u);
    EXPECT_EQ (record.issues[0].note, AnalysisPass::decodeFailedNote);
    EXPECT_NEAR (record.issues[0].startSec, sourceFrames / rate / 2.0, 1.5);
    EXPECT_TRUE (pass.getError().contains ("past the end of the file")) << pass.getError();

    // Reads near the end fail the same way.
    juce::String why;
    auto reader = open (file, why);
    ASSERT_NE (reader, nullptr) << why;
    juce::AudioBuffer<float> part (2, 100);
    EXPECT_FALSE (reader->read (&part, 0, 100, reader->lengthInSamples - 100, true, true));
}

// Stated sizes whose product does not fit in 64 bits (a data chunk of nearly 2^63 bytes in
// packets of one byte and 2^32 - 1 frames; a packet table of 2^62 packets) are refused as
// impossible, without computing it (the sanitizers of the test build catch an overflow).
TEST_F (FfmpegStatedLength, CafSizesTooLargeToMultiplyAreRefused)
{
    Bytes caf { 'c', 'a', 'f', 'f', 0, 1, 0, 0 };
    const auto chunk = [&caf] (const char* type, uint64_t size) {
        caf.insert (caf.end(), type, type + 4);
        caf.resize (caf.size() + 8);
        test::putBigEndian (caf, caf.size() - 8, size, 8);
    };
    const auto put = [&caf] (uint64_t value, int numBytes) {
        caf.resize (caf.size() + (size_t) numBytes);
        test::putBigEndian (caf, caf.size() - (size_t) numBytes, value, numBytes);
    };
    chunk ("desc", 32);
    const double sampleRate = 44100.0;
    uint64_t rateBits = 0;
    std::memcpy (&rateBits, &sampleRate, sizeof (rateBits));
    put (rateBits, 8);
    caf.insert (caf.end(), { 'l', 'p', 'c', 'm' });
    put (0, 4);          // format flags
    put (1, 4);          // bytes per packet
    put (0xFFFFFFFF, 4); // frames per packet
    put (1, 4);          // channels
    put (8, 4);          // bits per channel
    chunk ("data", 0x7FFFFFFFFFFFFF00);
    put (0, 4); // edit count
    caf.resize (132, 0x55);
    const auto file = write ("huge-sizes.caf", caf);

    juce::String why;
    EXPECT_EQ (open (file, why), nullptr);
    EXPECT_TRUE (why.contains ("impossible")) << why;

    auto alac = encode ("packets.caf", "-c:a alac");
    test::putBigEndian (alac, typeAt (alac, "pakt") + 12, (uint64_t) 1 << 62, 8);
    EXPECT_EQ (open (write ("huge-packet-count.caf", alac), why), nullptr);
    EXPECT_TRUE (why.contains ("impossible")) << why;
}

// A CAF file of 32-bit float LPCM, written by hand: the description, an optional packet
// table, then the data chunk (`dataSize` as stated, -1 for a streamed file of unknown size)
// with `frames` frames of two channels, then `after` (chunks written after the audio).
Bytes floatCaf (const std::vector<std::vector<float>>& channels, int64_t dataSize, const Bytes& after)
{
    Bytes caf { 'c', 'a', 'f', 'f', 0, 1, 0, 0 };
    const auto put = [&caf] (uint64_t value, int numBytes) {
        caf.resize (caf.size() + (size_t) numBytes);
        test::putBigEndian (caf, caf.size() - (size_t) numBytes, value, numBytes);
    };
    const auto chunk = [&] (const char* type, int64_t size) {
        caf.insert (caf.end(), type, type + 4);
        put ((uint64_t) size, 8);
    };
    chunk ("desc", 32);
    uint64_t rateBits = 0;
    std::memcpy (&rateBits, &rate, sizeof (rateBits));
    put (rateBits, 8);
    caf.insert (caf.end(), { 'l', 'p', 'c', 'm' });
    put (1, 4);                   // format flags: float, big-endian
    put (4 * channels.size(), 4); // bytes per packet
    put (1, 4);                   // frames per packet
    put (channels.size(), 4);
    put (32, 4);
    chunk ("data", dataSize);
    put (0, 4); // edit count
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& c : channels)
        {
            uint32_t bits = 0;
            std::memcpy (&bits, &c[i], sizeof (bits));
            put (bits, 4);
        }
    caf.insert (caf.end(), after.begin(), after.end());
    return caf;
}

// One CAF chunk: its type, its size and its bytes.
Bytes cafChunk (const char* type, const Bytes& content)
{
    Bytes chunk (type, type + 4);
    chunk.resize (12);
    test::putBigEndian (chunk, 4, content.size(), 8);
    chunk.insert (chunk.end(), content.begin(), content.end());
    return chunk;
}

// A streamed CAF (a data chunk of unknown size, -1) ends its audio where the chunks written
// after it begin, when whole chunks of known types run from there exactly to the end of the
// file: an `info` chunk after the audio is not read as eight frames of float "audio" (far above
// full scale). Bytes that do not form such a chain stay audio, as the stream runs to the end.
TEST_F (FfmpegStatedLength, StreamedCafEndsItsAudioWhereTheChunksAfterItBegin)
{
    constexpr size_t frames = 4800;
    const std::vector<std::vector<float>> programme { test::sine (997.0, rate, frames, -6.0),
                                                      test::sine (440.0, rate, frames, -12.0) };
    const Bytes infoContent { 0, 0, 0, 1, 't', 'i', 't', 'l', 'e', 0, 'T', 'a', 'k', 'e', ' ', '1', 0 };
    auto infoThenFree = cafChunk ("info", infoContent);
    const auto free = cafChunk ("free", Bytes (5, 0));
    infoThenFree.insert (infoThenFree.end(), free.begin(), free.end());

    struct Case
    {
        const char* name;
        Bytes after;
        int64_t frames;
    };
    const std::vector<Case> cases = {
        { "nothing after the audio", {}, (int64_t) frames },
        { "an info chunk", cafChunk ("info", infoContent), (int64_t) frames },
        { "an info chunk and padding", infoThenFree, (int64_t) frames },
        // Eight bytes that name no chunk are one more frame of the stream.
        { "bytes that form no chunk", Bytes { 0x3f, 0, 0, 0, 0x3e, 0, 0, 0 }, (int64_t) frames + 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write ("streamed.caf", floatCaf (programme, -1, c.after));

        juce::String why;
        auto reader = open (file, why);
        ASSERT_NE (reader, nullptr) << why;
        EXPECT_EQ (reader->lengthInSamples, c.frames);
        juce::AudioBuffer<float> decoded (2, (int) c.frames);
        ASSERT_TRUE (reader->read (&decoded, 0, (int) c.frames, 0, true, true));
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < frames; ++i)
                ASSERT_EQ (decoded.getSample (ch, (int) i), programme[(size_t) ch][i]) << ch << " " << i;

        // The analysis reads exactly that audio.
        AnalysisPass pass;
        TrackRecord record;
        ASSERT_TRUE (pass.run (file, record)) << pass.getError();
        EXPECT_EQ (record.file.lengthSamples, c.frames);
    }
}

// A packet table that states fewer frames than the constant-size packets of the data chunk
// hold (LPCM, IMA4) is refused like one of variable-size packets (ALAC): the audio runs past
// the stated length. A table that states the frames the packets hold opens at that length.
TEST_F (FfmpegStatedLength, CafPacketTableShorterThanConstantSizePacketsIsRefused)
{
    struct Case
    {
        const char* name;
        const char* args;
        int64_t framesPerPacket;
    };
    for (const auto& c : { Case { "lpcm.caf", "-c:a pcm_s16be", 1 }, Case { "ima4.caf", "-c:a adpcm_ima_qt", 64 } })
    {
        SCOPED_TRACE (c.name);
        const auto intact = encode (c.name, c.args);
        ASSERT_EQ (test::findId (intact, "pakt", 8), std::string::npos) << "the encoder wrote a packet table";
        const auto data = typeAt (intact, "data");

        const auto withTable = [&] (int64_t statedFrames) {
            const int64_t statedPackets = (statedFrames + c.framesPerPacket - 1) / c.framesPerPacket;
            Bytes table (24, 0);
            test::putBigEndian (table, 0, (uint64_t) statedPackets, 8);
            test::putBigEndian (table, 8, (uint64_t) statedFrames, 8);
            test::putBigEndian (table, 20, (uint64_t) (statedPackets * c.framesPerPacket - statedFrames), 4);
            auto bytes = intact;
            const auto chunk = cafChunk ("pakt", table);
            bytes.insert (bytes.begin() + (std::ptrdiff_t) data, chunk.begin(), chunk.end());
            return write (juce::String ("table-") + juce::String (statedFrames) + "-" + c.name, bytes);
        };

        juce::String why;
        auto whole = open (withTable (sourceFrames), why);
        ASSERT_NE (whole, nullptr) << why;
        EXPECT_EQ (whole->lengthInSamples, sourceFrames);

        const auto halved = withTable (sourceFrames / 2);
        EXPECT_EQ (open (halved, why), nullptr);
        EXPECT_EQ (why, "the audio runs past the length the file states");

        AnalysisPass pass;
        TrackRecord record;
        EXPECT_FALSE (pass.run (halved, record));
        EXPECT_TRUE (record.measurements.empty());
        EXPECT_TRUE (pass.getError().contains ("runs past")) << pass.getError();
    }
}

// An MP3 whose Xing/Info header counts too few frames (the count halved, in a constant and a
// variable bit rate file) holds audio past its stated end: the decoder would drop the end
// padding in the middle of the audio and splice the rest on. It is refused, as the other
// formats refuse audio past their stated length; the intact files open whole.
TEST_F (FfmpegStatedLength, Mp3CountingTooFewFramesIsRefused)
{
    for (const auto* args : { "-c:a libmp3lame -b:a 128k", "-c:a libmp3lame -q:a 4" })
    {
        SCOPED_TRACE (args);
        auto bytes = encode ("lame.mp3", args);
        juce::String why;
        auto intact = open (write ("intact.mp3", bytes), why);
        ASSERT_NE (intact, nullptr) << why;
        EXPECT_EQ (intact->lengthInSamples, sourceFrames);

        auto tag = test::findId (bytes, "Info", 0);
        if (tag == std::string::npos)
            tag = typeAt (bytes, "Xing");
        ASSERT_TRUE ((bytes[tag + 7] & 1) != 0) << "no frame count";
        test::putBigEndian (bytes, tag + 8, bigEndian32 (bytes, tag + 8) / 2, 4);
        expectRefused (write ("too-few-frames.mp3", bytes), "the audio runs past the length the file states");
    }
}

// The size an ID3v2 tag states (28 bits, seven to a byte), and setting it.
uint32_t id3Size (const Bytes& b)
{
    return ((uint32_t) b[6] << 21) | ((uint32_t) b[7] << 14) | ((uint32_t) b[8] << 7) | b[9];
}

void setId3Size (Bytes& b, uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        b[(size_t) (6 + i)] = (uint8_t) ((size >> (21 - 7 * i)) & 0x7F);
}

// An MP3 whose ID3v2 tag states a size that reaches into the audio would lose the frames that
// begin inside it (the demuxer skips what the tag claims), and one whose size runs past the end
// of the file holds no audio the demuxer finds: both are refused, saying what is wrong. A tag
// padded with zeros to the size it states opens whole.
TEST_F (FfmpegStatedLength, Id3TagSizeReachingIntoTheAudioIsRefused)
{
    const auto intact = encode ("tagged.mp3", "-c:a libmp3lame -b:a 128k -metadata title=Take");
    ASSERT_EQ (std::memcmp (intact.data(), "ID3", 3), 0) << "the encoder wrote no ID3 tag";
    const auto tagBytes = id3Size (intact);

    auto padded = intact;
    padded.insert (padded.begin() + 10 + (std::ptrdiff_t) tagBytes, 4000, 0);
    setId3Size (padded, tagBytes + 4000);
    juce::String why;
    auto reader = open (write ("padded.mp3", padded), why);
    ASSERT_NE (reader, nullptr) << why;
    EXPECT_EQ (reader->lengthInSamples, sourceFrames);

    struct Case
    {
        const char* name;
        uint32_t statedSize;
        const char* reason;
    };
    const std::vector<Case> cases = {
        { "into-the-audio.mp3", tagBytes + 5000, "the ID3 tag's stated size reaches into the audio (the tag is damaged)" },
        { "one-frame-into-the-audio.mp3", tagBytes + 100, "the ID3 tag's stated size reaches into the audio (the tag is damaged)" },
        { "past-the-end.mp3", (uint32_t) intact.size(), "the ID3 tag's stated size runs past the end of the file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = intact;
        setId3Size (bytes, c.statedSize);
        expectRefused (write (c.name, bytes), c.reason);
    }
}

// Where each frame of an ADTS stream begins, following the lengths the frames state.
std::vector<size_t> adtsFrameStarts (const Bytes& b)
{
    std::vector<size_t> starts;
    for (size_t at = 0; at + 7 <= b.size() && b[at] == 0xFF && (b[at + 1] & 0xF0) == 0xF0;)
    {
        starts.push_back (at);
        const size_t length = ((size_t) (b[at + 3] & 3) << 11) | ((size_t) b[at + 4] << 3) | (b[at + 5] >> 5);
        if (length < 7)
            break;
        at += length;
    }
    return starts;
}

void addAdtsFrameLength (Bytes& b, size_t frame, int change)
{
    const int length = ((b[frame + 3] & 3) << 11) | (b[frame + 4] << 3) | (b[frame + 5] >> 5);
    const int changed = length + change;
    b[frame + 3] = (uint8_t) ((b[frame + 3] & 0xFC) | (changed >> 11));
    b[frame + 4] = (uint8_t) (changed >> 3);
    b[frame + 5] = (uint8_t) ((b[frame + 5] & 0x1F) | (changed & 7) << 5);
}

// ADTS frames state their lengths and follow each other. The demuxer skips what begins no frame
// up to the next sync word, so a frame whose header is damaged, or the one after a frame whose
// stated length is wrong, was lost without a word, and the decoder leaves bytes after the end
// of a frame's data unread: such streams are refused, as is one cut in the header of its last
// frame, which the demuxer drops, and one with a tag between frames that claims the rest of the
// file. Tags (ID3v2 in front and between frames, APE and ID3v1 at the
// end) and zero padding are no damage: that stream opens whole.
TEST_F (FfmpegStatedLength, AdtsFramesThatDoNotFollowEachOtherAreRefused)
{
    const auto intact = encode ("intact.aac", "-c:a aac -b:a 128k -aac_pns 0 -f adts");
    const auto starts = adtsFrameStarts (intact);
    ASSERT_GT (starts.size(), 20u);
    const auto middle = starts[starts.size() / 2], next = starts[starts.size() / 2 + 1], last = starts.back();

    const auto id3v2 = [] {
        Bytes tag { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 22 };
        for (const char c : std::string ("TIT2\0\0\0\x05\0\0\0Take", 15))
            tag.push_back ((uint8_t) c);
        tag.resize (32);
        return tag;
    }();
    auto tagged = id3v2;
    tagged.insert (tagged.end(), intact.begin(), intact.begin() + (std::ptrdiff_t) next);
    tagged.insert (tagged.end(), id3v2.begin(), id3v2.end());
    tagged.insert (tagged.end(), intact.begin() + (std::ptrdiff_t) next, intact.end());
    tagged.resize (tagged.size() + 100); // zero padding
    const auto apeStart = tagged.size();
    for (const uint32_t flags : { 0xA0000000u, 0x80000000u })
    {
        for (const char c : std::string ("APETAGEX"))
            tagged.push_back ((uint8_t) c);
        for (const uint32_t v : { 2000u, 32u + 18u, 1u, flags, 0u, 0u })
            for (int i = 0; i < 4; ++i)
                tagged.push_back ((uint8_t) (v >> (8 * i)));
        if (flags == 0xA0000000u)
            for (const char c : std::string ("\x04\0\0\0\0\0\0\0Title\0Take", 18))
                tagged.push_back ((uint8_t) c);
    }
    ASSERT_EQ (tagged.size() - apeStart, 32u + 18u + 32u);
    Bytes id3v1 (128, 0);
    std::memcpy (id3v1.data(), "TAGTake", 7);
    id3v1[127] = 0xFF;
    tagged.insert (tagged.end(), id3v1.begin(), id3v1.end());

    juce::String why;
    auto reader = open (write ("intact.aac", intact), why);
    ASSERT_NE (reader, nullptr) << why;
    juce::AudioBuffer<float> whole ((int) reader->numChannels, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&whole, 0, whole.getNumSamples(), 0, true, true));
    {
        auto withTags = open (write ("tagged.aac", tagged), why);
        ASSERT_NE (withTags, nullptr) << why;
        ASSERT_EQ (withTags->lengthInSamples, reader->lengthInSamples);
        juce::AudioBuffer<float> read (whole.getNumChannels(), whole.getNumSamples());
        ASSERT_TRUE (withTags->read (&read, 0, read.getNumSamples(), 0, true, true));
        for (int c = 0; c < whole.getNumChannels(); ++c)
            ASSERT_EQ (std::memcmp (read.getReadPointer (c), whole.getReadPointer (c), sizeof (float) * (size_t) whole.getNumSamples()), 0);

        // Reads after a seek past the tag between frames (the demuxer's positions leave its
        // bytes out) give the same samples, and so does one back before it.
        const auto length = (int) reader->lengthInSamples;
        for (const int start : { length - 3000, length / 2 + 20000, 100 })
        {
            SCOPED_TRACE ("read at " + std::to_string (start));
            juce::AudioBuffer<float> part (whole.getNumChannels(), 1000);
            ASSERT_TRUE (withTags->read (&part, 0, 1000, start, true, true));
            for (int c = 0; c < whole.getNumChannels(); ++c)
                EXPECT_EQ (std::memcmp (part.getReadPointer (c), whole.getReadPointer (c, start), sizeof (float) * 1000), 0);
        }
    }

    const juce::String apart = "the ADTS frames do not follow each other (a frame is damaged, or other bytes lie between frames)";
    const juce::String after = "bytes that are neither ADTS frames nor tags follow the frames (a frame is damaged)";
    const juce::String cut = "the last frame is cut short (the file is truncated)";
    struct Case
    {
        const char* name;
        std::function<void (Bytes&)> damage;
        juce::String reason;
    };
    const std::vector<Case> cases = {
        { "sync-word-broken.aac", [&] (Bytes& b) { b[middle + 1] &= 0xEF; }, apart },
        { "bytes-between-frames.aac", [&] (Bytes& b) { b.insert (b.begin() + (std::ptrdiff_t) next, 5, 'x'); }, apart },
        { "length-too-long.aac", [&] (Bytes& b) { addAdtsFrameLength (b, middle, 3); }, apart },
        { "length-too-short.aac", [&] (Bytes& b) { addAdtsFrameLength (b, middle, -3); }, apart },
        { "last-sync-word-broken.aac", [&] (Bytes& b) { b[last] = 0xFE; }, after },
        { "second-last-length-too-long.aac", [&] (Bytes& b) { addAdtsFrameLength (b, starts[starts.size() - 2], 3); }, after },
        { "tag-between-frames-past-the-end.aac",
          [&] (Bytes& b) {
              auto tag = id3v2;
              tag[6] = 0x7F;
              b.insert (b.begin() + (std::ptrdiff_t) next, tag.begin(), tag.end());
          },
          "the ID3 tag's stated size runs past the end of the file" },
        { "leading-tag-claiming-the-first-frame.aac",
          [&] (Bytes& b) {
              // A tag whose size takes in the first frame, a whole tag after that frame.
              auto tag = id3v2;
              setId3Size (tag, id3Size (id3v2) + (uint32_t) starts[1]);
              Bytes out = tag;
              out.insert (out.end(), b.begin(), b.begin() + (std::ptrdiff_t) starts[1]);
              out.insert (out.end(), id3v2.begin(), id3v2.end());
              out.insert (out.end(), b.begin() + (std::ptrdiff_t) starts[1], b.end());
              b = out;
          },
          "the ID3 tag's stated size reaches into the audio (the tag is damaged)" },
        { "cut-in-the-last-header.aac", [&] (Bytes& b) { b.resize (last + 4); }, cut },
        { "only-the-last-header.aac", [&] (Bytes& b) { b.resize (last + 7); }, cut },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = intact;
        c.damage (bytes);
        expectRefused (write (c.name, bytes), c.reason);
    }
}

// Damaged MPEG-4 and CAF files of containers the format reads are refused saying what is
// wrong with them, never as files of another kind: sample tables of impossible counts, a media
// time scale of 0 (which the demuxer would take as whole seconds), a CAF file cut short
// (ALAC, its packet table at the end), and an empty codec configuration.
TEST_F (FfmpegStatedLength, DamagedContainersSayWhatIsWrong)
{
    const auto m4a = encode ("reasons.m4a", "-c:a aac -b:a 128k");
    const auto alac = encode ("reasons.caf", "-c:a alac");
    struct Case
    {
        const char* name;
        const Bytes& source;
        std::function<void (Bytes&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        { "sample-size-count.m4a", m4a, [] (Bytes& b) { test::putBigEndian (b, typeAt (b, "stsz") + 12, 0x7FFFFFFF, 4); },
          "the MPEG-4 header is damaged (" },
        { "chunk-offset-count.m4a", m4a, [] (Bytes& b) { test::putBigEndian (b, typeAt (b, "stco") + 8, 0x7FFFFFFF, 4); },
          "the MPEG-4 header is damaged (" },
        { "time-scale-0.m4a", m4a, [] (Bytes& b) { test::putBigEndian (b, typeAt (b, "mdhd") + 16, 0, 4); },
          "the MPEG-4 media header states a time scale of 0" },
        { "cut.caf", alac, [] (Bytes& b) { b.resize (b.size() / 2); },
          "the CAF file is cut short (a chunk runs past the end of the file)" },
        { "empty-kuki.caf", alac, [] (Bytes& b) { test::putBigEndian (b, typeAt (b, "kuki") + 4, 0, 8); },
          "the CAF file's codec configuration (kuki chunk) is empty" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = c.source;
        c.damage (bytes);
        const auto file = write (c.name, bytes);

        juce::String why;
        EXPECT_EQ (open (file, why), nullptr);
        EXPECT_TRUE (why.startsWith (c.reason)) << why;

        AnalysisPass pass;
        TrackRecord record;
        EXPECT_FALSE (pass.run (file, record));
        EXPECT_TRUE (pass.getError().contains (c.reason)) << pass.getError();
    }

    // What is not one of those containers at all is still called so.
    juce::String why;
    EXPECT_EQ (open (write ("text.m4a", Bytes (4000, 'x')), why), nullptr);
    EXPECT_TRUE (why.startsWith ("not an MP3, AAC, MPEG-4 or CAF file")) << why;
}

} // namespace
} // namespace kst
