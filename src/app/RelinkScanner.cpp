#include "app/RelinkScanner.h"

#include <pthread.h>

#include <atomic>
#include <utility>

namespace kst::ui
{

/** What the walk's thread and the scanner share. The thread holds it until it ends, so a walk
    the scanner left behind still has its own folder, paths and flag. */
struct RelinkScanner::Walk
{
    juce::File folder;
    juce::StringArray missing;
    FolderIndexer indexer;
    std::atomic<bool> stop { false };

    // Message thread only: cleared when the scanner goes, so that what the completion captured
    // is neither called nor released on the walk's thread.
    Completion completion;

    static void run (const std::shared_ptr<Walk>& walk)
    {
        juce::Thread::setCurrentThreadName ("relink scan");

        const auto shouldStop = [&walk] { return walk->stop.load (std::memory_order_acquire); };
        const auto index = walk->indexer (walk->folder, shouldStop);
        if (shouldStop())
            return;

        auto result = relink::match (walk->missing, index);

        juce::MessageManager::callAsync ([walk, result = std::move (result)] {
            // Taken out first: the completion may delete the scanner, which clears it.
            const auto deliver = std::exchange (walk->completion, nullptr);
            if (deliver != nullptr)
                deliver (result);
        });
    }

    static void* threadEntry (void* arg)
    {
        const std::unique_ptr<std::shared_ptr<Walk>> walk (static_cast<std::shared_ptr<Walk>*> (arg));
        try
        {
            run (*walk);
        }
        catch (...)
        {
            // Nothing escapes the thread: a walk that failed (out of memory) delivers nothing.
        }
        return nullptr;
    }
};

std::unique_ptr<RelinkScanner> RelinkScanner::start (const juce::File& folder, const juce::StringArray& missing,
                                                     Completion completion, size_t stackBytes, FolderIndexer indexer)
{
    auto walk = std::make_shared<Walk>();
    walk->folder = folder;
    walk->missing = missing;
    walk->indexer = indexer != nullptr ? std::move (indexer) : FolderIndexer (relink::indexFolder);
    walk->completion = std::move (completion);

    // A detached thread of our own rather than a juce::Thread: the thread object must not be
    // owned by a scanner that may go while the walk is stuck.
    pthread_attr_t attributes;
    if (::pthread_attr_init (&attributes) != 0)
        return nullptr;
    bool ok = ::pthread_attr_setdetachstate (&attributes, PTHREAD_CREATE_DETACHED) == 0
              && (stackBytes == 0 || ::pthread_attr_setstacksize (&attributes, stackBytes) == 0);

    auto forThread = std::make_unique<std::shared_ptr<Walk>> (walk);
    pthread_t thread;
    ok = ok && ::pthread_create (&thread, &attributes, &Walk::threadEntry, forThread.get()) == 0;
    ::pthread_attr_destroy (&attributes);

    if (! ok)
        return nullptr;
    forThread.release(); // the thread's own now
    return std::unique_ptr<RelinkScanner> (new RelinkScanner (std::move (walk)));
}

RelinkScanner::RelinkScanner (std::shared_ptr<Walk> walkToOwn)
    : walk (std::move (walkToOwn))
{
}

RelinkScanner::~RelinkScanner()
{
    walk->completion = nullptr;
    // The walk looks at the flag between entries; one stuck in a read ends when the read returns.
    walk->stop.store (true, std::memory_order_release);
}

} // namespace kst::ui
