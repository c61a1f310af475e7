#pragma once

#include "io/Deadline.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

namespace kst
{

/** Another program run as a child process: the one way this program starts one (the AAC
    converter, the headless browser, the desktop's document opener).

    The program is started from an argument list, never through a shell: the first entry is the
    program (an absolute path, or a name looked up in the absolute folders of PATH), every
    further entry reaches it as one argument whatever it holds. It starts with every signal at
    its default action and none blocked, standard input on /dev/null, and standard output and
    error either on /dev/null or captured through a pipe that is drained while the caller waits
    (a chatty program never blocks on a full pipe).

    A child started with `start` or `run` lives in a process group of its own, so that stopping
    it stops every helper process it started too, and carries the parent-death signal SIGKILL,
    so that it ends even when this program is killed outright. That signal follows the thread
    that started the child: start it on the thread that waits for it.

    Every system call of the start is checked: a failure, a missing program included, is
    returned as a text that names the program and carries the system's own words.

    One object is used by one thread at a time. */
class ChildProcess
{
public:
    enum class Output
    {
        discard, ///< standard output and error go to /dev/null
        capture  ///< both are read into output()
    };

    struct Options
    {
        juce::File workingFolder;              ///< where the child starts; the empty file keeps the caller's
        Output output = Output::discard;       ///< what becomes of standard output and error
        size_t maxCapturedBytes = 1024 * 1024; ///< captured output beyond this is read and dropped
    };

    /** Starts the program. nullptr, with `error` set, when it could not be started: an empty
        list, a program not found, a relative path, or any failing step of the start (the program
        not executable, the working folder missing, no process left). */
    static std::unique_ptr<ChildProcess> start (const juce::StringArray& arguments, const Options& options,
                                                juce::String& error);

    /** Kills the process group and reaps the child when it has not ended. */
    ~ChildProcess();

    /** Waits until the child has ended or `until` has passed, reading captured output
        meanwhile. When the child ended, whatever helper processes it left in its group are
        killed and it is reaped; returns true. False at the deadline (it keeps running). */
    bool waitUntil (deadline::TimePoint until);

    /** Kills the child and every process of its group (SIGKILL) and reaps it. Nothing once it
        has ended. */
    void kill();

    bool hasEnded() const noexcept { return ended; }

    /** The exit status when the child exited by itself, else -1. */
    int exitCode() const noexcept { return code; }

    /** The signal that ended the child, else 0. */
    int terminationSignal() const noexcept { return signal; }

    /** What the child wrote to its standard output and error (captured output only). */
    const std::string& output() const noexcept { return captured; }

    pid_t processId() const noexcept { return pid; }

    /** How one run ended. */
    struct Result
    {
        bool started = false;  ///< false: `error` says why
        juce::String error;    ///< why it could not be started
        bool timedOut = false; ///< killed because it overran its time-out
        bool stopped = false;  ///< killed because the caller asked it to stop
        int exitCode = -1;     ///< as exitCode()
        int signal = 0;        ///< as terminationSignal()
        std::string output;    ///< captured output

        /** Started, ended by itself with exit status 0. */
        bool succeeded() const noexcept { return started && ! timedOut && ! stopped && signal == 0 && exitCode == 0; }
    };

    /** Starts the program and waits for it: killed with its group after `timeoutMs`, or as soon
        as `shouldStop` (asked every few milliseconds, may be empty) returns true. Blocks: call it
        on a worker thread. */
    static Result run (const juce::StringArray& arguments, const Options& options, int timeoutMs,
                       const std::function<bool()>& shouldStop = {});

    /** Starts a program that is meant to outlive the call and this program (the desktop's
        document opener, which hands the file on to the user's viewer): in a session of its own,
        without the parent-death signal, output discarded, and adopted by the system at once, so
        that nothing here waits for it. False, with `error` set, when it could not be started.
        With `settleMs` above 0 it is watched that long first, and one that ends with a failure
        status meanwhile counts as not started ("<name> ended with exit status <n>"): the call
        then blocks up to `settleMs`, so make it on a worker thread. */
    static bool launchDetached (const juce::StringArray& arguments, juce::String& error, int settleMs = 0);

    /** The program file for a name: an absolute path as it is; a plain name looked up in the
        absolute folders of PATH (relative and empty entries are skipped), the first executable
        file found; the empty file when there is none or the name is a relative path. */
    static juce::File findProgram (const juce::String& name);

private:
    ChildProcess (pid_t pidIn, int outputFdIn, size_t maxBytes);

    void reap();
    /** Reads what the pipe holds now; closes it at its end. */
    void readOutput();

    pid_t pid;
    int outputFd;
    size_t maxCapturedBytes;
    std::string captured;
    bool ended = false;
    int code = -1;
    int signal = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChildProcess)
};

} // namespace kst
