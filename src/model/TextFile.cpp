#include "model/TextFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kst
{

namespace
{
juce::String temporaryPrefix (const juce::File& file)
{
    return "." + file.getFileNameWithoutExtension() + "_temp";
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t> (n);
    }
    return true;
}

/** An output stream onto an open descriptor, each write going straight to it. Remembers
    whether any write failed. */
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int descriptor) noexcept
        : fd (descriptor)
    {
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (failed || ! writeAll (fd, static_cast<const char*> (data), numBytes))
        {
            failed = true;
            return false;
        }
        position += static_cast<juce::int64> (numBytes);
        return true;
    }

    void flush() override {}
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }
    bool hasFailed() const noexcept { return failed; }

private:
    const int fd;
    juce::int64 position = 0;
    bool failed = false;
};

} // namespace

bool replaceFileWithStream (const juce::File& file, const std::function<bool (juce::OutputStream&)>& write)
{
    if (file == juce::File() || write == nullptr)
        return false;

    // A name nobody else holds: O_EXCL refuses one that exists (a link planted there included).
    static std::atomic<juce::uint32> counter { 0 };
    juce::File temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        const auto unique = static_cast<juce::uint32> (juce::Time::getHighResolutionTicks()) * 2654435761u
                            + static_cast<juce::uint32> (::getpid()) * 40503u + counter++;
        temp = file.getSiblingFile (temporaryPrefix (file) + juce::String::toHexString (unique)
                                    + file.getFileExtension());
        fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = false;
    {
        DescriptorOutputStream out (fd);
        ok = write (out) && ! out.hasFailed();
    }
    // fsync before the rename: otherwise a crash soon after may leave the new name on an empty
    // file.
    ok = ok && ::fsync (fd) == 0;
    ok = ::close (fd) == 0 && ok;
    ok = ok && ::rename (temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
        ::unlink (temp.getFullPathName().toRawUTF8());
    return ok;
}

bool replaceFileWithText (const juce::File& file, const juce::String& text)
{
    return replaceFileWithStream (file, [&text] (juce::OutputStream& out) {
        const auto bytes = text.getNumBytesAsUTF8();
        return bytes == 0 || out.write (text.toRawUTF8(), bytes);
    });
}

int removeLeftoverTemporaryFiles (const juce::File& file)
{
    // The name without extension, "_temp", hex digits (the framework's TemporaryFile, which
    // wrote these before, adds a digit more when its name was taken), the extension.
    const auto prefix = temporaryPrefix (file);
    const auto pattern = prefix + "*" + file.getFileExtension();

    int removed = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator (file.getParentDirectory(), false, pattern, juce::File::findFiles))
    {
        const auto candidate = entry.getFile();
        const auto middle = candidate.getFileNameWithoutExtension().substring (prefix.length());
        if (middle.isEmpty() || ! middle.containsOnly ("0123456789abcdef"))
            continue;
        if (candidate.deleteFile())
            ++removed;
    }
    return removed;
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

    std::vector<char> data;
    bool ok = ::fstat (fd, &info) == 0 && isSmallRegularFile (info);
    if (ok)
    {
        // Room for the whole file at once (appending to the exact size each time would copy
        // a large file over and over). Read to the end, not to the size seen above: a file
        // that grew past the limit meanwhile is noticed at the first byte too many.
        data.reserve (static_cast<size_t> (info.st_size) + 1);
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
            data.insert (data.end(), chunk.data(), chunk.data() + n);
            if (static_cast<juce::int64> (data.size()) > maxBytes)
            {
                ok = false;
                break;
            }
        }
    }
    ::close (fd);

    if (! ok)
        return false;

    text = juce::String::createStringFromData (data.data(), static_cast<int> (data.size()));
    return true;
}

juce::String withCrlfLineEnds (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

} // namespace kst
