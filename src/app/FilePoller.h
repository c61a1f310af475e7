#pragma once

#include "io/FileFacts.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kst::ui
{

/** Looks at a list of files on a thread of its own, so that the window notices a file replaced
    or rewritten while it stays in front without a stat on the message thread.

    The owner hands it the paths to look at (look); the thread stats each one and hands back,
    on the message thread, the paths whose facts differ from those it found at its previous look
    (a path it had not looked at before counts as changed), with their facts now. A look asked
    for while one runs follows it, with the newest list.

    Destroying it ends the thread at its next file and waits for that at most stopWaitMs: a stat
    stuck on a hung network mount is left behind and ends with the process. Nothing is delivered
    once it is gone. look, onChanged and the destructor: message thread. */
class FilePoller
{
public:
    FilePoller();
    ~FilePoller();

    /** What a look found changed: each path with its facts now. Called on the message thread
        when set. */
    std::function<void (const std::vector<std::pair<juce::String, FileFacts>>& changed)> onChanged;

    /** Looks at `paths` soon, on the thread. */
    void look (juce::StringArray paths);

    /** Looks asked for whose findings have not been delivered yet. */
    int looksPending() const noexcept;

    /** The longest the destructor waits for the thread to end, ms. */
    static constexpr int stopWaitMs = 500;

private:
    struct State;
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (FilePoller)
};

} // namespace kst::ui
