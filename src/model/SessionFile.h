#pragma once

#include <juce_core/juce_core.h>

namespace kst
{

/** The contents of a session file: the active profile's id and the audio file paths.

    Text form: {"version": 1, "profile": "<id>", "files": ["<path>", ...]}, indented over
    several lines with CR LF line ends (or on one line, see toCompactJson). */
struct SessionFile
{
    juce::String profile;    ///< id of the active spec profile
    juce::StringArray files; ///< absolute audio file paths, in the writer's order

    /** The session as indented JSON text with CR LF line ends; non-ASCII characters are
        written as \u escapes. */
    juce::String toJson() const;

    /** The same JSON on one line, without indentation (about five bytes less per file): for a
        session too large for the indented form. */
    juce::String toCompactJson() const;

    /** Parses session text. Accepted only when it is a JSON object whose "version" converts to
        the integer 1 and whose "files" is an array; then `ok` is true, "profile" is read as
        text and every "files" element that gives a non-empty text is added (numbers in their
        text form; nulls, empty texts, objects and arrays are skipped). Otherwise `ok` is false
        and the result is empty. A "profile" that is an object or an array (whose text form
        would be a memory address) refuses the session too. */
    static SessionFile fromJson (const juce::String& text, bool& ok);

    /** The same, and when the text is refused `problem` says why: "not valid JSON: <what>",
        "not a JSON object", "version is not 1", "files is not a list", "profile is an object,
        not text" (or "a list"); empty when it was accepted. */
    static SessionFile fromJson (const juce::String& text, bool& ok, juce::String& problem);
};

} // namespace kst
