#pragma once

#include "analysis/IAnalyzer.h"
#include "analysis/analyzers/LoudnessParts.h"

#include <cstdint>
#include <vector>

namespace kst
{

class AlbumLoudness;

/** EBU R 128 loudness through libebur128, and true peak ("loudness").

    prepare() opens a library state for max (numChannels, 1) channels (a channel count below 2
    gives 1) at the sample rate rounded to the nearest integer. Each channel is weighted by the
    speaker it feeds (ChannelWeights): the layout given to setChannelLayout() when it names one
    speaker per channel, otherwise the usual layout for the channel count; LFE channels do not
    count, surround channels at the listener's sides count +1.5 dB. A rate or channel count the library refuses leaves
    the analyzer without a state; it then measures and writes nothing at all.

    The work comes in parts (numParts(): one more than the channels) that a pass may run at
    once: part 0 measures the loudness (the library state for the integrated loudness, and
    LoudnessWindows for the momentary and short-term values, which agree with the library's);
    part 1 + c measures the sample and true peak of channel c (TruePeakMeter, within EBU Tech
    3341's tolerance). Each part keeps to its own state, so the values do not depend on how the
    parts are spread.

    Each block is fed in pieces of at most 100 ms (round (0.1 x rate) frames, the last piece of
    a block shorter), and after each piece the momentary loudness is appended to the trace
    (floored at -70 LUFS). So a 65536-frame block gives 15 trace values at 44100 Hz and 14 at
    48000 Hz. Channels the block lacks are fed silence; channels beyond the prepared count are
    ignored. Non-finite samples are fed as 0.

    finalise() writes, in this order: "lufs_i" (LUFS, -200 for silence), "lra" (LU, 0 when
    undefined; by EBU Tech 3342 from short-term values taken every 100 ms, see loudnessRange()), "lufs_m_max" and "lufs_s_max" (LUFS, the largest momentary and short-term values
    seen after a piece, -200 when none rose above -70), "true_peak_dbtp_ch<c>" per channel and
    "true_peak_dbtp" (dBTP, -200 for silence), then replaces the record's momentaryLufs with the
    trace. The state stays alive after finalise() for AlbumLoudness. */
class LoudnessAnalyzer final : public IAnalyzer
{
public:
    LoudnessAnalyzer() = default;
    ~LoudnessAnalyzer() override;

    const char* name() const override { return "loudness"; }
    void setChannelLayout (const juce::AudioChannelSet& layout) override { channelLayout = layout; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    int numParts() const override { return 1 + channelCount; }
    void processPart (int part, const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

    /** True when prepare() opened a library state. */
    bool hasState() const noexcept { return state != nullptr; }

    /** The loudness range in LU (EBU Tech 3342) of short-term loudness values (LUFS) taken
        every 100 ms, the first at the end of the first 3 s window: values below -70 LUFS
        (or not finite) are dropped, then those more than 20 LU below the energy mean of the
        rest; the range is the value at the 95th percentile less the one at the 10th (ranks
        round ((n - 1) x p) of the sorted values). 0 when nothing passes the gates. */
    static double loudnessRange (std::vector<double> shortTermLufs);

private:
    friend class AlbumLoudness;

    void destroy() noexcept;
    int64_t rangeValuePosition (int64_t step) const noexcept;
    void advanceWindows (const float* const* channels, int available, int start, int length);

    void processLoudness (const juce::AudioBuffer<float>& block);
    void processPeaks (int channel, const juce::AudioBuffer<float>& block);

    juce::AudioChannelSet channelLayout; ///< the file's speakers; empty when not given
    void* state = nullptr;               ///< the owned libebur128 loudness state (opaque here)
    LoudnessWindows windows;             ///< momentary and short-term loudness
    std::vector<TruePeakMeter> peaks;    ///< one per channel given to the library
    int channelCount = 1;                ///< channels given to the library
    int hop = 1;                         ///< largest piece fed between two trace values, frames
    std::vector<float> interleave;       ///< one piece, frame-interleaved
    double maxMomentary = -1000.0;       ///< LUFS
    double maxShortTerm = -1000.0;       ///< LUFS
    std::vector<float> trace;            ///< momentary loudness per piece, LUFS, never below -70

    double rangeRate = 48000.0;      ///< the rate the range steps are counted at
    int64_t framesFed = 0;           ///< frames given to the library so far
    int64_t rangeSteps = 0;          ///< short-term values taken for the range so far
    int64_t nextRangeValueAt = 1;    ///< frames fed when the next one is taken
    std::vector<double> rangeValues; ///< short-term loudness every 100 ms, LUFS

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAnalyzer)
};

} // namespace kst
