#pragma once

#include "model/Types.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace kst::ui
{

/** The texts of the main window's status line and painted hints. Pure functions. */
namespace statustext
{

/** The first text of a fresh window. */
juce::String welcome();

/** After a track is selected: with reason lines, the file name, "  —  " and the lines joined by
    "  ·  "; without any, the track's full path. */
juce::String selection (const juce::String& fileName, const juce::String& fullPath, const juce::StringArray& reasons);

/** After a track is selected whose file cannot be loaded for playback: "Cannot play <file>: "
    and the reader's reason (without the quoted file name the reader puts before it), or
    "Cannot play <file>" when there is none. */
juce::String cannotPlay (const juce::String& fileName, const juce::String& reason);

/** Play was asked for and no output device is open: "No audio output device - playback is
    silent", followed by " (<reason>)" when the system gave one. */
juce::String noOutputDevice (const juce::String& reason);

/** After the engineer's verdict was set: "<file> verdict: PASS (saved - follows this audio)",
    or "<file> verdict: cleared". When the history did not store it (no history, no SHA-256),
    the verdict holds for this session only and the text says so instead of claiming a save. */
juce::String verdict (const juce::String& fileName, Verdict v, bool storedInHistory);

/** After the engineer's verdict was set while the history is locked by another program:
    "<file> verdict: PASS (not saved yet - the analysis history is busy; retrying)", or
    "<file> verdict: cleared". */
juce::String verdictWaiting (const juce::String& fileName, Verdict v);

/** Files of the session that changed since their analysis (a new bounce under the same name)
    and are analysed again: "<file> changed since its analysis - analysing it again", or
    "<n> files changed since their analysis - analysing them again: <a>, <b>, ...". */
juce::String changedSinceAnalysis (const juce::StringArray& fileNames);

/** Files of the session that are gone since their analysis (moved, renamed or deleted):
    "<file> is missing - moved, renamed or deleted since its analysis", or "<n> files are
    missing - moved, renamed or deleted since their analysis: <a>, <b>, ...". */
juce::String missingSinceAnalysis (const juce::StringArray& fileNames);

/** Both of the above, changed files first and joined by "; ", then the files changed whose new
    content could not be analysed: "<file> changed since its analysis, and its new content could
    not be analysed" or "<n> files changed since their analysis, and their new content could not
    be analysed: <a>, <b>". Any list may be empty; all empty give an empty text. */
juce::String changedOrMissing (const juce::StringArray& changedNames, const juce::StringArray& missingNames,
                               const juce::StringArray& failedNames = {});

/** A verdict given to a file whose new content could not be analysed: "<file> verdict NOT given -
    the file changed since its analysis, and its new content could not be analysed". */
juce::String verdictRefusedForUnanalysedFile (const juce::String& fileName);

/** A verdict given to a file that is gone since its analysis: "<file> verdict NOT given - the
    file is missing (moved, renamed or deleted since its analysis)". */
juce::String verdictRefusedForMissingFile (const juce::String& fileName);

/** A verdict given to a file that changed since its analysis: "<file> verdict: PASS (waits for
    the new analysis - the file changed; it will follow the new audio)", or "<file> verdict:
    cleared (...)" likewise. */
juce::String verdictHeldForNewAudio (const juce::String& fileName, Verdict v);

/** A report refused because files changed since their analysis: "Report NOT written - changed
    since their analysis, analysing again: <a>, <b>; export again when the analysis is done".
    Files gone since their analysis follow as "missing since their analysis (moved, renamed or
    deleted): <c>; put them back or remove their rows" (without changed files, right after
    "Report NOT written - "). */
juce::String reportRefusedForChangedFiles (const juce::StringArray& changedNames,
                                           const juce::StringArray& missingNames = {});

/** An export that waits for new analyses before it goes on by itself: "Report waits for the new
    analysis of <a>, <b>; the export goes on when it is done" while changed files are analysed
    again, else "Report waits for <n> file(s) still being analyzed; the export goes on when the
    analysis is done" (without a count: "Report waits for the analysis; ..."). */
juce::String reportWaitsForAnalysis (const juce::StringArray& changedNames, int analysing);

/** The status line: `text`, then each warning after "  |  ". */
juce::String withWarnings (const juce::String& text, const juce::StringArray& warnings);

/** The last-session file could not be written (or removed): "Session NOT saved - could not
    write <path>". */
juce::String sessionNotSaved (const juce::String& path);

/** The column choice could not be written: "Column choice NOT saved - could not write <path>".
    The columns stay as chosen for this run. */
juce::String columnsNotSaved (const juce::String& path);

/** Analyses waiting for the history, which another program holds locked or a full disk
    refuses: "History NOT written yet (<reason>) - <n> analysis/analyses waiting, retrying". */
juce::String historyWaiting (int count, const juce::String& reason);

/** The verdicts waiting for the history could not be kept on disk, so a quit would lose them:
    "Waiting verdicts NOT kept - could not write <path>". */
juce::String waitingVerdictsNotKept (const juce::String& path);

/** Analyses the history could not keep at all (a damaged file, no history):
    "History NOT written (<reason>) - <n> analysis/analyses not stored". */
juce::String historyNotStored (int count, const juce::String& reason);

/** "<n> track(s) removed". */
juce::String removed (int count);

/** After a row was dragged to a new place. */
juce::String reordered();

/** The empty state's hint: "Release to analyze <n> file(s)" while a drag hovers, else the
    drop invitation. */
juce::String dropHint (bool dragHover, int dragCount);

/** After opening the manual, or when it is missing. */
juce::String manualOpened();
juce::String manualMissing();

/** "Could not open the Kestrova manual (<why>) - open it by hand: <path>". */
juce::String manualNotOpened (const juce::File& manual, const juce::String& why);

/** "Check for Updates..." where no update framework exists. */
juce::String updatesUnavailable();

} // namespace statustext

/** The PASS/WARN/FAIL counters of the session: 3 counts as fail, 2 as warn, anything else
    (n/a included) as pass. A row whose rating does not stand for its file (changed since its
    analysis, missing, or its new version could not be analysed: `stands` false for its index)
    counts nowhere. */
struct StatusCounts
{
    int pass = 0;
    int warn = 0;
    int fail = 0;

    static StatusCounts of (const std::vector<Status>& statuses, size_t numTracks,
                            const std::function<bool (size_t row)>& stands = {});
};

} // namespace kst::ui
