// Looking at the session's files off the message thread.

#include "app/FilePoller.h"

#include <thread>
#include <unordered_map>

namespace kst::ui
{

/** Shared by the poller and its thread, which may outlive it (a stat that never returns). */
struct FilePoller::State : std::enable_shared_from_this<FilePoller::State>
{
    juce::CriticalSection lock;
    juce::StringArray wanted; ///< guarded by lock
    bool lookWanted = false;  ///< guarded by lock
    std::atomic<bool> quit { false };
    std::atomic<int> pending { 0 };
    juce::WaitableEvent wake;
    juce::WaitableEvent finished { true };
    FilePoller* owner = nullptr; ///< message thread only: cleared when the poller goes

    void run()
    {
        std::unordered_map<juce::String, FileFacts> seen; // facts at the previous look
        while (! quit.load())
        {
            juce::StringArray paths;
            bool asked = false;
            {
                const juce::ScopedLock scoped (lock);
                asked = lookWanted;
                if (asked)
                {
                    paths.swapWith (wanted);
                    lookWanted = false;
                }
            }
            if (! asked)
            {
                wake.wait (-1);
                continue;
            }

            std::unordered_map<juce::String, FileFacts> now;
            now.reserve (static_cast<size_t> (paths.size()));
            std::vector<std::pair<juce::String, FileFacts>> changed;
            for (const auto& path : paths)
            {
                if (quit.load())
                    return;
                const auto facts = FileFacts::of (path);
                if (const auto before = seen.find (path); before == seen.end() || before->second != facts)
                    changed.emplace_back (path, facts);
                now.emplace (path, facts);
            }
            seen = std::move (now);
            deliver (std::move (changed));
        }
    }

    void deliver (std::vector<std::pair<juce::String, FileFacts>> changed);
};

void FilePoller::State::deliver (std::vector<std::pair<juce::String, FileFacts>> changed)
{
    // The lambda keeps the state; the poller is reached only through `owner`, on the message thread.
    juce::MessageManager::callAsync ([self = shared_from_this(), changed = std::move (changed)]() mutable {
        --self->pending;
        if (auto* poller = self->owner; poller != nullptr && poller->onChanged && ! changed.empty())
            poller->onChanged (changed);
    });
}

FilePoller::FilePoller()
    : state (std::make_shared<State>())
{
    state->owner = this;
    std::thread ([shared = state] {
        shared->run();
        shared->finished.signal();
    }).detach();
}

FilePoller::~FilePoller()
{
    state->owner = nullptr;
    state->quit = true;
    state->wake.signal();
    state->finished.wait (stopWaitMs);
}

void FilePoller::look (juce::StringArray paths)
{
    {
        const juce::ScopedLock scoped (state->lock);
        state->wanted = std::move (paths);
        if (! state->lookWanted)
            ++state->pending;
        state->lookWanted = true;
    }
    state->wake.signal();
}

int FilePoller::looksPending() const noexcept
{
    return state->pending.load();
}

} // namespace kst::ui
