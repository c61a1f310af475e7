// The framework's X11 declarations are visible only with this set before its header; this file
// is kept out of the precompiled header for that reason.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

// The message loop's entry for running the handler of one of its file descriptors.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "app/WindowEventWake.h"

namespace kst
{

void deliverQueuedWindowEvents()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr)
        return;
    auto* display = system->getDisplay();
    if (display == nullptr)
        return;

    auto& x = *juce::X11Symbols::getInstance();
    int connection = -1;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        if (x.xEventsQueued (display, QueuedAlready) <= 0)
            return;
        connection = x.xConnectionNumber (display);
    }

    // The framework's own handler of the connection's socket: it takes every queued event in
    // order and answers clipboard requests for its hidden window, as when the socket is read.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}

} // namespace kst
