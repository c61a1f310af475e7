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
    /** The height (pixels) the album band asks for: its panel's content height at the band's
        width plus the band's 12-pixel margin; 0 asks for the default 236. */
    int albumWanted = 0;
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
    /** The rows the table keeps when the open bands cannot otherwise each get the least height
        they can be read in (only near the window's smallest size). */
    static constexpr int tableRowsLeast = 3;

    /** The least height (pixels, margins included) at which each band can still be read: the
        inspector's waveform, ruler and lane (100 pixels of content); the difference band's whole
        content; the album band's header, summary, side choices and loudness strip (it scrolls
        for the rest, with the wheel and the keys). */
    static constexpr int inspectorLeast = 112;
    static constexpr int albumLeast = 134;
    static int diffLeast() noexcept;

    /** True when the difference band stands beside the inspector (on its right, left of the
        meters), sharing the inspector band's height, because stacked the open bands would not
        each get their least heights. */
    bool diffBesideInspector = false;
    /** True when the meter strip spans the album and difference bands as well as the inspector
        band, because the inspector band alone is shorter than the meters' whole height. */
    bool metersSpanBands = false;
};

/** Lays out a main window of width x height pixels: title strip (28), header band (48) with
    the profile caption, profile box and the five buttons in the rightmost 640 pixels of the
    inner width (200 pixels stay free for the wordmark), then the body from the bottom up:
    status row (22), transport (44), the inspector band with the meters, the difference band,
    the album band, and the table in what remains. Views that are not visible take no room.

    Shares of the body between the table and the open bands:
    1. The table keeps its header and `tableRowsKept` rows; every open band gets at least the
       height it can be read in (`inspectorLeast`, `diffLeast()`, `albumLeast`), and the meters,
       when shown, their whole height. When they do not all fit stacked, the difference band
       stands beside the inspector (at most half the row, up to 540 pixels); when even that does
       not fit, the table keeps only `tableRowsLeast` rows.
    2. What is left goes first to the album band (up to what it asks for), then to the inspector
       band (a third of the body, at least 140, and with meters their whole height), then to the
       difference band (up to 150), and the rest to the table.
    3. When the inspector band is shorter than the meters' whole height, the meter strip takes the
       right end of all the open bands together, and those bands are narrowed by it.
    So the inspector and difference bands give way before the album band, and a band that is
    switched on is always shown. Every size is clamped at zero, so any size, 0 x 0 included,
    gives rectangles without negative widths or heights. */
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
