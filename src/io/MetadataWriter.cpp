#include "io/MetadataWriter.h"

#include "io/RiffChunkParser.h"
#include "model/TextFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace kst
{
namespace
{

using ChunkId = std::array<unsigned char, 4>;

/** One chunk of the rewritten file: bytes held in memory (`head`, possibly edited) followed by
    `tailLength` bytes copied unchanged from the source at `tailOffset`. Only the bext header
    and the INFO lists are loaded; audio and other chunks are copied straight from the source,
    so memory use does not grow with the file. */
struct Chunk
{
    ChunkId id {};
    juce::MemoryBlock head;
    juce::int64 tailOffset = 0;
    uint64_t tailLength = 0;

    uint64_t size() const noexcept { return head.getSize() + tailLength; }
};

// INFO items keyed by their raw four-byte ids; std::array compares bytes as unsigned, which
// for the usual ASCII ids is the case-sensitive order of their texts.
using InfoTable = std::map<ChunkId, juce::String>;

constexpr uint64_t maxChunkSize = 0xFFFFFFFFu;
constexpr size_t bextHeaderBytes = 288; // description and originator, the fields edited here
constexpr size_t newBextBytes = 602;

ChunkId makeId (const char* text) noexcept
{
    ChunkId id;
    std::memcpy (id.data(), text, 4);
    return id;
}

bool idIs (const ChunkId& id, const char* text) noexcept
{
    return std::memcmp (id.data(), text, 4) == 0;
}

uint32_t readLE32 (const unsigned char* b) noexcept
{
    return (uint32_t) b[0] | (uint32_t) b[1] << 8 | (uint32_t) b[2] << 16 | (uint32_t) b[3] << 24;
}

bool readExactly (juce::InputStream& in, void* dest, size_t numBytes)
{
    auto* d = static_cast<char*> (dest);
    while (numBytes > 0)
    {
        const int n = (int) std::min<size_t> (numBytes, 1u << 30);
        if (in.read (d, n) != n)
            return false;
        d += n;
        numBytes -= (size_t) n;
    }
    return true;
}

/** Merges the items of one LIST/INFO body (starting with "INFO") into the table; a later
    value replaces an earlier one. A sub-chunk that runs past the list ends it. */
void mergeInfo (const juce::MemoryBlock& list, InfoTable& info)
{
    const auto* b = static_cast<const unsigned char*> (list.getData());
    const uint64_t size = list.getSize();

    for (uint64_t offset = 4; offset + 8 <= size;)
    {
        const uint64_t itemSize = readLE32 (b + offset + 4);
        if (offset + 8 + itemSize > size)
            break;

        ChunkId id;
        std::memcpy (id.data(), b + offset, 4);
        info[id] = RiffChunkParser::textFromData (b + offset + 8, (size_t) itemSize).trim();
        offset += 8 + itemSize + (itemSize & 1u);
    }
}

/** Writes text into a fixed, zero-terminated field of a bext header, extending the header with
    zero bytes when it is shorter. At most width - 1 bytes are copied, cut before a UTF-8
    continuation byte so no character is split. */
void setFixed (juce::MemoryBlock& data, const juce::String& text, size_t start, size_t width)
{
    if (data.getSize() < start + width)
        data.setSize (start + width, true);

    auto* field = static_cast<char*> (data.getData()) + start;
    std::memset (field, 0, width);

    const char* utf8 = text.toRawUTF8();
    const size_t length = text.getNumBytesAsUTF8();
    size_t n = std::min (length, width - 1);
    while (n > 0 && n < length && ((unsigned char) utf8[n] & 0xC0) == 0x80)
        --n;
    std::memcpy (field, utf8, n);
}

bool buildInfoList (const InfoTable& info, juce::MemoryBlock& list)
{
    juce::MemoryOutputStream out (list, false);
    out.write ("INFO", 4);
    for (const auto& [id, value] : info)
    {
        const uint64_t size = (uint64_t) value.getNumBytesAsUTF8() + 1;
        if (size > maxChunkSize)
            return false;
        out.write (id.data(), 4);
        out.writeInt ((int) (uint32_t) size);
        out.write (value.toRawUTF8(), (size_t) size - 1);
        out.writeByte (0);
        if ((size & 1u) != 0)
            out.writeByte (0);
    }
    out.flush();
    return true;
}

/** Reads the source's chunks into `chunks` and its INFO lists into `info`. False when the
    source is not RIFF/WAVE or a chunk's data runs past the end of the file. */
bool readSource (const juce::File& source, std::vector<Chunk>& chunks, InfoTable& info)
{
    if (source.isDirectory())
        return false;

    juce::FileInputStream in (source);
    if (in.failedToOpen())
        return false;

    const juce::int64 length = in.getTotalLength();
    char header[12];
    if (! readExactly (in, header, 12) || std::memcmp (header, "RIFF", 4) != 0
        || std::memcmp (header + 8, "WAVE", 4) != 0)
        return false;

    while (in.getPosition() + 8 <= length)
    {
        Chunk chunk;
        unsigned char sizeBytes[4];
        if (in.read (chunk.id.data(), 4) != 4)
            break;
        if (! readExactly (in, sizeBytes, 4))
            return false;

        const uint64_t size = readLE32 (sizeBytes);
        const juce::int64 dataStart = in.getPosition();
        if ((juce::int64) size > length - dataStart)
            return false;

        bool keep = true;

        if (idIs (chunk.id, "LIST") && size > 3)
        {
            char listType[4];
            if (! readExactly (in, listType, 4))
                return false;
            if (std::memcmp (listType, "INFO", 4) == 0)
            {
                // Bounded by the file's length, checked above.
                juce::MemoryBlock list ((size_t) size);
                std::memcpy (list.getData(), listType, 4);
                if (! readExactly (in, static_cast<char*> (list.getData()) + 4, (size_t) size - 4))
                    return false;
                mergeInfo (list, info);
                keep = false;
            }
        }
        else if (idIs (chunk.id, "bext"))
        {
            const auto headBytes = (size_t) std::min<uint64_t> (size, bextHeaderBytes);
            chunk.head.setSize (headBytes);
            if (! readExactly (in, chunk.head.getData(), headBytes))
                return false;
        }

        if (keep)
        {
            chunk.tailOffset = dataStart + (juce::int64) chunk.head.getSize();
            chunk.tailLength = size - chunk.head.getSize();
            chunks.push_back (std::move (chunk));
        }

        if (! in.setPosition (dataStart + (juce::int64) size + (juce::int64) (size & 1u)))
            return false;
    }

    return true;
}

bool writeChunk (juce::OutputStream& out, juce::InputStream& source, const Chunk& chunk,
                 juce::HeapBlock<char>& buffer, int bufferSize)
{
    const uint64_t size = chunk.size();
    if (! out.write (chunk.id.data(), 4) || ! out.writeInt ((int) (uint32_t) size))
        return false;
    // An empty block has no data pointer at all, which the stream must not be handed.
    if (! chunk.head.isEmpty() && ! out.write (chunk.head.getData(), chunk.head.getSize()))
        return false;

    if (chunk.tailLength > 0)
    {
        if (! source.setPosition (chunk.tailOffset))
            return false;
        for (uint64_t left = chunk.tailLength; left > 0;)
        {
            const int n = (int) std::min<uint64_t> (left, (uint64_t) bufferSize);
            if (source.read (buffer.get(), n) != n || ! out.write (buffer.get(), (size_t) n))
                return false;
            left -= (uint64_t) n;
        }
    }

    return (size & 1u) == 0 || out.writeByte (0);
}

} // namespace

bool MetadataWriter::applyToWav (const juce::File& source, const juce::File& destination, const Edits& edits)
{
    std::vector<Chunk> chunks;
    InfoTable info;
    if (! readSource (source, chunks, info))
        return false;

    if (edits.title.isNotEmpty())
        info[makeId ("INAM")] = edits.title;
    if (edits.artist.isNotEmpty())
        info[makeId ("IART")] = edits.artist;
    if (edits.isrc.isNotEmpty())
        info[makeId ("ISRC")] = edits.isrc;

    const bool bextEdit = edits.bextDescription.isNotEmpty() || edits.bextOriginator.isNotEmpty();
    bool hasBext = false;
    for (auto& chunk : chunks)
    {
        if (! idIs (chunk.id, "bext"))
            continue;
        hasBext = true;
        if (edits.bextDescription.isNotEmpty())
            setFixed (chunk.head, edits.bextDescription, 0, 256);
        if (edits.bextOriginator.isNotEmpty())
            setFixed (chunk.head, edits.bextOriginator, 256, 32);
    }
    if (! hasBext && bextEdit)
    {
        Chunk bext;
        bext.id = makeId ("bext");
        bext.head.setSize (newBextBytes, true);
        setFixed (bext.head, edits.bextDescription, 0, 256);
        setFixed (bext.head, edits.bextOriginator, 256, 32);
        chunks.insert (chunks.begin(), std::move (bext));
    }

    if (! info.empty())
    {
        Chunk list;
        list.id = makeId ("LIST");
        if (! buildInfoList (info, list.head))
            return false;
        auto dataChunk = std::find_if (chunks.begin(), chunks.end(),
                                       [] (const Chunk& c) { return idIs (c.id, "data"); });
        chunks.insert (dataChunk, std::move (list));
    }

    // The RIFF size field is 32 bits: a body that no longer fits would wrap it and leave a
    // file that no reader can walk, so refuse instead.
    uint64_t bodySize = 0;
    for (const auto& chunk : chunks)
    {
        if (chunk.size() > maxChunkSize)
            return false;
        bodySize += 8 + chunk.size() + (chunk.size() & 1u);
    }
    if (bodySize + 4 > maxChunkSize)
        return false;

    // The source is read while the new file is written beside the destination, so that a
    // source rewritten onto itself is replaced only once it has been copied whole.
    return replaceFileWithStream (destination, [&source, &chunks, bodySize] (juce::OutputStream& out) {
        juce::FileInputStream in (source);
        if (in.failedToOpen())
            return false;

        constexpr int bufferSize = 65536;
        juce::HeapBlock<char> buffer ((size_t) bufferSize);

        bool ok = out.write ("RIFF", 4) && out.writeInt ((int) (uint32_t) (bodySize + 4)) && out.write ("WAVE", 4);
        for (const auto& chunk : chunks)
            ok = ok && writeChunk (out, in, chunk, buffer, bufferSize);
        return ok;
    });
}

} // namespace kst
