#pragma once

#include "analysis/IAnalyzer.h"

#include <vector>

namespace kst
{

class AlbumLoudness;

/** EBU R 128 loudness and true peak through libebur128 ("loudness").

    prepare() opens a library state for max (numChannels, 1) channels (a channel count below 2
    gives 1) at the sample rate rounded to the nearest integer, with the library's default
    channel assignment. A rate or channel count the library refuses leaves the analyzer without
    a state; it then measures and writes nothing at all.

    Each block is fed in pieces of at most 100 ms (round (0.1 x rate) frames, the last piece of
    a block shorter), and after each piece the momentary loudness is appended to the trace
    (floored at -70 LUFS). So a 65536-frame block gives 15 trace values at 44100 Hz and 14 at
    48000 Hz. Channels the block lacks are fed silence; channels beyond the prepared count are
    ignored. Non-finite samples are fed as 0.

    finalise() writes, in this order: "lufs_i" (LUFS, -200 for silence), "lra" (LU, 0 when
    undefined), "lufs_m_max" and "lufs_s_max" (LUFS, the largest momentary and short-term values
    seen after a piece, -200 when none rose above -70), "true_peak_dbtp_ch<c>" per channel and
    "true_peak_dbtp" (dBTP, -200 for silence), then replaces the record's momentaryLufs with the
    trace. The state stays alive after finalise() for AlbumLoudness. */
class LoudnessAnalyzer final : public IAnalyzer
{
public:
    LoudnessAnalyzer() = default;
    ~LoudnessAnalyzer() override;

    const char* name() const override { return "loudness"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

    /** True when prepare() opened a library state. */
    bool hasState() const noexcept { return state != nullptr; }

private:
    friend class AlbumLoudness;

    void destroy() noexcept;

    void* state = nullptr;         ///< the owned libebur128 state (opaque here)
    int channelCount = 1;          ///< channels given to the library
    int hop = 1;                   ///< largest piece fed between two trace values, frames
    std::vector<float> interleave; ///< one piece, frame-interleaved
    double maxMomentary = -1000.0; ///< LUFS
    double maxShortTerm = -1000.0; ///< LUFS
    std::vector<float> trace;      ///< momentary loudness per piece, LUFS, never below -70

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAnalyzer)
};

} // namespace kst
