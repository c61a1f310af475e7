/*
 * Draws one track's waveform or background spectrogram, its issue markers, a loudness lane, a
 * ruler and the playhead, and turns mouse input into view changes or seek requests. The view is
 * kept as viewStart and viewLength in seconds. xToSeconds and secondsToX map between that view and
 * pixels, and the painters and the marker hit test go through them. setTrack stops the renderer
 * before it swaps the record, and a finished render reports back through a SafePointer, so an
 * image arriving after deletion is dropped. paint records the playhead it drew, and the 30 Hz
 * timer repaints only when the stored playhead differs from it.
 */
#include "ui/WaveformInspector.h"

#include "io/CheckedFormatReader.h"
#include "ui/InspectorFormat.h"
#include "ui/InspectorView.h"
#include "ui/SpectrogramRenderer.h"
#include "ui/Tokens.h"

#include <algorithm>
#include <cmath>

namespace kst::ui
{
namespace
{

// This is slack added to the ruler's end time and a floor for the view length in the ruler's
// pixels-per-second division. A zero-length view never divides by zero, and a tick exactly at the
// end is still drawn.
constexpr double rulerTolerance = 1.0e-9;

/** Whole part of a float coordinate, kept within the range an int holds (views far outside
    the component, e.g. a marker hours before a deep zoom, give huge coordinates). */
int wholePart (double v) noexcept
{
    // The test is negated so that NaN also takes this branch and maps to the lowest value instead
    // of reaching the cast.
    if (! (v > -1.0e9))
        return -1000000000;
    return static_cast<int> (std::min (v, 1.0e9));
}

// The interval is closed: a marker or playhead exactly at the view's end still counts as visible.
bool isInside (double t, double start, double end) noexcept
{
    return t >= start && t <= end;
}

} // namespace

WaveformInspector::WaveformInspector()
{
    setOpaque (true);
    // The timer polls 30 times a second; timerCallback repaints only when the playhead changed
    // since the last paint.
    startTimerHz (30);
}

WaveformInspector::~WaveformInspector()
{
    stopTimer();
    renderer.stop(); // joined here, before anything the delivery reaches goes
}

int WaveformInspector::runningRenderJobs() noexcept
{
    return SpectrogramWorker::runningThreads();
}

//==============================================================================
double WaveformInspector::duration() const noexcept
{
    // hasDrawableTrack treats a result of 0 or less as no track, which shows the empty-state text.
    return track != nullptr ? inspector::usableDuration (track->file.durationSec) : 0.0;
}

bool WaveformInspector::hasDrawableTrack() const noexcept
{
    // Four floats are two min/max pairs, the least the lane painter draws from.
    return track != nullptr && track->overview.size() >= 4 && duration() > 0.0;
}

juce::Rectangle<int> WaveformInspector::waveArea() const noexcept
{
    // The wave area is everything but the bottom 50 pixels; a component under 50 pixels high gets
    // a 0-high area, not a negative one.
    return { 0, 0, getWidth(), std::max (getHeight(), 50) - 50 };
}

juce::Rectangle<int> WaveformInspector::rulerArea() const noexcept
{
    // The ruler ends 34 pixels above the bottom and is at most 16 high. With H = 100 it spans y 50
    // to 66; with H = 44 only 10 pixels lie above, so it is 10 high from y 0.
    const auto above = std::max (getHeight(), 34) - 34;
    const auto r = std::min (above, 16);
    return { 0, above - r, getWidth(), r };
}

juce::Rectangle<int> WaveformInspector::laneArea() const noexcept
{
    // The lane is the bottom 32 pixels, or the whole height when the component is smaller.
    const auto h = std::clamp (getHeight(), 0, 32);
    return { 0, getHeight() - h, getWidth(), h };
}

double WaveformInspector::xToSeconds (float x) const noexcept
{
    const auto w = getWidth();
    if (track == nullptr || w <= 0)
        return 0.0;
    // Clamping the fraction makes a click or drag beyond either edge read as the view's start or
    // end.
    const auto f = std::clamp (static_cast<double> (x) / w, 0.0, 1.0);
    return viewStart + f * viewLength;
}

float WaveformInspector::secondsToX (double seconds) const noexcept
{
    // The negated test also catches a NaN view length.
    if (track == nullptr || ! (viewLength > 0.0))
        return 0.0f;
    // The result is not clamped: times outside the view give x below 0 or beyond the width, so
    // callers pass it through wholePart before using it as an int.
    return static_cast<float> (getWidth() * (seconds - viewStart) / viewLength);
}

//==============================================================================
void WaveformInspector::setTrack (const TrackRecord* record)
{
    // The old render is stopped first, so it cannot deliver an image of the previous track after
    // the swap.
    renderer.stop();
    track = record;
    viewStart = 0.0;
    viewLength = duration();
    playhead = 0.0;
    // Clearing the image lets toggleSpectrogram start a render for the new track later.
    spectrogram = {};
    if (showSpectrogram && track != nullptr)
        renderSpectrogramAsync();
    repaint();
}

void WaveformInspector::retarget (const TrackRecord* record)
{
    // Unlike setTrack, this leaves the renderer, the playhead and the spectrogram image alone.
    track = record;
    if (track != nullptr)
    {
        // The record may not be the same length as before: keep the view inside it.
        const auto view = inspector::clampView ({ viewStart, viewLength }, duration());
        viewStart = view.start;
        viewLength = view.length;
    }
    repaint();
}

void WaveformInspector::setPlayheadSeconds (double seconds) noexcept
{
    playhead = seconds;
}

void WaveformInspector::toggleSpectrogram()
{
    showSpectrogram = ! showSpectrogram;
    // Turning the view off keeps the image, so switching back shows it without a new render.
    if (showSpectrogram && track != nullptr && ! spectrogram.isValid())
        renderSpectrogramAsync();
    repaint();
}

void WaveformInspector::seek (double seconds, bool play)
{
    // Without a handler nothing changes, not even the stored playhead.
    if (onSeek == nullptr)
        return;
    // The owner's playhead updates arrive at 30 Hz; until then this is where the audio is.
    playhead = seconds;
    onSeek (seconds, play);
}

double WaveformInspector::gotoMarker (int direction)
{
    if (track == nullptr)
        return -1.0;
    // markerTarget starts from the stored playhead, which the seek below moves, so a second press
    // moves on to the following marker.
    const auto target = inspector::markerTarget (track->issues, playhead, direction);
    if (target < 0.0)
        return -1.0;
    // With no onSeek handler the seek does nothing, but the target is still returned.
    seek (inspector::preRollSeek (target), true);
    return target;
}

void WaveformInspector::renderSpectrogramAsync()
{
    if (track == nullptr)
        return;

    // The path is captured by value: the lambda runs on the worker thread and must not reach the
    // track record or the inspector.
    const auto path = track->file.path;
    auto render = [path] (const SpectrogramWorker::StaleCheck& isStale) -> juce::Image {
        // Only an absolute path names the file analysed; anything else would be resolved
        // against the working folder.
        if (! juce::File::isAbsolutePath (path))
            return {};
        const juce::File file (path);
        if (! file.existsAsFile())
            return {};
        // A header with absurd numbers is refused before anything is sized by it, and a file
        // whose audio ends early gives no image rather than one with silence drawn in.
        auto reader = CheckedFormatReader::open (file);
        if (reader == nullptr || isStale() || ! reader->reachesDeclaredEnd())
            return {};

        auto image = spectrogram::render (*reader, isStale);
        // A read failure anywhere during the render discards the whole image rather than showing
        // gaps.
        if (reader->getFailedReads() != 0)
            return {};
        return image;
    };

    // The delivery goes through a SafePointer, so it does nothing once the inspector has been
    // deleted.
    renderer.start (std::move (render), [safe = juce::Component::SafePointer<WaveformInspector> (this)] (const juce::Image& image) {
        if (safe != nullptr)
            safe->acceptSpectrogram (image);
    });
}

void WaveformInspector::acceptSpectrogram (const juce::Image& image)
{
    // This replaces any earlier image; paint draws it only while showSpectrogram is on.
    spectrogram = image;
    repaint();
}

const Issue* WaveformInspector::hitTestMarker (juce::Point<float> p) const
{
    if (track == nullptr || ! (viewLength > 0.0))
        return nullptr;
    const auto wave = waveArea();
    // Only points inside the wave area can hit a marker; the ruler and the loudness lane below
    // never do.
    if (p.x < 0.0f || p.x >= static_cast<float> (getWidth()) || p.y < 0.0f || p.y >= static_cast<float> (wave.getHeight()))
        return nullptr;

    const Issue* best = nullptr;
    // The search starts at the 8-pixel reach; the strict < keeps the earlier issue when two are
    // equally near.
    float bestDistance = 8.0f;
    for (const auto& issue : track->issues)
    {
        // Markers outside the view are skipped even when their off-screen x would fall within
        // reach.
        if (! isInside (issue.startSec, viewStart, viewStart + viewLength))
            continue;
        const auto distance = std::abs (secondsToX (issue.startSec) - p.x);
        if (distance < bestDistance)
        {
            best = &issue;
            bestDistance = distance;
        }
    }
    return best;
}

//==============================================================================
void WaveformInspector::mouseMove (const juce::MouseEvent& e)
{
    hoverPos = e.position;
    setMouseCursor (hitTestMarker (hoverPos) != nullptr ? juce::MouseCursor::PointingHandCursor
                                                        : juce::MouseCursor::NormalCursor);
}

void WaveformInspector::mouseDown (const juce::MouseEvent& e)
{
    if (track == nullptr)
        return;
    // These are recorded before the onSeek check, so dragging still pans when no seek handler is
    // set.
    dragStartX = e.position.x;
    dragStartViewStart = viewStart;
    if (onSeek == nullptr)
        return;

    // A marker hit seeks to the pre-roll point and plays. A click anywhere else moves the playhead
    // without starting playback.
    if (const auto* issue = hitTestMarker (e.position))
        seek (inspector::preRollSeek (issue->startSec), true);
    else
        seek (xToSeconds (e.position.x), false);
}

void WaveformInspector::mouseDrag (const juce::MouseEvent& e)
{
    if (track == nullptr)
        return;
    // The pan is computed from the press position and the view start at the press, so each drag
    // event starts again from those values.
    const auto view = inspector::dragView ({ viewStart, viewLength }, dragStartViewStart, dragStartX, e.position.x,
                                           getWidth(), duration());
    viewStart = view.start;
    viewLength = view.length;
    repaint();
}

void WaveformInspector::mouseDoubleClick (const juce::MouseEvent&)
{
    if (track == nullptr)
        return;
    // A double-click restores the whole-track view that setTrack starts with.
    viewStart = 0.0;
    viewLength = duration();
    repaint();
}

void WaveformInspector::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (track == nullptr)
        return;

    inspector::ViewRange view { viewStart, viewLength };
    // Vertical scroll takes priority and zooms around the time under the pointer. Only a scroll
    // with no vertical part pans; with neither, the view is left as it is and nothing is
    // repainted.
    if (std::abs (wheel.deltaY) >= 1.0e-6f)
        view = inspector::zoomView (view, xToSeconds (e.position.x), wheel.deltaY > 0.0f, duration());
    else if (std::abs (wheel.deltaX) > 1.0e-6f)
        view = inspector::panView (view, wheel.deltaX, duration());
    else
        return;

    viewStart = view.start;
    viewLength = view.length;
    repaint();
}

juce::String WaveformInspector::getTooltip()
{
    // hoverPos starts far outside the component, so before any mouse move there is no tooltip.
    if (const auto* issue = hitTestMarker (hoverPos))
        return inspector::markerTooltip (*issue);
    return {};
}

void WaveformInspector::resized() {}

void WaveformInspector::timerCallback()
{
    // The comparison is with the playhead last painted, not last set, so several updates between
    // ticks cost a single repaint.
    if (track != nullptr && playhead != paintedPlayhead)
        repaint();
}

//==============================================================================
void WaveformInspector::paint (juce::Graphics& g)
{
    // This is recorded before the empty-state return, so the timer does not keep repainting when
    // there is nothing to draw.
    paintedPlayhead = playhead;
    g.fillAll (tokens::surface);

    if (! hasDrawableTrack())
    {
        g.setColour (tokens::textDim);
        g.setFont (tokens::label (13.0f, false));
        g.drawText ("Select a track to inspect", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    const auto wave = waveArea();
    // In the spectrogram view with no image yet, the wave area stays blank while the render runs;
    // markers and the rest are still drawn.
    if (showSpectrogram)
    {
        if (spectrogram.isValid())
            paintSpectrogram (g, wave);
    }
    else
    {
        paintWaveform (g, wave);
    }
    paintMarkerLines (g, wave);
    paintLoudness (g, laneArea());
    paintRuler (g, rulerArea());
    // The playhead is painted after the ruler so its line and time box lie over the ticks;
    // paintRuler leaves out any label the box would cut.
    paintPlayhead (g, rulerArea());
    paintCaptions (g);
    // The glyphs go over the captions: a marker near the start or the end must never hide
    // under the title or the view range.
    paintMarkerGlyphs (g);
}

void WaveformInspector::paintSpectrogram (juce::Graphics& g, juce::Rectangle<int> wave) const
{
    const auto total = duration();
    // The image spans the whole track, so f0 and f1 select its columns. For a 30 to 60 s view of a
    // 120 s track on a 1200-pixel image, srcX = 300 and srcWidth = 300.
    const auto f0 = std::clamp (viewStart / total, 0.0, 1.0);
    const auto f1 = std::clamp ((viewStart + viewLength) / total, 0.0, 1.0);
    const auto imageWidth = spectrogram.getWidth();
    // At least one source column is used, and srcX is held so the slice never runs past the
    // image's right edge.
    const auto srcWidth = std::clamp (wholePart (imageWidth * (f1 - f0)), 1, imageWidth);
    const auto srcX = std::clamp (wholePart (imageWidth * f0), 0, imageWidth - srcWidth);
    g.drawImage (spectrogram, wave.getX(), wave.getY(), wave.getWidth(), wave.getHeight(), srcX, 0, srcWidth,
                 spectrogram.getHeight());

    const auto w = getWidth();
    // The frequency axis tops out at Nyquist but never below 1 kHz, so the log scale's span below
    // is always positive.
    const auto top = std::max (track->file.sampleRate * 0.5, 1000.0);
    g.setFont (tokens::mono (9.0f));
    for (const double f : { 20.0, 50.0, 100.0, 1000.0, 10000.0 })
    {
        if (! (f < top))
            continue;
        // The scale is logarithmic from 20 Hz at the bottom to top at the top. At 44.1 kHz (top
        // 22050), 1 kHz lies at log(50) / log(1102.5), about 0.56 of the height.
        const auto y = wave.getBottom() - wholePart (std::log (f / 20.0) / std::log (top / 20.0) * wave.getHeight());
        g.setColour (tokens::text.withAlpha (0.18f));
        g.fillRect (0, y, w, 1);
        // A dark backing keeps the label legible over the brightest parts of the image.
        const auto text = inspector::frequencyLabel (f);
        const auto textWidth = static_cast<int> (std::ceil (g.getCurrentFont().getStringWidthFloat (text)));
        const juce::Rectangle<int> box (w - 58, y - 13, 52, 12);
        g.setColour (tokens::surface.withAlpha (0.7f));
        // The backing hugs the right-aligned text's width but never starts left of the 52-pixel
        // box.
        g.fillRoundedRectangle (box.withLeft (std::max (box.getX(), box.getRight() - textWidth - 6)).toFloat(), 2.0f);
        g.setColour (tokens::textDim);
        g.drawText (text, box.withTrimmedRight (2), juce::Justification::centredRight, true);
    }
}

void WaveformInspector::paintWaveform (juce::Graphics& g, juce::Rectangle<int> wave) const
{
    const auto w = getWidth();
    // A right overview with at least two pairs means stereo: the wave area splits into L and R
    // halves with 4-pixel margins. Otherwise one lane uses overviewL, or the combined overview
    // when overviewL is empty.
    if (track->overviewR.size() >= 4)
    {
        const auto half = wave.getHeight() / 2;
        paintLane (g, track->overviewL, { 0, 4, w, std::max (half - 8, 0) }, "L");
        paintLane (g, track->overviewR, { 0, half + 4, w, std::max (wave.getHeight() - half, 8) - 8 }, "R");
    }
    else
    {
        paintLane (g, track->overviewL.empty() ? track->overview : track->overviewL, wave, "MONO");
    }
}

void WaveformInspector::paintLane (juce::Graphics& g, const std::vector<float>& pairs, juce::Rectangle<int> lane,
                                   const juce::String& name) const
{
    const auto h = static_cast<float> (lane.getHeight());
    const auto c = lane.getY() + lane.getHeight() / 2;

    if (pairs.size() >= 4)
    {
        // Samples above full scale (float masters) reach the lane's edge, never the next lane.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (lane);
        g.setColour (tokens::pass.withAlpha (0.75f));

        const auto total = duration();
        const auto numPairs = static_cast<long long> (pairs.size() / 2);
        // There is one column per pixel of the component's width, and at least one.
        const auto columns = std::max (1, getWidth());
        for (int i = 0; i < columns; ++i)
        {
            // Each column covers viewLength / columns seconds and maps to pair indices a to b. The
            // indices are clamped to the array, and b is never below a. For 1000 pairs, a 100 s
            // track and 500 columns over the whole track, column 10 covers 2 to 2.2 s, which is
            // pairs 20 to 22.
            const auto t0 = viewStart + i * viewLength / columns;
            const auto t1 = viewStart + (i + 1) * viewLength / columns;
            const auto a = std::clamp (static_cast<long long> (std::clamp (t0 / total, 0.0, 1.0) * numPairs), 0LL,
                                       numPairs - 1);
            const auto b = std::max (
                a, std::min (static_cast<long long> (std::clamp (t1 / total, 0.0, 1.0) * numPairs), numPairs - 1));

            // lo and hi start inverted, so a column whose values are all non-finite ends with hi
            // below lo and is skipped.
            float lo = 1.0f;
            float hi = -1.0f;
            for (auto k = a; k <= b; ++k)
            {
                const auto mn = pairs[static_cast<size_t> (2 * k)];
                const auto mx = pairs[static_cast<size_t> (2 * k + 1)];
                if (std::isfinite (mn))
                    lo = std::min (lo, mn);
                if (std::isfinite (mx))
                    hi = std::max (hi, mx);
            }
            if (hi < lo) // every value of these pairs was unusable
                continue;

            // Full scale reaches 0.48 of the lane height from the centre, leaving a small margin;
            // louder values are cut off by the clip region.
            const auto y1 = static_cast<float> (c) - hi * 0.48f * h;
            const auto y2 = static_cast<float> (c) - lo * 0.48f * h;
            g.drawVerticalLine (i, std::min (y1, y2), std::max (y1, y2) + 0.5f);
        }
    }

    // The label box allows about 7 pixels per character plus 8.
    const auto boxWidth = name.length() * 7 + 8;
    g.setColour (tokens::surface.withAlpha (0.85f));
    g.fillRect (0, c - 8, boxWidth, 15);
    g.setColour (tokens::textDim);
    g.setFont (tokens::mono (9.0f));
    g.drawText (name, 4, c - 7, boxWidth, 13, juce::Justification::centredLeft, true);
}

juce::Colour WaveformInspector::markerColour (const Issue& issue) noexcept
{
    switch (issue.severity)
    {
    case Severity::warning:
        return tokens::warn;
    case Severity::critical:
        return tokens::fail;
    default:
        // Any other severity gets the dim text colour.
        return tokens::textDim;
    }
}

void WaveformInspector::paintMarkerLines (juce::Graphics& g, juce::Rectangle<int> wave) const
{
    // Marker lines start at y 14, below the glyph strip at y 4 to 12; a wave area that does not
    // reach past y 14 gets no lines.
    if (wave.getBottom() <= 14)
        return;
    const auto end = viewStart + viewLength;
    for (const auto& issue : track->issues)
    {
        if (! isInside (issue.startSec, viewStart, end))
            continue;
        g.setColour (markerColour (issue).withAlpha (0.25f));
        g.drawVerticalLine (wholePart (secondsToX (issue.startSec)), 14.0f, static_cast<float> (wave.getBottom()));
    }
}

void WaveformInspector::paintMarkerGlyphs (juce::Graphics& g) const
{
    const auto end = viewStart + viewLength;
    for (const auto& issue : track->issues)
    {
        if (! isInside (issue.startSec, viewStart, end))
            continue;

        const auto x = secondsToX (issue.startSec);
        g.setColour (markerColour (issue));
        // The glyph is chosen by the type's underlying value: a triangle for 0 and 1, a circle for
        // 2, a square for 3, a bar for 4 and a vertical stroke for 5 to 7. Any other value gets no
        // glyph.
        switch (static_cast<int> (issue.type))
        {
        case 0:
        case 1:
        {
            juce::Path triangle;
            triangle.addTriangle (x - 4.0f, 12.0f, x + 4.0f, 12.0f, x, 4.0f);
            g.fillPath (triangle);
            break;
        }
        case 2:
            g.fillEllipse (x - 3.5f, 4.0f, 7.0f, 7.0f);
            break;
        case 3:
            g.fillRect (x - 3.5f, 4.0f, 7.0f, 7.0f);
            break;
        case 4:
            g.fillRect (x - 5.0f, 7.0f, 10.0f, 3.0f);
            break;
        case 5:
        case 6:
        case 7:
            g.drawLine (x, 4.0f, x, 12.0f, 2.0f);
            break;
        default:
            break;
        }
    }
}

void WaveformInspector::paintLoudness (juce::Graphics& g, juce::Rectangle<int> lane) const
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto laneHeight = lane.getHeight();
    g.setColour (tokens::bg);
    g.fillRect (lane);

    // The two guides lie only 9 LU (4 pixels) apart: their labels stand side by side, -14
    // at the right edge and -23 left of it, each centred on its own line.
    const struct
    {
        double fraction;
        const char* text;
        juce::Rectangle<int> label;
    } guides[] = { { 0.8, "-14", { w - 30, 0, 26, 11 } }, { 0.67142856, "-23", { w - 58, 0, 26, 11 } } };
    g.setColour (tokens::hairline.withAlpha (0.8f));
    for (const auto& guide : guides)
        g.fillRect (0, h - wholePart (guide.fraction * laneHeight), w, 1);

    const auto& values = track->momentaryLufs;
    if (! values.empty())
    {
        const auto total = duration();
        const auto end = viewStart + viewLength;
        // Values are spread evenly over the whole duration, the first at 0 and the last at the
        // end. With a single value the max avoids a zero divisor, and that value sits at 0.
        const auto spacing = total / static_cast<double> (std::max<size_t> (values.size() - 1, 1));
        juce::Path path;
        bool started = false;
        for (size_t k = 0; k < values.size(); ++k)
        {
            const auto time = static_cast<double> (k) * spacing;
            // A skipped value does not break the path: the neighbouring points are joined by a
            // straight line across the gap.
            if (! isInside (time, viewStart, end) || ! std::isfinite (values[k]))
                continue;
            // This maps -70 to 0 LUFS onto 0 to 1 of the lane height, so -14 lands on the first
            // guide.
            const auto level = std::clamp ((values[k] + 70.0f) / 70.0f, 0.0f, 1.0f);
            const juce::Point<float> point (secondsToX (time), static_cast<float> (h) - level * laneHeight);
            if (started)
                path.lineTo (point);
            else
                path.startNewSubPath (point);
            started = true;
        }
        g.setColour (tokens::warn.withAlpha (0.8f));
        g.strokePath (path, juce::PathStrokeType (1.2f));
    }

    // Labels last, on a dark backing: a loud master's curve runs right through them.
    g.setFont (tokens::mono (9.0f));
    for (const auto& guide : guides)
    {
        // The 11-pixel label box is placed 5 pixels above the guide's y, centring it on the line.
        const auto box = guide.label.withY (h - wholePart (guide.fraction * laneHeight) - 5);
        const auto textWidth = static_cast<int> (std::ceil (g.getCurrentFont().getStringWidthFloat (guide.text)));
        g.setColour (tokens::bg.withAlpha (0.85f));
        g.fillRoundedRectangle (box.withLeft (box.getRight() - textWidth - 4).toFloat(), 2.0f);
        g.setColour (tokens::textDim);
        g.drawText (guide.text, box.withTrimmedRight (2), juce::Justification::centredRight, true);
    }

    g.setColour (tokens::hairline);
    // This hairline marks the lane's top edge.
    g.fillRect (lane.getX(), lane.getY(), w, 1);
}

void WaveformInspector::paintRuler (juce::Graphics& g, juce::Rectangle<int> ruler) const
{
    g.setColour (tokens::bg);
    g.fillRect (ruler);
    g.setColour (tokens::hairline);
    g.fillRect (ruler.getX(), ruler.getY(), ruler.getWidth(), 1);

    const auto w = getWidth();
    // rulerStep receives pixels per second; the tolerance floor keeps a zero view length from
    // dividing by zero.
    const auto step = inspector::rulerStep (w / std::max (viewLength, rulerTolerance));
    if (step <= 0.0)
        return;

    g.setFont (tokens::mono (9.0f));
    const auto playheadBox = playheadLabelBox (ruler);
    const auto end = viewStart + viewLength + rulerTolerance;
    // The first tick is the first multiple of step at or after viewStart.
    const auto first = std::ceil (viewStart / step);
    // Ticks lie at least 90 pixels apart, so there are at most w / 90 + 1 of them; the cap
    // only guards against a rounding surprise.
    const auto maxTicks = w / 90 + 2;
    for (int n = 0; n < maxTicks; ++n)
    {
        const auto t = (first + n) * step;
        if (t > end)
            break;

        const auto x = wholePart (secondsToX (t));
        g.setColour (tokens::textFaint);
        g.fillRect (x, ruler.getY(), 1, 4);
        // A label the playhead's time box would cut is left out rather than shown in part.
        const auto label = inspector::rulerLabel (t, step);
        const juce::Rectangle<int> labelArea (x + 3, ruler.getY() + 2, 56, ruler.getHeight() - 2);
        const auto textWidth = static_cast<int> (std::ceil (g.getCurrentFont().getStringWidthFloat (label)));
        if (playheadBox.isEmpty() || ! labelArea.withWidth (textWidth).intersects (playheadBox.expanded (2, 0)))
        {
            g.setColour (tokens::textDim);
            g.drawText (label, labelArea, juce::Justification::centredLeft, true);
        }

        g.setColour (tokens::hairline);
        // Minor ticks fall at the quarters of each step and stop at the view's end.
        for (const double quarter : { 0.25, 0.5, 0.75 })
        {
            const auto minor = t + step * quarter;
            if (minor > end)
                break;
            g.fillRect (wholePart (secondsToX (minor)), ruler.getY(), 1, 2);
        }
    }
}

juce::Rectangle<int> WaveformInspector::playheadLabelBox (juce::Rectangle<int> ruler) const
{
    // An empty box means the playhead is off view, which paintRuler takes as nothing to avoid.
    if (! isInside (playhead, viewStart, viewStart + viewLength))
        return {};
    constexpr int boxWidth = 46;
    // The 46-pixel box centres on the playhead but is held inside the component, so it sits flush
    // with an edge near either end.
    const auto left = std::max (0, std::min (wholePart (secondsToX (playhead)) - boxWidth / 2, getWidth() - boxWidth));
    return { left, ruler.getY() + 1, boxWidth, std::max (ruler.getHeight() - 2, 0) };
}

void WaveformInspector::paintPlayhead (juce::Graphics& g, juce::Rectangle<int> ruler) const
{
    if (! isInside (playhead, viewStart, viewStart + viewLength))
        return;

    g.setColour (tokens::text);
    g.fillRect (wholePart (secondsToX (playhead)), 0, 1, getHeight());

    const auto box = playheadLabelBox (ruler).toFloat();
    g.setColour (tokens::surfaceAlt);
    g.fillRoundedRectangle (box, 2.0f);
    g.setColour (tokens::warn);
    g.setFont (tokens::mono (9.0f));
    g.drawText (inspector::formatPlayhead (playhead), box, juce::Justification::centred, true);
}

void WaveformInspector::paintCaptions (juce::Graphics& g) const
{
    const auto w = getWidth();
    const auto h = getHeight();

    // This gives the file name without folder or extension; only '/' is taken as a separator.
    const auto name = track->file.path.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
    const auto titleFont = tokens::label (12.0f, true);
    // The title pill fits the name plus 14 pixels of padding but never exceeds half the width.
    const auto pillWidth = std::max (
        0, std::min (static_cast<int> (std::ceil (titleFont.getStringWidthFloat (name))) + 14, w / 2));
    const auto pillHeight = std::min (std::max (h - 4, 0), 18);
    g.setColour (tokens::bg.withAlpha (0.72f));
    g.fillRoundedRectangle (6.0f, 2.0f, static_cast<float> (pillWidth), static_cast<float> (pillHeight), 3.0f);
    g.setColour (tokens::text);
    g.setFont (titleFont);
    g.drawText (name, 12, 2, std::max (pillWidth, 12) - 12, pillHeight, juce::Justification::centredLeft, true);

    g.setColour (tokens::textFaint);
    g.setFont (tokens::mono (10.0f));
    // The view range is drawn at the top right, across from the title.
    g.drawText (inspector::viewRangeText (viewStart, viewStart + viewLength, showSpectrogram),
                juce::Rectangle<int> (6, 2, std::max (w - 12, 0), std::max (h - 4, 0)), juce::Justification::topRight,
                true);
}

} // namespace kst::ui
