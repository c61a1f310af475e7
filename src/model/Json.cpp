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
    if (s == "pass") return Status::pass;
    if (s == "warn") return Status::warn;
    if (s == "fail") return Status::fail;
    return Status::none;
}

Severity severityFromText (const juce::String& s)
{
    if (s == "warning")  return Severity::warning;
    if (s == "critical") return Severity::critical;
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
