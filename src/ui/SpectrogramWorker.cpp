/*
 * Runs one render function at a time on its own std::thread and hands a valid image to a delivery
 * function on the message thread. A generation counter in state shared through a shared_ptr marks
 * renders stale. stop() bumps it and joins; start() records it for the new thread; the render
 * polls it, and the posted callback checks it again before delivering. The shared_ptr keeps that
 * state alive for callbacks still queued after the worker is gone.
 */
#include "ui/SpectrogramWorker.h"

#include <juce_events/juce_events.h>

#include <system_error>

namespace kst::ui
{
namespace
{

// Process-wide count of render threads still alive across every worker, read by runningThreads().
std::atomic<int> threadsRunning { 0 };

/** Counts a render thread from its start to its end. */
struct ThreadCount
{
    ThreadCount() noexcept { threadsRunning.fetch_add (1); }
    ~ThreadCount() { threadsRunning.fetch_sub (1); }
    ThreadCount (const ThreadCount&) = delete;
    ThreadCount& operator= (const ThreadCount&) = delete;
};

} // namespace

SpectrogramWorker::SpectrogramWorker()
    : shared (std::make_shared<Shared>())
{
}

SpectrogramWorker::~SpectrogramWorker()
{
    stop();
    // Releases the delivery function and whatever it captured now, since a queued callback can
    // keep the shared state alive after the worker ends.
    shared->deliver = nullptr;
}

int SpectrogramWorker::runningThreads() noexcept
{
    return threadsRunning.load();
}

void SpectrogramWorker::stop()
{
    shared->generation.fetch_add (1);
    if (thread.joinable())
        thread.join();
}

bool SpectrogramWorker::start (Render render, Deliver deliver)
{
    stop();
    if (! render)
        return false;

    // Read after stop()'s increment, so this render's generation differs from every earlier one's.
    const auto generation = shared->generation.load();
    shared->deliver = std::move (deliver);

    // Shared with the thread's lambda, so the count falls only once that lambda has been destroyed
    // as well as this local.
    auto count = std::make_shared<ThreadCount>();
    try
    {
        thread = std::thread ([state = shared, generation, work = std::move (render), count]() mutable {
            juce::Thread::setCurrentThreadName ("spectrogram");
            const StaleCheck isStale = [&state, generation] { return state->generation.load() != generation; };

            auto image = work (isStale);
            work = nullptr; // whatever the render captured is released on its own thread
            if (! image.isValid() || isStale() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
                return;

            // Checked again on the message thread: a stop() after this post drops the image.
            juce::MessageManager::callAsync ([state, generation, image] {
                if (state->generation.load() == generation && state->deliver != nullptr)
                    state->deliver (image);
            });
        });
    }
    catch (const std::system_error&)
    {
        shared->generation.fetch_add (1);
        return false;
    }
    return true;
}

} // namespace kst::ui
