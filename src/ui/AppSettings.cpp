#include "ui/AppSettings.h"

#include "io/FileLock.h"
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

/** The facts of the settings file, or of a link there that leads nowhere; exists is false when
    there is nothing, and `error` then holds why. */
FileFacts stampOf (const juce::File& file, int& error)
{
    return FileFacts::ofEntry (file.getFullPathName(), error);
}

FileFacts stampOf (const juce::File& file)
{
    int error = 0;
    return stampOf (file, error);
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

/** What the settings file held at one moment. */
struct Reading
{
    FileFacts stamp;
    bool holdsTexts = false; ///< a JSON object whose three texts are `texts`
    AppSettings::Texts texts;
    juce::String problem; ///< why a file that is there cannot be used; empty otherwise
};

Reading readSettings (const juce::File& file)
{
    Reading reading;
    int error = 0;
    reading.stamp = stampOf (file, error);
    if (! reading.stamp.exists)
    {
        if (error != ENOENT) // missing: the plain look, no message
            reading.problem = std::strerror (error);
        return reading;
    }

    juce::String text;
    if (! readTextFile (file, maxStateFileBytes, text))
    {
        reading.problem = whyUnreadable (file);
        return reading;
    }
    if (text.trim().isEmpty())
        return reading; // nothing in it to lose

    json::Value parsed;
    if (const auto result = json::read (text, parsed); result.failed())
    {
        reading.problem = "not valid JSON: " + result.getErrorMessage();
        return reading;
    }

    if (! parsed.isObject())
    {
        reading.problem = "not a JSON object";
        return reading;
    }

    // The text form of an object or a list is a memory address: it would end up in the title
    // and the report as the studio's name.
    juce::String* fields[] = { &reading.texts.studioName, &reading.texts.engineerName, &reading.texts.logoPath };
    const juce::Identifier* keys[] = { &studioKey, &engineerKey, &logoKey };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& value = parsed[keys[i]->toString()];
        if (const auto kind = json::kindInPlaceOfText (value); kind.isNotEmpty())
        {
            reading.problem = keys[i]->toString() + " is " + kind + ", not text";
            reading.texts = {};
            return reading;
        }
        *fields[i] = value.toString();
    }
    reading.holdsTexts = true;
    return reading;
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

/** The advisory lock that every read and save of the settings holds on the program folder, so
    that a save's read, merge and replace is never interleaved with another window's. One try,
    never waiting. A folder not there yet, or a file system without locks, gives no lock: the
    read or save goes on without one. */
FileLock lockOf (const juce::File& folder)
{
    return FileLock::tryTake (folder, FileLock::Target::folder);
}

AppSettings::Texts textsOf (const AppSettings& settings)
{
    return { settings.studioName, settings.engineerName, settings.logoPath };
}

void setTexts (AppSettings& settings, const AppSettings::Texts& texts)
{
    settings.studioName = texts.studioName;
    settings.engineerName = texts.engineerName;
    settings.logoPath = texts.logoPath;
}

/** Each text of `mine` that differs from `asRead` (this record's own edit), else the text of
    `now`; every text of `mine` when it never read the file. */
AppSettings::Texts merged (const AppSettings::Texts& mine, const std::optional<AppSettings::Texts>& asRead,
                           const AppSettings::Texts& now)
{
    if (! asRead.has_value())
        return mine;
    const auto pick = [] (const juce::String& own, const juce::String& read, const juce::String& current) {
        return own != read ? own : current;
    };
    return { pick (mine.studioName, asRead->studioName, now.studioName),
             pick (mine.engineerName, asRead->engineerName, now.engineerName),
             pick (mine.logoPath, asRead->logoPath, now.logoPath) };
}
} // namespace

AppSettings AppSettings::load()
{
    AppSettings settings;
    // Held elsewhere: read all the same, never waiting (a save replaces the file whole).
    const auto lock = lockOf (folders::program());
    const auto reading = readSettings (fileToRead());

    settings.stampAsRead = reading.stamp;
    settings.asRead = reading.texts;
    if (reading.problem.isNotEmpty())
    {
        settings.readProblem = reading.problem;
        settings.keepAsideBeforeSave = true;
        return settings;
    }
    setTexts (settings, reading.texts);
    return settings;
}

bool AppSettings::save()
{
    const auto target = file();
    const auto lock = lockOf (target.getParentDirectory());
    lastSaveMetLock = lock.isHeldElsewhere();
    if (lastSaveMetLock)
        return false; // never waits: the caller tries again

    // What the file holds now: another window may have saved since this record read it.
    const auto source = fileToRead();
    const auto now = readSettings (source);
    auto texts = textsOf (*this);

    if (now.problem.isNotEmpty())
    {
        // Never replaced by less: the file that cannot be read now is kept aside whole. A record
        // that never read the file writes its texts as they are.
        struct stat info
        {
        };
        if ((asRead.has_value() || keepAsideBeforeSave) && source == target
            && ::lstat (target.getFullPathName().toRawUTF8(), &info) == 0)
        {
            const auto aside = asideNameFor (target);
            if (std::rename (target.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
                return false;
            keptAside = aside;
            readProblem = now.problem;
        }
        keepAsideBeforeSave = false;
    }
    else
    {
        if (now.holdsTexts)
            texts = merged (texts, asRead, now.texts);
        // The unreadable file that load() found has gone: another window kept it aside.
        if (keepAsideBeforeSave)
        {
            keepAsideBeforeSave = false;
            readProblem.clear();
        }
    }

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (studioKey, texts.studioName);
    object->setProperty (engineerKey, texts.engineerName);
    object->setProperty (logoKey, texts.logoPath);
    const auto text = juce::JSON::toString (juce::var (object.release()), false, 15);

    if (! replaceFileWithText (target, withCrlfLineEnds (text)))
        return false;

    setTexts (*this, texts);
    asRead = texts;
    stampAsRead = stampOf (target);
    return true;
}

bool AppSettings::reload()
{
    const auto source = fileToRead();
    if (stampOf (source) == stampAsRead)
        return false;

    // Never waits: the panel looks again a second later.
    const auto lock = lockOf (folders::program());
    if (lock.isHeldElsewhere())
        return false; // a save is under way: the next look sees its result

    const auto now = readSettings (source);
    stampAsRead = now.stamp;
    if (now.problem.isNotEmpty())
    {
        // Kept aside by the next save; until then the record keeps what it showed.
        readProblem = now.problem;
        keepAsideBeforeSave = true;
        return false;
    }
    if (! now.holdsTexts)
        return false; // gone or emptied: the record keeps its texts for the next save to write

    if (keepAsideBeforeSave)
    {
        keepAsideBeforeSave = false;
        readProblem.clear();
    }

    const auto before = textsOf (*this);
    const auto after = merged (before, asRead, now.texts);
    setTexts (*this, after);
    asRead = now.texts;
    return after != before;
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
