#include "io/ScratchFiles.h"

#include "io/ProgramFolders.h"
#include "model/TextFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kst::scratch
{
namespace
{

constexpr const char* partialPrefix = ".kestrova-report-";
constexpr const char* partialSuffix = ".part";
constexpr int randomDigits = 16;
constexpr juce::int64 maxRecordBytes = 4096;

juce::String randomHex()
{
    juce::uint64 value = 0;
    if (::getrandom (&value, sizeof (value), 0) != static_cast<ssize_t> (sizeof (value)))
    {
        // No entropy source: a generator of this call's own (the shared one is not thread-safe).
        juce::Random random (juce::Time::getHighResolutionTicks() ^ static_cast<juce::int64> (::getpid()));
        value = static_cast<juce::uint64> (random.nextInt64());
    }
    return juce::String::toHexString (static_cast<juce::int64> (value)).paddedLeft ('0', randomDigits);
}

bool isHexOfLength (const juce::String& text, int length)
{
    return text.length() == length && text.containsOnly ("0123456789abcdef");
}

/** This boot of this machine's kernel: its boot id without the dashes (32 hexadecimal digits),
    or empty when it cannot be read. */
juce::String readBootId()
{
    const auto text = juce::File ("/proc/sys/kernel/random/boot_id").loadFileAsString().trim().toLowerCase().removeCharacters ("-");
    return isHexOfLength (text, 32) ? text : juce::String();
}

/** This machine's host name as lower-case hexadecimal of its bytes (safe in a file name), or
    empty when it cannot be read. */
juce::String readHostHex()
{
    char name[256] {};
    if (::gethostname (name, sizeof (name) - 1) != 0 || name[0] == 0)
        return {};
    return juce::String::toHexString (name, static_cast<int> (std::strlen (name)), 0).toLowerCase();
}

/** The machine a record was made on: a home folder may be shared by several machines (or
    containers with process ids of their own), and a process id only means something on the
    machine and boot that gave it. Read once, so that a record is named alike when it is made
    and when it is dropped. Both empty when either cannot be read. */
struct Machine
{
    juce::String bootId;
    juce::String hostHex;

    bool isKnown() const { return bootId.isNotEmpty() && hostHex.isNotEmpty(); }
    bool operator== (const Machine& other) const { return bootId == other.bootId && hostHex == other.hostHex; }
};

const Machine& thisMachine()
{
    static const Machine machine = [] {
        Machine m { readBootId(), readHostHex() };
        return m.isKnown() ? m : Machine {};
    }();
    return machine;
}

/** "<process id>-<start time>-<boot id>-<host>", naming this process in the records; without
    the last two when this machine cannot name itself. */
juce::String recordOwnerTag()
{
    auto tag = ownerTag();
    if (const auto& machine = thisMachine(); machine.isKnown())
        tag << "-" << machine.bootId << "-" << machine.hostHex;
    return tag;
}

juce::File recordFor (const juce::File& item)
{
    const auto hash = juce::String::toHexString (item.getFullPathName().hashCode64()).paddedLeft ('0', randomDigits);
    return folders::inProgressRecords().getChildFile (recordOwnerTag() + "-" + hash);
}

void record (const juce::File& item)
{
    const auto folder = folders::inProgressRecords();
    if (folder.isDirectory() || folder.createDirectory().wasOk())
        replaceFileWithText (recordFor (item), item.getFullPathName() + "\n");
}

/** The process that wrote a record. */
struct Owner
{
    pid_t pid = 0;
    juce::uint64 start = 0;
    Machine machine; ///< empty for a record named before records carried their machine
};

/** The owner from a record's name ("<pid>-<start>-<boot id>-<host>-<hash>", from earlier runs
    "<pid>-<start>-<hash>", either behind a dot for a record that was being written). False for
    any other name. */
bool parseOwner (juce::String name, Owner& owner)
{
    if (name.startsWithChar ('.'))
        name = name.substring (1);
    juce::StringArray parts;
    parts.addTokens (name, "-", {});
    if (parts.size() < 3 || ! parts[0].containsOnly ("0123456789") || ! parts[1].containsOnly ("0123456789")
        || parts[0].isEmpty() || parts[1].isEmpty())
        return false;
    owner.pid = static_cast<pid_t> (parts[0].getLargeIntValue());
    owner.start = static_cast<juce::uint64> (parts[1].getLargeIntValue());
    if (parts.size() == 5 && isHexOfLength (parts[2], 32) && parts[3].isNotEmpty() && parts[3].containsOnly ("0123456789abcdef"))
        owner.machine = { parts[2], parts[3] };
    return owner.pid > 0;
}

/** Whether the owner's process id can be looked up here: a record of another machine or of an
    earlier boot names a process this one cannot see. Records without a machine are taken to
    be this machine's, as they always were. */
bool isOnThisMachine (const Owner& owner)
{
    if (! owner.machine.isKnown())
        return true;
    return thisMachine().isKnown() && owner.machine == thisMachine();
}

enum class Kind
{
    none,
    folder,
    partialFile
};

Kind kindOfName (const juce::String& name)
{
    for (const auto* prefix : { previewFolderPrefix, renderFolderPrefix })
        if (name.startsWith (prefix) && isHexOfLength (name.substring (juce::String (prefix).length()), randomDigits))
            return Kind::folder;
    if (name.startsWith (partialPrefix) && name.endsWith (partialSuffix)
        && isHexOfLength (name.substring (juce::String (partialPrefix).length(), name.length() - juce::String (partialSuffix).length()),
                          randomDigits))
        return Kind::partialFile;
    return Kind::none;
}

/** Deletes a recorded item when everything says it is one of ours; true when it was deleted. */
bool removeIfOurs (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;
    const juce::File item (path);
    const auto kind = kindOfName (item.getFileName());
    if (kind == Kind::none)
        return false;

    struct stat info
    {
    };
    if (::lstat (path.toRawUTF8(), &info) != 0 || S_ISLNK (info.st_mode) || info.st_uid != ::geteuid())
        return false;

    if (kind == Kind::folder)
        return S_ISDIR (info.st_mode) && item.deleteRecursively (false);
    return S_ISREG (info.st_mode) && ::unlink (path.toRawUTF8()) == 0;
}

bool isOwnRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
           && info.st_uid == ::geteuid() && info.st_size <= maxBytes;
}

} // namespace

juce::File makePrivateFolder (const char* prefix)
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    if (! base.isDirectory())
        return {};

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto folder = base.getChildFile (juce::String (prefix) + randomHex());
        // Recorded first: a run killed right after the folder appeared has left a record of it.
        record (folder);
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0)
            return folder;
        const auto error = errno;
        forget (folder);
        if (error != EEXIST)
            return {};
    }
    return {};
}

juce::File makePartialFileBeside (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return {};

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        // A short name of its own: a destination name near the length limit still leaves room.
        const auto candidate = folder.getChildFile (partialPrefix + randomHex() + partialSuffix);
        record (candidate);
        const auto fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            ::close (fd);
            return candidate;
        }
        const auto error = errno;
        forget (candidate);
        if (error != EEXIST)
            return {};
    }
    return {};
}

void forget (const juce::File& item)
{
    if (item != juce::File())
        recordFor (item).deleteFile();
}

juce::uint64 startTimeOf (pid_t pid)
{
    const auto path = "/proc/" + juce::String (pid) + "/stat";
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buffer[1024];
    ssize_t n;
    do
        n = ::read (fd, buffer, sizeof (buffer) - 1);
    while (n < 0 && errno == EINTR);
    ::close (fd);
    if (n <= 0)
        return 0;
    buffer[n] = 0;

    // The command name in parentheses may hold blanks and parentheses: count from the last one.
    const juce::String text (buffer);
    juce::StringArray fields;
    fields.addTokens (text.fromLastOccurrenceOf (")", false, false), " ", {});
    fields.removeEmptyStrings();
    // fields[0] is field 3 (the state), so field 22 is fields[19].
    return fields.size() > 19 ? static_cast<juce::uint64> (fields[19].getLargeIntValue()) : 0;
}

juce::int64 startedAtMs (pid_t pid)
{
    const auto ticks = startTimeOf (pid);
    const auto ticksPerSecond = ::sysconf (_SC_CLK_TCK);
    if (ticks == 0 || ticksPerSecond <= 0)
        return 0;

    // The boot time, in whole seconds since 1970, is the "btime" line of /proc/stat (a file
    // that reports no size, so it is read until it ends).
    const int fd = ::open ("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    juce::MemoryOutputStream text;
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || text.getDataSize() > 1024 * 1024)
            break;
        text.write (buffer, static_cast<size_t> (n));
    }
    ::close (fd);

    juce::StringArray lines;
    lines.addLines (text.toString());
    for (const auto& line : lines)
    {
        if (! line.startsWith ("btime "))
            continue;
        const auto bootSeconds = line.substring (6).trim().getLargeIntValue();
        if (bootSeconds <= 0)
            return 0;
        return bootSeconds * 1000 + static_cast<juce::int64> (ticks) * 1000 / ticksPerSecond;
    }
    return 0;
}

juce::String ownerTag()
{
    const auto pid = ::getpid();
    return juce::String (pid) + "-" + juce::String (startTimeOf (pid));
}

bool isRunning (pid_t pid, juce::uint64 start)
{
    const auto now = startTimeOf (pid);
    if (now != 0 && start != 0)
        return now == start; // the same process id with another start time is another process
    // Without start times to compare, a process of that id counts as the owner.
    return ::kill (pid, 0) == 0 || errno == EPERM;
}

int removeLeftovers()
{
    const auto folder = folders::inProgressRecords();
    if (! folder.isDirectory())
        return 0;

    int removed = 0;
    for (const auto& entry : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
    {
        // A record of another machine or boot is left alone with its item: its owner may be
        // writing it right now, and nothing here can tell.
        Owner owner;
        if (! parseOwner (entry.getFileName(), owner) || ! isOnThisMachine (owner) || isRunning (owner.pid, owner.start)
            || ! isOwnRegularFile (entry, maxRecordBytes))
            continue;

        // A record that was still being written when its run ended names nothing certain.
        if (! entry.getFileName().startsWithChar ('.'))
        {
            juce::String text;
            if (readTextFile (entry, maxRecordBytes, text)
                && removeIfOurs (text.upToFirstOccurrenceOf ("\n", false, false).trimCharactersAtEnd ("\r")))
                ++removed;
        }
        entry.deleteFile();
    }
    return removed;
}

} // namespace kst::scratch
