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

/** Opens `file` as openDocument does, then watches the opener for `settleMs`: returns why the
    file was not opened (it does not exist, the opener could not be started, or it ended with a
    failure status in that time, as xdg-open does when no application would start), or nothing
    when it was handed on. Blocks up to `settleMs`: call it on a worker thread. */
juce::String openDocumentReporting (const juce::File& file, int settleMs);

/** Starts the update framework. There is none on this platform: does nothing. */
void initSparkle();

/** "Check for Updates...": returns false, as no update check exists on this platform (the
    caller tells the engineer so). */
bool checkForUpdatesNow();

/** Native title-bar styling: a no-op here, the window keeps its ordinary title bar. */
void makeTitleBarTransparent (juce::ComponentPeer* peer);

} // namespace kst::ui
