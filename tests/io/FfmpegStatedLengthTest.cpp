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

} // namespace
} // namespace kst
