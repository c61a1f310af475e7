/*
 * Tests of CheckedAudioReader on WAV files written into a temporary folder for each test. The
 * first test sweeps channel counts and sample rates around the limits the reader accepts, and
 * checks that a refusal leaves zero channels and zero length. The second cuts the tail off a tone
 * and checks three things: reads reaching the missing bytes fail, the reader still works
 * afterwards, and reads past the declared length give zeros.
 */
#include "io/CheckedAudioReader.h"

#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kst
{
namespace
{

class CheckedAudioReaderTest : public ::testing::Test
{
protected:
    test::TempDir dir;
};

// What may be opened at all: channel counts and rates at and beyond the limits.
TEST_F (CheckedAudioReaderTest, RefusesHeadersNoDeliveryFormatCarries)
{
    struct Case
    {
        const char* name;
        int64_t channels;
        double rate;
        bool opens;
    };
    // The cases bracket each limit: 64 channels open and 65 do not, 2822400 Hz opens and one hertz
    // more does not, 18 Hz opens and 17 Hz does not.
    const std::vector<Case> cases = {
        { "mono.wav", 1, 48000.0, true },
        { "64-channels.wav", 64, 48000.0, true },
        { "65-channels.wav", 65, 48000.0, false },
        { "65535-channels.wav", 65535, 48000.0, false },
        { "top-rate.wav", 2, 2822400.0, true },
        { "above-top-rate.wav", 2, 2822401.0, false },
        { "20-hz.wav", 2, 20.0, true },
        { "18-hz.wav", 2, 18.0, true },
        { "17-hz.wav", 2, 17.0, false },
        { "16-hz.wav", 2, 16.0, false },
        { "15-hz.wav", 2, 15.0, false },
        { "4-ghz.wav", 2, 4.0e9, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::pcm16;
        spec.sampleRate = c.rate;
        // The header's channel count is set apart from the single noise channel handed to
        // writeWav.
        spec.declaredChannels = c.channels;
        const auto file = dir.file (c.name);
        ASSERT_TRUE (test::writeWav (file, { test::whiteNoise (65536, 1, -6.0) }, spec));

        CheckedAudioReader reader;
        EXPECT_EQ (reader.open (file), c.opens);
        EXPECT_EQ (reader.isOpen(), c.opens);
        if (c.opens)
        {
            EXPECT_TRUE (reader.getError().isEmpty());
            EXPECT_EQ (reader.getNumChannels(), (int) c.channels);
            EXPECT_EQ (reader.getSampleRate(), c.rate);
        }
        else
        {
            // A refusal names the file first, quoted and followed by a colon, as in
            // "65-channels.wav": then the reason.
            EXPECT_TRUE (reader.getError().startsWith (juce::String ("\"") + c.name + "\": ")) << reader.getError();
            EXPECT_EQ (reader.getNumChannels(), 0);
            EXPECT_EQ (reader.getLengthInSamples(), 0);
        }
    }

    CheckedAudioReader reader;
    // A missing file and a file of plain text both fail, with the file name in the error.
    EXPECT_FALSE (reader.open (dir.file ("missing.wav")));
    EXPECT_TRUE (reader.getError().contains ("missing.wav")) << reader.getError();
    ASSERT_TRUE (dir.file ("notes.wav").replaceWithText ("not audio"));
    EXPECT_FALSE (reader.open (dir.file ("notes.wav")));
    EXPECT_TRUE (reader.getError().contains ("notes.wav")) << reader.getError();
}

// Reads inside the declared length succeed only with audio from the file; beyond it is silence.
TEST_F (CheckedAudioReaderTest, MissingAudioIsAFailedReadNeverSilence)
{
    const auto tone = test::sine (1000.0, 48000.0, 10000, -6.0);
    test::WavSpec cut;
    cut.encoding = test::WavEncoding::pcm16;
    // At 16-bit mono, 2000 bytes are 1000 frames, so the header declares 10000 frames but only
    // frames 0 to 8999 are present.
    cut.truncateBytes = 2000; // the last 1000 frames are gone
    const auto file = dir.file ("cut.wav");
    ASSERT_TRUE (test::writeWav (file, { tone }, cut));

    CheckedAudioReader reader;
    ASSERT_TRUE (reader.open (file));
    EXPECT_EQ (reader.getLengthInSamples(), 10000);

    // The buffer is filled with 7.0 so that any sample the reader leaves untouched is visible.
    std::vector<float> buffer (4000, 7.0f);
    float* channels[] = { buffer.data() };

    EXPECT_TRUE (reader.read (channels, 1, 0, 4000));
    EXPECT_TRUE (reader.getError().isEmpty());
    EXPECT_NEAR (buffer[100], tone[100], 1.0e-4);

    // Frames 8000 to 9999 run past frame 8999, the last one present.
    EXPECT_FALSE (reader.read (channels, 1, 8000, 2000)); // reaches into the missing part
    EXPECT_TRUE (reader.getError().startsWith ("\"cut.wav\": ")) << reader.getError();

    // A failed read does not break the reader.
    EXPECT_TRUE (reader.read (channels, 1, 1000, 1000));
    EXPECT_NEAR (buffer[0], tone[1000], 1.0e-4);

    // Past the length: zeros, and no failure.
    std::fill (buffer.begin(), buffer.end(), 7.0f);
    EXPECT_TRUE (reader.read (channels, 1, 10000, 500));
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (buffer[(size_t) i], 0.0f) << i;

    EXPECT_FALSE (reader.read (channels, 1, -1, 10));
}

} // namespace
} // namespace kst
