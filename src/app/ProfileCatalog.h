#pragma once

#include "model/SpecProfile.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kst::ui
{

/** The delivery profiles shipped in one folder, as the profile box lists them.

    Pure apart from reading the folder; message thread or any thread. */
class ProfileCatalog
{
public:
    /** One loaded profile and the text its box item shows. */
    struct Entry
    {
        SpecProfile profile;
        juce::String boxText; ///< the name; a profile without a name shows its id, else its file name
        juce::File file;
    };

    /** The "*.json" files directly inside the folder (no subfolders, symbolic links followed),
        sorted naturally ignoring case ("2-x" before "10-x"), so the order, and with it the digit
        keys and the default's tie-break, is the same on every machine. Names equal but for case
        are ordered case-sensitively. A missing folder gives none. */
    static std::vector<juce::File> listProfileFiles (const juce::File& folder);

    /** A profile file that was not listed, and why. */
    struct Skipped
    {
        juce::File file;
        juce::String reason; ///< e.g. "not valid JSON", "id \"cd\" already used by cd.json"
    };

    /** What a folder gave: the listed profiles and the files left out with a reason. */
    struct Scan
    {
        std::vector<Entry> entries;
        std::vector<Skipped> skipped;
    };

    /** Loads every listed file in order. Left out, each with its reason:
        - a file that holds no profile: "unreadable", "empty file", "not valid JSON: <what
          (where)>", "not a JSON object", "no name and no rules"; the platform and vinyl tables
          that lie in the same folder are not profiles and drop out without a reason;
        - a profile that SpecProfile::readStrict refuses (a repeated key, a whole number too
          long to hold exactly, a name or id that is an object or a list, an unknown measurement
          id, rule key or severity, a rule that is not an object, "allowed" that is not a
          list...);
        - a profile with a limit that is not a finite number (see limitProblem);
        - a profile whose non-empty id an earlier file already has: the first file in this
          order keeps the id, so a fresh start and a session restored by id pick the same one. */
    static Scan scan (const juce::File& folder);

    /** The entries of scan(). */
    static std::vector<Entry> load (const juce::File& folder);

    /** Index of the default profile: the first whose id is exactly "digital-delivery", else 0;
        -1 for an empty list. */
    static int defaultIndex (const std::vector<Entry>& entries);

    /** Empty when every limit of every rule is finite; otherwise the first offending one, e.g.
        "true_peak_dbtp max is not a number". */
    static juce::String limitProblem (const SpecProfile& profile);

    /** The status line for skipped files: "Profile skipped: <file> (<reason>)" for one,
        "<n> profiles skipped: " and each "<file> (<reason>)" joined by "  ·  " for more;
        empty for none. */
    static juce::String skippedStatus (const std::vector<Skipped>& skipped);

    /** The status note while a session's profile is not loaded: "Session profile \"<id>\" is
        not loaded - rated with <name> instead", or "... - tracks are not rated" without an
        active profile (empty name). */
    static juce::String standInStatus (const juce::String& wantedId, const juce::String& activeName);

    /** Natural, case-insensitive order of two file names with a case-sensitive tie-break. */
    static bool isBefore (const juce::String& a, const juce::String& b);
};

} // namespace kst::ui
