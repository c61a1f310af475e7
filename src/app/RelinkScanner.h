#pragma once

#include "app/RelinkScan.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace kst::ui
{

/** Runs one relink (a folder walk into relink::NameIndex, then relink::match) on a thread of its
    own, so that a large folder tree never stalls the window, and hands the result to the message
    thread.

    Created and deleted on the message thread. Deleting it asks the walk to stop and does not
    wait for it: a walk stuck in a folder read (a hung network mount) must hold up neither the
    open of another session nor the quit. The walk owns what it uses (the folder, the missing
    paths, its stop flag) together with the scanner, so one left behind touches nothing that
    was freed; it ends at its next entry, or when the read comes back, and its result is
    dropped. */
class RelinkScanner
{
public:
    using Completion = std::function<void (const relink::Result&)>;

    /** Walks `root` and its subfolders into an index; asks `shouldStop` between entries. */
    using FolderIndexer = std::function<relink::NameIndex (const juce::File& root, const std::function<bool()>& shouldStop)>;

    /** Starts the scan at once, or gives null when no thread could be started (nothing then
        runs and `completion` is never called: the caller reports it). `completion` runs once
        on the message thread when the walk has finished, unless the scanner was deleted
        before. `stackBytes` is the thread's stack size (0: the system's default). `indexer`
        walks the folder (empty: relink::indexFolder). */
    static std::unique_ptr<RelinkScanner> start (const juce::File& folder, const juce::StringArray& missing,
                                                 Completion completion, size_t stackBytes = 0,
                                                 FolderIndexer indexer = {});

    /** Stops the walk without waiting for it; a result not delivered by then never is. */
    ~RelinkScanner();

private:
    struct Walk;

    explicit RelinkScanner (std::shared_ptr<Walk> walkToOwn);

    std::shared_ptr<Walk> walk;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RelinkScanner)
};

} // namespace kst::ui
