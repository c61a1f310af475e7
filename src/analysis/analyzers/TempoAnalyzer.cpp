#include "analysis/analyzers/TempoAnalyzer.h"

#include "analysis/analyzers/LevelMath.h"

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
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    channelCount = numChannels < 2 ? 1 : numChannels;
    transform = std::make_unique<juce::dsp::FFT> (fftOrder);

    for (int i = 0; i < frameSize; ++i)
        window[static_cast<size_t> (i)] = static_cast<float> (
            0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (frameSize - 1))));

    frame.fill (0.0f);
    fftBuffer.fill (0.0f);
    previousMagnitudes.fill (0.0f);
    framesInBuffer = 0;
    flux.clear();
}

void TempoAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    const int n = block.getNumSamples();
    if (n < 1 || transform == nullptr)
        return;

    const int k = std::min (channelCount, block.getNumChannels());
    const auto* const* channels = block.getArrayOfReadPointers();

    for (int i = 0; i < n; ++i)
    {
        const float mono = levels::monoMix (channels, k, i);

        frame[static_cast<size_t> (framesInBuffer++)] = mono;
        if (framesInBuffer == frameSize)
            flushFrame();
    }
}

void TempoAnalyzer::flushFrame()
{
    for (size_t i = 0; i < frameSize; ++i)
        fftBuffer[i] = frame[i] * window[i];
    std::fill (fftBuffer.begin() + frameSize, fftBuffer.end(), 0.0f);
    transform->performFrequencyOnlyForwardTransform (fftBuffer.data());

    float sum = 0.0f;
    for (size_t b = 0; b < previousMagnitudes.size(); ++b)
    {
        const float rise = fftBuffer[b] - previousMagnitudes[b];
        if (rise > 0.0f)
            sum += rise;
        previousMagnitudes[b] = fftBuffer[b];
    }
    flux.push_back (sum);

    std::copy (frame.begin() + hopSize, frame.end(), frame.begin());
    framesInBuffer = frameSize - hopSize;
}

void TempoAnalyzer::finalise (TrackRecord& record)
{
    if (flux.size() < minimumFluxValues)
        return;

    const double dt = hopSize / rate;
    const auto n = static_cast<int> (flux.size());

    double mean = 0.0;
    for (float f : flux)
        mean += f;
    mean /= n;

    std::vector<double> x (static_cast<size_t> (n));
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        x[static_cast<size_t> (i)] = flux[static_cast<size_t> (i)] - mean;
        energy += x[static_cast<size_t> (i)] * x[static_cast<size_t> (i)];
    }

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
        ac[static_cast<size_t> (lag)] = s / energy;
    }

    double bestScore = -1.0;
    int bestLag = -1;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double score = ac[static_cast<size_t> (lag)];
        if (2 * lag <= maxLag)
            score += doubleLagWeight * ac[static_cast<size_t> (2 * lag)];
        const double bpm = 60.0 / (lag * dt);
        if (bpm >= preferredLowBpm && bpm <= preferredHighBpm)
            score *= preferredBoost;
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    }

    if (bestLag < 0)
        return;

    // The parabola's vertex may lie several lags away when the best lag sits on the slope of a
    // broad peak (at the edge of the preferred tempo range); a nearly straight run of three
    // values puts it arbitrarily far away, even at a lag of 0 or below (an infinite or negative
    // tempo). A vertex outside the searched lags leaves the lag whole.
    double refinedLag = bestLag;
    if (bestLag > minLag && bestLag < maxLag)
    {
        const double a = ac[static_cast<size_t> (bestLag - 1)];
        const double b = ac[static_cast<size_t> (bestLag)];
        const double c = ac[static_cast<size_t> (bestLag + 1)];
        const double d = a - 2.0 * b + c;
        if (std::abs (d) > 1e-12)
        {
            const double offset = 0.5 * (a - c) / d;
            const double vertex = bestLag + offset;
            if (vertex >= minLag && vertex <= maxLag)
                refinedLag = vertex;
        }
    }

    record.set ("bpm", 60.0 / (dt * refinedLag), "BPM");
    record.set ("bpm_confidence", std::clamp (ac[static_cast<size_t> (bestLag)], 0.0, 1.0), "");
}

} // namespace kst
