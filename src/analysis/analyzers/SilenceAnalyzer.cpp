/*
 * Measures leading and trailing silence, an abrupt end and fade-in/out from per-frame peaks (the
 * largest absolute sample across channels). prepare() resets every counter and buffer, so it must
 * run before the first process() of each file. process() feeds each frame's peak into three
 * running records: the first and last loud frame indices, a ring of the latest 5 ms of peaks, and
 * a 100 ms block-peak envelope. finalise() flushes the partial envelope block and turns those
 * records into the track measurements and an optional warning issue.
 */
#include "analysis/analyzers/SilenceAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"
#include "model/MeasurementIds.h"

#include <algorithm>
#include <cmath>

namespace kst
{

namespace
{
constexpr double endWindowSec = 0.005;
constexpr double envelopeBlockSec = 0.1;
constexpr size_t fadeWindowBlocks = 20; // 2 s of envelope
constexpr double fadeRatio = 0.3;       // about -10.5 dB

// Rounds rate × seconds to whole frames and never returns less than 1, so the ring and the
// envelope block are never empty; at 48000 Hz, 0.005 s gives 240 frames and 0.1 s gives 4800.
int lengthForRate (double sampleRate, double seconds)
{
    const int n = levels::roundToInt (sampleRate * seconds);
    return n < 2 ? 1 : n;
}
} // namespace

void SilenceAnalyzer::prepare (double rate, int numChannels)
{
    sampleRate = levels::usableRate (rate);
    channelCount = numChannels < 2 ? 1 : numChannels;
    silenceThreshold = 1.0e-4;
    levelThreshold = 0.03162277660168379;
    firstLoudFrame = -1;
    lastLoudFrame = -1;
    framesCounted = 0;
    endRing.assign (static_cast<size_t> (lengthForRate (sampleRate, endWindowSec)), 0.0f);
    ringPosition = 0;
    envelopeBlockLength = lengthForRate (sampleRate, envelopeBlockSec);
    runningBlockPeak = 0.0f;
    framesInBlock = 0;
    envelope.clear();
}

void SilenceAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    const float silence = static_cast<float> (silenceThreshold);
    const int ringLength = static_cast<int> (endRing.size());

    levels::forEachFrame (block, channelCount, [&] (const levels::FrameView& view, int i) {
        float peak = 0.0f;
        for (int c = 0; c < view.numChannels; ++c)
            peak = std::max (peak, std::abs (view.sample (c, i)));

        if (peak > silence)
        {
            // The index is absolute, so head and tail silence are measured from the frame
            // numbering that the caller passes as startSample.
            const int64_t frame = startSample + i;
            if (firstLoudFrame < 0)
                firstLoudFrame = frame;
            lastLoudFrame = frame;
        }

        // The ring overwrites its oldest entry each frame; slots not yet written keep the 0 from
        // prepare(), so a file shorter than 5 ms still gets the maximum over what it holds.
        endRing[static_cast<size_t> (ringPosition)] = peak;
        if (++ringPosition == ringLength)
            ringPosition = 0;

        runningBlockPeak = std::max (runningBlockPeak, peak);
        // The block counters persist across process() calls, so a 100 ms envelope block can span
        // two audio blocks.
        if (++framesInBlock >= envelopeBlockLength)
        {
            envelope.push_back (runningBlockPeak);
            runningBlockPeak = 0.0f;
            framesInBlock = 0;
        }
    });
    framesCounted += block.getNumSamples();
}

void SilenceAnalyzer::finalise (TrackRecord& record)
{
    // Flushes the final partial block, so the last fraction of 100 ms still takes part in the
    // fade-out test.
    if (framesInBlock >= 1)
    {
        envelope.push_back (runningBlockPeak);
        runningBlockPeak = 0.0f;
        framesInBlock = 0;
    }

    const auto frames = static_cast<double> (framesCounted);
    const double head = static_cast<double> (firstLoudFrame >= 0 ? firstLoudFrame : framesCounted) / sampleRate;
    // Example at 48000 Hz: 48000 frames with the last loud frame at 23999 leave 48000 − 1 − 23999
    // = 24000 frames, a 0.5 s tail.
    const double tail = (lastLoudFrame >= 0 ? frames - 1.0 - static_cast<double> (lastLoudFrame) : frames) / sampleRate;
    record.set (ids::headSilence, head > 0.0 ? head : 0.0, "s");
    record.set (ids::tailSilence, tail > 0.0 ? tail : 0.0, "s");

    // The ring holds only the latest frames, so this is the loudest peak of the final 5 ms.
    const float endLevel = endRing.empty() ? 0.0f : *std::max_element (endRing.begin(), endRing.end());
    const float level = static_cast<float> (levelThreshold);
    const bool abrupt = endLevel > level;
    record.set ("abrupt_end", abrupt ? 1.0 : 0.0, "");

    if (abrupt)
    {
        Issue issue;
        issue.type = IssueType::other;
        issue.endSec = frames / sampleRate;
        // For a file shorter than 5 ms, the issue starts at 0 rather than at a negative time.
        issue.startSec = std::max (0.0, issue.endSec - endWindowSec);
        issue.severity = Severity::warning;
        issue.confidence = 1.0f;
        // endLevel exceeds levelThreshold here, so it is positive and the logarithm is finite.
        issue.note = "abrupt end: " + juce::String (20.0 * std::log10 (static_cast<double> (endLevel)), 2) + " dBFS in final 5 ms";
        record.issues.push_back (issue);
    }

    const float silence = static_cast<float> (silenceThreshold);
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    const auto first = std::find_if (envelope.begin(), envelope.end(), [silence] (float v) { return v > silence; });
    if (first != envelope.end())
    {
        // The first audible block against the loudest block of the two seconds from it.
        const auto i = static_cast<size_t> (first - envelope.begin());
        // The fade-in window is block i plus up to 19 following blocks, shortened where the
        // envelope ends.
        const size_t inEnd = std::min (envelope.size(), i + fadeWindowBlocks);
        const float inMax = *std::max_element (envelope.begin() + static_cast<std::ptrdiff_t> (i),
                                               envelope.begin() + static_cast<std::ptrdiff_t> (inEnd));
        // Example: envelope values of 0.01, then 0.2, then 0.5; inMax 0.5 exceeds 0.0316 and 0.01
        // is below 0.3 × 0.5 = 0.15, so fadeIn becomes 1.
        if (inMax > level && envelope[i] < static_cast<float> (fadeRatio * inMax))
            fadeIn = 1.0;

        // The last audible block against the loudest block of the two seconds up to it.
        size_t j = envelope.size() - 1;
        while (! (envelope[j] > silence))
            --j; // stops at i at the latest
        // The fade-out window covers the 20 blocks ending at j, or starts at 0 when j < 19; for
        // example, j = 25 gives blocks 6..25.
        const size_t outBegin = j >= fadeWindowBlocks - 1 ? j - (fadeWindowBlocks - 1) : 0;
        const float outMax = *std::max_element (envelope.begin() + static_cast<std::ptrdiff_t> (outBegin),
                                                envelope.begin() + static_cast<std::ptrdiff_t> (j + 1));
        if (outMax > level && envelope[j] < static_cast<float> (fadeRatio * outMax))
            fadeOut = 1.0;
    }
    record.set ("fade_in", fadeIn, "");
    record.set ("fade_out", fadeOut, "");
}

} // namespace kst
