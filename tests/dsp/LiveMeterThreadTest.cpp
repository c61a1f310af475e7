#include "dsp/LiveMeter.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using kst::LiveMeter;
namespace sig = kst::test;

// One thread meters blocks while another reads snapshots and requests resets, as the audio and
// message threads do. Every value read must be a value the meter can publish (run under
// ThreadSanitizer in CI). The metering thread keeps going until the reader has taken its
// snapshots, and the reader reads only while metering is under way, so every read overlaps
// processing however the two threads are scheduled.
TEST (LiveMeter, SnapshotsAndResetsWhileProcessing)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int minBlocks = 600;
    constexpr int minReads = 200;

    LiveMeter meter;
    meter.prepare (rate, 2, blockSize);
    const auto left = sig::whiteNoise (static_cast<size_t> (blockSize) * 16, 7u, -6.0);
    const auto right = sig::sine (440.0, rate, static_cast<size_t> (blockSize) * 16, -6.0);

    std::atomic<bool> started { false };
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    std::thread audio ([&] {
        started = true;
        for (int b = 0; b < minBlocks || reads.load() < minReads; ++b)
        {
            const size_t offset = static_cast<size_t> ((b % 16) * blockSize);
            const float* channels[2] = { left.data() + offset, right.data() + offset };
            meter.process (channels, 2, blockSize);
        }
        done = true;
    });

    while (! started.load())
        std::this_thread::yield();

    bool allValid = true;
    while (! done.load())
    {
        const auto r = meter.snapshot();
        for (float v : { r.momentary, r.shortTerm, r.truePeakL, r.truePeakR, r.samplePeakL, r.samplePeakR })
            allValid = allValid && std::isfinite (v) && v <= 1.0f && v >= -200.0f;
        allValid = allValid && r.correlation >= -1.0f && r.correlation <= 1.0f;
        if (++reads % 8 == 0)
            meter.resetRequested = true;
        std::this_thread::yield();
    }
    audio.join();

    EXPECT_TRUE (allValid);
    const auto r = meter.snapshot();
    EXPECT_NEAR (r.samplePeakR, -6.0f, 0.1f);
    EXPECT_NEAR (r.samplePeakL, -6.0f, 0.5f);
}

} // namespace
