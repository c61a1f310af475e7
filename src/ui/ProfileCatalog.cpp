/*
 * Turns a folder of profile files into box entries: listProfileFiles finds the "*.json" files and
 * orders them with isBefore, load reads each in that order and drops those with neither a name nor
 * rules, and defaultIndex picks one entry from load's result.
 */
#include "ui/ProfileCatalog.h"

#include <algorithm>

namespace kst::ui
{

bool ProfileCatalog::isBefore (const juce::String& a, const juce::String& b)
{
    const auto natural = a.compareNatural (b, false);

    if (natural != 0)
        return natural < 0;

    // Reached only for names equal under the natural comparison, such as "Mix.json" and
    // "mix.json"; the case-sensitive compare still gives them a fixed order.
    return a.compare (b) < 0;
}

std::vector<juce::File> ProfileCatalog::listProfileFiles (const juce::File& folder)
{
    if (! folder.isDirectory())
        return {};

    const auto found = folder.findChildFiles (juce::File::findFiles, false, "*.json", juce::File::FollowSymlinks::yes);

    std::vector<juce::File> files (found.begin(), found.end());
    std::sort (files.begin(), files.end(),
               [] (const juce::File& x, const juce::File& y) { return isBefore (x.getFileName(), y.getFileName()); });
    return files;
}

std::vector<ProfileCatalog::Entry> ProfileCatalog::load (const juce::File& folder)
{
    std::vector<Entry> entries;

    for (const auto& file : listProfileFiles (folder))
    {
        auto profile = SpecProfile::fromFile (file);

        if (profile.name.isEmpty() && profile.rules.empty())
            continue;

        // The box cannot hold an item without text; an unnamed profile would leave a hole in
        // the ids, so it is listed under its id, or its file name.
        auto text = profile.name;
        if (text.isEmpty())
            text = profile.id.isNotEmpty() ? profile.id : file.getFileName();

        entries.push_back ({ std::move (profile), text, file });
    }

    return entries;
}

int ProfileCatalog::defaultIndex (const std::vector<Entry>& entries)
{
    int chosen = entries.empty() ? -1 : 0;

    // A later match overwrites an earlier one, so of two profiles with that id the one sorted last
    // wins; with no match the first entry stays chosen.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].profile.id == "digital-delivery")
            chosen = static_cast<int> (i);

    return chosen;
}

} // namespace kst::ui
