#include "io/MetadataReader.h"

#include "io/RiffChunkParser.h"

namespace kst
{

void MetadataReader::read (const juce::File& file, juce::AudioFormatReader& reader, TrackRecord& record)
{
    auto& metadata = record.metadata;

    // The table finds a key by a linear search, so what goes into it is bounded: copying
    // every one of the hundreds of thousands of values a decoder may report would take
    // quadratic time.
    const auto& keys = reader.metadataValues.getAllKeys();
    const auto& values = reader.metadataValues.getAllValues();
    for (int i = 0, kept = 0; i < values.size() && kept < maxDecoderEntries; ++i)
    {
        const auto& value = values.getReference (i);
        if (value.isNotEmpty())
        {
            metadata.set ("reader." + keys[i], value.substring (0, maxValueLength));
            ++kept;
        }
    }

    RiffChunkParser::parse (file, metadata);

    // The table ignores case, so "reader.isrc" names the same entry as "reader.ISRC".
    for (const char* key : { "info.ISRC", "reader.ISRC", "reader.isrc" })
    {
        const auto value = metadata.getValue (key, {});
        if (value.isNotEmpty())
        {
            metadata.set ("isrc", value);
            break;
        }
    }
}

} // namespace kst
