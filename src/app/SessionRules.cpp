/*
 * Keeps a session's files in session order when only some of them are present, and builds the
 * status texts and header dump used around session files. SessionPlaces records each path's
 * predecessor in the session (reset) and which found file replaced a missing one (relinked).
 * placeOf walks those records back to the nearest path already placed. arrange and
 * arrivalsAfterRelink give that answer to a PlacedList, which puts pending, missing or relinked
 * paths back among the placed ones. The queries only know paths given to reset or relinked.
 * buildSessionFile and splitByPresence turn path lists into a session file, and a session's files
 * into those to add and those missing.
 */
#include "app/SessionRules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <list>
#include <unordered_set>

namespace kst::ui::sessionrules
{

// Matches the extension without regard to case, so ".KESTSESSION" counts too.
bool isSessionFilePath (const juce::String& path)
{
    return path.endsWithIgnoreCase (".kestsession");
}

// Clears both maps, then maps each path to the one before it, and the first to an empty string:
// for A, B, C that is A->"", B->A, C->B.
void SessionPlaces::reset (const juce::StringArray& sessionPaths)
{
    before.clear();
    foundFor.clear();
    before.reserve (static_cast<size_t> (sessionPaths.size()));

    juce::String previous;
    for (const auto& path : sessionPaths)
    {
        before.emplace (path, previous); // a repeated path keeps its first place
        previous = path;
    }
}

// The found file takes the missing one's predecessor, so it can be placed itself later. If found
// is already recorded, emplace leaves its own entry unchanged.
void SessionPlaces::relinked (const juce::String& missing, const juce::String& found)
{
    foundFor[missing] = found;
    if (const auto place = before.find (missing); place != before.end())
        before.emplace (found, place->second);
}

// Returns nullopt when the path was never recorded or its chain leads to an unrecorded path.
// Returns an empty string when no earlier path is placed, meaning put it first. Otherwise returns
// the nearest placed predecessor, preferring the file that replaced it when that file is placed.
std::optional<juce::String> SessionPlaces::placeOf (const juce::String& path,
                                                    const std::function<bool (const juce::String&)>& isPlaced) const
{
    const auto own = before.find (path);
    if (own == before.end())
        return std::nullopt;

    // Every recorded path points at one recorded earlier in the session, so the walk ends.
    auto previous = own->second;
    while (previous.isNotEmpty())
    {
        if (const auto found = foundFor.find (previous); found != foundFor.end() && isPlaced (found->second))
            return found->second;
        if (isPlaced (previous))
            return previous;

        const auto next = before.find (previous);
        if (next == before.end())
            return std::nullopt;
        previous = next->second;
    }
    // The walk reached the session's first path without meeting a placed one.
    return juce::String();
}

namespace
{
/** An ordered list of paths into which a path is put right after another (or first) in
    constant time. Putting each path right after its nearest placed predecessor keeps paths of
    one session in their order whatever order they are put in. */
class PlacedList
{
public:
    template <typename Range>
    explicit PlacedList (const Range& paths)
    {
        for (const auto& path : paths)
            at.emplace (path, order.insert (order.end(), path));
    }

    bool contains (const juce::String& path) const { return at.count (path) != 0; }

    /** Puts `path` after `place`, first when `place` is empty, or last without a place. */
    void put (const juce::String& path, const std::optional<juce::String>& place)
    {
        auto where = order.end();
        if (place.has_value())
            where = place->isEmpty() ? order.begin() : std::next (at.at (*place));
        at.emplace (path, order.insert (where, path));
    }

    const std::list<juce::String>& paths() const noexcept { return order; }

private:
    std::list<juce::String> order;
    std::unordered_map<juce::String, std::list<juce::String>::iterator> at;
};
} // namespace

// Tracks keep their order; then pending and missing paths go one by one after their nearest placed
// predecessor, so each path put can anchor the next. Example: session A, B, C, D with tracks A, D
// and pending C. C's predecessor B is not placed, but B's predecessor A is, so C goes after A and
// the result is A, C, D. Paths with no record go at the end, in the order met.
juce::StringArray SessionPlaces::arrange (const juce::StringArray& tracks,
                                          const juce::StringArray& pending,
                                          const juce::StringArray& missing) const
{
    PlacedList list (tracks);
    const auto isPlaced = [&list] (const juce::String& path) { return list.contains (path); };

    juce::StringArray unplaced;
    for (const auto* paths : { &pending, &missing })
    {
        for (const auto& path : *paths)
        {
            if (const auto place = placeOf (path, isPlaced); place.has_value())
                list.put (path, place);
            else
                unplaced.add (path);
        }
    }

    juce::StringArray result;
    result.ensureStorageAllocated (tracks.size() + pending.size() + missing.size());
    for (const auto& path : list.paths())
        result.add (path);
    result.addArray (unplaced);
    return result;
}

// Renumbers queued files from 0 in arrival order, with each found file moved to where its missing
// file stood in the session. found[i] pairs with missing[i], and the extra entries of the longer
// list are ignored. nextArrival receives the count of numbers given, which is the next free
// number.
std::map<juce::String, int> SessionPlaces::arrivalsAfterRelink (const std::map<juce::String, int>& arrival,
                                                                const juce::StringArray& missing,
                                                                const juce::StringArray& found,
                                                                int& nextArrival) const
{
    const std::unordered_set<juce::String> foundSet (found.begin(), found.end());

    std::vector<std::pair<int, juce::String>> queued;
    queued.reserve (arrival.size());
    for (const auto& [path, number] : arrival)
        if (foundSet.count (path) == 0) // a found file queued before takes its new place
            queued.emplace_back (number, path);
    // Equal numbers keep the map's order, which is path order.
    std::stable_sort (queued.begin(), queued.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<juce::String> ordered;
    ordered.reserve (queued.size());
    for (auto& entry : queued)
        ordered.push_back (std::move (entry.second));

    PlacedList list (ordered);
    const auto isPlaced = [&list] (const juce::String& path) { return list.contains (path); };
    std::vector<juce::String> unplaced;
    for (int i = 0; i < found.size() && i < missing.size(); ++i)
    {
        // True only when the same found path appeared earlier in found; its first pairing wins.
        if (list.contains (found[i]))
            continue;
        if (const auto place = placeOf (missing[i], isPlaced); place.has_value())
            list.put (found[i], place);
        else
            unplaced.push_back (found[i]);
    }

    std::map<juce::String, int> numbers;
    int number = 0;
    // Numbers follow the list's order, then the unplaced found files; emplace keeps the first
    // number of a repeated path.
    for (const auto& path : list.paths())
        numbers.emplace (path, number++);
    for (const auto& path : unplaced)
        numbers.emplace (path, number++);
    nextArrival = number;
    return numbers;
}

// Queued, then failed, paths join as pending, each once and only when not already a track. Missing
// paths are not checked against the others. Without places, the files are simply tracks, pending
// and missing, in that order.
SessionFile buildSessionFile (const juce::String& profileId,
                              const juce::StringArray& trackPaths,
                              const juce::StringArray& queuedPaths,
                              const juce::StringArray& failedPaths,
                              const juce::StringArray& missingPaths,
                              const SessionPlaces* places)
{
    SessionFile session;
    session.profile = profileId;

    juce::StringArray pending;
    std::unordered_set<juce::String> listed (trackPaths.begin(), trackPaths.end());
    for (const auto* list : { &queuedPaths, &failedPaths })
        for (const auto& path : *list)
            if (listed.insert (path).second)
                pending.add (path);

    if (places != nullptr)
    {
        session.files = places->arrange (trackPaths, pending, missingPaths);
    }
    else
    {
        session.files = trackPaths;
        session.files.addArray (pending);
        session.files.addArray (missingPaths);
    }
    return session;
}

// Session file paths are dropped. A path counts as present only when it starts with '/' and
// existsAsFile says it exists, so with a null callback every path is missing. Both lists keep
// input order.
PresenceSplit splitByPresence (const juce::StringArray& files,
                               const std::function<bool (const juce::String&)>& existsAsFile)
{
    PresenceSplit split;

    for (const auto& path : files)
    {
        if (isSessionFilePath (path))
            continue;

        // "~/x" and relative paths would be resolved against the home or working folder.
        const bool present = path.startsWithChar ('/') && existsAsFile != nullptr && existsAsFile (path);

        (present ? split.toAdd : split.missing).add (path);
    }

    return split;
}

juce::String notASession (const juce::String& fileName)
{
    return "Not a Kestrova session: " + fileName;
}

// Gives empty text when files were added and none is missing; a missing count is reported even for
// an empty session.
juce::String afterOpen (int missingCount, int addedCount)
{
    if (missingCount > 0)
        return juce::String (missingCount) + " file(s) missing - File > Scan for Missing Files...";

    if (addedCount <= 0)
        return "Session is empty";

    return {};
}

juce::String restored (int queuedCount)
{
    return "Restored last session - analyzing " + juce::String (queuedCount) + " file(s)";
}

juce::String relinked (int relinkedCount, int stillMissingCount)
{
    auto text = "Relinked " + juce::String (relinkedCount) + " file(s)";
    if (stillMissingCount > 0)
        text << "; " << stillMissingCount << " still missing";
    return text;
}

juce::String scanning (const juce::String& folderName, int missingCount)
{
    return "Scanning " + folderName + " for " + juce::String (missingCount) + " missing file(s)"
           + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

juce::String scanNotStarted (const juce::String& folderName)
{
    return "Could not scan " + folderName + " - no thread could be started";
}

juce::String notKept()
{
    return "Session NOT kept - another Kestrova window keeps the last session";
}

juce::String tooLarge (int fileCount)
{
    return "Session NOT saved - " + juce::String (fileCount) + " files are more than a session file holds (16 MiB)";
}

namespace
{
juce::String shortestDecimal (double value)
{
    std::array<char, 64> buffer {};
    const auto result = std::to_chars (buffer.data(), buffer.data() + buffer.size(), value);
    if (result.ec != std::errc())
        return "0";
    return juce::String (buffer.data(), static_cast<size_t> (result.ptr - buffer.data()));
}
} // namespace

// Writes one line per item, each ending in a line feed. A column's right edge is in the origin's
// space: origin x 10, column x 100 and width 80 give right=190. The display line appears only when
// display geometry is given.
juce::String headerDump (juce::Point<int> origin,
                         const std::vector<HeaderColumn>& columns,
                         const std::optional<DisplayGeometry>& display)
{
    juce::String text;
    text << "HDR origin=" << origin.x << "," << origin.y << "\n";

    for (const auto& column : columns)
        text << "HDR col '" << column.name << "' right=" << (origin.x + column.x + column.width)
             << " width=" << column.width << "\n";

    if (display.has_value())
        text << "HDR display user=" << display->userArea.toString() << " total=" << display->totalArea.toString()
             << " scale=" << shortestDecimal (display->scale) << "\n";

    return text;
}

} // namespace kst::ui::sessionrules
