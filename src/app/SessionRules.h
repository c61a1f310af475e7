#pragma once

#include "model/SessionFile.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kst::ui
{

/** Decisions of the session workflow: what the last-session file lists, which paths of an
    opened session are present, the status texts and the header geometry dump. Pure
    functions. */
namespace sessionrules
{

/** The largest session file that is read, and so the largest that is written; a bigger file
    is not a session (paths are short, so a real session is a few kilobytes). */
constexpr juce::int64 maxSessionFileBytes = 16 * 1024 * 1024;

/** The session extension, compared at the end of a path ignoring case. */
bool isSessionFilePath (const juce::String& path);

/** Where each path of an opened session stood in its running order, so that the order
    survives what happens before every file is a row: a file missing when the session was
    opened is written back where it stood, and a file relinked for it lands there and is
    written there; so is a file still being analysed or one that failed to decode. A place is
    the path that stood before it; when that path is not in the list (removed, or not placed
    itself), the path before that one counts, and so on to the start of the session. */
class SessionPlaces
{
public:
    /** Forgets every place and records the order of an opened session's paths. */
    void reset (const juce::StringArray& sessionPaths);

    /** `found` was relinked for the missing `missing` and stands in its place from now on. */
    void relinked (const juce::String& missing, const juce::String& found);

    /** `tracks`, in their order, with each path of `pending` (queued or failed paths, in queue
        order) and then each path of `missing` put right after the nearest path it followed in
        the opened session that is in the list by then, or first when none is. Paths without a
        recorded place go last, pending ones before missing ones, each in the given order.
        Linear in the number of paths. */
    juce::StringArray arrange (const juce::StringArray& tracks,
                               const juce::StringArray& pending,
                               const juce::StringArray& missing) const;

    /** Arrival numbers (the order in which landing analyses are put into rows) after the
        files in `found` were relinked for the paths in `missing` (parallel lists; relinked()
        called for each pair first). Every path of `arrival` keeps its order, and each found
        file is put right after the nearest path its missing one followed that has a number, or
        first when none has; after all of them when its place is not known. Numbered again from
        0; `nextArrival` becomes the first number after them. */
    std::map<juce::String, int> arrivalsAfterRelink (const std::map<juce::String, int>& arrival,
                                                     const juce::StringArray& missing,
                                                     const juce::StringArray& found,
                                                     int& nextArrival) const;

private:
    /** The place of a recorded `path`: the nearest path before it in the opened session for
        which `isPlaced` holds (a file relinked for a path counts for it); empty when there is
        none up to the start; nullopt when `path` has no recorded place. */
    std::optional<juce::String> placeOf (const juce::String& path,
                                         const std::function<bool (const juce::String&)>& isPlaced) const;

    std::unordered_map<juce::String, juce::String> before;   ///< path -> the path before it ("" first)
    std::unordered_map<juce::String, juce::String> foundFor; ///< relinked missing path -> found file
};

/** What the last-session file lists: the tracks' paths in session order, then each queued
    path and then each failed path that is not listed yet, then the missing paths; with
    `places`, the queued, failed and missing paths stand where they stood in the opened session
    instead (SessionPlaces::arrange). `profileId` is the active profile's id. Linear in the
    number of paths. */
SessionFile buildSessionFile (const juce::String& profileId,
                              const juce::StringArray& trackPaths,
                              const juce::StringArray& queuedPaths,
                              const juce::StringArray& failedPaths,
                              const juce::StringArray& missingPaths,
                              const SessionPlaces* places = nullptr);

/** The paths of an opened session, sorted by presence. Session paths are untrusted text: only
    an absolute path ("/...") is tested for existence; any other path (relative, "~/...",
    ...) is missing and kept as it was written. Paths of session files are dropped, present or
    not: they are no audio, and a session listing itself would otherwise open itself again and
    again. */
struct PresenceSplit
{
    juce::StringArray toAdd;   ///< present files, in session order
    juce::StringArray missing; ///< every other path, in session order
};

/** `existsAsFile` is asked only about absolute paths. */
PresenceSplit splitByPresence (const juce::StringArray& files,
                               const std::function<bool (const juce::String&)>& existsAsFile);

/** "Not a Kestrova session: " + the file name. */
juce::String notASession (const juce::String& fileName);

/** The status after a session was opened: with missing files, "<n> file(s) missing - File >
    Scan for Missing Files..."; otherwise "Session is empty" when nothing was added; otherwise
    empty, meaning the intake's own text stays. */
juce::String afterOpen (int missingCount, int addedCount);

/** "Restored last session - analyzing <n> file(s)". */
juce::String restored (int queuedCount);

/** "Relinked <n> file(s)", followed by "; <m> still missing" when files are still missing. */
juce::String relinked (int relinkedCount, int stillMissingCount);

/** While the relink scan walks the chosen folder: "Scanning <folder> for <n> missing file(s)…". */
juce::String scanning (const juce::String& folderName, int missingCount);

/** When the relink scan could not be started: "Could not scan <folder> - no thread could be
    started"; the missing files stay missing. */
juce::String scanNotStarted (const juce::String& folderName);

/** Another instance keeps the last session: "Session NOT kept - another Kestrova window keeps
    the last session". */
juce::String notKept();

/** The session is too large for a session file: "Session NOT saved - <n> files are more than
    a session file holds (16 MiB)". */
juce::String tooLarge (int fileCount);

/** One visible header column for the geometry dump, in display order. */
struct HeaderColumn
{
    juce::String name;
    int x = 0; ///< left edge within the header
    int width = 0;
};

/** The primary display's areas and scale. */
struct DisplayGeometry
{
    juce::Rectangle<int> userArea, totalArea;
    double scale = 1.0;
};

/** The header geometry dump: "HDR origin=x,y", one "HDR col '<name>' right=<screen x>
    width=<w>" line per column, and "HDR display user=<x y w h> total=<x y w h> scale=<s>"
    when there is a display; every line ended by "\n". The scale is written in its shortest
    decimal form ("1", "1.5"), without the locale's help. */
juce::String headerDump (juce::Point<int> origin,
                         const std::vector<HeaderColumn>& columns,
                         const std::optional<DisplayGeometry>& display);

} // namespace sessionrules

} // namespace kst::ui
