/*
 * Supplies the streaming platforms and the loudness each normalizes to, read from a JSON state
 * file, with the built-in list as the fallback whenever the file yields no platform.
 */
#include "model/Platforms.h"

#include "model/Json.h"
#include "model/TextFile.h"

namespace kst
{

std::vector<Platform> Platforms::defaults()
{
    return { { "Spotify", -14.0 },
             { "Apple Music", -16.0 },
             { "YouTube", -14.0 },
             { "TIDAL", -14.0 },
             { "Amazon", -14.0 } };
}

std::vector<Platform> Platforms::fromFile (const juce::File& file)
{
    juce::String text;
    readTextFile (file, maxStateFileBytes, text);
    const auto parsed = json::read (text);
    const auto* list = parsed["platforms"].getArray();

    if (list == nullptr)
        return defaults();

    std::vector<Platform> platforms;

    for (const auto& element : *list)
    {
        if (! element.isObject())
            continue;

        platforms.push_back ({ element["name"].toString(), static_cast<double> (element["reference_lufs"]) });
    }

    // An empty array, or one holding only non-objects, also gives the defaults.
    return platforms.empty() ? defaults() : platforms;
}

} // namespace kst
