// The metadata walk takes at most RiffChunkParser::maxItems items from one file: exactly that
// many, counted across chunks and INFO entries, whatever kind of item reaches the limit.

#include "io/RiffChunkParser.h"
#include "ChunkBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace kst
{
namespace
{

using test::ChunkFile;

/** A distinct four-character INFO id for each index: "I" and three base-36 digits. */
std::string infoId (int index)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return std::string ("I") + digits[index / 1296 % 36] + digits[index / 36 % 36] + digits[index % 36];
}

/** The chunks of a WAV file after its "WAVE" form type: an optional bext, then one LIST/INFO
    of `items` distinct entries. */
juce::MemoryBlock wavChunks (int items, bool withBext)
{
    std::vector<std::pair<std::string, juce::MemoryBlock>> entries;
    for (int i = 0; i < items; ++i)
        entries.emplace_back (infoId (i), ChunkFile::zText ("v" + std::to_string (i)));
    auto f = ChunkFile::wav();
    if (withBext)
        f.add ("bext", ChunkFile::bext ("Described", "Origin"));
    f.add ("LIST", ChunkFile::list ("INFO", entries));
    const auto bytes = f.bytes();
    return { static_cast<const char*> (bytes.getData()) + 12, bytes.getSize() - 12 };
}

/** AIFF chunks after the form type: `annotations` ANNO chunks, then a NAME chunk. */
juce::MemoryBlock aiffChunks (int annotations)
{
    auto f = ChunkFile::aiff();
    for (int i = 0; i < annotations; ++i)
        f.add ("ANNO", test::bytesOf ("note"));
    f.add ("NAME", test::bytesOf ("Last name"));
    const auto bytes = f.bytes();
    return { static_cast<const char*> (bytes.getData()) + 12, bytes.getSize() - 12 };
}

int infoKeys (const juce::StringPairArray& metadata)
{
    int count = 0;
    for (const auto& key : metadata.getAllKeys())
        count += key.startsWith ("info.") ? 1 : 0;
    return count;
}

TEST (RiffChunkParser, TakesExactlyItsItemBudget)
{
    constexpr int limit = RiffChunkParser::maxItems;
    struct Case
    {
        const char* name;
        int items;
        bool withBext;
        int infoKept;
    };
    const Case cases[] = {
        { "one entry below the limit", limit - 1, false, limit - 1 },
        { "entries at the limit", limit, false, limit },
        { "one entry past the limit", limit + 1, false, limit },
        { "a bext chunk and entries at the limit", limit, true, limit - 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto chunks = wavChunks (c.items, c.withBext);
        juce::MemoryInputStream in (chunks, false);
        juce::StringPairArray metadata (false);
        RiffChunkParser::parseWav (in, (juce::int64) chunks.getSize(), metadata);
        EXPECT_EQ (infoKeys (metadata), c.infoKept);
        EXPECT_EQ (metadata.containsKey ("bext.description"), c.withBext);
    }

    // AIFF: the NAME chunk after limit - 1 annotations is the limit-th item and is kept; after
    // `limit` annotations it is one too many.
    for (const int annotations : { limit - 1, limit })
    {
        SCOPED_TRACE (annotations);
        const auto chunks = aiffChunks (annotations);
        juce::MemoryInputStream in (chunks, false);
        juce::StringPairArray metadata (false);
        RiffChunkParser::parseAiff (in, (juce::int64) chunks.getSize(), metadata);
        EXPECT_EQ (metadata.containsKey ("aiff.name"), annotations < limit);
        EXPECT_EQ (metadata["aiff.annotation"], "note");
    }
}

} // namespace
} // namespace kst
