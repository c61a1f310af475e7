// Layout and painting of the window's own chrome: title strip, header with the wordmark, the
// counters beside the status line and the empty state with its dashed drop zone.

#include "app/MainComponent.h"

#include "app/MainLayout.h"
#include "app/MainStatusText.h"
#include "model/TextCase.h"
#include "ui/Tokens.h"

#include <cmath>

namespace kst::ui
{

namespace
{
const juce::String productFirstRun { "KESTRO" };
const juce::String productLastRun { "VA" };

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

juce::Font kerned (juce::Font font, float extraKerning)
{
    font.setExtraKerningFactor (extraKerning);
    return font;
}
} // namespace

void MainComponent::resized()
{
    MainLayoutVisibility visible;
    visible.transport = transportBar.isVisible();
    visible.inspector = inspector.isVisible();
    visible.meters = meterStrip.isVisible();
    visible.diff = diffPanel.isVisible();
    visible.album = albumPanel.isVisible();
    const auto layout = computeMainLayout (getWidth(), getHeight(), visible);

    profileCaption.setBounds (layout.profileCaption);
    profileBox.setBounds (layout.profileBox);
    reportButton.setBounds (layout.reportButton);
    columnsButton.setBounds (layout.columnsButton);
    specsButton.setBounds (layout.specsButton);
    albumButton.setBounds (layout.albumButton);
    helpButton.setBounds (layout.helpButton);
    statusLabel.setBounds (layout.statusLabel);
    countsArea = layout.countsArea;
    table.setBounds (layout.table);
    transportBar.setBounds (layout.transport);
    inspector.setBounds (layout.inspector);
    meterStrip.setBounds (layout.meters);
    diffPanel.setBounds (layout.diff);
    albumPanel.setBounds (layout.album);

    // The sheets lie over the table and the bands below it; the settings panel always keeps
    // those bounds.
    if (specRefPanel.isVisible())
        specRefPanel.setBounds (layout.sheet);
    if (shortcutsPanel.isVisible())
        shortcutsPanel.setBounds (layout.sheet);
    settingsPanel.setBounds (layout.sheet);
}

void MainComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.fillAll (tokens::bg);

    // Title strip under the window's own title bar.
    const int strip = std::min (h, MainLayout::titleStripHeight);
    g.setColour (tokens::surface);
    g.fillRect (0, 0, w, strip);
    g.setColour (tokens::hairline);
    g.fillRect (0, 27, w, 1);

    if (settings.studioName.isNotEmpty())
    {
        g.setColour (tokens::text);
        g.setFont (kerned (tokens::display (13.0f), 0.28f));
        g.drawText (toUpperCase (settings.studioName), 0, 0, w, strip, juce::Justification::centred, true);
    }

    g.setColour (tokens::hairline);
    g.fillRect (0, 76, w, 1);

    // Header wordmark: the last two letters in the accent red.
    const auto wordmark = kerned (tokens::display (20.0f), 0.12f);
    g.setFont (wordmark);
    g.setColour (tokens::text);
    g.drawText (productFirstRun, 16, 28, 220, 48, juce::Justification::centredLeft, true);
    const auto firstWidth = static_cast<int> (std::ceil (textWidth (wordmark, productFirstRun)));
    g.setColour (tokens::fail);
    g.drawText (productLastRun, 16 + firstWidth, 28, 80, 48, juce::Justification::centredLeft, true);

    if (! model.tracks.empty())
        paintCounters (g);

    if (table.isVisible())
    {
        if (dragHover)
        {
            g.setColour (tokens::warn.withAlpha (0.7f));
            g.drawRect (getLocalBounds(), 2);
        }
        return;
    }

    paintEmptyState (g);
}

void MainComponent::paintCounters (juce::Graphics& g)
{
    const auto counts = StatusCounts::of (model.statuses, model.tracks.size());
    const auto font = tokens::mono (12.0f);
    g.setFont (font);

    struct Counter
    {
        int count;
        const char* suffix;
        juce::Colour colour;
    };
    const Counter counters[] = { { counts.fail, " FAIL", tokens::fail },
                                 { counts.warn, " WARN", tokens::warn },
                                 { counts.pass, " PASS", tokens::pass } };

    // Right-aligned: FAIL ends at the area's right edge, each other text 14 pixels before the
    // start of the one after it.
    int right = countsArea.getRight();
    for (const auto& counter : counters)
    {
        const auto text = juce::String (counter.count) + counter.suffix;
        const int width = static_cast<int> (std::ceil (textWidth (font, text)));
        g.setColour (counter.count > 0 ? counter.colour : tokens::textDim);
        g.drawText (text, right - width, countsArea.getY(), width, countsArea.getHeight(),
                    juce::Justification::centredLeft, false);
        right -= width + 14;
    }
}

void MainComponent::paintEmptyState (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    // Dashed drop zone below the header.
    const auto zone = juce::Rectangle<int> (0, 77, w, std::max (h - 77, 0)).reduced (24).toFloat();
    const float thickness = dragHover ? 2.0f : 1.0f;
    if (! zone.isEmpty())
    {
        juce::Path outline;
        outline.addRoundedRectangle (zone, 12.0f);
        juce::Path dashed;
        const float dashes[] = { 8.0f, 6.0f };
        juce::PathStrokeType stroke (thickness);
        stroke.createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (dragHover ? tokens::warn : tokens::hairline);
        g.strokePath (dashed, stroke);
    }

    // Big wordmark, centred on the component.
    const int cx = w / 2;
    const int cy = h / 2;
    const auto big = kerned (tokens::display (52.0f), 0.10f);
    const float w1 = textWidth (big, productFirstRun);
    const float w2 = textWidth (big, productLastRun);
    const int x = cx - static_cast<int> ((w1 + w2) * 0.5f);
    const int firstWidth = static_cast<int> (std::ceil (w1));
    g.setFont (big);
    g.setColour (tokens::text.withAlpha (0.92f));
    g.drawText (productFirstRun, x, cy - 62, firstWidth + 6, 60, juce::Justification::centredLeft, false);
    g.setColour (tokens::fail);
    g.drawText (productLastRun, x + firstWidth, cy - 62, 220, 60, juce::Justification::centredLeft, false);

    if (settings.studioName.isNotEmpty())
    {
        g.setColour (tokens::textDim);
        g.setFont (kerned (tokens::display (16.0f), 0.28f));
        g.drawText (toUpperCase (settings.studioName), 0, cy + 8, w, 26, juce::Justification::centred, true);
    }

    g.setFont (tokens::label (14.0f, false));
    g.setColour (dragHover ? tokens::warn : tokens::textDim);
    g.drawText (statustext::dropHint (dragHover, dragCount), 0, cy + 52, w, std::max (h - (cy + 52), 0),
                juce::Justification::centredTop, true);
}

} // namespace kst::ui
