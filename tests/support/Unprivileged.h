#pragma once

#include <sys/fsuid.h>
#include <sys/types.h>
#include <unistd.h>

namespace kst::test
{

/** For its lifetime, the calling thread meets file permissions as an unprivileged user
    ("nobody") would, also when the tests run as root, whom permissions do not stop: a folder
    of mode 000 is then unreadable. Threads started meanwhile inherit it; other threads are not
    affected. Without root nothing changes (permissions already apply). `active()` is false
    when root could not take the other identity (no capability to change it): a test of
    permissions has nothing to test then. */
class Unprivileged
{
public:
    Unprivileged()
    {
        if (::geteuid() != 0)
            return;
        ::setfsuid (nobody);
        changed = ::setfsuid (static_cast<uid_t> (-1)) == nobody; // -1 only reads the current one
    }

    ~Unprivileged()
    {
        if (changed)
            ::setfsuid (0);
    }

    bool active() const noexcept { return changed || ::geteuid() != 0; }

    Unprivileged (const Unprivileged&) = delete;
    Unprivileged& operator= (const Unprivileged&) = delete;

private:
    static constexpr uid_t nobody = 65534;
    bool changed = false;
};

} // namespace kst::test
