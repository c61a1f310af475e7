// The last-session autosave of a large album, on the message thread as the program runs it:
// the intake of N files (which lists them all in the last session), one autosave with all of
// them queued, and one autosave whose write fails (a folder stands where the file goes). Run
// under a display (xvfb-run -a bench_autosave [N ...]); the default sizes are 2000 and 20000.

#include "app/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
double millisecondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back (std::atoi (argv[i]));
    if (sizes.empty())
        sizes = { 2000, 20000 };

    const juce::ScopedJuceInitialiser_GUI gui;

    // A home of its own, so that the real last session is never touched.
    const auto home = juce::File::createTempFile ("kst-bench-autosave");
    home.createDirectory();
    for (const auto* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
        ::setenv (name, home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("KESTROVA_JOBS", "1", 1);
    ::unsetenv ("KESTROVA_SELFTEST");

    std::printf ("%8s %14s %14s %20s\n", "files", "intake ms", "autosave ms", "failed autosave ms");
    for (const auto count : sizes)
    {
        // Paths of files that do not exist: the intake queues them by name, and their failed
        // analyses are never handed over here (the message loop does not run).
        juce::StringArray paths;
        for (int i = 0; i < count; ++i)
            paths.add (home.getChildFile ("album/disc " + juce::String (i / 100).paddedLeft ('0', 3) + "/track "
                                          + juce::String (i).paddedLeft ('0', 6) + ".wav")
                           .getFullPathName());

        kst::ui::MainComponent main (kst::ui::AuditionEngine::Output::none);
        const auto intake = millisecondsOf ([&] { main.addFiles (paths); });
        const auto autosave = millisecondsOf ([&] { main.autosaveSession(); });

        const auto last = kst::ui::MainComponent::lastSessionFile();
        last.deleteFile();
        last.getChildFile ("in the way").create();
        const auto failed = millisecondsOf ([&] { main.autosaveSession(); });
        last.deleteRecursively();

        std::printf ("%8d %14.1f %14.1f %20.1f\n", count, intake, autosave, failed);
        std::fflush (stdout);
        main.getScheduler().cancelAll();
    }

    home.deleteRecursively();
    return 0;
}
