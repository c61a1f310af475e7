#pragma once

#include <juce_core/juce_core.h>

namespace kst
{

/** Rewrites the INFO list and the broadcast-wave description and originator of a WAV file.

    The audio and every other chunk (other LIST types included) are copied unchanged and in
    order; all LIST/INFO chunks are merged into one INFO list, its items sorted by their
    four-byte ids (compared as bytes), written just before the first "data" chunk. */
struct MetadataWriter
{
    /** The changes to make. An empty text leaves that item as the file has it. */
    struct Edits
    {
        juce::String title;           ///< INFO "INAM"
        juce::String artist;          ///< INFO "IART"
        juce::String isrc;            ///< INFO "ISRC"
        juce::String bextDescription; ///< bext bytes 0-255 (at most 255 bytes of UTF-8)
        juce::String bextOriginator;  ///< bext bytes 256-287 (at most 31 bytes of UTF-8)
    };

    /** Writes `source` with the edits applied to a temporary file beside `destination`, then
        replaces `destination` with it. `source` and `destination` may be the same file.

        Text written into a bext field is cut to the field's width minus one byte on a UTF-8
        character boundary, so the field always ends with a zero byte. When the file has no
        bext chunk and a bext text is given, a 602-byte bext chunk is added as the first chunk.

        Returns true when `destination` was replaced. Returns false, leaving `destination`
        untouched, when the source does not open or is not RIFF/WAVE, when a chunk's data runs
        past the end of the file, when the rewritten file would not fit the 32-bit RIFF size,
        or when the temporary file cannot be written or moved into place. */
    static bool applyToWav (const juce::File& source, const juce::File& destination, const Edits& edits);
};

} // namespace kst
