#include "model/SessionFile.h"

namespace kst
{
namespace
{

int hexValue4 (juce::String::CharPointerType p)
{
    int value = 0;

    for (int i = 0; i < 4; ++i)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);
        if (digit < 0)
            return -1;
        value = (value << 4) | digit;
        ++p;
    }

    return value;
}

/** The framework's JSON parser turns each \u escape into one character, so a character
    outside the Basic Multilingual Plane, which a JSON writer (the framework's included) spells
    as an escaped UTF-16 surrogate pair, would come back as two invalid halves and the path
    would no longer name its file. This joins such pairs into the character before parsing. */
juce::String joinEscapedSurrogatePairs (const juce::String& text)
{
    if (! text.contains ("\\u"))
        return text;

    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());

    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        const auto c = *p;

        if (c != '\\')
        {
            out << juce::String::charToString (c);
            ++p;
            continue;
        }

        auto next = p + 1;

        if (*next == 'u')
        {
            const auto high = hexValue4 (next + 1);
            auto after = next + 5;

            if (high >= 0xd800 && high <= 0xdbff && *after == '\\' && *(after + 1) == 'u')
            {
                const auto low = hexValue4 (after + 2);

                if (low >= 0xdc00 && low <= 0xdfff)
                {
                    const auto code = 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00);
                    out << juce::String::charToString (static_cast<juce::juce_wchar> (code));
                    p = after + 6;
                    continue;
                }
            }
        }

        // Any other escape is copied as it is, both characters at once, so an escaped
        // backslash is never taken for the start of another escape.
        out << juce::String::charToString (c);
        ++p;

        if (! p.isEmpty())
        {
            out << juce::String::charToString (*p);
            ++p;
        }
    }

    return out;
}

} // namespace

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

    const auto parsed = juce::JSON::parse (joinEscapedSurrogatePairs (text));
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
