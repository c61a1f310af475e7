/*
 * Tests AnalysisPass, which opens an audio file and fills a TrackRecord. It records file facts, a
 * SHA-256 of the bytes and an MD5 of the decoded PCM, then feeds the samples block by block to its
 * analyzers and appends their finalised results. RecordingAnalyzer logs every call into a shared
 * event log, so the tests can check call order, block tiling, progress, cancellation, second-pass
 * reads and the handling of unreadable, truncated or non-finite input. The PCM digest is
 * recomputed independently by referenceWord and referenceMd5 from a whole-file decode. The last
 * tests run AnalyzerSet's standard analyzers over known signals and edge sample rates.
 */
#include "analysis/AnalysisPass.h"
#include "analysis/AnalyzerSet.h"

#include "io/Checksums.h"
#include "model/Json.h"

#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kst
{
namespace
{

using Channels = std::vector<std::vector<float>>;
using EventLog = std::vector<std::string>;

// One block as an analyzer saw it: its first frame and its frame count. The defaulted equality
// lets whole vectors be compared against expectedBlocks.
struct Block
{
    int64_t start;
    int numFrames;
    bool operator== (const Block&) const = default;
};

/** Records every call it receives and the samples it was shown; finalise writes the sum of
    the samples of every channel, so records can be compared whatever the block size. */
class RecordingAnalyzer : public IAnalyzer
{
public:
    // Several instances can share one log, which shows how calls to different analyzers
    // interleave. secondPass is what wantsSecondPass reports.
    explicit RecordingAnalyzer (std::string nameIn, std::shared_ptr<EventLog> logIn = {}, bool secondPass = false)
        : nameText (std::move (nameIn)), log (std::move (logIn)), wantsSecond (secondPass)
    {
    }

    const char* name() const override { return nameText.c_str(); }

    // Resets blocks and seen, so the state reflects only this run. seen is sized to the channel
    // count because process indexes it per channel.
    void prepare (double sampleRateIn, int numChannelsIn) override
    {
        ++prepareCalls;
        sampleRate = sampleRateIn;
        numChannels = numChannelsIn;
        blocks.clear();
        seen.assign ((size_t) numChannelsIn, {});
        note ("prepare");
    }

    // Checks that each buffer has the prepared channel count, then appends every sample. seen ends
    // up holding exactly the decoded audio, whatever the block size.
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override
    {
        EXPECT_EQ (block.getNumChannels(), numChannels);
        blocks.push_back ({ startSample, block.getNumSamples() });
        for (int c = 0; c < block.getNumChannels(); ++c)
            seen[(size_t) c].insert (seen[(size_t) c].end(), block.getReadPointer (c),
                                     block.getReadPointer (c) + block.getNumSamples());
        note ("process@" + std::to_string (startSample));
    }

    bool wantsSecondPass() const override { return wantsSecond; }

    // Records only the block positions, not the samples, so seen holds the first reading alone.
    void processSecondPass (const juce::AudioBuffer<float>& block, int64_t startSample) override
    {
        secondBlocks.push_back ({ startSample, block.getNumSamples() });
        note ("second@" + std::to_string (startSample));
    }

    // Writes one measurement per channel, named "<name>_sum_<c>", with an empty unit. The samples
    // are summed in file order whatever the blocking, so the record is identical for any block
    // size.
    void finalise (TrackRecord& record) override
    {
        ++finaliseCalls;
        for (size_t c = 0; c < seen.size(); ++c)
        {
            double sum = 0.0;
            for (float x : seen[c])
                sum += x;
            record.set (nameText + "_sum_" + std::to_string (c), sum, "");
        }
        note ("finalise");
    }

    int prepareCalls = 0;
    int finaliseCalls = 0;
    double sampleRate = 0.0;
    int numChannels = 0;
    std::vector<Block> blocks;
    std::vector<Block> secondBlocks;
    Channels seen;

private:
    // Without a log, calls are still counted in the public fields but nothing is logged.
    void note (const std::string& what)
    {
        if (log != nullptr)
            log->push_back (nameText + "." + what);
    }

    std::string nameText;
    std::shared_ptr<EventLog> log;
    bool wantsSecond;
};

/** Writes fixed level measurements, as the level analyzers do, to feed the derived metrics. */
class FixedLevelsAnalyzer : public IAnalyzer
{
public:
    const char* name() const override { return "levels"; }
    void prepare (double, int) override {}
    void process (const juce::AudioBuffer<float>&, int64_t) override {}
    // The values make the derived metrics easy to check: plr = true peak - integrated loudness =
    // -0.25 - (-10) = 9.75, and crest_factor = sample peak - RMS = -0.5 - (-12.5) = 12.0.
    void finalise (TrackRecord& record) override
    {
        record.set ("sample_peak_dbfs", -0.5, "dBFS");
        record.set ("true_peak_dbtp", -0.25, "dBTP");
        record.set ("rms_dbfs", -12.5, "dBFS");
        record.set ("lufs_i", -10.0, "LUFS");
    }
};

// Reference for the PCM digest, written apart from the pass: clamp, scale and round half to
// even by hand, then little-endian bytes into the framework's MD5.
int32_t referenceWord (float x)
{
    // A non-finite sample becomes 0, matching the zeroed samples the pass hashes.
    if (! std::isfinite (x))
        return 0;
    // Clamps to [-1, 1] before scaling by 2147483647. So -1.0 maps to -2147483647 and never to the
    // lowest int32.
    const double d = std::max (-1.0, std::min (1.0, (double) x)) * 2147483647.0;
    const double f = std::floor (d);
    auto r = (int64_t) f;
    const double frac = d - f;
    // Rounds half to even. For 0.5, d = 1073741823.5 and floor gives the odd 1073741823, so it
    // becomes 1073741824. For -0.5, floor gives the even -1073741824, which stays.
    if (frac > 0.5 || (frac == 0.5 && (r % 2 != 0)))
        ++r;
    return (int32_t) r;
}

juce::String referenceMd5OfWords (const std::vector<int32_t>& words)
{
    juce::MemoryOutputStream bytes;
    for (auto w : words)
        bytes.writeInt (w); // little-endian
    return juce::MD5 (bytes.getMemoryBlock()).toHexString();
}

juce::String referenceMd5 (const Channels& channels)
{
    std::vector<int32_t> words;
    // The frame count comes from channel 0. Words are interleaved frame by frame, all channels of
    // frame 0 first.
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    for (size_t i = 0; i < frames; ++i)
        for (const auto& ch : channels)
            words.push_back (referenceWord (ch[i]));
    return referenceMd5OfWords (words);
}

/** The file decoded in one piece by the framework's reader, without the pass. */
Channels decodeWhole (const juce::File& file)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    // An unreadable file yields empty Channels, which a caller then compares against.
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    if (reader == nullptr)
        return {};
    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, length);
    reader->read (&buffer, 0, length, 0, true, true);
    Channels result ((size_t) buffer.getNumChannels());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        result[(size_t) c].assign (buffer.getReadPointer (c), buffer.getReadPointer (c) + length);
    return result;
}

bool writeWithFormat (juce::AudioFormat& format, const juce::File& file, const Channels& channels, int bits)
{
    // Deleted first so the writer starts from an empty file, not after bytes left by an earlier
    // write.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    if (out == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (out.get(), 48000.0, (unsigned int) channels.size(), bits, {}, 0));
    // If no writer is created, out still owns the stream and deletes it. That is why release comes
    // only after this check.
    if (writer == nullptr)
        return false;
    out.release(); // the writer owns the stream now
    std::vector<const float*> planes;
    for (const auto& ch : channels)
        planes.push_back (ch.data());
    // Assumes at least one channel; the frame count is taken from the first.
    return writer->writeFromFloatArrays (planes.data(), (int) planes.size(), (int) channels[0].size());
}

Channels stereoProgramme (size_t frames)
{
    // Left is a sine, right is seeded noise. The two channels differ, and each call gives the same
    // samples.
    return { test::sine (997.0, 48000.0, frames, -3.0), test::whiteNoise (frames, 1234u, -9.0) };
}

// Tiles [0, length) with a shorter last block. Length 10007 in 4096s gives {0, 4096}, {4096,
// 4096}, {8192, 1815}. Length 0 gives no block.
std::vector<Block> expectedBlocks (int64_t length, int blockSize)
{
    std::vector<Block> result;
    for (int64_t p = 0; p < length; p += blockSize)
        result.push_back ({ p, (int) std::min<int64_t> (blockSize, length - p) });
    return result;
}

// A LIST chunk body: the "INFO" type, then an INAM subchunk of 6 bytes holding "Title" and its
// terminating zero. The pass should surface it as metadata "info.INAM".
juce::MemoryBlock infoTitleChunk()
{
    juce::MemoryOutputStream list;
    list.write ("INFO", 4);
    list.write ("INAM", 4);
    list.writeInt (6);
    list.write ("Title\0", 6);
    return list.getMemoryBlock();
}

class AnalysisPassTest : public ::testing::Test
{
protected:
    test::TempDir dir;
};

TEST_F (AnalysisPassTest, FillsFileFactsDigestsMetadataAndFileMeasurements)
{
    const auto file = dir.file ("master.wav");
    // 10007 frames at 44100 Hz, a count that is no multiple of the default block size.
    const auto source = stereoProgramme (10007);
    test::WavSpec spec;
    spec.encoding = test::WavEncoding::pcm24;
    spec.sampleRate = 44100.0;
    spec.extraChunks.push_back ({ "LIST", infoTitleChunk() });
    ASSERT_TRUE (test::writeWav (file, source, spec));

    AnalysisPass pass;
    TrackRecord record;
    ASSERT_TRUE (pass.run (file, record));

    const auto& info = record.file;
    EXPECT_EQ (info.path, file.getFullPathName());
    EXPECT_EQ (info.sizeBytes, file.getSize());
    EXPECT_EQ (info.container, "WAV");
    EXPECT_EQ (info.codec, "WAV file");
    EXPECT_EQ (info.sampleRate, 44100.0);
    EXPECT_EQ (info.bitDepthDeclared, 24);
    EXPECT_EQ (info.numChannels, 2);
    EXPECT_EQ (info.lengthSamples, 10007);
    EXPECT_DOUBLE_EQ (info.durationSec, 10007.0 / 44100.0);
    // sha256 covers the file's bytes. md5Pcm covers only the decoded samples, checked against the
    // independent reference.
    EXPECT_EQ (info.sha256, Checksums::sha256OfFile (file));
    EXPECT_EQ (info.sha256.length(), 64);
    EXPECT_EQ (info.md5Pcm, referenceMd5 (decodeWhole (file)));
    EXPECT_EQ (info.md5Pcm.length(), 32);
    EXPECT_EQ (record.metadata["info.INAM"], "Title");

    // The file-fact measurements in their order, then the non-finite count.
    const std::vector<std::tuple<const char*, double, const char*>> expected = {
        { "sample_rate", 44100.0, "Hz" },
        { "bit_depth_declared", 24.0, "bit" },
        { "num_channels", 2.0, "" },
        { "duration_sec", 10007.0 / 44100.0, "s" },
        { "non_finite_samples", 0.0, "" },
    };
    // Exactly these five measurements in this order, all without a status, and no issue for clean
    // audio.
    ASSERT_EQ (record.measurements.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& [id, value, unit] = expected[i];
        SCOPED_TRACE (id);
        EXPECT_EQ (record.measurements[i].id, id);
        EXPECT_DOUBLE_EQ (record.measurements[i].value, value);
        EXPECT_EQ (record.measurements[i].unit, unit);
        EXPECT_EQ (record.measurements[i].status, Status::none);
    }
    EXPECT_TRUE (record.issues.empty());
}

TEST_F (AnalysisPassTest, ContainerCodecAndBitDepthFollowTheFileAndItsDecoder)
{
    const auto source = stereoProgramme (3000);
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    struct Case
    {
        const char* fileName;
        std::function<bool (const juce::File&)> write;
        const char* container;
        const char* codec;
        int bits;
    };
    // The returned writer captures source by reference, so source must outlive the cases, as it
    // does here.
    const auto wav = [&] (test::WavEncoding e) {
        return [&source, e] (const juce::File& f) {
            test::WavSpec spec;
            spec.encoding = e;
            return test::writeWav (f, source, spec);
        };
    };
    // The expected container is the file's extension in capitals ("b.WAV" gives WAV, "c.bwf" gives
    // BWF, "e.aif" gives AIF). The codec is the decoder's format name, and the bit depth is the
    // one written.
    const std::vector<Case> cases = {
        { "a.wav", wav (test::WavEncoding::pcm16), "WAV", "WAV file", 16 },
        { "b.WAV", wav (test::WavEncoding::float32), "WAV", "WAV file", 32 },
        { "c.bwf", wav (test::WavEncoding::pcm24), "BWF", "WAV file", 24 },
        { "d.aiff", [&] (const juce::File& f) { return writeWithFormat (aiff, f, source, 24); }, "AIFF", "AIFF file", 24 },
        { "e.aif", [&] (const juce::File& f) { return writeWithFormat (aiff, f, source, 16); }, "AIF", "AIFF file", 16 },
        { "f.flac", [&] (const juce::File& f) { return writeWithFormat (flac, f, source, 16); }, "FLAC", "FLAC file", 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = dir.file (c.fileName);
        ASSERT_TRUE (c.write (file));
        AnalysisPass pass;
        TrackRecord record;
        ASSERT_TRUE (pass.run (file, record, 1024));
        EXPECT_EQ (record.file.container, c.container);
        EXPECT_EQ (record.file.codec, c.codec);
        EXPECT_EQ (record.file.bitDepthDeclared, c.bits);
        EXPECT_EQ (record.file.lengthSamples, 3000);
        EXPECT_EQ (record.file.md5Pcm, referenceMd5 (decodeWhole (file)));
    }
}

TEST_F (AnalysisPassTest, PcmDigestClampsScalesAndRoundsEachSample)
{
    // Full scale maps to ±2147483647 and anything beyond is clamped to it; 0.5 lies exactly
    // half-way (1073741823.5) and rounds to the even neighbour.
    const std::vector<float> samples = { 1.0f, -1.0f, -1.5f, 2.0f, 0.0f, 0.5f, -0.5f, 1.0e-9f, 0.25f };
    const std::vector<int32_t> words = { 2147483647, -2147483647, -2147483647, 2147483647, 0,
                                         1073741824, -1073741824, 2, 536870912 };
    const auto file = dir.file ("edges.wav");
    test::WavSpec spec;
    spec.encoding = test::WavEncoding::float32;
    ASSERT_TRUE (test::writeWav (file, { samples }, spec));

    AnalysisPass pass;
    TrackRecord record;
    ASSERT_TRUE (pass.run (file, record, 4));
    EXPECT_EQ (record.file.md5Pcm, referenceMd5OfWords (words));
    EXPECT_EQ (record.file.md5Pcm, referenceMd5 ({ samples }));
}

TEST_F (AnalysisPassTest, SameDecodedSamplesInAnotherContainerGiveTheSamePcmDigest)
{
    const auto aiffFile = dir.file ("same.aiff");
    juce::AiffAudioFormat aiff;
    ASSERT_TRUE (writeWithFormat (aiff, aiffFile, stereoProgramme (5000), 16));
    // The 16-bit values as decoded (multiples of 1/32768) written again as a 16-bit WAV.
    const auto decoded = decodeWhole (aiffFile);
    const auto wavFile = dir.file ("same.wav");
    test::WavSpec spec;
    spec.encoding = test::WavEncoding::pcm16;
    ASSERT_TRUE (test::writeWav (wavFile, decoded, spec));
    // Checks that both files decode to identical samples. Different block sizes (777 and 4096)
    // also show the digest does not depend on blocking.
    ASSERT_EQ (decodeWhole (wavFile), decoded);

    AnalysisPass a, b;
    TrackRecord ra, rb;
    ASSERT_TRUE (a.run (wavFile, ra, 777));
    ASSERT_TRUE (b.run (aiffFile, rb, 4096));
    EXPECT_EQ (ra.file.md5Pcm, rb.file.md5Pcm);
    // The containers differ, so the file bytes and their SHA-256 differ while the PCM digest
    // matches.
    EXPECT_NE (ra.file.sha256, rb.file.sha256);
}

TEST_F (AnalysisPassTest, VisitsAnalyzersInListOrderAtEveryStep)
{
    const auto file = dir.file ("order.wav");
    ASSERT_TRUE (test::writeWav (file, stereoProgramme (10007)));

    auto log = std::make_shared<EventLog>();
    AnalysisPass pass;
    pass.addAnalyzer (std::make_shared<RecordingAnalyzer> ("a", log));
    pass.addAnalyzer (nullptr); // ignored
    pass.addAnalyzer (std::make_shared<RecordingAnalyzer> ("b", log));
    // The null entry was dropped, leaving two analyzers.
    EXPECT_EQ (pass.getAnalyzers().size(), 2u);

    TrackRecord record;
    ASSERT_TRUE (pass.run (file, record, 4096));
    // 10007 frames in 4096-frame blocks give three blocks. Each step reaches every analyzer, in
    // list order, before the next block starts.
    const EventLog expected = { "a.prepare", "b.prepare",
                                "a.process@0", "b.process@0",
                                "a.process@4096", "b.process@4096",
                                "a.process@8192", "b.process@8192",
                                "a.finalise", "b.finalise" };
    EXPECT_EQ (*log, expected);

    // Finalised results land after the file measurements, in analyzer order.
    std::vector<juce::String> ids;
    for (const auto& m : record.measurements)
        ids.push_back (m.id);
    // The five file measurements come first, then each analyzer's results in list order.
    const std::vector<juce::String> expectedIds = { "sample_rate", "bit_depth_declared", "num_channels",
                                                    "duration_sec", "non_finite_samples", "a_sum_0",
                                                    "a_sum_1", "b_sum_0", "b_sum_1" };
    EXPECT_EQ (ids, expectedIds);
}

TEST_F (AnalysisPassTest, BlocksTileTheFileAndResultsDoNotDependOnTheBlockSize)
{
    const auto file = dir.file ("blocks.wav");
    test::WavSpec spec;
    spec.encoding = test::WavEncoding::pcm24;
    ASSERT_TRUE (test::writeWav (file, stereoProgramme (70001), spec));
    const auto decoded = decodeWhole (file);

    juce::String firstJson;
    // Block sizes cover a single frame, a prime, one short of the file, exactly the file, one
    // beyond it, and zero and negative sizes. Zero and negative fall back to 65536, as the
    // effective size below models.
    for (int blockSize : { 65536, 1, 997, 4096, 70000, 70001, 70002, 0, -7 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        auto analyzer = std::make_shared<RecordingAnalyzer> ("rec");
        AnalysisPass pass;
        pass.addAnalyzer (analyzer);
        TrackRecord record;
        ASSERT_TRUE (pass.run (file, record, blockSize));

        const int effective = blockSize < 1 ? 65536 : blockSize;
        EXPECT_EQ (analyzer->prepareCalls, 1);
        EXPECT_EQ (analyzer->finaliseCalls, 1);
        EXPECT_EQ (analyzer->sampleRate, 48000.0);
        EXPECT_EQ (analyzer->numChannels, 2);
        EXPECT_EQ (analyzer->blocks, expectedBlocks (70001, effective));
        EXPECT_EQ (analyzer->seen, decoded);

        // The whole record serialised must match the first run's, so no field depends on the block
        // size.
        const auto json = json::toString (record, false);
        if (firstJson.isEmpty())
            firstJson = json;
        EXPECT_EQ (json, firstJson);
    }
}

TEST_F (AnalysisPassTest, ReportsProgressAfterEveryBlockEndingAtExactlyOne)
{
    const auto file = dir.file ("progress.wav");
    ASSERT_TRUE (test::writeWav (file, { test::sine (440.0, 48000.0, 10000) }));

    for (int blockSize : { 3000, 10000, 65536 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        std::vector<float> fractions;
        AnalysisPass pass;
        TrackRecord record;
        ASSERT_TRUE (pass.run (file, record, blockSize, [&] (float f) { fractions.push_back (f); }));

        std::vector<float> expected;
        // Progress is the fraction of frames done after each block. With 3000-frame blocks it is
        // 0.3, 0.6, 0.9, 1.0. Blocks of 10000 or 65536 give a single 1.0.
        for (int64_t p = blockSize; p < 10000 + blockSize; p += blockSize)
            expected.push_back ((float) ((double) std::min<int64_t> (p, 10000) / 10000.0));
        EXPECT_EQ (fractions, expected);
        ASSERT_FALSE (fractions.empty());
        EXPECT_EQ (fractions.back(), 1.0f);
    }
}

TEST_F (AnalysisPassTest, CancelStopsAfterTheBlockWithoutFinalising)
{
    const auto file = dir.file ("cancel.wav");
    ASSERT_TRUE (test::writeWav (file, stereoProgramme (20000)));

    auto analyzer = std::make_shared<RecordingAnalyzer> ("rec");
    AnalysisPass pass;
    pass.addAnalyzer (analyzer);
    TrackRecord record;
    int progressCalls = 0;
    int pollsAfterABlock = 0;
    // Asks to stop as soon as a block was analysed (it is also polled while the file is hashed).
    const bool ok = pass.run (
        file, record, 4096, [&] (float) { ++progressCalls; },
        [&] { pollsAfterABlock += progressCalls > 0; return progressCalls > 0; });

    EXPECT_FALSE (ok);
    // Exactly one block and one poll after it: the run stops at the first check following a block.
    EXPECT_EQ (progressCalls, 1);
    EXPECT_EQ (pollsAfterABlock, 1);
    EXPECT_EQ (analyzer->blocks.size(), 1u);
    EXPECT_EQ (analyzer->finaliseCalls, 0);
    // The partial record: file facts and the first measurements, nothing from the decode.
    EXPECT_EQ (record.file.lengthSamples, 20000);
    EXPECT_FALSE (record.file.sha256.isEmpty());
    EXPECT_TRUE (record.file.md5Pcm.isEmpty());
    // Four measurements: the file facts without non_finite_samples, which only a finished decode
    // adds.
    EXPECT_EQ (record.measurements.size(), 4u);
    EXPECT_EQ (record.find ("non_finite_samples"), nullptr);
    EXPECT_TRUE (record.issues.empty());
}

TEST_F (AnalysisPassTest, FileThatDoesNotOpenAsAudioLeavesTheRecordUntouched)
{
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
    };
    const auto wavWith = [] (test::WavSpec spec) {
        return [spec] (const juce::File& f) { return test::writeWav (f, { test::sine (440.0, 48000.0, 1000) }, spec); };
    };
    test::WavSpec zeroRate;
    zeroRate.sampleRate = 0.0;
    test::WavSpec noChannels;
    noChannels.declaredChannels = 0;
    test::WavSpec absurdRate; // a header claiming 4 GHz: analyzers would size gigabyte windows
    absurdRate.sampleRate = 4.0e9;
    // Rates the loudness library cannot measure would pass without loudness figures.
    test::WavSpec aboveLoudnessRange;
    aboveLoudnessRange.sampleRate = 2822401.0;
    test::WavSpec belowLoudnessRange;
    belowLoudnessRange.sampleRate = 15.0;
    // 65535 channels over a few hundred kilobytes: the working buffer alone would need 17 GB.
    test::WavSpec manyChannels;
    manyChannels.declaredChannels = 65535;
    test::WavSpec oneTooMany;
    oneTooMany.declaredChannels = 65;

    const std::vector<Case> cases = {
        { "missing.wav", [] (const juce::File&) { return true; } },
        { "text.wav", [] (const juce::File& f) { return f.replaceWithText ("this is not audio"); } },
        { "empty.wav", [] (const juce::File& f) { return f.replaceWithData ("", 0); } },
        { "unknown.xyz", wavWith ({}) },
        { "zero-rate.wav", wavWith (zeroRate) },
        { "no-channels.wav", wavWith (noChannels) },
        { "absurd-rate.wav", wavWith (absurdRate) },
        { "above-loudness-range.wav", wavWith (aboveLoudnessRange) },
        { "below-loudness-range.wav", wavWith (belowLoudnessRange) },
        { "65535-channels.wav",
          [manyChannels] (const juce::File& f) { return test::writeWav (f, { test::whiteNoise (131072, 5) }, manyChannels); } },
        { "65-channels.wav", wavWith (oneTooMany) },
    };

    // The JSON of a default record, so any field the pass wrote would show up as a difference.
    const auto untouched = json::toString (TrackRecord(), false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.name);
        ASSERT_TRUE (c.make (file));
        auto analyzer = std::make_shared<RecordingAnalyzer> ("rec");
        AnalysisPass pass;
        pass.addAnalyzer (analyzer);
        TrackRecord record;
        int progressCalls = 0;
        // Block size 0 here, and progress must never be called for a file that does not open.
        EXPECT_FALSE (pass.run (file, record, 0, [&] (float) { ++progressCalls; }));
        // The error message must name the file.
        EXPECT_TRUE (pass.getError().contains (c.name)) << pass.getError();
        EXPECT_EQ (json::toString (record, false), untouched);
        EXPECT_EQ (analyzer->prepareCalls, 0);
        EXPECT_EQ (analyzer->finaliseCalls, 0);
        EXPECT_EQ (progressCalls, 0);
    }
}

TEST_F (AnalysisPassTest, ReadFailingMidwayAddsTheDecodeIssueAndFails)
{
    constexpr int frames = 48000;
    constexpr int blockSize = 4096;
    const auto mono = test::sine (1000.0, 48000.0, frames, -6.0);

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        int64_t declaredLength; // frames the header claims
        int64_t heldFrames;     // frames the file really holds
    };
    const auto wavWith = [&mono] (test::WavSpec spec) {
        return [&mono, spec] (const juce::File& f) { return test::writeWav (f, { mono }, spec); };
    };
    test::WavSpec overDeclared;
    overDeclared.encoding = test::WavEncoding::pcm16;
    // The header claims 2 * 48000 * 2 bytes, twice the 16-bit mono data. The declared length is
    // therefore 96000 frames.
    overDeclared.declaredDataSize = 2 * frames * 2; // twice the bytes the file holds
    test::WavSpec cutOff;
    cutOff.encoding = test::WavEncoding::pcm16;
    cutOff.truncateBytes = 1000; // a download that stopped early
    test::WavSpec cutAtBlock;
    cutAtBlock.encoding = test::WavEncoding::pcm16;
    // Cuts (48000 - 32768) * 2 = 30464 bytes, leaving 32768 frames, exactly eight 4096-frame
    // blocks.
    cutAtBlock.truncateBytes = (size_t) (frames - 8 * blockSize) * 2; // exactly 8 blocks remain

    const std::vector<Case> cases = {
        { "over-declared.wav", wavWith (overDeclared), 2 * frames, frames },
        { "cut-off.wav", wavWith (cutOff), frames, frames - 500 },
        { "cut-at-block.wav", wavWith (cutAtBlock), frames, 8 * blockSize },
        { "cut-off.aiff",
          [&mono] (const juce::File& f) {
              juce::AiffAudioFormat aiff;
              if (! writeWithFormat (aiff, f, { mono }, 16))
                  return false;
              juce::MemoryBlock bytes;
              f.loadFileAsData (bytes);
              bytes.setSize (bytes.getSize() - 2000);
              return f.replaceWithData (bytes.getData(), bytes.getSize());
          },
          frames, frames - 1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.name);
        ASSERT_TRUE (c.make (file));

        auto analyzer = std::make_shared<RecordingAnalyzer> ("rec");
        AnalysisPass pass;
        pass.addAnalyzer (analyzer);
        TrackRecord record;
        EXPECT_FALSE (pass.run (file, record, blockSize));

        // Every block wholly inside the data was analysed; the one that reaches past it failed.
        const int64_t failedAt = c.heldFrames / blockSize * blockSize;
        EXPECT_EQ (analyzer->blocks, expectedBlocks (failedAt, blockSize));
        EXPECT_EQ (analyzer->finaliseCalls, 0);

        EXPECT_EQ (record.file.lengthSamples, c.declaredLength);
        EXPECT_EQ (record.file.sha256, Checksums::sha256OfFile (file));
        EXPECT_TRUE (record.file.md5Pcm.isEmpty());
        EXPECT_EQ (record.measurements.size(), 4u);
        EXPECT_EQ (record.find ("non_finite_samples"), nullptr);

        ASSERT_EQ (record.issues.size(), 1u);
        const auto& issue = record.issues[0];
        EXPECT_EQ (issue.type, IssueType::other);
        EXPECT_EQ (issue.severity, Severity::critical);
        EXPECT_EQ (issue.confidence, 1.0f);
        EXPECT_DOUBLE_EQ (issue.startSec, (double) failedAt / 48000.0);
        // The issue spans the failed block, clamped to the declared length. Cut-off gives
        // min(49152, 48000) = 48000, and over-declared gives 49152.
        const auto failedEnd = std::min<int64_t> (failedAt + blockSize, c.declaredLength);
        EXPECT_DOUBLE_EQ (issue.endSec, (double) failedEnd / 48000.0);
        EXPECT_EQ (issue.note, "decode failed while reading this file - analysis aborted, the numbers cannot be trusted");
    }
}

TEST_F (AnalysisPassTest, NonFiniteSamplesAreCountedZeroedAndMarkedFail)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    auto left = test::sine (440.0, 48000.0, 10000, -6.0);
    auto right = test::sine (660.0, 48000.0, 10000, -6.0);
    left[20] = inf;
    right[10] = nan; // earlier than frame 20, though in a later channel
    left[5000] = -inf;
    // A negated NaN is still NaN, so it is counted like the others.
    right[9999] = -nan;

    const auto file = dir.file ("nonfinite.wav");
    test::WavSpec spec;
    spec.encoding = test::WavEncoding::float32;
    ASSERT_TRUE (test::writeWav (file, { left, right }, spec));

    auto analyzer = std::make_shared<RecordingAnalyzer> ("rec");
    AnalysisPass pass;
    pass.addAnalyzer (analyzer);
    TrackRecord record;
    ASSERT_TRUE (pass.run (file, record, 4096));

    // The analyzers and the digest see 0.0 where the file held a non-finite sample.
    auto cleanLeft = left, cleanRight = right;
    // The analyzers and the digest see these exact zeros in place of the four bad samples.
    cleanLeft[20] = cleanLeft[5000] = 0.0f;
    cleanRight[10] = cleanRight[9999] = 0.0f;
    const Channels clean = { cleanLeft, cleanRight };
    EXPECT_EQ (analyzer->seen, clean);
    EXPECT_EQ (record.file.md5Pcm, referenceMd5 (clean));
    EXPECT_EQ (analyzer->finaliseCalls, 1);

    const auto* count = record.find ("non_finite_samples");
    ASSERT_NE (count, nullptr);
    // Counts samples, not frames: two in each channel make 4.
    EXPECT_EQ (count->value, 4.0);
    EXPECT_EQ (count->unit, "");
    EXPECT_EQ (count->status, Status::fail);

    // The issue stands at the earliest frame holding a non-finite sample in any channel.
    ASSERT_EQ (record.issues.size(), 1u);
    const auto& issue = record.issues[0];
    EXPECT_EQ (issue.type, IssueType::other);
    EXPECT_EQ (issue.severity, Severity::critical);
    EXPECT_EQ (issue.confidence, 1.0f);
    // A point issue: start and end are both frame 10 in seconds, the earliest bad frame in any
    // channel.
    EXPECT_DOUBLE_EQ (issue.startSec, 10.0 / 48000.0);
    EXPECT_DOUBLE_EQ (issue.endSec, 10.0 / 48000.0);
    EXPECT_EQ (issue.note, "non-finite (NaN/Inf) samples: 4 - this file is corrupt and must not be delivered");
}

// Where the first non-finite sample is reported, whichever channel and block holds it.
TEST_F (AnalysisPassTest, FirstNonFiniteFrameIsTheEarliestOverAllChannels)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> bad; // (channel, frame)
        int64_t expected;
    };
    // With 8192 frames in 4096-frame blocks, frame 4095 lies in the first block and frame 5000 in
    // the second. So the earliest frame wins, not the earliest channel or block order alone.
    const std::vector<Case> cases = {
        { "later channel, earlier frame", { { 0, 500 }, { 1, 10 } }, 10 },
        { "third channel only", { { 2, 4000 } }, 4000 },
        { "first block wins over an earlier channel in a later block", { { 0, 5000 }, { 2, 4095 } }, 4095 },
        { "same frame in two channels", { { 1, 77 }, { 2, 77 } }, 77 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Three identical sine channels, so only the placed infinities differ.
        Channels channels (3, test::sine (440.0, 48000.0, 8192, -6.0));
        for (auto [channel, frame] : c.bad)
            channels[(size_t) channel][(size_t) frame] = std::numeric_limits<float>::infinity();
        const auto file = dir.file ("nonfinite-order.wav");
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::float32;
        ASSERT_TRUE (test::writeWav (file, channels, spec));

        AnalysisPass pass;
        pass.addAnalyzer (std::make_shared<RecordingAnalyzer> ("rec"));
        TrackRecord record;
        ASSERT_TRUE (pass.run (file, record, 4096));
        ASSERT_EQ (record.issues.size(), 1u);
        EXPECT_DOUBLE_EQ (record.issues[0].startSec, (double) c.expected / 48000.0);
    }
}

// Hashing polls the cancel request too: a run cancelled before its first block reads no audio.
TEST_F (AnalysisPassTest, CancelDuringHashingEndsTheRunBeforeAnyAudio)
{
    const auto file = dir.file ("hash-cancel.wav");
    ASSERT_TRUE (test::writeWav (file, stereoProgramme (200000)));

    auto analyzer = std::make_shared<RecordingAnalyzer> ("rec");
    AnalysisPass pass;
    pass.addAnalyzer (analyzer);
    TrackRecord record;
    int polls = 0, progressCalls = 0;
    EXPECT_FALSE (pass.run (
        file, record, 4096, [&] (float) { ++progressCalls; }, [&] { return ++polls >= 2; }));
    EXPECT_TRUE (record.file.sha256.isEmpty());
    EXPECT_TRUE (record.issues.empty());
    EXPECT_EQ (analyzer->prepareCalls, 0);
    EXPECT_TRUE (analyzer->blocks.empty());
    EXPECT_EQ (progressCalls, 0);
    EXPECT_EQ (pass.getError(), "cancelled");
}

// A file that declares no frame holds no audio: a decode failure like a file that is not audio,
// never a 0:00 record that could pass.
TEST_F (AnalysisPassTest, FileWithoutAudioIsADecodeFailure)
{
    const auto file = dir.file ("empty-data.wav");
    // One channel holding no samples, so the header declares zero frames.
    ASSERT_TRUE (test::writeWav (file, { std::vector<float>() }));

    // Even an analyzer asking for a second reading receives no call.
    auto analyzer = std::make_shared<RecordingAnalyzer> ("rec", nullptr, true);
    AnalysisPass pass;
    pass.addAnalyzer (analyzer);
    TrackRecord record;
    int progressCalls = 0;
    EXPECT_FALSE (pass.run (file, record, 0, [&] (float) { ++progressCalls; }));

    EXPECT_TRUE (pass.getError().contains ("empty-data.wav")) << pass.getError();
    EXPECT_TRUE (pass.getError().contains ("no audio")) << pass.getError();
    EXPECT_TRUE (record.measurements.empty());
    EXPECT_TRUE (record.file.path.isEmpty());
    EXPECT_EQ (progressCalls, 0);
    EXPECT_EQ (analyzer->prepareCalls, 0);
    EXPECT_EQ (analyzer->finaliseCalls, 0);
}

TEST_F (AnalysisPassTest, SecondReadingGoesOnlyToAnalyzersThatAskForIt)
{
    const auto file = dir.file ("second.wav");
    ASSERT_TRUE (test::writeWav (file, stereoProgramme (9000)));

    auto log = std::make_shared<EventLog>();
    auto plain = std::make_shared<RecordingAnalyzer> ("plain", log);
    auto twice = std::make_shared<RecordingAnalyzer> ("twice", log, true);
    AnalysisPass pass;
    pass.addAnalyzer (plain);
    pass.addAnalyzer (twice);
    TrackRecord record;
    ASSERT_TRUE (pass.run (file, record, 4000));

    // The second reading runs after all first-pass blocks and before any finalise, and only for
    // "twice".
    const EventLog expected = { "plain.prepare", "twice.prepare",
                                "plain.process@0", "twice.process@0",
                                "plain.process@4000", "twice.process@4000",
                                "plain.process@8000", "twice.process@8000",
                                "twice.second@0", "twice.second@4000", "twice.second@8000",
                                "plain.finalise", "twice.finalise" };
    EXPECT_EQ (*log, expected);
    // 9000 frames in 4000-frame blocks: 0, 4000 and 8000, the last of 1000 frames.
    EXPECT_EQ (twice->secondBlocks, expectedBlocks (9000, 4000));
}

TEST_F (AnalysisPassTest, DerivedMetricsFollowTheAnalyzersResults)
{
    const auto file = dir.file ("derived.wav");
    ASSERT_TRUE (test::writeWav (file, stereoProgramme (2000)));

    AnalysisPass pass;
    pass.addAnalyzer (std::make_shared<FixedLevelsAnalyzer>());
    TrackRecord record;
    ASSERT_TRUE (pass.run (file, record));
    ASSERT_NE (record.find ("plr"), nullptr);
    EXPECT_DOUBLE_EQ (record.find ("plr")->value, 9.75);
    ASSERT_NE (record.find ("crest_factor"), nullptr);
    EXPECT_DOUBLE_EQ (record.find ("crest_factor")->value, 12.0);
    // The derived metrics come after every analyzer's results, crest_factor last.
    EXPECT_EQ (record.measurements.back().id, "crest_factor");
}

TEST (AnalyzerSet, EveryCallBuildsNewAnalyzersWithDistinctNames)
{
    const auto a = AnalyzerSet::standard();
    const auto b = AnalyzerSet::standard();
    ASSERT_EQ (a.size(), b.size());
    std::set<std::string> names;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_NE (a[i], nullptr);
        // Each call to standard() makes new instances, so the pointers differ while the names
        // match in the same order.
        EXPECT_NE (a[i], b[i]);
        EXPECT_STREQ (a[i]->name(), b[i]->name());
        EXPECT_GT (std::strlen (a[i]->name()), 0u);
        names.insert (a[i]->name());
    }
    // Every name is non-empty and occurs once across the set.
    EXPECT_EQ (names.size(), a.size());
}

// The standard set runs in its fixed order; a full run over a known signal gives the
// measurements every view relies on: a 1 kHz stereo sine at -23 dBFS reads -23 LUFS
// (EBU Tech 3341), its sample peak is -23 dBFS and its RMS 3.01 dB lower.
TEST (AnalyzerSet, StandardSetAnalysesAKnownSignal)
{
    const char* order[] = { "peak", "rms", "dc", "loudness", "clipping", "dynamics", "correlation", "silence",
                            "overview", "bitdepth", "spectrum", "artifacts", "hum", "noisefloor", "tempo", "key" };
    const auto set = AnalyzerSet::standard();
    ASSERT_EQ (set.size(), std::size (order));
    for (size_t i = 0; i < set.size(); ++i)
        EXPECT_STREQ (set[i]->name(), order[i]) << "position " << i;

    test::TempDir dir;
    const auto file = dir.file ("tone.wav");
    // 20 seconds, 960000 frames.
    const auto tone = test::sine (1000.0, 48000.0, 48000 * 20, -23.0);
    test::WavSpec spec;
    spec.encoding = test::WavEncoding::float32;
    ASSERT_TRUE (test::writeWav (file, { tone, tone }, spec));

    AnalysisPass pass;
    for (auto& analyzer : set)
        pass.addAnalyzer (analyzer);
    TrackRecord record;
    ASSERT_TRUE (pass.run (file, record, 65536));

    auto value = [&] (const char* id) {
        const auto* m = record.find (id);
        EXPECT_NE (m, nullptr) << id;
        return m != nullptr ? m->value : std::numeric_limits<double>::quiet_NaN();
    };
    EXPECT_NEAR (value ("lufs_i"), -23.0, 0.1);
    EXPECT_NEAR (value ("sample_peak_dbfs"), -23.0, 0.01);
    // A sine's RMS is 3.01 dB below its peak: -23 - 3.01 = -26.01.
    EXPECT_NEAR (value ("rms_dbfs"), -26.01, 0.02);
    // plr is the true peak minus the integrated loudness, to rounding error.
    EXPECT_NEAR (value ("plr"), value ("true_peak_dbtp") - value ("lufs_i"), 1e-9);
    // The crest factor is the sample peak minus the RMS, about 3.01 dB for a sine.
    EXPECT_NEAR (value ("crest_factor"), 3.01, 0.05);
    // Each 65536-frame block is cut into 100 ms pieces and a shorter last one: 14 values per
    // full block at 48 kHz, then 9 for the last 42496 frames.
    EXPECT_EQ (record.momentaryLufs.size(), 14u * 14u + 9u);
}

// The lowest rates: below the lowest rate every analyzer and its libraries work at (at 16 and
// 17 Hz the loudness library corrupts the heap), the file is refused with a reason naming its
// rate; from there on the whole standard set analyses it, in large and in tiny blocks.
TEST (AnalyzerSet, LowestRatesAreRefusedByRateOrAnalysedInFull)
{
    struct Case
    {
        double rate;
        bool analysed;
    };
    // 16 and 17 Hz must be refused; 18 and 20 Hz must be analysed in full.
    const std::vector<Case> cases = { { 16.0, false }, { 17.0, false }, { 18.0, true }, { 20.0, true } };

    test::TempDir dir;
    for (const auto& c : cases)
    {
        for (const int channels : { 1, 2, 6 })
        {
            const auto name = juce::String (c.rate, 0) + "-hz-" + juce::String (channels) + ".wav";
            SCOPED_TRACE (name);
            const auto file = dir.file (name);
            // Forty seconds at the rate plus 3 frames, for example 723 frames at 18 Hz. A
            // 65536-frame block takes the whole file in one piece, while 7-frame blocks split it
            // finely.
            const auto frames = (size_t) (c.rate * 40.0) + 3;
            std::vector<std::vector<float>> audio;
            for (int ch = 0; ch < channels; ++ch)
                audio.push_back (test::whiteNoise (frames, (uint32_t) ch + 1, -6.0));
            test::WavSpec spec;
            spec.sampleRate = c.rate;
            ASSERT_TRUE (test::writeWav (file, audio, spec));

            for (const int blockSize : { 65536, 7 })
            {
                AnalysisPass pass;
                for (auto& analyzer : AnalyzerSet::standard())
                    pass.addAnalyzer (analyzer);
                TrackRecord record;
                const bool ok = pass.run (file, record, blockSize);
                EXPECT_EQ (ok, c.analysed) << pass.getError();
                if (! c.analysed)
                {
                    // The error names the file's rate and the lowest rate accepted, and the record
                    // gets no measurement.
                    EXPECT_TRUE (pass.getError().contains ("sample rate of " + juce::String (c.rate, 0) + " Hz"))
                        << pass.getError();
                    EXPECT_TRUE (pass.getError().contains ("from 18 ")) << pass.getError();
                    EXPECT_TRUE (record.measurements.empty());
                    continue;
                }
                EXPECT_EQ (record.file.sampleRate, c.rate);
                EXPECT_EQ (record.file.lengthSamples, (int64_t) frames);
                // Each of these must be present and finite even at the lowest accepted rates,
                // including loudness, loudness range and the noise floor.
                for (const char* id : { "lufs_i", "true_peak_dbtp", "lra", "sample_peak_dbfs", "rms_dbfs",
                                        "max_rms_300ms_dbfs", "noise_floor_dbfs", "non_finite_samples" })
                {
                    const auto* m = record.find (id);
                    ASSERT_NE (m, nullptr) << id;
                    EXPECT_TRUE (std::isfinite (m->value)) << id;
                }
                EXPECT_FALSE (record.momentaryLufs.empty());
            }
        }
    }
}

} // namespace
} // namespace kst
