#pragma once

#include <juce_core/juce_core.h>

namespace kst
{

/** An advisory lock (flock) on a file or a folder, taken without waiting and held until the
    object is destroyed or released. The descriptor is opened close-on-exec, so that a child
    process (the PDF browser, the encoder) never inherits it and holds the lock on after this
    program ended; the system releases it when the program ends in any way.

    Usage:
        auto lock = FileLock::tryTake (folder.getChildFile ("session.lock"), FileLock::Target::file);
        if (lock.isHeld()) { ... }
*/
class FileLock
{
public:
    /** What the path names: a lock file (created, mode 0644, when missing) or a folder. */
    enum class Target
    {
        file,
        folder
    };

    /** How a try ended. */
    enum class State
    {
        held,          ///< taken: this object holds it
        heldElsewhere, ///< another holder has it
        unavailable    ///< no lock: the path cannot be opened, or its file system keeps none
    };

    /** One try, never waiting. */
    static FileLock tryTake (const juce::File& path, Target target);

    FileLock() = default;
    FileLock (FileLock&& other) noexcept;
    FileLock& operator= (FileLock&& other) noexcept;
    ~FileLock();

    State state() const noexcept { return current; }
    bool isHeld() const noexcept { return current == State::held; }
    bool isHeldElsewhere() const noexcept { return current == State::heldElsewhere; }

    /** Lets the lock go now (nothing when it is not held). */
    void release() noexcept;

private:
    int fd = -1;
    State current = State::unavailable;

    JUCE_DECLARE_NON_COPYABLE (FileLock)
};

} // namespace kst
