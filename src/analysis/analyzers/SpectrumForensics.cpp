#include "analysis/analyzers/SpectrumForensics.h"

#include "analysis/analyzers/LevelMath.h"

#include <algorithm>
#include <cmath>

namespace kst
{

namespace
{
constexpr double powerFloor = 1.0e-24;
constexpr double floorDb = -240.0;
constexpr float silentBandDb = -60.0f;

/** 10 log10 of a power; -240 for a power of 1e-24 or less. */
double levelOf (double power) noexcept
{
    return power > powerFloor ? 10.0 * std::log10 (power) : floorDb;
}

/** A bin position truncated toward zero, kept within a range an int holds safely whatever
    the sample rate. */
int truncBin (double x) noexcept
{
    if (! (x > -1.0e6))
        return -1000000;
    if (x > 1.0e6)
        return 1000000;
    return static_cast<int> (x);
}

constexpr double candidateRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
} // namespace

void SpectrumForensics::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channelCount = numChannels < 2 ? 1 : numChannels;
    transform = std::make_unique<juce::dsp::FFT> (fftOrder);

    // Hann, w[i] = 0.5 (1 - cos (2 pi i / (N - 1))).
    window.assign (frameSize, 0.0f);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), frameSize,
                                                              juce::dsp::WindowingFunction<float>::hann, false);
    frameBuffer.assign (frameSize, 0.0f);
    framesInBuffer = 0;
    transformBuffer.assign (2 * frameSize, 0.0f);
    powerSums.assign (numBins, 0.0);
    framesInSegment = 0;
    segments.clear();
}

void SpectrumForensics::process (const juce::AudioBuffer<float>& block, int64_t startSample)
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

        frameBuffer[static_cast<size_t> (framesInBuffer++)] = mono;
        if (framesInBuffer == frameSize)
            flushFrame();
    }
}

void SpectrumForensics::flushFrame()
{
    for (size_t i = 0; i < static_cast<size_t> (frameSize); ++i)
        transformBuffer[i] = frameBuffer[i] * window[i];
    std::fill (transformBuffer.begin() + frameSize, transformBuffer.end(), 0.0f);

    transform->performFrequencyOnlyForwardTransform (transformBuffer.data(), false);
    for (size_t k = 0; k < static_cast<size_t> (numBins); ++k)
    {
        const double magnitude = transformBuffer[k];
        powerSums[k] += magnitude * magnitude;
    }

    if (++framesInSegment == framesPerSegment)
    {
        std::vector<float> spectrum (numBins);
        for (size_t k = 0; k < spectrum.size(); ++k)
            spectrum[k] = static_cast<float> (powerSums[k] / framesPerSegment);
        segments.push_back (std::move (spectrum));
        std::fill (powerSums.begin(), powerSums.end(), 0.0);
        framesInSegment = 0;
    }

    std::copy (frameBuffer.begin() + hopSize, frameBuffer.end(), frameBuffer.begin());
    framesInBuffer = frameSize - hopSize;
}

void SpectrumForensics::finalise (TrackRecord& record)
{
    if (framesInSegment > 0)
    {
        std::vector<float> spectrum (numBins);
        for (size_t k = 0; k < spectrum.size(); ++k)
            spectrum[k] = static_cast<float> (powerSums[k] / framesInSegment);
        segments.push_back (std::move (spectrum));
        std::fill (powerSums.begin(), powerSums.end(), 0.0);
        framesInSegment = 0;
    }

    if (segments.empty())
        return;

    const double binWidth = sampleRate * 0.0001220703125;

    // Average spectrum: every segment weighs the same.
    std::vector<double> average (numBins, 0.0);
    for (const auto& segment : segments)
        for (size_t k = 0; k < average.size(); ++k)
            average[k] += segment[k];
    for (auto& p : average)
        p /= static_cast<double> (segments.size());

    std::vector<double> averageDb (numBins);
    for (size_t k = 0; k < averageDb.size(); ++k)
        averageDb[k] = levelOf (average[k]);

    double totalPower = 0.0;
    for (size_t k = 1; k < average.size(); ++k)
        totalPower += average[k];

    // Effective bandwidth against a floor taken from the upper half of the spectrum.
    std::vector<double> upperHalf (averageDb.begin() + numBins / 2, averageDb.end());
    std::sort (upperHalf.begin(), upperHalf.end());
    const double floorReference = upperHalf[upperHalf.size() / 20] + 10.0;

    double bandwidth = 0.0;
    bool runFound = false;
    int run = 0;
    for (int k = numBins - 1; k >= 4; --k)
    {
        if (averageDb[static_cast<size_t> (k)] > floorReference)
        {
            if (++run == 8)
            {
                bandwidth = (k + 8) * binWidth;
                runFound = true;
                break;
            }
        }
        else
        {
            run = 0;
        }
    }

    // Nothing rises above the upper half's floor although there is signal: the content is as
    // strong at the top of the band as anywhere, so it reaches half the sample rate.
    if (! runFound && totalPower > powerFloor)
        bandwidth = numBins * binWidth;

    record.set ("effective_bandwidth_hz", bandwidth, "Hz");

    // Upsampling from a standard lower rate.
    bool upsampled = false;
    double sourceRate = 0.0;
    double upsampleConfidence = 0.0;
    if (bandwidth > 1000.0 && bandwidth < 0.9 * sampleRate / 2.0)
    {
        for (double candidate : candidateRates)
        {
            if (! (0.6 * sampleRate > candidate))
                break;
            const double half = candidate / 2.0;
            if (bandwidth <= 1.06 * half && 0.93 * bandwidth <= half && bandwidth >= 0.86 * half)
            {
                upsampled = true;
                sourceRate = candidate;
                upsampleConfidence = std::clamp (1.0 - 4.0 * std::abs (bandwidth / half - 0.96), 0.3, 0.95);
                break;
            }
        }
    }

    record.set ("suspected_upsample", upsampled ? 1.0 : 0.0, "");
    if (upsampled)
    {
        record.set ("inferred_source_rate", sourceRate, "Hz");
        record.set ("upsample_confidence", upsampleConfidence, "");
    }

    // Lossy source: a steep, stable cliff between 15.5 and 20.5 kHz in every loud segment.
    const int cliffWidth = std::max (1, levels::roundToInt (500.0 / binWidth));
    const int scanLow = truncBin (15500.0 / binWidth);
    const int scanHigh = std::min (truncBin (20500.0 / binWidth), numBins - 1 - cliffWidth);
    const int gap = truncBin (1000.0 / binWidth);
    const int lowStart = truncBin (200.0 / binWidth);
    constexpr int lowEnd = 1023;  // about sr / 8
    constexpr int cliffTop = 4013; // about 0.98 x Nyquist

    int loudSegments = 0;
    int consistentCuts = 0;
    double cutoffSum = 0.0;
    bool haveReference = false;
    double referenceCutoff = 0.0;

    if (lowStart < 1024)
    {
        std::vector<double> levelsDb (numBins);
        for (const auto& segment : segments)
        {
            double lowPower = 0.0;
            for (int k = std::max (0, lowStart); k <= lowEnd; ++k)
                lowPower += segment[static_cast<size_t> (k)];
            if (lowPower <= powerFloor || levelOf (lowPower) < -110.0)
                continue;

            ++loudSegments;
            for (size_t k = 0; k < levelsDb.size(); ++k)
                levelsDb[k] = levelOf (segment[k]);

            for (int k = std::max (0, scanLow); k < scanHigh; ++k)
            {
                const double here = levelsDb[static_cast<size_t> (k)];
                if (! (here > levelsDb[static_cast<size_t> (k + cliffWidth)] + 30.0))
                    continue;

                bool cliff = true;
                if (k + gap + cliffWidth < cliffTop + 1)
                {
                    double highest = floorDb;
                    for (int j = std::min (k + gap + cliffWidth, numBins - 1); j <= cliffTop; ++j)
                        highest = std::max (highest, levelsDb[static_cast<size_t> (j)]);
                    cliff = here - 30.0 > highest;
                }
                if (! cliff)
                    continue;

                const double cutoff = k * binWidth;
                if (! haveReference)
                {
                    haveReference = true;
                    referenceCutoff = cutoff;
                }
                if (std::abs (cutoff - referenceCutoff) <= 600.0)
                {
                    ++consistentCuts;
                    cutoffSum += cutoff;
                }
                break;
            }
        }
    }

    const bool lossy = loudSegments > 0 && consistentCuts == loudSegments;
    record.set ("suspected_lossy_source", lossy ? 1.0 : 0.0, "");
    if (lossy)
    {
        record.set ("lossy_cutoff_hz", cutoffSum / loudSegments, "Hz");
        record.set ("lossy_confidence", std::clamp (0.4 + 0.1 * loudSegments, 0.3, 0.9), "");
    }

    // Third-octave band levels relative to the mean bin power.
    record.spectrumBands.assign (numBands, silentBandDb);
    if (totalPower > powerFloor)
    {
        const double meanBinPower = totalPower / numBins;
        constexpr double sixthOctave = 1.122462048309373;
        for (int n = 0; n < numBands; ++n)
        {
            const double centre = 20.0 * std::pow (10.0, n / 10.0);
            const int lowest = std::clamp (truncBin (centre / sixthOctave / binWidth), 1, numBins - 1);
            const int highest = std::max (std::min (truncBin (centre * sixthOctave / binWidth), numBins - 1), lowest);
            double sum = 0.0;
            for (int k = lowest; k <= highest; ++k)
                sum += average[static_cast<size_t> (k)];
            const double ratio = sum / (highest - lowest + 1) / meanBinPower;
            record.spectrumBands[static_cast<size_t> (n)] = static_cast<float> (levelOf (ratio));
        }
    }
}

} // namespace kst
