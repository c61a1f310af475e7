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

    /** Loads every listed file in order. A file whose profile has neither a name nor rules is
        skipped: the platform and vinyl tables in the same folder and unreadable or invalid
        files drop out this way. */
    static std::vector<Entry> load (const juce::File& folder);

    /** Index of the default profile: the last whose id is exactly "digital-delivery", else 0;
        -1 for an empty list. */
    static int defaultIndex (const std::vector<Entry>& entries);

    /** Natural, case-insensitive order of two file names with a case-sensitive tie-break. */
    static bool isBefore (const juce::String& a, const juce::String& b);
};

} // namespace kst::ui
