#include "analysis/analyzers/SpectrumForensics.h"

#include "analysis/analyzers/AnalyzerBlock.h"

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

constexpr int numBins = SpectrumForensics::numBins;
constexpr int bandwidthRun = 8;                  ///< bins in a row that mark where content ends
constexpr int lowBandEnd = numBins / 4 - 1;      ///< top of the low band a loud segment is judged by (sr / 8)
constexpr int cliffTop = numBins * 98 / 100 - 1; ///< top of the search above a cliff (0.98 x Nyquist)

/** The mean of the segment spectra, each segment weighing the same. */
std::vector<double> averageOf (const std::vector<std::vector<float>>& segments)
{
    std::vector<double> average (numBins, 0.0);
    for (const auto& segment : segments)
        for (size_t k = 0; k < average.size(); ++k)
            average[k] += segment[k];
    for (auto& p : average)
        p /= static_cast<double> (segments.size());
    return average;
}

/** Where the content ends (Hz): the upper edge of the highest run of bins more than 10 dB above
    the 5th percentile of the upper half of the spectrum; half the sample rate when there is
    power but nothing rises above that (the content is as strong at the top as anywhere); 0 for
    silence. */
double effectiveBandwidth (const std::vector<double>& average, double totalPower, double binWidth)
{
    std::vector<double> averageDb (average.size());
    for (size_t k = 0; k < averageDb.size(); ++k)
        averageDb[k] = levelOf (average[k]);

    std::vector<double> upperHalf (averageDb.begin() + numBins / 2, averageDb.end());
    std::sort (upperHalf.begin(), upperHalf.end());
    const double floorReference = upperHalf[upperHalf.size() / 20] + 10.0;

    int run = 0;
    for (int k = numBins - 1; k >= 4; --k)
    {
        if (averageDb[static_cast<size_t> (k)] > floorReference)
        {
            if (++run == bandwidthRun)
                return (k + bandwidthRun) * binWidth;
        }
        else
        {
            run = 0;
        }
    }
    return totalPower > powerFloor ? numBins * binWidth : 0.0;
}

struct UpsampleFinding
{
    bool suspected = false;
    double sourceRate = 0.0;
    double confidence = 0.0;
};

/** A bandwidth just below half of a standard rate well below the file's own. */
UpsampleFinding upsampleFinding (double bandwidth, double sampleRate)
{
    UpsampleFinding finding;
    if (! (bandwidth > 1000.0 && bandwidth < 0.9 * sampleRate / 2.0))
        return finding;

    for (double candidate : candidateRates)
    {
        if (! (0.6 * sampleRate > candidate))
            break;
        const double half = candidate / 2.0;
        if (bandwidth <= 1.06 * half && 0.93 * bandwidth <= half && bandwidth >= 0.86 * half)
        {
            finding.suspected = true;
            finding.sourceRate = candidate;
            finding.confidence = std::clamp (1.0 - 4.0 * std::abs (bandwidth / half - 0.96), 0.3, 0.95);
            break;
        }
    }
    return finding;
}

struct LossyFinding
{
    bool suspected = false;
    double cutoffHz = 0.0;
    double confidence = 0.0;
};

/** A steep, stable cliff between 15.5 and 20.5 kHz in every loud segment: a drop of more than
    30 dB within 500 Hz, nothing above it up to about 0.98 x Nyquist, every cut within 600 Hz of
    the first one found. */
LossyFinding lossyFinding (const std::vector<std::vector<float>>& segments, double binWidth)
{
    const int cliffWidth = std::max (1, levels::roundToInt (500.0 / binWidth));
    const int scanLow = truncBin (15500.0 / binWidth);
    const int scanHigh = std::min (truncBin (20500.0 / binWidth), numBins - 1 - cliffWidth);
    const int gap = truncBin (1000.0 / binWidth);
    const int lowStart = truncBin (200.0 / binWidth);

    LossyFinding finding;
    if (lowStart > lowBandEnd)
        return finding;

    int loudSegments = 0;
    int consistentCuts = 0;
    double cutoffSum = 0.0;
    bool haveReference = false;
    double referenceCutoff = 0.0;

    std::vector<double> levelsDb (numBins);
    for (const auto& segment : segments)
    {
        double lowPower = 0.0;
        for (int k = std::max (0, lowStart); k <= lowBandEnd; ++k)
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

    finding.suspected = loudSegments > 0 && consistentCuts == loudSegments;
    if (finding.suspected)
    {
        finding.cutoffHz = cutoffSum / loudSegments;
        finding.confidence = std::clamp (0.4 + 0.1 * loudSegments, 0.3, 0.9);
    }
    return finding;
}

/** Third-octave band levels relative to the mean bin power (centres 20 Hz to 20 kHz). A band
    that starts at or above half the sample rate holds no audio and reads silentBandDb, as does
    every band of a silent file. */
std::vector<float> thirdOctaveBands (const std::vector<double>& average, double totalPower, double binWidth)
{
    std::vector<float> bands (SpectrumForensics::numBands, silentBandDb);
    if (! (totalPower > powerFloor))
        return bands;

    const double meanBinPower = totalPower / numBins;
    constexpr double sixthOctave = 1.122462048309373;
    for (int n = 0; n < SpectrumForensics::numBands; ++n)
    {
        const double centre = 20.0 * std::pow (10.0, n / 10.0);
        const int lowestUnclamped = truncBin (centre / sixthOctave / binWidth);
        if (lowestUnclamped >= numBins)
            continue;
        const int lowest = std::clamp (lowestUnclamped, 1, numBins - 1);
        const int highest = std::max (std::min (truncBin (centre * sixthOctave / binWidth), numBins - 1), lowest);
        double sum = 0.0;
        for (int k = lowest; k <= highest; ++k)
            sum += average[static_cast<size_t> (k)];
        const double ratio = sum / (highest - lowest + 1) / meanBinPower;
        bands[static_cast<size_t> (n)] = static_cast<float> (levelOf (ratio));
    }
    return bands;
}
} // namespace

void SpectrumForensics::prepare (double newSampleRate, int numChannels)
{
    sampleRate = levels::usableRate (newSampleRate);
    frames.prepare (fftOrder, hopSize, numChannels);
    powerSums.assign (numBins, 0.0);
    framesInSegment = 0;
    segments.clear();
}

void SpectrumForensics::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    frames.process (block, [this] (const float* magnitudes) { addFrame (magnitudes); });
}

void SpectrumForensics::addFrame (const float* magnitudes)
{
    for (size_t k = 0; k < static_cast<size_t> (numBins); ++k)
    {
        const double magnitude = magnitudes[k];
        powerSums[k] += magnitude * magnitude;
    }
    if (++framesInSegment == framesPerSegment)
        closeSegment();
}

void SpectrumForensics::closeSegment()
{
    std::vector<float> spectrum (numBins);
    for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = static_cast<float> (powerSums[k] / framesInSegment);
    segments.push_back (std::move (spectrum));
    std::fill (powerSums.begin(), powerSums.end(), 0.0);
    framesInSegment = 0;
}

void SpectrumForensics::finalise (TrackRecord& record)
{
    if (framesInSegment > 0)
        closeSegment();
    if (segments.empty())
        return;

    const double binWidth = sampleRate / frameSize;
    const auto average = averageOf (segments);
    double totalPower = 0.0;
    for (size_t k = 1; k < average.size(); ++k)
        totalPower += average[k];

    const double bandwidth = effectiveBandwidth (average, totalPower, binWidth);
    record.set ("effective_bandwidth_hz", bandwidth, "Hz");

    const auto upsample = upsampleFinding (bandwidth, sampleRate);
    record.set ("suspected_upsample", upsample.suspected ? 1.0 : 0.0, "");
    if (upsample.suspected)
    {
        record.set ("inferred_source_rate", upsample.sourceRate, "Hz");
        record.set ("upsample_confidence", upsample.confidence, "");
    }

    const auto lossy = lossyFinding (segments, binWidth);
    record.set ("suspected_lossy_source", lossy.suspected ? 1.0 : 0.0, "");
    if (lossy.suspected)
    {
        record.set ("lossy_cutoff_hz", lossy.cutoffHz, "Hz");
        record.set ("lossy_confidence", lossy.confidence, "");
    }

    record.spectrumBands = thirdOctaveBands (average, totalPower, binWidth);
}

} // namespace kst
