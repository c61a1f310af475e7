// Damaged copies of short WAV, AIFF, FLAC, MP3, M4A and CAF files through the checked reading
// path that analysis, playback, the spectrogram and the null test share: none may pass with audio
// missing, and none may crash (this runs under the sanitizers in the test build).

#include "DamagedAudioFixtures.h"
#include "TempHome.h"
#include "analysis/AnalysisPass.h"
#include "io/CheckedAudioReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace kst
{
namespace
{

using test::Bytes;

// One kind of damage for one format: `apply` edits a fresh copy of the intact bytes in place, and
// the test then checks the damaged file against the intact file's own analysis.
struct Mutation
{
    // Shown with the extension in each failure trace, so it should be unique within a format.
    const char* name;
    std::function<void (Bytes&)> apply;
    /** The damage removes audio the header declares: the file must be refused or fail a read. */
    bool losesAudio;
};

// The new size is rounded down by the cast, e.g. a 1000-byte file at 0.9 keeps 900 bytes and at
// 0.25 keeps 250.
void keepFraction (Bytes& b, double fraction)
{
    b.resize ((size_t) ((double) b.size() * fraction));
}

// Every format in the table starts with these four cuts, all marked as losing audio.
std::vector<Mutation> truncations()
{
    return {
        { "cut to 200 bytes", [] (Bytes& b) { b.resize (std::min<size_t> (b.size(), 200)); }, true },
        { "cut to a quarter", [] (Bytes& b) { keepFraction (b, 0.25); }, true },
        { "cut in half", [] (Bytes& b) { keepFraction (b, 0.5); }, true },
        { "last 10 percent cut", [] (Bytes& b) { keepFraction (b, 0.9); }, true },
    };
}

/** Sets the 32-bit size after the first chunk with this id (`bigEndian` for IFF). */
std::function<void (Bytes&)> chunkSize (const char* id, int64_t size, bool bigEndian)
{
    // The id is matched anywhere from byte 12 on, and the size field is the 4 bytes right after
    // it. A failed ASSERT here only leaves the lambda: the failure is recorded and the bytes stay
    // as they were.
    return [id, size, bigEndian] (Bytes& b) {
        const auto at = test::findId (b, id);
        ASSERT_NE (at, std::string::npos) << id;
        // A negative size counts back from the file's length, e.g. -12 on a 1000-byte file writes
        // 988.
        const auto value = (uint64_t) (size < 0 ? (int64_t) b.size() + size : size);
        if (bigEndian)
            test::putBigEndian (b, at + 4, value, 4);
        else
            test::putLittleEndian (b, at + 4, value, 4);
    };
}

// Only the 4-byte id is overwritten and the chunk's size is kept, so a reader can still step over
// it but never finds it under its old name.
std::function<void (Bytes&)> renameChunk (const char* id, const char* to)
{
    return [id, to] (Bytes& b) {
        const auto at = test::findId (b, id);
        ASSERT_NE (at, std::string::npos) << id;
        std::memcpy (b.data() + at, to, 4);
    };
}

// Keyed by extension and iterated in key order by the test. Each format's damage beyond the
// truncations is marked as keeping audio, so it must be refused or decode exactly as the intact
// file, except for the FLAC cases flagged below.
std::map<juce::String, std::vector<Mutation>> mutationsByFormat()
{
    std::map<juce::String, std::vector<Mutation>> table;
    for (const auto* ext : { "wav", "aiff", "flac", "mp3", "m4a", "caf" })
        table[ext] = truncations();

    auto& wav = table["wav"];
    wav.push_back ({ "no data chunk", renameChunk ("data", "junk"), false });
    wav.push_back ({ "empty data chunk", chunkSize ("data", 0, false), false });
    wav.push_back ({ "data size past the file", chunkSize ("data", 0x7ffffff0, false), false });
    wav.push_back ({ "fmt size swallows the data", chunkSize ("fmt ", -12, false), false });
    // The RIFF size is the 4 little-endian bytes at offset 4, right after "RIFF".
    wav.push_back ({ "riff size 0", [] (Bytes& b) { test::putLittleEndian (b, 4, 0, 4); }, false });

    auto& aiff = table["aiff"];
    // After the COMM id (4 bytes), its size (4) and the channel count (2), the frame count starts
    // at offset 10.
    aiff.push_back ({ "absurd frame count",
                      [] (Bytes& b) { test::putBigEndian (b, test::findId (b, "COMM") + 10, 0xfffffff0u, 4); }, false });
    aiff.push_back ({ "frame count 0", [] (Bytes& b) { test::putBigEndian (b, test::findId (b, "COMM") + 10, 0, 4); }, false });
    aiff.push_back ({ "no sound data chunk", renameChunk ("SSND", "JUNK"), false });
    // A size of 8 covers only SSND's offset and block-size fields, so the chunk holds no sample
    // bytes.
    aiff.push_back ({ "empty sound data chunk", chunkSize ("SSND", 8, true), false });
    aiff.push_back ({ "sound data size past the file", chunkSize ("SSND", 0x7ffffff0, true), false });
    aiff.push_back ({ "COMM size swallows the data", chunkSize ("COMM", 0x7ffffff0, true), false });

    auto& flac = table["flac"];
    // Sets the 3 channel bits of STREAMINFO to 7, i.e. eight channels, using the same mask as
    // setFlacChannels.
    flac.push_back ({ "eight channels declared", [] (Bytes& b) { b[20] = (uint8_t) ((b[20] & 0xF1) | 0x0E); }, false });
    flac.push_back ({ "rate 96000 declared", [] (Bytes& b) { test::setFlacSampleRate (b, 96000); }, false });
    flac.push_back ({ "16 bits declared", [] (Bytes& b) { test::setFlacBits (b, 16); }, false });
    flac.push_back ({ "397 hours declared", [] (Bytes& b) { test::setFlacTotalSamples (b, 63029160000ull); }, true });
    // The programme is 12000 frames, so a declared 48000 is four times its real length.
    flac.push_back ({ "four times the length declared", [] (Bytes& b) { test::setFlacTotalSamples (b, 48000); }, true });
    flac.push_back ({ "no length declared", [] (Bytes& b) { test::setFlacTotalSamples (b, 0); }, false });
    // Flips bits of one byte halfway through the file, inside the encoded frames.
    flac.push_back ({ "a damaged byte mid-stream", [] (Bytes& b) { b[b.size() / 2] ^= 0x5a; }, true });
    // Keeps the last-metadata-block flag in the top bit but changes the first block's type, so
    // that block is no longer STREAMINFO (type 0).
    flac.push_back ({ "no STREAMINFO", [] (Bytes& b) { b[4] = (uint8_t) ((b[4] & 0x80) | 0x7e); }, false });

    auto& caf = table["caf"];
    // CAF's file header is 8 bytes, so the search starts there. Each chunk size is a 64-bit
    // big-endian field right after the id.
    caf.push_back ({ "data size past the file",
                     [] (Bytes& b) { test::putBigEndian (b, test::findId (b, "data", 8) + 4, 0x7ffffff0, 8); }, false });
    // A size of 4 covers only the data chunk's edit count, leaving no audio.
    caf.push_back ({ "empty data chunk",
                     [] (Bytes& b) { test::putBigEndian (b, test::findId (b, "data", 8) + 4, 4, 8); }, false });

    auto& m4a = table["m4a"];
    // In MP4 the 32-bit atom size comes before the type, hence the -4. A size of 8 is the atom
    // header alone.
    m4a.push_back ({ "mdat size 8", [] (Bytes& b) { test::putBigEndian (b, test::findId (b, "mdat", 4) - 4, 8, 4); }, false });
    m4a.push_back ({ "no mdat", renameChunk ("mdat", "free"), false });
    return table;
}

/** What the analysis pass (without analyzers: the decode, the digests) makes of a file. */
struct Outcome
{
    bool analysed = false;
    int64_t length = 0;
    juce::String md5Pcm;
    juce::String error;
};

// The length and digest are copied even when the run fails, but they are only compared when it
// succeeds.
Outcome analyse (const juce::File& file)
{
    AnalysisPass pass;
    TrackRecord record;
    Outcome outcome;
    outcome.analysed = pass.run (file, record, 8192);
    outcome.length = record.file.lengthSamples;
    outcome.md5Pcm = record.file.md5Pcm;
    outcome.error = pass.getError();
    return outcome;
}

class DamagedAudioSweep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 12000 frames at 48 kHz is 0.25 s. Every format is derived from this one programme, so
        // the intact files hold the same audio.
        const auto programme = test::stereoProgramme (12000, 48000.0);
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::pcm16;
        const auto wav = dir.file ("source.wav");
        ASSERT_TRUE (test::writeWav (wav, programme, spec));
        originals["wav"] = test::readBytes (wav);
        originals["aiff"] = test::makeAiff (programme, 48000.0, 16);
        originals["flac"] = test::makeFlac (programme, 48000.0, 24);
        // The encoded formats are made by ffmpeg from the 16-bit WAV written just above.
        for (const auto& [ext, args] : std::vector<std::pair<const char*, const char*>> {
                 { "mp3", "-c:a libmp3lame -b:a 128k" }, { "m4a", "-c:a aac" }, { "caf", "-c:a pcm_s16be" } })
        {
            const auto encoded = dir.file (juce::String ("source.") + ext);
            ASSERT_TRUE (test::encode (wav, encoded, args));
            originals[ext] = test::readBytes (encoded);
        }
    }

    test::TempDir dir;
    // The undamaged bytes for each extension. Each mutation copies them, so damage never carries
    // over between cases.
    std::map<juce::String, Bytes> originals;
};

TEST_F (DamagedAudioSweep, NoDamagedFilePassesWithAudioMissing)
{
    // Files refused at open, files opened but failing analysis, and files decoded whole. All three
    // must occur by the end.
    int refused = 0, failed = 0, whole = 0;
    for (const auto& [ext, mutations] : mutationsByFormat())
    {
        const auto original = dir.file ("original." + ext);
        ASSERT_TRUE (test::writeBytes (original, originals[ext]));
        // The intact file's length and digest are the only values a damaged file that still
        // analyses may produce.
        const auto reference = analyse (original);
        ASSERT_TRUE (reference.analysed) << ext << ": " << reference.error;

        for (const auto& m : mutations)
        {
            SCOPED_TRACE (ext + ": " + m.name);
            auto bytes = originals[ext];
            m.apply (bytes);
            const auto file = dir.file ("damaged." + ext);
            ASSERT_TRUE (test::writeBytes (file, bytes));

            const auto outcome = analyse (file);
            if (outcome.analysed)
            {
                // Decoded whole: only acceptable when nothing was lost, and then it is exactly
                // the audio the intact file holds.
                ++whole;
                EXPECT_FALSE (m.losesAudio) << "analysed " << outcome.length << " frames";
                EXPECT_EQ (outcome.length, reference.length);
                EXPECT_EQ (outcome.md5Pcm, reference.md5Pcm);
            }
            else
            {
                // A refusal must name the file it refers to.
                EXPECT_TRUE (outcome.error.contains ("damaged." + ext)) << outcome.error;
            }

            // Playback checks the declared end before it plays: a file missing audio fails there.
            CheckedAudioReader reader;
            // Only files the reader opens go on to the read at the end. A file refused here must
            // also have been refused by the analysis.
            if (! reader.open (file))
            {
                ++refused;
                EXPECT_FALSE (outcome.analysed);
                continue;
            }
            failed += outcome.analysed ? 0 : 1;
            EXPECT_GE (reader.getLengthInSamples(), 1);
            std::vector<float> last ((size_t) reader.getNumChannels());
            std::vector<float*> channels;
            for (auto& sample : last)
                channels.push_back (&sample);
            // Reads only the last declared frame, one float per channel, to see whether the
            // declared end can actually be reached.
            const bool endReads = reader.read (channels.data(), reader.getNumChannels(), reader.getLengthInSamples() - 1, 1);
            if (m.losesAudio)
            {
                // When audio is lost, the end read and the analysis may each pass on their own,
                // but never both together.
                EXPECT_FALSE (endReads && outcome.analysed);
            }
        }
    }
    // The table exercises every outcome.
    EXPECT_GT (refused, 0);
    EXPECT_GT (failed, 0);
    EXPECT_GT (whole, 0);
}

} // namespace
} // namespace kst
