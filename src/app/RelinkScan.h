#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

namespace kst::ui
{

/** Finding missing session files again in a folder the engineer chose. The folder tree is
    walked once into an index of exact file names; the missing paths are then matched against
    that index in their order. */
namespace relink
{

/** Every regular file below a folder, by exact file name (letter case counts, as file names do
    on this platform). Each name's files are in search order: natural order of their full paths,
    ignoring case, so that the result does not depend on the order the system lists folders in.
    The walk follows symbolic links but never around a link cycle, and a file reached twice
    (through a link) is listed once, under the path found first. */
using NameIndex = std::map<juce::String, std::vector<juce::String>>;

/** Walks `root` and all its subfolders. `shouldStop` (may be empty) is asked between entries;
    when it returns true the walk ends early and the index is incomplete. A root that is not a
    folder gives an empty index. */
NameIndex indexFolder (const juce::File& root, const std::function<bool()>& shouldStop = {});

/** The outcome of matching the missing paths. */
struct Result
{
    juce::StringArray relinked;     ///< found files, in the order of the missing paths
    juce::StringArray relinkedFrom; ///< the missing path each found file stands for, parallel to relinked
    juce::StringArray stillMissing; ///< missing paths without a match, in their order
};

/** For each missing path in order: its file name (the text after the last "/") is looked up
    exactly in the index (no wildcard: a "?" or "*" in a name is just a character), and the
    first file of that name not taken yet is taken. So two missing files of the same name get
    two different files, and no file is used twice. A missing path without a file name
    (empty, or ending in "/") stays missing. */
Result match (const juce::StringArray& missing, const NameIndex& index);

} // namespace relink

} // namespace kst::ui
