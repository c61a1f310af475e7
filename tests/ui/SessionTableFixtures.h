#pragma once

// Fixture records and mouse events for the session table tests.

#include "model/SessionModel.h"
#include "ui/SessionTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <utility>

namespace kst::test
{

/** A record with a path and the usual file facts of a 44.1 kHz, 24-bit stereo master. */
inline TrackRecord trackAt (const juce::String& path)
{
    TrackRecord r;
    r.file.path = path;
    r.file.sampleRate = 44100.0;
    r.file.bitDepthDeclared = 24;
    r.file.numChannels = 2;
    r.file.durationSec = 200.0;
    return r;
}

/** Adds a measurement with a status. */
inline void measure (TrackRecord& r, const juce::String& id, double value, Status status = Status::none)
{
    r.set (id, value, {});
    for (auto& m : r.measurements)
        if (m.id == id)
            m.status = status;
}

/** Appends a track and its status to the model directly (no evaluation). */
inline void addTrack (SessionModel& model, const TrackRecord& record, Status status = Status::none)
{
    model.tracks.push_back (record);
    model.statuses.push_back (status);
}

/** Drops every stored column choice so that a new table starts with the default hidden set. */
inline void forgetColumnChoices()
{
    ui::SessionTable::columnConfigFile().deleteFile();
}

/** A mouse event at (x, y) in the component's coordinates, pressed at downPos. */
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> pos,
                                      juce::Point<int> downPos, juce::ModifierKeys mods = {}, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPos.toFloat(),
                             now, 1, dragged);
}

inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> pos)
{
    return mouseEventAt (component, pos, pos);
}

} // namespace kst::test
