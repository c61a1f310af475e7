#include "app/IntakeRules.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace kst::ui::intake
{

bool isAudioFile (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    const auto dot = name.lastIndexOfChar ('.');
    if (dot < 0)
        return false;

    const auto ext = name.substring (dot).toLowerCase();
    for (auto known : { ".wav", ".aif", ".aiff", ".flac", ".caf", ".m4a", ".mp3", ".aac" })
        if (ext == known)
            return true;

    return false;
}

bool isRegularFile (const juce::String& path)
{
    struct stat info
    {
    };
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool isSpecialFile (const juce::String& path)
{
    struct stat info
    {
    };
    return ::stat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode);
}

juce::StringArray firstOfEach (const juce::StringArray& paths)
{
    // A set, not StringArray::addIfNotAlreadyThere: a session may repeat a path many thousand
    // times, and a linear search per path would make that quadratic.
    std::set<juce::String> seen;
    juce::StringArray out;
    for (const auto& path : paths)
        if (seen.insert (path).second)
            out.add (path);
    return out;
}

juce::Array<juce::File> firstOfEach (const juce::Array<juce::File>& files)
{
    std::set<juce::String> seen;
    juce::Array<juce::File> out;
    for (const auto& file : files)
        if (seen.insert (file.getFullPathName()).second)
            out.add (file);
    return out;
}

void collectAudioFiles (const juce::File& root, juce::Array<juce::File>& out)
{
    if (! root.isDirectory())
    {
        if (isAudioFile (root.getFullPathName()) && ! isSpecialFile (root.getFullPathName()))
            out.add (root);
        return;
    }

    juce::Array<juce::File> found;
    for (const auto& entry :
         juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
        found.add (entry.getFile());

    std::sort (found.begin(), found.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName().compareNatural (b.getFullPathName(), false) < 0; });

    for (const auto& file : found)
        if (isAudioFile (file.getFullPathName()) && isRegularFile (file.getFullPathName()))
            out.add (file);
}

std::vector<int> bubblePermutation (const std::vector<juce::String>& rowPaths,
                                    const std::map<juce::String, int>& arrival)
{
    if (rowPaths.empty())
        return {};

    const int last = static_cast<int> (rowPaths.size()) - 1;
    const auto own = arrival.find (rowPaths.back());
    if (own == arrival.end())
        return {};

    int pos = last;
    while (pos > 0)
    {
        const auto above = arrival.find (rowPaths[static_cast<size_t> (pos - 1)]);
        if (above == arrival.end() || above->second <= own->second)
            break;
        --pos;
    }

    if (pos == last)
        return {};

    std::vector<int> order;
    for (int i = 0; i < pos; ++i)
        order.push_back (i);
    order.push_back (last);
    for (int i = pos; i < last; ++i)
        order.push_back (i);
    return order;
}

juce::String summaryText (const Summary& s)
{
    if (s.inFlight > 0)
        return juce::String (s.tracks) + " / " + juce::String (s.tracks + s.inFlight) + " analyzed - profile: " + s.profileName;

    const auto counts =
        juce::String (s.pass) + " pass, " + juce::String (s.warn) + " warn, " + juce::String (s.fail) + " fail";

    if (s.failed > 0)
        return juce::String (s.failed) + " file(s) could NOT be decoded (re-import to retry) - " + counts + " among the decoded files";

    if (s.missing > 0)
        return juce::String (s.missing) + " session file(s) MISSING (File > Scan for Missing Files...) - " + counts + " among the present files";

    if (! s.profileHasRules)
        return "Analysis done - no delivery profile loaded; tracks are not rated";

    if (s.fail > 0)
        return "Analysis done - " + juce::String (s.fail) + " track" + (s.fail == 1 ? "" : "s") + " need" + (s.fail == 1 ? "s" : "") + " attention (see the red underlines)";

    if (s.warn > 0)
        return "Analysis done - " + juce::String (s.pass) + " pass, " + juce::String (s.warn) + " to review";

    return "Album clean - " + juce::String (s.pass) + "/" + juce::String (s.tracks) + " pass at " + s.profileName + ". Ready to ship.";
}

} // namespace kst::ui::intake
