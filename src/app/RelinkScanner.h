#pragma once

#include "app/RelinkScan.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace kst::ui
{

/** Runs one relink (relink::indexFolder, then relink::match) on a thread of its own, so that a
    large folder tree never stalls the window, and hands the result to the message thread.

    Created and deleted on the message thread. Deleting it stops the walk and waits for the
    thread; a result that has not been delivered by then never is. */
class RelinkScanner : private juce::Thread
{
public:
    using Completion = std::function<void (const relink::Result&)>;

    /** Starts the scan at once, or gives null when no thread could be started (nothing then
        runs and `completion` is never called: the caller reports it). `completion` runs once
        on the message thread when the walk has finished, unless the scanner was deleted
        before. `stackBytes` is the thread's stack size (0: the system's default). */
    static std::unique_ptr<RelinkScanner> start (const juce::File& folder, const juce::StringArray& missing,
                                                 Completion completion, size_t stackBytes = 0);

    ~RelinkScanner() override;

private:
    struct Delivery
    {
        Completion completion;
        bool cancelled = false; // read and written on the message thread only
    };

    RelinkScanner (const juce::File& folder, const juce::StringArray& missing, Completion completion, size_t stackBytes);

    void run() override;

    const juce::File folder;
    const juce::StringArray missing;
    std::shared_ptr<Delivery> delivery;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RelinkScanner)
};

} // namespace kst::ui
