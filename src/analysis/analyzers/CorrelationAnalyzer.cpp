#include "analysis/analyzers/CorrelationAnalyzer.h"

#include "analysis/analyzers/LevelMath.h"
#include "model/MeasurementIds.h"

#include <algorithm>
#include <cmath>

namespace kst
{

namespace
{
constexpr double defaultRate = 48000.0;
constexpr double windowSeconds = 0.4;
constexpr double tinyEnergy = 1e-20;
constexpr std::array<float, 3> crossoverHz { 150.0f, 2000.0f, 8000.0f };

double correlationOf (double ll, double rr, double lr) noexcept
{
    const double root = std::sqrt (ll * rr);
    if (! (root > tinyEnergy))
        return 1.0;
    return std::clamp (lr / root, -1.0, 1.0);
}
} // namespace

void CorrelationAnalyzer::prepare (double sampleRate, int numChannels)
{
    channelCount = numChannels < 2 ? 1 : numChannels;
    stereo = numChannels >= 2;

    const double rate = sampleRate > 0.0 ? sampleRate : defaultRate;
    windowLength = levels::roundToInt (windowSeconds * rate);
    if (windowLength < 2)
        windowLength = 1;

    windowLL = windowRR = windowLR = 0.0;
    framesInWindow = 0;
    minCorrelation = 1.0;
    correlationSum = 0.0;
    windowsCounted = 0;
    totalLL = totalRR = 0.0;
    bandLL.fill (0.0);
    bandRR.fill (0.0);
    bandLR.fill (0.0);

    for (size_t i = 0; i < crossovers.size(); ++i)
    {
        // A cut-off at or above Nyquist would make the filter unstable; that crossover is
        // left out and everything stays in the band below it.
        crossoverActive[i] = crossoverHz[i] < 0.5 * rate;
        crossovers[i].prepare (rate, crossoverActive[i] ? crossoverHz[i] : 0.0f);
    }
}

void CorrelationAnalyzer::flushWindow()
{
    const double c = correlationOf (windowLL, windowRR, windowLR);
    minCorrelation = std::min (minCorrelation, c);
    correlationSum += c;
    ++windowsCounted;
    windowLL = windowRR = windowLR = 0.0;
    framesInWindow = 0;
}

void CorrelationAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    const int n = block.getNumSamples();
    if (! stereo || n < 1 || block.getNumChannels() < 2)
        return;

    const float* left = block.getReadPointer (0);
    const float* right = block.getReadPointer (1);

    for (int i = 0; i < n; ++i)
    {
        const float lf = levels::finiteOrZero (left[i]);
        const float rf = levels::finiteOrZero (right[i]);
        const double l = lf;
        const double r = rf;

        windowLL += l * l;
        windowRR += r * r;
        windowLR += l * r;
        totalLL += l * l;
        totalRR += r * r;
        if (++framesInWindow >= windowLength)
            flushWindow();

        // Split into four bands: each crossover separates its band from the rest above it.
        float restL = lf, restR = rf;
        for (size_t b = 0; b < static_cast<size_t> (numBands); ++b)
        {
            float bandL = restL, bandR = restR;
            if (b < crossovers.size())
            {
                if (crossoverActive[b])
                {
                    crossovers[b].split (0, restL, bandL, restL);
                    crossovers[b].split (1, restR, bandR, restR);
                }
                else
                {
                    restL = restR = 0.0f;
                }
            }

            const double bl = bandL;
            const double br = bandR;
            bandLL[b] += bl * bl;
            bandRR[b] += br * br;
            bandLR[b] += bl * br;
        }
    }
}

void CorrelationAnalyzer::finalise (TrackRecord& record)
{
    if (! stereo)
    {
        record.set ("correlation_mean", 1.0, "");
        record.set ("correlation_min", 1.0, "");
        record.set ("balance_db", 0.0, "dB");
        return;
    }

    if (framesInWindow >= 1)
        flushWindow();

    const bool anyWindow = windowsCounted > 0;
    record.set ("correlation_mean", anyWindow ? correlationSum / windowsCounted : 1.0, "");
    record.set ("correlation_min", anyWindow ? minCorrelation : 1.0, "");

    const double balance = (totalLL > tinyEnergy && totalRR > tinyEnergy)
                               ? 10.0 * std::log10 (totalRR / totalLL)
                               : 0.0;
    record.set ("balance_db", balance, "dB");

    static constexpr const char* bandIds[numBands] { ids::correlationLow, "correlation_lowmid",
                                                     "correlation_highmid", "correlation_high" };
    for (size_t b = 0; b < static_cast<size_t> (numBands); ++b)
        record.set (bandIds[b], correlationOf (bandLL[b], bandRR[b], bandLR[b]), "");
}

} // namespace kst
