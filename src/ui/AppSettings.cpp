#include "ui/AppSettings.h"

#include "io/ProgramFolders.h"
#include "model/Json.h"
#include "model/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kst::ui
{
namespace
{
const juce::Identifier studioKey { "studio_name" };
const juce::Identifier engineerKey { "engineer_name" };
const juce::Identifier logoKey { "logo_path" };

juce::String textOf (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return object.getProperty (key).toString();
}

/** Why readTextFile refused a file that is there. */
juce::String whyUnreadable (const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat info
    {
    };
    if (::stat (path, &info) != 0)
        return std::strerror (errno);
    if (! S_ISREG (info.st_mode))
        return "not a regular file";
    if (info.st_size > maxStateFileBytes)
        return "larger than " + juce::String (maxStateFileBytes / (1024 * 1024)) + " MiB";
    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror (errno);
    ::close (fd);
    return "read failed";
}

/** A name beside `file` that nothing has: "<name>.unreadable-<time>", then "-2", "-3"... */
juce::File asideNameFor (const juce::File& file)
{
    const auto base = file.getFileName() + ".unreadable-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    for (int n = 1;; ++n)
    {
        const auto candidate = file.getSiblingFile (n == 1 ? base : base + "-" + juce::String (n));
        struct stat info
        {
        };
        if (::lstat (candidate.getFullPathName().toRawUTF8(), &info) != 0 && errno == ENOENT)
            return candidate;
    }
}
} // namespace

AppSettings AppSettings::load()
{
    AppSettings settings;
    const auto f = fileToRead();

    const auto unusable = [&settings] (const juce::String& reason) {
        settings.readProblem = reason;
        settings.keepAsideBeforeSave = true;
        return settings;
    };

    struct stat info
    {
    };
    if (::lstat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT ? settings : unusable (std::strerror (errno)); // missing: the plain look, no message

    juce::String text;
    if (! readTextFile (f, maxStateFileBytes, text))
        return unusable (whyUnreadable (f));
    if (text.trim().isEmpty())
        return settings; // nothing in it to lose

    juce::var parsed;
    if (const auto result = json::parse (text, parsed); result.failed())
        return unusable ("not valid JSON: " + result.getErrorMessage());

    auto* object = parsed.getDynamicObject();
    if (object == nullptr || ! parsed.isObject())
        return unusable ("not a JSON object");

    settings.studioName = textOf (*object, studioKey);
    settings.engineerName = textOf (*object, engineerKey);
    settings.logoPath = textOf (*object, logoKey);
    return settings;
}

bool AppSettings::save()
{
    const auto target = file();

    if (keepAsideBeforeSave)
    {
        struct stat info
        {
        };
        if (::lstat (target.getFullPathName().toRawUTF8(), &info) == 0)
        {
            const auto aside = asideNameFor (target);
            if (std::rename (target.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
                return false;
            keptAside = aside;
        }
        keepAsideBeforeSave = false;
    }

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (studioKey, studioName);
    object->setProperty (engineerKey, engineerName);
    object->setProperty (logoKey, logoPath);
    const auto text = juce::JSON::toString (juce::var (object.release()), false, 15);

    return replaceFileWithText (target, withCrlfLineEnds (text));
}

juce::String AppSettings::readNote() const
{
    if (readProblem.isEmpty())
        return {};
    if (keptAside != juce::File())
        return "settings.json could not be read: kept as " + keptAside.getFileName();
    return "settings.json could not be read: it is kept aside at the first edit";
}

juce::String AppSettings::statusWarning() const
{
    if (readProblem.isEmpty() || ! keepAsideBeforeSave)
        return {};
    return "Settings NOT read - " + fileToRead().getFullPathName() + ": " + readProblem;
}

bool AppSettings::hasLogoSignature (const void* data, size_t size) noexcept
{
    static constexpr unsigned char png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    static constexpr unsigned char jpeg[] = { 0xff, 0xd8, 0xff };
    const auto startsWith = [data, size] (const unsigned char* signature, size_t length) {
        return size >= length && std::memcmp (data, signature, length) == 0;
    };
    return startsWith (png, sizeof (png)) || startsWith (jpeg, sizeof (jpeg));
}

juce::String AppSettings::logoProblem (const juce::String& logoPath)
{
    if (logoPath.isEmpty())
        return {};
    const auto missing = "there is no file at this path";
    if (! juce::File::isAbsolutePath (logoPath))
        return missing;

    const auto* path = logoPath.toRawUTF8();
    struct stat info
    {
    };
    if (::stat (path, &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? juce::String (missing)
                                                   : "it cannot be read (" + juce::String (std::strerror (errno)) + ")";
    if (S_ISDIR (info.st_mode))
        return missing;
    if (! S_ISREG (info.st_mode))
        return "it is not a regular file";
    if (info.st_size == 0)
        return "the file is empty";
    if (info.st_size > maxLogoBytes)
        return "it is " + juce::String ((double) info.st_size / (1024.0 * 1024.0), 1) + " MiB; a logo may be "
               + juce::String (maxLogoBytes / (1024 * 1024)) + " MiB at most";

    // Non-blocking, so that a file swapped for a pipe meanwhile cannot stall the caller.
    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "it cannot be read (" + juce::String (std::strerror (errno)) + ")";
    unsigned char head[8] = {};
    const auto got = ::read (fd, head, sizeof (head));
    const int readError = errno;
    ::close (fd);
    if (got < 0)
        return "it cannot be read (" + juce::String (std::strerror (readError)) + ")";
    if (! hasLogoSignature (head, (size_t) got))
        return "it is not a PNG or JPEG image";
    return {};
}

juce::File AppSettings::file()
{
    folders::makeProgramFolder(); // a failure shows up as a failed save
    return folders::program().getChildFile ("settings.json");
}

juce::File AppSettings::fileToRead()
{
    return folders::toRead ("settings.json");
}

} // namespace kst::ui
