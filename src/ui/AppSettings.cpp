#include "ui/AppSettings.h"

#include "io/TextFile.h"
#include "model/Json.h"

namespace kst::ui
{
namespace
{
const juce::Identifier studioKey { "studio_name" };
const juce::Identifier engineerKey { "engineer_name" };
const juce::Identifier logoKey { "logo_path" };

juce::String textOf (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return object.getProperty (key).toString();
}
} // namespace

AppSettings AppSettings::load()
{
    AppSettings settings;
    juce::String text;
    readTextFile (file(), maxStateFileBytes, text);
    const auto parsed = json::parse (text);

    if (auto* object = parsed.getDynamicObject(); object != nullptr && parsed.isObject())
    {
        settings.studioName = textOf (*object, studioKey);
        settings.engineerName = textOf (*object, engineerKey);
        settings.logoPath = textOf (*object, logoKey);
    }
    return settings;
}

bool AppSettings::save() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (studioKey, studioName);
    object->setProperty (engineerKey, engineerName);
    object->setProperty (logoKey, logoPath);
    const auto text = juce::JSON::toString (juce::var (object.release()), false, 15);

    return replaceFileWithText (file(), withCrlfLineEnds (text));
}

juce::File AppSettings::file()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("Kestrova");
    if (! folder.isDirectory())
        folder.createDirectory(); // a failure shows up as a failed save
    return folder.getChildFile ("settings.json");
}

} // namespace kst::ui
