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

    /** Why load() could not use the settings file that stands at fileToRead(), in the system's words
        where it has them ("Permission denied", "not a regular file", "not valid JSON: ..."); empty
        when the file was read, is missing or holds nothing at all. */
    juce::String readProblem;

    /** Set by load() together with readProblem: the next save() keeps the unreadable file aside
        before it writes. Cleared once it did. */
    bool keepAsideBeforeSave = false;

    /** Where save() kept the unreadable file; the empty file until it did. */
    juce::File keptAside;

    /** Reads fileToRead(). Keys may come in any order and extra keys are ignored; a missing key gives
        "", a value of another kind its text form (a number's digits). A missing or empty file
        gives three empty texts and nothing else. A file that is there but cannot be used
        (unreadable, not a regular file, too large, malformed, nested too deep, or JSON that is
        not an object) gives three empty texts too, and says why in readProblem. Never fails. */
    static AppSettings load();

    /** Replaces file()'s content with an indented JSON object holding "studio_name",
        "engineer_name" and "logo_path" in that order: UTF-8 without a byte-order mark, CRLF line
        ends. The new content is written to a temporary file beside it and moved over the old
        one only when it was written completely, so a failed save leaves the old file intact.

        A file that load() could not read is never replaced by less: before the first save it is
        renamed to "settings.json.unreadable-<YYYYMMDD-HHMMSS>" beside it (with "-2", "-3"... when
        that name is taken) and keptAside names it; when it cannot be moved nothing is written.

        Returns true when the file now holds these values, false when it could not be written
        (the record keeps its values and the next save tries again). */
    bool save();

    /** The short note the settings panel shows about a file load() could not read (the reason
        goes into its tooltip): "settings.json could not be read: it is kept aside at the first
        edit", then "...: kept as <name>" once it was; empty when there is nothing to say. */
    juce::String readNote() const;

    /** The status line's warning while an unreadable file stands where the settings belong and
        has not been kept aside: "Settings NOT read - <path>: <reason>"; empty otherwise. */
    juce::String statusWarning() const;

    /** The largest logo the report embeds, in bytes (4 MiB). */
    static constexpr juce::int64 maxLogoBytes = 4194304;

    /** True when `data` begins with the signature of a PNG or a JPEG image (what the report can
        show), judged by the content, not by the file name. */
    static bool hasLogoSignature (const void* data, size_t size) noexcept;

    /** Why the report leaves the logo at `logoPath` out, or empty when it can use it (and when no
        logo is set): "there is no file at this path", "it is not a regular file", "it cannot be
        read (<system reason>)", "the file is empty", "it is 57.2 MiB; a logo may be 4 MiB at
        most", "it is not a PNG or JPEG image". Reads at most the first bytes of the file and
        never blocks on one that is not a regular file. */
    static juce::String logoProblem (const juce::String& logoPath);

    /** The settings file, "settings.json" in the program folder (folders::program()). Creates
        the program folder when it is missing; a failure to create it is ignored here and shows up
        as a failed save. */
    static juce::File file();

    /** The settings file that load() reads: file() when anything stands there, else
        "settings.json" in the earlier program folder when it holds one (folders::toRead). */
    static juce::File fileToRead();
};

} // namespace kst::ui
