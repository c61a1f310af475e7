#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace kst::app
{

/** The screen edges a panel (a taskbar, a toolbar, a dock) keeps for itself, as the panel
    announces them to the window manager: each edge's depth in physical pixels from the X
    screen's edge, and the stretch along that edge it covers (first to last pixel, inclusive). */
struct PanelStrut
{
    int left = 0, right = 0, top = 0, bottom = 0;
    int leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    int topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;

    /** From a panel's property: the twelve numbers of _NET_WM_STRUT_PARTIAL, or the four of
        _NET_WM_STRUT (left, right, top, bottom), which keep their edges along their whole
        length on a screen of `screenSize`. Nothing for any other count or a negative depth. */
    static std::optional<PanelStrut> fromValues (const std::vector<long>& values, juce::Point<int> screenSize);
};

/** The part of `monitor` (physical pixels on an X screen of `screenSize`) that windows may use.
    `published` is the work area the window manager announces (_NET_WORKAREA, over the whole X
    screen): when there is one, the monitor cut to it. Without one, or when it does not meet the
    monitor at all, the monitor less every panel's strut that reaches into it (a strut along one
    edge counts only where its stretch overlaps the monitor). Never larger than the monitor; a
    panel deeper than the monitor leaves an empty area. */
juce::Rectangle<int> workAreaOfMonitor (juce::Rectangle<int> monitor, juce::Point<int> screenSize,
                                        std::optional<juce::Rectangle<int>> published,
                                        const std::vector<PanelStrut>& struts);

/** The whole logical pixels that lie inside the physical rectangle `physical` on a display
    whose physical top-left `physicalOrigin` is at `logicalOrigin` and that draws `scale`
    physical pixels per logical one: the left and top edges rounded inwards (up), the right and
    bottom edges inwards (down), so that the result, drawn at that scale, never reaches outside
    `physical`. A scale that is not above 0 counts as 1. */
juce::Rectangle<int> logicalInside (juce::Rectangle<int> physical, juce::Point<int> physicalOrigin,
                                    juce::Point<int> logicalOrigin, double scale);

/** The main window's bounds in logical pixels (the framework's window bounds, which leave out
    the frame the window manager draws) that put the window together with its frame inside
    `physicalWorkArea`, filling it as closely as whole logical pixels allow. `physicalFrame` is
    the frame as the window manager announces it (_NET_FRAME_EXTENTS, physical pixels); the
    display is given as for logicalInside. Empty when the frame leaves no room. */
juce::Rectangle<int> windowBoundsOnDesktop (juce::Rectangle<int> physicalWorkArea, juce::BorderSize<int> physicalFrame,
                                            juce::Point<int> physicalOrigin, juce::Point<int> logicalOrigin,
                                            double scale);

/** The dots per inch the X resources (the text of the RESOURCE_MANAGER property, which
    `xrdb` sets) give for "Xft.dpi" ("Xft.dpi:\t192"); the last such line counts. Nothing when no
    line names it or its value is not a number above 0. */
std::optional<double> xftDpiOf (const juce::String& resources);

/** The scale (physical pixels per logical pixel) the desktop asks the program to draw at.
    `gdkScale` is the GDK_SCALE variable: a whole number of at least 1 is taken as it stands
    and wins. Otherwise the larger of `frameworkScale` (what the framework found itself: the
    desktop's settings daemon or the monitor's stated size) and `xftDpi` / 96, rounded to the
    nearest quarter. Never below 1, and never so large that a window of `minimumWindow`
    logical pixels would no longer fit `physicalWorkArea` (then the largest quarter step that
    fits, at least 1). */
double desktopScale (std::optional<double> xftDpi, const juce::String& gdkScale, double frameworkScale,
                     juce::Rectangle<int> physicalWorkArea, juce::Point<int> minimumWindow);

} // namespace kst::app
