#include "model/SpecProfile.h"

#include "io/TextFile.h"
#include "model/Json.h"

namespace kst
{

namespace
{

SpecRule ruleFromVar (const juce::String& id, const juce::var& settings)
{
    SpecRule rule;
    rule.id = id;

    auto* obj = settings.getDynamicObject();
    if (obj == nullptr)
        return rule;

    // The presence of a key sets the flag; the framework's conversion turns null into 0.
    auto limit = [obj] (const char* key, bool& flag, double& value) {
        if (obj->hasProperty (key))
        {
            flag = true;
            value = static_cast<double> (obj->getProperty (key));
        }
    };

    limit ("max", rule.hasMax, rule.max);
    limit ("min", rule.hasMin, rule.min);
    limit ("warnAbove", rule.hasWarnAbove, rule.warnAbove);
    limit ("warnBelow", rule.hasWarnBelow, rule.warnBelow);

    if (obj->hasProperty ("severity") && obj->getProperty ("severity").toString() == "warn")
        rule.severity = Status::warn;

    if (const auto* list = obj->getProperty ("allowed").getArray())
        for (const auto& element : *list)
            rule.allowed.push_back (static_cast<double> (element));

    return rule;
}

} // namespace

SpecProfile SpecProfile::fromVar (const juce::var& value)
{
    SpecProfile profile;

    auto* obj = value.getDynamicObject();
    if (obj == nullptr)
        return profile;

    profile.name = obj->getProperty ("name").toString();
    profile.id = obj->getProperty ("id").toString();
    profile.description = obj->getProperty ("description").toString();

    if (auto* rules = obj->getProperty ("rules").getDynamicObject())
        for (const auto& property : rules->getProperties())
            profile.rules.push_back (ruleFromVar (property.name.toString(), property.value));

    return profile;
}

SpecProfile SpecProfile::fromFile (const juce::File& file)
{
    // A missing, unreadable or refused file leaves the text empty, which parses to void.
    juce::String text;
    readTextFile (file, maxStateFileBytes, text);
    return fromVar (json::parse (text));
}

} // namespace kst
