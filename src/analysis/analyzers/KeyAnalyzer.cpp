/*
 * Builds a 12-value chroma by adding the magnitudes of each transformed frame that SpectralFrames
 * hands to addFrame, using a bin-to-pitch-class table made in prepare. finalise correlates the
 * chroma with both profiles rotated to all twelve tonics. It names the best of the 24 keys, with a
 * confidence taken from its lead over the runner-up. prepare must run before process so the table
 * and firstBin match the rate.
 */
#include "analysis/analyzers/KeyAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"

#include <algorithm>
#include <cmath>

namespace kst
{

namespace
{
constexpr int keyCount = 24;

constexpr const char* keyNames[keyCount] = {
    "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B",
    "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm"
};

constexpr const char* camelotCodes[keyCount] = {
    "8B", "3B", "10B", "5B", "12B", "7B", "2B", "9B", "4B", "11B", "6B", "1B",
    "5A", "12A", "7A", "2A", "9A", "4A", "11A", "6A", "1A", "8A", "3A", "10A"
};

// Krumhansl-Kessler key profiles, from the tonic upward in semitones.
constexpr double majorProfile[12] = { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
constexpr double minorProfile[12] = { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

constexpr double lowestHz = 55.0;
constexpr double highestHz = 5000.0;

/** Pearson correlation of two lists of n values; 0 when either has no spread. */
double pearson (const double* a, const double* b, int n)
{
    double meanA = 0.0, meanB = 0.0;
    for (int i = 0; i < n; ++i)
    {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= n;
    meanB /= n;

    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double da = a[i] - meanA;
        const double db = b[i] - meanB;
        ab += da * db;
        aa += da * da;
        bb += db * db;
    }

    const double norm = std::sqrt (aa * bb);
    // A flat list has no spread, so the threshold returns 0 instead of dividing by almost nothing.
    return norm > 1e-12 ? ab / norm : 0.0;
}
} // namespace

juce::String KeyAnalyzer::keyName (int index)
{
    // Any index outside 0..23 gives "?".
    return index >= 0 && index < keyCount ? juce::String (keyNames[index]) : juce::String ("?");
}

juce::String KeyAnalyzer::camelotCode (int index)
{
    return index >= 0 && index < keyCount ? juce::String (camelotCodes[index]) : juce::String ("?");
}

void KeyAnalyzer::prepare (double sampleRate, int numChannels)
{
    rate = levels::usableRate (sampleRate);
    frames.prepare (fftOrder, hopSize, numChannels);
    chroma.fill (0.0);

    // The pitch class of each bin from about 55 Hz to 5 kHz, worked out once.
    const double binHz = rate / frameSize;
    firstBin = std::max (1, static_cast<int> (lowestHz / binHz));
    const int last = static_cast<int> (std::min (highestHz / binHz, static_cast<double> (frameSize / 2 - 1)));
    pitchClasses.clear();
    for (int bin = firstBin; bin <= last; ++bin)
    {
        // The nearest MIDI note of the bin's frequency; e.g. bin 4 at 46.875 Hz gives about 30.2,
        // so note 30, pitch class 6 (F#).
        const auto midi = std::lround (12.0 * std::log2 (bin * binHz / 440.0) + 69.0);
        // The double modulo keeps the class in 0..11 even for the negative notes that very low
        // bins can give.
        pitchClasses.push_back (static_cast<size_t> (((midi % 12) + 12) % 12));
    }
}

void KeyAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    frames.process (block, [this] (const float* magnitudes) { addFrame (magnitudes); });
}

void KeyAnalyzer::addFrame (const float* magnitudes)
{
    for (size_t i = 0; i < pitchClasses.size(); ++i)
        chroma[pitchClasses[i]] += magnitudes[firstBin + static_cast<int> (i)];
}

void KeyAnalyzer::finalise (TrackRecord& record)
{
    // No full frame was transformed, so nothing is written.
    if (frames.getFramesTransformed() == 0)
        return;

    // -2 lies below any possible correlation, so the first key tried always takes the lead.
    double best = -2.0, second = -2.0;
    int bestKey = 0;
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        for (int mode = 0; mode < 2; ++mode)
        {
            const double* profile = mode == 0 ? majorProfile : minorProfile;
            double rotated[12];
            for (int i = 0; i < 12; ++i)
                rotated[(tonic + i) % 12] = profile[i];

            const double r = pearson (chroma.data(), rotated, 12);
            if (r > best)
            {
                // The old best becomes the runner-up. The strict comparison lets the earlier key
                // win a tie: the lower tonic first, and major before minor.
                second = best;
                best = r;
                bestKey = mode == 0 ? tonic : tonic + 12;
            }
            else if (r > second)
            {
                second = r;
            }
        }
    }

    // Every rotation of a profile sums to the same vector, so the twelve correlations of one
    // mode sum to 0 and the best is above 0 unless the chroma is flat (silence): then every
    // key correlates 0 and none may be named.
    if (! (best > 0.0))
        return;

    // E.g. best 0.8 and second 0.7 give 0.2 + 0.2 = 0.4; a lead of 0.4 or more gives 1.
    const double confidence = std::clamp (0.2 + 2.0 * (best - second), 0.0, 1.0);
    record.set ("key_index", bestKey, "");
    record.set ("key_confidence", confidence, "");
    record.metadata.set ("key", keyName (bestKey));
    record.metadata.set ("camelot", camelotCode (bestKey));
}

} // namespace kst
