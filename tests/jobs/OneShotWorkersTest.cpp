/*
 * Tests a registry of one-shot worker threads, where each launched job runs on its own thread and
 * gets a token. The job can poll that token for cancellation and use it to leave files for a
 * receiver to claim. shutDown cancels the tokens, joins within a time bound and deletes every left
 * file that nobody claimed; after that, launches are refused. The tests steer jobs through atomics
 * and spin loops and wait for the other threads' progress with eventually(). The last test checks
 * that a cancelled codec preview leaves no child process and no temporary output behind.
 */
#include "jobs/OneShotWorkers.h"

#include "dsp/CodecPreview.h"

#include "EnvGuard.h"
#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kst
{
namespace
{

using TokenPtr = OneShotWorkers::TokenPtr;

/** Polls `condition` every millisecond for up to ten seconds; its last answer. */
template <typename Condition>
bool eventually (Condition condition)
{
    // Ten thousand rounds of a 1 ms sleep bound the wait at about ten seconds, and a true answer
    // returns at once.
    for (int i = 0; i < 10000; ++i)
    {
        if (condition())
            return true;
        juce::Thread::sleep (1);
    }
    // One more check after the loop, so a condition that turns true during the last sleep still
    // counts.
    return condition();
}

TEST (OneShotWorkers, RunsEachJobOnceOnItsOwnThread)
{
    OneShotWorkers workers;
    std::atomic<int> runs { 0 };
    std::atomic<bool> release { false };
    // Each job compares its own thread id with this one to prove it never ran on the caller.
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller { false };

    constexpr int jobs = 6;
    for (int i = 0; i < jobs; ++i)
        ASSERT_TRUE (workers.launch ("job " + juce::String (i),
                                     [&] (const TokenPtr&) {
                                         if (std::this_thread::get_id() == caller)
                                             onCaller = true;
                                         ++runs;
                                         // Every job spins until release, so runs can only reach
                                         // six if all six jobs run at the same time.
                                         while (! release)
                                             juce::Thread::sleep (1);
                                     }));

    // All run at once: none waits for another to finish.
    EXPECT_TRUE (eventually ([&] { return runs == jobs; }));
    EXPECT_EQ (workers.running(), jobs);

    release = true;
    EXPECT_TRUE (eventually ([&] { return workers.running() == 0; }));
    EXPECT_EQ (runs, jobs);
    EXPECT_FALSE (onCaller);

    // Finished jobs are joined along the way; an empty job is refused.
    EXPECT_TRUE (workers.launch ("late", [&] (const TokenPtr&) { ++runs; }));
    // A default-constructed, empty std::function is rejected by launch, which returns false.
    EXPECT_FALSE (workers.launch ("empty", {}));
    EXPECT_TRUE (workers.shutDown (5000));
    EXPECT_EQ (runs, jobs + 1);
}

TEST (OneShotWorkers, ShutDownCancelsJoinsAndRefusesNewJobs)
{
    OneShotWorkers workers;
    std::atomic<int> sawCancel { 0 };
    std::atomic<int> started { 0 };

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (workers.launch ("waits for cancel",
                                     [&] (const TokenPtr& token) {
                                         ++started;
                                         // Only shutDown's cancellation ends this loop, so
                                         // sawCancel reaching three shows that every job saw the
                                         // flag before it was joined.
                                         while (! token->isCancelled())
                                             juce::Thread::sleep (1);
                                         ++sawCancel;
                                     }));

    ASSERT_TRUE (eventually ([&] { return started == 3; }));
    EXPECT_TRUE (workers.shutDown (10000));
    EXPECT_EQ (sawCancel, 3);
    EXPECT_EQ (workers.running(), 0);

    std::atomic<bool> ran { false };
    EXPECT_FALSE (workers.launch ("after shut-down", [&] (const TokenPtr&) { ran = true; }));
    // With nothing left to join, even a zero-millisecond bound succeeds.
    EXPECT_TRUE (workers.shutDown (0)); // a second shut-down has nothing to do
    EXPECT_FALSE (ran);
}

TEST (OneShotWorkers, FilesNotTakenOverAreDeletedAtShutDown)
{
    test::TempDir dir;
    OneShotWorkers workers;

    struct Case
    {
        const char* name;
        bool folder;
        bool claimed;
    };
    const Case cases[] = {
        { "file left, never claimed", false, false },
        { "folder left, never claimed", true, false },
        { "file claimed by the receiver", false, true },
        { "folder claimed by the receiver", true, true },
    };

    std::vector<juce::File> made;
    std::vector<TokenPtr> tokens;
    std::mutex tokensLock;

    for (const auto& c : cases)
    {
        const auto target = dir.file (c.name);
        made.push_back (target);
        ASSERT_TRUE (workers.launch (c.name,
                                     [&, target, folder = c.folder] (const TokenPtr& token) {
                                         if (folder)
                                             target.getChildFile ("inner.wav").create();
                                         else
                                             target.create();
                                         token->leave (target);
                                         // Jobs on different threads push at the same time, hence
                                         // the mutex around the shared vector.
                                         const std::lock_guard<std::mutex> guard (tokensLock);
                                         tokens.push_back (token);
                                     }));
    }

    ASSERT_TRUE (eventually ([&] { return workers.running() == 0; }));
    ASSERT_EQ (tokens.size(), std::size (cases));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        // Find the token that left this case's file.
        for (const auto& token : tokens)
        {
            // Each token is tried against each claimed case, and only the token that left made[i]
            // accepts. Its second claim must then fail, and since each token left one path, it
            // then holds nothing.
            if (cases[i].claimed && token->claim (made[i]))
            {
                EXPECT_FALSE (token->claim (made[i])) << "a file is taken over once only";
                EXPECT_FALSE (token->holdsFiles());
            }
        }
    }

    // Launching joins finished jobs but keeps their unclaimed files registered.
    ASSERT_TRUE (workers.launch ("idle", [] (const TokenPtr&) {}));
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_TRUE (made[i].exists()) << cases[i].name;

    EXPECT_TRUE (workers.shutDown (5000));

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (made[i].exists(), cases[i].claimed) << cases[i].name;

    // After the sweep a late claim finds nothing: the receiver must not use the file.
    for (const auto& token : tokens)
    {
        for (size_t i = 0; i < std::size (cases); ++i)
        {
            if (! cases[i].claimed)
            {
                EXPECT_FALSE (token->claim (made[i]));
            }
        }
    }
}

TEST (OneShotWorkers, JobOverrunningTheBoundIsLeftAndItsLaterFilesAreDeleted)
{
    test::TempDir dir;
    const auto late = dir.file ("late.wav");
    std::atomic<bool> release { false };
    std::atomic<bool> finished { false };
    std::atomic<bool> started { false };

    {
        OneShotWorkers workers;
        ASSERT_TRUE (workers.launch ("ignores cancel",
                                     [&] (const TokenPtr& token) {
                                         started = true;
                                         while (! release)
                                             juce::Thread::sleep (1);
                                         late.create();
                                         token->leave (late);
                                         finished = true;
                                     }));
        ASSERT_TRUE (eventually ([&] { return started.load(); }));

        // The job ignores cancellation, so the 50 ms bound runs out: shutDown returns false and
        // leaves the thread running.
        EXPECT_FALSE (workers.shutDown (50));
        EXPECT_FALSE (finished);
    } // the registry is gone while its job still runs

    release = true;
    // Once the registry is destroyed, leave() on the surviving token deletes the file instead of
    // registering it.
    ASSERT_TRUE (eventually ([&] { return finished.load(); }));
    // Registered after the sweep, so nobody could take it over: deleted at once.
    EXPECT_FALSE (late.exists());
    juce::Thread::sleep (20); // let the thread finish touching its own state before the test ends
}

TEST (OneShotWorkers, JobThatThrowsEndsLikeOneThatReturns)
{
    OneShotWorkers workers;
    // A job that throws must still drop running() to zero and let shutDown succeed.
    ASSERT_TRUE (workers.launch ("throws", [] (const TokenPtr&) { throw std::runtime_error ("boom"); }));
    EXPECT_TRUE (eventually ([&] { return workers.running() == 0; }));
    EXPECT_TRUE (workers.shutDown (1000));
}

// ---------------------------------------------------------------------------------------------
// Quitting in the middle of an AAC preview, with a stand-in converter that logs its process id
// and then hangs.

TEST (OneShotWorkers, QuittingDuringAnEncodeLeavesNoProcessAndNoFile)
{
    test::TempHome home; // the preview records its private folder in the program folder
    test::TempDir dir;
    const auto tmp = dir.file ("tmp");
    const auto bin = dir.file ("bin");
    const auto pidFile = dir.file ("pid");
    ASSERT_TRUE (tmp.createDirectory().wasOk());
    ASSERT_TRUE (bin.createDirectory().wasOk());

    const auto source = dir.file ("master.wav");
    ASSERT_TRUE (test::writeWav (source, { test::sine (997.0, 48000.0, 48000, -6.0) }, {}));

    // The stand-in writes part of its output first, as a real encoder does, then hangs.
    const auto tool = bin.getChildFile ("ffmpeg");
    // The script keeps the last argument in out, strips a "file:" prefix and writes partial output
    // there. It then records $$ and execs sleep, which keeps that process id, so the recorded pid
    // is the hanging process.
    ASSERT_TRUE (tool.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do out=\"$a\"; done\n"
                                       "echo partial > \"${out#file:}\"\necho $$ > '"
                                           + pidFile.getFullPathName() + "'\nexec /bin/sleep 30\n",
                                       false, false, "\n"));
    ASSERT_TRUE (tool.setExecutePermission (true));

    // Set before the worker starts and restored after it was joined.
    test::EnvGuard path ("PATH", bin.getFullPathName());
    // TMPDIR points at tmp so that the emptiness check at the end covers every temporary file the
    // preview makes.
    test::EnvGuard tmpDir ("TMPDIR", tmp.getFullPathName());

    std::atomic<bool> delivered { false };
    juce::String error;

    {
        OneShotWorkers workers;
        ASSERT_TRUE (workers.launch ("codec preview",
                                     [&] (const TokenPtr& token) {
                                         // Passing the token's cancel flag lets shutDown's
                                         // cancellation reach the running encode.
                                         auto r = CodecPreview::measure (source, token->cancelFlag());
                                         // Only a successful preview hands its folder over; here
                                         // cancellation is expected, so nothing should be left.
                                         if (r.ok)
                                             token->leave (r.decodedWav.getParentDirectory());
                                         error = r.error;
                                         delivered = true;
                                     }));

        int pid = 0;
        // The pid file may be missing or partly written at first; getIntValue then gives 0, so
        // polling continues until a positive pid appears.
        ASSERT_TRUE (eventually ([&] { return (pid = pidFile.loadFileAsString().trim().getIntValue()) > 0; }));
        // Signal 0 sends nothing and only tests whether the process exists.
        EXPECT_EQ (::kill (pid, 0), 0) << "the converter runs";

        EXPECT_TRUE (workers.shutDown (5000));

        EXPECT_EQ (::kill (pid, 0), -1) << "the converter was killed";
        // ESRCH means the process is gone entirely; a killed child that had not been reaped would
        // still answer signal 0.
        EXPECT_EQ (errno, ESRCH);
    }

    // The job ran to its end after the kill and reported the cancellation rather than hanging or
    // being abandoned.
    EXPECT_TRUE (delivered);
    EXPECT_EQ (error, "codec preview cancelled");
    // An empty tmp shows that the partial output and any folder the preview made were removed.
    EXPECT_TRUE (tmp.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
}

} // namespace
} // namespace kst
