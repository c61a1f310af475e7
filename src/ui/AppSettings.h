#pragma once

#include "io/FileFacts.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace kst::ui
{

/** The branding settings (studio name, engineer name, report logo) and their file
    "settings.json" in the program folder. Message thread only.

    Several windows (processes) may keep a record of their own on one file. Each read and each
    save holds an advisory lock (flock) on the program folder, so that a save reads what the file
    holds now, writes over it only the texts that this record changed since it last read or wrote
    the file, and replaces it before another window reads it: an edit made in one window is never
    undone by a save of another. */
struct AppSettings
{
    juce::String studioName;   ///< "studio_name": window title, header, report brand
    juce::String engineerName; ///< "engineer_name": the report's "Mastered by" credit
    juce::String logoPath;     ///< "logo_path": absolute path of the report logo (PNG or JPEG)

    /** Why load() could not use the settings file that stands at fileToRead(), in the system's words
        where it has them ("Permission denied", "not a regular file", "not valid JSON: ...",
        "studio_name is an object, not text"); empty when the file was read, is missing or holds
        nothing at all. */
    juce::String readProblem;

    /** Set together with readProblem: the file that could not be read still stands there, and
        the next save() keeps it aside before it writes. Cleared once it did, or once a save or
        reload() found a readable file in its place (another window kept it aside and wrote it). */
    bool keepAsideBeforeSave = false;

    /** Where save() kept the unreadable file; the empty file until it did. */
    juce::File keptAside;

    /** The three texts. */
    struct Texts
    {
        juce::String studioName, engineerName, logoPath;
        bool operator== (const Texts&) const = default;
    };

    /** The texts as the file held them when this record last read or wrote it: a field that
        differs from them is this record's own edit. None for a record that never read the
        file, whose save writes all three texts as they are. */
    std::optional<Texts> asRead;

    /** The state of the file at fileToRead() when this record last read or wrote it. */
    FileFacts stampAsRead;

    /** Reads fileToRead() under the lock (or without it while another window holds it: a save
        replaces the file whole, and the read never waits). Keys may come in any order and extra keys are ignored;
        a missing key gives "", a number or a boolean its text form (a number's digits). A missing
        or empty file gives three empty texts and nothing else. A file that is there but cannot
        be used (unreadable, not a regular file, too large, malformed, nested too deep, JSON that
        is not an object, or one of the three keys holding an object or a list, whose text form
        would be a memory address) gives three empty texts too, and says why in readProblem.
        Never fails. */
    static AppSettings load();

    /** Replaces file()'s content with an indented JSON object holding "studio_name",
        "engineer_name" and "logo_path" in that order: UTF-8 without a byte-order mark, CRLF line
        ends. The new content is written to a temporary file beside it and moved over the old
        one only when it was written completely, so a failed save leaves the old file intact.

        Under the lock, the file is read again first: each text that this record changed since
        it last read or wrote the file (see asRead) is written as this record holds it, every
        other text as the file holds it now, so another window's edits since are kept; then the
        record takes the texts written. A record without asRead writes its three texts.

        A file that cannot be read at this moment is never replaced by less (unless this record
        never read the file): it is renamed to
        "settings.json.unreadable-<YYYYMMDD-HHMMSS>" beside it (with "-2", "-3"... when that name
        is taken), keptAside names it and readProblem says why; when it cannot be moved nothing
        is written. A readable file that stands where load() found an unreadable one (another
        window kept that aside and wrote this one) is kept and merged into like any other.

        Never waits for the lock: while another window holds it, nothing is done and
        lastSaveMetLock is set (the caller tries again; see lockWaitMs).

        Returns true when the file now holds the record's texts, false when it could not be
        written or the lock was held elsewhere (the record keeps its values, and the next save
        tries again). */
    bool save();

    /** Set by save(): the last save did nothing because another window held the lock. */
    bool lastSaveMetLock = false;

    /** Reads the file again when its state changed since this record last read or wrote it
        (one stat otherwise), under the lock; while another window holds the lock it does
        nothing and returns false, without waiting. Every text that this record has not changed takes
        the file's value; this record's own edits stay, to be written by the next save. A file
        that is gone leaves the record as it is; one that cannot be read leaves the texts too and
        is named in readProblem, to be kept aside by the next save. Returns true when any of
        the three texts changed. */
    bool reload();

    /** How long a caller keeps trying a save that meets another window's lock before it says
        the save failed. */
    static constexpr int lockWaitMs = 2000;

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
