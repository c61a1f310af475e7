#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kst::ui
{

class MainComponent;

/** The hooks through which the unattended self-test run drives the window: row checks, the
    states for the three snapshots, the snapshot itself, a spectrogram render and the summary
    line. It works through the main component's public functions only, and must not outlive the
    component it is given. Message thread only. */
class SelfTestHooks
{
public:
    explicit SelfTestHooks (MainComponent& mainToDrive) noexcept
        : main (mainToDrive) {}

    /** Selects a row as a click does, seeks playback to 0.25 s, flips the listening mode to mono
        and back, and returns whether the file could be loaded for playback. False, with nothing
        done, for a row outside the session. */
    bool selectRow (int row);

    /** Sets the window to 1760 x 840 at (40, 30) and shows one view for a snapshot: 0 the main
        view (third track selected), 1 the album view, 2 an A/B compare of the first two tracks.
        False, with nothing done, for any other number. */
    bool prepareSnapshotState (int shot);

    /** Writes the component, rendered at twice its size, as a PNG (parent folders created, an
        existing file replaced); false when it cannot be written. */
    bool saveSnapshot (const juce::File& file);

    /** Toggles the inspector's spectrogram view, as the transport's button does. */
    void startSpectrogram();

    /** "<n> rows; profile=<name>; " then for each track "<file name>=<status 0-3>(ov:<overview
        floats>,lane:<momentary values>,iss:<issues>) ", trimmed. */
    juce::String summary() const;

private:
    MainComponent& main;
};

} // namespace kst::ui
