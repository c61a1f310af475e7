/*
 * Checks that FfmpegAudioFormat readers, each opened on its own thread, decode the same samples as
 * one full read on the main thread. The fixture has the ffmpeg tool encode one stereo float WAV
 * into an AAC file and an MP3 file. The test first reads each file whole as a reference. Four
 * threads then open fresh readers and compare 2000-frame reads at random starts against that
 * reference, counting every failed open, failed read and mismatch in one atomic that must end at
 * zero.
 */
#include "io/FfmpegAudioFormat.h"

#include "FfmpegTestSupport.h"
#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace kst
{
namespace
{

using test::openWithFormat;
using test::readAll;

// The decoder on several threads at once (also run under ThreadSanitizer with the other
// worker-thread tests).
class FfmpegThreads : public ::testing::Test
{
protected:
    // Writes the shared source WAV only on the first call, so both encodes in a test start from
    // the same signal. A failed write or encode is recorded as a non-fatal expectation, and the
    // path is returned anyway.
    juce::File make (const juce::String& name, const juce::String& codecArgs)
    {
        const auto source = dir.file ("source.wav");
        if (! source.existsAsFile())
        {
            test::WavSpec spec;
            spec.encoding = test::WavEncoding::float32;
            // 52800 frames at 48 kHz is 1.1 s. The two channels differ in frequency and level, so
            // swapped channels would fail the comparison.
            EXPECT_TRUE (test::writeWav (source, { test::sine (1000.0, 48000.0, 52800, -6.0), test::sine (440.0, 48000.0, 52800, -12.0) }, spec));
        }
        auto file = dir.file (name);
        EXPECT_TRUE (test::encode (source, file, codecArgs));
        return file;
    }

    test::TempDir dir;
};

// Readers of their own on several threads at once, each reading at random positions.
TEST_F (FfmpegThreads, ReadersWorkOnSeveralThreadsAtOnce)
{
    const auto file = make ("threads.m4a", "-c:a aac -aac_pns 0");
    const auto mp3 = make ("threads.mp3", "-c:a libmp3lame");

    std::vector<juce::AudioBuffer<float>> fulls;
    for (auto& f : { file, mp3 })
    {
        auto reader = openWithFormat (f);
        ASSERT_NE (reader, nullptr);
        bool ok = false;
        fulls.push_back (readAll (*reader, ok));
        ASSERT_TRUE (ok);
    }

    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t] {
            // Threads 0 and 2 read the AAC file and threads 1 and 3 read the MP3, so each file has
            // two readers at once.
            const int which = t % 2;
            auto reader = openWithFormat (which == 0 ? file : mp3);
            if (reader == nullptr)
            {
                ++failures;
                return;
            }
            // A fixed seed for each thread keeps the positions the same from run to run while
            // making them differ between threads.
            std::mt19937 rng ((uint32_t) (100 + t));
            const auto& full = fulls[(size_t) which];
            for (int i = 0; i < 30; ++i)
            {
                // The start lies between 0 and length minus 2001, so a 2000-frame read never
                // passes the end. The file must be longer than 2000 frames for this subtraction to
                // work.
                const int start = (int) (rng() % (uint32_t) (full.getNumSamples() - 2000));
                juce::AudioBuffer<float> part (2, 2000);
                if (! reader->read (&part, 0, 2000, start, true, true))
                {
                    ++failures;
                    continue;
                }
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < 2000; ++k)
                        if (part.getSample (ch, k) != full.getSample (ch, start + k))
                        {
                            ++failures;
                            // Setting ch to 2 before the break also ends the outer loop, so a
                            // mismatching read counts only once.
                            ch = 2;
                            break;
                        }
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ (failures.load(), 0);
}

} // namespace
} // namespace kst
