/*
 * Starts an external program through posix_spawnp with its standard streams on /dev/null and
 * default signal handling, and tracks it until it is reaped. start puts the child in a process
 * group of its own, so kill and waitUntil can signal that whole group, including helpers it
 * spawns. launchDetached leaves the child in the caller's group and reaps it on a detached thread.
 * An owned process is reaped once, which sets ended and code; the destructor kills it if it is
 * still running.
 */
#include "app/PdfExportProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// The parent's environment, passed unchanged to the child.
extern char** environ;

namespace kst::ui
{
namespace
{

/** posix_spawnp with /dev/null for the standard streams; returns 0 when nothing was started. */
pid_t spawn (const juce::StringArray& arguments, bool ownGroup)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return 0;

    // Owned copies must outlive posix_spawnp, since argv points into them; argv ends with the
    // nullptr that exec requires.
    std::vector<std::string> storage;
    storage.reserve (static_cast<size_t> (arguments.size()));
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    // An empty mask unblocks every signal in the child, and every signal is reset to its default,
    // so ignored or blocked signals of this process do not carry over.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    if (ownGroup)
    {
        flags = static_cast<short> (flags | POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child's group id equal its pid, which is what `-pid` signals.
        posix_spawnattr_setpgroup (&attributes, 0);
    }
    posix_spawnattr_setflags (&attributes, flags);

    pid_t pid = 0;
    const auto result = posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    // posix_spawnp returns an error number rather than setting errno; any failure maps to pid 0.
    return result == 0 ? pid : 0;
}

} // namespace

std::unique_ptr<PdfExportProcess> PdfExportProcess::start (const juce::StringArray& arguments)
{
    const auto pid = spawn (arguments, true);
    if (pid <= 0)
        return nullptr;
    return std::unique_ptr<PdfExportProcess> (new PdfExportProcess (pid));
}

bool PdfExportProcess::launchDetached (const juce::StringArray& arguments)
{
    const auto pid = spawn (arguments, false);
    if (pid <= 0)
        return false;
    std::thread (
        [pid] {
            int status = 0;
            // Retried only when interrupted; the status itself is discarded.
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
    return true;
}

PdfExportProcess::~PdfExportProcess()
{
    if (! ended)
        kill();
}

bool PdfExportProcess::waitUntil (juce::uint32 deadlineMs)
{
    while (! ended)
    {
        siginfo_t info {};
        // WNOWAIT leaves the program unreaped, so its process group id cannot have been taken
        // by anyone else when the group is stopped below.
        if (::waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        {
            ::kill (-pid, SIGKILL);
            reap();
            return true;
        }
        // deadlineMs is an absolute value of the millisecond counter, not a duration; the loop
        // polls every 10 ms.
        if (juce::Time::getMillisecondCounter() >= deadlineMs)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

// Signals the group, then the program itself, and blocks until it is reaped; once ended, calls do
// nothing.
void PdfExportProcess::kill()
{
    if (ended)
        return;
    ::kill (-pid, SIGKILL);
    ::kill (pid, SIGKILL);
    reap();
}

void PdfExportProcess::reap()
{
    int status = 0;
    pid_t r;
    do
        r = ::waitpid (pid, &status, 0);
    while (r < 0 && errno == EINTR);
    ended = true;
    // code holds the exit status only for a normal exit. exit(3) gives 3; a signal or a failed
    // wait gives -1.
    code = (r == pid && WIFEXITED (status)) ? WEXITSTATUS (status) : -1;
}

} // namespace kst::ui
