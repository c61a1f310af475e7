#include "jobs/JobScheduler.h"

#include "analysis/AnalysisPass.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace kst
{

namespace
{
/** A file waiting for a place in the pool, with the caller's ticket for its result. */
struct Queued
{
    juce::File file;
    uint64_t ticket = 0;
};
} // namespace

/** Everything a running job uses. The scheduler owns it; at shut-down a job that does not end
    in time (a worker blocked in a system call) gets it handed over, so that it never runs on
    freed state: the core then lives until that job has ended. */
struct JobScheduler::Core
{
    explicit Core (int numThreads)
        : helpers (std::make_unique<HelperThreads> (numThreads)),
          pool (std::make_unique<juce::ThreadPool> (numThreads)),
          poolLimit (2 * numThreads)
    {
    }

    ~Core()
    {
        close();
        // The pool first: its jobs use everything else here.
        pool.reset();
        helpers.reset();
    }

    /** Queues a file: into the pool while it holds fewer than poolLimit of these jobs, else
        into the waiting line, from which jobs that end make room. The pool's own list is
        searched and shifted whenever a job starts, ends or is cancelled; kept short, none of
        that grows with the album, and queuing thousands of files wakes the workers no more
        than a few times. */
    void enqueue (const juce::File& file, uint64_t ticket);

    /** Drops the files that wait (they never run). */
    void dropWaiting()
    {
        std::deque<Queued> dropped;
        const std::lock_guard<std::mutex> guard (queueLock);
        dropped.swap (waiting);
    }

    /** No job is added to the pool from now on (the pool is going away). */
    void close()
    {
        std::deque<Queued> dropped;
        const std::lock_guard<std::mutex> guard (queueLock);
        closed = true;
        dropped.swap (waiting);
    }

    /** A job left the pool (ended, or removed by a cancel): room for a waiting file. */
    void jobGone()
    {
        const std::lock_guard<std::mutex> guard (queueLock);
        --inPool;
        topUpLocked();
    }

    /** Files waiting and jobs in the pool, queued or running. */
    int pendingCount() const
    {
        const std::lock_guard<std::mutex> guard (queueLock);
        return static_cast<int> (waiting.size()) + pool->getNumJobs();
    }

    void topUpLocked();

    /** notifyProgress / notifyCompleted for a job, unless it was asked to stop (checked under
        the listener lock, which cancelAll() also takes). */
    void reportProgress (const juce::ThreadPoolJob& job, const juce::File& file, float fraction)
    {
        const juce::ScopedLock sl (listenerLock);
        if (! job.shouldExit())
            notifyProgress (file, fraction);
    }

    void reportCompleted (const juce::ThreadPoolJob& job, const JobResult& result)
    {
        const juce::ScopedLock sl (listenerLock);
        if (! job.shouldExit())
            notifyCompleted (result);
    }

    void notifyProgress (const juce::File& file, float fraction)
    {
        const juce::ScopedLock sl (listenerLock);
        // By index: the lock is re-entrant, so a listener may remove itself from its callback.
        for (int i = 0; i < listeners.size(); ++i)
            listeners.getUnchecked (i)->jobProgress (file, fraction);
    }

    void notifyCompleted (const JobResult& result)
    {
        const juce::ScopedLock sl (listenerLock);
        for (int i = 0; i < listeners.size(); ++i)
            listeners.getUnchecked (i)->jobCompleted (result);
    }

    std::unique_ptr<HelperThreads> helpers;
    std::unique_ptr<juce::ThreadPool> pool;
    const int poolLimit;
    mutable std::mutex queueLock; ///< guards waiting, inPool and closed; taken before the pool's own lock
    std::deque<Queued> waiting;
    int inPool = 0;
    bool closed = false;
    AnalyzerFactory analyzerFactory;
    juce::CriticalSection listenerLock;
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (Core)
};

/** One queued analysis; deleted by the pool when it has finished. */
class JobScheduler::AnalysisJob final : public juce::ThreadPoolJob
{
public:
    AnalysisJob (Core& ownerIn, const Queued& queued)
        : juce::ThreadPoolJob ("kst:" + queued.file.getFileName()), owner (ownerIn), file (queued.file), ticket (queued.ticket)
    {
    }

    // Deleted by the pool outside its lock, when the job has ended or was removed.
    ~AnalysisJob() override { owner.jobGone(); }

    JobStatus runJob() override
    {
        if (shouldExit())
            return jobHasFinished;

        // The job boundary is total: whatever the analysis throws (an allocation a hostile file
        // provoked, a fault in an analyzer), the listeners still get exactly one completion, so
        // nobody waits for this file forever.
        JobResult result;
        result.file = file;
        result.ticket = ticket;
        try
        {
            const HelperThreads::JobSlot slot (owner.helpers.get());
            AnalysisPass pass;
            pass.setHelpers (owner.helpers.get());
            for (auto& analyzer : owner.analyzerFactory ? owner.analyzerFactory() : AnalyzerSet::standard())
                pass.addAnalyzer (analyzer);

            result.ok = pass.run (
                file, result.record, AnalysisPass::defaultBlockSize,
                [this] (float fraction) { owner.reportProgress (*this, file, fraction); },
                [this] { return shouldExit(); });
            if (! result.ok)
                result.error = pass.getError();
        }
        catch (const std::exception& e)
        {
            failed (result, e.what());
        }
        catch (...)
        {
            failed (result, "unknown error");
        }

        // A cancelled job reports nothing, whatever the pass returned.
        try
        {
            owner.reportCompleted (*this, result);
        }
        catch (...)
        {
            // A listener's own failure: the report was delivered as far as it went.
        }
        return jobHasFinished;
    }

private:
    void failed (JobResult& result, const juce::String& cause) const
    {
        result.record = TrackRecord(); // whatever was half written is not a result
        result.ok = false;
        result.error = "\"" + file.getFileName() + "\": the analysis failed (" + cause + ")";
    }

    Core& owner;
    const juce::File file;
    const uint64_t ticket;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisJob)
};

void JobScheduler::Core::enqueue (const juce::File& file, uint64_t ticket)
{
    const std::lock_guard<std::mutex> guard (queueLock);
    waiting.push_back ({ file, ticket });
    topUpLocked();
}

void JobScheduler::Core::topUpLocked()
{
    while (! closed && inPool < poolLimit && ! waiting.empty())
    {
        ++inPool;
        pool->addJob (new AnalysisJob (*this, waiting.front()), true);
        waiting.pop_front();
    }
}

int JobScheduler::chooseThreadCount (int requested)
{
    return chooseThreadCount (requested, juce::SystemStats::getNumCpus());
}

int JobScheduler::chooseThreadCount (int requested, int numProcessors)
{
    if (requested > 0)
        return std::min (requested, maxThreads);
    if (numProcessors < 2)
        return 1;
    return std::min (numProcessors, 9) - 1;
}

int JobScheduler::requestedThreadsFromEnvironment()
{
    const char* value = std::getenv ("KESTROVA_JOBS");
    if (value == nullptr)
        return 0;
    // The leading integer, 0 when the text does not begin with one.
    return juce::String (value).trimStart().getIntValue();
}

JobScheduler::JobScheduler (int numThreads)
    : core (std::make_unique<Core> (chooseThreadCount (numThreads)))
{
}

JobScheduler::~JobScheduler()
{
    // Running jobs poll their stop request after every block (and every 64 KiB while hashing),
    // so they end soon. A job that a cancelAll() already waited for in vain is stuck (a worker
    // blocked in open() on a pipe, a hung network mount): it is not waited for a second time.
    core->close();
    const bool ended = core->pool->removeAllJobs (true, stuckJobsLeft ? 0 : cancelTimeoutMs);
    {
        const juce::ScopedLock sl (core->listenerLock);
        core->listeners.clear();
    }

    if (ended)
    {
        core.reset();
        return;
    }

    // A worker that does not end within the bound must not keep the program from quitting,
    // and must not be killed either (the pool would kill it by force, which aborts the
    // process). A thread of its own takes the core over, waits for the stuck jobs however
    // long that takes, then stops the pool. The jobs were asked to stop and there are no
    // listeners any more, so nothing is reported; a process that exits meanwhile just ends
    // them.
    try
    {
        std::thread ([owned = std::move (core)]() mutable {
            juce::Thread::setCurrentThreadName ("kst:stuck jobs");
            owned->pool->removeAllJobs (true, -1);
            owned.reset();
        }).detach();
    }
    catch (const std::system_error&)
    {
        // No thread to hand it to: the core is left to the end of the process.
        (void) core.release();
    }
}

void JobScheduler::setAnalyzerFactory (AnalyzerFactory factory)
{
    core->analyzerFactory = std::move (factory);
}

void JobScheduler::enqueue (const juce::File& file, uint64_t ticket)
{
    stuckJobsLeft = false;
    core->enqueue (file, ticket);
}

void JobScheduler::cancelAll (int timeoutMs)
{
    // The waiting files first, so that no job ending meanwhile moves one into the pool.
    core->dropWaiting();
    stuckJobsLeft = ! core->pool->removeAllJobs (true, std::max (0, timeoutMs));
    // A report that was under way when the stop request came ends before this returns; every
    // later report of a cancelled job sees the request under the same lock and is dropped.
    const juce::ScopedLock sl (core->listenerLock);
}

int JobScheduler::pendingCount() const noexcept
{
    return core->pendingCount();
}

bool JobScheduler::waitForAll (int timeoutMs) const
{
    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        if (core->pendingCount() == 0)
            return true;
        if (static_cast<juce::int64> (juce::Time::getMillisecondCounter() - start) > timeoutMs)
            return false;
        juce::Thread::sleep (5);
    }
}

int JobScheduler::getNumThreads() const noexcept
{
    return core->pool->getNumThreads();
}

void JobScheduler::addListener (Listener* listener)
{
    const juce::ScopedLock sl (core->listenerLock);
    core->listeners.addIfNotAlreadyThere (listener);
}

void JobScheduler::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (core->listenerLock);
    core->listeners.removeFirstMatchingValue (listener);
}

void JobScheduler::notifyProgress (const juce::File& file, float fraction)
{
    core->notifyProgress (file, fraction);
}

void JobScheduler::notifyCompleted (const JobResult& result)
{
    core->notifyCompleted (result);
}

} // namespace kst
