#pragma once

#include <juce_core/juce_core.h>

namespace kst::folders
{

/** The program folder: "Kestrova" in $XDG_CONFIG_HOME when that is set to an absolute path,
    else in ~/.config (an unset, empty or relative value counts as unset). It holds the
    settings, the last session, the column choice and the records of work in progress. Not
    created here. */
juce::File program();

/** Where versions that did not read XDG_CONFIG_HOME kept the program folder: "Kestrova" in the
    framework's user application data folder (~/.config, or what ~/.config/user-dirs.dirs names).
    The same folder as program() unless XDG_CONFIG_HOME names another. */
juce::File earlierProgram();

/** The file `name` of the program folder as it is to be read: program()'s when anything stands
    there, else earlierProgram()'s when a file stands there, else program()'s. So a program
    folder that XDG_CONFIG_HOME moved starts with what the earlier place held; whatever is
    written goes to program(). */
juce::File toRead (const juce::String& name);

/** The advisory lock (flock) that the instance keeping a program folder's last session holds
    in that folder for its whole life. */
inline constexpr const char* sessionLockName = "session.lock";

/** Moves the file `name` from earlierProgram() into program() (created when missing) when
    program() holds nothing under that name and the earlier place holds a file. For a file that
    the program removes as part of its work (the last session): read in place, it would come
    back from the earlier place once removed. Nothing is moved while another instance holds the
    earlier folder's session lock (one that does not read XDG_CONFIG_HOME keeps its files there
    and is using them), nor when that lock cannot be taken at all; the lock is held while the
    file moves. True when it was moved. */
bool takeOverFromEarlier (const juce::String& name);

/** program(), created (with its parents) when it is missing. False when it cannot be made. */
bool makeProgramFolder();

/** "in-progress" in the program folder: one record per temporary file or folder that a running
    program has made and not yet removed (see ScratchFiles.h). Not created here. */
juce::File inProgressRecords();

/** The history's folder: "Kestrova" in $XDG_DATA_HOME when that is set to an absolute path,
    else in ~/.local/share. Not created here. */
juce::File history();

} // namespace kst::folders
