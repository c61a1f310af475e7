#pragma once

#include "model/Types.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kst
{

/** Collects a file's text metadata into a track record during the analysis pass.

    Keys set in `record.metadata` (a table that compares keys ignoring case):
    - "reader." + key for the non-empty metadata values the decoder reports, in its order: the
      first MetadataReader::maxDecoderEntries of them, each cut at maxValueLength characters
      (a marker or comment chunk can declare 65535 entries in a few bytes; what is left out
      is only text, never audio); keys and values pass through cleanText first;
    - the chunk keys of RiffChunkParser ("bext.*", "info.*", "ixml", "id3.present", "aiff.*")
      when the file is RIFF/WAVE or AIFF/AIFF-C;
    - "isrc": the first non-empty of "info.ISRC", "reader.ISRC" (so an INFO chunk's ISRC wins
      over the decoder's).
    Never fails: a file that is neither WAV nor AIFF, or that no longer opens, adds only the
    decoder's values. */
struct MetadataReader
{
    static constexpr int maxDecoderEntries = 1024;
    static constexpr int maxValueLength = 4096;

    static void read (const juce::File& file, juce::AudioFormatReader& reader, TrackRecord& record);

    /** A decoder's text made safe to use: unchanged when its bytes (up to the first zero byte)
        are well-formed UTF-8, otherwise those bytes read as Windows-1252, so Latin-1 text
        reads as Latin-1. The framework's readers store chunk bytes in a string unchecked. */
    static juce::String cleanText (const juce::String& text);
};

} // namespace kst
