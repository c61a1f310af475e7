/*
 * Finds runs of same-sign samples at or above the clip threshold, channel by channel. prepare()
 * must run first, since it sizes and zeroes every per-channel vector and counter. process()
 * extends or closes each channel's open run across blocks. registerRun() counts a closed run and
 * makes an issue while fewer than maxRunIssues are held. finalise() closes runs still open at the
 * end, adds one overflow note if needed, and writes the counts and issues to the record.
 */
#include "analysis/analyzers/ClippingAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kst
{
namespace
{

juce::String channelName (int32_t channel)
{
    if (channel == 0)
        return "L";
    if (channel == 1)
        return "R";
    // Other channels are numbered from 1, so channel 4 gives "ch5". The value is widened to 64
    // bits first so adding 1 to the largest int32 cannot overflow.
    return "ch" + juce::String (static_cast<int64_t> (channel) + 1);
}

} // namespace

void ClippingAnalyzer::prepare (double newSampleRate, int numChannels)
{
    sampleRate = levels::usableRate (newSampleRate);
    channelCount = std::max (numChannels, 0);
    threshold = clipThreshold;
    runLength.assign (static_cast<size_t> (channelCount), 0);
    runStart.assign (static_cast<size_t> (channelCount), 0);
    runNegative.assign (static_cast<size_t> (channelCount), false);
    runCount = 0;
    longestRun = 0;
    issues.clear();
    // Room for maxRunIssues plus the one overflow note finalise() may append.
    issues.reserve (static_cast<size_t> (maxRunIssues) + 1);
}

void ClippingAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    levels::forEachChannel (block, channelCount, [this, startSample] (int c, const float* data, int frames) {
        auto& length = runLength[static_cast<size_t> (c)];
        auto& start = runStart[static_cast<size_t> (c)];
        // The sign is copied into a local because vector<bool> gives no plain reference; it is
        // written back after the loop. length and start are true references.
        bool negative = runNegative[static_cast<size_t> (c)];

        for (int i = 0; i < frames; ++i)
        {
            const float x = levels::finiteOrZero (data[i]);
            const float magnitude = std::abs (x);
            if (static_cast<double> (magnitude) >= threshold)
            {
                // A run holds one sign: a waveform swinging between the two rails (a tone at a
                // quarter of the rate sampled near its peaks) is not held at the clip level.
                const bool isNegative = x < 0.0f;
                // Example: +1.0, +1.0, +1.0, -1.0 books a 3-sample positive run at the sign change
                // and opens a negative run of length 1.
                if (length > 0 && isNegative != negative)
                {
                    if (length >= minRunLength)
                        registerRun (c, start, length);
                    length = 0;
                }
                if (length == 0)
                {
                    start = startSample + i;
                    negative = isNegative;
                }
                // Saturate rather than overflow on a file that stays at full scale for hours.
                if (length < std::numeric_limits<int32_t>::max())
                    ++length;
            }
            else
            {
                if (length >= minRunLength)
                    registerRun (c, start, length);
                length = 0;
            }
        }
        runNegative[static_cast<size_t> (c)] = negative;
    });
}

void ClippingAnalyzer::registerRun (int32_t channel, int64_t startFrame, int32_t length)
{
    ++runCount;
    longestRun = std::max (longestRun, length);

    // Runs past the cap still raise runCount and longestRun; only their issue is dropped.
    if (static_cast<int> (issues.size()) >= maxRunIssues)
        return;

    Issue issue;
    issue.type = IssueType::clippedRun;
    issue.startSec = static_cast<double> (startFrame) / sampleRate;
    issue.endSec = static_cast<double> (startFrame + length) / sampleRate;
    // Example: a 10-sample run is a warning and an 11-sample run is critical. endSec lies one
    // sample past the last clipped sample.
    issue.severity = length < criticalRunLength ? Severity::warning : Severity::critical;
    issue.confidence = 1.0f;
    issue.note = "clipped run in " + channelName (channel) + ": " + juce::String (length)
                 + " consecutive samples at/above -0.05 dBFS";
    issues.push_back (std::move (issue));
}

void ClippingAnalyzer::finalise (TrackRecord& record)
{
    for (int32_t c = 0; c < channelCount; ++c)
    {
        auto& length = runLength[static_cast<size_t> (c)];
        if (length >= minRunLength)
            registerRun (c, runStart[static_cast<size_t> (c)], length);
        // Zeroing means a repeated finalise() does not book the same run twice.
        length = 0;
    }

    const auto held = static_cast<int32_t> (issues.size());
    // held > 0 keeps issues.back() valid. Because of the cap, runCount exceeds held only once 200
    // issues exist. Example: 205 runs give "5 further clipped runs not shown as markers" at the
    // 200th run's end time.
    if (runCount > held && held > 0)
    {
        const double at = issues.back().endSec;
        Issue overflow;
        overflow.type = IssueType::other;
        overflow.startSec = at;
        overflow.endSec = at;
        overflow.severity = Severity::info;
        overflow.confidence = 1.0f;
        overflow.note = juce::String (runCount - held) + " further clipped runs not shown as markers";
        issues.push_back (std::move (overflow));
    }

    record.set ("clipped_run_count", static_cast<double> (runCount), "");
    record.set ("clipped_run_longest_samples", static_cast<double> (longestRun), "samples");
    // Issues follow booking order, so runs from different channels interleave by when each closed,
    // not by start time.
    record.issues.insert (record.issues.end(), issues.begin(), issues.end());
}

} // namespace kst
