// Reading JSON files with very many keys: a session file, a delivery profile (read strictly),
// a record JSON with many metadata keys, the platform and vinyl tables, each from 25,000 keys
// doubling up to the size limit the program reads such a file to, in milliseconds of processor
// time. Goal: time in
// proportion to the size, so doubling the keys about doubles the time (the ratio column stays
// near 2), and a 16 MB session reads in well under a second. The framework's own reader
// (juce::JSON::parse), which compares each new key with every earlier one, is timed beside it
// on the smaller sizes.

#include "model/Json.h"
#include "model/Platforms.h"
#include "model/SessionFile.h"
#include "model/SpecProfile.h"
#include "model/VinylPlan.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>

namespace
{

/** `count` members "k0": 0, "k1": 1, ... with a comma after each. */
juce::String unknownKeys (int count)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < count; ++i)
        out << "\"unknown_key_" << i << "\": " << i << ", ";
    return out.toString();
}

juce::String sessionText (int keys)
{
    return "{" + unknownKeys (keys) + "\"version\": 1, \"profile\": \"digital-delivery\", \"files\": [\"/m/a.wav\"]}";
}

juce::String profileText (int keys)
{
    return "{" + unknownKeys (keys) + "\"name\": \"P\", \"id\": \"p\", \"rules\": {\"lufs_i\": {\"max\": -9}}}";
}

juce::String recordText (int keys)
{
    juce::MemoryOutputStream out;
    out << "{\"file\": {\"path\": \"/m/a.wav\"}, \"metadata\": {";
    for (int i = 0; i < keys; ++i)
        out << (i > 0 ? ", " : "") << "\"info.K" << i << "\": \"v\"";
    out << "}, \"verdict\": \"pass\"}";
    return out.toString();
}

juce::String vinylText (int keys)
{
    juce::MemoryOutputStream out;
    out << "{\"capacities\": {";
    for (int i = 0; i < keys; ++i)
        out << (i > 0 ? ", " : "") << "\"" << i << "_33\": {\"optimal\": 1, \"max\": 2}";
    out << "}}";
    return out.toString();
}

double cpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

/** The best of `repeats` runs in processor time (this process's), so that other work on the
    machine does not count. */
double bestMs (const std::function<void()>& run, int repeats)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < repeats; ++i)
    {
        const auto start = cpuMs();
        run();
        best = std::min (best, cpuMs() - start);
    }
    return best;
}

struct Shape
{
    const char* name;
    double limitMb; // the size limit the program reads such a file up to
    std::function<juce::String (int)> make;
    std::function<void (const juce::String&)> read;
};

} // namespace

int main()
{
    const juce::File scratch = juce::File::createTempFile ("json-bench");
    const Shape shapes[] = {
        { "session", 16.0, sessionText,
          [] (const juce::String& text) {
              bool ok = false;
              kst::SessionFile::fromJson (text, ok);
              if (! ok)
                  std::printf ("  (the session did not read)\n");
          } },
        { "profile (strict)", 4.0, profileText,
          [] (const juce::String& text) {
              kst::SpecProfile profile;
              if (kst::SpecProfile::readStrict (text, profile).isNotEmpty() || profile.rules.size() != 1)
                  std::printf ("  (the profile did not read)\n");
          } },
        { "record metadata", 16.0, recordText,
          [] (const juce::String& text) {
              const auto record = kst::json::fromValue (kst::json::read (text));
              if (record.metadata.size() == 0)
                  std::printf ("  (the record did not read)\n");
          } },
        { "platform table", 4.0, sessionText,
          [&scratch] (const juce::String& text) {
              scratch.replaceWithText (text);
              kst::Platforms::fromFile (scratch);
          } },
        { "vinyl table", 4.0, vinylText,
          [&scratch] (const juce::String& text) {
              scratch.replaceWithText (text);
              kst::VinylSpec::fromFile (scratch);
          } },
    };

    std::printf ("%-18s %10s %9s %12s %7s %16s\n", "file", "keys", "MB", "ms", "ratio", "framework ms");
    for (const auto& shape : shapes)
    {
        double previous = 0.0;
        for (int keys = 25000; keys <= 1600000; keys *= 2)
        {
            const auto text = shape.make (keys);
            const auto mb = (double) text.getNumBytesAsUTF8() / (1024.0 * 1024.0);
            if (mb > shape.limitMb)
                break;
            const auto ms = bestMs ([&] { shape.read (text); }, keys <= 200000 ? 3 : 1);

            // The framework's reader only where it ends within seconds.
            juce::String framework = "-";
            if (keys <= 50000)
                framework = juce::String (bestMs ([&] { juce::JSON::parse (text); }, 1), 1);

            std::printf ("%-18s %10d %9.2f %12.1f %7s %16s\n", shape.name, keys, mb, ms,
                         previous > 0.0 ? juce::String (ms / previous, 2).toRawUTF8() : "-", framework.toRawUTF8());
            previous = ms;
        }
    }
    scratch.deleteFile();
    return 0;
}
