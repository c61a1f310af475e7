#include "io/PcmLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kst
{
namespace
{

uint16_t le16 (const uint8_t* b) noexcept
{
    return (uint16_t) (b[0] | b[1] << 8);
}

uint32_t le32 (const uint8_t* b) noexcept
{
    return (uint32_t) b[0] | (uint32_t) b[1] << 8 | (uint32_t) b[2] << 16 | (uint32_t) b[3] << 24;
}

uint64_t le64 (const uint8_t* b) noexcept
{
    return (uint64_t) le32 (b) | (uint64_t) le32 (b + 4) << 32;
}

uint16_t be16 (const uint8_t* b) noexcept
{
    return (uint16_t) (b[0] << 8 | b[1]);
}

uint32_t be32 (const uint8_t* b) noexcept
{
    return (uint32_t) b[0] << 24 | (uint32_t) b[1] << 16 | (uint32_t) b[2] << 8 | (uint32_t) b[3];
}

uint64_t be64 (const uint8_t* b) noexcept
{
    return (uint64_t) be32 (b) << 32 | (uint64_t) be32 (b + 4);
}

bool idIs (const uint8_t* id, const char* name) noexcept
{
    return std::memcmp (id, name, 4) == 0;
}

/** A four-character code as text, with anything unprintable shown as '?'. */
juce::String codeText (const uint8_t* id)
{
    juce::String text;
    for (int i = 0; i < 4; ++i)
        text += (id[i] >= 0x20 && id[i] < 0x7f) ? (juce::juce_wchar) id[i] : (juce::juce_wchar) '?';
    return text;
}

/** Audio data sizes beyond this are no file that can exist; keeping below it lets every frame
    offset be computed in 64 bits without overflow. */
constexpr uint64_t maxDataBytes = (uint64_t) 1 << 62;

struct Chunk
{
    uint8_t id[4];
    uint64_t size;     ///< the data size (the walk moves on by it, plus the pad byte)
    int64_t dataStart; ///< stream position of the chunk's data
};

/** Calls handle (chunk) for every chunk whose header lies wholly before `end`, in file order.
    The handler may change the chunk's size (RF64's data chunk); it returns false to stop the
    walk, and walkChunks then returns false. Chunks are padded to an even length. */
template <typename Handler>
bool walkChunks (juce::InputStream& in, int64_t from, int64_t end, bool bigEndian, Handler&& handle)
{
    for (int64_t position = from; position <= end - 8;)
    {
        uint8_t header[8];
        if (! in.setPosition (position) || in.read (header, 8) != 8)
            return true;
        Chunk chunk;
        std::memcpy (chunk.id, header, 4);
        chunk.size = bigEndian ? be32 (header + 4) : le32 (header + 4);
        chunk.dataStart = position + 8;
        if (! handle (chunk))
            return false;
        position = chunk.dataStart + (int64_t) chunk.size + (int64_t) (chunk.size & 1);
    }
    return true;
}

/** The stream's length, or the largest position when the stream cannot tell. */
int64_t streamEnd (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    return total >= 0 ? total : std::numeric_limits<int64_t>::max();
}

/** `start` plus `size`, or `limit` when that is nearer. */
int64_t boundedEnd (int64_t start, uint64_t size, int64_t limit) noexcept
{
    return limit - start > 0 && size < (uint64_t) (limit - start) ? start + (int64_t) size : limit;
}

/** Where `size` bytes from `start` reach past `limit`. */
bool runsPast (int64_t start, uint64_t size, int64_t limit) noexcept
{
    return start > limit || size > (uint64_t) (limit - start);
}

bool isPrintableId (const uint8_t* id) noexcept
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] >= 0x7f)
            return false;
    return true;
}

/** Whether the bytes from `start` to `end` are a chain of chunks (printable ids) that ends
    exactly at `end`, or one byte short of it (a last pad byte left out). */
bool isChunkChain (juce::InputStream& in, int64_t start, int64_t end)
{
    int64_t position = start;
    while (position <= end - 8)
    {
        uint8_t header[8];
        if (! in.setPosition (position) || in.read (header, 8) != 8 || ! isPrintableId (header))
            return false;
        const uint32_t size = le32 (header + 4);
        position += 8 + (int64_t) size + (int64_t) (size & 1);
    }
    return position == end || position == end + 1;
}

/** Chunks that writers put after the audio of a WAV file (tags, lists, markers, padding). */
bool isKnownTrailingChunk (const uint8_t* id) noexcept
{
    static constexpr const char* known[] = { "LIST", "id3 ", "ID3 ", "JUNK", "junk", "PAD ", "FLLR", "bext", "iXML",
                                             "axml", "cue ", "smpl", "inst", "acid", "cart", "fact", "PEAK", "_PMX",
                                             "umid", "levl", "plst", "DISP", "afsp", "chna", "bxml", "ResU" };
    for (const auto* name : known)
        if (idIs (id, name))
            return true;
    return false;
}

/** How much of the end of a streamed file's audio is searched for the chunks written after it:
    more than any tag with its pictures holds, little enough to read at once when opening. */
constexpr int64_t trailingChainWindow = 16 << 20;

/** Where a chain of known chunks begins that runs, whole, exactly to `end` (or one byte short
    of it, a last pad byte left out), searched from `start` on within the last
    trailingChainWindow bytes; the earliest such start, or `end` when there is none. The
    window is read once and every position is judged once (a chunk's successor lies after it,
    so the search runs backwards), whatever the bytes hold. */
int64_t trailingChainStart (juce::InputStream& in, int64_t start, int64_t end)
{
    const int64_t from = std::max (start, end - trailingChainWindow);
    const auto length = (size_t) std::max<int64_t> (0, end - from);
    if (length < 8 || ! in.setPosition (from))
        return end;
    juce::HeapBlock<uint8_t> bytes (length);
    for (size_t done = 0; done < length;)
    {
        const int got = in.read (bytes.get() + done, (int) (length - done));
        if (got <= 0)
            return end;
        done += (size_t) got;
    }

    // chainEnds[i]: a whole chain of known chunks runs from from + i to the end.
    std::vector<bool> chainEnds (length, false);
    int64_t earliest = end;
    for (auto i = (int64_t) length - 8; i >= 0; --i)
    {
        const uint8_t* header = bytes.get() + i;
        if (! isKnownTrailingChunk (header))
            continue;
        const uint32_t size = le32 (header + 4);
        const int64_t next = i + 8 + (int64_t) size + (int64_t) (size & 1);
        const auto whole = (int64_t) length;
        if (next == whole || next == whole + 1 || (next < whole && chainEnds[(size_t) next]))
        {
            chainEnds[(size_t) i] = true;
            earliest = from + i;
        }
    }
    return earliest;
}

void addPatch (PcmLayout& layout, int64_t position, const void* bytes, int size)
{
    PcmLayout::Patch patch {};
    patch.position = position;
    patch.size = size;
    std::memcpy (patch.bytes, bytes, (size_t) size);
    layout.metadataPatches.push_back (patch);
}

juce::String wavFormatTagName (int tag)
{
    switch (tag)
    {
    case 0x0002:
        return "Microsoft ADPCM";
    case 0x0006:
        return "A-law";
    case 0x0007:
        return "mu-law";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0050:
        return "MPEG audio";
    case 0x0055:
        return "MPEG layer 3";
    default:
        return {};
    }
}

// The last 12 bytes of the WAVE_FORMAT_EXTENSIBLE sub-format GUIDs whose first four bytes are a
// format tag: the media sub-types (PCM, float) and their ambisonic (B-format) forms.
constexpr uint8_t mediaSubtypeTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
constexpr uint8_t ambisonicSubtypeTail[12] = { 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };

/** The 80-bit extended float of an AIFF sample rate, rounded to the nearest whole number
    (halves up). Infinity for the all-ones exponent; 0 for zero and values below one half. */
double aiffSampleRate (const uint8_t* r)
{
    const int exponent = (r[0] & 0x7f) << 8 | r[1];
    const uint64_t mantissa = be64 (r + 2);
    double value = 0.0;
    if (exponent == 0x7fff)
    {
        value = std::numeric_limits<double>::infinity();
    }
    else if (mantissa != 0)
    {
        const int shift = exponent - 16383 - 63; // value = mantissa * 2^shift
        if (shift >= 0)
        {
            value = std::ldexp ((double) mantissa, shift);
        }
        else if (shift >= -64)
        {
            const int down = -shift;
            const uint64_t whole = down == 64 ? 0 : mantissa >> down;
            const uint64_t half = (mantissa >> (down - 1)) & 1u;
            value = (double) (whole + half);
        }
    }
    return (r[0] & 0x80) != 0 ? -value : value;
}

} // namespace

namespace
{

/** The RIFF form of a WAV file, as its header (and an RF64 file's ds64 chunk) states it. */
struct WavForm
{
    int64_t base = 0;
    int64_t fileEnd = 0;
    bool rf64 = false;
    bool lengthKnown = false;
    bool sizeLeftOpen = false; ///< a RIFF size of 0 or 0xFFFFFFFF: the form runs to the end of the file
    uint64_t statedFormSize = 0;
    int64_t end = 0;        ///< where the walk of the chunks stops
    int64_t firstChunk = 0; ///< the first chunk after the header (and ds64)
    uint64_t ds64DataSize = 0;
};

/** Reads the RIFF, RF64 or BW64 header and an RF64 file's ds64 chunk. */
bool readWavForm (juce::InputStream& in, PcmLayout& layout, WavForm& form, juce::String& whyNot)
{
    form.base = in.getPosition();
    form.fileEnd = streamEnd (in);
    const int64_t base = form.base;

    uint8_t head[12];
    if (in.read (head, 12) != 12 || ! idIs (head + 8, "WAVE")
        || ! (idIs (head, "RIFF") || idIs (head, "RF64") || idIs (head, "BW64")))
    {
        whyNot = "not a WAV file (no RIFF/WAVE header)";
        return false;
    }

    form.rf64 = ! idIs (head, "RIFF");
    // A writer that streams to a pipe cannot go back to fill in the sizes: it leaves 0xFFFFFFFF
    // or 0, and the form then runs to the end of the file.
    const uint32_t riffSize = le32 (head + 4);
    form.lengthKnown = in.getTotalLength() >= 0;
    const bool formSizeUnknown = ! form.rf64 && form.lengthKnown && (riffSize == 0xffffffffu || riffSize == 0);
    form.sizeLeftOpen = formSizeUnknown;
    form.statedFormSize = riffSize;
    form.end = formSizeUnknown ? form.fileEnd : boundedEnd (base + 8, riffSize, form.fileEnd);
    if (formSizeUnknown && riffSize == 0)
        addPatch (layout, base + 4, "\xff\xff\xff\xff", 4); // the framework's reader walks no chunk of a form of 0 bytes
    form.firstChunk = base + 12;
    if (! form.rf64)
        return true;

    // RF64 and BW64 keep their 64-bit sizes in a ds64 chunk that comes first.
    uint8_t ds64[32];
    if (in.read (ds64, 32) != 32 || ! idIs (ds64, "ds64") || le32 (ds64 + 4) < 24)
    {
        whyNot = "an " + codeText (head) + " file without its ds64 chunk";
        return false;
    }
    form.statedFormSize = le64 (ds64 + 8);
    form.end = boundedEnd (base + 8, form.statedFormSize, form.fileEnd);
    form.ds64DataSize = le64 (ds64 + 16);
    if (form.ds64DataSize >= maxDataBytes)
    {
        whyNot = "its ds64 chunk declares " + juce::String ((juce::uint64) form.ds64DataSize) + " bytes of audio";
        return false;
    }
    const uint32_t ds64Size = le32 (ds64 + 4);
    form.firstChunk = base + 20 + (int64_t) ds64Size + (int64_t) (ds64Size & 1);
    if (idIs (head, "BW64"))
        addPatch (layout, base, "RF64", 4);
    return true;
}

/** Settles the size of the audio data chunk: an RF64 file's from its ds64 chunk, a streamed
    file's from where its audio ends. False when the two sizes of an RF64 file disagree. */
bool sizeWavData (juce::InputStream& in, const WavForm& form, Chunk& chunk, PcmLayout& layout, juce::String& whyNot)
{
    if (form.rf64)
    {
        if (chunk.size != 0xffffffffu && chunk.size != form.ds64DataSize)
        {
            whyNot = "its data chunk states " + juce::String ((juce::uint64) chunk.size) + " bytes, its ds64 chunk "
                     + juce::String ((juce::uint64) form.ds64DataSize);
            return false;
        }
        chunk.size = form.ds64DataSize;
        return true;
    }
    if (! form.lengthKnown)
        return true;

    // A stated data size of 0 inside a stated form that reaches past the data chunk's header is
    // an empty chunk: what follows it is not audio, whatever it holds.
    const bool streamed = form.sizeLeftOpen || form.end <= chunk.dataStart;
    if (chunk.size == 0 && ! streamed)
        return true;
    if (chunk.size != 0xffffffffu && chunk.size != 0)
        return true;

    // The audio of a streamed file runs to the end of the form, or of the file when the form's
    // size was left open or ends at this header. A stated size of 0 is an empty chunk when what
    // follows is a chain of chunks, else the same marker.
    const int64_t audioEnd = form.end > chunk.dataStart ? form.end : form.fileEnd;
    if (chunk.size == 0 && (audioEnd <= chunk.dataStart || isChunkChain (in, chunk.dataStart, audioEnd)))
        return true;

    // Chunks written after the audio (a tag, an INFO list) are not audio: where a whole chain of
    // them ends exactly where the audio would, the audio ends where they begin. Bytes that begin
    // as a chunk (four printable bytes: a stream starts from silence or near it, not at a level
    // that spells text) but do not run whole to the end are a damaged chunk, not audio.
    const int64_t chainStart = trailingChainStart (in, chunk.dataStart, audioEnd);
    uint8_t first[4] = {};
    if (chainStart != chunk.dataStart && audioEnd - chunk.dataStart >= 4 && in.setPosition (chunk.dataStart)
        && in.read (first, 4) == 4 && isPrintableId (first))
    {
        whyNot = "holds no audio: its data chunk states no size and is followed by a \"" + codeText (first)
                 + "\" chunk that does not end where the file does";
        return false;
    }

    chunk.size = (uint64_t) std::max<int64_t> (0, chainStart - chunk.dataStart);
    const auto shown = (uint32_t) std::min<uint64_t> (chunk.size, 0xffffffffu);
    const uint8_t sizeBytes[4] = { (uint8_t) shown, (uint8_t) (shown >> 8), (uint8_t) (shown >> 16), (uint8_t) (shown >> 24) };
    addPatch (layout, chunk.dataStart - 4, sizeBytes, 4);
    return true;
}

/** Why a WAV file lacks a required chunk (`id`, called `what`; `absent` says it is missing): a
    chunk found only past the end the form states means that the stated size is wrong. */
juce::String missingWavChunk (juce::InputStream& in, const WavForm& form, const char* id, const juce::String& what,
                              const juce::String& absent)
{
    bool found = false;
    if (form.end < form.fileEnd)
        walkChunks (in, form.firstChunk, form.fileEnd, false, [&] (Chunk& chunk) {
            found = idIs (chunk.id, id);
            return ! found;
        });
    if (! found)
        return absent;
    return "its " + juce::String (form.rf64 ? "ds64 chunk" : "RIFF header") + " states a form size of "
           + juce::String ((juce::uint64) form.statedFormSize) + " bytes, which ends before its " + what;
}

/** The sample format a WAV format chunk declares. */
struct WavFormat
{
    int channels = 0;
    uint32_t rate = 0;
    int blockAlign = 0;
    int bits = 0;
    int declaredBits = 0;
    uint32_t channelMask = 0; ///< the speakers of an extensible format; 0 when none is stated
    bool isFloat = false;
};

/** Reads the format tag: integer PCM, floating point, or an extensible format naming either. */
bool readWavFormatTag (const uint8_t* f, uint64_t formatSize, WavFormat& format, juce::String& whyNot)
{
    const int tag = le16 (f);
    if (tag == 1)
        return true;
    if (tag == 3)
    {
        format.isFloat = true;
        return true;
    }
    if (tag != 0xfffe)
    {
        const auto name = wavFormatTagName (tag);
        whyNot = "not PCM audio: its format tag is 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4)
                 + (name.isNotEmpty() ? " (" + name + ")" : juce::String())
                 + " (only integer PCM and floating-point WAV files are read)";
        return false;
    }

    if (formatSize < 40)
    {
        whyNot = "its extensible format chunk is too short (" + juce::String ((juce::uint64) formatSize) + " bytes, 40 needed)";
        return false;
    }
    const uint32_t subFormat = le32 (f + 24);
    const bool knownFamily = std::memcmp (f + 28, mediaSubtypeTail, 12) == 0 || std::memcmp (f + 28, ambisonicSubtypeTail, 12) == 0;
    if (! knownFamily || (subFormat != 1 && subFormat != 3))
    {
        whyNot = "not PCM audio: its extensible format names the sub-format " + juce::String::toHexString (f + 24, 16, 0)
                 + " (only integer PCM and floating-point WAV files are read)";
        return false;
    }
    format.isFloat = subFormat == 3;
    const int validBits = le16 (f + 18);
    if (validBits > format.bits)
    {
        whyNot = "declares " + juce::String (validBits) + " valid bits in " + juce::String (format.bits) + "-bit samples";
        return false;
    }
    if (validBits > 0)
        format.declaredBits = validBits;
    format.channelMask = le32 (f + 20);
    return true;
}

/** Reads and checks the format chunk. */
bool readWavFormat (juce::InputStream& in, const Chunk& chunk, WavFormat& format, juce::String& whyNot)
{
    uint8_t f[40] = {};
    const int wanted = (int) std::min<uint64_t> (chunk.size, sizeof (f));
    if (chunk.size < 16 || ! in.setPosition (chunk.dataStart) || in.read (f, wanted) != wanted)
    {
        whyNot = "its format chunk is too short (" + juce::String ((juce::uint64) chunk.size) + " bytes)";
        return false;
    }

    format.channels = le16 (f + 2);
    format.rate = le32 (f + 4);
    format.blockAlign = le16 (f + 12);
    format.bits = le16 (f + 14);
    format.declaredBits = format.bits;
    if (! readWavFormatTag (f, chunk.size, format, whyNot))
        return false;

    const int bits = format.bits;
    if (format.channels < 1)
    {
        whyNot = "declares no channels";
        return false;
    }
    const int container = (bits + 7) / 8;
    if (format.isFloat ? (bits != 32 && bits != 64) : (bits < 1 || (container > 4 && container != 8)))
    {
        whyNot = "declares " + juce::String (bits) + "-bit " + (format.isFloat ? "floating-point" : "integer") + " samples ("
                 + (format.isFloat ? "32 or 64 bits" : "1 to 32 or 57 to 64 bits") + " can be read)";
        return false;
    }
    if (format.blockAlign != format.channels * container)
    {
        whyNot = "its block align of " + juce::String (format.blockAlign) + " bytes does not match "
                 + juce::String (format.channels) + " channels of " + juce::String (container) + "-byte samples";
        return false;
    }
    return true;
}

} // namespace

bool PcmLayout::readWav (juce::InputStream& in, PcmLayout& layout, juce::String& whyNot)
{
    layout = {};
    WavForm form;
    if (! readWavForm (in, layout, form, whyNot))
        return false;

    bool haveFormat = false, haveData = false;
    Chunk formatChunk {}, data {};
    const bool walked = walkChunks (in, form.firstChunk, form.end, false, [&] (Chunk& chunk) {
        if (idIs (chunk.id, "data"))
        {
            if (haveData)
            {
                whyNot = "holds more than one audio data chunk";
                return false;
            }
            if (! sizeWavData (in, form, chunk, layout, whyNot))
                return false;
            haveData = true;
            data = chunk;
            return true;
        }
        if (runsPast (chunk.dataStart, chunk.size, form.fileEnd))
            layout.chunksFitFile = false;
        if (idIs (chunk.id, "iXML") || idIs (chunk.id, "axml"))
            layout.xmlChunks.push_back ({ chunk.dataStart, chunk.size });
        if (idIs (chunk.id, "fmt ") && ! haveFormat)
        {
            // A later format chunk is ignored, as other decoders do: the first one describes the data.
            haveFormat = true;
            formatChunk = chunk;
        }
        return true;
    });
    if (! walked)
        return false;

    if (! haveFormat)
    {
        whyNot = missingWavChunk (in, form, "fmt ", "format chunk (\"fmt \")", "has no format chunk (\"fmt \")");
        return false;
    }
    if (! haveData)
    {
        whyNot = missingWavChunk (in, form, "data", "data chunk (\"data\")", "holds no audio: it has no data chunk (\"data\")");
        return false;
    }

    WavFormat format;
    if (! readWavFormat (in, formatChunk, format, whyNot))
        return false;

    const int container = (format.bits + 7) / 8;
    layout.encoding = format.isFloat ? Encoding::floatingPoint : (container == 1 ? Encoding::unsignedInteger : Encoding::signedInteger);
    layout.bigEndian = false;
    layout.bytesPerSample = container;
    layout.declaredBits = format.declaredBits;
    layout.numChannels = format.channels;
    layout.channelMask = format.channelMask;
    layout.sampleRate = (double) format.rate;
    layout.dataStart = data.dataStart;
    layout.numFrames = (int64_t) (data.size / (uint64_t) format.blockAlign);

    // The framework's reader takes 8, 16, 24 and 32 bits only.
    const int frameworkBits = std::min (container * 8, 32);
    if (format.bits != frameworkBits)
    {
        const uint8_t patched[2] = { (uint8_t) frameworkBits, 0 };
        addPatch (layout, formatChunk.dataStart + 14, patched, 2);
    }
    return true;
}

namespace
{

/** The sample format an AIFF common chunk declares. */
struct AiffCommon
{
    int channels = 0;
    uint32_t statedFrames = 0;
    int bits = 0;
    double sampleRate = 0.0;
    bool isFloat = false;
    bool littleEndian = false;
};

/** Reads AIFF-C's compression type (NONE for plain AIFF and for a common chunk too short to
    hold it): which encodings are read, and the patch the framework's reader needs. */
bool readAiffCompression (const uint8_t* c, bool named, int64_t commonStart, AiffCommon& common, PcmLayout& layout,
                          juce::String& whyNot)
{
    uint8_t compression[4] = { 'N', 'O', 'N', 'E' };
    if (named)
        std::memcpy (compression, c + 18, 4);

    if (idIs (compression, "fl32") || idIs (compression, "FL32") || idIs (compression, "fl64") || idIs (compression, "FL64"))
    {
        common.isFloat = true;
        const int floatBits = compression[2] == '3' ? 32 : 64;
        if (common.bits != floatBits)
        {
            whyNot = "its compression type \"" + codeText (compression) + "\" holds " + juce::String (floatBits)
                     + "-bit floats, but it declares " + juce::String (common.bits) + "-bit samples";
            return false;
        }
        if (floatBits == 64)
            addPatch (layout, commonStart + 18, "fl32", 4); // the framework's reader takes fl32 only
        return true;
    }
    if (idIs (compression, "sowt"))
    {
        common.littleEndian = true;
        return true;
    }
    if (! idIs (compression, "NONE") && ! idIs (compression, "twos"))
    {
        whyNot = "its compression type \"" + codeText (compression)
                 + "\" is not read (only uncompressed AIFF-C: NONE, twos, sowt, fl32, fl64)";
        return false;
    }
    return true;
}

/** Reads and checks the common chunk. */
bool readAiffCommon (juce::InputStream& in, const Chunk& chunk, bool aifc, AiffCommon& common, PcmLayout& layout,
                     juce::String& whyNot)
{
    uint8_t c[22] = {};
    const int wanted = (int) std::min<uint64_t> (chunk.size, aifc ? 22 : 18);
    if (chunk.size < 18 || ! in.setPosition (chunk.dataStart) || in.read (c, wanted) != wanted)
    {
        whyNot = "its common chunk is too short (" + juce::String ((juce::uint64) chunk.size) + " bytes)";
        return false;
    }
    common.channels = (int16_t) be16 (c);
    common.statedFrames = be32 (c + 2);
    common.bits = (int16_t) be16 (c + 6);
    common.sampleRate = aiffSampleRate (c + 8);

    if (! readAiffCompression (c, aifc && wanted >= 22, chunk.dataStart, common, layout, whyNot))
        return false;

    if (common.channels < 1)
    {
        whyNot = "declares " + juce::String (common.channels) + " channels";
        return false;
    }
    if (! common.isFloat && (common.bits < 1 || common.bits > 32))
    {
        whyNot = "declares " + juce::String (common.bits) + "-bit integer samples (AIFF holds 1 to 32 bits)";
        return false;
    }
    return true;
}

/** Finds where the sound data chunk's first frame lies (`dataStart`) and checks that it holds
    exactly the frames the common chunk states. */
bool locateAiffSound (juce::InputStream& in, const Chunk& sound, const AiffCommon& common, int64_t fileEnd,
                      int64_t& dataStart, juce::String& whyNot)
{
    const int container = (common.bits + 7) / 8;
    uint8_t soundHeader[8];
    if (sound.size < 8 || ! in.setPosition (sound.dataStart) || in.read (soundHeader, 8) != 8)
    {
        whyNot = "its sound data chunk is too short (" + juce::String ((juce::uint64) sound.size) + " bytes)";
        return false;
    }
    // The offset is where the first frame lies after the chunk's offset and block-size fields.
    const uint64_t offset = be32 (soundHeader);
    const uint64_t soundBytes = sound.size - 8 > offset ? sound.size - 8 - offset : 0;
    dataStart = sound.dataStart + 8 + (int64_t) offset;
    const auto bytesPerFrame = (uint64_t) common.channels * (uint64_t) container;

    const uint64_t heldFrames = soundBytes / bytesPerFrame;
    if (heldFrames < common.statedFrames)
    {
        whyNot = "the sound data holds " + juce::String ((juce::uint64) heldFrames) + " frames, fewer than the "
                 + juce::String (common.statedFrames) + " its header declares";
        return false;
    }
    // Audio past the stated length is damage just like audio missing before it; only what the
    // file really holds counts (a chunk size reaching past the end of the file adds nothing).
    const uint64_t inFile = fileEnd > dataStart ? std::min (soundBytes, (uint64_t) (fileEnd - dataStart)) : 0;
    if (inFile / bytesPerFrame > common.statedFrames)
    {
        whyNot = "the audio runs past the length the file states (the sound data holds "
                 + juce::String ((juce::uint64) (inFile / bytesPerFrame)) + " frames, the header declares "
                 + juce::String (common.statedFrames) + ")";
        return false;
    }
    return true;
}

} // namespace

bool PcmLayout::readAiff (juce::InputStream& in, PcmLayout& layout, juce::String& whyNot)
{
    layout = {};
    const int64_t base = in.getPosition();
    const int64_t fileEnd = streamEnd (in);

    uint8_t head[12];
    if (in.read (head, 12) != 12 || ! idIs (head, "FORM") || ! (idIs (head + 8, "AIFF") || idIs (head + 8, "AIFC")))
    {
        whyNot = "not an AIFF file (no FORM/AIFF header)";
        return false;
    }
    const bool aifc = idIs (head + 8, "AIFC");
    const int64_t end = boundedEnd (base + 8, be32 (head + 4), fileEnd);

    bool haveCommon = false, haveSound = false;
    Chunk commonChunk {}, sound {};
    const bool walked = walkChunks (in, base + 12, end, true, [&] (Chunk& chunk) {
        if (idIs (chunk.id, "SSND"))
        {
            if (haveSound)
            {
                whyNot = "holds more than one sound data chunk";
                return false;
            }
            haveSound = true;
            sound = chunk;
            return true;
        }
        if (runsPast (chunk.dataStart, chunk.size, fileEnd))
            layout.chunksFitFile = false;
        if (idIs (chunk.id, "COMM") && ! haveCommon)
        {
            haveCommon = true;
            commonChunk = chunk;
        }
        return true;
    });
    if (! walked)
        return false;
    if (! haveCommon)
    {
        whyNot = "has no common chunk (\"COMM\")";
        return false;
    }
    if (! haveSound)
    {
        whyNot = "holds no audio: it has no sound data chunk (\"SSND\")";
        return false;
    }

    AiffCommon common;
    int64_t dataStart = 0;
    if (! readAiffCommon (in, commonChunk, aifc, common, layout, whyNot)
        || ! locateAiffSound (in, sound, common, fileEnd, dataStart, whyNot))
        return false;

    layout.encoding = common.isFloat ? Encoding::floatingPoint : Encoding::signedInteger;
    layout.bigEndian = ! common.littleEndian;
    layout.bytesPerSample = (common.bits + 7) / 8;
    layout.declaredBits = common.bits;
    layout.numChannels = common.channels;
    layout.sampleRate = common.sampleRate;
    layout.dataStart = dataStart;
    layout.numFrames = (int64_t) common.statedFrames;
    return true;
}

} // namespace kst
