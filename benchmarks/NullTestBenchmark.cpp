// The null test of two generated five-minute masters (the second delayed by 37 frames and
// 0.5 dB quieter, with gain matching on): seconds and the peak memory of the comparison.
//
//   bench_nulltest [minutes]

#include "BenchSupport.h"

#include "dsp/NullDiff.h"

#include <cstdio>

int main (int argc, char** argv)
{
    // A missing argument gives 5 minutes; anything else is clamped, so 90 becomes 60 and text that
    // is not a number (read as 0) becomes 0.1.
    const double minutes = argc > 1 ? juce::jlimit (0.1, 60.0, juce::String (argv[1]).getDoubleValue()) : 5.0;

    const auto dir = juce::File::createTempFile ("null");
    dir.createDirectory();
    const auto a = dir.getChildFile ("a.wav");
    const auto b = dir.getChildFile ("b.wav");
    // The second master is only written when the first succeeded; either failure ends the run
    // before any timing.
    if (! kst::bench::writeMaster (a, minutes * 60.0)
        || ! kst::bench::writeMaster (b, minutes * 60.0, 44100.0, 1u, 37, juce::Decibels::decibelsToGain (-0.5f)))
    {
        std::fprintf (stderr, "could not write the masters\n");
        return 1;
    }

    kst::DiffOptions options;
    options.gainMatch = true;
    kst::DiffResult result;
    // The reading taken right after the reset is printed as the memory before the comparison, and
    // the one taken after it as the peak.
    kst::bench::resetPeakResident();
    const double before = kst::bench::peakResidentMb();
    const double s = kst::bench::secondsOf ([&] {
        result = kst::NullDiff::compare (a, b, options);
        return result.ok;
    });
    const double peak = kst::bench::peakResidentMb();
    // A negative time marks a failed comparison; its error text comes from the result.
    if (s < 0.0)
    {
        std::fprintf (stderr, "the null test failed: %s\n", result.error.toRawUTF8());
        return 1;
    }

    std::printf ("two %.1f min stereo 44.1 kHz masters\n", minutes);
    std::printf ("offset %lld frames, gain %.2f dB, residual %.1f dBFS\n",
                 static_cast<long long> (result.offsetSamples), result.gainDb, result.residualRmsDb);
    std::printf ("%-24s %8.2f s\n", "null test", s);
    std::printf ("%-24s %8.0f MB (%.0f MB before it)\n", "peak memory", peak, before);

    dir.deleteRecursively();
    return 0;
}
