#pragma once

#include "model/SpecProfile.h"
#include "model/Types.h"

#include <vector>

namespace kst
{

/** The client-ready delivery report: one self-contained HTML document (inline styles, the
    display font and the studio logo as data URIs, every waveform as inline SVG) built from the
    session's tracks. The PDF renderer prints it. Stateless.

    The page comes from a template, either a template file or the built-in one, whose six
    placeholders are substituted: {{BRANDFONT}} (an @font-face rule), {{TITLE}}, {{ALBUM}} (the
    letterhead, title line, meta line and, for more than one track, the album band and summary
    table), {{TRACKS}} (one section per track), {{DATE}} (the local time, e.g.
    "5&nbsp;Mar&nbsp;2025&nbsp;9:07") and {{ENGINEER}} (the footer text).

    Every text that comes from the user or the audio files (file names, tags, issue notes,
    credits, the profile name, the container and the digests) is escaped for HTML text and
    attributes, and its "{" is written as an entity so it can never form a placeholder. A logo
    URI is embedded only when it is a data:image URI of plain Base64 characters, and the font
    URI only when it is "data:font/ttf;base64," followed by Base64 characters; anything else is
    left out, so neither can break out of its attribute or style rule.

    Values: a missing measurement reads as an em dash ("&mdash;"), a level at or below -190 as
    "-inf"; a tiny negative value that rounds to zero loses its sign. A value that a rule of the
    profile judges by a limit it would otherwise read as gets the places it takes to see why
    (Evaluator::besideRules: a true peak of -0.997 against a maximum of -1 reads -0.997, not
    -1.00). Numbers never go through the C locale. A null entry in the track list is skipped
    everywhere but counts in the number of tracks.

    Files of the session that are not in the report (not decoded, missing, ...) are named, each
    with its reason, in a section "NOT IN THIS REPORT" at the end of the album block, and the
    meta line counts them, so that a report that leaves something out never looks complete. */
class HtmlReport
{
public:
    HtmlReport() = delete;

    /** The header and footer inputs of one report, built by the report export. */
    struct Credits
    {
        juce::String title;          ///< "Kestrova Report - " followed by the profile name
        juce::String engineerCredit; ///< "Mastered by " followed by the engineer's name, or empty
        juce::String brandName;      ///< the studio name, or empty
        juce::String logoUri;        ///< the studio logo as a data URI, or empty
        bool redbook = false;        ///< the active profile is a CD (Red Book) profile
        juce::String brandFontUri;   ///< "data:font/ttf;base64,..." for the display font, or empty
    };

    /** A file of the session that is not in the report, and why. */
    struct Excluded
    {
        juce::String path;   ///< the file; the report shows its name
        juce::String reason; ///< e.g. "could not be decoded: <the decoder's reason>"
    };

    /** The document as text (LF line ends in the built-in template). `tracks` in session order;
        `templateFile` is used unchanged, apart from the placeholders, when it is a
        regular file of at most 16 MiB that can be read (one that reads as empty gives an empty
        document); otherwise, also for the empty file, a pipe or a device, the built-in template
        is used. `excluded`: the files left out, in the order they are to be listed. `rules`:
        the rules the tracks were rated by (the active profile's), which tell how many places
        a value needs. Cannot fail. */
    static juce::String render (const std::vector<const TrackRecord*>& tracks,
                                const Credits& credits,
                                const juce::File& templateFile,
                                const std::vector<Excluded>& excluded = {},
                                const std::vector<SpecRule>& rules = {});

    /** Renders the document and replaces the content of `file` with it: UTF-8 without a
        byte-order mark, every line end written as CR LF. The file is replaced only once the
        whole document was written beside it. False when it cannot be written. */
    static bool writeToFile (const juce::File& file,
                             const std::vector<const TrackRecord*>& tracks,
                             const Credits& credits,
                             const juce::File& templateFile,
                             const std::vector<Excluded>& excluded = {},
                             const std::vector<SpecRule>& rules = {});
};

} // namespace kst
