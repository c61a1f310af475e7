// libFuzzer target for the JSON readers: every input is read, as the program reads its files, as
// a delivery profile (the strict reader and the profile folder scan), as the branding settings,
// as a session file, as record JSON (the history's form), as a file of waiting verdicts (the
// history's keep file) and as the platform and vinyl tables. A session that reads must read
// back the same from what it writes.
//
// Reading must take time in proportion to the size of the file, up to the largest file the
// program reads (16 MB): by default every input may grow to that size and one that takes
// longer than `timeoutSeconds` is a failure (both can be set on the command line as usual).
// So that a small input can stand for a large file, an input that begins with the byte 0xFF
// is a pattern: three bytes of repeat count (big-endian), then a prefix, a unit and a suffix
// separated by 0x01 bytes; the file is the prefix, the unit repeated (each '#' in it replaced
// by the repetition's number, so keys differ) and the suffix, cut at the size limit.
// Run:  build-fuzz/tests/fuzz/fuzz_json_readers -max_total_time=600 -dict=tests/fuzz/json.dict \
//           tests/fuzz/corpus/fuzz_json_readers

#include "app/HistoryBacklog.h"
#include "app/ProfileCatalog.h"
#include "model/Json.h"
#include "model/Platforms.h"
#include "model/SessionFile.h"
#include "model/SpecProfile.h"
#include "model/TextFile.h"
#include "model/VinylPlan.h"
#include "ui/AppSettings.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{

juce::File scratch;

/** The largest file any of these readers takes (sessions and keep files). */
constexpr size_t maxInputBytes = 16 * 1024 * 1024;
constexpr int timeoutSeconds = 25;

/** The file an input stands for: the input itself, or the text its pattern expands to. */
std::string fileBytes (const uint8_t* data, size_t size)
{
    if (size < 4 || data[0] != 0xFF)
        return { reinterpret_cast<const char*> (data), size };

    const size_t count = (size_t) data[1] << 16 | (size_t) data[2] << 8 | data[3];
    const std::string rest (reinterpret_cast<const char*> (data) + 4, size - 4);
    const auto first = rest.find ('\x01');
    const auto second = first == std::string::npos ? std::string::npos : rest.find ('\x01', first + 1);
    if (second == std::string::npos)
        return rest;

    const auto prefix = rest.substr (0, first);
    const auto unit = rest.substr (first + 1, second - first - 1);
    const auto suffix = rest.substr (second + 1);
    std::string out = prefix;
    for (size_t i = 0; i < count && out.size() < maxInputBytes; ++i)
        for (const char c : unit)
            if (c == '#')
                out += std::to_string (i);
            else
                out += c;
    out += suffix;
    if (out.size() > maxInputBytes)
        out.resize (maxInputBytes);
    return out;
}

bool writeBytes (const juce::File& file, const uint8_t* data, size_t size)
{
    // Plain stdio: the framework's file stream syncs to disk on every close.
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (data), (std::streamsize) size);
    return static_cast<bool> (out);
}

juce::File profileFolder()
{
    return scratch.getChildFile ("profiles");
}
juce::File settingsFile()
{
    return scratch.getChildFile ("config/Kestrova/settings.json");
}

void readAsRecords (const juce::String& text)
{
    kst::json::Value value;
    if (kst::json::read (text, value).failed())
        return;
    if (const auto* items = value.getArray())
    {
        for (const auto& item : *items)
        {
            kst::json::fromValue (item);
            kst::json::fromValue (item["record"]);
        }
        return;
    }
    const auto record = kst::json::fromValue (value);
    kst::json::toString (record, false);
}

void readAsSession (const juce::String& text)
{
    bool ok = false;
    const auto session = kst::SessionFile::fromJson (text, ok);
    if (! ok)
        return;
    for (const auto& written : { session.toJson(), session.toCompactJson() })
    {
        bool again = false;
        const auto back = kst::SessionFile::fromJson (written, again);
        if (! again || back.profile != session.profile || back.files != session.files)
            std::abort();
    }
}

/** libFuzzer's own options for this target, placed before those given on the command line,
    which take precedence. */
void addDefaultOptions (int* argc, char*** argv)
{
    static std::vector<std::string> defaults { "-max_len=" + std::to_string (maxInputBytes),
                                               "-timeout=" + std::to_string (timeoutSeconds) };
    static std::vector<char*> args;
    args.push_back ((*argv)[0]);
    for (auto& option : defaults)
        args.push_back (option.data());
    for (int i = 1; i < *argc; ++i)
        args.push_back ((*argv)[i]);
    args.push_back (nullptr);
    *argc = (int) args.size() - 1;
    *argv = args.data();
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    addDefaultOptions (argc, argv);

    // Settings are read from the program folder: this process gets one of its own, so no run
    // ever reads or writes the real one (and -jobs/-workers processes keep apart).
    scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("kst_fuzz_json_" + juce::String ((int) getpid()));
    scratch.deleteRecursively();
    for (const char* sub : { "home", "config/Kestrova", "data", "profiles", "history", "tables" })
        scratch.getChildFile (sub).createDirectory();
    setenv ("HOME", scratch.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", scratch.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", scratch.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    std::atexit ([] { scratch.deleteRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* input, size_t inputSize)
{
    const auto bytes = fileBytes (input, inputSize);
    const auto* data = reinterpret_cast<const uint8_t*> (bytes.data());
    const auto size = bytes.size();

    const auto profileFile = profileFolder().getChildFile ("profile.json");
    const auto platformFile = scratch.getChildFile ("tables/platforms.json");
    const auto vinylFile = scratch.getChildFile ("tables/vinyl.json");
    const auto keepFile = kst::ui::HistoryBacklog::keepFileBeside (scratch.getChildFile ("history/history.sqlite"));
    for (const auto& file : { profileFile, settingsFile(), platformFile, vinylFile, keepFile })
        if (! writeBytes (file, data, size))
            return 0;

    // The text as every reader of the program gets it from a file.
    juce::String text;
    if (kst::readTextFile (profileFile, kst::maxStateFileBytes, text))
    {
        kst::SpecProfile profile;
        kst::SpecProfile::readStrict (text, profile);
        kst::json::parseStrict (text);
        readAsSession (text);
        readAsRecords (text);
    }

    kst::ui::ProfileCatalog::scan (profileFolder());
    kst::SpecProfile::fromFile (profileFile);
    kst::ui::AppSettings::load();
    kst::Platforms::fromFile (platformFile);
    kst::VinylSpec::fromFile (vinylFile);
    // A backlog reads its own keep file (and those of ended runs beside it) when it is made.
    kst::ui::HistoryBacklog backlog (keepFile);
    return 0;
}
