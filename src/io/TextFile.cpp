#include "io/TextFile.h"

namespace kst
{

bool replaceFileWithText (const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (out.failedToOpen())
            return false;
        if (! out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

juce::String withCrlfLineEnds (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

} // namespace kst
