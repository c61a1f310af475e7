#include "ui/AppSettings.h"

namespace kst::ui
{
namespace
{
const juce::Identifier studioKey { "studio_name" };
const juce::Identifier engineerKey { "engineer_name" };
const juce::Identifier logoKey { "logo_path" };

// The framework's JSON writer escapes a character outside the Basic Multilingual Plane (an
// emoji in a studio name) as a UTF-16 surrogate pair, but its reader turns each half into a
// character of its own. Joining the halves again makes such texts survive a save and load.
juce::String joinSurrogatePairs (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            const auto low = *p;
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                ++p;
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        result += juce::String::charToString (c);
    }
    return result;
}

juce::String textOf (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return joinSurrogatePairs (object.getProperty (key).toString());
}
} // namespace

AppSettings AppSettings::load()
{
    AppSettings settings;
    const auto parsed = juce::JSON::parse (file().loadFileAsString());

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

    const auto target = file();
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (out.failedToOpen())
            return false;

        // The writer's own line ends are CRLF already; "\r\n" turns any lone LF into CRLF too.
        if (! out.writeText (text, false, false, "\r\n"))
            return false;

        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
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
