#pragma once

#include "analysis/IAnalyzer.h"
#include "model/Types.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace kst::test
{

/** Planar test audio: one vector per channel, all of the same length. */
struct TestAudio
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    int numChannels() const noexcept { return static_cast<int> (channels.size()); }
    int numFrames() const noexcept { return channels.empty() ? 0 : static_cast<int> (channels.front().size()); }
};

/** Feeds `audio` to an already prepared analyzer in consecutive blocks of `blockSize` frames
    (the last one shorter), each a non-copying view with exactly that many frames, the way the
    analysis pass hands them over. Returns the number of blocks. */
inline int feedBlocks (IAnalyzer& analyzer, const TestAudio& audio, int blockSize)
{
    juce::AudioBuffer<float> whole (audio.numChannels(), audio.numFrames());
    for (int c = 0; c < audio.numChannels(); ++c)
        whole.copyFrom (c, 0, audio.channels[static_cast<size_t> (c)].data(), audio.numFrames());

    int blocks = 0;
    for (int p = 0; p < audio.numFrames(); p += blockSize)
    {
        const int n = std::min (blockSize, audio.numFrames() - p);
        juce::AudioBuffer<float> view (whole.getArrayOfWritePointers(), audio.numChannels(), p, n);
        analyzer.process (view, p);
        ++blocks;
    }
    return blocks;
}

/** prepare (at the audio's rate and channel count), every block, finalise into a fresh record. */
inline TrackRecord analyse (IAnalyzer& analyzer, const TestAudio& audio, int blockSize = 65536)
{
    analyzer.prepare (audio.sampleRate, audio.numChannels());
    feedBlocks (analyzer, audio, blockSize);
    TrackRecord record;
    analyzer.finalise (record);
    return record;
}

/** The value of a measurement, or NaN when the record lacks it (so a comparison fails). */
inline double valueOf (const TrackRecord& record, const char* id)
{
    const auto* m = record.find (id);
    return m != nullptr ? m->value : std::nan ("");
}

/** Mean square of a sine of this peak level in dBFS, as a level: peak - 3.0103 dB. */
inline double sineRmsDb (double peakDbfs)
{
    return peakDbfs + 10.0 * std::log10 (0.5);
}

} // namespace kst::test
