#include "jobs/JobScheduler.h"

#include "analysis/AnalysisPass.h"

#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kst
{
namespace
{

// Long enough for any wait that should succeed at once; reaching it means the test failed.
constexpr int generousMs = 60000;

/** Holds every job in its first block until opened, or until the job is asked to stop. */
struct Gate
{
    juce::WaitableEvent entered { true }; // manual reset: stays signalled once a job is inside
    std::atomic<int> inside { 0 };
    std::atomic<bool> open { false };
};

/** Counts the frames it is shown (as "frames_seen"); waits at a gate on its first block when
    it has one; remembers the name of the pool job it runs in. */
class ProbeAnalyzer : public IAnalyzer
{
public:
    explicit ProbeAnalyzer (Gate* gateIn)
        : gate (gateIn) {}

    const char* name() const override { return "probe"; }
    void prepare (double, int) override { frames = 0; }

    void process (const juce::AudioBuffer<float>& block, int64_t) override
    {
        if (gate != nullptr && frames == 0)
        {
            ++gate->inside;
            gate->entered.signal();
            while (! gate->open.load())
            {
                auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
                if (job != nullptr && job->shouldExit())
                    break;
                juce::Thread::sleep (1);
            }
        }
        frames += block.getNumSamples();
    }

    void finalise (TrackRecord& record) override { record.set ("frames_seen", (double) frames, ""); }

private:
    Gate* gate;
    int64_t frames = 0;
};

/** Collects every report under its own lock, as the main window's listener does. */
class CollectingListener : public JobScheduler::Listener
{
public:
    void jobProgress (const juce::File& file, float fraction) override
    {
        const juce::ScopedLock sl (lock);
        progress[file.getFullPathName()].push_back (fraction);
        if (removed)
            ++lateReports;
    }

    void jobCompleted (const JobResult& result) override
    {
        const juce::ScopedLock sl (lock);
        results.push_back (result);
        if (removed)
            ++lateReports;
    }

    void markRemoved()
    {
        const juce::ScopedLock sl (lock);
        removed = true;
    }

    std::map<juce::String, std::vector<float>> progressSnapshot() const
    {
        const juce::ScopedLock sl (lock);
        return progress;
    }

    std::vector<JobResult> resultsSnapshot() const
    {
        const juce::ScopedLock sl (lock);
        return results;
    }

    int lateReportCount() const
    {
        const juce::ScopedLock sl (lock);
        return lateReports;
    }

private:
    juce::CriticalSection lock;
    std::map<juce::String, std::vector<float>> progress;
    std::vector<JobResult> results;
    bool removed = false;
    int lateReports = 0;
};

std::vector<float> expectedFractions (int64_t length)
{
    std::vector<float> result;
    for (int64_t p = 0; p < length; p += AnalysisPass::defaultBlockSize)
        result.push_back ((float) ((double) std::min<int64_t> (p + AnalysisPass::defaultBlockSize, length) / (double) length));
    return result;
}

class JobSchedulerTest : public ::testing::Test
{
protected:
    juce::File audioFile (const juce::String& name, size_t frames)
    {
        const auto file = dir.file (name);
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::pcm16;
        EXPECT_TRUE (test::writeWav (file, { test::sine (440.0, 48000.0, frames, -6.0) }, spec));
        return file;
    }

    test::TempDir dir;
};

TEST (JobSchedulerThreads, WorkerCountRule)
{
    struct Case
    {
        int requested;
        int processors;
        int expected;
    };
    const std::vector<Case> cases = {
        { 0, 1, 1 },
        { 0, 0, 1 },
        { 0, 2, 1 },
        { 0, 4, 3 },
        { 0, 9, 8 },
        { 0, 16, 8 },
        { -2, 4, 3 },
        { 2, 1, 2 },
        { 2, 16, 2 },
        { 12, 4, 12 },
        // A request is honoured up to 64 workers, never one thread per request.
        { 64, 4, 64 },
        { 65, 4, 64 },
        { 100000, 4, 64 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("requested " + std::to_string (c.requested) + ", processors " + std::to_string (c.processors));
        EXPECT_EQ (JobScheduler::chooseThreadCount (c.requested, c.processors), c.expected);
    }

    EXPECT_EQ (JobScheduler::chooseThreadCount (0), JobScheduler::chooseThreadCount (0, juce::SystemStats::getNumCpus()));
    EXPECT_EQ (JobScheduler (3).getNumThreads(), 3);
    EXPECT_EQ (JobScheduler (0).getNumThreads(), JobScheduler::chooseThreadCount (0));
}

TEST (JobSchedulerThreads, WorkerCountFromTheEnvironment)
{
    const char* previous = std::getenv ("KESTROVA_JOBS");
    const std::optional<std::string> saved = previous != nullptr ? std::optional<std::string> (previous) : std::nullopt;

    const std::vector<std::pair<const char*, int>> cases = {
        { nullptr, 0 },
        { "2", 2 },
        { "0", 0 },
        { "-3", -3 },
        { "abc", 0 },
        { "", 0 },
        { "4 threads", 4 },
    };
    for (const auto& [value, expected] : cases)
    {
        SCOPED_TRACE (value != nullptr ? value : "(unset)");
        if (value != nullptr)
            setenv ("KESTROVA_JOBS", value, 1);
        else
            unsetenv ("KESTROVA_JOBS");
        EXPECT_EQ (JobScheduler::requestedThreadsFromEnvironment(), expected);
    }

    setenv ("KESTROVA_JOBS", "2", 1);
    EXPECT_EQ (JobScheduler (JobScheduler::requestedThreadsFromEnvironment()).getNumThreads(), 2);
    setenv ("KESTROVA_JOBS", "100000", 1);
    EXPECT_EQ (JobScheduler (JobScheduler::requestedThreadsFromEnvironment()).getNumThreads(), JobScheduler::maxThreads);
    setenv ("KESTROVA_JOBS", "-1", 1);
    EXPECT_EQ (JobScheduler (JobScheduler::requestedThreadsFromEnvironment()).getNumThreads(),
               JobScheduler::chooseThreadCount (0));

    if (saved)
        setenv ("KESTROVA_JOBS", saved->c_str(), 1);
    else
        unsetenv ("KESTROVA_JOBS");
}

TEST_F (JobSchedulerTest, ReportsEveryFileOnceWithItsRecordAndProgress)
{
    const std::vector<std::pair<juce::String, size_t>> audio = {
        { "one.wav", 1000 },
        { "two.wav", 65536 },
        { "three.wav", 65537 },
        { "four.wav", 150000 },
        { "five.wav", 0 },
        { "six.wav", 200000 },
    };
    std::map<juce::String, size_t> lengths;
    std::vector<juce::File> files;
    for (const auto& [name, frames] : audio)
    {
        files.push_back (audioFile (name, frames));
        lengths[files.back().getFullPathName()] = frames;
    }
    const auto notAudio = dir.file ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio"));
    files.push_back (notAudio);
    lengths[notAudio.getFullPathName()] = 0;

    juce::CriticalSection namesLock;
    std::multiset<juce::String> jobNames;

    JobScheduler scheduler (3);
    scheduler.setAnalyzerFactory ([&] {
        // Runs on the pool thread of the job it serves.
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        const juce::ScopedLock sl (namesLock);
        jobNames.insert (job != nullptr ? job->getJobName() : juce::String ("(no job)"));
        return AnalyzerList { std::make_shared<ProbeAnalyzer> (nullptr) };
    });
    CollectingListener listener;
    scheduler.addListener (&listener);

    for (const auto& f : files)
        scheduler.enqueue (f);
    ASSERT_TRUE (scheduler.waitForAll (generousMs));
    EXPECT_EQ (scheduler.pendingCount(), 0);

    const auto results = listener.resultsSnapshot();
    ASSERT_EQ (results.size(), files.size());
    std::set<juce::String> reported;
    for (const auto& r : results)
    {
        const auto path = r.file.getFullPathName();
        SCOPED_TRACE (path);
        EXPECT_TRUE (reported.insert (path).second) << "reported twice";
        // A file that is not audio, and a WAV that holds no frames, are decode failures.
        if (r.file == notAudio || lengths.at (path) == 0)
        {
            EXPECT_FALSE (r.ok);
            EXPECT_TRUE (r.record.file.path.isEmpty());
            EXPECT_TRUE (r.record.measurements.empty());
            continue;
        }
        ASSERT_TRUE (r.ok);
        const auto length = (int64_t) lengths.at (path);
        EXPECT_EQ (r.record.file.path, path);
        EXPECT_EQ (r.record.file.lengthSamples, length);
        ASSERT_NE (r.record.find ("frames_seen"), nullptr);
        EXPECT_EQ (r.record.find ("frames_seen")->value, (double) length);

        // The same file analysed directly gives the same record.
        AnalysisPass direct;
        direct.addAnalyzer (std::make_shared<ProbeAnalyzer> (nullptr));
        TrackRecord expected;
        ASSERT_TRUE (direct.run (r.file, expected, AnalysisPass::defaultBlockSize));
        EXPECT_EQ (r.record.file.md5Pcm, expected.file.md5Pcm);
        EXPECT_EQ (r.record.file.sha256, expected.file.sha256);
    }

    const auto progress = listener.progressSnapshot();
    for (const auto& f : files)
    {
        const auto path = f.getFullPathName();
        SCOPED_TRACE (path);
        const auto it = progress.find (path);
        const bool expectProgress = f != notAudio && lengths.at (path) > 0;
        ASSERT_EQ (it != progress.end(), expectProgress);
        if (expectProgress)
        {
            EXPECT_EQ (it->second, expectedFractions ((int64_t) lengths.at (path)));
        }
    }

    std::multiset<juce::String> expectedNames;
    for (const auto& f : files)
        expectedNames.insert ("kst:" + f.getFileName());
    const juce::ScopedLock sl (namesLock);
    EXPECT_EQ (jobNames, expectedNames);

    scheduler.removeListener (&listener);
}

TEST_F (JobSchedulerTest, WithoutAFactoryEveryJobRunsTheStandardSet)
{
    const auto file = audioFile ("standard.wav", 70000);
    JobScheduler scheduler (1);
    CollectingListener listener;
    scheduler.addListener (&listener);
    scheduler.enqueue (file);
    ASSERT_TRUE (scheduler.waitForAll (generousMs));
    scheduler.removeListener (&listener);

    const auto results = listener.resultsSnapshot();
    ASSERT_EQ (results.size(), 1u);
    EXPECT_TRUE (results[0].ok);
    EXPECT_EQ (results[0].record.file.lengthSamples, 70000);
    EXPECT_EQ (results[0].record.file.md5Pcm.length(), 32);
    EXPECT_NE (results[0].record.find ("non_finite_samples"), nullptr);
}

// Each answer brings back the ticket it was queued with, so that a caller can tell the answer
// to a request it withdrew from that to a newer request of the same file.
TEST_F (JobSchedulerTest, EachResultCarriesItsRequestsTicket)
{
    const auto file = audioFile ("twice.wav", 4000);
    JobScheduler scheduler (2);
    scheduler.setAnalyzerFactory ([] { return AnalyzerList { std::make_shared<ProbeAnalyzer> (nullptr) }; });
    CollectingListener listener;
    scheduler.addListener (&listener);
    scheduler.enqueue (file, 7);
    scheduler.enqueue (file, 9);
    scheduler.enqueue (file);
    ASSERT_TRUE (scheduler.waitForAll (generousMs));
    scheduler.removeListener (&listener);

    std::multiset<uint64_t> tickets;
    for (const auto& r : listener.resultsSnapshot())
        tickets.insert (r.ticket);
    EXPECT_EQ (tickets, (std::multiset<uint64_t> { 0, 7, 9 }));
}

TEST_F (JobSchedulerTest, CancelAllDropsQueuedJobsAndSilencesTheRunningOne)
{
    std::vector<juce::File> files;
    for (int i = 0; i < 4; ++i)
        files.push_back (audioFile ("cancel" + juce::String (i) + ".wav", 150000));

    Gate gate;
    JobScheduler scheduler (1);
    scheduler.setAnalyzerFactory ([&] { return AnalyzerList { std::make_shared<ProbeAnalyzer> (&gate) }; });
    CollectingListener listener;
    scheduler.addListener (&listener);

    EXPECT_TRUE (scheduler.waitForAll (0)); // nothing queued yet
    for (const auto& f : files)
        scheduler.enqueue (f);
    ASSERT_TRUE (gate.entered.wait (generousMs));
    EXPECT_EQ (scheduler.pendingCount(), 4);
    EXPECT_FALSE (scheduler.waitForAll (0)); // busy: gives up once the clock has moved on

    scheduler.cancelAll();
    EXPECT_EQ (scheduler.pendingCount(), 0);
    EXPECT_TRUE (scheduler.waitForAll (0));
    EXPECT_EQ (gate.inside.load(), 1); // the queued jobs never started

    // The running job was inside its first block when the request came: the block it
    // finished afterwards is not reported, nor is anything else; nobody completed.
    EXPECT_TRUE (listener.resultsSnapshot().empty());
    auto progress = listener.progressSnapshot();
    EXPECT_TRUE (progress.empty());
    const auto reportsAtCancel = progress;

    // The scheduler takes new work after a cancel; the cancelled files stay silent.
    gate.open = true;
    const auto later = audioFile ("later.wav", 1000);
    scheduler.enqueue (later);
    ASSERT_TRUE (scheduler.waitForAll (generousMs));
    const auto results = listener.resultsSnapshot();
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].file, later);
    EXPECT_TRUE (results[0].ok);
    progress = listener.progressSnapshot();
    progress.erase (later.getFullPathName());
    EXPECT_EQ (progress, reportsAtCancel);

    scheduler.removeListener (&listener);
}

// An album far larger than the pool: the files still start in the order they were queued, all
// of them count as pending, and a cancel drops every one that had not started, silently.
TEST_F (JobSchedulerTest, ManyQueuedFilesRunInOrderAndAllCancelSilently)
{
    std::vector<juce::File> files;
    for (int i = 0; i < 60; ++i)
        files.push_back (audioFile ("order" + juce::String (i) + ".wav", 100));

    {
        JobScheduler scheduler (1);
        scheduler.setAnalyzerFactory ([] { return AnalyzerList { std::make_shared<ProbeAnalyzer> (nullptr) }; });
        CollectingListener listener;
        scheduler.addListener (&listener);
        for (const auto& f : files)
            scheduler.enqueue (f);
        ASSERT_TRUE (scheduler.waitForAll (generousMs));
        scheduler.removeListener (&listener);

        const auto results = listener.resultsSnapshot();
        ASSERT_EQ (results.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ (results[i].file, files[i]) << i;
    }

    Gate gate;
    JobScheduler scheduler (2);
    scheduler.setAnalyzerFactory ([&] { return AnalyzerList { std::make_shared<ProbeAnalyzer> (&gate) }; });
    CollectingListener listener;
    scheduler.addListener (&listener);

    constexpr int queued = 20000;
    for (int i = 0; i < queued; ++i)
        scheduler.enqueue (files[static_cast<size_t> (i) % files.size()]);
    ASSERT_TRUE (gate.entered.wait (generousMs));
    EXPECT_EQ (scheduler.pendingCount(), queued);

    scheduler.cancelAll();
    EXPECT_EQ (scheduler.pendingCount(), 0);
    EXPECT_LE (gate.inside.load(), 2); // only the running ones ever started
    EXPECT_TRUE (listener.resultsSnapshot().empty());

    gate.open = true;
    scheduler.enqueue (files[0]);
    ASSERT_TRUE (scheduler.waitForAll (generousMs));
    EXPECT_EQ (listener.resultsSnapshot().size(), 1u);
    scheduler.removeListener (&listener);
}

TEST_F (JobSchedulerTest, ListenersComeAndGoWhileJobsRun)
{
    std::vector<juce::File> files;
    for (int i = 0; i < 4; ++i)
        files.push_back (audioFile ("listen" + juce::String (i) + ".wav", 200000));

    Gate gate;
    JobScheduler scheduler (2);
    scheduler.setAnalyzerFactory ([&] { return AnalyzerList { std::make_shared<ProbeAnalyzer> (&gate) }; });

    CollectingListener steady;
    scheduler.addListener (&steady);
    scheduler.addListener (&steady); // registered once
    CollectingListener stranger;
    scheduler.removeListener (&stranger); // never added: nothing changes

    /** Blocks inside its first report until let go, to remove it while a report is under way. */
    struct BlockingListener : CollectingListener
    {
        void jobProgress (const juce::File& file, float fraction) override
        {
            CollectingListener::jobProgress (file, fraction);
            if (! firstReport.exchange (false))
                return;
            inReport.signal();
            letGo.wait (generousMs);
            removeReturnedDuringReport = removeReturned.load();
        }

        std::atomic<bool> firstReport { true };
        juce::WaitableEvent inReport, letGo;
        std::atomic<bool> removeReturned { false };
        std::atomic<bool> removeReturnedDuringReport { false };
    };
    BlockingListener leaving;

    for (const auto& f : files)
        scheduler.enqueue (f);
    ASSERT_TRUE (gate.entered.wait (generousMs));

    // Registration changes while the pool threads are inside their jobs.
    for (int i = 0; i < 200; ++i)
    {
        scheduler.addListener (&leaving);
        scheduler.removeListener (&leaving);
    }
    scheduler.addListener (&leaving);
    gate.open = true;

    ASSERT_TRUE (leaving.inReport.wait (generousMs));
    std::thread remover ([&] {
        scheduler.removeListener (&leaving);
        leaving.removeReturned = true;
        leaving.markRemoved();
    });
    leaving.letGo.signal();
    remover.join();

    // More registration changes while reports flow.
    CollectingListener flicker;
    while (scheduler.pendingCount() > 0)
    {
        scheduler.addListener (&flicker);
        scheduler.removeListener (&flicker);
    }

    ASSERT_TRUE (scheduler.waitForAll (generousMs));
    // removeListener waited for the report in progress, and nothing reached it afterwards.
    EXPECT_FALSE (leaving.removeReturnedDuringReport.load());
    EXPECT_EQ (leaving.lateReportCount(), 0);

    const auto results = steady.resultsSnapshot();
    ASSERT_EQ (results.size(), files.size());
    const auto progress = steady.progressSnapshot();
    for (const auto& f : files)
    {
        SCOPED_TRACE (f.getFileName());
        ASSERT_EQ (progress.count (f.getFullPathName()), 1u);
        EXPECT_EQ (progress.at (f.getFullPathName()), expectedFractions (200000));
    }
    EXPECT_TRUE (stranger.resultsSnapshot().empty());
    EXPECT_TRUE (stranger.progressSnapshot().empty());

    scheduler.removeListener (&steady);
}

TEST_F (JobSchedulerTest, DestroyingTheSchedulerStopsRunningJobs)
{
    std::vector<juce::File> files;
    for (int i = 0; i < 3; ++i)
        files.push_back (audioFile ("shutdown" + juce::String (i) + ".wav", 150000));

    Gate gate;
    CollectingListener listener;
    {
        JobScheduler scheduler (2);
        scheduler.setAnalyzerFactory ([&] { return AnalyzerList { std::make_shared<ProbeAnalyzer> (&gate) }; });
        scheduler.addListener (&listener);
        for (const auto& f : files)
            scheduler.enqueue (f);
        ASSERT_TRUE (gate.entered.wait (generousMs));
        // As the main window does at shut-down: stop listening, then let the scheduler go.
        scheduler.removeListener (&listener);
    }
    EXPECT_TRUE (listener.resultsSnapshot().empty());
    EXPECT_LE (gate.inside.load(), 2);
}

/** Throws from the step it is told to, as a fault or an exhausted allocation would. */
class ThrowingAnalyzer : public IAnalyzer
{
public:
    enum class Where
    {
        prepare,
        process,
        finalise
    };
    explicit ThrowingAnalyzer (Where whereIn)
        : where (whereIn) {}

    const char* name() const override { return "thrower"; }
    void prepare (double, int) override { throwIf (Where::prepare); }
    void process (const juce::AudioBuffer<float>&, int64_t) override { throwIf (Where::process); }
    void finalise (TrackRecord& record) override
    {
        record.set ("half_written", 1.0, "");
        throwIf (Where::finalise);
    }

private:
    void throwIf (Where w) const
    {
        if (w == where)
            throw std::bad_alloc();
    }

    Where where;
};

// Whatever a job throws, its listener hears of it exactly once, as a failure naming the file.
TEST_F (JobSchedulerTest, EveryJobCompletesOnceWhateverItThrows)
{
    const auto plain = audioFile ("plain.wav", 3000);
    // 384 KB of data under a header that declares 65535 channels.
    const auto manyChannels = dir.file ("65535-channels.wav");
    test::WavSpec wide;
    wide.encoding = test::WavEncoding::pcm24;
    wide.declaredChannels = 65535;
    ASSERT_TRUE (test::writeWav (manyChannels, { test::whiteNoise (131072, 3, -6.0) }, wide));

    struct Case
    {
        const char* name;
        juce::File file;
        JobScheduler::AnalyzerFactory factory; // empty: the standard set
    };
    const std::vector<Case> cases = {
        { "factory throws", plain, []() -> AnalyzerList { throw std::runtime_error ("no analyzers today"); } },
        { "prepare throws", plain, [] { return AnalyzerList { std::make_shared<ThrowingAnalyzer> (ThrowingAnalyzer::Where::prepare) }; } },
        { "process throws", plain, [] { return AnalyzerList { std::make_shared<ThrowingAnalyzer> (ThrowingAnalyzer::Where::process) }; } },
        { "finalise throws", plain, [] { return AnalyzerList { std::make_shared<ThrowingAnalyzer> (ThrowingAnalyzer::Where::finalise) }; } },
        { "65535 channels, standard set", manyChannels, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        JobScheduler scheduler (1);
        scheduler.setAnalyzerFactory (c.factory);
        CollectingListener listener;
        scheduler.addListener (&listener);
        scheduler.enqueue (c.file);
        ASSERT_TRUE (scheduler.waitForAll (generousMs));
        scheduler.removeListener (&listener);

        const auto results = listener.resultsSnapshot();
        ASSERT_EQ (results.size(), 1u);
        EXPECT_EQ (results[0].file, c.file);
        EXPECT_FALSE (results[0].ok);
        EXPECT_TRUE (results[0].error.contains (c.file.getFileName())) << results[0].error;
        EXPECT_EQ (results[0].record.find ("half_written"), nullptr);
    }
}

// Cancelling while a large file is being hashed (before its first block) stops the hashing:
// cancelAll() ends the job instead of timing out, and destroying the scheduler does not abort.
TEST_F (JobSchedulerTest, CancelStopsAJobThatIsStillHashing)
{
    // A 4 GiB WAV whose data is a hole in the file: cheap to make, slow to hash.
    const auto big = dir.file ("big.wav");
    {
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::pcm16;
        spec.declaredDataSize = (int64_t) 0xFFFF0000u;
        ASSERT_TRUE (test::writeWav (big, { test::sine (440.0, 48000.0, 100, -6.0) }, spec));
        std::error_code error;
        std::filesystem::resize_file (big.getFullPathName().toStdString(), (std::uintmax_t) 0xFFFF0000u + 44u, error);
        if (error)
            GTEST_SKIP() << "no room for a sparse file here: " << error.message();
    }

    CollectingListener listener;
    juce::WaitableEvent started;
    {
        JobScheduler scheduler (1);
        scheduler.setAnalyzerFactory ([&] {
            started.signal();
            return AnalyzerList { std::make_shared<ProbeAnalyzer> (nullptr) };
        });
        scheduler.addListener (&listener);
        scheduler.enqueue (big);
        ASSERT_TRUE (started.wait (generousMs));
        juce::Thread::sleep (50); // into the hashing

        scheduler.cancelAll();
        // A job still hashing would outlive cancelAll's wait and stay in the pool.
        EXPECT_EQ (scheduler.pendingCount(), 0);
        scheduler.removeListener (&listener);
    }
    EXPECT_TRUE (listener.resultsSnapshot().empty());
    EXPECT_TRUE (listener.progressSnapshot().empty());
}

/** Signals `gone` when the pass that holds it is destroyed, that is when its job has ended. */
class LifetimeAnalyzer : public IAnalyzer
{
public:
    explicit LifetimeAnalyzer (std::shared_ptr<juce::WaitableEvent> goneIn)
        : gone (std::move (goneIn)) {}
    ~LifetimeAnalyzer() override { gone->signal(); }

    const char* name() const override { return "lifetime"; }
    void prepare (double, int) override {}
    void process (const juce::AudioBuffer<float>&, int64_t) override {}
    void finalise (TrackRecord&) override {}

private:
    std::shared_ptr<juce::WaitableEvent> gone;
};

// A worker blocked in open() on a pipe that no one writes to cannot see its stop request. The
// scheduler must still go within its bound (the program has to be able to quit), and the job,
// once the pipe opens, must end without reporting and without touching freed state.
TEST_F (JobSchedulerTest, AJobStuckInASystemCallDoesNotHoldUpTheShutDown)
{
    struct Case
    {
        const char* name;
        bool cancelFirst;  ///< as the main window does at shut-down
        int destructionMs; ///< the longest the destructor may take
    };
    const std::vector<Case> cases = {
        // cancelAll() waited for the stuck job already: no second wait.
        { "after a cancelAll that gave up", true, 2000 },
        { "destroyed at once", false, 5000 + 3000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto pipe = dir.file (juce::String ("stuck-") + (c.cancelFirst ? "a" : "b") + ".wav");
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

        auto gone = std::make_shared<juce::WaitableEvent> (true);
        juce::WaitableEvent started;
        CollectingListener listener;
        auto scheduler = std::make_unique<JobScheduler> (1);
        scheduler->setAnalyzerFactory ([gone, &started] {
            started.signal();
            return AnalyzerList { std::make_shared<LifetimeAnalyzer> (gone) };
        });
        scheduler->addListener (&listener);
        scheduler->enqueue (pipe);
        ASSERT_TRUE (started.wait (generousMs));
        juce::Thread::sleep (100); // into open()

        if (c.cancelFirst)
        {
            scheduler->cancelAll();
            ASSERT_EQ (scheduler->pendingCount(), 1) << "the job was not stuck";
        }
        scheduler->removeListener (&listener);

        juce::WaitableEvent destroyed (true);
        std::thread destroyer ([&] {
            scheduler.reset();
            destroyed.signal();
        });
        const bool inTime = destroyed.wait (c.destructionMs);

        // Whatever happened, the pipe is opened from the other end until the job has ended
        // (each open() of it is let through), so that no worker outlives the test.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) generousMs;
        while (! gone->wait (5) && juce::Time::getMillisecondCounter() < deadline)
        {
            const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close (fd);
        }
        destroyer.join();

        EXPECT_TRUE (inTime) << "the destructor waited for the stuck job";
        EXPECT_TRUE (gone->wait (0)) << "the stuck job never ended";
        EXPECT_TRUE (listener.resultsSnapshot().empty());
        EXPECT_TRUE (listener.progressSnapshot().empty());
    }
}

} // namespace
} // namespace kst
