#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace kst::scratch
{

/** The temporary files and folders the program makes while it works: an AAC preview's private
    folder, a PDF render's private folder (the page copy and the browser's profile) and the
    partial PDF beside its destination.

    While one exists, a record of it lies in folders::inProgressRecords(): a small file named
    after the process that made it (its process id and start time, and the boot id and host
    name of its machine) that holds the item's path.
    The record is written before the item is made and dropped after it is gone or moved into
    place, so a run that is killed leaves records of everything it left behind, and the next
    start removes those items (removeLeftovers). When the record cannot be written (no program
    folder) the item is made anyway; only the clean-up after a kill is lost.

    Any thread. */

/** Name prefixes of the private folders. */
inline constexpr const char* previewFolderPrefix = "kestrova-aac-";
inline constexpr const char* renderFolderPrefix = "kestrova-pdf-";

/** Creates a new folder, readable only by this user (mode 0700), named `prefix` (one of the two
    above) and 16 random hexadecimal digits, in the temporary-files folder, and records it. Never
    reuses an existing name. The empty file when it cannot be created. */
juce::File makePrivateFolder (const char* prefix);

/** Creates a new, empty file named ".kestrova-report-<16 hexadecimal digits>.part" beside
    `target` (never one that exists), and records it. The empty file when `target`'s folder does
    not exist or cannot be written. */
juce::File makePartialFileBeside (const juce::File& target);

/** Drops the record of an item made above, once the caller has deleted it or moved it into
    place. Nothing for an item without a record. */
void forget (const juce::File& item);

/** Removes what runs that are no longer running left behind, and their records. An item is
    deleted only when everything says it is this program's own: the process that recorded it has
    ended, the path is absolute and its name has one of the forms above, it is of the recorded
    kind (a folder, or a regular file for a partial PDF), is owned by this user and is not a
    symbolic link. Anything else stays where it is and only its record goes. Records of running
    processes (another instance), and records of another machine or boot (a program folder
    shared by several machines), are left alone with their items. Returns the number of items
    deleted. */
int removeLeftovers();

/** Who made a file that outlives its run, as the records above name it: a process id with the
    process's start time, so that a later process given the same id is not taken for the owner. */

/** This process: "<process id>-<start time>". */
juce::String ownerTag();

/** A process's start time in clock ticks after boot; 0 when it cannot be read (no such
    process). */
juce::uint64 startTimeOf (pid_t pid);

/** When a process started, in milliseconds since 1970-01-01 UTC; 0 when it cannot be read. */
juce::int64 startedAtMs (pid_t pid);

/** True while the process of this id and start time runs. A start time of 0 (not known) takes
    any running process of that id for it. */
bool isRunning (pid_t pid, juce::uint64 startTime);

} // namespace kst::scratch
