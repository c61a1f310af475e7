#pragma once

#include "model/Types.h"

#include <juce_core/juce_core.h>

namespace kst::test
{

/** The SHA-256 of made-up audio number `n`: its number in 64 hex digits. */
inline juce::String shaOf (int n)
{
    return juce::String::toHexString (n).paddedLeft ('0', 64);
}

/** An analysis of made-up audio number `n` at `path`, as the history tests store it: a minute of
    48 kHz stereo WAV at -14 LUFS. */
inline TrackRecord historyRecord (const juce::String& path, int n)
{
    TrackRecord r;
    r.file.path = path;
    r.file.sha256 = shaOf (n);
    r.file.container = "WAV";
    r.file.sampleRate = 48000.0;
    r.file.numChannels = 2;
    r.file.lengthSamples = 48000 * 60;
    r.file.durationSec = 60.0;
    r.set ("lufs_i", -14.0, "LUFS");
    return r;
}

} // namespace kst::test
