#pragma once

#include "analysis/IAnalyzer.h"
#include "analysis/analyzers/SpectralFrames.h"

#include <array>
#include <vector>

namespace kst
{

/** The musical key ("key").

    The mono mix (the single-precision mean of the channels that both the analyzer and the
    block have; non-finite samples count as 0) is cut into Hann-windowed frames of 4096 samples
    every 2048 samples. The magnitudes of the bins from about 55 Hz to 5 kHz are summed per
    pitch class into a chroma of the whole file, which is correlated (Pearson) with the
    Krumhansl-Kessler major and minor profiles on all twelve tonics; the best of the 24 keys
    wins.

    Writes "key_index" (unit "", 0..11 major on C upward, 12..23 minor), "key_confidence"
    (unit "", 0.2 + 2 x the lead of the best correlation over the second best, clamped to 0..1)
    and the metadata "key" (keyName) and "camelot" (camelotCode), replacing values already
    present under those keys in any letter case. Writes nothing when no full frame was analysed
    or when the chroma is flat (silence), since then no key stands out. A sample rate that is
    not above 0 counts as 48000. A partly filled last frame is not analysed. */
class KeyAnalyzer final : public IAnalyzer
{
public:
    KeyAnalyzer() = default;
    ~KeyAnalyzer() override = default;

    const char* name() const override { return "key"; }
    void prepare (double sampleRate, int numChannels) override;
    void process (const juce::AudioBuffer<float>& block, int64_t startSample) override;
    void finalise (TrackRecord& record) override;

    /** The key's name ("C", "C#m", ...) for an index 0..23, "?" for any other index. */
    static juce::String keyName (int index);

    /** The key's Camelot wheel code ("8B", "5A", ...) for an index 0..23, "?" otherwise. */
    static juce::String camelotCode (int index);

    static constexpr int fftOrder = 12;
    static constexpr int frameSize = 1 << fftOrder; ///< samples per analysed frame
    static constexpr int hopSize = frameSize / 2;   ///< samples between frames

private:
    void addFrame (const float* magnitudes);

    double rate = 48000.0;
    SpectralFrames frames;
    std::array<double, 12> chroma {}; ///< summed magnitudes per pitch class, C upward
    int firstBin = 1;                 ///< the lowest bin counted
    std::vector<size_t> pitchClasses; ///< the pitch class of each bin counted, from firstBin up

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyAnalyzer)
};

} // namespace kst
