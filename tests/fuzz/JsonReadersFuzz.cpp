// libFuzzer target for the JSON readers: every input is read, as the program reads its files, as
// a delivery profile (the strict reader and the profile folder scan), as the branding settings,
// as a session file and as record JSON (the history's form). A session that reads must read
// back the same from what it writes.
// Run:  build-fuzz/tests/fuzz/fuzz_json_readers -max_total_time=600 -dict=tests/fuzz/json.dict \
//           tests/fuzz/corpus/fuzz_json_readers

#include "app/ProfileCatalog.h"
#include "model/Json.h"
#include "model/SessionFile.h"
#include "model/SpecProfile.h"
#include "model/TextFile.h"
#include "ui/AppSettings.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace
{

juce::File scratch;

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
    juce::var value;
    if (kst::json::parse (text, value).failed())
        return;
    if (auto* items = value.getArray())
    {
        for (const auto& item : *items)
        {
            kst::json::fromVar (item);
            kst::json::fromVar (item.getProperty ("record", {}));
        }
        return;
    }
    const auto record = kst::json::fromVar (value);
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

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Settings are read from the program folder: this process gets one of its own, so no run
    // ever reads or writes the real one (and -jobs/-workers processes keep apart).
    scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("kst_fuzz_json_" + juce::String ((int) getpid()));
    scratch.deleteRecursively();
    for (const char* sub : { "home", "config/Kestrova", "data", "profiles" })
        scratch.getChildFile (sub).createDirectory();
    setenv ("HOME", scratch.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", scratch.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", scratch.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    std::atexit ([] { scratch.deleteRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto profileFile = profileFolder().getChildFile ("profile.json");
    if (! writeBytes (profileFile, data, size) || ! writeBytes (settingsFile(), data, size))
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
    return 0;
}
