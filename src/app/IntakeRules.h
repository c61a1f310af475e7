#pragma once

#include "model/Types.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace kst::ui
{

/** Decisions of the file intake: which files are audio, how a dropped folder is collected, the
    arrival order of landed rows and the summary line. Pure apart from reading folders. */
namespace intake
{

/** True when the file name's extension (from the last dot), in lower case, is one of .wav .aif
    .aiff .flac .caf .m4a .mp3 .aac. */
bool isAudioFile (const juce::String& path);

/** True when `path` names a regular file (links followed). Folders, pipes and devices are not
    files to analyse or to read as a session: reading a pipe would block the thread that reads
    it. */
bool isRegularFile (const juce::String& path);

/** True when something that is not a regular file exists at `path` (links followed): a pipe,
    a device, a socket. Opening one can block the opening thread for ever (a pipe without a
    writer) or never reach an end (a device), so such a path is no file to analyse, whichever
    road it came by. A path where nothing exists is no special file. */
bool isSpecialFile (const juce::String& path);

/** The paths in their order, each only at its first place (exact, case-sensitive comparison). */
juce::StringArray firstOfEach (const juce::StringArray& paths);

/** The files in their order, each only at its first place (full paths compared exactly). */
juce::Array<juce::File> firstOfEach (const juce::Array<juce::File>& files);

/** Appends the audio files of a file or folder. A folder is searched through all subfolders,
    following symbolic links but never around a link cycle, hidden files included; only regular
    files are taken (a pipe named like audio would block a worker). The whole list is sorted by
    natural comparison of the full paths ignoring case ("2 a" before "10 b"). A path that is not
    a folder is appended when its name is an audio file's and it is no special file (a path
    where nothing exists is appended: its analysis then reports that it could not be read). */
void collectAudioFiles (const juce::File& root, juce::Array<juce::File>& out);

/** The permutation that moves a newly appended last row up to where its arrival number puts it
    among the rows above (rows without a number stop the walk); empty when it stays. `arrival`
    maps paths to arrival numbers. */
std::vector<int> bubblePermutation (const std::vector<juce::String>& rowPaths,
                                    const std::map<juce::String, int>& arrival);

/** Counts of a finished batch for the summary line. */
struct Summary
{
    int tracks = 0, inFlight = 0, failed = 0, missing = 0;
    int pass = 0, warn = 0, fail = 0;
    juce::String profileName;
    bool profileHasRules = true;
};

/** The status line after a batch of results. Without rules in the active profile nothing was
    rated, so no "clean" verdict is claimed. */
juce::String summaryText (const Summary& s);

} // namespace intake

} // namespace kst::ui
