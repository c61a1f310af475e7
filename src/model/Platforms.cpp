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
    const auto parsed = json::parse (text);
    const auto* list = parsed.getProperty ("platforms", {}).getArray();

    if (list == nullptr)
        return defaults();

    std::vector<Platform> platforms;

    for (const auto& element : *list)
    {
        auto* obj = element.getDynamicObject();
        if (obj == nullptr)
            continue;

        platforms.push_back ({ obj->getProperty ("name").toString(),
                               static_cast<double> (obj->getProperty ("reference_lufs")) });
    }

    return platforms.empty() ? defaults() : platforms;
}

} // namespace kst
