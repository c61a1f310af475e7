/*
 * Builds the main window's status-line and hint texts as pure string functions, and tallies the
 * session's PASS/WARN/FAIL counts. The text functions share no state. A caller picks one per event
 * and may pass its result through withWarnings to append warnings. changedOrMissing reuses
 * changedSinceAnalysis and missingSinceAnalysis, and the two history texts share the local
 * singular/plural helper. StatusCounts::of walks rows by index and reads a stored status only
 * where the vector reaches.
 */
#include "app/MainStatusText.h"

#include "model/TextCase.h"

namespace kst::ui
{

namespace statustext
{

juce::String welcome()
{
    return "Drop audio files or a folder to begin";
}

// The file name is used only when there are reasons. For fileName "a.wav" and reasons {"clipping",
// "too loud"}, the result is "a.wav", the first separator, "clipping", the second separator, then
// "too loud".
juce::String selection (const juce::String& fileName, const juce::String& fullPath, const juce::StringArray& reasons)
{
    if (reasons.isEmpty())
        return fullPath;

    // The separators are built with fromUTF8 from escaped bytes, so the non-ASCII characters are
    // read as UTF-8 rather than through the plain char* conversion.
    return fileName + juce::String::fromUTF8 ("  \xe2\x80\x94  ") + reasons.joinIntoString (juce::String::fromUTF8 ("  \xc2\xb7  "));
}

juce::String cannotPlay (const juce::String& fileName, const juce::String& reason)
{
    const auto text = "Cannot play " + fileName;
    if (reason.isEmpty())
        return text;

    const auto named = "\"" + fileName + "\": ";
    return text + ": " + (reason.startsWith (named) ? reason.substring (named.length()) : reason);
}

juce::String noOutputDevice (const juce::String& reason)
{
    const juce::String text ("No audio output device - playback is silent");
    return reason.isEmpty() ? text : text + " (" + reason + ")";
}

juce::String verdict (const juce::String& fileName, Verdict v, bool storedInHistory)
{
    // A cleared verdict gives the same text whether or not the history stored it, so
    // storedInHistory is not read here.
    if (v == Verdict::unset)
        return fileName + " verdict: cleared";

    const auto text = fileName + " verdict: " + toUpperCase (toString (v));
    return storedInHistory ? text + " (saved - follows this audio)"
                           : text + " (this session only - the analysis history could not store it)";
}

juce::String withWarnings (const juce::String& text, const juce::StringArray& warnings)
{
    // Works on a copy with empty warnings removed, so no separator is left dangling. Text "t" with
    // {"", "w"} gives "t  |  w". An empty text with {"w"} gives just "w". All empty gives an empty
    // string.
    auto parts = warnings;
    parts.removeEmptyStrings();
    if (text.isNotEmpty())
        parts.insert (0, text);
    return parts.joinIntoString ("  |  ");
}

juce::String sessionNotSaved (const juce::String& path)
{
    return "Session NOT saved - could not write " + path;
}

juce::String columnsNotSaved (const juce::String& path)
{
    return "Column choice NOT saved - could not write " + path;
}

namespace
{
// Singular only for exactly 1, so 0 gives "0 analyses".
juce::String analyses (int count)
{
    return juce::String (count) + (count == 1 ? " analysis" : " analyses");
}
} // namespace

juce::String historyWaiting (int count, const juce::String& reason)
{
    // The reason is inserted as given; an empty one leaves "()".
    return "History NOT written yet (" + reason + ") - " + analyses (count) + " waiting, retrying";
}

juce::String waitingVerdictsNotKept (const juce::String& path)
{
    return "Waiting verdicts NOT kept - could not write " + path;
}

juce::String historyNotStored (int count, const juce::String& reason)
{
    return "History NOT written (" + reason + ") - " + analyses (count) + " not stored";
}

juce::String verdictWaiting (const juce::String& fileName, Verdict v)
{
    if (v == Verdict::unset)
        return fileName + " verdict: cleared";
    return fileName + " verdict: " + juce::String (toString (v)).toUpperCase()
           + " (not saved yet - the analysis history is busy; retrying)";
}

juce::String changedSinceAnalysis (const juce::StringArray& fileNames)
{
    // Exactly one name gives the singular sentence; any other size gives the counted, comma-joined
    // form. An empty array would give "0 files ..." with no names, which is why changedOrMissing
    // checks emptiness first.
    if (fileNames.size() == 1)
        return fileNames[0] + " changed since its analysis - analysing it again";
    return juce::String (fileNames.size()) + " files changed since their analysis - analysing them again: "
           + fileNames.joinIntoString (", ");
}

juce::String missingSinceAnalysis (const juce::StringArray& fileNames)
{
    if (fileNames.size() == 1)
        return fileNames[0] + " is missing - moved, renamed or deleted since its analysis";
    return juce::String (fileNames.size()) + " files are missing - moved, renamed or deleted since their analysis: "
           + fileNames.joinIntoString (", ");
}

juce::String changedOrMissing (const juce::StringArray& changedNames, const juce::StringArray& missingNames,
                               const juce::StringArray& failedNames)
{
    // Parts keep a fixed order (changed, missing, failed), joined by "; ". Changed {a} and missing
    // {b, c} give "a changed since its analysis - analysing it again; 2 files are missing - ...:
    // b, c".
    juce::StringArray parts;
    if (! changedNames.isEmpty())
        parts.add (changedSinceAnalysis (changedNames));
    if (! missingNames.isEmpty())
        parts.add (missingSinceAnalysis (missingNames));
    if (failedNames.size() == 1)
        parts.add (failedNames[0] + " changed since its analysis, and its new content could not be analysed");
    else if (! failedNames.isEmpty())
        parts.add (juce::String (failedNames.size())
                   + " files changed since their analysis, and their new content could not be analysed: "
                   + failedNames.joinIntoString (", "));
    return parts.joinIntoString ("; ");
}

juce::String verdictRefusedForUnanalysedFile (const juce::String& fileName)
{
    return fileName + " verdict NOT given - the file changed since its analysis, and its new content could not be analysed";
}

juce::String verdictRefusedForMissingFile (const juce::String& fileName)
{
    return fileName + " verdict NOT given - the file is missing (moved, renamed or deleted since its analysis)";
}

juce::String verdictHeldForNewAudio (const juce::String& fileName, Verdict v)
{
    // A cleared verdict is shown lower-case as "cleared"; any other verdict is shown upper-cased.
    const auto given = v == Verdict::unset ? juce::String ("cleared") : juce::String (toString (v)).toUpperCase();
    return fileName + " verdict: " + given + " (waits for the new analysis - the file changed; it will follow the new audio)";
}

juce::String reportRefusedForChangedFiles (const juce::StringArray& changedNames, const juce::StringArray& missingNames)
{
    // Both lists come first, then each list's instruction, and an instruction appears only with
    // its list. With both lists set there are four parts. With both empty the text ends right
    // after "Report NOT written - ".
    juce::StringArray parts;
    if (! changedNames.isEmpty())
        parts.add ("changed since their analysis, analysing again: " + changedNames.joinIntoString (", "));
    if (! missingNames.isEmpty())
        parts.add ("missing since their analysis (moved, renamed or deleted): " + missingNames.joinIntoString (", "));
    if (! changedNames.isEmpty())
        parts.add ("export again when the analysis is done");
    if (! missingNames.isEmpty())
        parts.add ("put them back or remove their rows");
    return "Report NOT written - " + parts.joinIntoString ("; ");
}

juce::String reportWaitsForAnalysis (const juce::StringArray& changedNames, int analysing)
{
    // Changed names take precedence over the count.
    if (! changedNames.isEmpty())
        return "Report waits for the new analysis of " + changedNames.joinIntoString (", ")
               + "; the export goes on when it is done";
    // A count of zero or less falls back to "the analysis".
    const auto what = analysing > 0 ? juce::String (analysing) + " file(s) still being analyzed" : juce::String ("the analysis");
    return "Report waits for " + what + "; the export goes on when the analysis is done";
}

juce::String removed (int count)
{
    return juce::String (count) + " track(s) removed";
}

juce::String reordered()
{
    return "Track order updated (manual order; sorting cleared)";
}

juce::String dropHint (bool dragHover, int dragCount)
{
    if (! dragHover)
        return "Drop an album folder or audio files";

    // Plural unless exactly one, so 0 gives "0 files".
    return "Release to analyze " + juce::String (dragCount) + " file" + (dragCount == 1 ? "" : "s");
}

juce::String manualOpened()
{
    return "Opened the Kestrova manual";
}

juce::String manualNotOpened (const juce::File& manual, const juce::String& why)
{
    return "Could not open the Kestrova manual (" + why + ") - open it by hand: " + manual.getFullPathName();
}

juce::String manualMissing()
{
    return "Manual not found in this build";
}

juce::String updatesUnavailable()
{
    return "Update check is not available on this platform";
}

} // namespace statustext

// An empty `stands` counts every row. Rows from numTracks onward are ignored even when statuses is
// longer. Statuses {fail, warn} with numTracks 3 give fail 1, warn 1, pass 1.
StatusCounts StatusCounts::of (const std::vector<Status>& statuses, size_t numTracks,
                               const std::function<bool (size_t row)>& stands)
{
    StatusCounts counts;

    for (size_t i = 0; i < numTracks; ++i)
    {
        // A skipped row counts nowhere, so pass + warn + fail equals the number of standing rows.
        if (stands && ! stands (i))
            continue;

        // A track without a stored status counts as pass, like n/a.
        const auto s = i < statuses.size() ? statuses[i] : Status::none;

        // Anything other than fail or warn, Status::none included, falls through to pass.
        if (s == Status::fail)
            ++counts.fail;
        else if (s == Status::warn)
            ++counts.warn;
        else
            ++counts.pass;
    }

    return counts;
}

} // namespace kst::ui
