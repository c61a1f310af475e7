#include "io/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace kst
{
namespace
{

/** The step of the start that failed in the child, sent back through the report pipe. */
enum class Step : int
{
    processGroup = 1,
    parentDeathSignal,
    standardStreams,
    workingFolder,
    execute,
    session,
    secondFork,
    programEnded ///< a detached program ended with a failure status while it was waited for
};

const char* nameOf (Step step)
{
    switch (step)
    {
    case Step::processGroup:
        return "setpgid";
    case Step::parentDeathSignal:
        return "prctl (PR_SET_PDEATHSIG)";
    case Step::standardStreams:
        return "dup2";
    case Step::workingFolder:
        return "chdir";
    case Step::execute:
        return "execve";
    case Step::session:
        return "setsid";
    case Step::secondFork:
        return "fork";
    case Step::programEnded:
        return "the program";
    }
    return "start";
}

struct Failure
{
    Step step;
    int error;
};

/** A descriptor, closed when the holder goes. */
class Fd
{
public:
    Fd() = default;
    explicit Fd (int fdIn) noexcept
        : fd (fdIn) {}
    ~Fd() { reset(); }
    Fd (Fd&& other) noexcept
        : fd (other.release()) {}
    Fd& operator= (Fd&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            fd = other.release();
        }
        return *this;
    }

    int get() const noexcept { return fd; }
    bool isValid() const noexcept { return fd >= 0; }
    int release() noexcept { return std::exchange (fd, -1); }
    void reset() noexcept
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

private:
    int fd = -1;
};

/** `fd` moved to a number above the standard streams (close-on-exec kept), so that putting
    the child's streams in place never overwrites one of its own sources. */
Fd aboveStandardStreams (int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return Fd (fd);
    const int moved = ::fcntl (fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close (fd);
    return Fd (moved);
}

/** Opens the close-on-exec pipe through which a child reports the step of its start that
    failed. Returns the call that failed, or null. */
const char* openReportPipe (Fd& read, Fd& write)
{
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return "pipe2";
    read = aboveStandardStreams (fds[0]);
    write = aboveStandardStreams (fds[1]);
    return read.isValid() && write.isValid() ? nullptr : "fcntl";
}

juce::String systemError (int error)
{
    return juce::String (std::strerror (error));
}

/** Everything the child needs, made before the fork: after it, the child allocates nothing and
    calls only async-signal-safe functions. */
struct Prepared
{
    std::string program;
    std::vector<std::string> argumentTexts, environmentTexts;
    std::vector<char*> argv, envp;
    std::string workingFolder;
    juce::String displayName;

    bool prepare (const juce::StringArray& arguments, const juce::File& folder, juce::String& error)
    {
        if (arguments.isEmpty() || arguments[0].isEmpty())
        {
            error = "could not start a program: no program given";
            return false;
        }

        displayName = arguments[0];
        const auto file = ChildProcess::findProgram (arguments[0]);
        if (file == juce::File())
        {
            error = "could not start " + arguments[0]
                    + (arguments[0].containsChar ('/') ? ": not an absolute path" : ": not found on the PATH");
            return false;
        }

        program = file.getFullPathName().toStdString();
        for (const auto& a : arguments)
            argumentTexts.push_back (a.toStdString());
        for (auto& a : argumentTexts)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            environmentTexts.emplace_back (*entry);
        for (auto& e : environmentTexts)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        if (folder != juce::File())
            workingFolder = folder.getFullPathName().toStdString();
        return true;
    }
};

/** In the child: reports the failed step to the parent and ends. */
[[noreturn]] void failInChild (int reportFd, Step step)
{
    const Failure failure { step, errno };
    ssize_t written;
    do
        written = ::write (reportFd, &failure, sizeof (failure));
    while (written < 0 && errno == EINTR);
    ::_exit (127);
}

/** In the child: every signal back to its default action and none blocked, as a freshly
    started program expects (the parent ignores SIGPIPE and has handlers of its own). */
void resetSignals()
{
    struct sigaction defaults
    {
    };
    defaults.sa_handler = SIG_DFL;
    sigemptyset (&defaults.sa_mask);
    for (int s = 1; s < NSIG; ++s)
        ::sigaction (s, &defaults, nullptr); // fails harmlessly for SIGKILL, SIGSTOP and reserved numbers

    sigset_t none;
    sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);
}

/** In the child: the standard streams in place, the working folder, then the program. */
[[noreturn]] void execute (const Prepared& p, int in, int out, int err, int reportFd)
{
    if (::dup2 (in, STDIN_FILENO) < 0 || ::dup2 (out, STDOUT_FILENO) < 0 || ::dup2 (err, STDERR_FILENO) < 0)
        failInChild (reportFd, Step::standardStreams);
    if (! p.workingFolder.empty() && ::chdir (p.workingFolder.c_str()) != 0)
        failInChild (reportFd, Step::workingFolder);
    resetSignals();
    ::execve (p.program.c_str(), p.argv.data(), p.envp.data());
    failInChild (reportFd, Step::execute);
}

/** Blocks every signal of the calling thread while it forks, so that no handler of this
    program runs in the child before the child has reset them. */
class SignalsBlocked
{
public:
    SignalsBlocked()
    {
        sigset_t all;
        sigfillset (&all);
        ::pthread_sigmask (SIG_SETMASK, &all, &previous);
    }
    ~SignalsBlocked() { ::pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
};

/** Reads the child's report of a failed start: false (with the text in `error`) when it
    reported one, true when the pipe closed empty because the program was executed. */
bool startSucceeded (Fd& report, const Prepared& p, juce::String& error)
{
    Failure failure {};
    ssize_t got;
    do
        got = ::read (report.get(), &failure, sizeof (failure));
    while (got < 0 && errno == EINTR);
    report.reset();

    if (got == 0)
        return true;
    if (got != static_cast<ssize_t> (sizeof (failure)))
    {
        error = "could not start " + p.displayName + ": no report from the new process";
        return false;
    }

    if (failure.step == Step::programEnded)
    {
        error = juce::File (juce::String (p.program)).getFileName() + " ended with exit status " + juce::String (failure.error);
        return false;
    }

    error = "could not start " + juce::String (p.program);
    if (failure.step == Step::execute)
        error << ": " << systemError (failure.error);
    else
        error << ": " << nameOf (failure.step) << " failed: " << systemError (failure.error);
    if (failure.step == Step::workingFolder)
        error << " (" << juce::String (p.workingFolder) << ")";
    return false;
}

/** In the first child of a detached start: waits up to `settleMs` for `program`, and reports
    its exit status as the failure of the start when it ended unsuccessfully in that time (a
    signal counts as 128 + its number). Only async-signal-safe calls. */
void reportEarlyFailure (pid_t program, int settleMs, int reportFd)
{
    constexpr int stepMs = 10;
    const timespec step { 0, stepMs * 1000 * 1000 };
    for (int waited = 0; waited < settleMs; waited += stepMs)
    {
        int status = 0;
        const pid_t ended = ::waitpid (program, &status, WNOHANG);
        if (ended == program)
        {
            if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
                return;
            errno = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            failInChild (reportFd, Step::programEnded);
        }
        if (ended < 0 && errno != EINTR)
            return;
        ::nanosleep (&step, nullptr);
    }
}

void waitForExit (pid_t pid, int& status)
{
    while (::waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
        {
            status = -1;
            return;
        }
}

} // namespace

juce::File ChildProcess::findProgram (const juce::String& name)
{
    if (name.isEmpty())
        return {};
    if (juce::File::isAbsolutePath (name))
        return juce::File (name);
    if (name.containsChar ('/'))
        return {};

    const char* path = std::getenv ("PATH");
    if (path == nullptr)
        return {};

    juce::StringArray folders;
    folders.addTokens (juce::String::fromUTF8 (path), ":", {});
    for (const auto& folder : folders)
    {
        if (folder.isEmpty() || ! juce::File::isAbsolutePath (folder))
            continue;
        const auto candidate = juce::File (folder).getChildFile (name);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::unique_ptr<ChildProcess> ChildProcess::start (const juce::StringArray& arguments, const Options& options,
                                                   juce::String& error)
{
    error.clear();
    Prepared p;
    if (! p.prepare (arguments, options.workingFolder, error))
        return nullptr;

    const auto fail = [&] (const char* what) {
        error = "could not start " + juce::String (p.program) + ": " + what + " failed: " + systemError (errno);
        return nullptr;
    };

    auto input = aboveStandardStreams (::open ("/dev/null", O_RDONLY | O_CLOEXEC));
    if (! input.isValid())
        return fail ("open /dev/null");

    Fd outputRead, outputWrite;
    if (options.output == Output::capture)
    {
        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return fail ("pipe2");
        outputRead = aboveStandardStreams (fds[0]);
        outputWrite = aboveStandardStreams (fds[1]);
        if (! outputRead.isValid() || ! outputWrite.isValid())
            return fail ("fcntl");
        if (::fcntl (outputRead.get(), F_SETFL, O_NONBLOCK) != 0)
            return fail ("fcntl");
    }
    else
    {
        outputWrite = aboveStandardStreams (::open ("/dev/null", O_WRONLY | O_CLOEXEC));
        if (! outputWrite.isValid())
            return fail ("open /dev/null");
    }

    Fd reportRead, reportWrite;
    if (const auto* failedCall = openReportPipe (reportRead, reportWrite))
        return fail (failedCall);

    const pid_t parent = ::getpid();
    pid_t pid;
    {
        SignalsBlocked blocked;
        pid = ::fork();
        if (pid == 0)
        {
            // A group of its own: stopping the group stops whatever helpers the program starts.
            if (::setpgid (0, 0) != 0)
                failInChild (reportWrite.get(), Step::processGroup);
            // Ends with this program, however this program ends.
            if (::prctl (PR_SET_PDEATHSIG, SIGKILL) != 0)
                failInChild (reportWrite.get(), Step::parentDeathSignal);
            if (::getppid() != parent)
                ::_exit (127); // the parent is gone already: nobody waits for this child
            execute (p, input.get(), outputWrite.get(), outputWrite.get(), reportWrite.get());
        }
    }
    if (pid < 0)
        return fail ("fork");

    reportWrite.reset();
    outputWrite.reset();
    input.reset();

    if (! startSucceeded (reportRead, p, error))
    {
        int status = 0;
        waitForExit (pid, status);
        return nullptr;
    }

    return std::unique_ptr<ChildProcess> (new ChildProcess (pid, outputRead.release(), options.maxCapturedBytes));
}

bool ChildProcess::launchDetached (const juce::StringArray& arguments, juce::String& error, int settleMs)
{
    error.clear();
    Prepared p;
    if (! p.prepare (arguments, {}, error))
        return false;

    const auto fail = [&] (const char* what) {
        error = "could not start " + juce::String (p.program) + ": " + what + " failed: " + systemError (errno);
        return false;
    };

    auto input = aboveStandardStreams (::open ("/dev/null", O_RDONLY | O_CLOEXEC));
    auto output = aboveStandardStreams (::open ("/dev/null", O_WRONLY | O_CLOEXEC));
    if (! input.isValid() || ! output.isValid())
        return fail ("open /dev/null");

    Fd reportRead, reportWrite;
    if (const auto* failedCall = openReportPipe (reportRead, reportWrite))
        return fail (failedCall);

    pid_t pid;
    {
        SignalsBlocked blocked;
        pid = ::fork();
        if (pid == 0)
        {
            // The first child only starts a session and the program, then ends at once: the
            // program is adopted by the system, which collects it, and no thread here waits.
            if (::setsid() < 0)
                failInChild (reportWrite.get(), Step::session);
            const pid_t program = ::fork();
            if (program < 0)
                failInChild (reportWrite.get(), Step::secondFork);
            if (program > 0)
            {
                // A program that fails ends at once (a document opener that finds no
                // application): watched for a moment, so that its failure can be told.
                if (settleMs > 0)
                    reportEarlyFailure (program, settleMs, reportWrite.get());
                ::_exit (0);
            }
            execute (p, input.get(), output.get(), output.get(), reportWrite.get());
        }
    }
    if (pid < 0)
        return fail ("fork");

    reportWrite.reset();
    input.reset();
    output.reset();

    int status = 0;
    waitForExit (pid, status);
    return startSucceeded (reportRead, p, error);
}

ChildProcess::ChildProcess (pid_t pidIn, int outputFdIn, size_t maxBytes)
    : pid (pidIn), outputFd (outputFdIn), maxCapturedBytes (maxBytes)
{
}

ChildProcess::~ChildProcess()
{
    kill();
    if (outputFd >= 0)
        ::close (outputFd);
}

bool ChildProcess::waitUntil (deadline::TimePoint until)
{
    while (! ended)
    {
        siginfo_t info {};
        int r;
        // WNOWAIT leaves the child unreaped, so its process group id cannot have been taken by
        // anyone else when the group is stopped below.
        do
            r = ::waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT);
        while (r < 0 && errno == EINTR);

        if (r != 0 || info.si_pid == pid)
        {
            ::kill (-pid, SIGKILL);
            reap();
            return true;
        }

        const int left = deadline::msLeft (until);
        if (left == 0)
        {
            readOutput();
            return false;
        }

        const int slice = juce::jmin (left, 5);
        if (outputFd >= 0)
        {
            pollfd readable { outputFd, POLLIN, 0 };
            if (::poll (&readable, 1, slice) > 0)
                readOutput();
        }
        else
        {
            juce::Thread::sleep (slice);
        }
    }
    return true;
}

void ChildProcess::kill()
{
    if (ended)
        return;
    ::kill (-pid, SIGKILL);
    ::kill (pid, SIGKILL);
    reap();
}

void ChildProcess::reap()
{
    int status = 0;
    waitForExit (pid, status);
    ended = true;
    if (status != -1 && WIFEXITED (status))
        code = WEXITSTATUS (status);
    else if (status != -1 && WIFSIGNALED (status))
        signal = WTERMSIG (status);

    // The whole group is gone: what the pipe holds now is all there is.
    readOutput();
}

void ChildProcess::readOutput()
{
    char buffer[16384];
    while (outputFd >= 0)
    {
        const auto n = ::read (outputFd, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0)
        {
            ::close (outputFd);
            outputFd = -1;
            return;
        }
        const auto room = maxCapturedBytes - juce::jmin (maxCapturedBytes, captured.size());
        captured.append (buffer, juce::jmin (room, static_cast<size_t> (n)));
    }
}

ChildProcess::Result ChildProcess::run (const juce::StringArray& arguments, const Options& options, int timeoutMs,
                                        const std::function<bool()>& shouldStop)
{
    Result result;
    auto child = start (arguments, options, result.error);
    if (child == nullptr)
        return result;
    result.started = true;

    const auto limit = deadline::after (timeoutMs);
    for (;;)
    {
        if (shouldStop && shouldStop())
        {
            child->kill();
            result.stopped = true;
            break;
        }
        const auto now = deadline::Clock::now();
        if (now >= limit)
        {
            child->kill();
            result.timedOut = true;
            break;
        }
        if (child->waitUntil (std::min (limit, deadline::after (5, now))))
            break;
    }

    result.exitCode = child->exitCode();
    result.signal = child->terminationSignal();
    result.output = child->output();
    return result;
}

} // namespace kst
