// The framework's X11 declarations are visible only with this set before its header; this file
// is kept out of the precompiled header for that reason.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/WindowEventWake.h"

namespace juce
{
// The framework's hidden window for clipboard traffic (defined in juce_gui_basics).
extern ::Window juce_messageWindowHandle;
} // namespace juce

namespace kst
{
namespace
{
// The framework's handler of one X event (what its socket handler calls for each event) is a
// private member. An explicit instantiation may name a private member, so this template hands
// its address out through a friend function.
using EventHandler = void (*) (XEvent&);
EventHandler frameworkEventHandler();

template <EventHandler handler>
struct EventHandlerAccess
{
    friend EventHandler frameworkEventHandler() { return handler; }
};
template struct EventHandlerAccess<&juce::XWindowSystem::windowMessageReceive>;
} // namespace

void deliverQueuedWindowEvents()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr)
        return;
    auto* display = system->getDisplay();
    if (display == nullptr)
        return;

    auto& x = *juce::X11Symbols::getInstance();

    // Bounded, so that a flood of events cannot hold the timer that calls this.
    for (int i = 0; i < 256; ++i)
    {
        XEvent event {};
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            if (x.xEventsQueued (display, QueuedAlready) <= 0)
                return;

            x.xPeekEvent (display, &event);
            if (event.xany.window == juce::juce_messageWindowHandle && event.type == SelectionRequest)
            {
                // The framework's own socket handler answers these: make the socket readable.
                XEvent wake {};
                wake.xclient.type = ClientMessage;
                wake.xclient.display = display;
                wake.xclient.window = juce::juce_messageWindowHandle;
                wake.xclient.message_type = x.xInternAtom (display, "KESTROVA_WAKE", False);
                wake.xclient.format = 32;
                x.xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &wake);
                x.xFlush (display);
                return;
            }
            x.xNextEvent (display, &event);
        }
        // As the framework's socket handler: nothing else for its hidden window is handled.
        if (event.xany.window != juce::juce_messageWindowHandle)
            frameworkEventHandler() (event);
    }
}

} // namespace kst
