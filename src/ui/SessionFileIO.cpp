#include "ui/SessionFileIO.h"

#include "ui/IntakeRules.h"
#include "ui/SessionRules.h"

namespace kst::ui::sessionio
{

bool read (const juce::File& file, SessionFile& out)
{
    out = {};

    if (! intake::isRegularFile (file.getFullPathName()) || file.getSize() > sessionrules::maxSessionFileBytes)
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    // The size is checked again on what is really read: the file may grow meanwhile.
    juce::MemoryBlock data;
    const auto limit = static_cast<size_t> (sessionrules::maxSessionFileBytes) + 1;
    in.readIntoMemoryBlock (data, static_cast<ssize_t> (limit));
    if (data.getSize() >= limit || in.getStatus().failed())
        return false;

    const auto text = juce::String::createStringFromData (data.getData(), static_cast<int> (data.getSize()));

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
