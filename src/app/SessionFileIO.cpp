#include "app/SessionFileIO.h"

#include "app/SessionRules.h"
#include "io/TextFile.h"

namespace kst::ui::sessionio
{

bool read (const juce::File& file, SessionFile& out)
{
    out = {};

    juce::String text;
    if (! readTextFile (file, sessionrules::maxSessionFileBytes, text))
        return false;

    bool ok = false;
    auto parsed = SessionFile::fromJson (text, ok);
    if (! ok)
        return false;

    out = std::move (parsed);
    return true;
}

bool writeReplacing (const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return false;

        const auto* utf8 = text.toRawUTF8();
        if (! out.write (utf8, text.getNumBytesAsUTF8()))
            return false;

        // flush() also asks the system to put the bytes on the disk before the rename.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    // Renames over the target; the temporary file is deleted when that fails.
    return temp.overwriteTargetFileWithTemporary();
}

int removeLeftoverTemporaryFiles (const juce::File& file)
{
    // juce::TemporaryFile names them "." + the name without extension + "_temp" + a hex number
    // (a digit more when that name was taken) + the extension.
    const auto pattern = "." + file.getFileNameWithoutExtension() + "_temp*" + file.getFileExtension();
    const auto prefixLength = file.getFileNameWithoutExtension().length() + 6;

    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, pattern,
                                                            juce::File::findFiles))
    {
        const auto candidate = entry.getFile();
        const auto name = candidate.getFileNameWithoutExtension();
        if (! name.substring (prefixLength).containsOnly ("0123456789abcdef"))
            continue;
        if (candidate.deleteFile())
            ++removed;
    }
    return removed;
}

bool isSelfTestRun()
{
    return juce::SystemStats::getEnvironmentVariable ("KESTROVA_SELFTEST", {}).isNotEmpty();
}

} // namespace kst::ui::sessionio
