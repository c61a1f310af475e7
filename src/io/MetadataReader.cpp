#include "io/MetadataReader.h"

#include "io/RiffChunkParser.h"

namespace kst
{

void MetadataReader::read (const juce::File& file, juce::AudioFormatReader& reader, TrackRecord& record)
{
    auto& metadata = record.metadata;

    const auto& values = reader.metadataValues;
    for (int i = 0; i < values.size(); ++i)
    {
        const auto value = values.getAllValues()[i];
        if (value.isNotEmpty())
            metadata.set ("reader." + values.getAllKeys()[i], value);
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
