#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kst::test
{

/** What stands at a state file's path in the special-file tests. */
enum class SpecialFile
{
    fifo,       ///< a named pipe nobody writes to: opening it for reading blocks
    devZeroLink ///< a symbolic link to /dev/zero: reading it never ends
};

inline const char* nameOf (SpecialFile kind)
{
    return kind == SpecialFile::fifo ? "fifo" : "link to /dev/zero";
}

/** Puts a special file of `kind` at `file` (whose folder is created); true on success. */
inline bool makeSpecialFile (const juce::File& file, SpecialFile kind)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    const auto* path = file.getFullPathName().toRawUTF8();
    return kind == SpecialFile::fifo ? ::mkfifo (path, 0644) == 0 : ::symlink ("/dev/zero", path) == 0;
}

/** Runs `read` on the calling thread (the message thread, say); true when it returned within
    `timeoutMs`. A watchdog thread releases a reader still blocked on the pipe `fifo` after that
    time (the pipe is opened for writing and closed, which gives the reader an end of file), so
    a hang fails the test instead of stopping the run. */
inline bool finishesPromptly (const std::function<void()>& read, const juce::File& fifo = {}, int timeoutMs = 5000)
{
    std::atomic<bool> done { false };
    std::thread watchdog ([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! done.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        while (! done.load() && fifo != juce::File())
        {
            const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close (fd);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    const auto started = std::chrono::steady_clock::now();
    read();
    const auto took = std::chrono::steady_clock::now() - started;
    done.store (true);
    watchdog.join();
    return took < std::chrono::milliseconds (timeoutMs);
}

} // namespace kst::test
