#include "app/DesktopServices.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern char** environ;

namespace kst::ui
{

juce::File programFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kestrova");
}

bool openDocument (const juce::File& file)
{
    if (! file.exists())
        return false;

    std::string program = "xdg-open";
    std::string path = file.getFullPathName().toStdString();
    std::vector<char*> argv { program.data(), path.data(), nullptr };

    pid_t pid = 0;
    if (posix_spawnp (&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;

    // xdg-open returns once it has handed the file over; wait for it off the message thread
    // so that no zombie is left behind.
    std::thread (
        [pid] {
            int status = 0;
            waitpid (pid, &status, 0);
        })
        .detach();
    return true;
}

void initSparkle() {}

bool checkForUpdatesNow()
{
    return false;
}

void makeTitleBarTransparent (juce::ComponentPeer* peer)
{
    juce::ignoreUnused (peer);
}

} // namespace kst::ui
