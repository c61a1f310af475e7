/*
 * Builds the waveform overview. process() folds each frame's six extremes into the open 1024-frame
 * bucket. closeBucket() appends the bucket to the six parallel lists and resets it. finalise()
 * closes a partial bucket and condenses the lists through resample() into the record's three
 * arrays. Each closed bucket adds one value to all six lists, so an index names the same bucket in
 * each.
 */
#include "analysis/analyzers/OverviewAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"

#include <algorithm>

namespace kst
{

namespace
{
constexpr int bucketFrames = 1024;
// Indexes bucket, frame and lists alike; the loops that merge frames also use the enumerators as
// plain size_t values.
enum Extreme : size_t
{
    allMin,
    firstMin,
    secondMin,
    allMax,
    firstMax,
    secondMax
};
} // namespace

void OverviewAnalyzer::prepare (double sampleRate, int numChannels)
{
    juce::ignoreUnused (sampleRate);
    channelCount = numChannels < 2 ? 1 : numChannels;
    framesInBucket = 0;
    bucket.fill (0.0f);
    for (auto& list : lists)
        list.clear();
}

void OverviewAnalyzer::closeBucket()
{
    for (size_t e = 0; e < bucket.size(); ++e)
        lists[e].push_back (bucket[e]);
    bucket.fill (0.0f);
    framesInBucket = 0;
}

void OverviewAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    levels::forEachFrame (block, channelCount, [this] (const levels::FrameView& view, int i) {
        const int k = view.numChannels;
        // Every extreme starts at 0, so a mono view leaves both second-channel extremes at 0.
        std::array<float, 6> frame {};
        if (k >= 1)
        {
            const float x0 = view.sample (0, i);
            frame[firstMin] = std::min (x0, 0.0f);
            frame[firstMax] = std::max (x0, 0.0f);
        }
        if (k >= 2)
        {
            const float x1 = view.sample (1, i);
            frame[secondMin] = std::min (x1, 0.0f);
            frame[secondMax] = std::max (x1, 0.0f);
        }
        for (int c = 0; c < k; ++c)
        {
            const float x = view.sample (c, i);
            frame[allMin] = std::min (frame[allMin], x);
            frame[allMax] = std::max (frame[allMax], x);
        }

        if (framesInBucket == 0)
        {
            // The first frame of a bucket is copied in rather than merged.
            bucket = frame;
        }
        else
        {
            for (size_t e : { allMin, firstMin, secondMin })
                bucket[e] = std::min (bucket[e], frame[e]);
            for (size_t e : { allMax, firstMax, secondMax })
                bucket[e] = std::max (bucket[e], frame[e]);
        }

        // The bucket closes on exactly its 1024th frame.
        if (++framesInBucket >= bucketFrames)
            closeBucket();
    });
}

void OverviewAnalyzer::resample (const std::vector<float>& minima, const std::vector<float>& maxima, int pairLimit,
                                 std::vector<float>& out)
{
    out.clear();
    // If the lists differ in length, only the shorter length is used.
    const auto n = static_cast<int64_t> (std::min (minima.size(), maxima.size()));
    if (n == 0 || pairLimit < 1)
        return;

    const int64_t m = std::min (n, static_cast<int64_t> (pairLimit));
    out.reserve (static_cast<size_t> (2 * m));
    for (int64_t p = 0; p < m; ++p)
    {
        // With n = 5000 and m = 2048, run 0 is buckets [0, 2) and run 1 is [2, 4), so runs hold 2
        // or 3 buckets. When n is at most pairLimit, each run is one bucket. The max() keeps every
        // run at least one bucket long.
        const auto begin = static_cast<size_t> (n * p / m);
        const auto end = std::max (static_cast<size_t> (n * (p + 1) / m), begin + 1);
        float lo = minima[begin];
        float hi = maxima[begin];
        for (size_t b = begin + 1; b < end; ++b)
        {
            lo = std::min (lo, minima[b]);
            hi = std::max (hi, maxima[b]);
        }
        out.push_back (lo);
        out.push_back (hi);
    }
}

void OverviewAnalyzer::finalise (TrackRecord& record)
{
    // A partial bucket of any length becomes the last bucket.
    if (framesInBucket >= 1)
        closeBucket();

    resample (lists[allMin], lists[allMax], maxPairs, record.overview);
    resample (lists[firstMin], lists[firstMax], maxPairs, record.overviewL);
    if (channelCount < 2)
        record.overviewR.clear();
    else
        resample (lists[secondMin], lists[secondMax], maxPairs, record.overviewR);
}

} // namespace kst
