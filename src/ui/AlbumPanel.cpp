#include "ui/AlbumPanel.h"

#include "io/ShippedFiles.h"
#include "ui/AlbumPanelTexts.h"
#include "ui/ScrollThumb.h"
#include "ui/Tokens.h"

#include <algorithm>
#include <cmath>

namespace kst::ui
{
namespace
{

constexpr int scrollBarWidth = 10;

/** The top h pixels of what remains (fewer when fewer remain), taken off the area. */
juce::Rectangle<int> takeRow (juce::Rectangle<int>& area, int h)
{
    return area.removeFromTop (std::min (h, area.getHeight()));
}

void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> row,
               juce::Justification justification = juce::Justification::topLeft)
{
    g.drawText (text, row, justification, true);
}

std::vector<const TrackRecord*> trackPointers (const SessionModel& model)
{
    std::vector<const TrackRecord*> list;
    list.reserve (model.tracks.size());
    for (const auto& track : model.tracks)
        list.push_back (&track);
    return list;
}

} // namespace

juce::File platformsFile()
{
    return shipped::profilesFolder().getChildFile ("platforms.json");
}

AlbumPanel::AlbumPanel (SessionModel& sessionModel)
    : model (sessionModel)
{
    setOpaque (true);
    // A click on the panel gives it the keys that scroll it; the others go on to the window.
    setWantsKeyboardFocus (true);

    vinylSpec = VinylSpec::fromFile (platformsFile().getSiblingFile ("vinyl.json"));

    setUpBox (sidesBox, "How many vinyl sides the project cuts to (2 per disc)");
    setUpBox (diameterBox, "Disc diameter");
    setUpBox (speedBox, "Cutting speed");

    for (int id = 1; id <= 8; ++id)
        sidesBox.addItem (juce::String (id) + (id == 1 ? " side" : " sides"), id);
    for (int inches : { 12, 10, 7 })
        diameterBox.addItem (juce::String (inches) + "\"", inches);
    speedBox.addItem ("33 1/3", 33);
    speedBox.addItem ("45", 45);

    sidesBox.setSelectedId (2, juce::dontSendNotification);
    diameterBox.setSelectedId (12, juce::dontSendNotification);
    speedBox.setSelectedId (33, juce::dontSendNotification);

    // The bar takes the clicks and drags; the panel draws its thumb, which the framework leaves
    // out on a bar this short.
    scrollBar.setColour (juce::ScrollBar::thumbColourId, juce::Colours::transparentBlack);
    scrollBar.setAutoHide (false);
    // A wheel step or an arrow key moves the content by one track line.
    scrollBar.setSingleStepSize (15.0);
    scrollBar.addListener (this);
    addChildComponent (scrollBar);
}

AlbumPanel::~AlbumPanel() = default;

void AlbumPanel::setUpBox (juce::ComboBox& box, const juce::String& tooltip)
{
    box.setColour (juce::ComboBox::backgroundColourId, tokens::surfaceAlt);
    box.setColour (juce::ComboBox::textColourId, tokens::text);
    box.setColour (juce::ComboBox::outlineColourId, tokens::hairline);
    box.setTooltip (tooltip);
    box.onChange = [this] { refresh (selectedIndex); };
    // The main window's keys keep working after a click on a box.
    box.setWantsKeyboardFocus (false);
    box.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (box);
}

void AlbumPanel::refresh (int selected)
{
    selectedIndex = selected;

    const auto list = trackPointers (model);
    stats = AlbumModel::compute (list);
    sides = VinylPlan::compute (list, albumview::sideCountFor (sidesBox.getSelectedId()), vinylSpec,
                                albumview::diameterFor (diameterBox.getSelectedId()),
                                albumview::is45For (speedBox.getSelectedId()));

    // An empty session shows "No tracks" only; the side choices would float without their column.
    for (auto* box : { &sidesBox, &diameterBox, &speedBox })
        box->setVisible (! model.tracks.empty());

    // The content's height follows the tracks and the side plan: the owner may give the band
    // more room, and the scroll range follows.
    const int before = naturalHeight;
    resized();
    if (naturalHeight != before && onContentHeightChanged)
        onContentHeightChanged();

    repaint();
}

int AlbumPanel::contentHeightFor (int width) const
{
    // The columns painted once into a tall area on a scratch image: how far down their rows go.
    juce::Image scratch (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (scratch);
    const int bottom = paintColumns (g, { 0, 0, std::max (width, 0), 1 << 20 });
    return std::max (wholeHeight, bottom + 4 + 10);
}

juce::Rectangle<int> AlbumPanel::contentBounds() const
{
    if (getHeight() >= laidOutHeight)
        return getLocalBounds();
    const int top = static_cast<int> (scrollBar.getCurrentRangeStart());
    return { 0, -top, std::max (getWidth() - scrollBarWidth, 0), laidOutHeight };
}

juce::Rectangle<int> AlbumPanel::vinylColumn() const
{
    return albumview::columnsFor (contentBounds()).vinyl;
}

void AlbumPanel::scrollBarMoved (juce::ScrollBar*, double)
{
    resized();
    repaint();
}

void AlbumPanel::paintOverChildren (juce::Graphics& g)
{
    paintScrollThumb (g, scrollBar);
}

void AlbumPanel::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (scrollBar.isVisible())
        scrollBar.mouseWheelMove (event.getEventRelativeTo (&scrollBar), wheel);
    else
        juce::Component::mouseWheelMove (event, wheel);
}

bool AlbumPanel::keyPressed (const juce::KeyPress& key)
{
    // Only the scrolling keys, and only while the panel scrolls; every other key goes on to the
    // main window's commands.
    if (! scrollBar.isVisible() || key.getModifiers().isAnyModifierKeyDown())
        return false;

    const int code = key.getKeyCode();
    const double line = scrollBar.getSingleStepSize();
    const double page = std::max (scrollBar.getCurrentRangeSize() - line, line);
    const double start = scrollBar.getCurrentRangeStart();
    double target = start;
    if (code == juce::KeyPress::downKey)
        target = start + line;
    else if (code == juce::KeyPress::upKey)
        target = start - line;
    else if (code == juce::KeyPress::pageDownKey)
        target = start + page;
    else if (code == juce::KeyPress::pageUpKey)
        target = start - page;
    else if (code == juce::KeyPress::homeKey)
        target = 0.0;
    else if (code == juce::KeyPress::endKey)
        target = scrollBar.getMaximumRangeLimit();
    else
        return false;

    scrollBar.setCurrentRangeStart (target, juce::sendNotificationSync);
    return true;
}

void AlbumPanel::resized()
{
    // Taller content than the panel: it scrolls within the panel, laid out beside the bar.
    naturalHeight = contentHeightFor (getWidth());
    const bool scrolling = getHeight() < naturalHeight;
    laidOutHeight = scrolling ? contentHeightFor (std::max (getWidth() - scrollBarWidth, 0)) : getHeight();
    scrollBar.setBounds (getLocalBounds().removeFromRight (scrollBarWidth).reduced (0, 1));
    scrollBar.setRangeLimits (0.0, std::max (laidOutHeight, getHeight()), juce::dontSendNotification);
    scrollBar.setCurrentRange (scrollBar.getCurrentRangeStart(), getHeight(), juce::dontSendNotification);
    scrollBar.setVisible (scrolling);

    auto area = albumview::columnContent (vinylColumn());
    takeRow (area, 16);
    auto row = takeRow (area, 22);

    sidesBox.setBounds (row.removeFromLeft (std::min (92, row.getWidth())));
    row.removeFromLeft (std::min (6, row.getWidth()));
    diameterBox.setBounds (row.removeFromLeft (std::min (64, row.getWidth())));
    row.removeFromLeft (std::min (6, row.getWidth()));
    speedBox.setBounds (row.removeFromLeft (std::min (92, row.getWidth())));
}

void AlbumPanel::paint (juce::Graphics& g)
{
    using namespace tokens;

    g.fillAll (surface);
    g.setColour (hairline);
    g.drawRect (getLocalBounds(), 1);
    // Scrolled content stays inside the outline.
    g.reduceClipRegion (getLocalBounds().reduced (1));

    paintColumns (g, contentBounds());
}

int AlbumPanel::paintColumns (juce::Graphics& g, juce::Rectangle<int> bounds) const
{
    using namespace tokens;

    const auto columns = albumview::columnsFor (bounds);

    g.setColour (textDim);
    g.setFont (label (11.0f, false));
    drawLine (g, "ALBUM", columns.header);

    if (model.tracks.empty())
    {
        const auto rest = columns.inner.withTrimmedTop (columns.header.getHeight());
        drawLine (g, "No tracks", rest, juce::Justification::centred);
        return columns.header.getBottom();
    }

    return std::max ({ paintVinyl (g, albumview::columnContent (columns.vinyl)),
                       paintSummary (g, albumview::summaryContent (columns.summary)),
                       paintLoudness (g, albumview::columnContent (columns.loudness)),
                       paintTonal (g, albumview::columnContent (columns.tonal)) });
}

int AlbumPanel::paintVinyl (juce::Graphics& g, juce::Rectangle<int> area) const
{
    using namespace tokens;

    g.setColour (textDim);
    g.setFont (label (11.0f, false));
    drawLine (g, "VINYL", takeRow (area, 16));

    takeRow (area, 24); // the row of the three boxes
    g.setFont (mono (11.0f));

    const auto capacity = albumview::capacityText (vinylSpec.capacityFor (
        albumview::diameterFor (diameterBox.getSelectedId()), albumview::is45For (speedBox.getSelectedId())));

    // A side's findings that do not fit its line go on further lines under "tr".
    for (size_t i = 0; i < sides.size() && area.getHeight() >= 14; ++i)
    {
        const auto line = albumview::sideLine (sides[i], (int) i, capacity);
        g.setColour (line.colour);
        for (const auto& part : albumview::brokenLines (line.text, g.getCurrentFont(), area.getWidth(), "   "))
            if (area.getHeight() >= 14)
                drawLine (g, part, takeRow (area, 15));
    }

    g.setColour (textDim);
    g.setFont (label (9.0f, false));
    for (const auto& part : albumview::brokenLines (
             "caps editable in profiles/vinyl.json  -  IG-hot = loudest track cut at the inner groove",
             g.getCurrentFont(), area.getWidth(), ""))
        drawLine (g, part, takeRow (area, 12));
    return area.getY();
}

int AlbumPanel::paintSummary (juce::Graphics& g, juce::Rectangle<int> area) const
{
    using namespace tokens;

    g.setFont (mono (12.0f));

    // Over the CD limit, the overrun goes on a line of its own when the column is narrow.
    const auto runtime = albumview::runtimeLine (stats, model.profile.name);
    g.setColour (runtime.colour);
    for (const auto& part : albumview::brokenLines (runtime.text, g.getCurrentFont(), area.getWidth(), "         "))
        drawLine (g, part, takeRow (area, 18));

    g.setColour (text);
    drawLine (g, albumview::albumLine (stats), takeRow (area, 18));

    // The gaps take as many lines as they need and the column has; a list longer than that
    // ends its last line with an ellipsis.
    g.setColour (textDim);
    const auto gaps = albumview::gapsLines (stats, g.getCurrentFont(), area.getWidth());
    for (int i = 0; i < gaps.size() && area.getHeight() >= 14; ++i)
    {
        const bool more = i + 1 < gaps.size() && area.getHeight() < 18 + 14;
        drawLine (g, more ? gaps[i] + " ..." : gaps[i], takeRow (area, 18));
        if (more)
            break;
    }
    return area.getY();
}

int AlbumPanel::paintLoudness (juce::Graphics& g, juce::Rectangle<int> area) const
{
    using namespace tokens;

    g.setColour (textDim);
    g.setFont (label (11.0f, false));
    drawLine (g, "LOUDNESS CONSISTENCY", takeRow (area, 14));

    const auto c = albumview::consistencyFor (model.tracks, stats.albumLufs);
    if (! c.isComparable())
    {
        g.setFont (mono (12.0f));
        drawLine (g, "need 2+ analyzed tracks", takeRow (area, 16));
        return area.getY();
    }

    // Spread on the left, the album value on the right; on a column too narrow for both, the
    // album value goes on a row of its own under the spread.
    {
        const auto spread = albumview::spreadText (c.spread);
        const auto spreadFont = mono (13.0f);
        const auto albumFont = mono (11.0f);
        const auto albumText = albumview::albumValueText (c.album);
        auto row = takeRow (area, 20);
        const int leftWidth = albumview::spreadRowLeftWidth (
            row.getWidth(), static_cast<int> (std::ceil (spreadFont.getStringWidthFloat (spread.text))),
            static_cast<int> (std::ceil (albumFont.getStringWidthFloat (albumText))));
        const auto left = leftWidth > 0 ? row.removeFromLeft (leftWidth) : row;
        g.setColour (spread.colour);
        g.setFont (spreadFont);
        drawLine (g, spread.text, left, juce::Justification::centredLeft);

        g.setColour (textDim);
        g.setFont (albumFont);
        drawLine (g, albumText, leftWidth > 0 ? row : takeRow (area, 14), juce::Justification::centredRight);
    }

    const bool selectedValid = selectedIndex >= 0 && selectedIndex < (int) model.tracks.size();

    // The strip: a scale line, the album marker and one dot per track.
    {
        const auto row = takeRow (area, 34).toFloat();
        const juce::Rectangle<float> band (row.getX() + 3.0f, row.getY() + 7.0f, std::max (row.getWidth() - 6.0f, 0.0f),
                                           std::max (row.getHeight() - 14.0f, 0.0f));
        const float mid = band.getY() + band.getHeight() / 2.0f;

        g.setColour (hairline);
        g.fillRect (band.getX(), mid - 1.0f, band.getWidth(), 2.0f);

        g.setColour (text.withAlpha (0.5f));
        g.fillRect (albumview::stripX (c.album, c, band) - 1.0f, band.getY(), 2.0f, band.getHeight());

        for (const auto& t : c.tracks)
        {
            const auto dot = albumview::dotFor (t.lufs, c.album);
            const float x = albumview::stripX (t.lufs, c, band);
            g.setColour (dot.colour);
            g.fillEllipse (x - dot.radius, mid - dot.radius, dot.radius * 2.0f, dot.radius * 2.0f);

            if (selectedValid && t.index == selectedIndex)
            {
                const float ring = dot.radius + 2.0f;
                g.setColour (text);
                g.drawEllipse (x - ring, mid - ring, ring * 2.0f, ring * 2.0f, 1.5f);
            }
        }
    }

    {
        const auto row = takeRow (area, 12);
        g.setColour (textFaint);
        g.setFont (mono (10.0f));
        drawLine (g, juce::String ((int) c.lo) + " LUFS", row, juce::Justification::centredLeft);
        drawLine (g, juce::String ((int) c.hi) + " LUFS", row, juce::Justification::centredRight);
    }

    takeRow (area, 3);
    g.setFont (mono (11.0f));

    // A line too narrow for the track's name as well puts the name on the line below.
    auto trackRow = [&] (const juce::String& name, const albumview::TrackLoudness& t, bool alwaysText) {
        const auto& track = model.tracks[(size_t) t.index];
        g.setColour (alwaysText ? text : (albumview::isFarFromAlbum (t.lufs, c.album) ? warn : textDim));
        for (const auto& line : albumview::trackLines (name, t.lufs, c.album, albumview::trackName (track),
                                                       g.getCurrentFont(), area.getWidth()))
            drawLine (g, line, takeRow (area, 15));
    };

    trackRow ("quietest", c.quietest, false);
    trackRow ("loudest", c.loudest, false);

    if (selectedValid)
        for (const auto& t : c.tracks)
            if (t.index == selectedIndex)
                trackRow ("selected", t, true);
    return area.getY();
}

int AlbumPanel::highlightedCurve() const
{
    const bool valid = selectedIndex >= 0 && selectedIndex < (int) model.tracks.size();
    return valid && albumview::hasUsableLoudness (model.tracks[(size_t) selectedIndex]) ? selectedIndex : -1;
}

int AlbumPanel::paintTonal (juce::Graphics& g, juce::Rectangle<int> area) const
{
    using namespace tokens;

    g.setColour (textDim);
    g.setFont (label (11.0f, false));
    drawLine (g, "TONAL BALANCE (all tracks)", takeRow (area, 14));

    // The plot fills what is left; it needs at least 29 pixels, and asks for no more.
    constexpr int leastPlot = 29;
    const int bottom = area.getY() + leastPlot;
    if (area.getHeight() < leastPlot)
        return bottom;

    const auto plot = area.reduced (0, 4);
    if (! g.getClipBounds().intersects (plot))
        return bottom;
    g.setColour (hairline);
    g.drawRect (plot, 1);

    const auto plotF = plot.toFloat();
    const int highlighted = highlightedCurve();
    for (size_t i = 0; i < model.tracks.size(); ++i)
    {
        const auto curve = albumview::tonalCurve (model.tracks[i].spectrumBands, plotF);
        if (curve.isEmpty())
            continue;

        if ((int) i == highlighted)
        {
            g.setColour (warn);
            g.strokePath (curve, juce::PathStrokeType (1.8f));
        }
        else
        {
            g.setColour (pass.withAlpha (0.35f));
            g.strokePath (curve, juce::PathStrokeType (1.0f));
        }
    }
    return bottom;
}

} // namespace kst::ui
