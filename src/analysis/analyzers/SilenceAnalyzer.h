#pragma once

#include "analysis/IAnalyzer.h"

#include <vector>

namespace kst
{

/** Leading and trailing silence, abrupt end and fades ("silence").

    A frame is loud when its peak (the largest absolute sample over the channels that both the
    analyzer and the block have; non-finite samples count as 0) is above 1e-4 (-80 dBFS),
    compared in single precision. Writes, in this order:
    - "head_silence_sec" (s): the frames before the first loud frame / the sample rate;
    - "tail_silence_sec" (s): the frames after the last loud frame / the sample rate
      (a file without a loud frame reports its full duration as both);
    - "abrupt_end" (""): 1 when the peak of the last 5 ms is above -30 dBFS, else 0; an abrupt
      end also appends a warning issue of type other spanning the last 5 ms;
    - "fade_in" and "fade_out" (""): decided on the 100 ms peak envelope; 1 when the first (last)
      audible 100 ms block is below 0.3 times the loudest block of the 2 s window after (before)
      it and that loudest block is above -30 dBFS, else 0.
    A sample rate that is not above 0 counts as 48000. */
class SilenceAnalyzer final : public IAnalyzer
{
public:
    SilenceAnalyzer() = default;
    ~SilenceAnalyzer() override = default;

    const char* name() const override { return "silence"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

private:
    double sampleRate = 48000.0;                 ///< Hz, always above 0
    int channelCount = 1;                        ///< at least 1
    double silenceThreshold = 1.0e-4;            ///< linear, -80 dBFS
    double levelThreshold = 0.03162277660168379; ///< linear, -30 dBFS
    int64_t firstLoudFrame = -1;                 ///< absolute frame index, -1 = none yet
    int64_t lastLoudFrame = -1;
    int64_t framesCounted = 0;
    std::vector<float> endRing; ///< frame peaks of the last 5 ms
    int ringPosition = 0;
    int envelopeBlockLength = 4800; ///< frames, 100 ms
    float runningBlockPeak = 0.0f;
    int framesInBlock = 0;
    std::vector<float> envelope; ///< peak of every 100 ms block

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SilenceAnalyzer)
};

} // namespace kst
