#include "io/MetadataReader.h"

#include "io/RiffChunkParser.h"

#include <cstring>
#include <vector>

namespace kst
{
namespace
{

// Windows-1252 code points for bytes 0x80 to 0x9F; the five unassigned bytes map to the C1
// control of the same value, as Windows itself converts them.
constexpr juce::juce_wchar cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178
};

/** True when the bytes are well-formed UTF-8: no stray continuation byte, no sequence cut
    short, no over-long form, no UTF-16 surrogate and nothing above U+10FFFF. */
bool isWellFormedUtf8 (const unsigned char* b, size_t n)
{
    size_t i = 0;
    while (i < n)
    {
        const unsigned char c = b[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0; // over-long below U+0800
            else if (c == 0xED)
                high = 0x9F; // surrogates
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            extra = 3;
            if (c == 0xF0)
                low = 0x90; // over-long below U+10000
            else if (c == 0xF4)
                high = 0x8F; // above U+10FFFF
        }
        else
            return false;

        if (n - i <= extra || b[i + 1] < low || b[i + 1] > high)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

juce::String MetadataReader::cleanText (const juce::String& text)
{
    // The framework's WAV and AIFF readers copy a chunk's bytes into a string unchecked, so
    // the string may hold bytes that are not UTF-8 (a Latin-1 label from an old recorder). Its
    // character functions read a lead byte's continuation bytes past the terminating zero;
    // only the raw bytes up to that zero are safe to look at.
    const auto* raw = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const size_t length = std::strlen (reinterpret_cast<const char*> (raw));
    if (isWellFormedUtf8 (raw, length))
        return text;

    // Not UTF-8: read as Windows-1252, which is Latin-1 with printable characters in place of
    // most C1 controls, as the chunk walk reads such text.
    std::vector<juce::juce_wchar> chars;
    chars.reserve (length + 1);
    for (size_t i = 0; i < length; ++i)
        chars.push_back (raw[i] >= 0x80 && raw[i] <= 0x9F ? cp1252High[raw[i] - 0x80] : (juce::juce_wchar) raw[i]);
    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data()));
}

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
            metadata.set ("reader." + cleanText (keys[i]), cleanText (value).substring (0, maxValueLength));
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
