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

HelperThreads::JobSlot::JobSlot (HelperThreads* helpersIn) noexcept
    : helpers (helpersIn)
{
    if (helpers != nullptr)
        helpers->freeSlots.fetch_sub (1);
}

HelperThreads::JobSlot::~JobSlot()
{
    if (helpers != nullptr)
        helpers->release (1);
}

} // namespace kst
