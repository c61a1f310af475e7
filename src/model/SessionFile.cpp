#include "model/SessionFile.h"

#include "model/Json.h"

#include <string>

namespace kst
{

namespace
{
/** Appends `text` as a JSON string body, escaped exactly as the framework's JSON writer escapes
    it: quotes, backslashes and the control characters it names with a backslash and a letter,
    every other character outside printable ASCII as \u and four lower-case hex digits (two, a
    UTF-16 surrogate pair, beyond U+FFFF). So the text is plain ASCII. */
void appendEscaped (std::string& out, const juce::String& text)
{
    const auto appendUnit = [&out] (juce::uint32 unit) {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(unit >> shift) & 0xf];
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = static_cast<juce::uint32> (p.getAndAdvance());
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (c >= 32 && c < 127)
            {
                out += static_cast<char> (c);
            }
            else if (c > 0xffff)
            {
                appendUnit (0xd800 + ((c - 0x10000) >> 10));
                appendUnit (0xdc00 + ((c - 0x10000) & 0x3ff));
            }
            else
            {
                appendUnit (c);
            }
            break;
        }
    }
}

/** The session's JSON as the framework's writer lays it out (its indentation of two blanks a
    level and CR LF line ends, or one line), written directly: a session of many thousand files
    is saved every few seconds while they are analysed, and the framework's writer goes through
    a stream one byte at a time. */
/** Whether "version" converts to the integer 1 as the framework converts a value to an int (1,
    1.0, "1"; a missing value is 0), decided without converting a double that no int can hold:
    that conversion is undefined (1e10, 1e300). A 64-bit whole number must be 1 itself, not one
    that wraps around to it. */
bool isVersionOne (const json::Value& version)
{
    if (version.isDouble())
    {
        const auto value = static_cast<double> (version);
        return value >= 1.0 && value < 2.0; // converting to an int cuts the fraction off
    }
    if (version.isInt64())
        return static_cast<juce::int64> (version) == 1;
    return static_cast<int> (version) == 1;
}

juce::String toText (const SessionFile& session, bool oneLine)
{
    const char* const newLine = oneLine ? "" : "\r\n";
    const char* const level1 = oneLine ? "" : "  ";
    const char* const level2 = oneLine ? "" : "    ";
    const char* const between = oneLine ? ", " : ",\r\n";

    size_t size = 64 + static_cast<size_t> (session.profile.getNumBytesAsUTF8());
    for (const auto& path : session.files)
        size += 8 + static_cast<size_t> (path.getNumBytesAsUTF8());

    std::string out;
    out.reserve (size);
    out += "{";
    out += newLine;
    out += level1;
    out += "\"version\": 1";
    out += between;
    out += level1;
    out += "\"profile\": \"";
    appendEscaped (out, session.profile);
    out += "\"";
    out += between;
    out += level1;
    out += "\"files\": [";
    for (int i = 0; i < session.files.size(); ++i)
    {
        out += i == 0 ? newLine : between;
        out += level2;
        out += "\"";
        appendEscaped (out, session.files[i]);
        out += "\"";
    }
    if (! session.files.isEmpty())
    {
        out += newLine;
        out += level1;
    }
    out += "]";
    out += newLine;
    out += "}";

    return juce::String (juce::CharPointer_ASCII (out.c_str()));
}
} // namespace

juce::String SessionFile::toJson() const
{
    return toText (*this, false);
}

juce::String SessionFile::toCompactJson() const
{
    return toText (*this, true);
}

SessionFile SessionFile::fromJson (const juce::String& text, bool& ok)
{
    juce::String problem;
    return fromJson (text, ok, problem);
}

SessionFile SessionFile::fromJson (const juce::String& text, bool& ok, juce::String& problem)
{
    ok = false;
    problem = {};
    SessionFile session;

    json::Value parsed;
    if (const auto result = json::read (text, parsed); result.failed())
    {
        problem = "not valid JSON: " + result.getErrorMessage();
        return session;
    }

    if (! parsed.isObject())
    {
        problem = "not a JSON object";
        return session;
    }

    if (! isVersionOne (parsed["version"]))
    {
        problem = "version is not 1";
        return session;
    }

    const auto* list = parsed["files"].getArray();
    if (list == nullptr)
    {
        problem = "files is not a list";
        return session;
    }

    const auto& profile = parsed["profile"];
    if (const auto kind = json::kindInPlaceOfText (profile); kind.isNotEmpty())
    {
        problem = "profile is " + kind + ", not text";
        return session;
    }
    session.profile = profile.toString();

    for (const auto& element : *list)
    {
        // An object or a list is never a path.
        if (element.isObject() || element.isArray())
            continue;

        const auto path = element.toString();
        if (path.isNotEmpty())
            session.files.add (path);
    }

    ok = true;
    return session;
}

} // namespace kst
