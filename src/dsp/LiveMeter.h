#pragma once

#include "analysis/analyzers/TruePeakMeter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kst
{

/** One reading of the live meter. Levels are -100 when there is no reading. */
struct LiveMeterReading
{
    float momentary = -100.0f; ///< momentary loudness (400 ms), LUFS
    float shortTerm = -100.0f; ///< short-term loudness (3 s), LUFS
    float truePeakL = -100.0f; ///< decaying true peak, dBTP
    float truePeakR = -100.0f;
    float samplePeakL = -100.0f; ///< decaying sample peak, dBFS
    float samplePeakR = -100.0f;
    float correlation = 0.0f; ///< stereo correlation, -1 to +1 (0 for silence)
};

/** Real-time programme meter: momentary and short-term loudness (ITU-R BS.1770), decaying true
    peaks (TruePeakMeter, within EBU Tech 3341's tolerance) and sample peaks of the left and
    right channels (falling 20 dB in 1.5 s) and the stereo correlation (150 ms averages).

    Threads: prepare(), release() and process() are called from the audio device's prepare,
    release and render call-backs, never at the same time. process() allocates nothing, takes no
    lock and never waits. snapshot() may run on any thread while process() runs: each published
    value is an individual relaxed atomic, so a reading may mix two consecutive blocks but never
    holds a torn value. The only way another thread influences the meter is `resetRequested`.

    Non-finite input samples (NaN, infinity) are metered as 0 so that one bad sample cannot poison
    the loudness filters or the averages for the rest of the stream. */
class LiveMeter
{
public:
    LiveMeter();
    ~LiveMeter();

    /** (Re)creates the meter for a stream. A rate not above 0 is taken as 48000 for the
        ballistics; the loudness state gets the rate as given, rounded. Fewer than 2 channels
        meter as one; blocks are fed to the loudness state in runs of at most max(maxBlock, 32)
        frames, so blocks of any length are accepted. A rate below 16 Hz or above 2822400 Hz, or
        more than 64 channels, leaves the meter without a state: process() then does nothing.
        Clears the averages and peaks; the published reading and a pending reset are kept. */
    void prepare (double sampleRate, int numChannels, int maxBlock);

    /** Destroys the loudness state; process() does nothing until the next prepare(). The
        published reading keeps its last values. */
    void release();

    /** Meters one block of `numSamples` frames. `channels` holds `numChannels` pointers; the
        first is left, the second right (a single channel meters as both). Does nothing for an
        empty block or without a state. Audio thread. */
    void process (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** The published reading. Any thread, no lock. */
    LiveMeterReading snapshot() const noexcept;

    /** Set to true to restart the peaks and correlation averages with the next processed block
        (on load, compare switch, seek). The loudness windows are kept. process() clears it. */
    std::atomic<bool> resetRequested { false };

private:
    struct LoudnessState;

    void clearBallistics() noexcept;
    bool feed (const float* const* channels, int numChannels, int start, int numFrames) noexcept;
    /** Feeds frames to the true-peak meters; their largest values for left and right. */
    std::pair<float, float> addTruePeaks (const float* const* channels, int numChannels, int start,
                                          int numFrames) noexcept;
    void publish() noexcept;

    std::unique_ptr<LoudnessState> state;
    int32_t stateChannels = 0;
    int32_t chunkSize = 512;
    int32_t truePeakLatency = 13;
    std::vector<float> interleaved;
    TruePeakMeter truePeakMeters[2]; ///< state channels 0 and 1

    double msL = 0.0, msR = 0.0, msLR = 0.0;
    float truePeakL = 0.0f, truePeakR = 0.0f, samplePeakL = 0.0f, samplePeakR = 0.0f;

    double smoothing = 0.0;
    float releasePerSample = 0.9999f;

    struct PublishedReading
    {
        std::atomic<float> momentary { -100.0f };
        std::atomic<float> shortTerm { -100.0f };
        std::atomic<float> truePeakL { -100.0f };
        std::atomic<float> truePeakR { -100.0f };
        std::atomic<float> samplePeakL { -100.0f };
        std::atomic<float> samplePeakR { -100.0f };
        std::atomic<float> correlation { 0.0f };
    };
    PublishedReading published;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveMeter)
};

} // namespace kst
