#pragma once

#include "model/SessionFile.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <vector>

namespace kst::ui
{

/** Decisions of the session workflow: what the last-session file lists, which paths of an
    opened session are present, the status texts and the header geometry dump. Pure
    functions. */
namespace sessionrules
{

/** The largest session file that is read; a bigger file is not a session (paths are short,
    so a real session is a few kilobytes). */
constexpr juce::int64 maxSessionFileBytes = 16 * 1024 * 1024;

/** The session extension, compared at the end of a path ignoring case. */
bool isSessionFilePath (const juce::String& path);

/** What the last-session file lists: the tracks' paths in session order, then each queued
    path and then each failed path that is not listed yet, then every missing path. `profileId`
    is the active profile's id. */
SessionFile buildSessionFile (const juce::String& profileId,
                              const juce::StringArray& trackPaths,
                              const juce::StringArray& queuedPaths,
                              const juce::StringArray& failedPaths,
                              const juce::StringArray& missingPaths);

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
