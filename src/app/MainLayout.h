#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kst::ui
{

/** Which views of the main window are shown; the layout leaves room only for those. */
struct MainLayoutVisibility
{
    bool transport = false;
    bool inspector = false;
    bool meters = false;
    bool diff = false;
    bool album = false;
};

/** The bounds of every child of the main component, in its coordinates (pixels). */
struct MainLayout
{
    juce::Rectangle<int> profileCaption, profileBox;
    juce::Rectangle<int> reportButton, columnsButton, specsButton, albumButton, helpButton;
    juce::Rectangle<int> statusLabel, countsArea;
    juce::Rectangle<int> transport, inspector, meters, diff, album;
    juce::Rectangle<int> table;
    /** The panels that lie over the session view (settings, shortcuts, delivery references): the
        body from the table's top down to the transport, so they cover the bands as well and do
        not depend on how much of the body the table keeps. */
    juce::Rectangle<int> sheet;

    /** Top of the window's own drawing: title strip, then the header band. */
    static constexpr int titleStripHeight = 28;
    static constexpr int headerHeight = 48;

    /** The session table's header and row heights, and the rows it always keeps in view: the
        bands below it give up height before the table shows fewer. */
    static constexpr int tableHeaderHeight = 30;
    static constexpr int tableRowHeight = 32;
    static constexpr int tableRowsKept = 5;
};

/** Lays out a main window of width x height pixels: title strip (28), header band (48) with
    the profile caption, profile box and the five buttons in the rightmost 640 pixels of the
    inner width (200 pixels stay free for the wordmark), then the body from the bottom up:
    status row (22), transport (44), inspector band with meters (a third of what is left, at
    least 140, and with meters at least the meter strip's whole height plus its 12-pixel
    margin), difference band (150), album band (236), and the table in what remains. The
    inspector, difference and album bands take only what leaves the table its header and
    `tableRowsKept` rows (when the window is that tall); the album band gives way first, then the
    difference band, then the inspector, and the album and difference panels scroll within
    themselves when short. Views that are not visible take no room. Every size is clamped at zero, so any size, 0 x 0
    included, gives rectangles without negative widths or heights. */
MainLayout computeMainLayout (int width, int height, const MainLayoutVisibility& visible);

/** The main window's bounds (the framework's window bounds, which leave out a frame the window
    manager draws around it) that put the window together with its frame exactly into
    `workArea` (the screen less panels and docks): the work area less the frame. A frame larger
    than the area leaves an empty rectangle, never a negative size. */
juce::Rectangle<int> windowBoundsInWorkArea (juce::Rectangle<int> workArea, juce::BorderSize<int> frame);

/** The frame of a window manager that does not announce it, inferred from where the window's
    content landed (`placed`) against where the window was asked to be (`requested`): the offset
    gives the frame's left and top edges, and the right and bottom edges are taken to be as
    wide as the left one. A zero frame when the content did not move right or down, or moved
    further than a frame is wide (more than 64 pixels: the window manager placed it elsewhere). */
juce::BorderSize<int> inferredFrame (juce::Point<int> requested, juce::Point<int> placed);

} // namespace kst::ui
