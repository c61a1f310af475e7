/*
 * Classifies paths as audio by their extension and as regular or special by stat, removes repeated
 * paths with hash sets, checks and escapes UTF-8 bytes, searches folder trees, orders rows by
 * arrival number and builds the status texts and hand-over pacing. A folder search goes
 * collectAudioFiles → FolderSearch::run, which keeps a stack of folders still to enter and pops
 * one at a time. searchFolder lists that folder, hands audio names to addFile and returns
 * subfolders not yet visited. Everything found is kept as raw bytes until the whole tree is
 * walked; then it is sorted and appended to the Collected. Names that cannot be read are written
 * into the Collected as escaped text.
 */
#include "app/IntakeRules.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <string_view>

namespace kst::ui::intake
{

namespace
{
/** isAudioFile on the bytes of a file name. */
bool isAudioFileName (const char* name)
{
    // The extension runs from the last dot, so "a.tar.wav" is judged by ".wav", and a name that is
    // only ".wav" counts too; a name without a dot is never audio.
    const char* dot = std::strrchr (name, '.');
    if (dot == nullptr)
        return false;

    // The longest known extension, ".aiff", has five bytes with its dot; anything longer cannot
    // match, and the limit keeps the copy inside `ext` with room for its terminator.
    const auto length = std::strlen (dot);
    if (length > 5)
        return false;

    char ext[6] = {};
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
    for (size_t i = 0; i < length; ++i)
        ext[i] = static_cast<char> (std::tolower (static_cast<unsigned char> (dot[i])));

    for (auto known : { ".wav", ".aif", ".aiff", ".flac", ".caf", ".m4a", ".mp3", ".aac" })
        if (std::strcmp (ext, known) == 0)
            return true;

    return false;
}
} // namespace

bool isAudioFile (const juce::String& path)
{
    // Only the part after the last '/' is tested, so "/x.wav/take" is judged by "take", which has
    // no dot.
    const auto* bytes = path.toRawUTF8();
    const auto* slash = std::strrchr (bytes, '/');
    return isAudioFileName (slash != nullptr ? slash + 1 : bytes);
}

bool isRegularFile (const juce::String& path)
{
    struct stat info
    {
    };
    // stat follows symbolic links; when it fails (nothing there, or no permission) the answer is
    // false.
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool isSpecialFile (const juce::String& path)
{
    struct stat info
    {
    };
    // A failed stat also gives false here, so a path where nothing exists is never a special file.
    return ::stat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode);
}

juce::StringArray firstOfEach (const juce::StringArray& paths)
{
    // A hash set, not StringArray::addIfNotAlreadyThere: a session may repeat a path many thousand
    // times, and a linear search per path would make that quadratic.
    PathSet seen;
    seen.reserve (static_cast<size_t> (paths.size()));
    juce::StringArray out;
    for (const auto& path : paths)
        if (seen.insert (path).second)
            out.add (path);
    return out;
}

juce::Array<juce::File> firstOfEach (const juce::Array<juce::File>& files)
{
    PathSet seen;
    seen.reserve (static_cast<size_t> (files.size()));
    juce::Array<juce::File> out;
    for (const auto& file : files)
        if (seen.insert (file.getFullPathName()).second)
            out.add (file);
    return out;
}

bool isUtf8 (const char* bytes, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + size;
    while (p < end)
    {
        const auto lead = *p;
        size_t extra = 0;
        // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF, and a stray continuation byte, fall to the final
        // else and fail.
        unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            if (lead == 0xe0)
                low = 0xa0; // overlong
            else if (lead == 0xed)
                high = 0x9f; // surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            if (lead == 0xf0)
                low = 0x90; // overlong
            else if (lead == 0xf4)
                high = 0x8f; // above U+10FFFF
        }
        else
            return false;

        // `end - p` counts the lead byte too, so a sequence is cut short when no more than `extra`
        // bytes remain: lead 0xE2 with two bytes left gives 2 <= 2 and fails.
        if (static_cast<size_t> (end - p) <= extra)
            return false;
        for (size_t i = 1; i <= extra; ++i)
        {
            const auto c = p[i];
            // Only the second byte has the narrowed range; E0 80 80 fails because 0x80 is below
            // 0xA0.
            if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xbf))
                return false;
        }
        p += extra + 1;
    }
    return true;
}

juce::String displayablePath (const char* bytes, size_t size)
{
    std::string text;
    text.reserve (size);
    size_t i = 0;
    while (i < size)
    {
        // The longest valid sequence starting here (at most four bytes).
        size_t take = 0;
        // The first length whose bytes are valid on their own is one whole character: for C3 A9,
        // length 1 fails as cut short and length 2 passes. A byte such as 0xFF fails every length
        // and is escaped.
        for (size_t n = 1; n <= 4 && i + n <= size && take == 0; ++n)
            if (isUtf8 (bytes + i, n))
                take = n;

        if (take > 0)
        {
            text.append (bytes + i, take);
            i += take;
        }
        else
        {
            char escaped[8];
            // Eight bytes hold the four characters of "\xNN" and the terminator; the hex digits
            // are upper case.
            std::snprintf (escaped, sizeof (escaped), "\\x%02X", static_cast<unsigned char> (bytes[i]));
            text += escaped;
            ++i;
        }
    }
    // Every byte in `text` is valid UTF-8 or an ASCII escape, so the conversion loses nothing.
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

namespace
{

/** The search of one folder tree, by the bytes of the names: a name need not be UTF-8 to be
    listed, and what cannot be read is noted instead of passed over. */
class FolderSearch
{
public:
    using FolderId = std::pair<dev_t, ino_t>;

    // The Collected and the stop function are kept as references, so both must outlive the search.
    FolderSearch (Collected& outToUse, const std::function<bool()>& shouldStopToUse)
        : out (outToUse), shouldStop (shouldStopToUse)
    {
    }

    void run (const std::string& root)
    {
        struct stat info
        {
        };
        // A root that is not a folder gives nothing here; collectAudioFiles only passes folders.
        if (::stat (root.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
            return;
        // The root's device and inode are noted first, so a link inside the tree that leads back
        // to the root is not entered.
        visited.insert ({ info.st_dev, info.st_ino });

        std::vector<std::string> pending { root };
        // When stopped, the folders still on the stack are not entered, but the files found so far
        // are still sorted and appended.
        while (! pending.empty() && ! stopped())
        {
            const auto folder = std::move (pending.back());
            pending.pop_back();

            std::vector<std::string> subfolders;
            searchFolder (folder, subfolders);

            // Depth first, in name order.
            for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
                pending.push_back (std::move (*it));
        }

        // The files are sorted across the whole tree rather than in walk order, and appended after
        // whatever earlier roots added to `out.files`.
        std::vector<juce::String> paths;
        paths.reserve (found.size());
        for (const auto& path : found)
            paths.push_back (juce::String::fromUTF8 (path.data(), static_cast<int> (path.size())));
        std::sort (paths.begin(), paths.end(),
                   [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });
        for (const auto& path : paths)
            out.files.add (juce::File (path));
    }

private:
    // An empty stop function means the search runs to the end.
    bool stopped() const { return shouldStop != nullptr && shouldStop(); }

    void unreadFolder (const std::string& folder) { out.unreadFolders.add (displayablePath (folder.data(), folder.size())); }

    void unreadFile (const std::string& file) { out.unreadFiles.add (displayablePath (file.data(), file.size())); }

    void searchFolder (const std::string& folder, std::vector<std::string>& subfolders)
    {
        // Listing a folder needs read permission, looking at its entries search permission:
        // looking up "." inside it fails without the latter.
        DIR* dir = ::opendir (folder.c_str());
        struct stat self
        {
        };
        if (dir == nullptr || ::fstatat (::dirfd (dir), ".", &self, 0) != 0)
        {
            if (dir != nullptr)
                ::closedir (dir);
            unreadFolder (folder);
            return;
        }

        // A root of "/" already ends in a slash, so its entries become "/x.wav" rather than
        // "//x.wav".
        const auto prefix = folder.back() == '/' ? folder : folder + "/";
        std::vector<std::pair<std::string, FolderId>> folders;
        for (;;)
        {
            if (stopped())
                break;

            // readdir returns null both at the end and on an error; only a nonzero errno tells the
            // two apart.
            errno = 0;
            const auto* entry = ::readdir (dir);
            if (entry == nullptr)
            {
                if (errno != 0)
                    unreadFolder (folder); // the listing broke off
                break;
            }

            const char* name = entry->d_name;
            if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
                continue;

            const bool audio = isAudioFileName (name);
            // Entries of any other type, including DT_UNKNOWN on filesystems that do not report
            // types, go on to fstatat below.
            if (entry->d_type == DT_REG)
            {
                // A regular file: nothing more to look up.
                if (audio)
                    addFile (prefix + name);
                continue;
            }

            // A folder, a link or an entry of unknown type: what it is (links followed).
            struct stat info
            {
            };
            // With flag 0 fstatat follows links. An entry that cannot be looked at is noted only
            // when it is named like audio; any other such entry is passed over.
            if (::fstatat (::dirfd (dir), name, &info, 0) != 0)
            {
                if (audio)
                    unreadFile (prefix + name); // a link to nowhere, or no permission
                continue;
            }

            if (S_ISDIR (info.st_mode))
            {
                // Subfolders are only collected here; they are entered after the listing is sorted
                // and closed.
                folders.emplace_back (name, FolderId { info.st_dev, info.st_ino });
            }
            else if (S_ISREG (info.st_mode) && audio)
            {
                addFile (prefix + name);
            }
            // Pipes, devices and sockets are no files to analyse.
        }
        ::closedir (dir);

        // Each folder is entered once, however many links lead to it: through the first of
        // them in name order, so that the path does not depend on the order the system lists
        // entries in. A link back up the tree leads to a folder entered already.
        std::sort (folders.begin(), folders.end());
        // insert returns false for a device and inode already seen, so a second link to the same
        // folder is skipped.
        for (const auto& [name, id] : folders)
            if (visited.insert (id).second)
                subfolders.push_back (prefix + name);
    }

    void addFile (std::string path)
    {
        // Text holds UTF-8 only: a name in another encoding cannot be opened through it again.
        if (isUtf8 (path.data(), path.size()))
            found.push_back (std::move (path));
        else
            unreadFile (path);
    }

    Collected& out;
    const std::function<bool()>& shouldStop;
    // One FolderSearch serves a single root, so two given roots that overlap each list their
    // shared files.
    std::set<FolderId> visited;
    std::vector<std::string> found;
};

} // namespace

void collectAudioFiles (const juce::File& root, Collected& out, const std::function<bool()>& shouldStop)
{
    if (! root.isDirectory())
    {
        // A path that does not exist is appended, since it is neither a folder nor a special file.
        if (isAudioFile (root.getFullPathName()) && ! isSpecialFile (root.getFullPathName()))
            out.files.add (root);
        return;
    }

    // The temporary FolderSearch lives until the end of this statement, which covers the whole
    // run.
    FolderSearch (out, shouldStop).run (root.getFullPathName().toStdString());
}

Collected collectAudioFiles (const juce::StringArray& paths, const std::function<bool()>& shouldStop)
{
    Collected out;
    for (const auto& path : paths)
    {
        // The stop function is also checked between given paths, so a stop leaves later roots
        // unsearched.
        if (shouldStop != nullptr && shouldStop())
            break;
        // Only absolute paths starting with '/' are searched; any other path adds nothing.
        if (juce::File::isAbsolutePath (path) && path.startsWithChar ('/'))
            collectAudioFiles (juce::File (path), out, shouldStop);
    }
    return out;
}

void collectAudioFiles (const juce::File& root, juce::Array<juce::File>& out)
{
    Collected collected;
    // Called without a stop function, and the unread lists are thrown away.
    collectAudioFiles (root, collected);
    out.addArray (collected.files);
}

std::vector<int> bubblePermutation (const std::vector<juce::String>& rowPaths, const ArrivalNumbers& arrival)
{
    // The last row is the only new one; with no rows there is nothing to move.
    return rowPaths.empty() ? std::vector<int>() : arrivalPermutation (rowPaths, rowPaths.size() - 1, arrival);
}

std::vector<int> arrivalPermutation (const std::vector<juce::String>& rowPaths, size_t firstNew,
                                     const ArrivalNumbers& arrival)
{
    const auto count = rowPaths.size();
    std::vector<int> order (count);
    for (size_t i = 0; i < count; ++i)
        order[i] = static_cast<int> (i);

    // The arrival number of a row, looked up once and only for rows a walk reaches.
    constexpr int unknown = std::numeric_limits<int>::min();
    constexpr int none = std::numeric_limits<int>::max();
    std::vector<int> numbers (count, unknown);
    // A number is looked up lazily and cached, so each row is searched for in `arrival` at most
    // once.
    auto numberOf = [&] (int row) {
        auto& n = numbers[static_cast<size_t> (row)];
        if (n == unknown)
        {
            const auto it = arrival.find (rowPaths[static_cast<size_t> (row)]);
            n = it == arrival.end() ? none : it->second;
        }
        return n;
    };

    bool moved = false;
    for (size_t last = firstNew; last < count; ++last)
    {
        const int row = order[last];
        const int own = numberOf (row);
        // A new row without a number stays where it is.
        if (own == none)
            continue;

        // Up past every row above with a greater number; a row without one stops the walk.
        size_t pos = last;
        while (pos > 0)
        {
            const int above = numberOf (order[pos - 1]);
            // A row with an equal number stops the walk, so equal numbers keep their order.
            // Numbers [1,3,5] and a new row 2 pass 5 and 3 and stop at 1; with [1,none,5] the row
            // passes only 5.
            if (above == none || above <= own)
                break;
            --pos;
        }

        if (pos != last)
        {
            // The rotate moves the rows from `pos` to `last - 1` down one place and puts the
            // walking row at `pos`.
            std::rotate (order.begin() + static_cast<std::ptrdiff_t> (pos), order.begin() + static_cast<std::ptrdiff_t> (last),
                         order.begin() + static_cast<std::ptrdiff_t> (last) + 1);
            moved = true;
        }
    }

    // An empty result tells the caller that no row moves.
    return moved ? order : std::vector<int>();
}

juce::String summaryText (const Summary& s)
{
    // While jobs are due only progress is shown: 3 tracks and 2 due give "3 / 5 analyzed -
    // profile: <name>". The checks below run in order: left-out files, missing, no rules,
    // failures, warnings, clean.
    if (s.inFlight > 0)
        return juce::String (s.tracks) + " / " + juce::String (s.tracks + s.inFlight) + " analyzed - profile: " + s.profileName;

    const auto counts =
        juce::String (s.pass) + " pass, " + juce::String (s.warn) + " warn, " + juce::String (s.fail) + " fail";

    juce::StringArray leftOut;
    if (s.failed > 0)
    {
        auto text = juce::String (s.failed) + " file(s) could NOT be decoded (re-import to retry)";
        juce::StringArray named;
        for (const auto& failure : s.failures)
            if (named.size() < namedFailuresAtMost)
                named.add (failureText (failure));
        if (! named.isEmpty())
        {
            text << ": " << named.joinIntoString (juce::String::fromUTF8 ("  \xc2\xb7  "));
            // The rest is counted from `failed`, not from `failures`: 5 failed with 3 named gives
            // " and 2 more".
            if (s.failed > named.size())
                text << " and " << (s.failed - named.size()) << " more";
        }
        leftOut.add (text);
    }
    if (const auto unread = unreadText (s.unreadFiles, s.unreadFolders); unread.isNotEmpty())
        leftOut.add (unread);
    if (! leftOut.isEmpty())
        return leftOut.joinIntoString ("; ") + " - " + counts + " among the decoded files";

    if (s.missing > 0)
        return juce::String (s.missing) + " session file(s) MISSING (File > Scan for Missing Files...) - " + counts + " among the present files";

    if (! s.profileHasRules)
        return "Analysis done - no delivery profile loaded; tracks are not rated";

    // One failure reads "1 track needs", two read "2 tracks need".
    if (s.fail > 0)
        return "Analysis done - " + juce::String (s.fail) + " track" + (s.fail == 1 ? "" : "s") + " need" + (s.fail == 1 ? "s" : "") + " attention (see the red underlines)";

    if (s.warn > 0)
        return "Analysis done - " + juce::String (s.pass) + " pass, " + juce::String (s.warn) + " to review";

    return "Album clean - " + juce::String (s.pass) + "/" + juce::String (s.tracks) + " pass at " + s.profileName + ". Ready to ship.";
}

juce::String failureText (const Failure& failure)
{
    // The file name follows the last '/'; a path without a slash is used whole.
    const auto name = failure.path.fromLastOccurrenceOf ("/", false, false);
    auto reason = failure.reason.trim();
    // Path "/m/a.wav" with reason "\"a.wav\": bad header" gives "a.wav (bad header)".
    if (const auto quoted = "\"" + name + "\": "; reason.startsWith (quoted))
        reason = reason.substring (quoted.length());
    return reason.isEmpty() ? name : name + " (" + reason + ")";
}

juce::String couldNotDecodeText (const Failure& failure)
{
    return "Could not decode: " + failureText (failure);
}

juce::String heldVerdictsNotKeptText (const std::vector<std::pair<juce::String, Verdict>>& fileAndVerdict)
{
    juce::StringArray parts;
    for (const auto& [file, verdict] : fileAndVerdict)
    {
        // An unset verdict reads "cleared"; any other is its name in upper case.
        const auto given = verdict == Verdict::unset ? juce::String ("cleared") : juce::String (toString (verdict)).toUpperCase();
        parts.add (file + " verdict " + given + " NOT kept - its new content could not be analysed");
    }
    return parts.joinIntoString ("; ");
}

juce::String unreadText (int files, int folders)
{
    juce::StringArray parts;
    if (files > 0)
        parts.add (juce::String (files) + " file(s)");
    if (folders > 0)
        parts.add (juce::String (folders) + " folder(s)");
    if (parts.isEmpty())
        return {};
    return parts.joinIntoString (" and ") + " could NOT be read (no permission, or a name that is not UTF-8)";
}

juce::String lookingText()
{
    return "Looking for audio files" + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

juce::String analyzingText (int queued, int unreadFiles, int unreadFolders)
{
    auto text = "Analyzing " + juce::String (queued) + " file(s)" + juce::String::fromUTF8 ("\xe2\x80\xa6");
    if (const auto unread = unreadText (unreadFiles, unreadFolders); unread.isNotEmpty())
        text << " - " << unread;
    return text;
}

juce::String nothingFoundText (int unreadFiles, int unreadFolders)
{
    const auto unread = unreadText (unreadFiles, unreadFolders);
    return unread.isEmpty() ? juce::String() : "No audio files found - " + unread;
}

double handOverPauseMs (double tookMs)
{
    // 30 ms gives 60, raised to 100; 80 ms gives 160; 200 ms gives 400, capped at 250.
    return juce::jlimit (100.0, 250.0, 2.0 * tookMs);
}

int handOverLimit (int handed, double tookMs, int current)
{
    if (handed <= 0 || tookMs < 1.0)
        return current;
    // 200 results in 40 ms give 50 * 200 / 40 = 250; 5 in 100 ms give 2.5, floored to 2 and raised
    // to 16.
    const auto fitting = 50.0 * handed / tookMs;
    return static_cast<int> (juce::jlimit (16.0, 4096.0, std::floor (fitting)));
}

} // namespace kst::ui::intake
