#include "model/SessionFile.h"

#include "model/Json.h"

namespace kst
{

juce::String SessionFile::toJson() const
{
    auto root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("profile", profile);

    juce::Array<juce::var> list;
    for (const auto& f : files)
        list.add (f);
    root->setProperty ("files", list);

    // The framework's indented form ends its lines with CR LF.
    return juce::JSON::toString (juce::var (root), false, 15);
}

SessionFile SessionFile::fromJson (const juce::String& text, bool& ok)
{
    ok = false;
    SessionFile session;

    const auto parsed = json::parse (text);
    auto* obj = parsed.getDynamicObject();

    if (obj == nullptr || static_cast<int> (obj->getProperty ("version")) != 1)
        return session;

    const auto* list = obj->getProperty ("files").getArray();
    if (list == nullptr)
        return session;

    session.profile = obj->getProperty ("profile").toString();

    for (const auto& element : *list)
    {
        // An object's or an array's text form is a memory address, never a path.
        if (element.isObject())
            continue;

        const auto path = element.toString();
        if (path.isNotEmpty())
            session.files.add (path);
    }

    ok = true;
    return session;
}

} // namespace kst
