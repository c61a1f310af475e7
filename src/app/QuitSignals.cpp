/*
 * Routes SIGTERM, SIGHUP and SIGINT into the message loop. The constructor makes a non-blocking
 * pipe, publishes its write end in wakeFd, registers the read end with the Linux event loop,
 * installs handleSignal and only then unblocks the signals. Each signal writes one byte, and wake
 * drains the pipe and calls onQuit once. The destructor puts the saved handlers back before it
 * clears wakeFd and closes the pipe.
 */
#include "app/QuitSignals.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace kst
{
namespace
{

/** The pipe's write end for the handler; -1 while no object lives. */
std::atomic<int> wakeFd { -1 };

void handleSignal (int number)
{
    // Only async-signal-safe work here: one byte into the pipe, errno kept for the code
    // that was interrupted.
    const int saved = errno;
    // wakeFd is -1 before construction and after destruction, so a signal arriving then writes
    // nothing.
    if (const int fd = wakeFd.load(); fd >= 0)
    {
        const char byte = static_cast<char> (number);
        // The pipe is non-blocking: when it is full the write fails instead of stalling the
        // handler, and the bytes already waiting still wake the loop.
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
    errno = saved;
}

sigset_t handledSet()
{
    sigset_t set;
    sigemptyset (&set);
    for (const int s : QuitSignals::signals)
        sigaddset (&set, s);
    return set;
}

} // namespace

void QuitSignals::blockUntilHandled()
{
    const auto set = handledSet();
    ::pthread_sigmask (SIG_BLOCK, &set, nullptr);
}

QuitSignals::QuitSignals (std::function<void()> onQuitIn)
    : onQuit (std::move (onQuitIn))
{
    jassert (wakeFd.load() < 0); // one object at a time

    int fds[2];
    // O_NONBLOCK lets wake read until the pipe is empty without stalling; O_CLOEXEC keeps both
    // ends out of programs started with exec.
    if (::pipe2 (fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    readFd = fds[0];
    writeFd = fds[1];
    wakeFd.store (writeFd);

    juce::LinuxEventLoop::registerFdCallback (readFd, [this] (int) { wake(); });

    struct sigaction action
    {
    };
    action.sa_handler = handleSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size (signals); ++i)
        ::sigaction (signals[i], &action, &previous[i]);

    // Unblocking after the handler is installed delivers any signal held back since
    // blockUntilHandled to handleSignal.
    const auto set = handledSet();
    ::pthread_sigmask (SIG_UNBLOCK, &set, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (readFd < 0)
        return;

    for (size_t i = 0; i < std::size (signals); ++i)
        ::sigaction (signals[i], &previous[i], nullptr);
    wakeFd.store (-1);
    juce::LinuxEventLoop::unregisterFdCallback (readFd);
    ::close (readFd);
    ::close (writeFd);
}

void QuitSignals::wake()
{
    char bytes[64];
    bool signalled = false;
    // Draining everything first means several signals that arrive before the loop wakes give a
    // single onQuit call.
    for (;;)
    {
        const auto n = ::read (readFd, bytes, sizeof (bytes));
        if (n > 0)
        {
            signalled = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (signalled && onQuit)
        onQuit();
}

} // namespace kst
