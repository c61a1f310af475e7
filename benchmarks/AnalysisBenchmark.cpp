// One full analysis (the standard set of analyzers) of a generated five-minute stereo 44.1 kHz
// 24-bit master, on one thread and with helper threads, beside the loudness-only meter of
// ffmpeg (ebur128 with true peak) on the same file (the three timed in turns, best of five),
// with both ratios; then the time each analyzer alone adds to a pass that only decodes, and the
// full pass with 0 to 7 helper threads (a pass claims at most four).
//
//   bench_analysis [minutes [runs]]

#include "BenchSupport.h"

#include "analysis/AnalysisPass.h"
#include "analysis/AnalyzerSet.h"
#include "analysis/HelperThreads.h"

#include <cstdio>

namespace
{

bool analyse (const juce::File& file, const kst::AnalyzerList& analyzers, kst::HelperThreads* helpers)
{
    kst::AnalysisPass pass;
    pass.setHelpers (helpers);
    for (auto& a : analyzers)
        pass.addAnalyzer (a);
    kst::TrackRecord record;
    return pass.run (file, record);
}

} // namespace

int main (int argc, char** argv)
{
    const double minutes = argc > 1 ? juce::jlimit (0.1, 120.0, juce::String (argv[1]).getDoubleValue()) : 5.0;
    const double lengthSec = minutes * 60.0;
    const int repeats = argc > 2 ? juce::jlimit (1, 20, juce::String (argv[2]).getIntValue()) : 5;

    auto file = juce::File::createTempFile (".wav");
    if (! kst::bench::writeMaster (file, lengthSec))
    {
        std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("%.1f min stereo 44.1 kHz 24-bit master, best of %d runs\n\n", minutes, repeats);

    // The three are timed in turns, so that all meet the same load on a shared machine.
    kst::HelperThreads helpers (7);
    kst::bench::resetPeakResident();
    double alone = 1e30, spread = 1e30, ffmpeg = 1e30;
    for (int i = 0; i < repeats; ++i)
    {
        alone = std::min (alone, kst::bench::secondsOf ([&] { return analyse (file, kst::AnalyzerSet::standard(), nullptr); }));
        spread = std::min (spread, kst::bench::secondsOf ([&] { return analyse (file, kst::AnalyzerSet::standard(), &helpers); }));
        ffmpeg = std::min (ffmpeg, kst::bench::secondsOf ([&] {
                               return kst::bench::runProgram ({ "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i",
                                                                file.getFullPathName(), "-af", "ebur128=peak=true",
                                                                "-f", "null", "-" });
                           }));
    }
    const double peakMb = kst::bench::peakResidentMb();

    const auto row = [ffmpeg] (const char* label, double seconds) {
        if (seconds < 0.0)
            std::printf ("%-34s %9s\n", label, "failed");
        else if (ffmpeg > 0.0 && ffmpeg < 1e30)
            std::printf ("%-34s %7.2f s   ratio %5.2f\n", label, seconds, seconds / ffmpeg);
        else
            std::printf ("%-34s %7.2f s\n", label, seconds);
    };
    if (ffmpeg > 0.0 && ffmpeg < 1e30)
        std::printf ("%-34s %7.2f s\n", "ffmpeg ebur128=peak=true", ffmpeg);
    else
        std::printf ("%-34s %9s\n", "ffmpeg ebur128=peak=true", "n/a");
    row ("full analysis, one thread", alone);
    row ("full analysis, helpers", spread);
    std::printf ("%-34s %7.0f MB\n", "peak memory of the full analysis", peakMb);

    std::printf ("\n%-22s %9s %10s\n", "stage (no helpers)", "seconds", "x realtime");
    const double decodeOnly = kst::bench::bestOf (repeats, [&] { return analyse (file, {}, nullptr); });
    std::printf ("%-22s %9.2f %10.1f\n", "decode + digests", decodeOnly, lengthSec / decodeOnly);
    for (auto& analyzer : kst::AnalyzerSet::standard())
    {
        const double s = kst::bench::bestOf (1, [&] { return analyse (file, { analyzer }, nullptr); }) - decodeOnly;
        std::printf ("  %-20s %9.2f\n", analyzer->name(), s);
    }

    std::printf ("\n%-22s %9s %10s\n", "helper threads", "seconds", "x realtime");
    for (int n = 0; n <= 7; ++n)
    {
        kst::HelperThreads some (std::max (1, n));
        const double s = kst::bench::bestOf (repeats, [&] {
            return analyse (file, kst::AnalyzerSet::standard(), n == 0 ? nullptr : &some);
        });
        std::printf ("%-22d %9.2f %10.1f\n", n, s, lengthSec / s);
    }

    file.deleteFile();
    return 0;
}
