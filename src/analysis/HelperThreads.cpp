/*
 * Runs a queue of tasks on a fixed set of threads, keeps an atomic count of free slots that jobs
 * and passes draw from, and keeps a list of open work that idle helpers join. Claims use
 * compare-and-swap, so concurrent claimers never take more slots than are free. helpWithOpenWork
 * walks the open list in turns under openLock, claiming one slot per join and giving it back
 * before leaving.
 */
#include "analysis/HelperThreads.h"

#include <algorithm>

namespace kst
{

HelperThreads::HelperThreads (int numThreads)
    : freeSlots (std::max (1, numThreads))
{
    const int count = std::max (1, numThreads);
    threads.reserve (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        threads.emplace_back ([this] { runTasks(); });
}

HelperThreads::~HelperThreads()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    wakeUp.notify_all();
    for (auto& t : threads)
        t.join();
}

int HelperThreads::tryClaim (int wanted) noexcept
{
    if (wanted < 1)
        return 0;
    int available = freeSlots.load();
    for (;;)
    {
        const int taken = std::min (wanted, available);
        if (taken < 1)
            return 0;
        // On failure compare_exchange_weak reloads `available` with the current count and the loop
        // retries. A count at or below zero, after jobs took slots that were not free, makes
        // `taken` below 1 and returns 0.
        if (freeSlots.compare_exchange_weak (available, available - taken))
            return taken;
    }
}

void HelperThreads::release (int count) noexcept
{
    if (count > 0)
        freeSlots.fetch_add (count);
}

void HelperThreads::start (std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        queue.push_back (std::move (task));
    }
    wakeUp.notify_one();
}

void HelperThreads::runTasks()
{
    for (;;)
    {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> guard (lock);
            wakeUp.wait (guard, [this] { return stopping || ! queue.empty(); });
            if (queue.empty())
                return; // stopping, with nothing left to run
            task = std::move (queue.front());
            queue.pop_front();
        }
        task();
    }
}

void HelperThreads::open (OpenWork& work) noexcept
{
    const std::lock_guard<std::mutex> guard (openLock);
    try
    {
        openWork.push_back (&work);
    }
    catch (...)
    {
        // Out of memory: the work is simply not joinable; its owner still gets it done.
    }
}

void HelperThreads::close (OpenWork& work) noexcept
{
    const std::lock_guard<std::mutex> guard (openLock);
    openWork.erase (std::remove (openWork.begin(), openWork.end(), &work), openWork.end());
}

void HelperThreads::helpWithOpenWork() noexcept
{
    for (;;)
    {
        OpenWork* joined = nullptr;
        {
            // Joined and claimed under the lock: the owner cannot close the work in between,
            // and a slot is only ever held for work this thread is inside.
            const std::lock_guard<std::mutex> guard (openLock);
            const size_t count = openWork.size();
            for (size_t k = 0; k < count && joined == nullptr; ++k)
            {
                auto* work = openWork[(firstToTry + k) % count];
                if (! work->tryJoin())
                    continue;
                // With no slot free, the join is undone at once and helping stops, because no
                // other open work could get a slot either.
                if (tryClaim (1) != 1)
                {
                    work->leave();
                    return;
                }
                joined = work;
            }
            // Moving the starting point every round spreads joins across all open works instead of
            // always favouring the first.
            ++firstToTry;
        }
        if (joined == nullptr)
            return;
        joined->work();
        release (1);
        joined->leave();
    }
}

HelperThreads::JobSlot::JobSlot (HelperThreads* helpersIn) noexcept
    : helpers (helpersIn)
{
    // The slot is taken without checking, so the count may drop below zero. tryClaim then returns
    // 0 until enough slots are released.
    if (helpers != nullptr)
        helpers->freeSlots.fetch_sub (1);
}

HelperThreads::JobSlot::~JobSlot()
{
    if (helpers != nullptr)
        helpers->release (1);
}

} // namespace kst
