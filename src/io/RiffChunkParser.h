#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace kst
{

/** Walks the chunks of a RIFF/WAVE or FORM/AIFF(-C) file and collects their text metadata.

    Keys written (into a table that should compare keys ignoring case):
    - WAV: "bext.description", "bext.originator", "bext.originator_reference",
      "bext.origination_date", "bext.origination_time", "bext.time_reference",
      "info." + INFO sub-chunk id, "ixml", "id3.present".
    - AIFF: "aiff.name", "aiff.author", "aiff.copyright", "aiff.annotation", "id3.present".

    Chunk sizes are unsigned 32-bit; every offset is computed in 64 bits, so a RIFF size of
    0xFFFFFFFF (a recording that was streamed and never finalised) still reads. Nothing here
    fails loudly: truncated or malformed data ends the walk at the first chunk header that
    cannot be read or whose next header would pass the end. Audio data is skipped by seeking;
    each metadata chunk is read up to its limit (bext 1024 bytes, INFO items and AIFF text
    4096 bytes, iXML 1 MiB), and one walk takes at most maxItems items (metadata chunks and INFO
    entries; the walk ends at the next one), so a file of countless tiny items is read in time
    linear in its size. Stateless; safe to call from several threads on different files. */
struct RiffChunkParser
{
    /** The most metadata items one walk takes. */
    static constexpr int maxItems = 1024;

    /** Opens the file and walks its chunks. Returns true when it is a RIFF/WAVE or a
        FORM/AIFF or AIFC file whose chunks were walked, false otherwise (also when the file
        does not open); metadata is then left as it was. */
    static bool parse (const juce::File& file, juce::StringPairArray& metadata);

    /** Walks WAV chunks (little-endian sizes) from the stream's position up to `end`. */
    static void parseWav (juce::InputStream& in, juce::int64 end, juce::StringPairArray& metadata);

    /** Walks AIFF chunks (big-endian sizes) from the stream's position up to `end`. */
    static void parseAiff (juce::InputStream& in, juce::int64 end, juce::StringPairArray& metadata);

    /** Reads the five text fields of a broadcast-wave "bext" chunk body; fields that are empty
        after trimming leave no key. "bext.time_reference" (signed decimal) only when the data
        holds at least 346 bytes. */
    static void parseBext (const juce::MemoryBlock& data, juce::StringPairArray& metadata);

    /** Walks the sub-chunks of a LIST/INFO chunk from the stream's position (just after the
        list type) up to `end`; each non-empty trimmed text becomes "info." + its id. */
    static void parseListInfo (juce::InputStream& in, juce::int64 end, juce::StringPairArray& metadata);

    /** Text from chunk bytes: UTF-16 (either byte order) when the data begins with a byte-order
        mark, otherwise UTF-8 (an optional UTF-8 mark is skipped) when the bytes are valid UTF-8,
        otherwise Windows-1252. The text ends at the first NUL character after decoding. Never
        asserts on malformed input; unpaired UTF-16 surrogates become U+FFFD. */
    static juce::String textFromData (const void* data, size_t numBytes);
};

} // namespace kst
