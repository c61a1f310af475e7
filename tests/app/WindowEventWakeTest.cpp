#include "app/WindowEventWake.h"

#include "MessagePump.h"

#include <gtest/gtest.h>

// The framework's X11 declarations are visible only with this set before its header, which
// comes after the test framework's (the X headers define words such as None and Bool); this
// file is kept out of the precompiled header for that reason.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace kst
{
namespace
{

struct ClickedWindow final : juce::Component
{
    int clicks = 0;
    void mouseDown (const juce::MouseEvent&) override { ++clicks; }
};

// A click that a round trip has read off the connection (as a paint's wait does) sits in the
// connection's queue, where no readable socket announces it to the message loop:
// deliverQueuedWindowEvents hands it to the window at once, and only once.
TEST (WindowEventWake, DeliversAnEventThatARoundTripLeftQueued)
{
    auto* system = juce::XWindowSystem::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        FAIL() << "needs an X display (scripts/test.sh runs the GUI tests under xvfb-run)";

    // The framework ignores X errors only in an application of its own; on a server that no
    // window manager ever ran on, a new window's hints name atoms that do not exist yet.
    auto& x = *juce::X11Symbols::getInstance();
    struct IgnoredErrors
    {
        juce::X11Symbols& x;
        XErrorHandler previous = x.xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
        ~IgnoredErrors() { x.xSetErrorHandler (previous); }
    } ignoredErrors { x };

    ClickedWindow window;
    window.setSize (200, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    test::dispatchPendingMessages();
    ASSERT_NE (window.getPeer(), nullptr);

    const auto handle = reinterpret_cast<::Window> (window.getPeer()->getNativeHandle());
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        XEvent event {};
        event.xbutton.type = ButtonPress;
        event.xbutton.display = display;
        event.xbutton.window = handle;
        event.xbutton.root = x.xDefaultRootWindow (display);
        event.xbutton.x = 50;
        event.xbutton.y = 50;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        x.xSendEvent (display, handle, False, NoEventMask, &event);
        event.xbutton.type = ButtonRelease;
        event.xbutton.state = Button1Mask;
        x.xSendEvent (display, handle, False, NoEventMask, &event);
        x.xSync (display, False); // the round trip reads the event into the queue
        ASSERT_GT (x.xEventsQueued (display, QueuedAlready), 0);
    }

    // Nothing has been dispatched since: the click is in the queue only.
    ASSERT_EQ (window.clicks, 0);
    deliverQueuedWindowEvents();
    EXPECT_EQ (window.clicks, 1);

    deliverQueuedWindowEvents(); // nothing left to deliver
    test::dispatchPendingMessages();
    EXPECT_EQ (window.clicks, 1);
}

} // namespace
} // namespace kst
