/*
 * Checks that FileLoader::createReader picks readers for WAV, AIFF, AIFF-C and FLAC files by
 * extension, in any letter case, and reports the right format name, channel count, length and
 * sample rate. It also checks that text under an audio extension, audio under an unknown extension
 * and a missing file all give no reader. A second test compares decoded float samples with the
 * ones written. Fixtures come from the test WAV writer, JUCE's AIFF and FLAC writers, and an
 * AIFF-C file built by hand.
 */
#include "io/FileLoader.h"

#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

namespace kst
{
namespace
{

// Two channels of 4800 frames (0.1 s at 48 kHz), shared by every fixture, so every expected stereo
// length is 4800.
std::vector<std::vector<float>> stereoSine()
{
    auto l = test::sine (1000.0, 48000.0, 4800, -6.0);
    auto r = test::sine (500.0, 48000.0, 4800, -12.0);
    return { l, r };
}

// JUCE's writers produce the AIFF and FLAC fixtures.
bool writeWithFormat (juce::AudioFormat& format, const juce::File& file, int bits)
{
    auto channels = stereoSine();
    // The file is deleted first, so a file left from an earlier run is not appended to.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    if (out == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (out.get(), 48000.0, 2, bits, {}, 0));
    if (writer == nullptr)
        return false;
    // The stream is released only once the writer exists; if createWriterFor fails, the unique_ptr
    // still deletes the stream.
    out.release(); // the writer owns the stream now
    const float* planes[] = { channels[0].data(), channels[1].data() };
    return writer->writeFromFloatArrays (planes, 2, (int) channels[0].size());
}

// AIFF-C with uncompressed big-endian PCM ("NONE"), built by hand: JUCE only writes plain AIFF.
juce::MemoryBlock makeAifc (int numFrames)
{
    auto be16 = [] (juce::MemoryOutputStream& o, int v) { o.writeShortBigEndian ((short) v); };
    auto be32 = [] (juce::MemoryOutputStream& o, int v) { o.writeIntBigEndian (v); };

    // The COMM body holds channels, frames, bits, rate, then the AIFF-C compression type and its
    // Pascal-string name: 2+4+2+10+4+1+14+1 = 38 bytes, an even size.
    juce::MemoryOutputStream comm;
    be16 (comm, 1);         // channels
    be32 (comm, numFrames); // frames
    be16 (comm, 16);        // bits
    // 48000 as an 80-bit IEEE extended float.
    const unsigned char rate[10] = { 0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0 };
    comm.write (rate, 10);
    comm.write ("NONE", 4);
    comm.writeByte (14);
    comm.write ("not compressed", 14);
    comm.writeByte (0); // pad to even length: count byte + 14 chars + pad

    juce::MemoryOutputStream ssnd;
    // The SSND body is 8 header bytes plus numFrames 16-bit samples alternating -1000 and 1000, so
    // 480 frames give 968 bytes.
    be32 (ssnd, 0); // offset
    be32 (ssnd, 0); // block size
    for (int i = 0; i < numFrames; ++i)
        be16 (ssnd, (i % 2) ? 1000 : -1000);

    // Each chunk is an id, a big-endian size and its body. The form body is the AIFC type followed
    // by the FVER, COMM and SSND chunks.
    juce::MemoryOutputStream form;
    form.write ("AIFC", 4);
    form.write ("FVER", 4);
    be32 (form, 4);
    be32 (form, (int) 0xA2805140);
    form.write ("COMM", 4);
    be32 (form, (int) comm.getDataSize());
    form.write (comm.getData(), comm.getDataSize());
    form.write ("SSND", 4);
    be32 (form, (int) ssnd.getDataSize());
    form.write (ssnd.getData(), ssnd.getDataSize());

    juce::MemoryOutputStream file;
    // The outer FORM size counts everything after the size field itself.
    file.write ("FORM", 4);
    be32 (file, (int) form.getDataSize());
    file.write (form.getData(), form.getDataSize());
    return { file.getData(), file.getDataSize() };
}

TEST (FileLoader, OpensByExtensionAndContent)
{
    test::TempDir dir;
    FileLoader loader;

    const auto wavBytes = test::makeWav (stereoSine());
    // The same WAV bytes under an upper-case extension and under .bwf must still open as "WAV
    // file".
    for (auto name : { "a.wav", "b.WAV", "c.bwf" })
        ASSERT_TRUE (dir.file (name).replaceWithData (wavBytes.getData(), wavBytes.getSize()));

    juce::AiffAudioFormat aiff;
    ASSERT_TRUE (writeWithFormat (aiff, dir.file ("d.aif"), 24));
    ASSERT_TRUE (writeWithFormat (aiff, dir.file ("e.aiff"), 16));
    // AIFF-C content under an .aif name must be reported as "AIFF file", with its 1 channel and
    // 480 frames.
    const auto aifc = makeAifc (480);
    ASSERT_TRUE (dir.file ("f.aif").replaceWithData (aifc.getData(), aifc.getSize()));
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (writeWithFormat (flac, dir.file ("g.flac"), 24));

    // Together with h.xyz, this shows that both the extension and the content are needed: text
    // named .wav fails, and valid WAV bytes named .xyz fail too.
    ASSERT_TRUE (dir.file ("text.wav").replaceWithText ("this is not audio at all, just text\n"));
    ASSERT_TRUE (dir.file ("h.xyz").replaceWithData (wavBytes.getData(), wavBytes.getSize()));

    struct Case
    {
        const char* name;
        bool opens;
        const char* format;
        int channels;
        juce::int64 frames;
    };
    const Case cases[] = {
        { "a.wav", true, "WAV file", 2, 4800 },
        { "b.WAV", true, "WAV file", 2, 4800 },
        { "c.bwf", true, "WAV file", 2, 4800 },
        { "d.aif", true, "AIFF file", 2, 4800 },
        { "e.aiff", true, "AIFF file", 2, 4800 },
        { "f.aif", true, "AIFF file", 1, 480 },
        { "g.flac", true, "FLAC file", 2, 4800 },
        { "text.wav", false, "", 0, 0 },
        { "h.xyz", false, "", 0, 0 },
        { "missing.wav", false, "", 0, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto reader = loader.createReader (dir.file (c.name));
        // ASSERT stops the whole test at the first case whose open result is wrong, so later
        // fields are never read from a missing reader.
        ASSERT_EQ (reader != nullptr, c.opens);
        if (reader == nullptr)
            continue;
        EXPECT_EQ (reader->getFormatName(), c.format);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_EQ (reader->lengthInSamples, c.frames);
        EXPECT_DOUBLE_EQ (reader->sampleRate, 48000.0);
    }
}

TEST (FileLoader, DecodesSamplesFaithfully)
{
    test::TempDir dir;
    auto channels = stereoSine();
    test::WavSpec spec;
    spec.encoding = test::WavEncoding::float32;
    // 32-bit float encoding avoids quantisation, so the decoded values can be compared exactly
    // with EXPECT_EQ.
    ASSERT_TRUE (test::writeWav (dir.file ("f.wav"), channels, spec));

    FileLoader loader;
    auto reader = loader.createReader (dir.file ("f.wav"));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> buffer (2, 4800);
    ASSERT_TRUE (reader->read (&buffer, 0, 4800, 0, true, true));
    // A step of 97 checks 50 frames spread over the file (0, 97, ..., 4753).
    for (int i = 0; i < 4800; i += 97)
    {
        EXPECT_EQ (buffer.getSample (0, i), channels[0][(size_t) i]);
        EXPECT_EQ (buffer.getSample (1, i), channels[1][(size_t) i]);
    }
}

} // namespace
} // namespace kst
