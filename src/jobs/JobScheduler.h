#pragma once

#include "analysis/AnalyzerSet.h"
#include "analysis/HelperThreads.h"
#include "jobs/JobResult.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kst
{

/** Analyses files in the background: one job per file on a pool of worker threads, each job
    building its own analyzers and running an AnalysisPass over its file in blocks of 65536
    frames, with progress and the finished record reported to the registered listeners.

    The workers share one set of helper threads with as many slots as there are workers: each
    running job holds a slot, and its pass borrows the free ones to analyse its blocks on
    several threads (while fewer jobs than workers run: one file, the last files of an album).
    The threads at work stay at the worker count, give or take one block.

    Listeners are called on the pool threads, one at a time, while the scheduler holds its
    listener lock; a listener may take its own lock inside a callback (lock order: the
    scheduler's first), but must not add or remove listeners while holding a lock its own
    callbacks take. A cancelled job reports nothing further: once cancelAll() has returned, no
    listener call of a job it cancelled follows. Every job that is not cancelled reports exactly
    one completion, also when its analysis throws (ok false, with the cause in `error`). */
class JobScheduler
{
public:
    /** Receives the reports of the pool threads. Both calls do nothing by default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Frames decoded over the file's length, after each block. */
        virtual void jobProgress (const juce::File& file, float fraction) { juce::ignoreUnused (file, fraction); }

        /** Once per job that ran to its end without being cancelled. */
        virtual void jobCompleted (const JobResult& result) { juce::ignoreUnused (result); }
    };

    /** Returns the analyzers for one job; called on the pool thread of that job. */
    using AnalyzerFactory = std::function<AnalyzerList()>;

    /** How long cancelAll() and the destructor wait for running jobs unless told, ms. */
    static constexpr int cancelTimeoutMs = 5000;

    /** The most worker threads a request can get. */
    static constexpr int maxThreads = 64;

    /** The worker count for a requested count: `requested` when above 0 (at most maxThreads);
        otherwise 1 on a machine with fewer than 2 processors, else one less than the processor
        count, at most 8. */
    static int chooseThreadCount (int requested);

    /** The same rule for a given processor count. */
    static int chooseThreadCount (int requested, int numProcessors);

    /** The integer value of the environment variable KESTROVA_JOBS: 0 when it is unset or does
        not begin with a number (so that the rule above applies). */
    static int requestedThreadsFromEnvironment();

    /** Creates the pool with chooseThreadCount (numThreads) worker threads. */
    explicit JobScheduler (int numThreads);

    /** Cancels all jobs as cancelAll() does (no second wait for jobs that a cancelAll() already
        waited for in vain), forgets the listeners and stops the pool. A job still running then
        (a worker blocked in a system call) is neither killed nor waited for: a thread of its
        own keeps what the job uses alive, waits for it and then stops the pool, so the
        destructor returns within the bound and the process can exit. */
    ~JobScheduler();

    /** Replaces the analyzer factory; an empty one means AnalyzerSet::standard(). Pool threads
        read it without a lock: set it before the first enqueue(). */
    void setAnalyzerFactory (AnalyzerFactory factory);

    /** Queues the analysis of one file (job name "kst:" + the file name). Jobs start in the
        order they were queued, as worker threads become free. The pool holds at most twice as
        many jobs as it has workers; further files wait in a line of their own, so queuing or
        cancelling thousands of files costs little. The job's result carries `ticket`, so that
        a caller who queues the same file again can tell the answers apart. */
    void enqueue (const juce::File& file, uint64_t ticket = 0);

    /** Removes every queued job (they never run and report nothing), asks the running ones to
        stop and waits up to `timeoutMs` (5000 ms unless given) for them to end; with 0 it does
        not wait at all, so that the message thread never waits on a worker stuck in a read.
        After it returns, no listener hears from any of those jobs again, even from one that is
        still winding down (or stuck). A job that has not ended is not waited for again by the
        destructor unless something is queued in between. */
    void cancelAll (int timeoutMs = cancelTimeoutMs);

    /** Jobs in the pool, queued or running. */
    int pendingCount() const noexcept;

    /** True as soon as the pool holds no job; false once more than `timeoutMs` milliseconds
        have passed first (looks every 5 ms). True at once on an empty pool. */
    bool waitForAll (int timeoutMs) const;

    /** The number of worker threads. */
    int getNumThreads() const noexcept;

    /** Registers a listener (once, however often it is added). */
    void addListener (Listener* listener);

    /** Unregisters a listener. Waits for a report being delivered at that moment; afterwards no
        further report reaches it. Removing an unregistered listener changes nothing. */
    void removeListener (Listener* listener);

    /** Calls jobProgress on every listener in order, under the listener lock. */
    void notifyProgress (const juce::File& file, float fraction);

    /** Calls jobCompleted on every listener in order, under the listener lock. */
    void notifyCompleted (const JobResult& result);

private:
    class AnalysisJob;
    struct Core;

    std::unique_ptr<Core> core;
    bool stuckJobsLeft = false; ///< the last cancelAll() gave up waiting, and nothing was queued since

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JobScheduler)
};

} // namespace kst
