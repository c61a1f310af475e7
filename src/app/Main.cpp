// Entry point: refuses to start without a graphical display, then runs the application.

#include "app/KestrovaApplication.h"
#include "app/QuitSignals.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace
{
/** True when the X server named by DISPLAY accepts a connection. The X library is loaded the
    way the framework loads it (at run time), only to ask this one question. */
bool displayIsReachable (const char* name)
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));

    bool reachable = false;
    if (open != nullptr && close != nullptr)
    {
        if (void* display = open (name))
        {
            reachable = true;
            close (display);
        }
    }

    dlclose (x11);
    return reachable;
}
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new kst::KestrovaApplication();
}

int main (int argc, char* argv[])
{
    // Held back until the application handles them on its message thread (before any other
    // thread exists, so none of them ever takes one).
    kst::QuitSignals::blockUntilHandled();

    // The window system would fail deep inside the framework, or leave a process without a
    // window; say so plainly instead.
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
    {
        std::fprintf (stderr, "Kestrova needs a graphical display, but DISPLAY is not set.\n");
        return 2;
    }

    if (! displayIsReachable (display))
    {
        std::fprintf (stderr, "Kestrova needs a graphical display, but the display \"%s\" cannot be opened.\n",
                      display);
        return 2;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
