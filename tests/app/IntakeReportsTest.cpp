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
//
// The reporter tops the waiting reports up as soon as the window has taken them in, so reports
// keep coming however fast or slowly either thread runs. The stream ends once the event has been
// seen, or once the window has taken in many batches since the byte arrived without reading it:
// counted in the window's own hand-overs, not in time or in reports.
TEST (MainComponentIntake, ReportsThatKeepComingLeaveTheWindowItsTurn)
{
    test::TempHome home;
    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    auto& intake = main.getIntakeWorkflow();

    std::atomic<int> batches { 0 };
    intake.onBatchDone = [&batches, done = intake.onBatchDone] {
        ++batches;
        if (done != nullptr)
            done();
    };

    int pipeEnds[2];
    ASSERT_EQ (::pipe (pipeEnds), 0);
    std::atomic<bool> eventSeen { false };
    std::atomic<bool> streamEnded { false };
    std::atomic<int> batchesAtByte { -1 };
    bool endedWhenSeen = false;
    int batchesAfterByteWhenSeen = -1;
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [&] (int fd) {
        char byte = 0;
        [[maybe_unused]] const auto n = ::read (fd, &byte, 1);
        endedWhenSeen = streamEnded.load();
        batchesAfterByteWhenSeen = batches.load() - batchesAtByte.load();
        eventSeen = true;
    });

    // Up to `ahead` reports (a result and a progress report each) wait for the window. Once the
    // window has taken in `early` batches the event comes (the reporter writes the byte: while
    // the loop is held up by the reports, the test's own code does not run either), and the
    // stream gives up `bound` hand-overs after that.
    constexpr int ahead = 512, early = 10, bound = 50;
    std::thread reporter ([&] {
        const auto givenUp = [&] {
            const int atByte = batchesAtByte.load();
            return atByte >= 0 && batches.load() - atByte >= bound;
        };
        for (int i = 0; ! eventSeen.load() && ! givenUp(); ++i)
        {
            if (batchesAtByte.load() < 0 && batches.load() >= early)
            {
                batchesAtByte = batches.load();
                const char byte = 1;
                if (::write (pipeEnds[1], &byte, 1) != 1)
                    break;
            }
            while (intake.numReportsWaiting() >= 2 * ahead && ! eventSeen.load() && ! givenUp())
                std::this_thread::yield();

            JobResult result;
            result.file = juce::File ("/masters/stream-" + juce::String (i) + ".wav");
            result.record.file.path = result.file.getFullPathName();
            result.ok = true;
            main.jobProgress (result.file, 0.5f);
            main.jobCompleted (result);
        }
        streamEnded = true;
    });

    while (! eventSeen.load() && ! (streamEnded.load() && batchesAtByte.load() < 0))
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::yield();

    reporter.join();
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    ASSERT_GE (batchesAtByte.load(), 0) << "the byte could not be written";
    EXPECT_FALSE (endedWhenSeen) << "the event waited until the reports had stopped (" << batchesAfterByteWhenSeen
                                 << " hand-overs after the byte)";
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
