/*
 * Slides a window of per-frame mean squares over the whole stream and records the largest window
 * mean, which finalise writes in dBFS. A ring buffer holds the last windowLength frame values, and
 * a running sum of it is updated as each frame enters, so every step costs the same whatever the
 * window size. The state carries across process calls, so windows span block boundaries; prepare
 * sizes and clears it.
 */
#include "analysis/analyzers/DynamicsAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"

#include <algorithm>

namespace kst
{

void DynamicsAnalyzer::prepare (double sampleRate, int numChannels)
{
    // Zero, one or a negative count all become 1.
    channelCount = numChannels < 2 ? 1 : numChannels;
    // E.g. 48000 Hz gives 14400 frames and 44100 Hz gives 13230.
    windowLength = levels::roundToInt (0.3 * levels::usableRate (sampleRate));
    // Any length below 2, including 0 or negative, becomes 1, so the ring is never empty.
    if (windowLength < 2)
        windowLength = 1;
    ring.assign (static_cast<size_t> (windowLength), 0.0f);
    writePosition = 0;
    framesInRing = 0;
    runningSum = 0.0;
    maximum = 0.0;
}

void DynamicsAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    levels::forEachFrame (block, channelCount, [this] (const levels::FrameView& view, int i) {
        const double frame = view.meanSquare (i);

        // The ring keeps single precision; the sum adds and later removes exactly that value.
        const float stored = static_cast<float> (frame);
        auto& slot = ring[static_cast<size_t> (writePosition)];
        // Subtracting the value being overwritten (0 while the ring fills) keeps runningSum equal
        // to the sum of the ring.
        runningSum -= static_cast<double> (slot);
        runningSum += static_cast<double> (stored);
        slot = stored;

        if (++writePosition == windowLength)
            writePosition = 0;
        if (framesInRing < windowLength)
            ++framesInRing;

        // Only full windows count: a stream shorter than windowLength frames leaves maximum at 0,
        // which finalise writes as -200.
        if (framesInRing == windowLength)
            maximum = std::max (maximum, runningSum / windowLength);
    });
}

void DynamicsAnalyzer::finalise (TrackRecord& record)
{
    record.set ("max_rms_300ms_dbfs", levels::powerToDb (maximum), "dBFS");
}

} // namespace kst
