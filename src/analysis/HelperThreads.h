#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kst
{

/** A fixed set of helper threads that analysis passes borrow, and the count of free worker
    slots that the passes share with the jobs running them.

    Every thread that works counts one slot: a job holds one for as long as it runs (JobSlot),
    and a pass claims more, a few at a time, for the helpers it sets to work. A scheduler with N
    worker threads makes N slots, so the threads at work, jobs and helpers together, stay at N:
    a pass only gets helpers when fewer jobs than workers are running (one file, or the last
    files of an album).

    Work under way can be opened to helpers (open/close): a helper done with its own task joins
    it while a slot is free, so a slot given back in the middle of one pass's block is put to
    work on another pass's block at once, not only when some pass begins its next block.

    Tasks run in the order they were started. A task must not throw. The destructor runs the
    tasks still queued, then joins the threads. Every member may be called from any thread. */
class HelperThreads
{
public:
    /** `numThreads` helper threads (at least 1) and as many free slots. */
    explicit HelperThreads (int numThreads);
    ~HelperThreads();

    int getNumThreads() const noexcept { return static_cast<int> (threads.size()); }

    /** Slots free at this moment (below 0 never; a job takes its slot even when none is free). */
    int getFreeSlots() const noexcept { return std::max (0, freeSlots.load()); }

    /** Takes up to `wanted` free slots at once; returns how many it took (0 when none is free). */
    int tryClaim (int wanted) noexcept;

    /** Gives back `count` slots taken by tryClaim() or a job. */
    void release (int count) noexcept;

    /** Queues a task for the next idle helper thread. Whoever starts a task should hold a slot
        for it: a task started without one waits for a helper that is free. */
    void start (std::function<void()> task);

    /** Work a helper may join while it is open: it says whether there is room and something
        left to take, and keeps count of the threads inside it. */
    class OpenWork
    {
    public:
        virtual ~OpenWork() = default;
        /** True when one more thread may join; that thread then counts as inside until leave(). */
        virtual bool tryJoin() noexcept = 0;
        /** Takes what is left of the work, on the joined thread. */
        virtual void work() noexcept = 0;
        /** The joined thread is out; the work may be gone once this returns. */
        virtual void leave() noexcept = 0;
    };

    /** Makes `work` joinable until close(). Whoever opens it must close it before it goes, and
        must not hold its own lock while doing either. */
    void open (OpenWork& work) noexcept;
    void close (OpenWork& work) noexcept;

    /** For a helper task done with its own work, holding no slot: joins open work, one after
        another, for as long as there is some to take and a slot free for it. Each join claims a
        slot and gives it back before leaving, so an owner that has seen its work left by every
        thread has its slots back. */
    void helpWithOpenWork() noexcept;

    /** The slot of one running job, taken whether or not one is free, and given back at the end
        of its scope. A null set of helpers makes it do nothing. */
    class JobSlot
    {
    public:
        explicit JobSlot (HelperThreads* helpersIn) noexcept;
        ~JobSlot();

    private:
        HelperThreads* helpers;
        JUCE_DECLARE_NON_COPYABLE (JobSlot)
    };

private:
    void runTasks();

    std::atomic<int> freeSlots;
    std::mutex lock;
    std::condition_variable wakeUp;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::vector<std::thread> threads;

    std::mutex openLock; // taken before any open work's own lock, never after
    std::vector<OpenWork*> openWork;
    size_t firstToTry = 0; // turns, so that open work is joined in turns

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelperThreads)
};

} // namespace kst
