// Reports from the scheduler's pool threads reach the main component while its message loop
// runs: every one is copied under the lock and lands exactly once, and a path queued by several
// calls stays outstanding until its last job has answered. Built into ui_tests and, for
// ThreadSanitizer, into intake_thread_tests.

#include "app/MainComponent.h"

#include "EnvGuard.h"
#include "Signals.h"
#include "SlowAnalyzer.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kst::ui
{
namespace
{

TEST (MainComponentIntake, ReportsFromManyThreadsAllLandOnce)
{
    test::TempHome home;
    MainComponent main;
    main.setBounds (0, 0, 1280, 860);

    // Each thread reports its own files, and every thread also reports the shared ones: a path
    // answered several times is still one row.
    constexpr int threads = 4, perThread = 40, shared = 5;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [&main, t] {
                auto report = [&main] (const juce::String& path, bool ok) {
                    JobResult result;
                    result.file = juce::File (path);
                    result.record.file.path = result.file.getFullPathName();
                    result.ok = ok;
                    main.jobProgress (result.file, 0.5f);
                    main.jobCompleted (result);
                };

                for (int i = 0; i < perThread; ++i)
                    report ("/masters/t" + juce::String (t) + "-" + juce::String (i) + ".wav", true);
                for (int i = 0; i < shared; ++i)
                    report ("/masters/shared-" + juce::String (i) + ".wav", true);
                report ("/masters/broken-" + juce::String (t) + ".wav", false);
            });

    const auto expectedRows = static_cast<size_t> (threads * perThread + shared);

    // The message loop runs while the reports arrive.
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (main.getModel().tracks.size() < expectedRows && juce::Time::getMillisecondCounter() < end)
    {
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (1);
    }

    for (auto& w : workers)
        w.join();
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    EXPECT_EQ (main.getModel().tracks.size(), expectedRows);
    for (const auto& t : main.getModel().tracks)
        EXPECT_LT (main.getTable().getProgress (t.file.path), 0.0f) << t.file.path;
}

// While reports keep coming faster than the window can take them in, the window's own events
// (keys, the close button: readiness of the display's connection) must still get their turn.
// Handing the reports over on every turn of the message loop would keep its queue from ever
// running empty, and the display's events wait until it does: here a pipe stands in for the
// display, and its byte must be read while the reports are still coming.
TEST (MainComponentIntake, ReportsThatKeepComingLeaveTheWindowItsTurn)
{
    test::TempHome home;
    MainComponent main;
    main.setBounds (0, 0, 1280, 860);

    int pipeEnds[2];
    ASSERT_EQ (::pipe (pipeEnds), 0);
    std::atomic<bool> eventSeen { false };
    std::atomic<int> reported { 0 };
    int reportedWhenSeen = -1;
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [&] (int fd) {
        char byte = 0;
        [[maybe_unused]] const auto n = ::read (fd, &byte, 1);
        reportedWhenSeen = reported.load();
        eventSeen = true;
    });

    // Reports at a steady pace (as a pool of workers on short files gives them) until the
    // event has been seen, or a bound is reached.
    constexpr int bound = 5000;
    std::thread reporter ([&] {
        for (int i = 0; i < bound && ! eventSeen.load(); ++i)
        {
            JobResult result;
            result.file = juce::File ("/masters/stream-" + juce::String (i) + ".wav");
            result.record.file.path = result.file.getFullPathName();
            result.ok = true;
            main.jobProgress (result.file, 0.5f);
            main.jobCompleted (result);
            reported = i + 1;
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        reported = bound + 1; // the stream has ended
    });

    // The event comes once the stream is well under way.
    const auto end = juce::Time::getMillisecondCounter() + 120000;
    while (main.getModel().tracks.size() < 300 && reported.load() <= bound && juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue (true);
    const char byte = 1;
    ASSERT_EQ (::write (pipeEnds[1], &byte, 1), 1);
    while (! eventSeen.load() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    reporter.join();
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    ASSERT_TRUE (eventSeen.load());
    EXPECT_LE (reportedWhenSeen, bound) << "the event waited until the reports had stopped";
}

/** Counts, per path, the jobs queued by the test and the completions the pool threads have
    reported. Registered after the main component, so a completion counted here has already been
    handed to it. */
class DueJobs : public JobScheduler::Listener
{
public:
    void queued (const juce::StringArray& paths)
    {
        const std::scoped_lock lock (mutex);
        for (const auto& path : paths)
            ++due[path];
    }

    void jobCompleted (const JobResult& result) override
    {
        const std::scoped_lock lock (mutex);
        if (auto it = due.find (result.file.getFullPathName()); it != due.end() && --(it->second) == 0)
            due.erase (it);
    }

    /** Paths with a job whose completion has not been reported yet. */
    int pathsDue() const
    {
        const std::scoped_lock lock (mutex);
        return static_cast<int> (due.size());
    }

private:
    mutable std::mutex mutex;
    std::map<juce::String, int> due;
};

TEST (MainComponentIntake, APathQueuedByManyCallsIsOutstandingUntilItsLastJobAnswers)
{
    test::TempHome home;
    // Several workers, whatever the machine, so that reports come from several threads at once.
    const test::EnvGuard jobs ("KESTROVA_JOBS", "4");

    constexpr int calls = 4, ownPerCall = 6, shared = 3;
    ASSERT_TRUE (home.file ("masters").createDirectory());
    const auto tone = test::sine (440.0, 48000.0, 4800, -12.0);
    auto audio = [&home, &tone] (const juce::String& name) {
        const auto file = home.file ("masters/" + name);
        EXPECT_TRUE (test::writeWav (file, { tone, tone }));
        return file.getFullPathName();
    };
    juce::MemoryBlock noise;
    for (int i = 0; i < 4096; ++i)
        noise.append (&i, 1);

    // Every call queues its own files, one that does not decode, and the shared files again.
    std::vector<juce::StringArray> perCall (calls);
    for (int c = 0; c < calls; ++c)
    {
        for (int i = 0; i < ownPerCall; ++i)
            perCall[static_cast<size_t> (c)].add (audio ("own-" + juce::String (c) + "-" + juce::String (i) + ".wav"));
        const auto broken = home.file ("masters/broken-" + juce::String (c) + ".wav");
        ASSERT_TRUE (broken.replaceWithData (noise.getData(), noise.getSize()));
        perCall[static_cast<size_t> (c)].add (broken.getFullPathName());
    }
    for (int i = 0; i < shared; ++i)
    {
        const auto path = audio ("shared-" + juce::String (i) + ".wav");
        for (auto& paths : perCall)
            paths.add (path);
    }

    DueJobs due; // outlives the scheduler it listens to
    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    ASSERT_GE (main.getScheduler().getNumThreads(), 4);
    main.getScheduler().setAnalyzerFactory ([] { return AnalyzerList { std::make_shared<test::SlowAnalyzer>() }; });
    main.getScheduler().addListener (&due);

    // Every path with a job still due must be outstanding for the component. Read the due count
    // first: a path counted there cannot leave the component before this thread handles it.
    int worstShortfall = 0;
    auto check = [&] {
        const auto dueNow = due.pathsDue();
        worstShortfall = std::max (worstShortfall, dueNow - main.getNumInFlight());
    };
    auto pumpChecking = [&] (int messages) {
        for (int i = 0; i < messages && juce::dispatchNextMessageOnSystemQueue (true); ++i)
            check();
        check();
    };

    for (const auto& paths : perCall)
    {
        due.queued (paths);
        main.addFiles (paths);
        check();
        // The loop runs a little while the first jobs answer, then the next call queues more.
        const auto until = juce::Time::getMillisecondCounter() + 200;
        while (juce::Time::getMillisecondCounter() < until)
        {
            pumpChecking (1);
            juce::Thread::sleep (2);
        }
    }

    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while ((main.getNumInFlight() > 0 || main.getScheduler().pendingCount() > 0) && juce::Time::getMillisecondCounter() < end)
    {
        pumpChecking (1);
        juce::Thread::sleep (1);
    }
    pumpChecking (1000);

    EXPECT_EQ (worstShortfall, 0) << "paths with a job still due were no longer outstanding";
    EXPECT_EQ (due.pathsDue(), 0);
    EXPECT_EQ (main.getNumInFlight(), 0);
    EXPECT_EQ (main.getModel().tracks.size(), static_cast<size_t> (calls * ownPerCall + shared));
    EXPECT_TRUE (main.getStatusText().startsWith (juce::String (calls) + " file(s) could NOT be decoded"))
        << main.getStatusText();
}

} // namespace
} // namespace kst::ui
