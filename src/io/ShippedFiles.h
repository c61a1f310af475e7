#pragma once

#include <juce_core/juce_core.h>

namespace kst::shipped
{
/** Walks upward from `start` looking for `relativePath` (a file or a folder, '/'-separated).

    Up to `maxLevels` times: stops when the current file is the empty file, otherwise moves to its parent
    folder and tests whether `relativePath` exists inside it; the first hit is returned. Starting from the
    running executable the first folder tested is therefore the executable's own folder. Returns the empty
    file when nothing is found.

    With `skipOpenFolders`, a candidate is ignored when the folder where it was found, or any folder between
    that folder and the candidate, can be written by anyone (others' write bit): a file planted in such a
    place (say under /tmp) is never taken for shipped data. */
juce::File findUpward (const juce::File& start, const juce::String& relativePath, int maxLevels = 8,
                       bool skipOpenFolders = false);

/** The installed data folder: `<executable folder>/../share/kestrova`. Not tested for existence.
    `executable` is the running program's file unless given (tests). */
juce::File installedShareFolder (const juce::File& executable = {});

/** One look-up for shipped files (profiles, platform and vinyl tables, manual): the upward walk from
    the running executable (build tree: the build copies the data beside the executable), then the
    installed data folder. A candidate in a folder anyone can write to is skipped, in both places, as
    `findUpward` does with `skipOpenFolders`: such a file may have been planted by someone else.
    Returns the empty file when nothing is found. `executable` is the running program's file unless
    given (tests). */
juce::File find (const juce::String& relativePath, const juce::File& executable = {});

/** The folder of delivery profiles: the "profiles" folder that holds "apple-digital-masters.json", found
    through `find`; when none is found, `installedShareFolder()/profiles` (not tested for existence).
    "platforms.json" and "vinyl.json" are read from this same folder. */
juce::File profilesFolder (const juce::File& executable = {});
} // namespace kst::shipped
