// Time of one full analysis (the standard set of analyzers) over a generated three-minute
// stereo 44.1 kHz master, and the time each analyzer alone adds to a pass that only decodes.

#include "analysis/AnalysisPass.h"
#include "analysis/AnalyzerSet.h"

#include "Signals.h"
#include "WavWriter.h"

#include <chrono>
#include <cstdio>

namespace
{

double secondsFor (const juce::File& file, const kst::AnalyzerList& analyzers)
{
    kst::AnalysisPass pass;
    for (auto& a : analyzers)
        pass.addAnalyzer (a);
    kst::TrackRecord record;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = pass.run (file, record);
    const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    return ok ? s : -1.0;
}

} // namespace

int main()
{
    constexpr double rate = 44100.0;
    constexpr double lengthSec = 180.0;
    const auto frames = (size_t) (rate * lengthSec);

    // Pink noise with a tone on top: broadband like music, with something tonal for key/hum.
    auto left = kst::test::pinkNoise (frames, 1u, -8.0);
    auto right = kst::test::pinkNoise (frames, 2u, -8.0);
    const auto tone = kst::test::sine (220.0, rate, frames, -18.0);
    for (size_t i = 0; i < frames; ++i)
    {
        left[i] += tone[i];
        right[i] += tone[i];
    }

    auto file = juce::File::createTempFile (".wav");
    kst::test::WavSpec spec;
    spec.sampleRate = rate;
    spec.encoding = kst::test::WavEncoding::pcm24;
    if (! kst::test::writeWav (file, { left, right }, spec))
    {
        std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    const double decodeOnly = secondsFor (file, {});
    const double full = secondsFor (file, kst::AnalyzerSet::standard());

    std::printf ("%-22s %9s %10s\n", "stage", "seconds", "x realtime");
    std::printf ("%-22s %9.2f %10.1f\n", "decode + digests", decodeOnly, lengthSec / decodeOnly);
    for (auto& analyzer : kst::AnalyzerSet::standard())
    {
        const double s = secondsFor (file, { analyzer }) - decodeOnly;
        std::printf ("  %-20s %9.2f\n", analyzer->name(), s);
    }
    std::printf ("%-22s %9.2f %10.1f\n", "full standard set", full, lengthSec / full);

    file.deleteFile();
    return 0;
}
