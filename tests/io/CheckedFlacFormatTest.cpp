#include "io/CheckedFlacFormat.h"

#include "DamagedAudioFixtures.h"
#include "TempHome.h"
#include "analysis/AnalysisPass.h"
#include "io/CheckedAudioReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace kst
{
namespace
{

constexpr double rate = 44100.0;
constexpr int frames = 44100; // one second

class CheckedFlacFormatTest : public ::testing::Test
{
protected:
    test::TempDir dir;
    const std::vector<std::vector<float>> programme = test::stereoProgramme (frames, rate);

    juce::File write (const char* name, const test::Bytes& bytes)
    {
        const auto file = dir.file (name);
        EXPECT_TRUE (test::writeBytes (file, bytes));
        return file;
    }

    /** Every frame through the checked reader in blocks of `block`; false at the first failed read. */
    static bool readAll (CheckedAudioReader& reader, juce::AudioBuffer<float>& out, int block)
    {
        out.setSize (reader.getNumChannels(), (int) reader.getLengthInSamples());
        for (int64_t p = 0; p < reader.getLengthInSamples(); p += block)
        {
            const int n = (int) std::min<int64_t> (block, reader.getLengthInSamples() - p);
            std::vector<float*> channels;
            for (int c = 0; c < out.getNumChannels(); ++c)
                channels.push_back (out.getWritePointer (c, (int) p));
            if (! reader.read (channels.data(), out.getNumChannels(), p, n))
                return false;
        }
        return true;
    }
};

// 24-bit samples come back as the programme rounded to 24 bits, in whatever blocks and order
// they are asked for; a header that declares no length is measured by decoding.
TEST_F (CheckedFlacFormatTest, DecodesAnIntactStreamExactlyInAnyOrder)
{
    auto bytes = test::makeFlac (programme, rate);
    ASSERT_GT (bytes.size(), 100u);
    auto unknownLength = bytes;
    test::setFlacTotalSamples (unknownLength, 0);

    for (const auto* name : { "intact.flac", "unknown-length.flac" })
    {
        SCOPED_TRACE (name);
        const auto file = write (name, juce::String (name) == "intact.flac" ? bytes : unknownLength);
        CheckedAudioReader reader;
        ASSERT_TRUE (reader.open (file)) << reader.getError();
        EXPECT_EQ (reader.getReader().getFormatName(), "FLAC file");
        EXPECT_EQ (reader.getNumChannels(), 2);
        EXPECT_EQ (reader.getLengthInSamples(), frames);
        EXPECT_EQ (reader.getSampleRate(), rate);
        EXPECT_EQ (reader.getReader().bitsPerSample, 24u);

        juce::AudioBuffer<float> whole;
        ASSERT_TRUE (readAll (reader, whole, 1000)) << reader.getError();
        const float step = 1.0f / 8388608.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; i += 97)
                ASSERT_NEAR (whole.getSample (c, i), programme[(size_t) c][(size_t) i], step) << c << " " << i;

        // Backwards, in odd pieces: the same samples.
        for (int64_t p : { (int64_t) frames - 300, (int64_t) 20000, (int64_t) 5, (int64_t) 0 })
        {
            float left[300] = {}, right[300] = {};
            float* channels[] = { left, right };
            ASSERT_TRUE (reader.read (channels, 2, p, 300)) << reader.getError();
            for (int i = 0; i < 300; ++i)
            {
                ASSERT_EQ (left[i], whole.getSample (0, (int) p + i)) << p;
                ASSERT_EQ (right[i], whole.getSample (1, (int) p + i)) << p;
            }
        }
    }
}

// A header whose audio frames disagree with it (the channel bits of a stereo file flipped to
// eight, another rate, another sample size) is no audio that can be read: refused with the
// reason, by the reader and so by the analysis pass.
TEST_F (CheckedFlacFormatTest, FramesThatDisagreeWithTheHeaderAreRefused)
{
    const auto intact = test::makeFlac (programme, rate);
    struct Case
    {
        const char* name;
        std::function<void (test::Bytes&)> mutate;
        const char* reason;
    };
    const std::vector<Case> cases = {
        { "eight-channels.flac", [] (auto& b) { b[20] = (uint8_t) ((b[20] & 0xF1) | 0x0E); }, "2 channels" },
        { "mono.flac", [] (auto& b) { test::setFlacChannels (b, 1); }, "2 channels" },
        { "rate-88200.flac", [] (auto& b) { test::setFlacSampleRate (b, 88200); }, "44100 Hz" },
        { "rate-48000.flac", [] (auto& b) { test::setFlacSampleRate (b, 48000); }, "44100 Hz" },
        { "16-bit.flac", [] (auto& b) { test::setFlacBits (b, 16); }, "24-bit" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = intact;
        c.mutate (bytes);
        const auto file = write (c.name, bytes);

        CheckedAudioReader reader;
        EXPECT_FALSE (reader.open (file));
        EXPECT_TRUE (reader.getError().contains (c.reason)) << reader.getError();
        EXPECT_TRUE (reader.getError().contains (c.name)) << reader.getError();

        AnalysisPass pass;
        TrackRecord record;
        EXPECT_FALSE (pass.run (file, record));
        EXPECT_TRUE (record.measurements.empty());
    }
}

// A FLAC cut short fails like a truncated WAV: cut into its header or before its first frame it
// is refused; cut in half it opens, its first half reads, and the read that reaches the missing
// part fails (sequentially and by a seek to the declared end) instead of reading as silence.
TEST_F (CheckedFlacFormatTest, AStreamCutShortFailsWhereItsDataEnds)
{
    const auto intact = test::makeFlac (programme, rate);
    for (size_t keep : { (size_t) 42, (size_t) 200 })
    {
        SCOPED_TRACE (keep);
        const auto file = write ("cut.flac", test::Bytes (intact.begin(), intact.begin() + (long) keep));
        CheckedAudioReader reader;
        EXPECT_FALSE (reader.open (file));
        AnalysisPass pass;
        TrackRecord record;
        EXPECT_FALSE (pass.run (file, record));
    }

    const auto half = write ("half.flac", test::Bytes (intact.begin(), intact.begin() + (long) intact.size() / 2));
    CheckedAudioReader reader;
    ASSERT_TRUE (reader.open (half)) << reader.getError();
    EXPECT_EQ (reader.getLengthInSamples(), frames);

    float left[256] = {}, right[256] = {};
    float* channels[] = { left, right };
    EXPECT_TRUE (reader.read (channels, 2, 1000, 256)) << reader.getError();
    EXPECT_FALSE (reader.read (channels, 2, frames - 256, 256));
    EXPECT_TRUE (reader.getError().contains ("half.flac")) << reader.getError();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (left[i], 0.0f);

    juce::AudioBuffer<float> whole;
    EXPECT_FALSE (readAll (reader, whole, 4096));
    EXPECT_TRUE (reader.getError().contains ("ends before") || reader.getError().contains ("lost sync"))
        << reader.getError();
    // The reader still works after the failure.
    EXPECT_TRUE (reader.read (channels, 2, 0, 256)) << reader.getError();

    AnalysisPass pass;
    TrackRecord record;
    EXPECT_FALSE (pass.run (half, record, 4096));
    ASSERT_EQ (record.issues.size(), 1u);
    EXPECT_EQ (record.issues[0].note, AnalysisPass::decodeFailedNote);
    EXPECT_GT (record.issues[0].startSec, 0.2);
    EXPECT_LT (record.issues[0].startSec, 0.8);
}

/** Whether a frame header numbered `number` (fixed block size, a one-byte frame number) starts
    at `at`: the sync code, the coded fields and a matching CRC-8 (polynomial 0x07). */
bool isFlacFrameHeader (const test::Bytes& b, size_t at, size_t number)
{
    if (at + 6 > b.size() || b[at] != 0xFF || b[at + 1] != 0xF8 || b[at + 4] != number || number >= 0x80)
        return false;
    const int blockCode = b[at + 2] >> 4;
    const int rateCode = b[at + 2] & 0x0F;
    auto end = at + 5;
    end += blockCode == 6 ? 1 : blockCode == 7 ? 2
                                               : 0;
    end += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2
                                                                   : 0;
    if (end >= b.size())
        return false;
    uint8_t crc = 0;
    for (auto i = at; i < end; ++i)
    {
        crc ^= b[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc == b[end];
}

/** Where each audio frame of a FLAC stream starts (the metadata blocks skipped), in order. */
std::vector<size_t> flacFrameOffsets (const test::Bytes& b)
{
    size_t p = 4;
    for (bool last = false; ! last && p + 4 <= b.size();)
    {
        last = (b[p] & 0x80) != 0;
        p += 4 + ((size_t) b[p + 1] << 16 | (size_t) b[p + 2] << 8 | b[p + 3]);
    }
    std::vector<size_t> offsets;
    for (; p < b.size(); ++p)
        if (isFlacFrameHeader (b, p, offsets.size()))
            offsets.push_back (p);
    return offsets;
}

// Damage each check alone sees fails the read that reaches it, with its reason, while the audio
// before it reads: a frame whose checksum fails (libFLAC reports the error, then hands on silence
// in its place), a frame repeated whole (every frame intact and nothing reported, but the frame
// numbers go back) and a frame cut out whole (libFLAC hands on silence for it and reports nothing).
TEST_F (CheckedFlacFormatTest, DamagedRepeatedOrMissingFramesFailTheRead)
{
    const auto intact = test::makeFlac (programme, rate);
    const auto blockSize = (int64_t) ((intact[8] << 8) | intact[9]);
    const auto offsets = flacFrameOffsets (intact);
    ASSERT_EQ ((int64_t) offsets.size(), (frames + blockSize - 1) / blockSize);
    const auto frameBytes = [&] (size_t k) {
        return test::Bytes (intact.begin() + (long) offsets[k], intact.begin() + (long) offsets[k + 1]);
    };

    struct Case
    {
        const char* name;
        std::function<void (test::Bytes&)> damage;
        int64_t firstBadFrame; ///< where the damaged audio starts
        juce::String reason;   ///< in the error
    };
    const std::vector<Case> cases = {
        { "checksum.flac", [&] (auto& b) { b[offsets[4] - 1] ^= 0x01; }, // frame 3's CRC-16, last byte
          3 * blockSize, "fails its checksum" },
        { "repeated.flac",
          [&] (auto& b) {
              const auto copy = frameBytes (3);
              b.insert (b.begin() + (long) offsets[4], copy.begin(), copy.end());
          },
          4 * blockSize, "was due" },
        { "gap.flac", [&] (auto& b) { b.erase (b.begin() + (long) offsets[3], b.begin() + (long) offsets[4]); },
          3 * blockSize, "missing from frame " + juce::String (3 * blockSize) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = intact;
        c.damage (bytes);
        const auto file = write (c.name, bytes);

        // From the start, so that no seek can land on the repeated frame's twin.
        CheckedAudioReader reader;
        ASSERT_TRUE (reader.open (file)) << reader.getError();
        juce::AudioBuffer<float> audio (2, (int) c.firstBadFrame);
        EXPECT_TRUE (reader.read (audio.getArrayOfWritePointers(), 2, 0, (int) c.firstBadFrame)) << reader.getError();
        EXPECT_FALSE (reader.read (audio.getArrayOfWritePointers(), 2, c.firstBadFrame, 500));
        EXPECT_TRUE (reader.getError().contains (c.name)) << reader.getError();
        EXPECT_TRUE (reader.getError().contains (c.reason)) << reader.getError();
    }
}

// A length the file cannot hold at any compression FLAC allows (397 hours in a one-second file)
// is refused at open, before anything is decoded; a length it could hold but does not is a read
// failure where the data ends.
TEST_F (CheckedFlacFormatTest, ADeclaredLengthTheFileCannotHoldIsRefusedAtOnce)
{
    auto bytes = test::makeFlac (programme, rate);
    test::setFlacTotalSamples (bytes, (uint64_t) (397.0 * 3600.0 * rate));
    const auto file = write ("397-hours.flac", bytes);

    const auto start = std::chrono::steady_clock::now();
    CheckedAudioReader reader;
    EXPECT_FALSE (reader.open (file));
    EXPECT_TRUE (reader.getError().contains ("more than")) << reader.getError();
    AnalysisPass pass;
    TrackRecord record;
    EXPECT_FALSE (pass.run (file, record));
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), 20.0);

    // Ten times its real length: plausible for the size, so it opens; the reads end with the data.
    auto tenfold = test::makeFlac (programme, rate);
    test::setFlacTotalSamples (tenfold, (uint64_t) frames * 10);
    const auto longer = write ("tenfold.flac", tenfold);
    ASSERT_TRUE (reader.open (longer)) << reader.getError();
    juce::AudioBuffer<float> whole;
    EXPECT_FALSE (readAll (reader, whole, 65536));
}

// A header that declares fewer frames than the stream holds is damage like a stream that ends
// early: the decoder would stop at the declared length and hide the rest. Refused at open,
// whether the declared end falls inside a frame (1 frame, a half, a quarter, all but the last
// frame) or on a frame boundary with whole frames after it (the last frame dropped, or five
// frames declared). Data after the last frame that holds no frame (a tag) is no audio.
TEST_F (CheckedFlacFormatTest, AStreamRunningPastItsDeclaredLengthIsRefused)
{
    const auto intact = test::makeFlac (programme, rate);
    const auto blockSize = (int64_t) ((intact[8] << 8) | intact[9]); // STREAMINFO's smallest block
    ASSERT_GT (blockSize, 15);
    ASSERT_EQ (blockSize, (int64_t) ((intact[10] << 8) | intact[11])) << "a fixed block size";
    ASSERT_NE (frames % blockSize, 0);

    for (const int64_t declared : { (int64_t) 1, (int64_t) frames / 2, (int64_t) frames / 4, (int64_t) frames - 1,
                                    frames - frames % blockSize, 5 * blockSize })
    {
        SCOPED_TRACE (declared);
        auto bytes = intact;
        test::setFlacTotalSamples (bytes, (uint64_t) declared);
        const auto file = write ("runs-past.flac", bytes);

        CheckedAudioReader reader;
        EXPECT_FALSE (reader.open (file));
        EXPECT_TRUE (reader.getError().contains ("the audio runs past the length the file states")) << reader.getError();

        AnalysisPass pass;
        TrackRecord record;
        EXPECT_FALSE (pass.run (file, record));
        EXPECT_TRUE (record.measurements.empty());
    }

    auto tagged = intact;
    const char tag[] = "TAG";
    tagged.insert (tagged.end(), tag, tag + 3);
    tagged.resize (tagged.size() + 125, 0);
    const auto file = write ("tagged.flac", tagged);
    CheckedAudioReader reader;
    ASSERT_TRUE (reader.open (file)) << reader.getError();
    EXPECT_EQ (reader.getLengthInSamples(), frames);
    juce::AudioBuffer<float> whole;
    EXPECT_TRUE (readAll (reader, whole, 4096)) << reader.getError();
}

// Damaged files that hold no frame of audio (no data chunk, an empty one, a chunk whose size
// swallows the data, an AIFF whose sound data is gone) are not audio: refused at open, so the
// analysis reports a decode failure instead of a 0:00 track.
TEST_F (CheckedFlacFormatTest, FilesHoldingNoAudioAreRefused)
{
    const auto stereo = test::stereoProgramme (4800, 48000.0);
    const auto wav = test::toBytes (test::makeWav (stereo));
    test::WavSpec withList;
    withList.extraChunks.push_back ({ "LIST", juce::MemoryBlock (16, true) });
    const auto wavWithList = test::toBytes (test::makeWav (stereo, withList));
    const auto aiff = test::makeAiff (stereo, 48000.0);

    struct Case
    {
        const char* name;
        std::function<test::Bytes()> make;
    };
    const std::vector<Case> cases = {
        { "no-data-chunk.wav",
          [&] {
              auto b = wav;
              std::memcpy (b.data() + test::findId (b, "data"), "junk", 4);
              return b;
          } },
        { "empty-data.wav", [] { return test::toBytes (test::makeWav ({ std::vector<float>(), std::vector<float>() })); } },
        { "swallowing-chunk.wav",
          [&] {
              auto b = wavWithList;
              test::putLittleEndian (b, test::findId (b, "LIST") + 4, b.size(), 4);
              return b;
          } },
        { "no-sound-data.aiff",
          [&] {
              auto b = aiff;
              std::memcpy (b.data() + test::findId (b, "SSND"), "JUNK", 4);
              return b;
          } },
        { "empty-sound-data.aiff",
          [&] {
              auto b = aiff;
              const auto at = test::findId (b, "SSND");
              test::putBigEndian (b, at + 4, 8, 4);
              b.resize (at + 16);
              return b;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write (c.name, c.make());
        CheckedAudioReader reader;
        EXPECT_FALSE (reader.open (file));
        EXPECT_TRUE (reader.getError().contains ("no audio") || reader.getError().contains ("holds 0 frames"))
            << reader.getError();

        AnalysisPass pass;
        TrackRecord record;
        EXPECT_FALSE (pass.run (file, record));
        EXPECT_FALSE (pass.getError().isEmpty());
    }
}

// FLAC fixes the speakers of each channel count; they differ from the framework's usual
// layouts only at 7 channels, which FLAC makes 6.1 (L R C LFE, back centre, the sides) rather
// than 7.0, so that the LFE does not count towards the loudness.
TEST_F (CheckedFlacFormatTest, ChannelLayoutIsTheOneFlacAssigns)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        int channels;
        std::vector<Set::ChannelType> speakers;
    };
    const Case cases[] = {
        { 2, { Set::left, Set::right } },
        { 6, { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround, Set::rightSurround } },
        { 7, { Set::left, Set::right, Set::centre, Set::LFE, Set::centreSurround, Set::leftSurroundSide, Set::rightSurroundSide } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels");
        const std::vector<std::vector<float>> channels (static_cast<size_t> (c.channels), programme[0]);
        const auto file = write ("layout.flac", test::makeFlac (channels, rate));
        CheckedAudioReader reader;
        ASSERT_TRUE (reader.open (file)) << reader.getError();
        const auto layout = reader.getReader().getChannelLayout();
        ASSERT_EQ (layout.size(), c.channels);
        for (int i = 0; i < c.channels; ++i)
            EXPECT_EQ (layout.getTypeOfChannel (i), c.speakers[static_cast<size_t> (i)]) << "channel " << i;
    }
}

// A metadata block whose stated length is wrong stops the decoder before the audio: the reason
// names the block and what is wrong with it, never a missing STREAMINFO that is there. (The
// framework's writer puts STREAMINFO at byte 4 and a VORBIS_COMMENT block after it.)
TEST_F (CheckedFlacFormatTest, AMetadataBlockOfTheWrongLengthSaysSo)
{
    const auto flac = test::makeFlac (programme, rate, 24);
    constexpr size_t second = 4 + 4 + 34;
    ASSERT_EQ (flac[4] & 0x7F, 0);
    ASSERT_EQ (flac[second] & 0x7F, 4);

    struct Case
    {
        const char* name;
        std::function<void (test::Bytes&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        { "streaminfo-past-the-end.flac", [] (test::Bytes& b) { b[5] = 0x7F; },
          "the stream header (STREAMINFO) states a length of 8323106 bytes, not 34" },
        { "streaminfo-60.flac", [] (test::Bytes& b) { b[7] = 60; },
          "the stream header (STREAMINFO) states a length of 60 bytes, not 34" },
        { "comment-past-the-end.flac", [] (test::Bytes& b) { b[second + 1] = 0x7F; },
          "the VORBIS_COMMENT metadata block runs past the end of the file" },
        { "comment-into-the-audio.flac",
          [] (test::Bytes& b) {
              b[second] = 4; // no longer the last block
              b[second + 3] = 200;
          },
          "the VORBIS_COMMENT metadata block states the wrong length (no block header follows it)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = flac;
        c.damage (bytes);
        const auto file = write (c.name, bytes);

        CheckedAudioReader reader;
        EXPECT_FALSE (reader.open (file));
        EXPECT_TRUE (reader.getError().endsWith (c.reason)) << reader.getError();

        AnalysisPass pass;
        TrackRecord record;
        EXPECT_FALSE (pass.run (file, record));
        EXPECT_TRUE (pass.getError().contains (c.reason)) << pass.getError();
    }
}

} // namespace
} // namespace kst
