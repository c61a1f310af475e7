/*
 * Holds a non-blocking exclusive flock through a descriptor that stays open. A move hands the
 * descriptor over and leaves the source unavailable; release or destruction closes it, which drops
 * the lock.
 */
#include "io/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kst
{

FileLock FileLock::tryTake (const juce::File& path, Target target)
{
    FileLock lock;
    // A folder can only be opened read-only; a lock file is opened for writing so that it can be
    // created when missing.
    const auto flags = target == Target::folder ? O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY
                                                : O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const int fd = ::open (path.getFullPathName().toRawUTF8(), flags, 0644);
    if (fd < 0)
        return lock;

    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            lock.fd = fd;
            lock.current = State::held;
            return lock;
        }
        // A signal that interrupts flock is retried. A lock held elsewhere gives heldElsewhere,
        // and any other error gives unavailable; either way the descriptor is closed.
        if (errno == EINTR)
            continue;
        lock.current = errno == EWOULDBLOCK ? State::heldElsewhere : State::unavailable;
        ::close (fd);
        return lock;
    }
}

FileLock::FileLock (FileLock&& other) noexcept
    : fd (std::exchange (other.fd, -1)),
      current (std::exchange (other.current, State::unavailable))
{
}

FileLock& FileLock::operator= (FileLock&& other) noexcept
{
    if (this != &other)
    {
        release();
        fd = std::exchange (other.fd, -1);
        current = std::exchange (other.current, State::unavailable);
    }
    return *this;
}

FileLock::~FileLock()
{
    release();
}

void FileLock::release() noexcept
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
    if (current == State::held)
        current = State::unavailable;
}

} // namespace kst
