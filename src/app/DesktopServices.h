#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kst::ui
{

/** Opens a document (a written report, the manual) with the desktop's default application by
    starting "xdg-open" with the file's path as its one argument: no shell is involved, so no
    character of the path is interpreted. It is started detached (ChildProcess::launchDetached):
    its output discarded, adopted by the system, and left running when this program quits.
    Returns false when the file does not exist or the program could not be started. */
bool openDocument (const juce::File& file);

/** Starts the update framework. There is none on this platform: does nothing. */
void initSparkle();

/** "Check for Updates...": returns false, as no update check exists on this platform (the
    caller tells the engineer so). */
bool checkForUpdatesNow();

/** Native title-bar styling: a no-op here, the window keeps its ordinary title bar. */
void makeTitleBarTransparent (juce::ComponentPeer* peer);

} // namespace kst::ui
