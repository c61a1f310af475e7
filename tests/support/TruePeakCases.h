#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace kst::test
{

/** The true-peak cases of EBU Tech 3341 (minimum requirements, tolerance +0.2 / -0.4 dB): a
    sine whose peak falls midway between two samples, so that the samples read low and only
    the interpolation finds it.

    At 44.1 and 48 kHz they are the standard's own signals: fs/4 at 0 and 45 degrees, fs/6 at
    60 degrees and fs/8 at 67.5 degrees at half scale (-6.02 dBTP), and fs/4 at 45 degrees
    whose samples are at full scale (+3.01 dBTP). At 96 and 192 kHz, where the standard
    oversamples twice and not at all (its four-times oversampling is given for 48 kHz), the
    same waveforms are sampled at the higher rate: the tones of 48 kHz audio (12, 8 and 6 kHz),
    again with the peak midway between two samples. A phase of 90 - 180 f / rate degrees puts
    it there, which gives the standard's 45, 60 and 67.5 degrees at fs/4, fs/6 and fs/8. */
struct TruePeakCase
{
    std::string name;
    double frequencyHz;
    double phaseRad;
    double peakDbtp; ///< the true peak, also the sine's level
};

/** The rates the cases are given at. */
inline std::vector<double> truePeakCaseRates()
{
    return { 44100.0, 48000.0, 96000.0, 192000.0 };
}

inline std::vector<TruePeakCase> truePeakCases (double sampleRate)
{
    constexpr double pi = 3.14159265358979323846;
    const double base = sampleRate < 96000.0 ? sampleRate : 48000.0;
    const double halfScale = 20.0 * std::log10 (0.5);
    const double samplesAtFullScale = 20.0 * std::log10 (std::sqrt (2.0));
    std::vector<TruePeakCase> cases;
    const auto add = [&] (const char* name, double divisor, bool between, double level) {
        const double f = base / divisor;
        const double phaseDeg = between ? 90.0 - 180.0 * f / sampleRate : 0.0;
        cases.push_back ({ std::string (name) + " at " + std::to_string (static_cast<int> (sampleRate)) + " Hz", f,
                           phaseDeg * pi / 180.0, level });
    };
    add ("fs/4, 0 degrees", 4.0, false, halfScale);
    add ("fs/4, 45 degrees", 4.0, true, halfScale);
    add ("fs/6, 60 degrees", 6.0, true, halfScale);
    add ("fs/8, 67.5 degrees", 8.0, true, halfScale);
    add ("+3 dBTP: fs/4, 45 degrees, samples at full scale", 4.0, true, samplesAtFullScale);
    return cases;
}

/** Tech 3341's true-peak tolerance, dB. */
constexpr double truePeakOverTolerance = 0.2;
constexpr double truePeakUnderTolerance = 0.4;

} // namespace kst::test
