#include "model/SpecProfile.h"

#include "io/TextFile.h"
#include "model/Json.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kst
{

namespace
{

/** A limit's value as a double. Numbers, booleans and null (0) take the framework's conversion;
    a text counts only when the whole of it, blanks aside, is one decimal number ("-1.5", "1e3").
    Any other text ("NaN", "abc"), an array or an object reads as NaN, which the profile loader
    refuses, so a limit that is not a number can never switch its rule off unnoticed. */
double limitValue (const juce::var& value)
{
    constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();

    if (value.isString())
    {
        auto text = value.toString().trim().toStdString();
        if (text.size() > 1 && text[0] == '+' && text[1] != '-')
            text.erase (0, 1);
        double parsed = 0.0;
        const auto* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars (text.data(), end, parsed);
        if (text.empty() || error != std::errc() || stop != end || ! std::isfinite (parsed))
            return notANumber;
        return parsed;
    }

    if (value.isArray() || value.isObject() || value.isMethod() || value.isBinaryData())
        return notANumber;

    return static_cast<double> (value);
}

SpecRule ruleFromVar (const juce::String& id, const juce::var& settings)
{
    SpecRule rule;
    rule.id = id;

    auto* obj = settings.getDynamicObject();
    if (obj == nullptr)
        return rule;

    // The presence of a key sets the flag; null reads 0, a value that is no number NaN.
    auto limit = [obj] (const char* key, bool& flag, double& value) {
        if (obj->hasProperty (key))
        {
            flag = true;
            value = limitValue (obj->getProperty (key));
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
            rule.allowed.push_back (limitValue (element));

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
