#include "model/Json.h"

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

bool nestsAtMost (const juce::String& text, int depth)
{
    int level = 0;
    // The framework's reader also takes strings in single quotes; a string ends only at the
    // quote that opened it.
    juce::juce_wchar quote = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (c == '\\')
            {
                // The escaped character never ends the string.
                ++p;
                if (p.isEmpty())
                    break;
            }
            else if (c == quote)
            {
                quote = 0;
            }
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++level > depth)
                return false;
        }
        else if ((c == ']' || c == '}') && level > 0)
            --level;
    }
    return true;
}

juce::Result parse (const juce::String& text, juce::var& result)
{
    if (! nestsAtMost (text, maxDepth))
    {
        result = juce::var();
        return juce::Result::fail ("JSON nested more than " + juce::String (maxDepth) + " levels deep");
    }
    return juce::JSON::parse (joinEscapedSurrogates (text), result);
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
        r.file.sizeBytes = static_cast<juce::int64> (file.getProperty ("size_bytes", {}));
        r.file.container = text (file, "container");
        r.file.codec = text (file, "codec");
        r.file.sampleRate = number (file, "sample_rate");
        r.file.bitDepthDeclared = static_cast<int> (file.getProperty ("bit_depth_declared", {}));
        r.file.numChannels = static_cast<int> (file.getProperty ("num_channels", {}));
        r.file.lengthSamples = static_cast<juce::int64> (file.getProperty ("length_samples", {}));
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
