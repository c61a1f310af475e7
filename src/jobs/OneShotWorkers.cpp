#include "jobs/OneShotWorkers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <vector>

namespace kst
{

namespace
{

void removeFileOrFolder (const juce::File& f)
{
    if (f.isDirectory())
        f.deleteRecursively();
    else
        f.deleteFile();
}

} // namespace

void OneShotWorkers::Token::leave (const juce::File& file)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! swept)
        {
            files.addIfNotAlreadyThere (file);
            return;
        }
    }
    // The shut-down has passed: no one is left to take the file over.
    removeFileOrFolder (file);
}

bool OneShotWorkers::Token::claim (const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto index = files.indexOf (file);
    if (index < 0)
        return false;
    files.remove (index);
    return true;
}

bool OneShotWorkers::Token::holdsFiles() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return ! files.isEmpty();
}

void OneShotWorkers::Token::sweep()
{
    juce::Array<juce::File> taken;
    {
        const std::lock_guard<std::mutex> guard (lock);
        swept = true;
        taken.swapWith (files);
    }
    for (const auto& f : taken)
        removeFileOrFolder (f);
}

struct OneShotWorkers::Shared
{
    struct Slot
    {
        TokenPtr token;
        std::thread thread;
        bool done = false; // guarded by Shared::lock
    };

    std::mutex lock;
    std::condition_variable finished;
    std::vector<std::shared_ptr<Slot>> slots; // jobs launched and not yet joined
    std::vector<TokenPtr> holding;            // joined jobs whose files are not all claimed
    bool closed = false;

    /** Joins the jobs that have returned and forgets tokens that hold nothing any more. A
        returned job's thread has released the lock and only has to exit, so joining under
        the lock cannot wait for anything that needs it. */
    void reapLocked()
    {
        for (auto it = slots.begin(); it != slots.end();)
        {
            if (! (*it)->done)
            {
                ++it;
                continue;
            }
            (*it)->thread.join();
            holding.push_back ((*it)->token);
            it = slots.erase (it);
        }

        holding.erase (std::remove_if (holding.begin(), holding.end(), [] (const TokenPtr& t) { return ! t->holdsFiles(); }),
                       holding.end());
    }
};

OneShotWorkers::OneShotWorkers()
    : shared (std::make_shared<Shared>())
{
}

OneShotWorkers::~OneShotWorkers()
{
    shutDown (defaultJoinTimeoutMs);
}

bool OneShotWorkers::launch (const juce::String& name, Job job)
{
    if (! job)
        return false;

    const std::lock_guard<std::mutex> guard (shared->lock);
    if (shared->closed)
        return false;

    shared->reapLocked();

    auto slot = std::make_shared<Shared::Slot>();
    slot->token = std::make_shared<Token>();

    try
    {
        // The thread holds the shared state, not the registry: a job left running after a
        // shut-down may outlive the registry.
        slot->thread = std::thread (
            [state = shared, slot, name, work = std::move (job)]() mutable {
                juce::Thread::setCurrentThreadName (name);
                try
                {
                    work (slot->token);
                }
                catch (...)
                {
                }
                work = nullptr; // whatever the job captured is released on its own thread

                const std::lock_guard<std::mutex> done (state->lock);
                slot->done = true;
                state->finished.notify_all();
            });
    }
    catch (const std::system_error&)
    {
        return false;
    }

    shared->slots.push_back (std::move (slot));
    return true;
}

int OneShotWorkers::running() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    int count = 0;
    for (const auto& slot : shared->slots)
        if (! slot->done)
            ++count;
    return count;
}

bool OneShotWorkers::shutDown (int timeoutMs)
{
    std::vector<TokenPtr> tokens;
    bool allReturned = true;

    {
        std::unique_lock<std::mutex> guard (shared->lock);
        shared->closed = true;

        for (const auto& slot : shared->slots)
            slot->token->cancel();

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));
        const auto allDone = [this] {
            return std::all_of (shared->slots.begin(), shared->slots.end(), [] (const auto& s) { return s->done; });
        };
        shared->finished.wait_until (guard, deadline, allDone);

        for (const auto& slot : shared->slots)
        {
            if (slot->done)
            {
                slot->thread.join();
            }
            else
            {
                allReturned = false;
                slot->thread.detach();
            }
            tokens.push_back (slot->token);
        }

        tokens.insert (tokens.end(), shared->holding.begin(), shared->holding.end());
        shared->slots.clear();
        shared->holding.clear();
    }

    for (const auto& token : tokens)
        token->sweep();

    return allReturned;
}

} // namespace kst
