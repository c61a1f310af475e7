#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kst
{

/** A registry of one-shot worker threads (a codec preview, a difference test): each job runs
    once on a thread of its own with a cancel flag, and the files it hands on are tracked until
    someone takes them over. At shut-down every flag is set, the workers are joined within a
    bound, and every file that no one took over is deleted, so quitting in the middle of an
    encode leaves neither the converter running nor its output on disk (the codec preview
    kills its own converter as soon as it sees the flag).

    Usage, on the message thread:
        workers.launch ("codec preview", [safe, source] (const OneShotWorkers::TokenPtr& token)
        {
            auto r = CodecPreview::measure (source, token->cancelFlag());
            if (r.ok)
                token->leave (r.decodedWav.getParentDirectory());
            juce::MessageManager::callAsync ([safe, token, r]
            {
                if (! r.ok || ! token->claim (r.decodedWav.getParentDirectory()))
                    return;                              // failed, or removed at shut-down
                if (safe == nullptr) { CodecPreview::removeDecoded (r.decodedWav); return; }
                ...                                      // the caller owns r.decodedWav now
            });
        });
        ...
        workers.shutDown (2000);                         // in the owner's destructor

    Thread-safe: launch, running and shutDown may be called from any thread (in practice the
    message thread); the tokens from any. */
class OneShotWorkers
{
public:
    /** A job's link to the registry: its cancel flag and the files it hands on. Shared by the
        worker, the registry and whoever receives the job's result; every member is
        thread-safe. */
    class Token
    {
    public:
        Token() = default;

        /** True once the job should stop: at shut-down, or after cancel(). */
        bool isCancelled() const noexcept { return cancelled.load (std::memory_order_acquire); }

        /** The flag itself, for code that polls an atomic (CodecPreview::measure). */
        const std::atomic<bool>& cancelFlag() const noexcept { return cancelled; }

        /** Asks the job to stop. */
        void cancel() noexcept { cancelled.store (true, std::memory_order_release); }

        /** Registers a file or folder that the job made and hands on. It is deleted (a folder
            with everything in it) at shut-down unless claimed before; when the shut-down has
            already swept this token, it is deleted at once. */
        void leave (const juce::File& file);

        /** Takes a file registered with leave() over: true when it was still registered, and
            the caller then owns it; false when it was never registered or already deleted. */
        bool claim (const juce::File& file);

        /** Whether files are registered and not yet claimed. */
        bool holdsFiles() const;

        /** Deletes every registered file, and every one registered from now on. */
        void sweep();

    private:
        std::atomic<bool> cancelled { false };
        mutable std::mutex lock;
        juce::Array<juce::File> files;
        bool swept = false;

        JUCE_DECLARE_NON_COPYABLE (Token)
    };

    using TokenPtr = std::shared_ptr<Token>;
    using Job = std::function<void (const TokenPtr& token)>;

    /** The default bound for joining the workers at shut-down, ms. */
    static constexpr int defaultJoinTimeoutMs = 3000;

    OneShotWorkers();

    /** shutDown (defaultJoinTimeoutMs). */
    ~OneShotWorkers();

    /** Runs `job` once on a new thread named `name`. False, and the job never runs, after
        shutDown() or when no thread can be started. A job that throws ends like one that
        returns. */
    bool launch (const juce::String& name, Job job);

    /** The number of jobs that have not returned yet. */
    int running() const;

    /** Sets every cancel flag, waits at most `timeoutMs` in all for the jobs to return, joins
        those that did and deletes every file still registered by any job. A job still running
        after the bound is left to finish on its own (it shares nothing with the registry but
        its token, whose later files are deleted as they are registered). From then on launch
        refuses new jobs. True when every job returned in time. Safe to call more than once. */
    bool shutDown (int timeoutMs);

private:
    struct Shared;
    std::shared_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OneShotWorkers)
};

} // namespace kst
