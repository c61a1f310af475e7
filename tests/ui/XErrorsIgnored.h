#pragma once

#include <dlfcn.h>

namespace kst::test
{

/** Ignores X errors while it lives. The framework does so only in an application of its own; on
    a server that no window manager ever ran on, a new window's hints name atoms that do not exist
    yet. The X library is the one the framework loaded. */
struct XErrorsIgnored
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    XErrorsIgnored()
    {
        if (auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        {
            setHandler = reinterpret_cast<SetHandler> (dlsym (library, "XSetErrorHandler"));
            if (setHandler != nullptr)
                previous = setHandler ([] (void*, void*) { return 0; });
            dlclose (library);
        }
    }

    ~XErrorsIgnored()
    {
        if (setHandler != nullptr)
            setHandler (previous);
    }

    XErrorsIgnored (const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator= (const XErrorsIgnored&) = delete;

    SetHandler setHandler = nullptr;
    Handler previous = nullptr;
};

} // namespace kst::test
