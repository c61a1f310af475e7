/*
 * Finds shipped data files by walking up from the executable's folder, then trying the installed
 * share folder. Both look-ups reject a hit when any folder from its parent up to where it was
 * found is writable by anyone. profilesFolder builds on find through a marker file.
 */
#include "io/ShippedFiles.h"

#include <sys/stat.h>

namespace kst::shipped
{
namespace
{
// A folder that stat() cannot read counts as not open, so it never causes a candidate to be
// skipped.
bool writableByAnyone (const juce::File& folder)
{
    struct stat info
    {
    };
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return (info.st_mode & S_IWOTH) != 0;
}

// True when `folder` or any folder on the way down to `candidate`'s parent is writable by anyone.
bool openOnTheWay (const juce::File& folder, const juce::File& candidate)
{
    // Starts at the candidate's parent: for "profiles/x.json" found in D, D/profiles is tested,
    // then D. The walk also stops at the root, whose parent is itself.
    for (auto f = candidate.getParentDirectory();; f = f.getParentDirectory())
    {
        if (writableByAnyone (f))
            return true;
        if (f == folder || f == f.getParentDirectory())
            return false;
    }
}
juce::File executableOrRunning (const juce::File& executable)
{
    return executable != juce::File() ? executable : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}
} // namespace

juce::File findUpward (const juce::File& start, const juce::String& relativePath, int maxLevels,
                       bool skipOpenFolders)
{
    auto current = start;
    for (int level = 0; level < maxLevels; ++level)
    {
        if (current == juce::File())
            break;
        const auto parent = current.getParentDirectory();
        // Already at the root: going on would test the same folder again.
        if (parent == current)
            break;
        current = parent;

        const auto candidate = current.getChildFile (relativePath);
        if (! candidate.exists())
            continue;
        if (skipOpenFolders && openOnTheWay (current, candidate))
            continue;
        return candidate;
    }
    return {};
}

juce::File installedShareFolder (const juce::File& executable)
{
    return executableOrRunning (executable).getParentDirectory().getSiblingFile ("share").getChildFile ("kestrova");
}

juce::File find (const juce::String& relativePath, const juce::File& executable)
{
    const auto exe = executableOrRunning (executable);
    // Eight levels: the executable's own folder, then up to seven above it.
    if (auto hit = findUpward (exe, relativePath, 8, true); hit != juce::File())
        return hit;

    const auto share = installedShareFolder (exe);
    const auto candidate = share.getChildFile (relativePath);
    if (candidate.exists() && ! openOnTheWay (share, candidate))
        return candidate;
    return {};
}

juce::File profilesFolder (const juce::File& executable)
{
    if (auto marker = find ("profiles/apple-digital-masters.json", executable); marker != juce::File())
        return marker.getParentDirectory();
    // Reached when the marker is missing or was skipped.
    return installedShareFolder (executable).getChildFile ("profiles");
}
} // namespace kst::shipped
