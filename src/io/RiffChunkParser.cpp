#include "io/RiffChunkParser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace kst
{
namespace
{

bool idIs (const char* id, const char* name) noexcept
{
    return std::memcmp (id, name, 4) == 0;
}

uint32_t readUInt32 (const unsigned char* b, bool bigEndian) noexcept
{
    if (bigEndian)
        return (uint32_t) b[0] << 24 | (uint32_t) b[1] << 16 | (uint32_t) b[2] << 8 | (uint32_t) b[3];
    return (uint32_t) b[3] << 24 | (uint32_t) b[2] << 16 | (uint32_t) b[1] << 8 | (uint32_t) b[0];
}

/** Reads at most `limit` bytes of a chunk's data from the stream's position. The block holds
    only the bytes really read, so a chunk cut off by the end of the file gives a short block. */
juce::MemoryBlock readChunkData (juce::InputStream& in, uint64_t size, uint64_t limit)
{
    auto wanted = std::min (size, limit);
    const auto total = in.getTotalLength();
    if (total >= 0)
        wanted = std::min (wanted, (uint64_t) std::max<juce::int64> (0, total - in.getPosition()));

    juce::MemoryBlock data ((size_t) wanted);
    const int got = wanted > 0 ? in.read (data.getData(), (int) wanted) : 0;
    data.setSize ((size_t) std::max (0, got));
    return data;
}

juce::String chunkText (const juce::MemoryBlock& data)
{
    return RiffChunkParser::textFromData (data.getData(), data.getSize());
}

/** How many more metadata items (chunks and INFO entries) one walk of a file may take. The
    table they go into finds a key by a linear search, so a file of a hundred thousand tiny
    items would otherwise take quadratic time; real files hold a few dozen. */
struct ItemBudget
{
    int left = RiffChunkParser::maxItems;

    /** Takes one item; false once none is left. */
    bool take() noexcept
    {
        if (left <= 0)
            return false;
        --left;
        return true;
    }
};

/** The walk shared by WAV, AIFF and INFO lists: calls handle(id, size, next) for every chunk
    whose header lies before `end`, with the stream at the chunk's data, until it returns
    false. Offsets are 64-bit so a size near 4 GiB cannot wrap; every step moves strictly
    forward, so the walk always ends. */
template <typename Handler>
void walkChunks (juce::InputStream& in, juce::int64 end, bool bigEndian, Handler&& handle)
{
    if (in.getPosition() + 8 > end)
        return;

    for (;;)
    {
        char id[4];
        if (in.read (id, 4) != 4 || id[0] == 0)
            return;

        unsigned char sizeBytes[4];
        if (in.read (sizeBytes, 4) != 4)
            return;

        const uint64_t size = readUInt32 (sizeBytes, bigEndian);
        const juce::int64 dataStart = in.getPosition();
        const juce::int64 next = dataStart + (juce::int64) size + (juce::int64) (size & 1u);

        if (! handle (id, size, next))
            return;

        if (next + 8 > end || ! in.setPosition (next))
            return;
    }
}

/** The INFO sub-chunks from the stream's position up to `end`, each non-empty text as
    "info." + its id, while the budget lasts. */
void listInfo (juce::InputStream& in, juce::int64 end, juce::StringPairArray& metadata, ItemBudget& budget)
{
    walkChunks (in, end, false, [&] (const char* id, uint64_t size, juce::int64) {
        if (! budget.take())
            return false;
        const auto text = chunkText (readChunkData (in, size, 4096)).trim();
        if (text.isNotEmpty())
            metadata.set ("info." + RiffChunkParser::textFromData (id, 4).trim(), text);
        return true;
    });
}

// Windows-1252 code points for bytes 0x80 to 0x9F; the five unassigned bytes map to
// the C1 control of the same value, as Windows itself converts them.
constexpr juce::juce_wchar cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178
};

juce::String fromCodePoints (std::vector<juce::juce_wchar>& chars)
{
    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data()));
}

juce::String fromUtf16 (const unsigned char* b, size_t numBytes, bool littleEndian)
{
    auto unitAt = [&] (size_t i) -> uint32_t {
        return littleEndian ? (uint32_t) b[i] | (uint32_t) b[i + 1] << 8
                            : (uint32_t) b[i] << 8 | (uint32_t) b[i + 1];
    };

    std::vector<juce::juce_wchar> chars;
    chars.reserve (numBytes / 2 + 1);

    for (size_t i = 2; i + 1 < numBytes; i += 2)
    {
        const auto unit = unitAt (i);
        if (unit == 0)
            break;

        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < numBytes)
        {
            const auto low = unitAt (i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                chars.push_back ((juce::juce_wchar) (0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
                continue;
            }
        }

        const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        chars.push_back (surrogate ? (juce::juce_wchar) 0xFFFD : (juce::juce_wchar) unit);
    }

    return fromCodePoints (chars);
}

juce::String fromWindows1252 (const unsigned char* b, size_t numBytes)
{
    std::vector<juce::juce_wchar> chars;
    chars.reserve (numBytes + 1);
    for (size_t i = 0; i < numBytes; ++i)
        chars.push_back (b[i] >= 0x80 && b[i] <= 0x9F ? cp1252High[b[i] - 0x80] : (juce::juce_wchar) b[i]);
    return fromCodePoints (chars);
}

} // namespace

juce::String RiffChunkParser::textFromData (const void* data, size_t numBytes)
{
    const auto* b = static_cast<const unsigned char*> (data);
    if (b == nullptr || numBytes == 0)
        return {};

    if (numBytes >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
        return fromUtf16 (b, numBytes, b[0] == 0xFF);

    size_t start = 0;
    if (numBytes >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        start = 3;

    // In UTF-8 and in Windows-1252 only the zero byte decodes to NUL, so cutting the bytes
    // here is the same as cutting the decoded text at its first NUL.
    const auto* nul = static_cast<const unsigned char*> (std::memchr (b + start, 0, numBytes - start));
    const size_t length = std::min ((nul != nullptr ? (size_t) (nul - b) : numBytes) - start,
                                    (size_t) std::numeric_limits<int>::max() - 1);
    if (length == 0)
        return {};

    const auto* text = reinterpret_cast<const char*> (b + start);
    if (juce::CharPointer_UTF8::isValidString (text, (int) length))
        return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + length));

    return fromWindows1252 (b + start, length);
}

bool RiffChunkParser::parse (const juce::File& file, juce::StringPairArray& metadata)
{
    if (file.isDirectory())
        return false;

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return false;

    const juce::int64 fileSize = in.getTotalLength();

    char id[4] = {};
    if (in.read (id, 4) != 4)
        return false;

    const bool isRiff = idIs (id, "RIFF");
    if (! isRiff && ! idIs (id, "FORM"))
        return false;

    unsigned char header[8];
    if (in.read (header, 8) != 8)
        return false;

    const auto formSize = (juce::int64) readUInt32 (header, ! isRiff);
    const char* form = reinterpret_cast<const char*> (header + 4);
    const juce::int64 end = std::min (formSize + 8, fileSize);

    if (isRiff)
    {
        if (! idIs (form, "WAVE"))
            return false;
        parseWav (in, end, metadata);
        return true;
    }

    if (! idIs (form, "AIFF") && ! idIs (form, "AIFC"))
        return false;
    parseAiff (in, end, metadata);
    return true;
}

void RiffChunkParser::parseWav (juce::InputStream& in, juce::int64 end, juce::StringPairArray& metadata)
{
    ItemBudget budget;
    walkChunks (in, end, false, [&] (const char* id, uint64_t size, juce::int64 next) {
        if (idIs (id, "LIST"))
        {
            char listType[4];
            if (in.read (listType, 4) == 4 && idIs (listType, "INFO"))
                listInfo (in, next, metadata, budget);
            return budget.left > 0;
        }

        const bool known = idIs (id, "bext") || idIs (id, "iXML") || idIs (id, "IXML") || idIs (id, "id3 ")
                           || idIs (id, "ID3 ");
        if (! known)
            return true;
        if (! budget.take())
            return false;

        if (idIs (id, "bext"))
            parseBext (readChunkData (in, size, 1024), metadata);
        else if (idIs (id, "iXML") || idIs (id, "IXML"))
            metadata.set ("ixml", chunkText (readChunkData (in, size, 1048576)).trim());
        else
            metadata.set ("id3.present", "1");
        return true;
    });
}

void RiffChunkParser::parseAiff (juce::InputStream& in, juce::int64 end, juce::StringPairArray& metadata)
{
    ItemBudget budget;
    walkChunks (in, end, true, [&] (const char* id, uint64_t size, juce::int64) {
        const char* key = idIs (id, "NAME")   ? "aiff.name"
                          : idIs (id, "AUTH") ? "aiff.author"
                          : idIs (id, "ANNO") ? "aiff.annotation"
                          : idIs (id, "(c) ") ? "aiff.copyright"
                                              : nullptr;
        const bool id3 = idIs (id, "id3 ") || idIs (id, "ID3 ");
        if (key == nullptr && ! id3)
            return true;
        if (! budget.take())
            return false;

        if (key != nullptr)
        {
            const auto text = chunkText (readChunkData (in, size, 4096)).trim();
            if (text.isNotEmpty())
                metadata.set (key, text);
        }
        else
        {
            metadata.set ("id3.present", "1");
        }
        return true;
    });
}

void RiffChunkParser::parseBext (const juce::MemoryBlock& data, juce::StringPairArray& metadata)
{
    struct Field
    {
        const char* key;
        size_t start;
        size_t width;
    };
    static constexpr Field fields[] = {
        { "bext.description", 0, 256 },
        { "bext.originator", 256, 32 },
        { "bext.originator_reference", 288, 32 },
        { "bext.origination_date", 320, 10 },
        { "bext.origination_time", 330, 8 },
    };

    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    const size_t size = data.getSize();

    for (const auto& f : fields)
    {
        juce::String text;
        if (size > f.start)
            text = textFromData (bytes + f.start, std::min (size - f.start, f.width)).trim();
        metadata.set (f.key, text);
    }

    for (const auto& f : fields)
        if (metadata[f.key].isEmpty())
            metadata.remove (f.key);

    if (size >= 346)
    {
        uint64_t reference = 0;
        for (int i = 7; i >= 0; --i)
            reference = reference << 8 | bytes[338 + i];
        metadata.set ("bext.time_reference", juce::String ((juce::int64) reference));
    }
}

void RiffChunkParser::parseListInfo (juce::InputStream& in, juce::int64 end, juce::StringPairArray& metadata)
{
    ItemBudget budget;
    listInfo (in, end, metadata, budget);
}

} // namespace kst
