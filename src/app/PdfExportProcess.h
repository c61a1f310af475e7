#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <sys/types.h>

namespace kst::ui
{

/** An external program run for the report export (the headless browser, the PDF viewer).

    The program is started from an argument list, never through a shell: the first entry is the
    program (an absolute path, or a name looked up on PATH), every further entry reaches it as
    one argument whatever it holds. Standard input, output and error are /dev/null, so a chatty
    program can never block on a full pipe. The program runs in a process group of its own so
    that it can be stopped together with every helper process it started. */
class PdfExportProcess
{
public:
    /** Starts the program; nullptr when it cannot be started (empty list, no such program). */
    static std::unique_ptr<PdfExportProcess> start (const juce::StringArray& arguments);

    /** Starts the program and leaves it running on its own; a background thread collects its
        exit status. False when it cannot be started. */
    static bool launchDetached (const juce::StringArray& arguments);

    /** Stops the whole process group when the program is still running. */
    ~PdfExportProcess();

    /** Waits until the program has ended or `deadlineMs` (a juce::Time::getMillisecondCounter
        value) has passed. When it ended, whatever helper processes it left in its group are
        stopped and it is reaped; returns true. False at the deadline (it keeps running). */
    bool waitUntil (juce::uint32 deadlineMs);

    /** Kills the program and every process of its group (SIGKILL) and reaps it. */
    void kill();

    /** True once the program has ended and been reaped. */
    bool hasEnded() const noexcept { return ended; }

    /** The program's exit status when it ended normally, otherwise -1. */
    int exitCode() const noexcept { return code; }

    pid_t processId() const noexcept { return pid; }

private:
    explicit PdfExportProcess (pid_t p)
        : pid (p) {}

    void reap();

    pid_t pid;
    bool ended = false;
    int code = -1;

    JUCE_DECLARE_NON_COPYABLE (PdfExportProcess)
};

} // namespace kst::ui
