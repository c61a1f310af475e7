#include "io/XmlNesting.h"

#include <algorithm>
#include <cstring>

namespace kst
{
namespace
{

using Cursor = juce::String::CharPointerType;

bool startsWith (Cursor p, const char* s) noexcept
{
    for (; *s != 0; ++s, ++p)
        if (*p != (juce::juce_wchar) (unsigned char) *s)
            return false;
    return true;
}

bool startsWithIgnoringCase (Cursor p, const char* s) noexcept
{
    for (; *s != 0; ++s, ++p)
        if (juce::CharacterFunctions::toLowerCase (*p) != (juce::juce_wchar) (unsigned char) *s)
            return false;
    return true;
}

/** Moves past the next `s`; false (at the end of the text) when there is none. */
bool skipPast (Cursor& p, const char* s) noexcept
{
    const int length = (int) std::strlen (s);
    for (; ! p.isEmpty(); ++p)
        if (startsWith (p, s))
        {
            p += length;
            return true;
        }
    return false;
}

bool isSpace (juce::juce_wchar c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

/** The parser's name characters, ASCII only: any other character where a name may stand makes
    the text unclear. */
bool isNameChar (juce::juce_wchar c) noexcept
{
    return c < 128 && (juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.');
}

bool isHexDigit (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::getHexDigitValue (c) >= 0;
}

/** Skips white space and comments, and processing instructions where `instructions` allows
    them (only before the first element: later the parser can loop forever on one followed by
    text). Returns 1 when something else follows, 0 at the end of the text (also inside an
    unterminated comment, where the parser stops), -1 for an instruction not allowed. */
int skipSpaceAndComments (Cursor& p, bool instructions) noexcept
{
    for (;;)
    {
        while (isSpace (*p))
            ++p;
        if (startsWith (p, "<!--"))
        {
            p += 4;
            if (! skipPast (p, "-->"))
                return 0;
            continue;
        }
        if (startsWith (p, "<?"))
        {
            if (! instructions)
                return -1;
            p += 2;
            if (! skipPast (p, "?>"))
                return 0;
            continue;
        }
        return p.isEmpty() ? 0 : 1;
    }
}

/** Moves past an entity at `p` ('&'); false for one that is neither predefined nor a plain
    character reference (only a document type can say what it expands to). */
bool skipEntity (Cursor& p) noexcept
{
    ++p;
    for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        if (startsWithIgnoringCase (p, name))
        {
            p += (int) std::strlen (name);
            return true;
        }
    if (*p != '#')
        return false;
    ++p;
    const bool hex = *p == 'x' || *p == 'X';
    if (hex)
        ++p;
    int digits = 0;
    while (hex ? isHexDigit (*p) : (*p >= '0' && *p <= '9'))
    {
        ++p;
        if (++digits > (hex ? 8 : 12))
            return false;
    }
    if (digits == 0 || *p != ';')
        return false;
    ++p;
    return true;
}

} // namespace

bool XmlNesting::isWithin (const juce::String& text, int limit)
{
    auto p = text.getCharPointer();
    int depth = 0;
    bool seenElement = false;

    for (;;)
    {
        const int next = skipSpaceAndComments (p, ! seenElement);
        if (next <= 0)
            return next == 0;

        if (*p != '<')
        {
            // Text, up to the next markup.
            while (! p.isEmpty() && *p != '<')
            {
                if (*p != '&')
                    ++p;
                else if (! skipEntity (p))
                    return false;
            }
            continue;
        }

        if (p[1] == '/')
        {
            depth = std::max (0, depth - 1);
            if (! skipPast (p, ">"))
                return true;
            continue;
        }
        if (startsWith (p, "<![CDATA["))
        {
            p += 9;
            if (! skipPast (p, "]]>"))
                return true;
            continue;
        }
        if (p[1] == '!')
            return false; // a document type or another declaration

        // A start tag: its name, then attributes until "/>" (no children) or ">".
        ++p;
        if (! isNameChar (*p))
            return false;
        while (isNameChar (*p))
            ++p;
        seenElement = true;
        for (;;)
        {
            if (skipSpaceAndComments (p, false) <= 0)
                return false;
            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                break;
            }
            if (*p == '>')
            {
                ++p;
                if (++depth > limit)
                    return false;
                break;
            }
            if (! isNameChar (*p))
                return false;
            while (isNameChar (*p))
                ++p;
            if (skipSpaceAndComments (p, false) <= 0 || *p != '=')
                return false;
            ++p;
            if (skipSpaceAndComments (p, false) <= 0 || (*p != '"' && *p != '\''))
                return false;
            const auto quote = *p;
            ++p;
            while (*p != quote)
            {
                if (p.isEmpty())
                    return false;
                if (*p != '&')
                    ++p;
                else if (! skipEntity (p))
                    return false;
            }
            ++p;
        }
    }
}

} // namespace kst
