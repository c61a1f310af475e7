// The framework's X11 declarations are visible only with this set before its header; this file
// is kept out of the precompiled header for that reason.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/DesktopX11.h"

#include <algorithm>

namespace kst::app
{
namespace
{
using juce::X11Symbols;
using juce::XWindowSystemUtilities::GetXProperty;

/** The 32-bit numbers of a property (X hands them over as longs), at most `count` of them;
    empty when the property is missing or of another kind. */
std::vector<long> cardinalsOf (::Display* display, ::Window window, const char* name, long count, Atom type = XA_CARDINAL)
{
    const auto atom = juce::XWindowSystemUtilities::Atoms::getIfExists (display, name);
    if (atom == None)
        return {};

    const GetXProperty property (display, window, atom, 0, count, false, type);
    if (! property.success || property.actualType != type || property.actualFormat != 32)
        return {};

    const auto* values = reinterpret_cast<const long*> (property.data);
    return { values, values + property.numItems };
}

/** The windows that may be panels: the root's children (panels are not framed) and the
    window manager's list of the windows it manages. */
std::vector<::Window> candidatePanels (::Display* display, ::Window root)
{
    std::vector<::Window> windows;
    auto& x = *X11Symbols::getInstance();

    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (x.xQueryTree (display, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr)
    {
        windows.assign (children, children + count);
        x.xFree (children);
    }

    // Bounded: a desktop has a few hundred windows at the very most.
    for (const long id : cardinalsOf (display, root, "_NET_CLIENT_LIST", 4096, XA_WINDOW))
        windows.push_back (static_cast<::Window> (id));

    std::sort (windows.begin(), windows.end());
    windows.erase (std::unique (windows.begin(), windows.end()), windows.end());
    return windows;
}
} // namespace

DesktopReadings readDesktop()
{
    DesktopReadings readings;

    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return readings;

    auto* display = system->getDisplay();
    auto& x = *X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    const int screen = x.xDefaultScreen (display);
    const ::Window root = x.xRootWindow (display, screen);
    readings.screenSize = { x.xDisplayWidth (display, screen), x.xDisplayHeight (display, screen) };

    // Four numbers (x, y, width, height) for each virtual desktop; the current one counts.
    const auto areas = cardinalsOf (display, root, "_NET_WORKAREA", 4 * 64);
    const auto current = cardinalsOf (display, root, "_NET_CURRENT_DESKTOP", 1);
    const size_t desktop = current.empty() || current[0] < 0 ? 0 : static_cast<size_t> (current[0]);
    const size_t first = 4 * desktop + 4 <= areas.size() ? 4 * desktop : 0;
    if (areas.size() >= first + 4)
    {
        const auto inRange = [] (long v) { return v >= 0 && v <= 1'000'000; };
        if (std::all_of (areas.begin() + static_cast<long> (first), areas.begin() + static_cast<long> (first) + 4, inRange)
            && areas[first + 2] > 0 && areas[first + 3] > 0)
            readings.workArea = juce::Rectangle<int> (static_cast<int> (areas[first]), static_cast<int> (areas[first + 1]),
                                                      static_cast<int> (areas[first + 2]), static_cast<int> (areas[first + 3]));
    }

    for (const auto window : candidatePanels (display, root))
    {
        XWindowAttributes attributes {};
        if (x.xGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            continue;

        auto values = cardinalsOf (display, window, "_NET_WM_STRUT_PARTIAL", 12);
        if (values.size() != 12)
            values = cardinalsOf (display, window, "_NET_WM_STRUT", 4);
        if (const auto strut = PanelStrut::fromValues (values, readings.screenSize))
            readings.struts.push_back (*strut);
    }

    // The text xrdb stores on the first screen's root window; the library's own copy of it is
    // made when the connection opens, so a later xrdb would be missed there.
    if (const auto atom = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "RESOURCE_MANAGER"); atom != None)
    {
        const GetXProperty property (display, x.xRootWindow (display, 0), atom, 0, 1 << 20, false, XA_STRING);
        if (property.success && property.actualFormat == 8)
            readings.resources = juce::String::fromUTF8 (reinterpret_cast<const char*> (property.data),
                                                         static_cast<int> (property.numItems));
    }

    return readings;
}

std::optional<juce::BorderSize<int>> readFrameExtents (juce::ComponentPeer& peer)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return std::nullopt;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto window = reinterpret_cast<::Window> (peer.getNativeHandle());
    const auto values = cardinalsOf (system->getDisplay(), window, "_NET_FRAME_EXTENTS", 4);
    if (values.size() != 4 || std::any_of (values.begin(), values.end(), [] (long v) { return v < 0 || v > 10'000; }))
        return std::nullopt;

    // The property's order is left, right, top, bottom.
    return juce::BorderSize<int> (static_cast<int> (values[2]), static_cast<int> (values[0]),
                                  static_cast<int> (values[3]), static_cast<int> (values[1]));
}

} // namespace kst::app
