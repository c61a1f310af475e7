/*
 * Relinks missing files by indexing a folder tree, then matching against it. indexFolder walks
 * depth-first with a stack of paths, following links through stat. It skips folders whose device
 * and inode it has already entered and collects regular files. It then sorts them naturally by
 * full path and keeps the first path of each inode. match gives each missing file name the first
 * indexed path of that name that no earlier missing path took.
 */
#include "app/RelinkScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

namespace kst::ui::relink
{

NameIndex indexFolder (const juce::File& root, const std::function<bool()>& shouldStop)
{
    NameIndex index;
    if (! root.isDirectory())
        return index;

    // Folders and files are known by device and inode once links are followed, so that a
    // link back up the tree (directly or through a chain of links) is entered only once.
    using Identity = std::pair<dev_t, ino_t>;
    // stat follows links, so the identity is the target's; false for a dangling link or a path
    // that cannot be read.
    const auto identityOf = [] (const juce::String& path, struct stat& info) {
        return ::stat (path.toRawUTF8(), &info) == 0;
    };

    std::set<Identity> seenFolders;
    std::vector<juce::String> folders { root.getFullPathName() };
    std::vector<std::pair<juce::String, Identity>> files;

    while (! folders.empty())
    {
        const auto folder = folders.back();
        folders.pop_back();

        struct stat info
        {
        };
        // The seen check happens when a folder is taken off the stack, so a folder pushed twice
        // through different paths or links is still listed only once.
        if (! identityOf (folder, info) || ! S_ISDIR (info.st_mode) || ! seenFolders.insert ({ info.st_dev, info.st_ino }).second)
            continue;

        for (const auto& entry :
             juce::RangedDirectoryIterator (juce::File (folder), false, "*", juce::File::findFilesAndDirectories))
        {
            // Stopping returns an empty index rather than the partial one.
            if (shouldStop != nullptr && shouldStop())
                return {};

            const auto path = entry.getFile().getFullPathName();
            struct stat child
            {
            };
            if (! identityOf (path, child))
                continue; // a dangling link

            if (S_ISDIR (child.st_mode))
                folders.push_back (path);
            else if (S_ISREG (child.st_mode)) // a pipe named like audio would block the analysis
                files.emplace_back (path, Identity { child.st_dev, child.st_ino });
        }
    }

    // Sorting before dropping repeats keeps, of two paths to one file, the first in natural order.
    // For example, "/m/link/t.wav" wins over "/m/real/t.wav" whatever order the system listed them
    // in.
    std::sort (files.begin(), files.end(),
               [] (const auto& a, const auto& b) { return a.first.compareNatural (b.first, false) < 0; });

    std::set<Identity> seenFiles;
    for (const auto& [path, identity] : files)
        if (seenFiles.insert (identity).second)
            index[path.fromLastOccurrenceOf ("/", false, false)].push_back (path);

    return index;
}

Result match (const juce::StringArray& missing, const NameIndex& index)
{
    Result result;
    std::set<juce::String> taken;

    // taken spans all missing paths. For example, three missing ".../take.wav" with candidates [A,
    // B] get A, then B, and the third stays missing.
    for (const auto& path : missing)
    {
        const auto name = path.fromLastOccurrenceOf ("/", false, false);
        const juce::String* chosen = nullptr;

        if (name.isNotEmpty())
            if (const auto it = index.find (name); it != index.end())
                for (const auto& candidate : it->second)
                    if (taken.count (candidate) == 0)
                    {
                        chosen = &candidate;
                        break;
                    }

        if (chosen != nullptr)
        {
            taken.insert (*chosen);
            result.relinked.add (*chosen);
            result.relinkedFrom.add (path);
        }
        else
        {
            result.stillMissing.add (path);
        }
    }

    return result;
}

} // namespace kst::ui::relink
