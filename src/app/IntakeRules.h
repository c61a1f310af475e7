#pragma once

#include "model/SessionModel.h"
#include "model/Types.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kst::ui
{

/** Decisions of the file intake: which files are audio, how a dropped folder is collected, the
    arrival order of landed rows and the summary line. Pure apart from reading folders. */
namespace intake
{

/** The intake's tables of paths (thousands of them): hashed by their bytes. */
template <typename Value>
using PathMap = std::unordered_map<juce::String, Value, PathHash, PathEqual>;
using PathSet = std::unordered_set<juce::String, PathHash, PathEqual>;

/** The arrival number of each queued path. */
using ArrivalNumbers = PathMap<int>;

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

/** What a search of given paths found, and what it could not read. Paths that cannot be held
    as text (bytes that are not UTF-8) are written with those bytes as "\xNN". */
struct Collected
{
    juce::Array<juce::File> files;   ///< audio files, in the order of the given paths
    juce::StringArray unreadFolders; ///< folders that could not be listed or searched
    juce::StringArray unreadFiles;   ///< files named like audio that cannot be read: a name that
                                     ///< is not UTF-8, or an entry that cannot be looked at
};

/** Appends the audio files of a file or folder to `out`. A folder is searched through all
    subfolders by the bytes of its entries' names, following symbolic links but entering every
    folder once (so never around a link cycle), hidden files included; only regular files are
    taken (a pipe named like audio would block a worker). The folder's files are sorted by
    natural comparison of the full paths ignoring case ("2 a" before "10 b"). Folders that
    cannot be listed or searched (no permission) and files named like audio that cannot be
    read are listed in `out` as such, never passed over in silence. A path that is not a folder
    is appended when its name is an audio file's and it is no special file (a path where
    nothing exists is appended: its analysis then reports that it could not be read).
    `shouldStop` (may be empty) is asked between entries; when it returns true the search ends
    early and what it found so far is incomplete. */
void collectAudioFiles (const juce::File& root, Collected& out, const std::function<bool()>& shouldStop = {});

/** The same for each path in order (absolute paths only; others give nothing). */
Collected collectAudioFiles (const juce::StringArray& paths, const std::function<bool()>& shouldStop = {});

/** collectAudioFiles, keeping only the files found. */
void collectAudioFiles (const juce::File& root, juce::Array<juce::File>& out);

/** True when the bytes are UTF-8 as the standard defines it (no overlong forms, no surrogates,
    nothing above U+10FFFF): only such a name can be held as text without losing bytes. */
bool isUtf8 (const char* bytes, size_t size);

/** The bytes as text: UTF-8 sequences as they are, any other byte as "\xNN". */
juce::String displayablePath (const char* bytes, size_t size);

/** The permutation that moves a newly appended last row up to where its arrival number puts it
    among the rows above (rows without a number stop the walk); empty when it stays. `arrival`
    maps paths to arrival numbers. */
std::vector<int> bubblePermutation (const std::vector<juce::String>& rowPaths, const ArrivalNumbers& arrival);

/** bubblePermutation for every row from `firstNew` on, in turn, as if each had been appended
    and moved up on its own: the one permutation of all rows (newOrder[k] is the row that goes
    to position k), or empty when no row moves. Linear in the rows plus the distances moved. */
std::vector<int> arrivalPermutation (const std::vector<juce::String>& rowPaths, size_t firstNew,
                                     const ArrivalNumbers& arrival);

/** A file whose analysis failed, and why (the analysis's own words, which name the file). */
struct Failure
{
    juce::String path;
    juce::String reason;
};

/** Counts of a finished batch for the summary line. */
struct Summary
{
    int tracks = 0, inFlight = 0, failed = 0, missing = 0;
    int pass = 0, warn = 0, fail = 0;
    juce::String profileName;
    bool profileHasRules = true;
    int unreadFiles = 0, unreadFolders = 0; ///< what the folder searches could not read
    std::vector<Failure> failures;          ///< the failed files in queue order (`failed` of them)
};

/** Failed files named in the summary line at most; the others are counted. */
constexpr int namedFailuresAtMost = 3;

/** The status line after a batch of results. Without rules in the active profile nothing was
    rated, so no "clean" verdict is claimed; nor is it while files that could not be decoded or
    not be read at all are left out of the counts. Files that could not be decoded are named
    with their reasons: "2 file(s) could NOT be decoded (re-import to retry): a.wav (reason)  ·
    b.wav (reason) - ...", the first namedFailuresAtMost of them, then " and <n> more". */
juce::String summaryText (const Summary& s);

/** A failed file as the status line names it: "<file name> (<reason>)", the reason without the
    quoted file name it begins with; the file name alone without a reason. */
juce::String failureText (const Failure& failure);

/** The status right after one file could not be decoded: "Could not decode: " and failureText. */
juce::String couldNotDecodeText (const Failure& failure);

/** A verdict that waited for a file's new analysis, which failed: it was not kept. "<file>
    verdict PASS NOT kept - its new content could not be analysed"; several are joined by "; ". */
juce::String heldVerdictsNotKeptText (const std::vector<std::pair<juce::String, Verdict>>& fileAndVerdict);

/** "<n> file(s) and <m> folder(s) could NOT be read (no permission, or a name that is not
    UTF-8)", either part left out when it is 0; empty when both are. */
juce::String unreadText (int files, int folders);

/** "Looking for audio files…": the status while the given paths are searched. */
juce::String lookingText();

/** "Analyzing <n> file(s)…", followed by " - " and unreadText when a search could not read
    everything. */
juce::String analyzingText (int queued, int unreadFiles, int unreadFolders);

/** The status when a search gave nothing to analyze: "No audio files found - " and unreadText
    when something could not be read; empty otherwise (a folder without audio says nothing). */
juce::String nothingFoundText (int unreadFiles, int unreadFolders);

/** How long the result hand-over pauses, in ms, after one that took `tookMs` while reports kept
    arriving: twice as long as it took, at least 100 and at most 250 ms. The window's own events
    (keys, the close button) wait behind the hand-over; the pause lets them in, and keeps the
    hand-over to a third of the message thread's time however fast the reports come. */
double handOverPauseMs (double tookMs);

/** How many results the next hand-over takes, given that the last one handed over `handed`
    results in `tookMs`: as many as fit in about 50 ms at that pace, at least 16 and at most
    4096 (`current` unchanged while a hand-over gives no pace: nothing handed or under 1 ms).
    A key press or the close button waits behind at most one hand-over, however many results
    have piled up meanwhile; the rest wait for the next. */
int handOverLimit (int handed, double tookMs, int current);

} // namespace intake

} // namespace kst::ui
