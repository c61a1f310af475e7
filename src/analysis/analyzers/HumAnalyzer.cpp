/*
 * Cuts the mono mix into fixed-length frames and hands each full frame to flushFrame. flushFrame
 * measures the frame's level and, with Goertzel filters, its amplitudes at sixteen hum harmonics.
 * It adds these to a sum over all frames, and also to a quiet sum when the frame is quiet against
 * the programme. The programme's energy builds up sample by sample in process, so each frame's
 * quiet test depends on all audio heard up to and including it. finalise flushes a long enough
 * remainder, chooses between the 50 and 60 Hz families, writes the levels and may add one issue.
 */
#include "analysis/analyzers/HumAnalyzer.h"

#include "analysis/analyzers/AnalyzerBlock.h"

#include <algorithm>
#include <cmath>

namespace kst
{

namespace
{
constexpr int minimumFrameLength = 1024;
constexpr double silentFrameDb = -90.0;
constexpr double quietBelowProgrammeDb = 20.0;
constexpr double quietCeilingDb = -45.0;
constexpr double noProgrammeLimitDb = -220.0;
constexpr double familyMargin = 1.5;
constexpr double issueMinLevelDb = -70.0;
constexpr double issueMinRelativeDb = -60.0;
constexpr double warningLevelDb = -50.0;
constexpr float issueConfidence = 0.8f;
constexpr int familySize = 8;
} // namespace

void HumAnalyzer::prepare (double rate, int numChannels)
{
    sampleRate = levels::usableRate (rate);
    channelCount = numChannels < 2 ? 1 : numChannels;
    // Half a second of frames; e.g. 48000 Hz gives 24000 and 44100 Hz gives 22050.
    frameLength = levels::roundToInt (0.5 * sampleRate);
    // Lengths up to 1024 become 1024; e.g. a 2000 Hz rate would give 1000.
    if (frameLength <= minimumFrameLength)
        frameLength = minimumFrameLength;

    frame.assign (static_cast<size_t> (frameLength), 0.0f);
    framesInBuffer = 0;

    for (int h = 0; h < familySize; ++h)
    {
        // Indices 0..7 hold 50..400 Hz and 8..15 hold 60..480 Hz, the order the family peaks in
        // finalise rely on.
        frequencies[static_cast<size_t> (h)] = 50.0 * (h + 1);
        frequencies[static_cast<size_t> (familySize + h)] = 60.0 * (h + 1);
    }

    quietSums.fill (0.0);
    allSums.fill (0.0);
    quietFrames = 0;
    allFrames = 0;
    programmeEnergy = 0.0;
    programmeSamples = 0;
}

void HumAnalyzer::process (const juce::AudioBuffer<float>& block, int64_t startSample)
{
    juce::ignoreUnused (startSample);
    levels::forEachFrame (block, channelCount, [this] (const levels::FrameView& view, int i) {
        const float mono = view.mono (i);

        const double x = mono;
        // Added before the frame can be flushed, so a frame's own samples count in the programme
        // level it is judged against.
        programmeEnergy += x * x;
        ++programmeSamples;

        // framesInBuffer never passes frameLength: reaching it flushes the frame, which resets the
        // count to 0.
        frame[static_cast<size_t> (framesInBuffer++)] = mono;
        if (framesInBuffer >= frameLength)
            flushFrame();
    });
}

void HumAnalyzer::flushFrame()
{
    const int n = framesInBuffer;
    // Keeps the divisions finite when the buffer is empty.
    const double count = static_cast<double> (std::max (n, 1));

    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = frame[static_cast<size_t> (i)];
        energy += x * x;
    }
    const double meanSquare = energy / count;
    // A silent frame gets -200, which fails the above -90 dBFS test below.
    const double frameLevel = meanSquare > 0.0 ? 10.0 * std::log10 (meanSquare) : levels::silenceDb;

    // One Goertzel filter per frequency, all advanced together sample by sample: each filter's
    // arithmetic is unchanged, and the filters are independent, so they run side by side.
    std::array<double, numFrequencies> coefficients {}, s1 {}, s2 {};
    for (size_t f = 0; f < coefficients.size(); ++f)
        coefficients[f] = 2.0 * std::cos (juce::MathConstants<double>::twoPi * frequencies[f] / sampleRate);
    for (int i = 0; i < n; ++i)
    {
        const double x = frame[static_cast<size_t> (i)];
        for (size_t f = 0; f < coefficients.size(); ++f)
        {
            const double s = x + coefficients[f] * s1[f] - s2[f];
            s2[f] = s1[f];
            s1[f] = s;
        }
    }

    std::array<double, numFrequencies> amplitudes {};
    for (size_t f = 0; f < amplitudes.size(); ++f)
    {
        // The squared magnitude of the frame's DFT at f, floored at 0 against rounding. A sine of
        // amplitude A at f gives a magnitude near A n / 2, so 2 sqrt(power) / n recovers A.
        const double power = std::max (s1[f] * s1[f] + s2[f] * s2[f] - coefficients[f] * s1[f] * s2[f], 0.0);
        amplitudes[f] = 2.0 * std::sqrt (power) / count;
    }

    for (size_t f = 0; f < amplitudes.size(); ++f)
        allSums[f] += amplitudes[f];
    ++allFrames;

    // Judged against the programme heard so far, this frame included.
    double quietLimit = programmeEnergy > 0.0
                            ? 10.0 * std::log10 (programmeEnergy / static_cast<double> (programmeSamples)) - quietBelowProgrammeDb
                            : noProgrammeLimitDb;
    // E.g. a programme at -30 dBFS gives a limit of -50. A programme at -20 dBFS would give -40,
    // so the ceiling caps it at -45.
    quietLimit = std::min (quietLimit, quietCeilingDb);

    if (frameLevel > silentFrameDb && frameLevel < quietLimit)
    {
        for (size_t f = 0; f < amplitudes.size(); ++f)
            quietSums[f] += amplitudes[f];
        ++quietFrames;
    }

    framesInBuffer = 0;
}

void HumAnalyzer::finalise (TrackRecord& record)
{
    // A remainder of 1024 values or fewer is dropped without being measured.
    if (framesInBuffer > minimumFrameLength)
        flushFrame();
    framesInBuffer = 0;

    // Two quiet frames are needed to use the quiet sums. Otherwise the sums over all frames are
    // used, and when there is no frame at all nothing is written.
    const bool quietPath = quietFrames >= 2;
    if (! quietPath && allFrames == 0)
        return;

    const auto& sums = quietPath ? quietSums : allSums;
    const double frames = static_cast<double> (quietPath ? quietFrames : allFrames);

    // Strongest component of each family; the lower harmonic wins a tie.
    auto familyPeak = [&] (int first, double& peak, double& frequency) {
        // Starting at -1 lets the first harmonic always set the peak; the strict comparison keeps
        // the lower harmonic on a tie.
        peak = -1.0;
        frequency = frequencies[static_cast<size_t> (first)];
        for (int h = 0; h < familySize; ++h)
        {
            const auto idx = static_cast<size_t> (first + h);
            const double mean = sums[idx] / frames;
            if (mean > peak)
            {
                peak = mean;
                frequency = frequencies[idx];
            }
        }
    };

    double peak50 = 0.0, freq50 = 50.0, peak60 = 0.0, freq60 = 60.0;
    familyPeak (0, peak50, freq50);
    familyPeak (familySize, peak60, freq60);

    int family = 0;
    // E.g. peak50 0.003 against peak60 0.0015: 0.003 is above 0.00225, so the family is 50. When
    // neither peak is more than 1.5 times the other, the family stays 0.
    if (peak50 > familyMargin * peak60)
        family = 50;
    else if (peak60 > familyMargin * peak50)
        family = 60;

    // Taken from the stronger family peak even when the family is undecided.
    const double humLevel = levels::amplitudeToDb (std::max (peak50, peak60));
    const double programmeLevel = programmeSamples > 0
                                      ? levels::powerToDb (programmeEnergy / static_cast<double> (programmeSamples))
                                      : levels::silenceDb;
    const double relative = humLevel - programmeLevel;

    record.set ("hum_family", static_cast<double> (family), "Hz");
    record.set ("hum_level_db", humLevel, "dBFS");
    record.set ("hum_rel_db", relative, "dB");

    // Only the quiet path can raise the issue, so a file with fewer than two quiet frames never
    // reports hum.
    if (quietPath && family != 0 && humLevel > issueMinLevelDb && relative > issueMinRelativeDb)
    {
        const double strongest = family == 50 ? freq50 : freq60;
        Issue issue;
        issue.type = IssueType::hum;
        issue.startSec = 0.0;
        issue.endSec = 0.0;
        issue.severity = humLevel > warningLevelDb ? Severity::warning : Severity::info;
        issue.confidence = issueConfidence;
        issue.note = juce::String (family) + " Hz hum family - strongest component "
                     + juce::String (static_cast<int> (std::lround (strongest))) + " Hz at "
                     + juce::String (humLevel, 2) + " dBFS (mean over quiet passages; "
                     + "track-wide finding, marker shown at the head)";
        record.issues.push_back (issue);
    }
}

} // namespace kst
