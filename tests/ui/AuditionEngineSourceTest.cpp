#include "ui/AuditionEngineSource.h"
#include "io/CheckedFormatReader.h"

#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kst::ui
{
namespace
{

// A reader whose sample at frame i is i + 1 (so frame 0 is not silence), in float. Reads that
// touch a frame in [failFrom, failTo) write garbage and report failure, as a decoder does when
// a damaged packet cannot be decoded.
class CountingReader : public juce::AudioFormatReader
{
public:
    CountingReader (juce::int64 frames, juce::int64 failFromFrame = -1, juce::int64 failToFrame = -1)
        : juce::AudioFormatReader (nullptr, "counting"), failFrom (failFromFrame), failTo (failToFrame)
    {
        sampleRate = 48000.0;
        bitsPerSample = 32;
        lengthInSamples = frames;
        numChannels = 2;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        const bool fails = failFrom >= 0 && startSampleInFile < failTo && startSampleInFile + numSamples > failFrom;
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;
            auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
            for (int i = 0; i < numSamples; ++i)
            {
                const auto frame = startSampleInFile + i;
                dest[i] = fails ? 123.0f : (frame < lengthInSamples ? static_cast<float> (frame + 1) : 0.0f);
            }
        }
        return ! fails;
    }

private:
    juce::int64 failFrom, failTo;
};

std::vector<float> readBlock (AuditionEngineSource& source, int frames)
{
    juce::AudioBuffer<float> buffer (2, frames + 4);
    buffer.clear();
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 2, frames));
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);          // nothing written before the region
    EXPECT_EQ (buffer.getSample (1, frames + 3), 0.0f); // nor after it
    std::vector<float> left (buffer.getReadPointer (0, 2), buffer.getReadPointer (0, 2) + frames);
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ (buffer.getSample (1, 2 + i), left[static_cast<size_t> (i)]) << "right differs at " << i;
    return left;
}

std::vector<float> counting (std::initializer_list<int> frames)
{
    std::vector<float> values;
    for (int f : frames)
        values.push_back (f < 0 ? 0.0f : static_cast<float> (f + 1));
    return values;
}

TEST (AuditionEngineSource, PlaysOnAndStopsAtTheEnd)
{
    AuditionEngineSource source (std::make_unique<CountingReader> (6));
    EXPECT_EQ (source.getTotalLength(), 6);
    source.setNextReadPosition (2);
    EXPECT_EQ (readBlock (source, 3), counting ({ 2, 3, 4 }));
    EXPECT_EQ (readBlock (source, 3), counting ({ 5, -1, -1 })); // silence past the end
    EXPECT_EQ (source.getNextReadPosition(), 8);
}

// The framework's reader source reads past the end of a file shorter than the block; every
// wrap must restart at frame 0.
TEST (AuditionEngineSource, LoopingWrapsAsOftenAsTheBlockNeeds)
{
    AuditionEngineSource source (std::make_unique<CountingReader> (3));
    source.setLooping (true);
    EXPECT_TRUE (source.isLooping());
    source.setNextReadPosition (1);
    EXPECT_EQ (readBlock (source, 8), counting ({ 1, 2, 0, 1, 2, 0, 1, 2 }));
    EXPECT_EQ (source.getNextReadPosition(), 0);
    source.setNextReadPosition (7);
    EXPECT_EQ (source.getNextReadPosition(), 1);
    EXPECT_EQ (readBlock (source, 2), counting ({ 1, 2 }));
}

// A file without frames cannot loop (the wrap would divide by its length of 0): it stays a
// silent, non-looping source.
TEST (AuditionEngineSource, EmptyFileNeverLoops)
{
    AuditionEngineSource source (std::make_unique<CountingReader> (0));
    source.setLooping (true);
    EXPECT_FALSE (source.isLooping());
    EXPECT_EQ (readBlock (source, 5), counting ({ -1, -1, -1, -1, -1 }));
    EXPECT_EQ (source.getNextReadPosition(), 5);
}

// The engine's sources read files through the checked path: a header declaring 65535 channels
// is refused at open, and in a file cut off after its header the frames that are there play
// while a read reaching into the missing part plays as silence and counts as failed (the
// framework's WAV reader alone would report it as a successful read of zeros).
TEST (AuditionEngineSource, CheckedFileReaderRefusesHostileHeadersAndMissingAudio)
{
    test::TempDir dir;
    std::vector<float> ramp (1000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float> (i + 1) / 1024.0f;

    test::WavSpec manyChannels;
    manyChannels.declaredChannels = 65535;
    ASSERT_TRUE (test::writeWav (dir.file ("channels.wav"), { ramp }, manyChannels));
    juce::String error;
    EXPECT_EQ (CheckedFormatReader::open (dir.file ("channels.wav"), &error), nullptr);
    EXPECT_TRUE (error.contains ("channels.wav") && error.contains ("65535 channels")) << error;

    test::WavSpec cutShort;
    cutShort.encoding = test::WavEncoding::float32;
    cutShort.truncateBytes = 2000; // the last 500 frames
    ASSERT_TRUE (test::writeWav (dir.file ("cut.wav"), { ramp }, cutShort));
    auto reader = CheckedFormatReader::open (dir.file ("cut.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 1000);
    EXPECT_FALSE (reader->reachesDeclaredEnd());
    EXPECT_TRUE (reader->getError().contains ("cut.wav")) << reader->getError();

    AuditionEngineSource source (std::move (reader));
    source.setNextReadPosition (10);
    EXPECT_EQ (readBlock (source, 3), (std::vector<float> { ramp[10], ramp[11], ramp[12] }));
    EXPECT_EQ (source.getFailedReads(), 0);
    source.setNextReadPosition (498);
    EXPECT_EQ (readBlock (source, 4), (std::vector<float> (4, 0.0f)));
    EXPECT_EQ (source.getFailedReads(), 1);
    EXPECT_EQ (readBlock (source, 4), (std::vector<float> (4, 0.0f)));
    EXPECT_EQ (source.getFailedReads(), 2);
    source.setNextReadPosition (496); // the reader recovers for frames that are there
    EXPECT_EQ (readBlock (source, 2), (std::vector<float> { ramp[496], ramp[497] }));
}

// A read the reader reports as failed plays as silence, never as what the buffer held.
TEST (AuditionEngineSource, FailedReadsGiveSilence)
{
    struct Case
    {
        const char* name;
        bool loop;
        juce::int64 start;
        int frames;
        std::vector<float> expected;
        int failures;
    };
    const std::vector<Case> cases {
        { "whole block fails", false, 4, 3, counting ({ -1, -1, -1 }), 1 },
        { "before the damage", false, 0, 3, counting ({ 0, 1, 2 }), 0 },
        // Looping reads in two runs: only the run that touches the damage is silenced.
        { "looping run fails", true, 4, 8, counting ({ -1, -1, -1, -1, -1, -1, 0, 1 }), 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AuditionEngineSource source (std::make_unique<CountingReader> (10, 5, 6));
        source.setLooping (c.loop);
        source.setNextReadPosition (c.start);
        EXPECT_EQ (readBlock (source, c.frames), c.expected);
        EXPECT_EQ (source.getFailedReads(), c.failures);
    }
}

} // namespace
} // namespace kst::ui
