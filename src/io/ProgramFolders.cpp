#include "io/ProgramFolders.h"

#include "io/FileLock.h"

#include <sys/stat.h>

namespace kst::folders
{

namespace
{
/** An XDG base folder: the variable's value when it is an absolute path, else `fallback` in the
    home folder. The framework reads XDG_CONFIG_HOME only from ~/.config/user-dirs.dirs, never
    from the environment, so the variables are read here. */
juce::File xdgBase (const char* variable, const char* fallback)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    if (value.startsWithChar ('/'))
        return juce::File (value);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallback);
}

/** True when anything stands at `file`, a dangling link included (lstat, links not followed). */
bool somethingAt (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}
} // namespace

juce::File program()
{
    return xdgBase ("XDG_CONFIG_HOME", ".config").getChildFile ("Kestrova");
}

juce::File earlierProgram()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kestrova");
}

juce::File toRead (const juce::String& name)
{
    const auto own = program().getChildFile (name);
    if (somethingAt (own))
        return own;

    const auto earlier = earlierProgram().getChildFile (name);
    return earlier != own && earlier.existsAsFile() ? earlier : own;
}

bool takeOverFromEarlier (const juce::String& name)
{
    const auto own = program().getChildFile (name);
    const auto earlier = earlierProgram().getChildFile (name);
    if (earlier == own || somethingAt (own) || ! earlier.existsAsFile())
        return false;

    // The instance keeping the earlier folder would lose its session under its feet. Held while
    // the file moves, the lock also keeps one starting there meanwhile from taking it.
    const auto lock = FileLock::tryTake (earlier.getSiblingFile (sessionLockName), FileLock::Target::file);
    if (! lock.isHeld())
        return false;
    return makeProgramFolder() && earlier.moveFileTo (own);
}

bool makeProgramFolder()
{
    const auto folder = program();
    return folder.isDirectory() || folder.createDirectory().wasOk();
}

juce::File inProgressRecords()
{
    return program().getChildFile ("in-progress");
}

juce::File history()
{
    return xdgBase ("XDG_DATA_HOME", ".local/share").getChildFile ("Kestrova");
}

} // namespace kst::folders
