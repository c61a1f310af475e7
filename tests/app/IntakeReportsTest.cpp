// Reports from the scheduler's pool threads reach the main component while its message loop
// runs: every one is copied under the lock and lands exactly once. Built into ui_tests and, for
// ThreadSanitizer, into intake_thread_tests.

#include "app/MainComponent.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kst::ui
{
namespace
{

TEST (MainComponentIntake, ReportsFromManyThreadsAllLandOnce)
{
    test::TempHome home;
    MainComponent main;
    main.setBounds (0, 0, 1280, 860);

    // Each thread reports its own files, and every thread also reports the shared ones: a path
    // answered several times is still one row.
    constexpr int threads = 4, perThread = 40, shared = 5;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [&main, t] {
                auto report = [&main] (const juce::String& path, bool ok) {
                    JobResult result;
                    result.file = juce::File (path);
                    result.record.file.path = result.file.getFullPathName();
                    result.ok = ok;
                    main.jobProgress (result.file, 0.5f);
                    main.jobCompleted (result);
                };

                for (int i = 0; i < perThread; ++i)
                    report ("/masters/t" + juce::String (t) + "-" + juce::String (i) + ".wav", true);
                for (int i = 0; i < shared; ++i)
                    report ("/masters/shared-" + juce::String (i) + ".wav", true);
                report ("/masters/broken-" + juce::String (t) + ".wav", false);
            });

    const auto expectedRows = static_cast<size_t> (threads * perThread + shared);

    // The message loop runs while the reports arrive.
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (main.getModel().tracks.size() < expectedRows && juce::Time::getMillisecondCounter() < end)
    {
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (1);
    }

    for (auto& w : workers)
        w.join();
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    EXPECT_EQ (main.getModel().tracks.size(), expectedRows);
    for (const auto& t : main.getModel().tracks)
        EXPECT_LT (main.getTable().getProgress (t.file.path), 0.0f) << t.file.path;
}

} // namespace
} // namespace kst::ui
