// Throughput of kst::Sha256 and kst::Md5 over 200 MB, beside the system's sha256sum and md5sum
// run on the same bytes in the same run. Goal: at least 0.6 of the tools' speed. SHA-256 is
// measured on both of its paths: the processor's SHA extensions (where present) and the
// portable code every other processor runs.

#include "io/Checksums.h"
#include "io/Md5.h"
#include "io/Sha256.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace
{

// 200 decimal megabytes, so that dividing by 1e6 at the end gives MB/s directly.
constexpr size_t kBytes = 200u * 1000u * 1000u;

const std::vector<uint8_t>& data()
{
    // Built once on the first call and shared by every benchmark and timing; the fixed seed gives
    // the same bytes in every run, and since kBytes is a multiple of 8, the 8-byte writes fill the
    // buffer to its end.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b (kBytes);
        std::mt19937_64 rng (42);
        for (size_t i = 0; i + 8 <= b.size(); i += 8)
        {
            const auto v = rng();
            std::memcpy (b.data() + i, &v, 8);
        }
        return b;
    }();
    return bytes;
}

template <typename Digest>
void digestWhole (benchmark::State& state)
{
    auto& bytes = data();
    // Each iteration hashes the whole buffer in one update with a new digest, and DoNotOptimize
    // keeps the final hex from being dropped.
    for (auto _ : state)
    {
        Digest d;
        d.update (bytes.data(), bytes.size());
        benchmark::DoNotOptimize (d.finalizeHex());
    }
    // Reporting the bytes lets the library print throughput beside the time.
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.size());
}

// SHA-256 with the SHA extensions (skipped where absent) or the portable code.
template <bool hardware>
void sha256Path (benchmark::State& state)
{
    // The skip comes before any change to the hardware setting, so there is nothing to restore.
    if (hardware && ! kst::Sha256::hardwareAvailable())
    {
        state.SkipWithError ("no SHA extensions on this processor");
        return;
    }
    kst::Sha256::setHardwareAllowed (hardware);
    digestWhole<kst::Sha256> (state);
    // Hardware is allowed again afterwards, so later benchmarks and the timings in main start from
    // the default.
    kst::Sha256::setHardwareAllowed (true);
}

// Three fixed iterations of 200 MB each, reported in milliseconds.
BENCHMARK (sha256Path<true>)->Name ("Sha256/200MB/hardware")->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (sha256Path<false>)->Name ("Sha256/200MB/portable")->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (digestWhole<kst::Md5>)->Name ("Md5/200MB")->Unit (benchmark::kMillisecond)->Iterations (3);

// The smallest of `runs` wall-clock timings; unlike bestOf in the other benchmarks, no run can
// fail here.
template <typename F>
double bestSeconds (int runs, F&& f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
    {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Times the whole child process, its start-up included, on the file's path, best of three, with up
// to two minutes per run.
double toolSeconds (const char* tool, const juce::File& file)
{
    return bestSeconds (3, [&] {
        juce::ChildProcess p;
        if (p.start (juce::StringArray { tool, file.getFullPathName() }))
            p.waitForProcessToFinish (120000);
    });
}

template <typename Digest>
double ourSeconds()
{
    auto& bytes = data();
    return bestSeconds (3, [&] {
        Digest d;
        d.update (bytes.data(), bytes.size());
        benchmark::DoNotOptimize (d.finalizeHex());
    });
}

// Sets the path for one measurement and then allows hardware again whichever path was timed.
double sha256Seconds (bool hardware)
{
    kst::Sha256::setHardwareAllowed (hardware);
    const double seconds = ourSeconds<kst::Sha256>();
    kst::Sha256::setHardwareAllowed (true);
    return seconds;
}

void printRow (const char* name, double mb, double ours, double tool)
{
    // Since MB/s is mb divided by seconds, the ratio tool/ours is our speed over the tool's: ours
    // 0.5 s against the tool's 0.4 s gives 0.80, which meets the 0.6 goal.
    std::printf ("%-26s %10.1f %10.1f %8.2f %s\n", name, mb / ours, mb / tool, tool / ours, tool / ours >= 0.6 ? "met" : "MISSED");
}

} // namespace

int main (int argc, char** argv)
{
    // The library's benchmarks run first; the side-by-side table follows them.
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // The tools read from a file (page cache warm after the first run); sha256OfFile is shown too.
    auto file = juce::File::createTempFile (".bin");
    // The same bytes go to a file, because the tools and sha256OfFile read from a file while the
    // other rows hash memory.
    file.replaceWithData (data().data(), data().size());
    const double mb = (double) kBytes / 1e6;

    const bool hardware = kst::Sha256::hardwareAvailable();
    // Left at 0 without SHA extensions; that row then prints a note instead of numbers.
    const double shaHardware = hardware ? sha256Seconds (true) : 0.0;
    const double shaPortable = sha256Seconds (false);
    const double md5Ours = ourSeconds<kst::Md5>();
    const double shaFile = bestSeconds (3, [&] { benchmark::DoNotOptimize (kst::Checksums::sha256OfFile (file)); });
    const double shaTool = toolSeconds ("sha256sum", file);
    const double md5Tool = toolSeconds ("md5sum", file);
    // The file is removed before the table, since every timing is done by then.
    file.deleteFile();

    std::printf ("\n%-26s %10s %10s %8s %s\n", "digest", "ours MB/s", "tool MB/s", "ratio", "goal >= 0.60");
    if (hardware)
        printRow ("SHA-256 (memory, SHA-NI)", mb, shaHardware, shaTool);
    else
        std::printf ("%-26s no SHA extensions on this processor\n", "SHA-256 (memory, SHA-NI)");
    printRow ("SHA-256 (memory, portable)", mb, shaPortable, shaTool);
    printRow ("SHA-256 (file)", mb, shaFile, shaTool);
    printRow ("MD5 (memory)", mb, md5Ours, md5Tool);
    benchmark::Shutdown();
    return 0;
}
