#include "model/Json.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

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
juce::String text (const juce::var& o, const char* key)
{
    return o.getProperty (key, {}).toString();
}

double number (const juce::var& o, const char* key)
{
    return static_cast<double> (o.getProperty (key, {}));
}

/** A whole number of type Int, or 0 when the value is missing or out of Int's range (the
    framework's conversion of such a double is undefined). Text and fractions read as the
    framework reads them: "7" is 7, 2.0 is 2. */
template <typename Int>
Int wholeNumber (const juce::var& o, const char* key)
{
    const auto& v = o.getProperty (key, {});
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
        juce::var value;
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

    bool parseValue (juce::var& result, int depth)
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
            result = text;
            return true;
        }
        if (c == '-' || isDigit (c))
            return parseNumber (result);
        if (parseWord ("true"))
            result = true;
        else if (parseWord ("false"))
            result = false;
        else if (parseWord ("null"))
            result = juce::var();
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

    bool parseObject (juce::var& result, int depth)
    {
        if (tooDeep (depth))
            return false;

        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        ++p;
        skipBlanks();
        if (*p == '}')
        {
            ++p;
            result = object.get();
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
            if (object->hasProperty (key))
                return fail (StrictProblem::repeatedKey, "key \"" + key + "\" appears twice", keyAt);

            skipBlanks();
            if (*p != ':')
                return fail (StrictProblem::syntax, "':' was expected", p);
            ++p;
            skipBlanks();
            juce::var value;
            if (! parseValue (value, depth))
                return false;
            object->setProperty (key, value);

            skipBlanks();
            if (*p == ',')
            {
                ++p;
                continue;
            }
            if (*p == '}')
            {
                ++p;
                result = object.get();
                return true;
            }
            return fail (StrictProblem::syntax, p.isEmpty() ? "the text ends inside an object" : "',' or '}' was expected", p);
        }
    }

    bool parseArray (juce::var& result, int depth)
    {
        if (tooDeep (depth))
            return false;

        juce::Array<juce::var> items;
        ++p;
        skipBlanks();
        if (*p == ']')
        {
            ++p;
            result = items;
            return true;
        }

        for (;;)
        {
            skipBlanks();
            juce::var value;
            if (! parseValue (value, depth))
                return false;
            items.add (value);

            skipBlanks();
            if (*p == ',')
            {
                ++p;
                continue;
            }
            if (*p == ']')
            {
                ++p;
                result = items;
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

    bool parseNumber (juce::var& result)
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
            result = readDecimal (begin, p);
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
        result = magnitude < (juce::int64 (1) << 31) ? juce::var (static_cast<int> (value)) : juce::var (value);
        return true;
    }
};

} // namespace

juce::var toVar (const TrackRecord& r)
{
    auto root = makeObject();
    root->setProperty ("file", fileToVar (r.file));

    auto meta = makeObject();
    for (int i = 0; i < r.metadata.size(); ++i)
        meta->setProperty (r.metadata.getAllKeys()[i], r.metadata.getAllValues()[i]);
    root->setProperty ("metadata", meta.get());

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

juce::Result parse (const juce::String& text, juce::var& result)
{
    if (! nestsAtMost (text, maxDepth))
    {
        result = juce::var();
        return juce::Result::fail ("JSON nested more than " + juce::String (maxDepth) + " levels deep");
    }
    if (! numbersFit (text))
    {
        result = juce::var();
        return juce::Result::fail ("a number in the JSON has more than " + juce::String (maxWholeDigits)
                                   + " digits before its point, or more than " + juce::String (maxExponentDigits)
                                   + " in its exponent");
    }
    return juce::JSON::parse (joinEscapedSurrogates (text), result);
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

juce::var parse (const juce::String& text)
{
    juce::var result;
    return parse (text, result).wasOk() ? result : juce::var();
}

juce::String toString (const TrackRecord& record, bool pretty)
{
    return juce::JSON::toString (toVar (record), ! pretty, 15);
}

TrackRecord fromVar (const juce::var& value)
{
    TrackRecord r;
    if (! value.isObject())
        return r;

    const auto& file = value["file"];
    if (file.isObject())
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

    if (auto* meta = value["metadata"].getDynamicObject())
        for (auto& p : meta->getProperties())
            r.metadata.set (p.name.toString(), p.value.toString());

    if (auto* ms = value["measurements"].getArray())
    {
        for (auto& e : *ms)
        {
            if (! e.isObject())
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
            if (! e.isObject())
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

} // namespace kst::json
