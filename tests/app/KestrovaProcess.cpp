/*
 * Starts a program with posix_spawn in a process group of its own, with standard input from
 * /dev/null and standard output and error captured through two pipes. It then watches the program
 * until it is reaped and both pipes are closed. The child's environment drops every KESTROVA_
 * variable and every name in the spec's map, then adds the map's entries. One loop reads the
 * pipes, reaps the child without blocking, and kills the group on time-out. It also asks
 * whileRunning about every 100 ms and sends stopSignal when that returns false, following with
 * SIGKILL if the child lingers.
 */
#include "KestrovaProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace kst::test
{

namespace
{
// Inherited names that extra sets are skipped so each name appears once: inherited HOME=/a with
// extra {HOME: /t} gives only HOME=/t.
std::vector<std::string> childEnvironment (const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto name = text.substr (0, text.find ('='));
        if (name.rfind ("KESTROVA_", 0) == 0 || extra.count (name) != 0)
            continue;
        env.push_back (text);
    }

    for (const auto& [name, value] : extra)
        env.push_back (name + "=" + value);

    return env;
}

// The pointers point into texts, so texts must outlive the result and must not be resized; the
// trailing nullptr ends the array as posix_spawn requires.
std::vector<char*> pointers (std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back (text.data());
    result.push_back (nullptr);
    return result;
}

// Returns false only at end of file (read gives 0) or on a hard error; the descriptor is then
// closed and set to -1, so the loop stops polling it.
bool drain (int& fd, std::string& into)
{
    char buffer[4096];
    const auto n = ::read (fd, buffer, sizeof (buffer));
    if (n > 0)
    {
        into.append (buffer, static_cast<size_t> (n));
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;

    ::close (fd);
    fd = -1;
    return false;
}
} // namespace

ProcessResult runProgram (const std::string& program, const ProcessSpec& spec)
{
    ProcessResult result;
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child; it gets them only through the dup2 actions
    // onto 1 and 2.
    if (::pipe2 (outPipe, O_CLOEXEC) != 0 || ::pipe2 (errPipe, O_CLOEXEC) != 0)
    {
        result.err = "pipe failed";
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    const auto folder = spec.workingFolder.getFullPathName().toStdString();
    if (! folder.empty())
        posix_spawn_file_actions_addchdir_np (&actions, folder.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // A group of its own, so that a time-out also ends whatever it started (the PDF browser).
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);

    std::vector<std::string> argv { program };
    argv.insert (argv.end(), spec.arguments.begin(), spec.arguments.end());
    auto envTexts = childEnvironment (spec.environment);
    auto argvPointers = pointers (argv);
    auto envPointers = pointers (envTexts);

    const auto started = std::chrono::steady_clock::now();
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno, hence strerror (spawned)
    // below.
    const auto spawned = posix_spawn (&pid, program.c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (outPipe[1]);
    ::close (errPipe[1]);

    if (spawned != 0)
    {
        ::close (outPipe[0]);
        ::close (errPipe[0]);
        result.err = std::string ("posix_spawn failed: ") + std::strerror (spawned);
        return result;
    }

    int outFd = outPipe[0], errFd = errPipe[0];
    int status = 0;
    bool exited = false;
    bool stopping = false;
    bool interrupted = false;
    auto stopRequestedAt = started;
    auto lastCheck = started;

    auto elapsed = [&] (auto since) {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - since).count();
    };

    // Runs until the child is reaped and both pipes have reached end of file or were closed by
    // force.
    while (! exited || outFd >= 0 || errFd >= 0)
    {
        pollfd fds[2];
        nfds_t count = 0;
        if (outFd >= 0)
            fds[count++] = { outFd, POLLIN, 0 };
        if (errFd >= 0)
            fds[count++] = { errFd, POLLIN, 0 };

        // The 50 ms poll paces the loop; with both pipes closed, usleep gives the same pace.
        if (count > 0 && ::poll (fds, count, 50) > 0)
        {
            for (nfds_t i = 0; i < count; ++i)
                if (fds[i].revents != 0)
                    drain (fds[i].fd == outFd ? outFd : errFd, fds[i].fd == outFd ? result.out : result.err);
        }
        else if (count == 0)
        {
            ::usleep (50000);
        }

        if (! exited && ::waitpid (pid, &status, WNOHANG) == pid)
        {
            exited = true;
            if (interrupted)
                result.secondsAfterInterrupt = elapsed (stopRequestedAt);
            // From here stopRequestedAt marks the exit, starting the 10-second wait for the pipes.
            stopRequestedAt = std::chrono::steady_clock::now();
        }

        if (exited)
        {
            // A grandchild that kept the pipes open is not waited for long.
            if (elapsed (stopRequestedAt) > 10.0)
            {
                for (auto* fd : { &outFd, &errFd })
                    if (*fd >= 0)
                    {
                        ::close (*fd);
                        *fd = -1;
                    }
            }
            // Once reaped, no time-out or stop handling applies.
            continue;
        }

        if (! stopping && elapsed (started) > spec.timeoutSeconds)
        {
            result.timedOut = true;
            ::kill (-pid, SIGKILL);
            stopping = true;
            stopRequestedAt = std::chrono::steady_clock::now();
        }

        if (! stopping && spec.whileRunning && elapsed (lastCheck) >= 0.1)
        {
            lastCheck = std::chrono::steady_clock::now();
            if (! spec.whileRunning (pid))
            {
                ::kill (pid, spec.stopSignal);
                stopping = true;
                interrupted = true;
                stopRequestedAt = std::chrono::steady_clock::now();
            }
        }

        // SIGKILL is sent again on each pass until the child is reaped.
        if (stopping && elapsed (stopRequestedAt) > spec.killAfterStopSeconds)
            ::kill (-pid, SIGKILL);
    }

    // Measured after the pipes close, so this includes any wait on a grandchild.
    result.seconds = elapsed (started);
    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);

    return result;
}

} // namespace kst::test
