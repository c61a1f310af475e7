#pragma once

#include "model/AlbumModel.h"
#include "model/SessionModel.h"
#include "model/VinylPlan.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kst::ui
{

/** The shipped "platforms.json": in the shipped profiles folder that every caller shares. */
juce::File platformsFile();

/** The album view: all tracks of the session seen together, in four columns.

    Summary: the running time (against the CD limit of 79:57 under a Red Book profile), the
    album loudness and the gaps between tracks. Vinyl: a side plan for the chosen number of
    sides, disc diameter and speed, each side rated against its capacity with its bass and
    inner-groove findings. Loudness consistency: the tracks' integrated loudness on a strip
    around the album loudness. Tonal balance: every track's third-octave curve.

    The panel only reads the session model, which must outlive it; its figures change in
    refresh (called by the owner after every change of the model while shown, and by a change
    of one of its three boxes). paint reads names, measurements and bands from the model
    directly. The vinyl table is read once, at construction, from "vinyl.json" in the shipped
    profiles folder (the built-in capacities when missing or malformed). Message thread only. */
class AlbumPanel : public juce::Component, private juce::ScrollBar::Listener
{
public:
    explicit AlbumPanel (SessionModel& sessionModel);
    ~AlbumPanel() override;

    /** Stores the selected track's session index (-1 for none; an index outside the session
        highlights nothing), recomputes the album figures and the side plan from all tracks and
        repaints. The three side-plan boxes are shown only while the session has tracks. */
    void refresh (int selected);

    /** The least content height (pixels) the panel lays out: the margins (10 top and bottom),
        the header (14), the column insets (4 top and bottom) and the loudness column's title 14,
        spread 20, strip 34, scale 12, gap 3 and three track lines of 15. */
    static constexpr int wholeHeight = 20 + 14 + 8 + 14 + 20 + 34 + 12 + 3 + 3 * 15;

    /** The height (pixels) at which every row of every column is whole on a panel `width` pixels
        wide: the tallest column (the side plan grows with the sides, and narrow columns break
        their lines), with the margins, header and insets; at least wholeHeight. */
    int contentHeightFor (int width) const;

    /** The height of the content as laid out now: contentHeightFor the panel's width, or for the
        width beside the scroll bar while the panel is shorter than that and scrolls. */
    int contentHeight() const noexcept { return laidOutHeight; }

    /** Where the content is laid out: the local bounds, or, on a panel shorter than its content,
        a rectangle of the content's height beside the scroll bar, moved up by the scroll
        position. A short panel scrolls with its scroll bar, the mouse wheel (a track line per
        step) and, once clicked, the keys: up and down a line, page up and page down a panel's
        height, home and end. */
    juce::Rectangle<int> contentBounds() const;

    /** The vertical scroll bar, shown only while the panel is shorter than its content. */
    juce::ScrollBar& getScrollBar() noexcept { return scrollBar; }

    /** Called (when set) after a refresh changed the content's height, so that the owner can
        give the band the room it now needs. */
    std::function<void()> onContentHeightChanged;

    /** The vinyl column's rectangle before its inset. */
    juce::Rectangle<int> vinylColumn() const;

    const AlbumStats& getStats() const noexcept { return stats; }
    const std::vector<VinylSide>& getSides() const noexcept { return sides; }
    const VinylSpec& getVinylSpec() const noexcept { return vinylSpec; }
    int getSelectedIndex() const noexcept { return selectedIndex; }

    /** Session index of the tonal-balance curve drawn highlighted: the selected track when it
        has a usable loudness, else -1 (no highlight, its curve drawn like the others). */
    int highlightedCurve() const;
    juce::ComboBox& getSidesBox() noexcept { return sidesBox; }
    juce::ComboBox& getDiameterBox() noexcept { return diameterBox; }
    juce::ComboBox& getSpeedBox() noexcept { return speedBox; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    SessionModel& model;
    AlbumStats stats;
    int selectedIndex = -1;
    VinylSpec vinylSpec = VinylSpec::defaults();
    std::vector<VinylSide> sides;
    juce::ComboBox sidesBox;
    juce::ComboBox diameterBox;
    juce::ComboBox speedBox;
    juce::ScrollBar scrollBar { true };
    int laidOutHeight = wholeHeight;
    int naturalHeight = wholeHeight;

    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    void setUpBox (juce::ComboBox& box, const juce::String& tooltip);
    /** Paints the header and the four columns laid out in `bounds`; returns the bottom of the
        lowest row taken (the tonal column counts its title and the least plot). */
    int paintColumns (juce::Graphics& g, juce::Rectangle<int> bounds) const;
    // Each returns the bottom of the last row it took.
    int paintVinyl (juce::Graphics& g, juce::Rectangle<int> area) const;
    int paintSummary (juce::Graphics& g, juce::Rectangle<int> area) const;
    int paintLoudness (juce::Graphics& g, juce::Rectangle<int> area) const;
    int paintTonal (juce::Graphics& g, juce::Rectangle<int> area) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlbumPanel)
};

} // namespace kst::ui
