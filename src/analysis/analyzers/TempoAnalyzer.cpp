/*
 * Estimates tempo from an onset curve. Each spectral frame from SpectralFrames reaches addFrame(),
 * which appends one flux value (the summed magnitude rises over the previous frame). finalise()
 * removes the curve's mean and autocorrelates it over the beat-lag range. It then scores each lag
 * and refines the winner with refineLag().
 */
#include "analysis/analyzers/TempoAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"

#include <algorithm>
#include <cmath>

namespace kst
{

namespace
{
constexpr size_t minimumFluxValues = 64;
constexpr double shortestBeatSec = 0.3; // 200 BPM
constexpr double longestBeatSec = 1.0;  // 60 BPM
constexpr double preferredLowBpm = 70.0;
constexpr double preferredHighBpm = 180.0;
constexpr double preferredBoost = 1.3;
constexpr double doubleLagWeight = 0.5;
} // namespace

void TempoAnalyzer::prepare (double sampleRate, int numChannels)
{
    rate = levels::usableRate (sampleRate);
    frames.prepare (fftOrder, hopSize, numChannels);
    // Because the previous magnitudes start at zero, the first flux value is the whole magnitude
    // sum of the first frame.
    previousMagnitudes.assign (frameSize / 2, 0.0f);
    flux.clear();
}

void TempoAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    frames.process (block, [this] (const float* magnitudes) { addFrame (magnitudes); });
}

void TempoAnalyzer::addFrame (const float* magnitudes)
{
    float sum = 0.0f;
    for (size_t b = 0; b < previousMagnitudes.size(); ++b)
    {
        // Only increases count, so falling energy never adds onset strength.
        const float rise = magnitudes[b] - previousMagnitudes[b];
        if (rise > 0.0f)
            sum += rise;
        previousMagnitudes[b] = magnitudes[b];
    }
    flux.push_back (sum);
}

double TempoAnalyzer::refineLag (const std::vector<double>& ac, int lag, int minLag, int maxLag)
{
    if (lag <= minLag || lag >= maxLag || lag + 1 >= static_cast<int> (ac.size()))
        return lag;

    const double a = ac[static_cast<size_t> (lag - 1)];
    const double b = ac[static_cast<size_t> (lag)];
    const double c = ac[static_cast<size_t> (lag + 1)];
    // Only a peak has its vertex nearby; on a slope (the best score can sit there at the edge
    // of the preferred tempo range) the vertex of a nearly straight run lies arbitrarily far.
    if (! (b >= a && b >= c))
        return lag;

    // d is the second difference, and a clearly negative value means the three points bend
    // downward.
    const double d = a - 2.0 * b + c;
    if (! (d < -1e-12))
        return lag;

    // This is the vertex of the parabola through the three points; for example a = 0.4, b = 0.6, c
    // = 0.5 gives d = −0.3 and vertex = lag + 0.5 × (−0.1) / (−0.3) ≈ lag + 0.17.
    const double vertex = lag + 0.5 * (a - c) / d;
    return vertex >= minLag && vertex <= maxLag ? vertex : lag;
}

void TempoAnalyzer::finalise (TrackRecord& record)
{
    if (flux.size() < minimumFluxValues)
        return;

    // dt is the time between flux values; at 48000 Hz it is 512 / 48000 ≈ 0.0107 s.
    const double dt = hopSize / rate;
    const auto n = static_cast<int> (flux.size());

    double mean = 0.0;
    for (float f : flux)
        mean += f;
    mean /= n;

    // Removing the mean makes the autocorrelation follow fluctuation rather than the constant
    // level of the flux.
    std::vector<double> x (static_cast<size_t> (n));
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        x[static_cast<size_t> (i)] = flux[static_cast<size_t> (i)] - mean;
        energy += x[static_cast<size_t> (i)] * x[static_cast<size_t> (i)];
    }

    // At 48000 Hz, minLag = floor(28.125) = 28 and maxLag = ceil(93.75) = 94, capped at n − 1 so
    // every lag has at least one product.
    const int minLag = std::max (1, static_cast<int> (std::floor (shortestBeatSec / dt)));
    const int maxLag = static_cast<int> (std::min<double> (std::ceil (longestBeatSec / dt), n - 1));
    if (maxLag <= minLag || ! (energy > 0.0))
        return;

    std::vector<double> ac (static_cast<size_t> (maxLag) + 1, 0.0);
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double s = 0.0;
        for (int i = 0; i + lag < n; ++i)
            s += x[static_cast<size_t> (i)] * x[static_cast<size_t> (i + lag)];
        // Dividing by the zero-lag energy bounds every value to −1..1.
        ac[static_cast<size_t> (lag)] = s / energy;
    }

    double bestScore = -1.0;
    int bestLag = -1;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double score = ac[static_cast<size_t> (lag)];
        // ac is filled only up to maxLag, so the doubled-lag term applies only to lags at most
        // maxLag / 2.
        if (2 * lag <= maxLag)
            score += doubleLagWeight * ac[static_cast<size_t> (2 * lag)];
        // Example: lag 45 at dt ≈ 0.0107 s gives 60 / 0.48 = 125 BPM, which is inside 70..180, so
        // its score is multiplied by 1.3.
        const double bpm = 60.0 / (lag * dt);
        if (bpm >= preferredLowBpm && bpm <= preferredHighBpm)
            score *= preferredBoost;
        // The strict comparison keeps the shortest lag when scores tie.
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    }

    // bestLag remains −1 only when every score is −1 or below.
    if (bestLag < 0)
        return;

    const double refinedLag = refineLag (ac, bestLag, minLag, maxLag);

    record.set ("bpm", 60.0 / (dt * refinedLag), "BPM");
    // Confidence uses the raw autocorrelation at the whole best lag, not the boosted score or the
    // refined lag.
    record.set ("bpm_confidence", std::clamp (ac[static_cast<size_t> (bestLag)], 0.0, 1.0), "");
}

} // namespace kst
