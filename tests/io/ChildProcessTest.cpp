#include "io/ChildProcess.h"

#include "EnvGuard.h"
#include "Processes.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <chrono>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace kst
{
namespace
{

/** A shell running `script`, with "$@" the further arguments. */
juce::StringArray shell (const juce::String& script, const juce::StringArray& more = {})
{
    juce::StringArray args { "/bin/sh", "-c", script, "sh" };
    args.addArray (more);
    return args;
}

ChildProcess::Options capturing (const juce::File& folder = {})
{
    ChildProcess::Options options;
    options.output = ChildProcess::Output::capture;
    options.workingFolder = folder;
    return options;
}

juce::String quoted (const juce::File& f)
{
    return "'" + f.getFullPathName() + "'";
}

TEST (ChildProcess, ArgumentsArriveAsGivenAndOutputIsCaptured)
{
    test::TempDir dir;
    // Blanks, a command substitution and a semicolon are only ever text.
    const auto run = ChildProcess::run (shell ("printf '[%s]' \"$@\"; echo; pwd; echo complaint >&2; exit 3",
                                               { "two words", "$(touch pwned)", ";" }),
                                        capturing (dir.getRoot()), 30000);
    ASSERT_TRUE (run.started) << run.error;
    EXPECT_EQ (run.exitCode, 3);
    EXPECT_EQ (run.signal, 0);
    EXPECT_FALSE (run.succeeded());
    EXPECT_EQ (run.output, "[two words][$(touch pwned)][;]\n" + dir.getRoot().getFullPathName().toStdString()
                               + "\ncomplaint\n");
    EXPECT_FALSE (dir.file ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST (ChildProcess, TheChildStartsCleanInAGroupOfItsOwn)
{
    // What this process has set must not reach the child: an ignored SIGPIPE, blocked signals.
    struct sigaction ignore
    {
    }, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction (SIGPIPE, &ignore, &previous);
    sigset_t blocked, before;
    sigemptyset (&blocked);
    sigaddset (&blocked, SIGTERM);
    ::pthread_sigmask (SIG_BLOCK, &blocked, &before);

    juce::String error;
    auto child = ChildProcess::start (shell ("readlink /proc/self/fd/0; grep -E '^Sig(Blk|Ign)' /proc/$$/status;"
                                             "cut -d ' ' -f 5 /proc/$$/stat"),
                                      capturing(), error);
    ::pthread_sigmask (SIG_SETMASK, &before, nullptr);
    ::sigaction (SIGPIPE, &previous, nullptr);

    ASSERT_NE (child, nullptr) << error;
    ASSERT_TRUE (child->waitUntil (deadline::after (30000)));
    EXPECT_EQ (child->exitCode(), 0);

    juce::StringArray lines;
    lines.addLines (juce::String (child->output()));
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 4) << child->output();
    EXPECT_EQ (lines[0], "/dev/null");
    EXPECT_EQ (lines[1].removeCharacters ("\t "), "SigBlk:0000000000000000");
    EXPECT_EQ (lines[2].removeCharacters ("\t "), "SigIgn:0000000000000000");
    EXPECT_EQ (lines[3].getIntValue(), child->processId()) << "its own process group";
}

TEST (ChildProcess, FailuresToStartAreReportedWithTheirReason)
{
    test::TempDir dir;
    const auto notExecutable = dir.file ("not-executable");
    ASSERT_TRUE (notExecutable.replaceWithText ("#!/bin/sh\nexit 0\n"));
    test::EnvGuard path ("PATH", dir.getRoot().getFullPathName() + ":/usr/bin:/bin");

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        juce::File workingFolder;
        juce::String expected; ///< the error text, or its start ending in "..." when the rest varies
    };
    const Case cases[] = {
        { "no program", {}, {}, "could not start a program: no program given" },
        { "a name not on the PATH", { "kestrova-no-such-program", "x" }, {}, "could not start kestrova-no-such-program: not found on the PATH" },
        { "a relative path", { "./tool" }, {}, "could not start ./tool: not an absolute path" },
        { "an absolute path that does not exist", { dir.file ("missing").getFullPathName() }, {}, "could not start " + dir.file ("missing").getFullPathName() + ": No such file or directory" },
        { "a file that may not be run", { notExecutable.getFullPathName() }, {}, "could not start " + notExecutable.getFullPathName() + ": Permission denied" },
        { "a working folder that does not exist", { "/bin/true" }, dir.file ("gone"), "could not start /bin/true: chdir failed: No such file or directory (" + dir.file ("gone").getFullPathName() + ")" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChildProcess::Options options;
        options.workingFolder = c.workingFolder;
        juce::String error;
        EXPECT_EQ (ChildProcess::start (c.arguments, options, error), nullptr);
        EXPECT_EQ (error, c.expected);

        const auto run = ChildProcess::run (c.arguments, options, 30000);
        EXPECT_FALSE (run.started);
        EXPECT_FALSE (run.succeeded());
        EXPECT_EQ (run.error, c.expected);

        if (c.workingFolder == juce::File()) // a detached start keeps the working folder
        {
            EXPECT_FALSE (ChildProcess::launchDetached (c.arguments, error));
            EXPECT_EQ (error, c.expected);
        }
    }
}

TEST (ChildProcess, ProgramsAreFoundInTheAbsoluteFoldersOfThePath)
{
    test::TempDir dir;
    const auto bin = dir.file ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto tool = bin.getChildFile ("kst-tool");
    ASSERT_TRUE (tool.replaceWithText ("#!/bin/sh\n"));
    ASSERT_TRUE (tool.setExecutePermission (true));
    const auto plain = bin.getChildFile ("kst-plain");
    ASSERT_TRUE (plain.replaceWithText ("not a program"));

    const struct
    {
        juce::String path;
        const char* name;
        juce::File found;
    } cases[] = {
        { bin.getFullPathName(), "kst-tool", tool },
        { "/nowhere:" + bin.getFullPathName(), "kst-tool", tool },
        { bin.getFullPathName(), "kst-plain", {} }, // not executable
        { ".:bin", "kst-tool", {} },                // relative entries are passed over
        { "", "kst-tool", {} },
        { bin.getFullPathName(), "bin/kst-tool", {} }, // a relative path is no name
        { "", "/bin/sh", juce::File ("/bin/sh") },     // an absolute path is taken as it is
    };

    const auto previous = juce::File::getCurrentWorkingDirectory();
    dir.getRoot().setAsCurrentWorkingDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path + " / " + c.name);
        test::EnvGuard path ("PATH", c.path);
        EXPECT_EQ (ChildProcess::findProgram (c.name), c.found);
    }
    previous.setAsCurrentWorkingDirectory();
}

// A program that outlives its time-out, or that it is asked to stop, is killed together with
// the helper it started; a program that ends by itself takes its leftover helpers with it.
TEST (ChildProcess, TheWholeGroupIsKilledWhenTheRunEnds)
{
    struct Case
    {
        const char* name;
        const char* ending; ///< what the program does after starting its helper
        int timeoutMs;
        bool askToStop;
        bool timedOut, stopped, succeeded;
    };
    const Case cases[] = {
        { "overruns its time-out", "sleep 60", 300, false, true, false, false },
        { "asked to stop", "sleep 60", 60000, true, false, true, false },
        { "ends by itself, helper still running", "exit 0", 60000, false, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        const auto pids = dir.file ("pids");
        const auto script = "sleep 60 & echo $! >> " + quoted (pids) + "; echo $$ >> " + quoted (pids) + "; " + c.ending;

        const auto run = ChildProcess::run (shell (script), {}, c.timeoutMs,
                                            [&] { return c.askToStop && test::loggedPids (pids, 2).size() == 2; });
        EXPECT_TRUE (run.started) << run.error;
        EXPECT_EQ (run.timedOut, c.timedOut);
        EXPECT_EQ (run.stopped, c.stopped);
        EXPECT_EQ (run.succeeded(), c.succeeded);

        const auto logged = test::loggedPids (pids, 2);
        ASSERT_EQ (logged.size(), 2);
        for (const auto pid : logged)
            EXPECT_TRUE (test::waitUntilEnded (pid)) << "process " << pid << " still runs";
    }
}

TEST (ChildProcess, AChattyProgramNeverBlocksAndItsOutputIsCappedButDrained)
{
    ChildProcess::Options options = capturing();
    options.maxCapturedBytes = 100000;
    // Eight times what a pipe holds: a pipe nobody read would stop the writer.
    const auto run = ChildProcess::run ({ "/bin/sh", "-c", "head -c 524288 /dev/zero | tr '\\0' x; echo; echo done >&2" },
                                        options, 60000);
    ASSERT_TRUE (run.succeeded()) << run.error;
    EXPECT_EQ (run.output.size(), 100000u);
    EXPECT_EQ (run.output.find_first_not_of ('x'), std::string::npos);
}

TEST (ChildProcess, DestroyingARunningChildKillsItsGroup)
{
    test::TempDir dir;
    const auto pids = dir.file ("pids");
    juce::String error;
    auto child = ChildProcess::start (shell ("sleep 60 & echo $! >> " + quoted (pids) + "; sleep 60"), {}, error);
    ASSERT_NE (child, nullptr) << error;
    const auto leader = child->processId();
    const auto logged = test::loggedPids (pids, 1);
    ASSERT_EQ (logged.size(), 1);

    EXPECT_FALSE (child->waitUntil (deadline::after (50))) << "still running";
    child.reset();
    EXPECT_TRUE (test::waitUntilEnded (logged[0]));
    EXPECT_TRUE (test::processHasEnded (leader)) << "killed and reaped";
}

// The parent-death signal: a program killed outright (SIGKILL, no clean-up of its own) takes
// the child it started with it. The parent here is a forked copy of this test.
TEST (ChildProcess, AChildEndsWhenItsParentIsKilled)
{
    int fds[2];
    ASSERT_EQ (::pipe (fds), 0);
    const pid_t parent = ::fork();
    ASSERT_GE (parent, 0);
    if (parent == 0)
    {
        ::close (fds[0]);
        juce::String error;
        auto child = ChildProcess::start ({ "/bin/sleep", "60" }, {}, error);
        const pid_t pid = child != nullptr ? child->processId() : 0;
        [[maybe_unused]] const auto written = ::write (fds[1], &pid, sizeof (pid));
        ::pause();
        ::_exit (0);
    }

    ::close (fds[1]);
    pid_t child = 0;
    ASSERT_EQ (::read (fds[0], &child, sizeof (child)), static_cast<ssize_t> (sizeof (child)));
    ::close (fds[0]);
    ASSERT_GT (child, 0);
    EXPECT_FALSE (test::processHasEnded (child));

    ::kill (parent, SIGKILL);
    int status = 0;
    ::waitpid (parent, &status, 0);
    EXPECT_TRUE (test::waitUntilEnded (child)) << "the child outlived its killed parent";
}

TEST (ChildProcess, ADetachedProgramRunsInASessionOfItsOwnAndIsNotOurs)
{
    test::TempDir dir;
    const auto log = dir.file ("log");
    // It reports its own id, its session and its parent once it has outlived the call.
    juce::String error;
    ASSERT_TRUE (ChildProcess::launchDetached (
        shell ("sleep 0.2; { echo $$; cut -d ' ' -f 6 /proc/$$/stat; cut -d ' ' -f 4 /proc/$$/stat; } > " + quoted (log)
               + ".tmp; mv " + quoted (log) + ".tmp " + quoted (log)),
        error))
        << error;

    const auto values = test::loggedPids (log, 3);
    ASSERT_EQ (values.size(), 3);
    EXPECT_NE (values[1], ::getsid (0)) << "a session of its own";
    EXPECT_NE (values[2], ::getpid()) << "adopted by the system, not a child of this process";
    // Nothing here waits for it: it is not a child of this process.
    int status = 0;
    EXPECT_EQ (::waitpid (values[0], &status, WNOHANG), -1);
}

// Watched for a moment, a detached program that ends with a failure counts as not started (the
// document opener that finds no application ends so, with status 4); one that succeeds or is
// still running when the moment is over counts as started, and the call returns by then.
TEST (ChildProcess, ADetachedProgramWatchedForAMomentReportsAnEarlyFailure)
{
    const struct
    {
        const char* script;
        int settleMs;
        bool started;
        const char* error;
    } cases[] = {
        { "exit 4", 2000, false, "sh ended with exit status 4" },
        { "kill -TERM $$", 2000, false, "sh ended with exit status 143" },
        { "exit 0", 2000, true, "" },
        { "sleep 3", 300, true, "" },
        { "exit 4", 0, true, "" }, // not watched: nothing waits for it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.script) + " watched " + juce::String (c.settleMs) + " ms");
        juce::String error;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ (ChildProcess::launchDetached ({ "/bin/sh", "-c", c.script }, error, c.settleMs), c.started);
        EXPECT_EQ (error, c.error);
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (c.settleMs + 2000));
    }
}

} // namespace
} // namespace kst
