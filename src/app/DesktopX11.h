#pragma once

#include "app/DesktopGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace kst::app
{

/** What the X server and its window manager say about the desktop, in physical pixels. */
struct DesktopReadings
{
    juce::Point<int> screenSize;                  ///< the default X screen (its root window)
    std::optional<juce::Rectangle<int>> workArea; ///< _NET_WORKAREA for the current desktop
    std::vector<PanelStrut> struts;               ///< of every viewable window that keeps screen edges
    juce::String resources;                       ///< the X resources (RESOURCE_MANAGER, what xrdb sets)
};

/** Reads the readings above over the framework's own X connection. Message thread only; all
    empty when there is no X display. */
DesktopReadings readDesktop();

/** The frame the window manager has put around the peer's window, as it announces it
    (_NET_FRAME_EXTENTS), in physical pixels. Nothing while it has announced none. */
std::optional<juce::BorderSize<int>> readFrameExtents (juce::ComponentPeer& peer);

} // namespace kst::app
