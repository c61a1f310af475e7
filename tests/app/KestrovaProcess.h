#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kst::test
{

/** How one run of the built program ended. */
struct ProcessResult
{
    std::string out;       ///< standard output, whole
    std::string err;       ///< standard error, whole
    int exitCode = -1;     ///< exit status; -1 when killed by a signal
    int signal = 0;        ///< the signal that ended it, or 0
    bool timedOut = false; ///< killed because it overran the time-out
    double seconds = 0.0;  ///< wall-clock run time
    /** From the stop signal that whileRunning asked for to the child's exit; -1 when none was sent. */
    double secondsAfterInterrupt = -1.0;
};

/** One start of the built Kestrova, with its arguments given as a list (no shell). The child
    gets this process's environment without any KESTROVA_ variable, then `environment` on top
    (HOME and the XDG folders belong there), and runs in `workingFolder`. */
struct ProcessSpec
{
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    juce::File workingFolder;
    double timeoutSeconds = 240.0;
    /** Called about every 100 ms while the child runs, with its process id; returning false
        ends the run there (the child is then sent `stopSignal`, on which it quits cleanly, and
        SIGKILL if it lingers). */
    std::function<bool (pid_t)> whileRunning;
    /** The signal that ends the run when whileRunning returns false: SIGINT (Ctrl+C), SIGTERM,
        SIGHUP, or SIGKILL for a program killed outright. */
    int stopSignal = SIGINT;
    /** How long a child that was asked to stop (or timed out) may linger before SIGKILL. */
    double killAfterStopSeconds = 10.0;
};

ProcessResult runProgram (const std::string& program, const ProcessSpec& spec);

} // namespace kst::test
