#include "jobs/JobScheduler.h"

#include "analysis/AnalysisPass.h"

#include <algorithm>
#include <cstdlib>

namespace kst
{

/** One queued analysis; deleted by the pool when it has finished. */
class JobScheduler::AnalysisJob final : public juce::ThreadPoolJob
{
public:
    AnalysisJob (JobScheduler& ownerIn, const juce::File& fileIn)
        : juce::ThreadPoolJob ("kst:" + fileIn.getFileName()), owner (ownerIn), file (fileIn)
    {
    }

    JobStatus runJob() override
    {
        if (shouldExit())
            return jobHasFinished;

        AnalysisPass pass;
        for (auto& analyzer : owner.analyzerFactory ? owner.analyzerFactory() : AnalyzerSet::standard())
            pass.addAnalyzer (analyzer);

        TrackRecord record;
        const bool ok = pass.run (
            file, record, AnalysisPass::defaultBlockSize,
            [this] (float fraction) { owner.notifyProgress (file, fraction); },
            [this] { return shouldExit(); });

        // A cancelled job reports nothing, whatever the pass returned.
        if (shouldExit())
            return jobHasFinished;

        JobResult result;
        result.file = file;
        result.record = std::move (record);
        result.ok = ok;
        owner.notifyCompleted (result);
        return jobHasFinished;
    }

private:
    JobScheduler& owner;
    const juce::File file;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisJob)
};

int JobScheduler::chooseThreadCount (int requested)
{
    return chooseThreadCount (requested, juce::SystemStats::getNumCpus());
}

int JobScheduler::chooseThreadCount (int requested, int numProcessors)
{
    if (requested > 0)
        return requested;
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
    : pool (std::make_unique<juce::ThreadPool> (chooseThreadCount (numThreads)))
{
}

JobScheduler::~JobScheduler()
{
    cancelAll();
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.clear();
    }
    // The pool goes first: a job that outlived the time-out still refers to the lock and the
    // factory, which must outlive the pool's threads.
    pool.reset();
}

void JobScheduler::setAnalyzerFactory (AnalyzerFactory factory)
{
    analyzerFactory = std::move (factory);
}

void JobScheduler::enqueue (const juce::File& file)
{
    pool->addJob (new AnalysisJob (*this, file), true);
}

void JobScheduler::cancelAll()
{
    pool->removeAllJobs (true, cancelTimeoutMs);
}

int JobScheduler::pendingCount() const noexcept
{
    return pool->getNumJobs();
}

bool JobScheduler::waitForAll (int timeoutMs) const
{
    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        if (pool->getNumJobs() == 0)
            return true;
        if (static_cast<juce::int64> (juce::Time::getMillisecondCounter() - start) > timeoutMs)
            return false;
        juce::Thread::sleep (5);
    }
}

int JobScheduler::getNumThreads() const noexcept
{
    return pool->getNumThreads();
}

void JobScheduler::addListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (listener);
}

void JobScheduler::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeFirstMatchingValue (listener);
}

void JobScheduler::notifyProgress (const juce::File& file, float fraction)
{
    const juce::ScopedLock sl (listenerLock);
    // By index: the lock is re-entrant, so a listener may remove itself from its callback.
    for (int i = 0; i < listeners.size(); ++i)
        listeners.getUnchecked (i)->jobProgress (file, fraction);
}

void JobScheduler::notifyCompleted (const JobResult& result)
{
    const juce::ScopedLock sl (listenerLock);
    for (int i = 0; i < listeners.size(); ++i)
        listeners.getUnchecked (i)->jobCompleted (result);
}

} // namespace kst
