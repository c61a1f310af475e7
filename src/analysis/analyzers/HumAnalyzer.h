#pragma once

#include "analysis/IAnalyzer.h"

#include <array>
#include <vector>

namespace kst
{

/** Mains hum of the 50 Hz or the 60 Hz harmonic family ("hum").

    The mono mix (the single-precision mean of the channels that both the analyzer and the
    block have; non-finite samples count as 0) is cut into frames of 0.5 s (at least 1024
    frames; a sample rate that is not above 0 counts as 48000). For each frame, Goertzel
    filters measure the peak amplitude at 50, 100 ... 400 Hz and at 60, 120 ... 480 Hz. A frame
    is quiet when its level is above -90 dBFS and below both the programme level heard so far
    (including the frame) minus 20 dB and -45 dBFS. With at least two quiet frames the mean
    amplitudes over the quiet frames are used, otherwise those over all frames. A last partial
    frame counts when it holds more than 1024 values; without any frame nothing is written.

    Written in order: "hum_family" in Hz (50 or 60 when that family's strongest component is
    more than 1.5 times the other's, else 0), "hum_level_db" in dBFS (20 log10 of the stronger
    family peak, -200 for none) and "hum_rel_db" in dB (hum level minus the programme level,
    itself -200 for a silent file). One track-wide hum issue (start and end 0, confidence 0.8)
    is added when the quiet passages were used, the family is decided, the hum level is above
    -70 dBFS and the relative level above -60 dB: a warning above -50 dBFS, info otherwise. */
class HumAnalyzer final : public IAnalyzer
{
public:
    HumAnalyzer() = default;
    ~HumAnalyzer() override = default;

    const char* name() const override { return "hum"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

private:
    static constexpr int numFrequencies = 16; ///< eight of the 50 Hz family, then eight of 60 Hz

    /** Measures the values in the frame buffer and empties it. */
    void flushFrame();

    double sampleRate = 48000.0;
    int channelCount = 1;
    int frameLength = 24000;
    std::vector<float> frame;
    int framesInBuffer = 0;

    std::array<double, numFrequencies> frequencies {};
    std::array<double, numFrequencies> quietSums {};
    std::array<double, numFrequencies> allSums {};
    int64_t quietFrames = 0;
    int64_t allFrames = 0;

    double programmeEnergy = 0.0;
    int64_t programmeSamples = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HumAnalyzer)
};

} // namespace kst
