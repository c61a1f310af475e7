#include "model/Json.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kst::json
{
namespace
{

juce::DynamicObject::Ptr makeObject()
{
    return new juce::DynamicObject();
}

juce::var fileToVar (const FileInfo& f)
{
    auto o = makeObject();
    o->setProperty ("path", f.path);
    o->setProperty ("size_bytes", (juce::int64) f.sizeBytes);
    o->setProperty ("container", f.container);
    o->setProperty ("codec", f.codec);
    o->setProperty ("sample_rate", f.sampleRate);
    o->setProperty ("bit_depth_declared", (int) f.bitDepthDeclared);
    o->setProperty ("num_channels", (int) f.numChannels);
    o->setProperty ("length_samples", (juce::int64) f.lengthSamples);
    o->setProperty ("duration_sec", f.durationSec);
    o->setProperty ("sha256", f.sha256);
    o->setProperty ("md5_pcm", f.md5Pcm);
    return o.get();
}

Status statusFromText (const juce::String& s)
{
    if (s == "pass")
        return Status::pass;
    if (s == "warn")
        return Status::warn;
    if (s == "fail")
        return Status::fail;
    return Status::none;
}

Severity severityFromText (const juce::String& s)
{
    if (s == "warning")
        return Severity::warning;
    if (s == "critical")
        return Severity::critical;
    return Severity::info;
}

IssueType issueTypeFromText (const juce::String& s)
{
    for (int i = 0; i <= 6; ++i)
        if (s == toString (static_cast<IssueType> (i)))
            return static_cast<IssueType> (i);
    return IssueType::other;
}

Verdict verdictFromText (const juce::String& s)
{
    for (int i = 1; i <= 4; ++i)
        if (s == toString (static_cast<Verdict> (i)))
            return static_cast<Verdict> (i);
    return Verdict::unset;
}

int hexValue (juce::juce_wchar c)
{
    if (c >= '0' && c <= '9')
        return (int) (c - '0');
    if (c >= 'a' && c <= 'f')
        return (int) (c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return (int) (c - 'A' + 10);
    return -1;
}

// Reads "\uXXXX" at p (p points at the backslash); -1 when it is not one.
int readUnicodeEscape (juce::String::CharPointerType p)
{
    if (*p != '\\' || p[1] != 'u')
        return -1;
    int v = 0;
    for (int i = 2; i < 6; ++i)
    {
        const int h = hexValue (p[i]);
        if (h < 0)
            return -1;
        v = v * 16 + h;
    }
    return v;
}

// Replaces every escaped surrogate pair inside a JSON string by the character itself, so that
// the framework's reader (which decodes each half on its own) sees a plain character.
juce::String joinEscapedSurrogates (const juce::String& text)
{
    // A plain search first: searching ignoring case is many times slower on a large file.
    if (! text.contains ("\\u") && ! text.contains ("\\U"))
        return text;
    if (! text.containsIgnoreCase ("\\ud8") && ! text.containsIgnoreCase ("\\ud9")
        && ! text.containsIgnoreCase ("\\uda") && ! text.containsIgnoreCase ("\\udb"))
        return text;

    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    bool inString = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = *p;
        if (! inString)
        {
            inString = c == '"';
            out += juce::String::charToString (p.getAndAdvance());
            continue;
        }
        if (c == '"')
        {
            inString = false;
            out += juce::String::charToString (p.getAndAdvance());
            continue;
        }
        if (c != '\\')
        {
            out += juce::String::charToString (p.getAndAdvance());
            continue;
        }

        const int high = readUnicodeEscape (p);
        if (high >= 0xD800 && high <= 0xDBFF)
        {
            const int low = readUnicodeEscape (p + 6);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                out += juce::String::charToString ((juce::juce_wchar) (0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00)));
                p += 12;
                continue;
            }
        }
        // Any other escape is copied as it stands, both characters, so an escaped backslash
        // never starts a new escape.
        out += juce::String::charToString (p.getAndAdvance());
        if (! p.isEmpty())
            out += juce::String::charToString (p.getAndAdvance());
    }
    return out;
}

// A missing property reads as void, whose conversions give "" and 0.
juce::String text (const Value& o, const char* key)
{
    return o[key].toString();
}

double number (const Value& o, const char* key)
{
    return static_cast<double> (o[key]);
}

/** A whole number of type Int, or 0 when the value is missing or out of Int's range (the
    framework's conversion of such a double is undefined). Text and fractions read as the
    framework reads them: "7" is 7, 2.0 is 2. */
template <typename Int>
Int wholeNumber (const Value& o, const char* key)
{
    const auto& v = o[key];
    const double x = v.isString() ? v.toString().getDoubleValue() : static_cast<double> (v);
    // Both bounds are exact powers of two as doubles; the upper one is just past the range.
    constexpr double lowest = static_cast<double> (std::numeric_limits<Int>::min());
    if (! (x >= lowest && x < -lowest))
        return 0;
    if (v.isInt64())
        return static_cast<Int> (static_cast<juce::int64> (v));
    return static_cast<Int> (x);
}

bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

/** The double nearest to the JSON number between `begin` and `end` (already checked to be one),
    in the C locale; beyond the range of a double it is infinity, below it zero, as the
    framework's reader gives them. The framework's reader itself misreads a number with more than
    about a thousand digits before its point (1 and 1100 zeros read as 1e17), so it is not used. */
double readDecimal (juce::String::CharPointerType begin, juce::String::CharPointerType end)
{
    std::string literal;
    literal.reserve (static_cast<size_t> (end - begin));
    for (auto c = begin; c < end; ++c)
        literal += static_cast<char> (*c);

    static const locale_t cLocale = ::newlocale (LC_ALL_MASK, "C", nullptr);
    return ::strtod_l (literal.c_str(), nullptr, cLocale);
}

// Reads plain JSON into a var tree, refusing what the framework's reader would take in silence:
// a key given twice in one object and a whole number too long for a double to hold exactly.
class StrictReader
{
public:
    explicit StrictReader (const juce::String& source)
        : start (source.getCharPointer()), p (start) {}

    StrictParse read()
    {
        StrictParse out;
        Value value;
        skipBlanks();
        if (parseValue (value, 0))
        {
            skipBlanks();
            if (! p.isEmpty())
                fail (StrictProblem::syntax, "text after the JSON value", p);
        }
        out.problem = problem;
        out.message = message;
        if (problem == StrictProblem::none)
            out.value = value;
        return out;
    }

private:
    using Pointer = juce::String::CharPointerType;

    Pointer start, p;
    StrictProblem problem = StrictProblem::none;
    juce::String message;

    // Records the first problem with its line and column (both from 1); always false.
    bool fail (StrictProblem kind, const juce::String& what, Pointer at)
    {
        int line = 1;
        int column = 1;
        for (auto i = start; i < at && ! i.isEmpty(); ++i)
        {
            ++column;
            if (*i == '\n')
            {
                ++line;
                column = 1;
            }
        }
        problem = kind;
        message = what + " (line " + juce::String (line) + ", column " + juce::String (column) + ")";
        return false;
    }

    void skipBlanks()
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
    }

    bool parseValue (Value& result, int depth)
    {
        const auto c = *p;
        if (c == '{')
            return parseObject (result, depth + 1);
        if (c == '[')
            return parseArray (result, depth + 1);
        if (c == '"')
        {
            juce::String text;
            if (! parseString (text))
                return false;
            result = Value (juce::var (text));
            return true;
        }
        if (c == '-' || isDigit (c))
            return parseNumber (result);
        if (parseWord ("true"))
            result = Value (juce::var (true));
        else if (parseWord ("false"))
            result = Value (juce::var (false));
        else if (parseWord ("null"))
            result = Value();
        else
            return fail (StrictProblem::syntax, p.isEmpty() ? "the text ends where a value should be" : "a value was expected", p);
        return true;
    }

    bool parseWord (const char* word)
    {
        auto q = p;
        for (; *word != 0; ++word, ++q)
            if (*q != static_cast<juce::juce_wchar> (*word))
                return false;
        p = q;
        return true;
    }

    // Every level costs a call, so a hostile file cannot exhaust the stack.
    bool tooDeep (int depth)
    {
        if (depth <= maxDepth)
            return false;
        fail (StrictProblem::syntax, "nested more than " + juce::String (maxDepth) + " levels deep", p);
        return true;
    }

    bool parseObject (Value& result, int depth)
    {
        if (tooDeep (depth))
            return false;

        std::vector<Member> members;
        std::unordered_set<juce::String> names;
        ++p;
        skipBlanks();
        if (*p == '}')
        {
            ++p;
            result = Value::makeObject ({});
            return true;
        }

        for (;;)
        {
            skipBlanks();
            const auto keyAt = p;
            if (p.isEmpty())
                return fail (StrictProblem::syntax, "the text ends inside an object", p);
            if (*p != '"')
                return fail (StrictProblem::syntax, "a key in double quotes was expected", p);
            juce::String key;
            if (! parseString (key))
                return false;
            // No property can have an empty name.
            if (key.isEmpty())
                return fail (StrictProblem::syntax, "an empty key", keyAt);
            if (! names.insert (key).second)
                return fail (StrictProblem::repeatedKey, "key \"" + key + "\" appears twice", keyAt);

            skipBlanks();
            if (*p != ':')
                return fail (StrictProblem::syntax, "':' was expected", p);
            ++p;
            skipBlanks();
            Value value;
            if (! parseValue (value, depth))
                return false;
            members.push_back ({ key, std::move (value) });

            skipBlanks();
            if (*p == ',')
            {
                ++p;
                continue;
            }
            if (*p == '}')
            {
                ++p;
                result = Value::makeObject (std::move (members));
                return true;
            }
            return fail (StrictProblem::syntax, p.isEmpty() ? "the text ends inside an object" : "',' or '}' was expected", p);
        }
    }

    bool parseArray (Value& result, int depth)
    {
        if (tooDeep (depth))
            return false;

        std::vector<Value> items;
        ++p;
        skipBlanks();
        if (*p == ']')
        {
            ++p;
            result = Value::makeArray ({});
            return true;
        }

        for (;;)
        {
            skipBlanks();
            Value value;
            if (! parseValue (value, depth))
                return false;
            items.push_back (std::move (value));

            skipBlanks();
            if (*p == ',')
            {
                ++p;
                continue;
            }
            if (*p == ']')
            {
                ++p;
                result = Value::makeArray (std::move (items));
                return true;
            }
            return fail (StrictProblem::syntax, p.isEmpty() ? "the text ends inside an array" : "',' or ']' was expected", p);
        }
    }

    // Four hex digits of a "\u" escape at p.
    bool readHex (juce::juce_wchar& value, Pointer escapeAt)
    {
        value = 0;
        for (int i = 0; i < 4; ++i, ++p)
        {
            const int h = hexValue (*p);
            if (h < 0)
                return fail (StrictProblem::syntax, "a \\u escape needs four hex digits", escapeAt);
            value = value * 16 + static_cast<juce::juce_wchar> (h);
        }
        return true;
    }

    bool parseEscape (juce::juce_wchar& decoded, Pointer escapeAt)
    {
        const auto e = *p;
        if (e == 0)
            return fail (StrictProblem::syntax, "the string is not closed", escapeAt);
        ++p;
        switch (e)
        {
        case '"':
        case '\\':
        case '/':
            decoded = e;
            return true;
        case 'b':
            decoded = '\b';
            return true;
        case 'f':
            decoded = '\f';
            return true;
        case 'n':
            decoded = '\n';
            return true;
        case 'r':
            decoded = '\r';
            return true;
        case 't':
            decoded = '\t';
            return true;
        case 'u':
            break;
        default:
            return fail (StrictProblem::syntax, "an unknown escape in a string", escapeAt);
        }

        if (! readHex (decoded, escapeAt))
            return false;
        if (decoded >= 0xDC00 && decoded <= 0xDFFF)
            return fail (StrictProblem::syntax, "a lone surrogate \\u escape", escapeAt);
        if (decoded >= 0xD800 && decoded <= 0xDBFF)
        {
            juce::juce_wchar low = 0;
            if (*p != '\\' || p[1] != 'u')
                return fail (StrictProblem::syntax, "a lone surrogate \\u escape", escapeAt);
            p += 2;
            if (! readHex (low, escapeAt))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail (StrictProblem::syntax, "a lone surrogate \\u escape", escapeAt);
            decoded = 0x10000 + ((decoded - 0xD800) << 10) + (low - 0xDC00);
        }
        // The framework's strings end at a zero character.
        if (decoded == 0)
            return fail (StrictProblem::syntax, "\\u0000 in a string", escapeAt);
        return true;
    }

    bool parseString (juce::String& result)
    {
        const auto opening = p;
        ++p;

        // Most strings hold no escape and no control character: they are copied in one piece.
        for (auto q = p;; ++q)
        {
            const auto c = *q;
            if (c == '"')
            {
                result = juce::String (p, q);
                p = q + 1;
                return true;
            }
            if (c == '\\' || c < 0x20)
                break;
        }

        juce::MemoryOutputStream buffer (64);
        for (;;)
        {
            const auto at = p;
            auto c = *p;
            if (c == 0)
                return fail (StrictProblem::syntax, "the string is not closed", opening);
            ++p;
            if (c == '"')
                break;
            if (c < 0x20)
                return fail (StrictProblem::syntax, "a control character in a string", at);
            if (c == '\\' && ! parseEscape (c, at))
                return false;
            buffer.appendUTF8Char (c);
        }
        result = buffer.toUTF8();
        return true;
    }

    bool skipDigits()
    {
        if (! isDigit (*p))
            return fail (StrictProblem::syntax, "a digit was expected", p);
        while (isDigit (*p))
            ++p;
        return true;
    }

    bool parseNumber (Value& result)
    {
        const auto begin = p;
        const bool negative = *p == '-';
        if (negative)
            ++p;
        const auto digits = p;
        if (*p == '0' && isDigit (p[1]))
            return fail (StrictProblem::syntax, "a number with a leading zero", begin);
        if (! skipDigits())
            return false;

        bool whole = true;
        if (*p == '.')
        {
            whole = false;
            ++p;
            if (! skipDigits())
                return false;
        }
        if (*p == 'e' || *p == 'E')
        {
            whole = false;
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
            const auto exponent = p;
            if (! skipDigits())
                return false;
            // The framework reads the exponent into an int.
            if (p - exponent > maxExponentDigits)
                return fail (StrictProblem::syntax, "an exponent of more than " + juce::String (maxExponentDigits) + " digits",
                             begin);
        }

        if (! whole)
        {
            result = Value (juce::var (readDecimal (begin, p)));
            return true;
        }

        // Up to 2^53 a double holds every whole number; the framework wraps longer literals
        // around 64 bits, so they are refused rather than read as some other number.
        constexpr juce::int64 exactLimit = juce::int64 (1) << 53;
        juce::int64 magnitude = 0;
        for (auto d = digits; d < p; ++d)
        {
            magnitude = magnitude * 10 + static_cast<juce::int64> (*d - '0');
            if (magnitude > exactLimit)
                return fail (StrictProblem::inexactNumber,
                             "the whole number " + juce::String (begin, p) + " is too large to be held exactly (the limit is "
                                 + juce::String (exactLimit) + ")",
                             begin);
        }

        const auto value = negative ? -magnitude : magnitude;
        result = Value (magnitude < (juce::int64 (1) << 31) ? juce::var (static_cast<int> (value)) : juce::var (value));
        return true;
    }
};

// Reads JSON with the framework's grammar and messages (juce::JSON::parse): strings in single
// or double quotes, any escaped character standing for itself, text after the first object or
// array ignored, a key given twice keeping its first place and its last value. It builds Values,
// whose objects find a repeated key through a hash table rather than by comparing it with
// every earlier key.
class LenientReader
{
public:
    explicit LenientReader (juce::String::CharPointerType text)
        : start (text), at (text) {}

    juce::Result read (Value& result)
    {
        try
        {
            result = parseObjectOrArray();
        }
        catch (const Failure& failure)
        {
            result = Value();
            return juce::Result::fail (juce::String (failure.line) + ":" + juce::String (failure.column)
                                       + ": error: " + failure.message);
        }
        return juce::Result::ok();
    }

private:
    using Pointer = juce::String::CharPointerType;

    struct Failure
    {
        juce::String message;
        int line = 1, column = 1;
    };

    Pointer start, at;

    [[noreturn]] void fail (const juce::String& message, Pointer location)
    {
        Failure failure { message };
        for (auto i = start; i < location && ! i.isEmpty(); ++i)
        {
            ++failure.column;
            if (*i == '\n')
            {
                failure.column = 1;
                ++failure.line;
            }
        }
        throw failure;
    }

    void skipWhitespace() { at = at.findEndOfWhitespace(); }
    juce::juce_wchar peek() const { return *at; }

    // Never steps past the end of the text: at its end it gives 0 and stays there.
    juce::juce_wchar next()
    {
        return at.isEmpty() ? 0 : at.getAndAdvance();
    }

    bool matchIf (char c)
    {
        if (peek() != (juce::juce_wchar) c)
            return false;
        ++at;
        return true;
    }

    bool matchString (const char* text)
    {
        while (*text != 0)
            if (! matchIf (*text++))
                return false;
        return true;
    }

    Value parseObjectOrArray()
    {
        skipWhitespace();
        if (matchIf ('{'))
            return parseObject();
        if (matchIf ('['))
            return parseArray();
        if (! at.isEmpty())
            fail ("Expected '{' or '['", at);
        return {};
    }

    juce::String parseString (juce::juce_wchar quote)
    {
        // Most strings hold no escape: they are copied from the text in one piece.
        for (auto q = at;; ++q)
        {
            const auto c = *q;
            if (c == quote)
            {
                juce::String plain (at, q);
                at = q + 1;
                return plain;
            }
            if (c == '\\' || c == 0)
                break;
        }

        juce::MemoryOutputStream buffer (256);
        for (;;)
        {
            auto c = next();
            if (c == quote)
                break;

            if (c == '\\')
            {
                const auto escapeAt = at;
                c = next();
                switch (c)
                {
                case 'a':
                    c = '\a';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'u':
                    c = 0;
                    for (int i = 0; i < 4; ++i)
                    {
                        const auto digit = juce::CharacterFunctions::getHexDigitValue (next());
                        if (digit < 0)
                            fail ("Syntax error in unicode escape sequence", escapeAt);
                        c = (juce::juce_wchar) ((c << 4) + static_cast<juce::juce_wchar> (digit));
                    }
                    break;
                default: // any other character stands for itself
                    break;
                }
            }

            if (c == 0)
                fail ("Unexpected EOF in string constant", at);
            buffer.appendUTF8Char (c);
        }
        return buffer.toUTF8();
    }

    Value parseAny()
    {
        skipWhitespace();
        const auto originalLocation = at;
        switch (next())
        {
        case '{':
            return parseObject();
        case '[':
            return parseArray();
        case '"':
            return Value (juce::var (parseString ('"')));
        case '\'':
            return Value (juce::var (parseString ('\'')));
        case '-':
            skipWhitespace();
            return parseNumber (true);
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            at = originalLocation;
            return parseNumber (false);
        case 't':
            if (matchString ("rue"))
                return Value (juce::var (true));
            break;
        case 'f':
            if (matchString ("alse"))
                return Value (juce::var (false));
            break;
        case 'n':
            if (matchString ("ull"))
                return {};
            break;
        default:
            break;
        }
        fail ("Syntax error", originalLocation);
    }

    Value parseNumber (bool negative)
    {
        const auto originalPos = at;
        const auto first = next();
        if (! isDigit (first))
            fail ("Syntax error in number", originalPos);

        // At most maxWholeDigits digits reach here, so the value cannot overflow.
        juce::int64 whole = first - '0';
        for (;;)
        {
            const auto lastPos = at;
            const auto c = next();
            if (isDigit (c))
            {
                whole = whole * 10 + (c - '0');
                continue;
            }
            if (c == 'e' || c == 'E' || c == '.')
            {
                at = originalPos;
                const auto asDouble = juce::CharacterFunctions::readDoubleValue (at);
                return Value (juce::var (negative ? -asDouble : asDouble));
            }
            if (juce::CharacterFunctions::isWhitespace (c) || c == ',' || c == '}' || c == ']' || c == 0)
            {
                at = lastPos;
                break;
            }
            fail ("Syntax error in number", lastPos);
        }

        const auto value = negative ? -whole : whole;
        return Value ((whole >> 31) != 0 ? juce::var (value) : juce::var ((int) value));
    }

    Value parseObject()
    {
        std::vector<Member> members;
        std::unordered_map<juce::String, size_t> places;
        const auto startOfObject = at;

        for (;;)
        {
            skipWhitespace();
            auto errorLocation = at;
            const auto c = next();
            if (c == '}')
                break;
            if (c == 0)
                fail ("Unexpected EOF in object declaration", startOfObject);
            if (c != '"')
                fail ("Expected a property name in double-quotes", errorLocation);

            errorLocation = at;
            auto name = parseString ('"');
            if (name.isEmpty())
                fail ("Invalid property name", errorLocation);

            skipWhitespace();
            errorLocation = at;
            if (next() != ':')
                fail ("Expected ':'", errorLocation);

            auto value = parseAny();
            const auto [place, added] = places.emplace (name, members.size());
            if (added)
                members.push_back ({ std::move (name), std::move (value) });
            else
                members[place->second].value = std::move (value);

            skipWhitespace();
            if (matchIf (','))
                continue;
            if (matchIf ('}'))
                break;
            fail ("Expected ',' or '}'", at);
        }
        return Value::makeObject (std::move (members));
    }

    Value parseArray()
    {
        std::vector<Value> items;
        const auto startOfArray = at;

        for (;;)
        {
            skipWhitespace();
            if (matchIf (']'))
                break;
            if (at.isEmpty())
                fail ("Unexpected EOF in array declaration", startOfArray);

            items.push_back (parseAny());
            skipWhitespace();
            if (matchIf (','))
                continue;
            if (matchIf (']'))
                break;
            fail ("Expected ',' or ']'", at);
        }
        return Value::makeArray (std::move (items));
    }
};

} // namespace

namespace
{

// The metadata of a record as the framework's writer writes an object holding those pairs in
// that order, written straight from the table: building the object would compare every key
// with each earlier one, which takes minutes for a record read with hundreds of thousands.
class MetadataText final : public juce::DynamicObject
{
public:
    explicit MetadataText (const juce::StringPairArray& table)
        : pairs (table) {}

    void writeAsJSON (juce::OutputStream& out, int indentLevel, bool allOnOneLine, int maximumDecimalPlaces) override
    {
        constexpr int indentSize = 2; // the framework writer's indent
        const auto spaces = [&out] (int count) { out << juce::String::repeatedString (" ", count); };
        out << '{';
        if (! allOnOneLine)
            out << juce::newLine;
        const int count = pairs.size();
        for (int i = 0; i < count; ++i)
        {
            if (! allOnOneLine)
                spaces (indentLevel + indentSize);
            juce::JSON::writeToStream (out, pairs.getAllKeys()[i], true, maximumDecimalPlaces);
            out << ": ";
            juce::JSON::writeToStream (out, pairs.getAllValues()[i], true, maximumDecimalPlaces);
            if (i < count - 1)
            {
                if (allOnOneLine)
                    out << ", ";
                else
                    out << ',' << juce::newLine;
            }
            else if (! allOnOneLine)
                out << juce::newLine;
        }
        if (! allOnOneLine)
            spaces (indentLevel);
        out << '}';
    }

private:
    juce::StringPairArray pairs;
};

/** toVar, with the metadata as an object only for writing when `forWriting` is set. */
juce::var recordToVar (const TrackRecord& r, bool forWriting)
{
    auto root = makeObject();
    root->setProperty ("file", fileToVar (r.file));

    if (forWriting)
    {
        root->setProperty ("metadata", new MetadataText (r.metadata));
    }
    else
    {
        auto meta = makeObject();
        for (int i = 0; i < r.metadata.size(); ++i)
            meta->setProperty (r.metadata.getAllKeys()[i], r.metadata.getAllValues()[i]);
        root->setProperty ("metadata", meta.get());
    }

    juce::Array<juce::var> ms;
    for (auto& m : r.measurements)
    {
        auto o = makeObject();
        o->setProperty ("id", m.id);
        o->setProperty ("value", m.value);
        o->setProperty ("unit", m.unit);
        o->setProperty ("status", toString (m.status));
        ms.add (o.get());
    }
    root->setProperty ("measurements", ms);

    juce::Array<juce::var> is;
    for (auto& i : r.issues)
    {
        auto o = makeObject();
        o->setProperty ("type", toString (i.type));
        o->setProperty ("start_sec", i.startSec);
        o->setProperty ("end_sec", i.endSec);
        o->setProperty ("severity", toString (i.severity));
        o->setProperty ("confidence", static_cast<double> (i.confidence));
        o->setProperty ("note", i.note);
        is.add (o.get());
    }
    root->setProperty ("issues", is);

    root->setProperty ("verdict", toString (r.verdict));
    root->setProperty ("notes", r.notes);
    return root.get();
}

} // namespace

juce::var toVar (const TrackRecord& r)
{
    return recordToVar (r, false);
}

namespace
{

/** Calls `visit` with every character of `text` that lies outside a string, in order, until it
    returns false. The framework's reader also takes strings in single quotes; a string ends only
    at the quote that opened it, and an escaped character never ends it. */
template <typename Visit>
void forEachOutsideStrings (const juce::String& text, Visit&& visit)
{
    juce::juce_wchar quote = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (c == '\\')
            {
                ++p;
                if (p.isEmpty())
                    return;
            }
            else if (c == quote)
            {
                quote = 0;
            }
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (! visit (c))
            return;
    }
}

} // namespace

bool nestsAtMost (const juce::String& text, int depth)
{
    int level = 0;
    bool within = true;
    forEachOutsideStrings (text, [&] (juce::juce_wchar c) {
        if (c == '[' || c == '{')
            within = ++level <= depth;
        else if ((c == ']' || c == '}') && level > 0)
            --level;
        return within;
    });
    return within;
}

bool numbersFit (const juce::String& text)
{
    // The framework reads a number's whole part into a 64-bit integer before it looks for a
    // point, and an exponent into an int: too many digits in either would overflow. The digits
    // after a point are read as text and may run on.
    enum class Part
    {
        whole,
        fraction,
        exponent
    };
    Part part = Part::whole;
    int run = 0;
    bool fits = true;
    juce::juce_wchar before = 0;
    forEachOutsideStrings (text, [&] (juce::juce_wchar c) {
        if (juce::CharacterFunctions::isDigit (c))
        {
            if (run == 0 && part == Part::exponent && before != 'e' && before != 'E' && before != '+' && before != '-')
                part = Part::whole;
            ++run;
            fits = part == Part::fraction || run <= (part == Part::whole ? maxWholeDigits : maxExponentDigits);
        }
        else
        {
            if (c == '.' && run > 0 && part == Part::whole)
                part = Part::fraction;
            else if ((c == 'e' || c == 'E') && (run > 0 || before == '.'))
                part = Part::exponent;
            else if (! ((c == '+' || c == '-') && (before == 'e' || before == 'E')))
                part = Part::whole;
            run = 0;
        }
        before = c;
        return fits;
    });
    return fits;
}

juce::Result read (const juce::String& text, Value& result)
{
    result = Value();
    if (! nestsAtMost (text, maxDepth))
        return juce::Result::fail ("JSON nested more than " + juce::String (maxDepth) + " levels deep");
    if (! numbersFit (text))
        return juce::Result::fail ("a number in the JSON has more than " + juce::String (maxWholeDigits)
                                   + " digits before its point, or more than " + juce::String (maxExponentDigits)
                                   + " in its exponent");
    const auto joined = joinEscapedSurrogates (text);
    return LenientReader (joined.getCharPointer()).read (result);
}

Value read (const juce::String& text)
{
    Value result;
    read (text, result);
    return result;
}

juce::Result parse (const juce::String& text, juce::var& result)
{
    Value value;
    const auto outcome = read (text, value);
    result = value.toVar();
    return outcome;
}

StrictParse parseStrict (const juce::String& text)
{
    return StrictReader (text).read();
}

juce::String kindInPlaceOfText (const juce::var& value)
{
    // An array counts as an object to the framework's var: ask for it first.
    if (value.isArray())
        return "a list";
    if (value.isObject())
        return "an object";
    return {};
}

juce::String kindInPlaceOfText (const Value& value)
{
    if (value.isArray())
        return "a list";
    if (value.isObject())
        return "an object";
    return {};
}

juce::var parse (const juce::String& text)
{
    juce::var result;
    return parse (text, result).wasOk() ? result : juce::var();
}

juce::String toString (const TrackRecord& record, bool pretty)
{
    return juce::JSON::toString (recordToVar (record, true), ! pretty, 15);
}

TrackRecord fromValue (const Value& value)
{
    TrackRecord r;
    // A list counts as an object here, as it always has: its keys are all missing.
    const auto isObjectOrList = [] (const Value& v) { return v.isObject() || v.isArray(); };
    if (! isObjectOrList (value))
        return r;

    const auto& file = value["file"];
    if (isObjectOrList (file))
    {
        r.file.path = text (file, "path");
        r.file.sizeBytes = wholeNumber<juce::int64> (file, "size_bytes");
        r.file.container = text (file, "container");
        r.file.codec = text (file, "codec");
        r.file.sampleRate = number (file, "sample_rate");
        r.file.bitDepthDeclared = wholeNumber<int> (file, "bit_depth_declared");
        r.file.numChannels = wholeNumber<int> (file, "num_channels");
        r.file.lengthSamples = wholeNumber<juce::int64> (file, "length_samples");
        r.file.durationSec = number (file, "duration_sec");
        r.file.sha256 = text (file, "sha256");
        r.file.md5Pcm = text (file, "md5_pcm");
    }

    if (const auto* meta = value["metadata"].getMembers())
    {
        // The table ignores case, and setting keys one by one compares each with every earlier
        // one: keys equal but for case are merged here in file order (the first spelling with
        // the last value), as setting them would merge them.
        juce::StringArray keys, values;
        std::unordered_map<juce::String, int> places;
        keys.ensureStorageAllocated ((int) meta->size());
        values.ensureStorageAllocated ((int) meta->size());
        for (const auto& member : *meta)
        {
            const auto [place, added] = places.emplace (member.name.toLowerCase(), keys.size());
            if (added)
            {
                keys.add (member.name);
                values.add (member.value.toString());
            }
            else
            {
                values.set (place->second, member.value.toString());
            }
        }

        // The keys are distinct now, so they are appended to the (new, empty) table in their
        // order without its search. The table's two lists are its whole state; the record owns
        // the table, so changing them through their const views is well defined.
        jassert (r.metadata.size() == 0);
        const_cast<juce::StringArray&> (r.metadata.getAllKeys()).addArray (keys);
        const_cast<juce::StringArray&> (r.metadata.getAllValues()).addArray (values);
    }

    if (auto* ms = value["measurements"].getArray())
    {
        for (auto& e : *ms)
        {
            if (! isObjectOrList (e))
                continue;
            Measurement m;
            m.id = text (e, "id");
            m.value = number (e, "value");
            m.unit = text (e, "unit");
            m.status = statusFromText (text (e, "status"));
            r.measurements.push_back (m);
        }
    }

    if (auto* is = value["issues"].getArray())
    {
        for (auto& e : *is)
        {
            if (! isObjectOrList (e))
                continue;
            Issue i;
            i.type = issueTypeFromText (text (e, "type"));
            i.startSec = number (e, "start_sec");
            i.endSec = number (e, "end_sec");
            i.severity = severityFromText (text (e, "severity"));
            i.confidence = static_cast<float> (number (e, "confidence"));
            i.note = text (e, "note");
            r.issues.push_back (i);
        }
    }

    r.verdict = verdictFromText (text (value, "verdict"));
    r.notes = text (value, "notes");
    return r;
}

TrackRecord fromVar (const juce::var& value)
{
    return fromValue (Value::fromVar (value));
}

} // namespace kst::json
