#pragma once

#include "analysis/IAnalyzer.h"

#include <vector>

namespace kst
{

/** RMS over the whole file and over 300 ms windows ("rms").

    Writes, in dBFS (10 log10 of a mean square, -200 when it is not above 0):
    - "rms_dbfs_ch<c>" for every prepared channel c from 0: sum of squares / frames counted;
    - "rms_dbfs": the power mean of the channels' mean squares;
    - "rms_max_dbfs" and "rms_min_dbfs": the loudest and the quietest 300 ms window. Windows
      lie on two grids offset by half a window (a 150 ms hop); a window still open at the end is
      dropped. Only windows above 1e-9 (-90 dBFS) can be the quietest. With no finished window
      (a file shorter than 300 ms), or no window above 1e-9 for the minimum, "rms_dbfs" is
      written in their place.
    The window value of a frame is the mean square of the first 64 channels at most. A sample
    rate that is not above 0 counts as 48000. Non-finite samples count as 0. */
class RmsAnalyzer final : public IAnalyzer
{
public:
    RmsAnalyzer() = default;
    ~RmsAnalyzer() override = default;

    const char* name() const override { return "rms"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

private:
    void finishWindow (double meanSquare) noexcept;

    std::vector<double> sumsOfSquares; ///< one per prepared channel
    int64_t framesCounted = 0;
    int windowLength = 1; ///< frames
    double accA = 0.0;
    int countA = 0;
    double accB = 0.0;
    int countB = 0;          ///< starts at minus half a window: grid B's offset
    double windowMax = -1.0; ///< largest window mean square; -1 = none yet
    double windowMin = -1.0; ///< smallest window mean square above 1e-9; -1 = none yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RmsAnalyzer)
};

} // namespace kst
