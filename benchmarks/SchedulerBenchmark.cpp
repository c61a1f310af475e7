// An album of twelve generated three-minute masters analysed by the job scheduler with 1, 2,
// 4 and 7 workers (at most the machine's processors less one), timed in rounds (three unless
// told): seconds, speed-up over one worker, and speed-up per worker (1.0 is linear).
//
//   bench_scheduler [minutes per track [rounds]]

#include "BenchSupport.h"

#include "jobs/JobScheduler.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace
{

struct Counter : kst::JobScheduler::Listener
{
    std::atomic<int> completed { 0 };
    std::atomic<int> failed { 0 };
    void jobCompleted (const kst::JobResult& result) override
    {
        if (! result.ok)
            ++failed;
        ++completed;
    }
};

struct ProcessorTime
{
    double user = 0.0;
    double system = 0.0;
};

/** Processor seconds this process has used so far, all threads together: in its own code and
    in the kernel on its behalf (page faults, mapping, system calls). */
ProcessorTime processorSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return static_cast<double> (t.tv_sec) + 1e-6 * static_cast<double> (t.tv_usec); };
    return { seconds (usage.ru_utime), seconds (usage.ru_stime) };
}

double albumSeconds (const std::vector<juce::File>& files, int workers)
{
    return kst::bench::secondsOf ([&] {
        kst::JobScheduler scheduler (workers);
        Counter counter;
        scheduler.addListener (&counter);
        for (const auto& f : files)
            scheduler.enqueue (f);
        const bool done = scheduler.waitForAll (3600000);
        scheduler.removeListener (&counter);
        return done && counter.failed == 0 && counter.completed == static_cast<int> (files.size());
    });
}

} // namespace

int main (int argc, char** argv)
{
    const double minutes = argc > 1 ? juce::jlimit (0.1, 60.0, juce::String (argv[1]).getDoubleValue()) : 3.0;
    const int rounds = argc > 2 ? juce::jlimit (1, 20, juce::String (argv[2]).getIntValue()) : 3;
    constexpr int tracks = 12;

    const auto dir = juce::File::createTempFile ("album");
    dir.createDirectory();
    std::vector<juce::File> files;
    for (int i = 0; i < tracks; ++i)
    {
        files.push_back (dir.getChildFile ("track" + juce::String (i + 1) + ".wav"));
        if (! kst::bench::writeMaster (files.back(), minutes * 60.0, 44100.0, 100u * static_cast<uint32_t> (i + 1)))
        {
            std::fprintf (stderr, "could not write %s\n", files.back().getFullPathName().toRawUTF8());
            return 1;
        }
    }

    const int cpus = juce::SystemStats::getNumCpus();
    std::vector<int> counts;
    for (int workers : { 1, 2, 4, 7 })
        if (workers == 1 || workers <= cpus - 1)
            counts.push_back (workers);

    // Each worker count is timed once per round, the counts in turns. A single run is at the
    // mercy of the processor's clock, which changes with the number of busy cores and with other
    // work on the machine (on a shared virtual machine, by a fifth from one minute to the next).
    // Two figures come of it: the best run of each count, and the speed-up within each round (one
    // worker against N, timed a few seconds apart), whose median is least moved by such drift.
    std::vector<std::vector<double>> seconds (counts.size());
    std::vector<double> best (counts.size(), 1e30);
    std::vector<ProcessorTime> cpuOfBest (counts.size());
    for (int round = 0; round < rounds; ++round)
    {
        for (size_t i = 0; i < counts.size(); ++i)
        {
            const auto cpu0 = processorSeconds();
            const double s = albumSeconds (files, counts[i]);
            const auto cpu1 = processorSeconds();
            const ProcessorTime cpu { cpu1.user - cpu0.user, cpu1.system - cpu0.system };
            if (s < 0.0)
            {
                std::fprintf (stderr, "the album failed with %d workers\n", counts[i]);
                return 1;
            }
            seconds[i].push_back (s);
            if (s < best[i])
            {
                best[i] = s;
                cpuOfBest[i] = cpu;
            }
        }
    }

    const auto medianSpeedUp = [&] (size_t i) {
        std::vector<double> ratios;
        for (size_t r = 0; r < seconds[i].size(); ++r)
            ratios.push_back (seconds[0][r] / seconds[i][r]);
        std::sort (ratios.begin(), ratios.end());
        const size_t n = ratios.size();
        return n % 2 == 1 ? ratios[n / 2] : 0.5 * (ratios[n / 2 - 1] + ratios[n / 2]);
    };

    std::printf ("%d tracks of %.1f min, %d processors, %d rounds\n\n", tracks, minutes, cpus, rounds);
    // Processor seconds over wall seconds is how many processors the album kept busy: below the
    // worker count when the machine is shared with other work. The processor seconds follow,
    // in the program and in the kernel: what more workers cost beyond the work itself.
    std::printf ("%8s | %9s %9s %11s | %9s %11s | %9s %8s %8s\n", "", "best", "", "", "in rounds", "", "best run",
                 "", "");
    std::printf ("%8s | %9s %9s %11s | %9s %11s | %9s %8s %8s\n", "workers", "seconds", "speed-up", "per worker",
                 "speed-up", "per worker", "cpu/wall", "user s", "system s");
    for (size_t i = 0; i < counts.size(); ++i)
    {
        const double paired = medianSpeedUp (i);
        std::printf ("%8d | %9.2f %9.2f %11.2f | %9.2f %11.2f | %9.2f %8.2f %8.2f\n", counts[i], best[i],
                     best[0] / best[i], best[0] / best[i] / counts[i], paired, paired / counts[i],
                     (cpuOfBest[i].user + cpuOfBest[i].system) / best[i], cpuOfBest[i].user, cpuOfBest[i].system);
    }

    dir.deleteRecursively();
    return 0;
}
