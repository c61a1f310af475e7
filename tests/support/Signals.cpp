/*
 * Generates mono float test signals: sines, seeded white and pink noise, impulses, silence and
 * sine stretches at stepped levels. Levels go through dbToGain, so 0 dBFS is an amplitude of 1.
 * The noise generators draw from std::mt19937 seeded by the caller, so the same seed always gives
 * the same samples.
 */
#include "Signals.h"

#include <cmath>
#include <numbers>
#include <random>

namespace kst::test
{

double dbToGain (double db)
{
    // Converts dB to linear amplitude: 0 dB gives 1.0 and -6.02 dB gives about 0.5.
    return std::pow (10.0, db / 20.0);
}

std::vector<float> sine (double frequencyHz, double sampleRate, size_t numSamples, double peakDbfs, double phaseRad)
{
    std::vector<float> out (numSamples);
    const double gain = dbToGain (peakDbfs);
    // Phase advance per sample in radians: a 1 kHz tone at 48 kHz advances by about 0.1309.
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    for (size_t i = 0; i < numSamples; ++i)
        out[i] = (float) (gain * std::sin (w * (double) i + phaseRad));
    return out;
}

std::vector<float> whiteNoise (size_t numSamples, uint32_t seed, double peakDbfs)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    const double gain = dbToGain (peakDbfs);
    std::vector<float> out (numSamples);
    for (auto& x : out)
        x = (float) (gain * dist (rng));
    return out;
}

std::vector<float> pinkNoise (size_t numSamples, uint32_t seed, double peakDbfs)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    constexpr int rows = 16;
    double row[rows] {};
    double sum = 0.0;
    std::vector<double> raw (numSamples);
    for (size_t i = 0; i < numSamples; ++i)
    {
        // Voss-McCartney: row k changes every 2^k samples.
        const auto n = (uint64_t) i + 1;
        // Uses n = i + 1 so the trailing-zero count picks the row: i = 0 updates row 0, and i = 3
        // (n = 4) updates row 2. Rows above 15 fold into the last row.
        const int k = std::min (rows - 1, __builtin_ctzll (n));
        sum -= row[k];
        row[k] = dist (rng);
        sum += row[k];
        // A fresh white term is added to each sample but is never kept in the running sum.
        raw[i] = sum + dist (rng);
    }
    double peak = 0.0;
    for (auto v : raw)
        peak = std::max (peak, std::abs (v));
    // Scales by the measured peak so the largest sample lands exactly at peakDbfs. An empty signal
    // has a peak of 0 and gets a gain of 0 rather than a division by zero.
    const double gain = peak > 0.0 ? dbToGain (peakDbfs) / peak : 0.0;
    std::vector<float> out (numSamples);
    for (size_t i = 0; i < numSamples; ++i)
        out[i] = (float) (raw[i] * gain);
    return out;
}

std::vector<float> impulses (size_t numSamples, const std::vector<size_t>& positions, float amplitude)
{
    std::vector<float> out (numSamples, 0.0f);
    // Positions at or past numSamples are ignored, and a repeated position just writes the same
    // amplitude again.
    for (auto p : positions)
        if (p < numSamples)
            out[p] = amplitude;
    return out;
}

std::vector<float> silence (size_t numSamples)
{
    return std::vector<float> (numSamples, 0.0f);
}

std::vector<float> levelSteps (const std::vector<std::pair<size_t, double>>& steps, double frequencyHz, double sampleRate)
{
    std::vector<float> out;
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    // n keeps counting across steps, so each step continues the sine's phase instead of restarting
    // it at zero.
    size_t n = 0;
    for (auto& [count, db] : steps)
    {
        const double gain = dbToGain (db);
        for (size_t i = 0; i < count; ++i, ++n)
            out.push_back ((float) (gain * std::sin (w * (double) n)));
    }
    return out;
}

} // namespace kst::test
