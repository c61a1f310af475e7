#include "app/ProfileCatalog.h"

#include "model/TextFile.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kst::ui
{

bool ProfileCatalog::isBefore (const juce::String& a, const juce::String& b)
{
    const auto natural = a.compareNatural (b, false);

    if (natural != 0)
        return natural < 0;

    return a.compare (b) < 0;
}

namespace
{

/** The streaming-platform and vinyl tables that the program reads from the profiles folder. */
bool isSharedTable (const juce::File& file)
{
    const auto name = file.getFileName();
    return name == "platforms.json" || name == "vinyl.json";
}

} // namespace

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

ProfileCatalog::Scan ProfileCatalog::scan (const juce::File& folder)
{
    Scan result;
    std::map<juce::String, juce::String> fileOfId; // id -> file name of the profile that holds it

    for (const auto& file : listProfileFiles (folder))
    {
        // Read strictly: a rule the framework's reader would drop, switch off or change (a
        // repeated key, a misspelt id or key, a wrapped number) leaves the profile out. That
        // reader is not run on these files at all: it overflows on long runs of digits.
        juce::String text;
        SpecProfile profile;
        juce::String problem;
        if (! readTextFile (file, maxStateFileBytes, text))
            problem = "unreadable";
        else if (text.trim().isEmpty())
            problem = "empty file";
        else
            problem = SpecProfile::readStrict (text, profile);

        const bool holdsProfile = profile.name.isNotEmpty() || ! profile.rules.empty();
        if (problem.isEmpty())
            problem = holdsProfile ? limitProblem (profile) : juce::String ("no name and no rules");

        if (problem.isNotEmpty())
        {
            // The streaming-platform and vinyl tables share the folder; they are no profiles.
            if (holdsProfile || ! isSharedTable (file))
                result.skipped.push_back ({ file, problem });
            continue;
        }

        if (profile.id.isNotEmpty())
        {
            const auto [holder, isNew] = fileOfId.emplace (profile.id, file.getFileName());
            if (! isNew)
            {
                result.skipped.push_back ({ file, "id \"" + profile.id + "\" already used by " + holder->second });
                continue;
            }
        }

        // The box cannot hold an item without text; an unnamed profile would leave a hole in
        // the ids, so it is listed under its id, or its file name.
        auto boxText = profile.name;
        if (boxText.isEmpty())
            boxText = profile.id.isNotEmpty() ? profile.id : file.getFileName();

        result.entries.push_back ({ std::move (profile), boxText, file });
    }

    return result;
}

std::vector<ProfileCatalog::Entry> ProfileCatalog::load (const juce::File& folder)
{
    return scan (folder).entries;
}

int ProfileCatalog::defaultIndex (const std::vector<Entry>& entries)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].profile.id == "digital-delivery")
            return static_cast<int> (i);

    return entries.empty() ? -1 : 0;
}

juce::String ProfileCatalog::limitProblem (const SpecProfile& profile)
{
    for (const auto& rule : profile.rules)
    {
        const std::pair<bool, double> limits[] = { { rule.hasMax, rule.max },
                                                   { rule.hasMin, rule.min },
                                                   { rule.hasWarnAbove, rule.warnAbove },
                                                   { rule.hasWarnBelow, rule.warnBelow } };
        const char* keys[] = { "max", "min", "warnAbove", "warnBelow" };

        for (size_t k = 0; k < 4; ++k)
            if (limits[k].first && ! std::isfinite (limits[k].second))
                return rule.id + " " + keys[k] + " is not a number";

        for (auto value : rule.allowed)
            if (! std::isfinite (value))
                return rule.id + " allowed list holds a value that is not a number";
    }

    return {};
}

juce::String ProfileCatalog::skippedStatus (const std::vector<Skipped>& skipped)
{
    juce::StringArray parts;
    for (const auto& s : skipped)
        parts.add (s.file.getFileName() + " (" + s.reason + ")");

    if (parts.isEmpty())
        return {};

    if (parts.size() == 1)
        return "Profile skipped: " + parts[0];

    return juce::String (parts.size()) + " profiles skipped: " + parts.joinIntoString (juce::String::fromUTF8 ("  \xc2\xb7  "));
}

juce::String ProfileCatalog::standInStatus (const juce::String& wantedId, const juce::String& activeName)
{
    const auto text = "Session profile \"" + wantedId + "\" is not loaded - ";
    return activeName.isEmpty() ? text + "tracks are not rated" : text + "rated with " + activeName + " instead";
}

} // namespace kst::ui
