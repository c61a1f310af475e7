#pragma once

#include "analysis/IAnalyzer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kst
{

/** Finds clicks and dropouts and locates them in time ("artifacts").

    Clicks: per channel, the third difference of the samples (single precision; the first three
    residuals after prepare() count as 0) is cut into windows of 200 ms (at least 1024 frames)
    that start at frame 0 and do not overlap. In each window the threshold is
    T = median + 6 × 2.5066 × MAD of the residual magnitudes (MAD at least 1e-5); a value above T
    is a click when the passage within ±1 ms is not busy (fewer than 15 % of the values above
    T / 2) and the largest value within ±0.25 ms is at least 3.162 times the largest between
    0.25 ms and 5 ms away. Values above T within 5 ms of the previous one continue it. A last
    window of fewer than 256 values is ignored, so a file of fewer than 256 frames shows no click.

    Dropouts: per channel, the RMS of 5 ms blocks (at least 16 frames) is compared with the
    median of the up to 60 blocks before it; with at least 15 of them and a median above 0.001,
    a block more than 25 dB below the median opens a dropout that closes at the first block back
    at or above that level. Dropouts longer than 100 blocks (a quiet passage) and dropouts still
    open at the end of the file are ignored.

    finalise() writes "click_count" (events of all channels within 5 ms of each other count once)
    and "dropout_count", both with unit "". Click events less than 2 s apart form one click issue
    (at most 500, then one issue of type other counting the rest); dropouts of all channels that
    start within 20 ms of a group's end form one dropout issue. Issue times are in seconds.

    A sample rate that is not above 0 counts as 48000; a channel count below 2 as 1. Only the
    channels both the analyzer and a block have are read. Non-finite samples count as 0. */
class ArtifactAnalyzer final : public IAnalyzer
{
public:
    /** Click detection state of one channel. */
    struct ChannelState
    {
        float x1 = 0.0f, x2 = 0.0f, x3 = 0.0f; ///< the samples one, two and three frames back
        std::vector<float> window;             ///< residual magnitudes, up to click-window-length entries
        int64_t windowStart = 0;               ///< absolute frame of window[0]
        int32_t framesInWindow = 0;
        int32_t warmUp = 0; ///< residuals produced so far, up to 3
    };

    /** One click candidate that passed the tests. */
    struct Event
    {
        int64_t frame = 0;   ///< absolute frame of the impulse
        double excess = 0.0; ///< dB above the window's threshold
    };

    /** Blocks before the judged one that the dropout rule compares it with. */
    static constexpr int dropoutContextBlocks = 60;
    /** Block levels a channel keeps: a block is judged dropoutContextBlocks blocks after it
        finished and reads the dropoutContextBlocks before it (a power of two, for the ring). */
    static constexpr int levelRingLength = 128;

    /** Dropout detection state of one channel. */
    struct DropChannel
    {
        double blockSum = 0.0; ///< sum of squares of the running block so far
        int32_t framesInBuffer = 0;
        /** RMS of the finished blocks, at block index modulo the ring's length: all a
            judgement can still read, so memory does not grow with the file. */
        std::array<double, levelRingLength> levels {};
        /** The levels of the blocks before the next one to judge (at most
            dropoutContextBlocks), in ascending order, so their median is read off directly. */
        std::array<double, dropoutContextBlocks> context {};
        int32_t contextCount = 0;
        int64_t blocksDone = 0;     ///< finished blocks so far
        int64_t nextBlock = 0;      ///< index of the next block to judge
        int32_t openLength = 0;     ///< blocks in the open dropout, 0 = none
        int64_t openStart = 0;      ///< first frame of the open dropout
        double openReference = 0.0; ///< the median level it fell from
    };

    /** A finished dropout of one channel. */
    struct Dropout
    {
        int64_t startFrame = 0;
        int64_t endFrame = 0; ///< first frame of the block where the level is back
        int32_t channel = 0;
    };

    ArtifactAnalyzer() = default;
    ~ArtifactAnalyzer() override = default;

    const char* name() const override { return "artifacts"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

    /** Finished block levels held for the dropout rule, summed over the channels (bounded by
        the look-back, whatever the file's length). */
    size_t retainedBlockLevels() const noexcept;

private:
    /** Adds a block of channel `channel` to its click windows; `x[3 + i]` is frame i of the block
        (non-finite as 0), `x[0..2]` the three frames before it. */
    void addClickResidual (int channel, const float* x, int numFrames, int64_t startSample);
    /** Adds frames `x[0 .. numFrames - 1]` of channel `channel` to its dropout blocks. */
    void addDropoutBlocks (int channel, const float* x, int numFrames);
    void processClickWindow (int channel);
    void finishDropoutBlock (int channel, double sumOfSquares);
    void evalDropoutCentre (int channel, int64_t block);
    /** Judges the last, partly filled click windows and the dropout blocks not yet judged. */
    void finishPending();

    double sensitivity = 6.0;
    double sampleRate = 48000.0;
    int32_t channelCount = 1;
    std::vector<ChannelState> clickStates;
    int32_t clickWindowLength = 9600;
    std::vector<Event> events;
    int32_t dropoutBlockLength = 240;
    std::vector<DropChannel> dropStates;
    std::vector<Dropout> dropouts;
    std::vector<float> deviations; ///< a window's distances from its median
    std::vector<float> scratch;    ///< selection work, two window lengths
    std::vector<float> samples;    ///< a block's samples as counted, after three of history

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtifactAnalyzer)
};

} // namespace kst
