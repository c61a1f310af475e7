#include "analysis/analyzers/ArtifactAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kst
{

namespace
{
constexpr int minimumClickWindow = 1024;
constexpr int minimumJudgedWindow = 256;
constexpr int minimumDropoutBlock = 16;
constexpr int dropoutContextBlocks = ArtifactAnalyzer::dropoutContextBlocks;
constexpr int levelRingLength = ArtifactAnalyzer::levelRingLength;
static_assert ((levelRingLength & (levelRingLength - 1)) == 0 && levelRingLength > 2 * dropoutContextBlocks + 1);
constexpr int minimumContextBlocks = 15;
constexpr int longestDropoutBlocks = 100;
constexpr double dropoutRatio = 0.05623413251903491; // -25 dB
constexpr double dropoutFloor = 0.001;               // -60 dBFS
constexpr size_t maxClickIssues = 500;
constexpr float isolationRatio = 3.162f; // 10 dB
constexpr double busyFraction = 0.15;

int atLeast (int value, int floor) noexcept
{
    return value <= floor ? floor : value;
}

/** The value that std::nth_element puts at index `k` of the first `n` values of `data`
    (0 <= k < n), without reordering `data`; `work` is scratch for two copies.

    A window's median and MAD are searched twice per channel every 200 ms, and a full
    nth_element spent most of the analyzer's time in mispredicted branches. Here a sorted
    sample of the values gives two pivots that most likely bracket the wanted rank; a pass that
    vectorises counts the values below and above them, a branch-free one keeps those between,
    and the search goes on in that much smaller set. The pivots only decide which values are
    looked at closely, so the result is exact: when the wanted rank is not between them, the
    remaining set is searched whole. With unordered values (NaN) the order statistic depends on how the search
    runs, so those windows take the plain nth_element on a copy. */
float kthSmallest (const float* data, int n, int k, std::vector<float>& work)
{
    constexpr int sampleSize = 128;
    constexpr int margin = 16;       // sample ranks each side of the expected one
    constexpr int smallEnough = 384; // below this, nth_element is cheap

    const auto size = static_cast<size_t> (n);
    if (work.size() < 2 * size)
        work.resize (2 * size);
    float* buffers[2] = { work.data(), work.data() + size };

    const float* source = data;
    int count = n;
    int rank = k;
    for (int level = 0; count > smallEnough; ++level)
    {
        std::array<float, sampleSize> sample; // every entry written below
        bool ordered = true;
        for (int s = 0; s < sampleSize; ++s)
        {
            const auto at = (static_cast<int64_t> (2 * s + 1) * count) / (2 * sampleSize);
            sample[static_cast<size_t> (s)] = source[at];
            ordered = ordered && ! std::isnan (sample[static_cast<size_t> (s)]);
        }
        if (! ordered)
            break;
        std::sort (sample.begin(), sample.end());

        const auto expected = static_cast<int> ((static_cast<int64_t> (rank) * sampleSize) / count);
        const float low = sample[static_cast<size_t> (std::max (expected - margin, 0))];
        const float high = sample[static_cast<size_t> (std::min (expected + margin, sampleSize - 1))];

        // Counted first, in a loop that vectorises; then the values between are kept.
        int below = 0, above = 0, unordered = 0;
        for (int i = 0; i < count; ++i)
        {
            const float x = source[i];
            below += static_cast<int> (x < low);
            above += static_cast<int> (x > high);
            unordered += static_cast<int> (x != x);
        }
        const int inside = count - below - above;
        if (unordered > 0 || rank < below || rank >= below + inside || inside == count)
            break; // NaN in the data, the rank outside the pivots, or no narrowing: search this set whole
        if (low == high)
            return low; // every value between equals the pivot

        float* kept = buffers[level % 2];
        int filled = 0;
        for (int i = 0; i < count; ++i)
        {
            const float x = source[i];
            kept[filled] = x;
            filled += static_cast<int> (x >= low) & static_cast<int> (x <= high);
        }
        source = kept;
        count = inside;
        rank -= below;
    }

    // The set left (the data itself, or a kept set) searched whole.
    float* rest = buffers[source == buffers[0] ? 0 : 1];
    if (source != rest)
        std::copy (source, source + count, rest);
    std::nth_element (rest, rest + rank, rest + count);
    return rest[rank];
}

juce::String channelLabel (const std::vector<int32_t>& channels)
{
    const bool left = std::find (channels.begin(), channels.end(), 0) != channels.end();
    const bool right = std::find (channels.begin(), channels.end(), 1) != channels.end();
    if (left && right)
        return "both channels";
    if (left)
        return "L";
    if (right)
        return "R";

    // Only channels beyond the first two: name them by number, counting from 1.
    juce::String label (channels.size() == 1 ? "channel " : "channels ");
    for (size_t i = 0; i < channels.size(); ++i)
        label << (i > 0 ? ", " : "") << juce::String (channels[i] + 1);
    return label;
}
} // namespace

void ArtifactAnalyzer::prepare (double rate, int numChannels)
{
    sampleRate = levels::usableRate (rate);
    channelCount = numChannels < 2 ? 1 : numChannels;

    clickWindowLength = atLeast (levels::roundToInt (sampleRate * 0.2), minimumClickWindow);
    dropoutBlockLength = atLeast (levels::roundToInt (sampleRate * 0.005), minimumDropoutBlock);

    // The click windows and the scratch grow as audio arrives (up to their lengths), so a
    // header claiming an absurd sample rate cannot make a short file allocate gigabytes.
    clickStates.assign (static_cast<size_t> (channelCount), ChannelState {});
    dropStates.assign (static_cast<size_t> (channelCount), DropChannel {});
    events.clear();
    dropouts.clear();
    deviations.clear();
    scratch.clear();
    samples.clear();
}

void ArtifactAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    levels::forEachChannel (block, channelCount, [this, startSample] (int c, const float* data, int n) {
        // The block's samples as counted, after the three before it (the residual's history).
        const auto needed = static_cast<size_t> (n) + 3;
        if (samples.size() < needed)
            samples.resize (needed);
        float* x = samples.data();

        auto& click = clickStates[static_cast<size_t> (c)];
        x[0] = click.x3;
        x[1] = click.x2;
        x[2] = click.x1;
        for (int i = 0; i < n; ++i)
            x[i + 3] = levels::finiteOrZero (data[i]);
        click.x3 = x[n];
        click.x2 = x[n + 1];
        click.x1 = x[n + 2];

        addClickResidual (c, x, n, startSample);
        addDropoutBlocks (c, x + 3, n);
    });
}

void ArtifactAnalyzer::addClickResidual (int channel, const float* x, int n, int64_t startSample)
{
    // Click residual: the third difference cancels smooth programme and leaves impulses.
    // Computed window piece by window piece, so the loop has no branch and vectorises.
    auto& click = clickStates[static_cast<size_t> (channel)];
    for (int i = 0; i < n;)
    {
        if (click.framesInWindow == 0)
            click.windowStart = startSample + i;
        const int m = std::min (n - i, clickWindowLength - click.framesInWindow);
        const auto filled = static_cast<size_t> (click.framesInWindow + m);
        if (click.window.size() < filled)
            click.window.resize (filled);

        float* out = click.window.data() + click.framesInWindow;
        const float* h = x + i; // h[j + 3] is sample i + j, h[j] the one three frames back
        for (int j = 0; j < m; ++j)
            out[j] = std::abs (h[j + 3] - 3.0f * h[j + 2] + 3.0f * h[j + 1] - h[j]);
        for (int j = 0; click.warmUp < 3 && j < m; ++j, ++click.warmUp)
            out[j] = 0.0f; // the history is not real yet

        click.framesInWindow += m;
        i += m;
        if (click.framesInWindow == clickWindowLength)
            processClickWindow (channel);
    }
}

void ArtifactAnalyzer::addDropoutBlocks (int channel, const float* x, int n)
{
    // Each block's sum of squares runs in frame order, as over a stored block; whole blocks go
    // four at a time, as four independent sums.
    auto& drop = dropStates[static_cast<size_t> (channel)];
    const int length = dropoutBlockLength;
    const auto addToRunningBlock = [&] (int frame) {
        const auto v = static_cast<double> (x[frame]);
        drop.blockSum += v * v;
        if (++drop.framesInBuffer == length)
            finishDropoutBlock (channel, drop.blockSum);
    };
    int i = 0;
    for (; i < n && drop.framesInBuffer > 0; ++i)
        addToRunningBlock (i);
    for (; n - i >= 4 * length; i += 4 * length)
    {
        const float* b = x + i;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int j = 0; j < length; ++j)
        {
            const auto v0 = static_cast<double> (b[j]);
            const auto v1 = static_cast<double> (b[j + length]);
            const auto v2 = static_cast<double> (b[j + 2 * length]);
            const auto v3 = static_cast<double> (b[j + 3 * length]);
            s0 += v0 * v0;
            s1 += v1 * v1;
            s2 += v2 * v2;
            s3 += v3 * v3;
        }
        finishDropoutBlock (channel, s0);
        finishDropoutBlock (channel, s1);
        finishDropoutBlock (channel, s2);
        finishDropoutBlock (channel, s3);
    }
    for (; i < n; ++i)
        addToRunningBlock (i);
}

void ArtifactAnalyzer::finishDropoutBlock (int channel, double sumOfSquares)
{
    auto& drop = dropStates[static_cast<size_t> (channel)];
    const auto index = drop.blocksDone++;
    drop.levels[static_cast<size_t> (index & (levelRingLength - 1))] = std::sqrt (sumOfSquares / dropoutBlockLength);
    drop.blockSum = 0.0;
    drop.framesInBuffer = 0;

    while (drop.nextBlock + dropoutContextBlocks < drop.blocksDone)
        evalDropoutCentre (channel, drop.nextBlock++);
}

size_t ArtifactAnalyzer::retainedBlockLevels() const noexcept
{
    // The levels a judgement can still read: from dropoutContextBlocks before the next block
    // to judge up to the last finished one.
    size_t total = 0;
    for (const auto& state : dropStates)
        total += static_cast<size_t> (state.blocksDone - std::max<int64_t> (state.nextBlock - dropoutContextBlocks, 0));
    return total;
}

void ArtifactAnalyzer::processClickWindow (int channel)
{
    auto& state = clickStates[static_cast<size_t> (channel)];
    const int n = state.framesInWindow;
    state.framesInWindow = 0;
    if (n < minimumJudgedWindow)
        return;

    const float* w = state.window.data();
    const auto half = static_cast<std::ptrdiff_t> (n / 2);

    if (deviations.size() < static_cast<size_t> (n))
        deviations.resize (static_cast<size_t> (n));
    const float median = kthSmallest (w, n, static_cast<int> (half), scratch);

    for (int i = 0; i < n; ++i)
        deviations[static_cast<size_t> (i)] = std::abs (w[i] - median);
    const float mad = std::max (kthSmallest (deviations.data(), n, static_cast<int> (half), scratch), 1.0e-5f);

    const float threshold = median + static_cast<float> (sensitivity * 2.5066) * mad;
    const float busyLevel = threshold / 2.0f;

    const int iso = atLeast (levels::roundToInt (sampleRate * 0.00025), 4);
    const int busyHalf = atLeast (levels::roundToInt (sampleRate * 0.001), 8);
    const int join = levels::roundToInt (sampleRate * 0.005);
    const int context = atLeast (join, 32);

    bool havePrevious = false;
    int64_t previousFrame = 0;
    std::ptrdiff_t current = -1; // index into events of the event being continued; -1 = none

    for (int i = 0; i < n; ++i)
    {
        if (! (w[i] > threshold))
            continue;

        const int64_t f = state.windowStart + i;
        const double excess = 20.0 * std::log10 (static_cast<double> (w[i]) / static_cast<double> (threshold));

        if (havePrevious && f - previousFrame <= join)
        {
            // Continues the previous candidate; passed over when that one was rejected.
            if (current >= 0)
                events[static_cast<size_t> (current)].excess = std::max (events[static_cast<size_t> (current)].excess, excess);
        }
        else
        {
            bool accepted = true;

            // Busy test: dense transients are programme, not a click.
            int busy = 0;
            for (int j = std::max (i - busyHalf, 0), end = std::min (i + busyHalf, n); j < end; ++j)
                if (w[j] > busyLevel)
                    ++busy;
            if (static_cast<double> (busy) / (2.0 * busyHalf) >= busyFraction)
                accepted = false;

            // Isolation test: the impulse must stand 10 dB above its surroundings.
            if (accepted)
            {
                float near = 0.0f, far = 0.0f;
                for (int j = std::max (i - context, 0), end = std::min (i + context, n); j < end; ++j)
                {
                    if (std::abs (j - i) <= iso)
                        near = std::max (near, w[j]);
                    else
                        far = std::max (far, w[j]);
                }
                if (near < isolationRatio * far)
                    accepted = false;
            }

            if (accepted)
            {
                events.push_back ({ f, excess });
                current = static_cast<std::ptrdiff_t> (events.size()) - 1;
            }
            else
            {
                current = -1;
            }
        }

        havePrevious = true;
        previousFrame = f;
    }
}

void ArtifactAnalyzer::evalDropoutCentre (int channel, int64_t block)
{
    auto& state = dropStates[static_cast<size_t> (channel)];
    const double rms = state.levels[static_cast<size_t> (block & (levelRingLength - 1))];
    const int64_t blockStart = block * dropoutBlockLength;

    if (state.openLength == 0)
    {
        // The median of the blocks before: the middle of the sorted context (the upper middle
        // of an even count).
        const int count = state.contextCount;
        const double reference = state.context[static_cast<size_t> (count / 2)];
        if (count >= minimumContextBlocks && reference > dropoutFloor && rms < dropoutRatio * reference)
        {
            state.openLength = 1;
            state.openStart = blockStart;
            state.openReference = reference;
        }
    }
    else if (rms < dropoutRatio * state.openReference)
    {
        ++state.openLength;
    }
    else
    {
        // The level is back; a long fall is a quiet passage, not a dropout.
        if (state.openLength <= longestDropoutBlocks)
            dropouts.push_back ({ state.openStart, blockStart, channel });
        state.openLength = 0;
    }

    // The context of the next block: this one joins, the one dropoutContextBlocks back leaves.
    auto* first = state.context.data();
    auto* last = first + state.contextCount;
    if (block >= dropoutContextBlocks)
    {
        const double leaving = state.levels[static_cast<size_t> ((block - dropoutContextBlocks) & (levelRingLength - 1))];
        auto* at = std::lower_bound (first, last, leaving);
        std::copy (at + 1, last, at);
        --last;
    }
    auto* at = std::upper_bound (first, last, rms);
    std::copy_backward (at, last, last + 1);
    *at = rms;
    state.contextCount = static_cast<int32_t> (last + 1 - first);
}

namespace
{
/** Click events less than the gap apart, as one span. */
struct ClickCluster
{
    int64_t first = 0;
    int64_t last = 0;
    int32_t count = 0;
    double strongest = 0.0;
};

/** Events of all channels within `joinFrames` of a joined event's first event, as one (the
    strongest excess kept); `events` sorted by frame. */
std::vector<ArtifactAnalyzer::Event> joinEvents (const std::vector<ArtifactAnalyzer::Event>& events, int64_t joinFrames)
{
    std::vector<ArtifactAnalyzer::Event> joined;
    for (const auto& e : events)
    {
        if (joined.empty() || e.frame - joined.back().frame > joinFrames)
            joined.push_back (e);
        else
            joined.back().excess = std::max (joined.back().excess, e.excess);
    }
    return joined;
}

/** Joined events less than `gap` frames after the last of a span continue that span. */
std::vector<ClickCluster> clusterEvents (const std::vector<ArtifactAnalyzer::Event>& joined, int64_t gap)
{
    std::vector<ClickCluster> clusters;
    for (const auto& e : joined)
    {
        if (clusters.empty() || e.frame - clusters.back().last >= gap)
        {
            clusters.push_back ({ e.frame, e.frame, 1, e.excess });
        }
        else
        {
            auto& cluster = clusters.back();
            cluster.last = e.frame;
            ++cluster.count;
            cluster.strongest = std::max (cluster.strongest, e.excess);
        }
    }
    return clusters;
}

/** One click issue per span (at most maxClickIssues), then one issue counting the rest. */
void addClickIssues (const std::vector<ClickCluster>& clusters, double sampleRate, TrackRecord& record)
{
    const juce::String tail (" dB past the detection threshold (confidence score, not an audio level)");
    for (size_t i = 0; i < std::min (clusters.size(), maxClickIssues); ++i)
    {
        const auto& cluster = clusters[i];
        Issue issue;
        issue.type = IssueType::click;
        issue.startSec = static_cast<double> (cluster.first) / sampleRate;
        issue.endSec = static_cast<double> (cluster.last) / sampleRate;
        issue.severity = cluster.strongest > 12.0 ? Severity::critical : Severity::warning;
        issue.confidence = static_cast<float> (std::clamp (0.5 + cluster.strongest / 24.0, 0.5, 1.0));
        if (cluster.count == 1)
            issue.note = "suspected click - impulse " + juce::String (cluster.strongest, 1) + tail;
        else
            issue.note = juce::String (cluster.count) + " suspected clicks in this span - strongest "
                         + juce::String (cluster.strongest, 1) + tail;
        record.issues.push_back (issue);
    }

    if (clusters.size() > maxClickIssues)
    {
        Issue issue;
        issue.type = IssueType::other;
        issue.startSec = issue.endSec = static_cast<double> (clusters[maxClickIssues].first) / sampleRate;
        issue.severity = Severity::info;
        issue.confidence = 1.0f;
        issue.note = juce::String (static_cast<juce::int64> (clusters.size() - maxClickIssues))
                     + " further suspect spans not shown as markers";
        record.issues.push_back (issue);
    }
}

/** Dropouts of all channels that start within 20 ms of a group's end form one issue; returns
    the number of groups. `dropouts` sorted by start. */
int addDropoutIssues (const std::vector<ArtifactAnalyzer::Dropout>& dropouts, double sampleRate, TrackRecord& record)
{
    const int64_t groupGap = levels::roundToInt (sampleRate * 0.02);
    int groups = 0;
    for (size_t i = 0; i < dropouts.size();)
    {
        const int64_t start = dropouts[i].startFrame;
        int64_t end = dropouts[i].endFrame;
        std::vector<int32_t> channels { dropouts[i].channel };

        for (++i; i < dropouts.size() && dropouts[i].startFrame - end <= groupGap; ++i)
        {
            end = std::max (end, dropouts[i].endFrame);
            if (std::find (channels.begin(), channels.end(), dropouts[i].channel) == channels.end())
                channels.push_back (dropouts[i].channel);
        }
        std::sort (channels.begin(), channels.end());

        Issue issue;
        issue.type = IssueType::dropout;
        issue.startSec = static_cast<double> (start) / sampleRate;
        issue.endSec = static_cast<double> (end) / sampleRate;
        issue.severity = Severity::critical;
        issue.confidence = 0.9f;
        issue.note = "dropout in " + channelLabel (channels) + " - level collapses >25 dB for "
                     + juce::String (static_cast<double> (end - start) * 1000.0 / sampleRate, 1)
                     + " ms then recovers";
        record.issues.push_back (issue);
        ++groups;
    }
    return groups;
}
} // namespace

void ArtifactAnalyzer::finishPending()
{
    for (int c = 0; c < static_cast<int> (clickStates.size()); ++c)
        if (clickStates[static_cast<size_t> (c)].framesInWindow > 0)
            processClickWindow (c);

    for (int c = 0; c < static_cast<int> (dropStates.size()); ++c)
    {
        auto& state = dropStates[static_cast<size_t> (c)];
        while (state.nextBlock < state.blocksDone)
            evalDropoutCentre (c, state.nextBlock++);
        state.openLength = 0; // never recovered before the end: not a dropout
    }
}

void ArtifactAnalyzer::finalise (TrackRecord& record)
{
    finishPending();

    std::sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.frame < b.frame; });
    const auto joined = joinEvents (events, levels::roundToInt (sampleRate * 0.005));
    record.set ("click_count", static_cast<double> (joined.size()), "");
    addClickIssues (clusterEvents (joined, levels::roundToInt (2.0 * sampleRate)), sampleRate, record);

    std::sort (dropouts.begin(), dropouts.end(),
               [] (const Dropout& a, const Dropout& b) { return a.startFrame < b.startFrame; });
    const int groups = addDropoutIssues (dropouts, sampleRate, record);
    record.set ("dropout_count", static_cast<double> (groups), "");
}

} // namespace kst
