#include "jobs/JobScheduler.h"

#include "analysis/AnalysisPass.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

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

        // The job boundary is total: whatever the analysis throws (an allocation a hostile file
        // provoked, a fault in an analyzer), the listeners still get exactly one completion, so
        // nobody waits for this file forever.
        JobResult result;
        result.file = file;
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
    : helpers (std::make_unique<HelperThreads> (chooseThreadCount (numThreads))),
      pool (std::make_unique<juce::ThreadPool> (chooseThreadCount (numThreads)))
{
}

JobScheduler::~JobScheduler()
{
    cancelAll();
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.clear();
    }
    // Running jobs poll their stop request after every block (and every 64 KiB while hashing),
    // so they end soon; they are waited for however long that takes, because the pool would
    // otherwise kill a worker by force, which aborts the process.
    pool->removeAllJobs (true, -1);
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
    // A report that was under way when the stop request came ends before this returns; every
    // later report of a cancelled job sees the request under the same lock and is dropped.
    const juce::ScopedLock sl (listenerLock);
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

void JobScheduler::reportProgress (const juce::ThreadPoolJob& job, const juce::File& file, float fraction)
{
    const juce::ScopedLock sl (listenerLock);
    if (! job.shouldExit())
        notifyProgress (file, fraction);
}

void JobScheduler::reportCompleted (const juce::ThreadPoolJob& job, const JobResult& result)
{
    const juce::ScopedLock sl (listenerLock);
    if (! job.shouldExit())
        notifyCompleted (result);
}

void JobScheduler::notifyCompleted (const JobResult& result)
{
    const juce::ScopedLock sl (listenerLock);
    for (int i = 0; i < listeners.size(); ++i)
        listeners.getUnchecked (i)->jobCompleted (result);
}

} // namespace kst
