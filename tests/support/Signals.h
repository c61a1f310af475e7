#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kst::test
{

/** Test signal generators. Levels are peak dBFS; every random generator takes a fixed seed so
    a failing case can be reproduced. */

/** A sine of `frequencyHz` with peak level `peakDbfs` and starting phase `phaseRad`. */
std::vector<float> sine (double frequencyHz, double sampleRate, size_t numSamples,
                         double peakDbfs = 0.0, double phaseRad = 0.0);

/** Uniform white noise in [-peak, +peak] from a seeded generator. */
std::vector<float> whiteNoise (size_t numSamples, uint32_t seed, double peakDbfs = 0.0);

/** Pink noise (Voss-McCartney, -3 dB per octave) normalised to `peakDbfs`, seeded. */
std::vector<float> pinkNoise (size_t numSamples, uint32_t seed, double peakDbfs = -6.0);

/** Silence with single-sample impulses of `amplitude` at the given positions. */
std::vector<float> impulses (size_t numSamples, const std::vector<size_t>& positions, float amplitude = 1.0f);

/** Digital silence. */
std::vector<float> silence (size_t numSamples);

/** Consecutive constant-level stretches: each step is (number of samples, level in dBFS) of a
    sine at `frequencyHz`, phase-continuous across steps. */
std::vector<float> levelSteps (const std::vector<std::pair<size_t, double>>& steps,
                               double frequencyHz, double sampleRate);

/** Linear gain of a dBFS level. */
double dbToGain (double db);

} // namespace kst::test
