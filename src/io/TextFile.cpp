#include "io/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

bool readTextFile (const juce::File& file, juce::int64 maxBytes, juce::String& text)
{
    text = {};
    const auto* path = file.getFullPathName().toRawUTF8();

    const auto isSmallRegularFile = [maxBytes] (const struct stat& info) {
        return S_ISREG (info.st_mode) && info.st_size <= maxBytes;
    };

    struct stat info
    {
    };
    if (file == juce::File() || ::stat (path, &info) != 0 || ! isSmallRegularFile (info))
        return false;

    // Without blocking: the path may have been replaced by a pipe since the check above.
    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;

    juce::MemoryBlock data;
    bool ok = ::fstat (fd, &info) == 0 && isSmallRegularFile (info);
    if (ok)
    {
        // Read to the end, not to the size seen above: a file that grew past the limit
        // meanwhile is noticed at the first byte too many.
        std::vector<char> chunk (16384);
        for (;;)
        {
            const auto n = ::read (fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            data.append (chunk.data(), static_cast<size_t> (n));
            if (static_cast<juce::int64> (data.getSize()) > maxBytes)
            {
                ok = false;
                break;
            }
        }
    }
    ::close (fd);

    if (! ok)
        return false;

    text = juce::String::createStringFromData (data.getData(), static_cast<int> (data.getSize()));
    return true;
}

juce::String withCrlfLineEnds (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

} // namespace kst
