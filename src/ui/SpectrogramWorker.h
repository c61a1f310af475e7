#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace kst::ui
{

/** Owns the thread of the inspector's spectrogram render: at most one runs at a time, and the
    owner's destruction stops and joins it.

    start() runs a render function on a thread of its own; a valid image it returns is handed
    to the delivery function on the message thread, unless the render was stopped meanwhile (by
    stop(), a newer start() or the destructor). The render is asked, through the function it is
    given, whether it has been stopped, and is expected to return soon after (the spectrogram
    renderer asks before every column).

    Message thread only (start, stop, the destructor); the render runs on the worker thread and
    the delivery on the message thread. */
class SpectrogramWorker
{
public:
    using StaleCheck = std::function<bool()>;
    using Render = std::function<juce::Image (const StaleCheck& isStale)>;
    using Deliver = std::function<void (const juce::Image&)>;

    SpectrogramWorker();

    /** stop(). */
    ~SpectrogramWorker();

    /** Stops the running render (see stop()), then starts `render` on a new thread. False when
        no thread could be started: the render then never runs and nothing is delivered. */
    bool start (Render render, Deliver deliver);

    /** Marks the running render stale and waits for its thread to end. An image already posted
        to the message thread is dropped: nothing started before this call is delivered. */
    void stop();

    /** Spectrogram render threads of this process that have not ended yet. */
    static int runningThreads() noexcept;

private:
    struct Shared
    {
        std::atomic<uint32_t> generation { 0 };
        Deliver deliver; // message thread only
    };

    std::shared_ptr<Shared> shared;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramWorker)
};

} // namespace kst::ui
