#pragma once

#include <juce_core/juce_core.h>

namespace kst::ui
{

/** The branding settings (studio name, engineer name, report logo) and their file
    "settings.json" in the program folder. Message thread only. */
struct AppSettings
{
    juce::String studioName;   ///< "studio_name": window title, header, report brand
    juce::String engineerName; ///< "engineer_name": the report's "Mastered by" credit
    juce::String logoPath;     ///< "logo_path": absolute path of the report logo (PNG or JPEG)

    /** Reads file(). Keys may come in any order and extra keys are ignored; a missing key gives
        "", a value of another kind its text form (a number's digits). A missing, unreadable or
        malformed file, or JSON that is not an object, gives three empty texts. Never fails. */
    static AppSettings load();

    /** Replaces file()'s content with an indented JSON object holding "studio_name",
        "engineer_name" and "logo_path" in that order: UTF-8 without a byte-order mark, CRLF line
        ends. The new content is written to a temporary file beside it and moved over the old
        one only when it was written completely, so a failed save leaves the old file intact.
        Returns true when the file now holds these values, false when it could not be written
        (the record keeps its values and the next save tries again). */
    bool save() const;

    /** The settings file, "settings.json" in the program folder "Kestrova" inside the user's
        application data folder (~/.config). Creates the program folder when it is missing; a
        failure to create it is ignored here and shows up as a failed save. */
    static juce::File file();
};

} // namespace kst::ui
