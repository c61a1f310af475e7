#include "app/DesktopServices.h"

#include "io/ChildProcess.h"

namespace kst::ui
{

bool openDocument (const juce::File& file)
{
    if (! file.exists())
        return false;

    // The viewer is the user's and stays open after this program quits; nothing waits for it.
    juce::String error;
    return ChildProcess::launchDetached ({ "xdg-open", file.getFullPathName() }, error);
}
juce::String openDocumentReporting (const juce::File& file, int settleMs)
{
    if (! file.existsAsFile())
        return "not found";

    juce::String error;
    if (ChildProcess::launchDetached ({ "xdg-open", file.getFullPathName() }, error, settleMs))
        return {};
    return error.isNotEmpty() ? error : juce::String ("xdg-open failed");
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
