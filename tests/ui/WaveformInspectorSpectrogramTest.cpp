#include "ui/SpectrogramColumn.h"
#include "ui/SpectrogramRenderer.h"
#include "ui/SpectrogramWorker.h"
#include "ui/Tokens.h"

#include "MessagePump.h"
#include "Signals.h"
#include "UiTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace kst::ui
{
namespace
{

constexpr int frames = SpectrogramColumn::fftSize;

// A 1 kHz sine lies 85.33 bins up at 48 kHz (11.72 Hz per bin); on a bin centre a sine of peak
// 0.1 reads 0.1 / 2 x 4096 / 1024 = 0.2 (-14 dB). Row 114 (1008 Hz) reads bin 86, 0.67 of a bin
// away, where the Hann main lobe keeps 0.747 of it: -16.5 dB, level 0.816. Row 115 (981 Hz)
// reads bin 84, 1.33 bins away (0.265 of it): -25.5 dB, level 0.717. The rows at multiples of
// 32 lie far outside the main lobe, where the window's side lobes are below -90 dB.
TEST (SpectrogramColumn, OneKilohertzAtMinus20DbfsHasItsKnownAnswer)
{
    SpectrogramColumn column (48000.0);
    const auto signal = test::sine (1000.0, 48000.0, frames, -20.0);
    const auto levels = column.compute (signal.data());

    const auto brightest = std::max_element (levels.begin(), levels.end()) - levels.begin();
    EXPECT_EQ (brightest, 114);
    EXPECT_NEAR (levels[114], 0.816f, 0.005f);
    EXPECT_NEAR (levels[115], 0.717f, 0.005f);
    for (const size_t row : { 0u, 32u, 64u, 96u, 128u, 160u, 192u, 224u })
    {
        SCOPED_TRACE (row);
        EXPECT_EQ (levels[row], 0.0f);
    }
}

// A full-scale sine on a bin centre reads 2 (+6 dB) before clamping: the top of the scale.
TEST (SpectrogramColumn, FullScaleSineSaturates)
{
    SpectrogramColumn column (48000.0);
    const double binCentre = 48000.0 / frames * 128.0; // 1500 Hz
    const auto signal = test::sine (binCentre, 48000.0, frames, 0.0);
    const auto levels = column.compute (signal.data());
    EXPECT_EQ (*std::max_element (levels.begin(), levels.end()), 1.0f);
}

TEST (SpectrogramColumn, RowsRunFromNyquistDownTo20Hz)
{
    SpectrogramColumn column (48000.0);
    EXPECT_EQ (column.binOfRow (0), 2047); // 24 kHz would be bin 2048, the last kept is 2047
    EXPECT_EQ (column.binOfRow (255), 2);  // 20 Hz / 24 kHz x 2048 = 1.7
    for (int r = 1; r < SpectrogramColumn::rows; ++r)
        EXPECT_LE (column.binOfRow (r), column.binOfRow (r - 1));

    // A sample rate that is not positive cannot order the rows; 48 kHz stands in for it.
    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        SpectrogramColumn fallback (rate);
        EXPECT_EQ (fallback.binOfRow (0), 2047);
        EXPECT_EQ (fallback.binOfRow (255), 2);
    }
}

TEST (SpectrogramColumn, SilenceAndNonFiniteSamplesReadZero)
{
    SpectrogramColumn column (44100.0);
    std::vector<float> signal (frames, 0.0f);
    for (const auto level : column.compute (signal.data()))
        EXPECT_EQ (level, 0.0f);

    signal[100] = std::numeric_limits<float>::quiet_NaN();
    for (const auto level : column.compute (signal.data()))
        EXPECT_EQ (level, 0.0f);
}

TEST (SpectrogramColours, RunFromBackgroundThroughWarnToWhite)
{
    EXPECT_EQ (spectrogram::colourOf (0.0f), tokens::bg);
    EXPECT_EQ (spectrogram::colourOf (0.85f), tokens::bg.interpolatedWith (tokens::warn, 0.7225f));
    // The framework's 8-bit interpolation stops one step short of white.
    EXPECT_LE (test::channelDistance (spectrogram::colourOf (1.0f), juce::Colours::white), 1);
    EXPECT_EQ (spectrogram::colourOf (std::numeric_limits<float>::quiet_NaN()), tokens::bg);
}

//==============================================================================
/** An in-memory float reader: channel ch holds signal[ch]; reads whose start lies at or
    beyond `failFrom` fail without touching the destination, as a decoder error does. */
class MemoryReader : public juce::AudioFormatReader
{
public:
    MemoryReader (std::vector<std::vector<float>> channelData, double rate, juce::int64 failFromFrame)
        : juce::AudioFormatReader (nullptr, "memory"), data (std::move (channelData)), failFrom (failFromFrame)
    {
        sampleRate = rate;
        numChannels = static_cast<unsigned int> (data.size());
        lengthInSamples = data.empty() ? 0 : static_cast<juce::int64> (data[0].size());
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        ++reads;
        if (startSampleInFile >= failFrom)
            return false;
        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            auto* dest = reinterpret_cast<float*> (destChannels[ch]);
            if (dest == nullptr)
                continue;
            for (int i = 0; i < numSamples; ++i)
            {
                const auto frame = startSampleInFile + i;
                const auto& src = data[static_cast<size_t> (std::min (ch, static_cast<int> (data.size()) - 1))];
                dest[startOffsetInDestBuffer + i] = frame < static_cast<juce::int64> (src.size())
                                                        ? src[static_cast<size_t> (frame)]
                                                        : 0.0f;
            }
        }
        return true;
    }

    int reads = 0;

private:
    std::vector<std::vector<float>> data;
    juce::int64 failFrom;
};

constexpr juce::int64 never = std::numeric_limits<juce::int64>::max();

/** The largest channel distance from black (the level-0 colour) in a column. */
int columnBrightness (const juce::Image& image, int x)
{
    int most = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        most = std::max (most, test::channelDistance (image.getPixelAt (x, y), spectrogram::colourOf (0.0f)));
    return most;
}

TEST (SpectrogramRender, ColumnsFollowTheFileAndMatchTheColumnComputation)
{
    // Ten seconds: silence in the first half, a 1 kHz tone in the second.
    auto signal = test::sine (1000.0, 48000.0, 480000, -20.0);
    std::fill (signal.begin(), signal.begin() + 240000, 0.0f);
    MemoryReader reader ({ signal, signal }, 48000.0, never);

    const auto image = spectrogram::render (reader, {});
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1024);
    EXPECT_EQ (image.getHeight(), 256);

    EXPECT_EQ (columnBrightness (image, 100), 0);
    // Column 900 starts at frame floor(900 / 1024 x 480000) = 421875.
    SpectrogramColumn column (48000.0);
    const auto levels = column.compute (signal.data() + 421875);
    for (int r = 0; r < 256; ++r)
        EXPECT_EQ (image.getPixelAt (900, r), spectrogram::colourOf (levels[static_cast<size_t> (r)])) << r;
}

// The last columns of a file read its final 4096 frames; a file shorter than that is read
// from 0 with zeros after its end.
TEST (SpectrogramRender, ShortFilesAreReadFromTheStartWithZerosAfter)
{
    const auto signal = test::sine (1000.0, 48000.0, 1000, 0.0);
    MemoryReader reader ({ signal }, 48000.0, never);
    const auto image = spectrogram::render (reader, {});
    ASSERT_TRUE (image.isValid());
    EXPECT_GT (columnBrightness (image, 0), 0);
    EXPECT_EQ (image.getPixelAt (1023, 114), image.getPixelAt (0, 114));
}

// A decoder error on the second half must show silence there, not the last good column again.
TEST (SpectrogramRender, FailedReadsShowNothingRatherThanTheColumnBefore)
{
    const auto signal = test::sine (1000.0, 48000.0, 480000, 0.0);
    MemoryReader reader ({ signal }, 48000.0, 240000);

    const auto image = spectrogram::render (reader, {});
    ASSERT_TRUE (image.isValid());
    EXPECT_GT (columnBrightness (image, 500), 100);
    for (const int x : { 513, 700, 1023 })
    {
        SCOPED_TRACE (x);
        EXPECT_EQ (columnBrightness (image, x), 0);
    }
}

TEST (SpectrogramRender, ReaderWithoutChannelsGivesNoImage)
{
    MemoryReader reader ({}, 48000.0, never);
    EXPECT_FALSE (spectrogram::render (reader, {}).isValid());
    EXPECT_EQ (reader.reads, 0);
}

TEST (SpectrogramRender, StaleJobStopsAtTheNextColumn)
{
    const auto signal = test::sine (1000.0, 48000.0, 48000, -20.0);

    {
        MemoryReader reader ({ signal }, 48000.0, never);
        EXPECT_FALSE (spectrogram::render (reader, [] { return true; }).isValid());
        EXPECT_EQ (reader.reads, 0);
    }
    {
        MemoryReader reader ({ signal }, 48000.0, never);
        int asked = 0;
        EXPECT_FALSE (spectrogram::render (reader, [&asked] { return ++asked > 10; }).isValid());
        EXPECT_LE (reader.reads, 10);
    }
}

//==============================================================================
// The render thread's owner.

/** Runs the message loop until everything posted before this call has been dispatched. */
void dispatchEverythingPosted()
{
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    while (! reached)
        juce::dispatchNextMessageOnSystemQueue (false);
}

juce::Image smallImage()
{
    return juce::Image (juce::Image::RGB, 4, 4, true);
}

/** A render that says it started, then runs until it is stopped and returns an image all the
    same (a render that misses the stop at its last column). */
struct GatedRender
{
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<bool>> returned = std::make_shared<std::atomic<bool>> (false);

    SpectrogramWorker::Render function() const
    {
        return [s = started, r = returned] (const SpectrogramWorker::StaleCheck& isStale) {
            s->store (true);
            while (! isStale())
                std::this_thread::yield();
            r->store (true);
            return smallImage();
        };
    }

    void waitUntilStarted() const
    {
        while (! started->load())
            std::this_thread::yield();
    }
};

// Whatever stops a render (the owner's destruction, stop(), a newer start()), the render's
// thread has ended when the call returns, and nothing the render produced is delivered, whether
// the stop came while it ran or after it had posted its image.
TEST (SpectrogramWorker, StoppingJoinsTheRenderAndDropsItsImage)
{
    enum class Stop
    {
        destroy,
        stop,
        restart
    };
    const struct
    {
        const char* name;
        Stop how;
        bool afterPosting;
    } cases[] = {
        { "destroyed while rendering", Stop::destroy, false },
        { "stopped while rendering", Stop::stop, false },
        { "restarted while rendering", Stop::restart, false },
        { "destroyed with the image posted", Stop::destroy, true },
        { "stopped with the image posted", Stop::stop, true },
        { "restarted with the image posted", Stop::restart, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (SpectrogramWorker::runningThreads(), 0);
        int firstDelivered = 0;
        int secondDelivered = 0;
        auto worker = std::make_unique<SpectrogramWorker>();
        GatedRender gated;
        auto returned = gated.returned;

        if (c.afterPosting)
        {
            ASSERT_TRUE (worker->start ([returned] (const SpectrogramWorker::StaleCheck&) {
                returned->store (true);
                return smallImage(); },
                                        [&firstDelivered] (const juce::Image&) { ++firstDelivered; }));
            // The thread ends after posting; the image waits on the message queue.
            while (SpectrogramWorker::runningThreads() > 0)
                std::this_thread::yield();
        }
        else
        {
            ASSERT_TRUE (worker->start (gated.function(), [&firstDelivered] (const juce::Image&) { ++firstDelivered; }));
            gated.waitUntilStarted();
        }

        switch (c.how)
        {
        case Stop::destroy:
            worker.reset();
            break;
        case Stop::stop:
            worker->stop();
            break;
        case Stop::restart:
            ASSERT_TRUE (worker->start ([] (const SpectrogramWorker::StaleCheck&) { return smallImage(); },
                                        [&secondDelivered] (const juce::Image&) { ++secondDelivered; }));
            break;
        }

        EXPECT_TRUE (returned->load());
        if (c.how == Stop::restart)
        {
            while (SpectrogramWorker::runningThreads() > 0) // the second render runs to its end
                std::this_thread::yield();
        }
        EXPECT_EQ (SpectrogramWorker::runningThreads(), 0);
        dispatchEverythingPosted();
        EXPECT_EQ (firstDelivered, 0);
        EXPECT_EQ (secondDelivered, c.how == Stop::restart ? 1 : 0);
        worker.reset();
    }
}

// A render that runs to its end delivers its image once, on the message thread; one that gives
// no image delivers nothing.
TEST (SpectrogramWorker, FinishedRenderDeliversItsImageOnce)
{
    for (const bool valid : { true, false })
    {
        SCOPED_TRACE (valid ? "an image" : "no image");
        SpectrogramWorker worker;
        int delivered = 0;
        bool onMessageThread = false;
        ASSERT_TRUE (worker.start ([valid] (const SpectrogramWorker::StaleCheck&) { return valid ? smallImage() : juce::Image(); },
                                   [&] (const juce::Image& image) {
                                       ++delivered;
                                       onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                                       EXPECT_EQ (image.getWidth(), 4);
                                   }));
        while (SpectrogramWorker::runningThreads() > 0)
            std::this_thread::yield();
        dispatchEverythingPosted();
        EXPECT_EQ (delivered, valid ? 1 : 0);
        EXPECT_EQ (onMessageThread, valid);
    }
}

} // namespace
} // namespace kst::ui
