#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kst
{

/** A streaming platform and the loudness it normalizes playback to. */
struct Platform
{
    juce::String name;
    double referenceLufs = 0.0; ///< LUFS; JSON key "reference_lufs"
};

/** The streaming platforms offered for the normalization preview. Stateless. */
class Platforms
{
public:
    /** Spotify -14, Apple Music -16, YouTube -14, TIDAL -14, Amazon -14 (LUFS), in that order. */
    static std::vector<Platform> defaults();

    /** Reads {"platforms": [{"name": text, "reference_lufs": number}, ...]}. Elements that are
        not objects are skipped; a missing name reads "", a missing level 0 and a text level the
        number it spells. A missing, unreadable or malformed file, one that is
        not a regular file or is too large (readTextFile), or one that yields no platform, gives
        the defaults. */
    static std::vector<Platform> fromFile (const juce::File& file);
};

} // namespace kst
