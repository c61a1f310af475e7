#pragma once

#include "model/Types.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kst
{

/** Collects a file's text metadata into a track record during the analysis pass.

    Keys set in `record.metadata` (a table that compares keys ignoring case):
    - "reader." + key for every non-empty metadata value the decoder reports, in its order;
    - the chunk keys of RiffChunkParser ("bext.*", "info.*", "ixml", "id3.present", "aiff.*")
      when the file is RIFF/WAVE or AIFF/AIFF-C;
    - "isrc": the first non-empty of "info.ISRC", "reader.ISRC" (so an INFO chunk's ISRC wins
      over the decoder's).
    Never fails: a file that is neither WAV nor AIFF, or that no longer opens, adds only the
    decoder's values. */
struct MetadataReader
{
    static void read (const juce::File& file, juce::AudioFormatReader& reader, TrackRecord& record);
};

} // namespace kst
