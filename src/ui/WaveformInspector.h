#pragma once

#include "model/Types.h"
#include "ui/SpectrogramWorker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kst::ui
{

/** The pane that shows one analysed track: its waveform (or a spectrogram computed in the
    background), the located issues as markers, a momentary-loudness lane, a time ruler and the
    playhead.

    A view: it reads the record through a pointer into the session model (not owned; the owner
    keeps it valid or calls setTrack / retarget) and reports every seek through `onSeek`; it
    never plays audio. Zoom with the wheel (down to duration / 64), pan by dragging or scrolling
    sideways, double-click for the whole track, click to seek, click a marker to hear it with
    one second of pre-roll, hover a marker for its description.

    Areas, with W and H the component's size, top to bottom: the wave area (H - 50 high), the
    16-pixel ruler ending 34 pixels above the bottom, a 2-pixel gap and the 32-pixel loudness
    lane (-70 ... 0 LUFS, guides at -14 and -23).

    Message thread only. A spectrogram render runs on the thread of a SpectrogramWorker the
    inspector owns and touches nothing of the inspector; a render made stale by a newer
    request, another track or the inspector's deletion is stopped and its thread joined before
    the call returns, and its image is dropped. */
class WaveformInspector : public juce::Component,
                          public juce::TooltipClient,
                          private juce::Timer
{
public:
    WaveformInspector();
    ~WaveformInspector() override;

    /** Seek request: (seconds, start playing). Called only when set. */
    std::function<void (double, bool)> onSeek;

    /** Shows a track (null: none): drops running renders and the spectrogram image, shows the
        whole duration, puts the playhead at 0 and starts a render when the spectrogram view is
        on. A record whose duration is not positive and finite shows the empty state. */
    void setTrack (const TrackRecord* record);

    /** Replaces the pointer when the record moved in memory, keeping view, playhead and
        image; the view is kept within the record's duration. */
    void retarget (const TrackRecord* record);

    /** Stores the playhead (seconds); the 30 Hz timer repaints when it moved. */
    void setPlayheadSeconds (double seconds) noexcept;

    /** Switches between the waveform and the spectrogram view. Turning the view on starts a
        render when there is a track and no image yet; turning it off keeps the image. */
    void toggleSpectrogram();

    /** Seeks through `onSeek` (playing) to one second before the next (direction above 0) or
        previous issue marker, and stores that position as the playhead so that a second press
        before the audio's position comes back moves on. Returns the marker time, -1 when there
        is none; with an empty `onSeek` it only returns the target. */
    double gotoMarker (int direction);

    /** Starts a background spectrogram render of the current track (none without a track).
        The file is read through kst::CheckedAudioReader: one it refuses, or whose audio cannot
        all be read (cut short, a decoder error), gives no image. */
    void renderSpectrogramAsync();

    /** The issue whose marker lies under a point of the wave area (nearest within 8 pixels;
        the earlier issue on a tie), or null. */
    const Issue* hitTestMarker (juce::Point<float> p) const;

    //==============================================================================
    // Read-only state, for the owner's menus and for tests.

    bool isSpectrogramShown() const noexcept { return showSpectrogram; }
    bool hasSpectrogramImage() const noexcept { return spectrogram.isValid(); }
    const juce::Image& getSpectrogramImage() const noexcept { return spectrogram; }
    const TrackRecord* getTrack() const noexcept { return track; }
    double getViewStart() const noexcept { return viewStart; }
    double getViewLength() const noexcept { return viewLength; }
    double getPlayheadSeconds() const noexcept { return playhead; }

    /** Areas in local coordinates, computed from the current size. */
    juce::Rectangle<int> waveArea() const noexcept;
    juce::Rectangle<int> rulerArea() const noexcept;
    juce::Rectangle<int> laneArea() const noexcept;

    /** Seconds at an x (clamped to the component's width) and x of a second, in the current
        view; 0 without a track, with no width or with an empty view. */
    double xToSeconds (float x) const noexcept;
    float secondsToX (double seconds) const noexcept;

    /** Spectrogram render jobs still running in this process (for orderly shutdown and tests). */
    static int runningRenderJobs() noexcept;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;

private:
    void timerCallback() override;

    double duration() const noexcept;
    bool hasDrawableTrack() const noexcept;
    void seek (double seconds, bool play);
    void acceptSpectrogram (const juce::Image& image);

    void paintSpectrogram (juce::Graphics&, juce::Rectangle<int> wave) const;
    void paintWaveform (juce::Graphics&, juce::Rectangle<int> wave) const;
    void paintLane (juce::Graphics&, const std::vector<float>& pairs, juce::Rectangle<int> lane,
                    const juce::String& name) const;
    static juce::Colour markerColour (const Issue&) noexcept;
    void paintMarkerLines (juce::Graphics&, juce::Rectangle<int> wave) const;
    void paintMarkerGlyphs (juce::Graphics&) const;
    void paintLoudness (juce::Graphics&, juce::Rectangle<int> lane) const;
    void paintRuler (juce::Graphics&, juce::Rectangle<int> ruler) const;
    juce::Rectangle<int> playheadLabelBox (juce::Rectangle<int> ruler) const;
    void paintPlayhead (juce::Graphics&, juce::Rectangle<int> ruler) const;
    void paintCaptions (juce::Graphics&) const;

    const TrackRecord* track = nullptr;
    double viewStart = 0.0;
    double viewLength = 0.0;
    double playhead = 0.0;
    double paintedPlayhead = -1.0; ///< the playhead last painted: the timer repaints only when it moved
    bool showSpectrogram = false;
    juce::Point<float> hoverPos { -1000.0f, -1000.0f };
    juce::Image spectrogram;
    SpectrogramWorker renderer; ///< stopped and joined by a new track and by the destructor
    float dragStartX = 0.0f;
    double dragStartViewStart = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformInspector)
};

} // namespace kst::ui
