// libFuzzer target that knows the right answer: the input does not hold a file but drives a
// generator that writes known samples into a WAV, AIFF, AIFF-C or CAF file, then damages its
// sizes, headers and chunks in ways the input chooses; or that takes an ADTS (raw AAC) stream
// encoded here, whose known samples are its decode when undamaged (AAC is lossy), and damages
// its frames and the tags around them. The file is opened and decoded as the analysis does
// (kst::CheckedAudioReader), and read at positions the input chooses through the reader that
// playback and the spectrogram use (kst::CheckedFormatReader). The oracle:
// - a file that is accepted (opened, and every block decoded) holds exactly the known samples:
//   the same channels, the same length, the same values, nothing missing and nothing added;
// - every read at any position gives the known samples there (zeros outside the length);
// - a file without damage (or with only the size markers a writer to a pipe leaves, followed by
//   whole chunks, or with only tags around ADTS frames) must be accepted, and one without audio,
//   whose header contradicts itself, or that has lost audio (cut short, ADTS frames damaged or
//   cut into), must be refused.
// Any other outcome aborts with a description of the file.
//
// The known samples never hold four printable bytes in a row (integers stay below 2^13 in
// their container's high bits, 8-bit WAV samples stay at or above the midpoint, floats are
// 16-bit values), so no byte of the audio can be taken for a chunk header: what a reader takes
// for a chunk inside the audio is its fault, not the generator's. Damage that leaves the true
// audio unknowable to any reader (a data size stated smaller than the audio, a chunk after
// audio of unstated size that is cut short or of an unknown kind, an ADTS frame dropped whole)
// is not generated.
//
// Run:  build-fuzz/tests/fuzz/fuzz_decoding_oracle -max_total_time=600 tests/fuzz/corpus/fuzz_decoding_oracle

#include "io/CheckedAudioReader.h"
#include "io/CheckedFormatReader.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

/** Takes values from the front of the input; 0 once it is used up. */
class Input
{
public:
    Input (const uint8_t* d, size_t n)
        : data (d), size (n) {}

    uint8_t byte() noexcept { return at < size ? data[at++] : 0; }
    uint32_t u16() noexcept { return (uint32_t) byte() | (uint32_t) byte() << 8; }
    uint32_t u32() noexcept { return u16() | u16() << 16; }
    bool more() const noexcept { return at < size; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// ---- bytes -------------------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

void put (Bytes& b, const void* p, size_t n)
{
    const auto* u = static_cast<const uint8_t*> (p);
    b.insert (b.end(), u, u + n);
}
void put (Bytes& b, const char* text)
{
    put (b, text, std::strlen (text));
}
void le16 (Bytes& b, uint32_t v)
{
    b.push_back ((uint8_t) v);
    b.push_back ((uint8_t) (v >> 8));
}
void le32 (Bytes& b, uint32_t v)
{
    le16 (b, v & 0xffff);
    le16 (b, v >> 16);
}
void be16 (Bytes& b, uint32_t v)
{
    b.push_back ((uint8_t) (v >> 8));
    b.push_back ((uint8_t) v);
}
void be32 (Bytes& b, uint32_t v)
{
    be16 (b, v >> 16);
    be16 (b, v & 0xffff);
}
void be64 (Bytes& b, uint64_t v)
{
    be32 (b, (uint32_t) (v >> 32));
    be32 (b, (uint32_t) v);
}
void setLe32 (Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t) i] = (uint8_t) (v >> (8 * i));
}
void setBe32 (Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t) i] = (uint8_t) (v >> (24 - 8 * i));
}
void setBe64 (Bytes& b, size_t at, uint64_t v)
{
    setBe32 (b, at, (uint32_t) (v >> 32));
    setBe32 (b, at + 4, (uint32_t) v);
}

// ---- the known audio ---------------------------------------------------------------------

enum class Sample
{
    u8,
    s8,
    s16,
    s24,
    s32,
    f32
};

int sampleBytes (Sample s)
{
    switch (s)
    {
    case Sample::u8:
    case Sample::s8:
        return 1;
    case Sample::s16:
        return 2;
    case Sample::s24:
        return 3;
    case Sample::s32:
    case Sample::f32:
        return 4;
    }
    return 0;
}

struct Known
{
    const char* container = "";
    const char* extension = ".wav";
    Sample sample = Sample::s16;
    bool bigEndian = false;
    int channels = 1;
    int frames = 0;
    int rate = 48000;
    std::vector<float> samples; ///< interleaved, as a decoder must give them
    /** Instead of `samples`, where set: the decode of a prepared stream, shared by its copies. */
    const std::vector<float>* decoded = nullptr;
    Bytes audio; ///< the stored bytes of the samples
};

/** Fills `known.samples` and `known.audio` from a seed: 16-bit values below 2^13 in magnitude,
    placed in the container's high bits, so that no byte run of the audio is printable. */
void makeAudio (Known& known, uint32_t seed)
{
    uint32_t state = seed | 1u;
    const auto count = (size_t) known.channels * (size_t) known.frames;
    for (size_t i = 0; i < count; ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int v16 = (int) (state >> 19) - 4096; // -4096 .. 4095
        const bool be = known.bigEndian;
        switch (known.sample)
        {
        case Sample::u8:
        {
            const auto b = (uint8_t) (0x80 | (v16 & 0x7f));
            known.audio.push_back (b);
            known.samples.push_back ((float) ((int) b - 128) / 128.0f);
            break;
        }
        case Sample::s8:
        {
            const auto v = (int8_t) (v16 >> 5);
            known.audio.push_back ((uint8_t) v);
            known.samples.push_back ((float) v / 128.0f);
            break;
        }
        case Sample::s16:
            (be ? be16 : le16) (known.audio, (uint32_t) v16 & 0xffff);
            known.samples.push_back ((float) v16 / 32768.0f);
            break;
        case Sample::s24:
        {
            const auto v = (uint32_t) (v16 * 256) & 0xffffff;
            const uint8_t b[3] = { (uint8_t) v, (uint8_t) (v >> 8), (uint8_t) (v >> 16) };
            for (int k = 0; k < 3; ++k)
                known.audio.push_back (b[be ? 2 - k : k]);
            known.samples.push_back ((float) v16 / 32768.0f);
            break;
        }
        case Sample::s32:
            (be ? be32 : le32) (known.audio, (uint32_t) (v16 * 65536));
            known.samples.push_back ((float) v16 / 32768.0f);
            break;
        case Sample::f32:
        {
            const float f = (float) v16 / 32768.0f;
            uint32_t bits;
            std::memcpy (&bits, &f, 4);
            (be ? be32 : le32) (known.audio, bits);
            known.samples.push_back (f);
            break;
        }
        }
    }
}

/** What the oracle demands of the reader for a generated file. */
enum class Expect
{
    accept, ///< exactly the known samples
    refuse, ///< no audio, or a header that contradicts itself
    either  ///< refused, or exactly the known samples
};

struct Built
{
    Known known;
    Bytes file;
    Expect expect = Expect::either;
    std::string story; ///< what was built and damaged, for the report of a failure
};

/** A chunk that writers put before or after the audio; kinds 0 to 3 are known to readers,
    kind 4 is of a kind no reader knows. */
Bytes sideChunk (int kind, bool bigEndian, bool aiff)
{
    Bytes body;
    const char* id = "";
    if (aiff)
    {
        static const char* ids[] = { "NAME", "ANNO", "AUTH", "(c) ", "abcd" };
        id = ids[kind];
        put (body, kind == 4 ? "\x01\x02\x03" : "Some text");
    }
    else
    {
        switch (kind)
        {
        case 0:
            id = "LIST";
            put (body, "INFOINAM");
            le32 (body, 6);
            put (body, "Title\0", 6);
            break;
        case 1:
            id = "id3 ";
            put (body, "ID3\x04\0\0\0\0\0\x0a", 10);
            body.resize (body.size() + 10);
            break;
        case 2:
            id = "JUNK";
            body.resize (28);
            break;
        case 3:
            id = "bext";
            body.resize (602);
            put (body, "Origin");
            break;
        default:
            id = "abcd";
            put (body, "\x01\x02\x03");
            break;
        }
    }
    Bytes chunk;
    put (chunk, id, 4);
    (bigEndian ? be32 : le32) (chunk, (uint32_t) body.size());
    put (chunk, body.data(), body.size());
    if (body.size() % 2 == 1)
        chunk.push_back (0);
    return chunk;
}

/** Positions of the chunks placed after the audio, and their stated-size fields. */
struct Placed
{
    size_t start;
    size_t sizeField;
};

// ---- WAV ---------------------------------------------------------------------------------

Built buildWav (Input& in, Known known)
{
    Built built;
    const uint8_t pick = in.byte();
    const Sample kinds[] = { Sample::u8, Sample::s16, Sample::s24, Sample::s32, Sample::f32 };
    known.sample = kinds[pick % 5];
    known.bigEndian = false;
    known.container = "WAV";
    known.extension = (pick & 0x80) != 0 ? ".bwf" : ".wav";
    const bool extensible = (pick & 0x40) != 0;
    const uint32_t seed = in.u32();

    const int leading = in.byte() % 3;
    const int trailing = in.byte() % 3;
    int leadingKinds[2] = { in.byte() % 5, in.byte() % 5 };
    int trailingKinds[2] = { in.byte() % 5, in.byte() % 5 };
    int riffMode = in.byte() % 4; // true, 0, 0xFFFFFFFF, any
    const uint32_t anyRiff = in.u32();
    const int dataMode = in.byte() % 4;                    // true, 0, 0xFFFFFFFF, past the end
    int trailingDamage = trailing > 0 ? in.byte() % 3 : 0; // none, past the end, 2 short
    const int leadingDamage = leading > 0 ? in.byte() % 3 : 0;
    int cut = in.byte();
    const bool badAlign = in.byte() % 8 == 7;

    // Audio of unstated size is told from what follows it only by whole chunks of known kinds.
    const bool markerData = dataMode == 1 || dataMode == 2;
    if (markerData && known.frames > 0)
    {
        for (auto& k : trailingKinds)
            k %= 4;
        trailingDamage = 0;
        cut = 0;
        if (riffMode == 3)
            riffMode = 0;
        // 8-bit mono audio of an odd length is followed by a pad byte, which is one more frame
        // to a reader that is not told where the audio ends.
        if (known.channels == 1 && known.sample == Sample::u8 && known.frames % 2 == 1)
            ++known.frames;
    }
    // An empty data chunk in a form or of a size unstated, cut to a few bytes after its header,
    // leaves bytes that any reader must take for streamed audio.
    if (known.frames == 0 && (riffMode == 1 || riffMode == 2 || markerData))
        cut = 0;
    makeAudio (known, seed);

    const int bits = sampleBytes (known.sample) * 8;
    const int align = known.channels * sampleBytes (known.sample);
    const bool isFloat = known.sample == Sample::f32;

    Bytes f;
    put (f, "RIFF");
    le32 (f, 0);
    put (f, "WAVE");
    put (f, "fmt ");
    le32 (f, extensible ? 40 : 16);
    le16 (f, extensible ? 0xfffe : (isFloat ? 3 : 1));
    le16 (f, (uint32_t) known.channels);
    le32 (f, (uint32_t) known.rate);
    le32 (f, (uint32_t) (known.rate * align));
    le16 (f, (uint32_t) (badAlign ? align + 1 : align));
    le16 (f, (uint32_t) bits);
    if (extensible)
    {
        le16 (f, 22);
        le16 (f, (uint32_t) bits);
        le32 (f, 0);
        le16 (f, isFloat ? 3 : 1);
        put (f, "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    }
    std::vector<Placed> before, after;
    for (int i = 0; i < leading; ++i)
    {
        before.push_back ({ f.size(), f.size() + 4 });
        const auto c = sideChunk (leadingKinds[i], false, false);
        put (f, c.data(), c.size());
    }
    const size_t dataSizeField = f.size() + 4;
    put (f, "data");
    le32 (f, (uint32_t) known.audio.size());
    const size_t dataStart = f.size();
    put (f, known.audio.data(), known.audio.size());
    if (known.audio.size() % 2 == 1)
        f.push_back (0);
    for (int i = 0; i < trailing; ++i)
    {
        after.push_back ({ f.size(), f.size() + 4 });
        const auto c = sideChunk (trailingKinds[i], false, false);
        put (f, c.data(), c.size());
    }
    if (cut > 0)
        f.resize (f.size() - std::min (f.size() - 12, (size_t) cut));

    built.story = std::string ("WAV ") + (extensible ? "extensible " : "") + std::to_string (bits) + "-bit"
                  + (isFloat ? " float" : "") + ", " + std::to_string (known.channels) + " ch, "
                  + std::to_string (known.frames) + " frames, " + std::to_string (leading) + " chunks before and "
                  + std::to_string (trailing) + " after the audio; RIFF size mode " + std::to_string (riffMode)
                  + ", data size mode " + std::to_string (dataMode) + ", damage after " + std::to_string (trailingDamage)
                  + ", before " + std::to_string (leadingDamage) + ", cut " + std::to_string (cut)
                  + (badAlign ? ", wrong block align" : "");

    if (trailingDamage != 0 && ! after.empty())
    {
        const auto& victim = after.back();
        if (victim.sizeField + 4 <= f.size())
        {
            const uint32_t stated = (uint32_t) (f[victim.sizeField] | f[victim.sizeField + 1] << 8
                                                | f[victim.sizeField + 2] << 16 | (uint32_t) f[victim.sizeField + 3] << 24);
            setLe32 (f, victim.sizeField, trailingDamage == 1 ? stated + 1000 : stated - 2);
        }
    }
    if (leadingDamage != 0 && ! before.empty())
    {
        const auto& victim = before.front();
        const uint32_t stated = (uint32_t) (f[victim.sizeField] | f[victim.sizeField + 1] << 8
                                            | f[victim.sizeField + 2] << 16 | (uint32_t) f[victim.sizeField + 3] << 24);
        setLe32 (f, victim.sizeField, leadingDamage == 1 ? stated + 2 + (uint32_t) (cut & 0x7e) : stated - 2);
    }
    if (dataSizeField + 4 <= f.size())
    {
        if (dataMode == 1)
            setLe32 (f, dataSizeField, 0);
        else if (dataMode == 2)
            setLe32 (f, dataSizeField, 0xffffffffu);
        else if (dataMode == 3)
            setLe32 (f, dataSizeField, (uint32_t) (f.size() - dataStart + 2 * (size_t) align));
    }
    const uint32_t riffSizes[] = { (uint32_t) (f.size() - 8), 0, 0xffffffffu, anyRiff };
    setLe32 (f, 4, riffSizes[riffMode]);

    const bool damaged = leadingDamage != 0 || trailingDamage != 0 || cut != 0 || riffMode == 3;
    if (known.frames == 0 || badAlign || dataMode == 3 || (dataMode == 1 && riffMode == 0))
        built.expect = Expect::refuse;
    else if (! damaged)
        built.expect = Expect::accept;
    built.known = std::move (known);
    built.file = std::move (f);
    return built;
}

// ---- AIFF and AIFF-C ---------------------------------------------------------------------

/** The 80-bit extended float of a whole sample rate. */
void extended80 (Bytes& b, int rate)
{
    int exponent = 0;
    uint64_t mantissa = (uint64_t) rate;
    while ((mantissa & ((uint64_t) 1 << 63)) == 0)
    {
        mantissa <<= 1;
        ++exponent;
    }
    be16 (b, (uint32_t) (16383 + 63 - exponent));
    be64 (b, mantissa);
}

Built buildAiff (Input& in, Known known)
{
    Built built;
    const uint8_t pick = in.byte();
    struct Kind
    {
        Sample sample;
        bool bigEndian;
        const char* compression; ///< nullptr: plain AIFF
    };
    const Kind kinds[] = {
        { Sample::s8, true, nullptr },
        { Sample::s16, true, nullptr },
        { Sample::s24, true, nullptr },
        { Sample::s32, true, nullptr },
        { Sample::s16, true, "NONE" },
        { Sample::s16, false, "sowt" },
        { Sample::f32, true, "fl32" },
        { Sample::s24, true, "twos" },
    };
    const auto& kind = kinds[pick % 8];
    known.sample = kind.sample;
    known.bigEndian = kind.bigEndian;
    known.container = kind.compression != nullptr ? "AIFF-C" : "AIFF";
    known.extension = (pick & 0x80) != 0 ? ".aif" : ".aiff";
    makeAudio (known, in.u32());

    const int leading = in.byte() % 3;
    const int trailing = in.byte() % 3;
    const int leadingKinds[2] = { in.byte() % 5, in.byte() % 5 };
    const int trailingKinds[2] = { in.byte() % 5, in.byte() % 5 };
    const int formMode = in.byte() % 4; // true, 0, 0xFFFFFFFF, any
    const uint32_t anyForm = in.u32();
    int framesMode = in.byte() % 4; // true, one more, one fewer, any
    const uint32_t anyFrames = in.u32();
    int soundMode = in.byte() % 4; // true, past the end, short by a frame, an offset
    const int trailingDamage = trailing > 0 ? in.byte() % 3 : 0;
    const int cut = in.byte();

    // A wrong frame count together with a damaged sound data chunk can agree with it (a size
    // short by a frame, an offset that moves the audio by less than a frame) or take in a chunk
    // after the audio (a size past the end of the file): two lies that no reader can see through.
    if (framesMode != 0)
        soundMode = 0;
    // So is a wrong frame count in a file cut short, which may leave just the frames it states.
    if (cut != 0)
        framesMode = 0;

    const int bits = sampleBytes (known.sample) * 8;
    const int align = known.channels * sampleBytes (known.sample);

    Bytes f;
    put (f, "FORM");
    be32 (f, 0);
    put (f, kind.compression != nullptr ? "AIFC" : "AIFF");
    if (kind.compression != nullptr)
    {
        put (f, "FVER");
        be32 (f, 4);
        be32 (f, 0xa2805140u);
    }
    std::vector<Placed> after;
    for (int i = 0; i < leading; ++i)
    {
        const auto c = sideChunk (leadingKinds[i], true, true);
        put (f, c.data(), c.size());
    }
    put (f, "COMM");
    be32 (f, kind.compression != nullptr ? 24 : 18);
    be16 (f, (uint32_t) known.channels);
    const size_t framesField = f.size();
    be32 (f, (uint32_t) known.frames);
    be16 (f, (uint32_t) bits);
    extended80 (f, known.rate);
    if (kind.compression != nullptr)
    {
        put (f, kind.compression, 4);
        put (f, "\0\0", 2); // an empty name, padded
    }
    const size_t soundSizeField = f.size() + 4;
    put (f, "SSND");
    be32 (f, (uint32_t) (8 + known.audio.size()));
    const size_t offsetField = f.size();
    be32 (f, 0);
    be32 (f, 0);
    put (f, known.audio.data(), known.audio.size());
    if (known.audio.size() % 2 == 1)
        f.push_back (0);
    for (int i = 0; i < trailing; ++i)
    {
        after.push_back ({ f.size(), f.size() + 4 });
        const auto c = sideChunk (trailingKinds[i], true, true);
        put (f, c.data(), c.size());
    }
    if (cut > 0)
        f.resize (f.size() - std::min (f.size() - 12, (size_t) cut));

    built.story = std::string (known.container) + " " + std::to_string (bits) + "-bit "
                  + (kind.compression != nullptr ? kind.compression : "") + ", " + std::to_string (known.channels)
                  + " ch, " + std::to_string (known.frames) + " frames, " + std::to_string (leading)
                  + " chunks before and " + std::to_string (trailing) + " after the audio; FORM size mode "
                  + std::to_string (formMode) + ", frame count mode " + std::to_string (framesMode)
                  + ", sound size mode " + std::to_string (soundMode) + ", damage after "
                  + std::to_string (trailingDamage) + ", cut " + std::to_string (cut);

    if (trailingDamage != 0 && ! after.empty() && after.back().sizeField + 4 <= f.size())
    {
        const auto at = after.back().sizeField;
        const uint32_t stated = (uint32_t) f[at] << 24 | (uint32_t) f[at + 1] << 16 | (uint32_t) f[at + 2] << 8 | f[at + 3];
        setBe32 (f, at, trailingDamage == 1 ? stated + 1000 : stated - 2);
    }
    const uint32_t frameCounts[] = { (uint32_t) known.frames, (uint32_t) known.frames + 1, (uint32_t) known.frames - 1,
                                     anyFrames };
    setBe32 (f, framesField, frameCounts[framesMode]);
    const auto soundSize = (uint32_t) (8 + known.audio.size());
    if (soundSizeField + 4 <= f.size())
    {
        if (soundMode == 1)
            setBe32 (f, soundSizeField, (uint32_t) (f.size() - offsetField + 2 * (size_t) align));
        else if (soundMode == 2)
            setBe32 (f, soundSizeField, soundSize - (uint32_t) align);
    }
    if (soundMode == 3 && offsetField + 4 <= f.size())
        setBe32 (f, offsetField, (uint32_t) (anyForm % 7 + 1));
    const uint32_t formSizes[] = { (uint32_t) (f.size() - 8), 0, 0xffffffffu, anyForm };
    setBe32 (f, 4, formSizes[formMode]);

    const bool statedFramesWrong = framesMode != 0 && frameCounts[framesMode] != (uint32_t) known.frames;
    const bool damaged = formMode != 0 || trailingDamage != 0 || cut != 0 || soundMode != 0 || statedFramesWrong;
    if (known.frames == 0 || (statedFramesWrong && framesMode != 3) || soundMode == 2 || soundMode == 3)
        built.expect = Expect::refuse;
    else if (! damaged)
        built.expect = Expect::accept;
    built.known = std::move (known);
    built.file = std::move (f);
    return built;
}

// ---- CAF ---------------------------------------------------------------------------------

Built buildCaf (Input& in, Known known)
{
    Built built;
    const uint8_t pick = in.byte();
    struct Kind
    {
        Sample sample;
        bool bigEndian;
    };
    const Kind kinds[] = { { Sample::s16, true }, { Sample::s16, false }, { Sample::s24, true }, { Sample::f32, true }, { Sample::f32, false }, { Sample::s32, false } };
    const auto& kind = kinds[pick % 6];
    known.sample = kind.sample;
    known.bigEndian = kind.bigEndian;
    known.container = "CAF";
    known.extension = ".caf";
    makeAudio (known, in.u32());

    const bool infoAfter = in.byte() % 2 == 1;
    int dataMode = in.byte() % 3; // true, unstated (-1), past the end
    int cut = in.byte() % 4 == 3 ? in.byte() : 0;
    // A whole info chunk after audio of unstated size ends the audio where it begins. A size past
    // the end that takes in a chunk after the audio is a lie no reader can see through; so is the
    // end of audio of unstated size cut off.
    if (infoAfter && dataMode == 2)
        dataMode = 0;
    if (dataMode == 1)
        cut = 0;

    const int bits = sampleBytes (known.sample) * 8;
    const int align = known.channels * sampleBytes (known.sample);
    Bytes f;
    put (f, "caff");
    be16 (f, 1);
    be16 (f, 0);
    put (f, "desc");
    be64 (f, 32);
    double rate = known.rate;
    uint64_t rateBits;
    std::memcpy (&rateBits, &rate, 8);
    be64 (f, rateBits);
    put (f, "lpcm");
    be32 (f, (known.sample == Sample::f32 ? 1u : 0u) | (known.bigEndian ? 0u : 2u));
    be32 (f, (uint32_t) align);
    be32 (f, 1);
    be32 (f, (uint32_t) known.channels);
    be32 (f, (uint32_t) bits);
    put (f, "data");
    const size_t dataSizeField = f.size();
    be64 (f, 4 + known.audio.size());
    be32 (f, 0); // edit count
    put (f, known.audio.data(), known.audio.size());
    if (infoAfter)
    {
        put (f, "info");
        be64 (f, 4 + 12);
        be32 (f, 1);
        put (f, "title\0Title\0", 12);
    }
    if (dataMode == 1)
        setBe64 (f, dataSizeField, ~(uint64_t) 0);
    else if (dataMode == 2)
        setBe64 (f, dataSizeField, (uint64_t) (f.size() - dataSizeField) + 2 * (uint64_t) align);
    if (cut > 0)
        f.resize (f.size() - std::min (f.size() - 8, (size_t) cut));

    built.story = "CAF " + std::to_string (bits) + "-bit" + (known.sample == Sample::f32 ? " float" : "")
                  + (known.bigEndian ? " big-endian, " : " little-endian, ") + std::to_string (known.channels) + " ch, "
                  + std::to_string (known.frames) + " frames, data size mode " + std::to_string (dataMode)
                  + (infoAfter ? ", an info chunk after the audio" : "") + ", cut " + std::to_string (cut);
    if (known.frames == 0)
        built.expect = Expect::refuse;
    else if (cut == 0 && dataMode != 2)
        built.expect = Expect::accept;
    built.known = std::move (known);
    built.file = std::move (f);
    return built;
}

// ---- the oracle --------------------------------------------------------------------------

juce::String folderPath;

/** This process's scratch folder: libFuzzer's -jobs/-workers run several processes at once. */
const juce::File& scratchFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kst_fuzz_oracle_" + juce::String ((int) getpid()));
        f.createDirectory();
        folderPath = f.getFullPathName();
        std::atexit ([] { juce::File (folderPath).deleteRecursively(); });
        return f;
    }();
    return folder;
}

[[noreturn]] void fail (const Built& built, const std::string& what)
{
    std::fprintf (stderr, "\ndecoding oracle: %s\n  file: %s (%zu bytes)\n", what.c_str(), built.story.c_str(),
                  built.file.size());
    std::abort();
}

/** Frame `frame` of channel `c` as the file must give it: the known sample, or 0 outside. */
float knownAt (const Known& known, int64_t frame, int c)
{
    if (frame < 0 || frame >= known.frames)
        return 0.0f;
    const auto& samples = known.decoded != nullptr ? *known.decoded : known.samples;
    return samples[(size_t) frame * (size_t) known.channels + (size_t) c];
}

bool same (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0 || (a == 0.0f && b == 0.0f);
}

/** Decodes the whole file as the analysis does; true when it is accepted. */
bool decodeWhole (const juce::File& file, const Built& built, juce::String& why)
{
    kst::CheckedAudioReader reader;
    if (! reader.open (file))
    {
        why = reader.getError();
        return false;
    }
    const auto& known = built.known;
    const int channels = reader.getNumChannels();
    const int64_t length = reader.getLengthInSamples();
    if (channels != known.channels || length != known.frames)
    {
        // Read what it claims (up to a cap) first: a length the file does not hold must fail.
        if (length > 1 << 20)
            fail (built, "accepted with " + std::to_string (length) + " frames instead of " + std::to_string (known.frames));
        std::vector<std::vector<float>> storage ((size_t) channels, std::vector<float> ((size_t) std::max<int64_t> (length, 1)));
        std::vector<float*> pointers;
        for (auto& s : storage)
            pointers.push_back (s.data());
        const bool readable = reader.read (pointers.data(), channels, 0, (int) length);
        if (! readable)
        {
            why = reader.getError();
            return false;
        }
        fail (built, "accepted with " + std::to_string (channels) + " channels and " + std::to_string (length)
                         + " frames; the file holds " + std::to_string (known.channels) + " channels and "
                         + std::to_string (known.frames) + " frames");
    }

    // Blocks of an odd size, so that every block boundary falls somewhere new.
    constexpr int block = 97;
    std::vector<std::vector<float>> storage ((size_t) channels, std::vector<float> (block));
    std::vector<float*> pointers;
    for (auto& s : storage)
        pointers.push_back (s.data());
    std::string mismatch;
    for (int64_t start = 0; start < length; start += block)
    {
        const auto n = (int) std::min<int64_t> (block, length - start);
        if (! reader.read (pointers.data(), channels, start, n))
        {
            why = reader.getError();
            return false;
        }
        for (int c = 0; c < channels && mismatch.empty(); ++c)
            for (int i = 0; i < n; ++i)
                if (! same (storage[(size_t) c][(size_t) i], knownAt (known, start + i, c)))
                {
                    mismatch = "frame " + std::to_string (start + i) + " channel " + std::to_string (c) + " reads "
                               + std::to_string (storage[(size_t) c][(size_t) i]) + ", the file holds "
                               + std::to_string (knownAt (known, start + i, c));
                    break;
                }
    }
    if (! mismatch.empty())
        fail (built, "accepted with other samples than it holds: " + mismatch);
    return true;
}

/** Reads at positions the input chooses, as playback and the spectrogram do. */
void readAtRandom (const juce::File& file, const Built& built, Input& in)
{
    juce::String error;
    auto reader = kst::CheckedFormatReader::open (file, &error);
    if (reader == nullptr)
        fail (built, "decoded whole but the playback reader refuses it: " + error.toStdString());
    const auto& known = built.known;
    const int channels = known.channels;
    std::vector<std::vector<float>> storage ((size_t) channels, std::vector<float> (512));
    std::vector<float*> pointers;
    for (auto& s : storage)
        pointers.push_back (s.data());

    // A read away from the one before opens a fresh decoder, which for AAC costs far more than
    // any other step: fewer reads per input there, the fuzzer varies where they fall.
    const int reads = known.decoded != nullptr ? 4 : 16;
    for (int op = 0; op < reads && in.more(); ++op)
    {
        const int64_t start = (int64_t) (in.u16() % (uint32_t) (known.frames + 200)) - 100;
        const int count = (int) (in.u16() % 512) + 1;
        for (auto& s : storage)
            std::fill (s.begin(), s.end(), -2.0f);
        if (! reader->read (pointers.data(), channels, start, count))
            fail (built, "a read of " + std::to_string (count) + " frames at " + std::to_string (start) + " fails: "
                             + reader->getError().toStdString());
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i)
                if (! same (storage[(size_t) c][(size_t) i], knownAt (known, start + i, c)))
                    fail (built, "a read of " + std::to_string (count) + " frames at " + std::to_string (start)
                                     + " gives " + std::to_string (storage[(size_t) c][(size_t) i]) + " at frame "
                                     + std::to_string (start + i) + " channel " + std::to_string (c) + ", the file holds "
                                     + std::to_string (knownAt (known, start + i, c)));
    }
}

// ---- ADTS (raw AAC) ----------------------------------------------------------------------
//
// AAC is lossy, so the known samples are not put in but taken out: each undamaged stream is
// encoded here once per process (libavcodec's own AAC encoder, low complexity, from a fixed
// signal), framed with ADTS headers written here, and decoded whole through the analysis's
// reader; that decode is what every damaged copy must give, whole, or be refused. Perceptual
// noise substitution is off: its noise comes from a generator that runs through the whole
// stream, so after a seek those bands would differ at noise level (as in the decoder's tests).

/** An undamaged ADTS stream and what it decodes to. */
struct AdtsStream
{
    Bytes bytes;
    std::vector<size_t> frameStarts; ///< where each frame's header begins
    Known reference;                 ///< its decode, whole
};

constexpr int adtsRates[] = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350 };

/** A frame header: MPEG-4, no CRC, low complexity, one raw data block, buffer fullness unstated. */
void adtsHeader (Bytes& b, int rateIndex, int channelConfig, int frameLength)
{
    b.push_back (0xff);
    b.push_back (0xf1);
    b.push_back ((uint8_t) (1 << 6 | rateIndex << 2 | channelConfig >> 2));
    b.push_back ((uint8_t) ((channelConfig & 3) << 6 | (frameLength >> 11 & 3)));
    b.push_back ((uint8_t) (frameLength >> 3));
    b.push_back ((uint8_t) ((frameLength & 7) << 5 | 0x1f));
    b.push_back (0xfc);
}

[[noreturn]] void failToPrepare (const std::string& what)
{
    std::fprintf (stderr, "\ndecoding oracle: the undamaged ADTS stream could not be prepared: %s\n", what.c_str());
    std::abort();
}

/** The fixed signal: two tones per channel under a slow swell, with a burst every 3000 frames
    so that the encoder switches to short windows now and then. */
float signalAt (int frame, int channel, int rate)
{
    const double t = (double) frame / rate;
    const double pi = 3.14159265358979323846;
    double v = 0.3 * std::sin (2 * pi * (220.0 * (channel + 1)) * t) + 0.1 * std::sin (2 * pi * (rate / 9.0) * t + channel);
    v *= 0.6 + 0.4 * std::sin (2 * pi * 0.7 * t);
    if (frame % 3000 < 40)
        v += ((frame * 7919 + channel * 104729) % 200 - 100) / 250.0;
    return (float) v;
}

/** Encodes `frames` frames of the fixed signal as ADTS; fills `starts` with each frame's position. */
Bytes encodeAdts (int channels, int rate, int frames, std::vector<size_t>& starts)
{
    av_log_set_level (AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_encoder_by_name ("aac");
    if (codec == nullptr)
        failToPrepare ("libavcodec has no AAC encoder");
    std::unique_ptr<AVCodecContext, void (*) (AVCodecContext*)> encoder (avcodec_alloc_context3 (codec), [] (AVCodecContext* c) {
        avcodec_free_context (&c);
    });
    std::unique_ptr<AVFrame, void (*) (AVFrame*)> frame (av_frame_alloc(), [] (AVFrame* f) { av_frame_free (&f); });
    std::unique_ptr<AVPacket, void (*) (AVPacket*)> packet (av_packet_alloc(), [] (AVPacket* p) { av_packet_free (&p); });
    if (encoder == nullptr || frame == nullptr || packet == nullptr)
        failToPrepare ("out of memory");
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = rate;
    // The layouts that ADTS channel configurations 1 to 3 name (3: centre, left, right).
    const AVChannelLayout layouts[] = { AV_CHANNEL_LAYOUT_MONO, AV_CHANNEL_LAYOUT_STEREO, AV_CHANNEL_LAYOUT_SURROUND };
    av_channel_layout_copy (&encoder->ch_layout, &layouts[channels - 1]);
    encoder->bit_rate = (int64_t) std::min (64000, rate * 4) * channels;
    encoder->profile = FF_PROFILE_AAC_LOW;
    encoder->thread_count = 1;
    AVDictionary* options = nullptr;
    av_dict_set (&options, "aac_pns", "0", 0);
    const int opened = avcodec_open2 (encoder.get(), codec, &options);
    av_dict_free (&options);
    if (opened < 0)
        failToPrepare ("the AAC encoder does not open for " + std::to_string (channels) + " channels at "
                       + std::to_string (rate) + " Hz");

    int rateIndex = 0;
    while (adtsRates[rateIndex] != rate)
        ++rateIndex;
    Bytes out;
    const auto drain = [&] {
        for (;;)
        {
            const int ret = avcodec_receive_packet (encoder.get(), packet.get());
            if (ret == AVERROR (EAGAIN) || ret == AVERROR_EOF)
                return;
            if (ret < 0 || packet->size <= 0 || packet->size + 7 > 8191)
                failToPrepare ("the AAC encoder fails");
            starts.push_back (out.size());
            adtsHeader (out, rateIndex, channels, packet->size + 7);
            put (out, packet->data, (size_t) packet->size);
            av_packet_unref (packet.get());
        }
    };
    const int block = encoder->frame_size;
    for (int at = 0; at < frames; at += block)
    {
        frame->nb_samples = std::min (block, frames - at);
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = rate;
        av_channel_layout_uninit (&frame->ch_layout);
        av_channel_layout_copy (&frame->ch_layout, &encoder->ch_layout);
        frame->pts = at;
        if (av_frame_get_buffer (frame.get(), 0) < 0)
            failToPrepare ("out of memory");
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frame->nb_samples; ++i)
                reinterpret_cast<float*> (frame->extended_data[c])[i] = signalAt (at + i, c, rate);
        if (avcodec_send_frame (encoder.get(), frame.get()) < 0)
            failToPrepare ("the AAC encoder refuses a frame");
        av_frame_unref (frame.get());
        drain();
    }
    avcodec_send_frame (encoder.get(), nullptr);
    drain();
    return out;
}

/** The stream for these channels, rate and length (one of three), made on first use. */
const AdtsStream& preparedAdts (int channels, int rate, int lengthChoice)
{
    static std::map<int, AdtsStream> prepared;
    const int key = (channels * 1000000 + rate) * 4 + lengthChoice;
    if (auto it = prepared.find (key); it != prepared.end())
        return it->second;

    static constexpr int lengths[] = { 2000, 9000, 24000 };
    AdtsStream s;
    s.bytes = encodeAdts (channels, rate, lengths[lengthChoice], s.frameStarts);
    const std::string what = "ADTS " + std::to_string (channels) + " ch at " + std::to_string (rate) + " Hz, "
                             + std::to_string (s.frameStarts.size()) + " frames";
    if (s.frameStarts.size() < 3)
        failToPrepare (what + ": fewer than three frames");

    const auto file = scratchFolder().getChildFile ("reference.aac");
    {
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (s.bytes.data()), (std::streamsize) s.bytes.size());
        if (! out)
            failToPrepare (what + ": the scratch file could not be written");
    }
    kst::CheckedAudioReader reader;
    if (! reader.open (file))
        failToPrepare (what + ": refused: " + reader.getError().toStdString());
    if (reader.getNumChannels() != channels || reader.getSampleRate() != rate || reader.getLengthInSamples() > 1 << 20)
        failToPrepare (what + ": opened with other channels, rate or an impossible length");
    auto& known = s.reference;
    known.container = "ADTS";
    known.extension = ".aac";
    known.channels = channels;
    known.rate = rate;
    known.frames = (int) reader.getLengthInSamples();
    known.samples.resize ((size_t) known.frames * (size_t) channels);
    std::vector<std::vector<float>> planes ((size_t) channels, std::vector<float> ((size_t) known.frames));
    std::vector<float*> pointers;
    for (auto& p : planes)
        pointers.push_back (p.data());
    if (! reader.read (pointers.data(), channels, 0, known.frames))
        failToPrepare (what + ": refused: " + reader.getError().toStdString());
    for (int i = 0; i < known.frames; ++i)
        for (int c = 0; c < channels; ++c)
            known.samples[(size_t) i * (size_t) channels + (size_t) c] = planes[(size_t) c][(size_t) i];
    file.deleteFile();
    return prepared.emplace (key, std::move (s)).first->second;
}

/** An ID3v2 tag (version 3 or 4) with a title frame and `padding` zero bytes, its size stated as
    `stated` (the true size when negative). */
Bytes id3v2Tag (bool version4, int padding, int64_t stated = -1)
{
    Bytes frames;
    put (frames, "TIT2");
    be32 (frames, 13); // under 128: the same in both versions
    put (frames, "\0\0\0Oracle title", 16);
    frames.resize (frames.size() + (size_t) padding);
    const auto size = (uint32_t) (stated >= 0 ? stated : (int64_t) frames.size());
    Bytes tag;
    put (tag, "ID3");
    tag.push_back (version4 ? 4 : 3);
    tag.push_back (0);
    tag.push_back (0);
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back ((uint8_t) (size >> shift & 0x7f));
    put (tag, frames.data(), frames.size());
    return tag;
}

/** An ID3v1 tag: the last 128 bytes of a file, "TAG" and fixed-size fields. */
Bytes id3v1Tag (uint8_t genre)
{
    Bytes tag (128, 0);
    std::memcpy (tag.data(), "TAGOracle title", 15);
    std::memcpy (tag.data() + 33, "Oracle artist", 13);
    std::memcpy (tag.data() + 93, "2026", 4);
    tag[127] = genre;
    return tag;
}

/** An APEv2 tag with a header, one text item and a footer. */
Bytes apeTag()
{
    Bytes item;
    le32 (item, 12);
    le32 (item, 0);
    put (item, "Title\0Oracle title", 18);
    Bytes tag;
    for (const bool header : { true, false })
    {
        put (tag, "APETAGEX");
        le32 (tag, 2000);
        le32 (tag, (uint32_t) (item.size() + 32));
        le32 (tag, 1);
        le32 (tag, header ? 0xa0000000u : 0x80000000u);
        tag.resize (tag.size() + 8);
        if (header)
            put (tag, item.data(), item.size());
    }
    return tag;
}

Built buildAdts (Input& in, Known known, int lengthChoice)
{
    Built built;
    const auto& stream = preparedAdts (known.channels, known.rate, lengthChoice);
    known.container = stream.reference.container;
    known.extension = stream.reference.extension;
    known.frames = stream.reference.frames;
    known.decoded = &stream.reference.samples;
    const auto& src = stream.bytes;
    const auto& starts = stream.frameStarts;
    const int count = (int) starts.size();
    const auto frameEnd = [&] (int i) { return i + 1 < count ? starts[(size_t) i + 1] : src.size(); };

    const int front = in.byte() % 4; // ID3v2 tag: none, its true size, a size into the audio, past the end
    const uint8_t tagPick = in.byte();
    const uint32_t tagReach = in.u16();
    const int back = in.byte() % 4; // none, an ID3v1 tag, an APE tag, both (APE first)
    int damage = in.byte() % 9;
    int victim = (int) (in.u16() % (uint32_t) count);
    const uint8_t amount = in.byte();

    // The damage, each to the frame `victim`:
    // 0 none;
    // 1 the file ends inside the frame (its last bytes, or all after its first few, are gone):
    //   audio is missing, refused;
    // 2 bytes that hold no sync word inserted after the frame: the audio is all there and
    //   either outcome is sound (the demuxer skips such bytes, a reader may refuse them);
    // 3 bytes cut out of the frame (not the last), which then states more bytes than it holds
    //   and swallows the next frame's header: audio is missing, refused;
    // 4 the frame's stated length changed, 5 a bit of its sync word cleared, 6 its sampling
    //   frequency index or 7 its channel configuration changed: the frames no longer chain, or
    //   one frame contradicts the stream; refused, or decoded as the undamaged stream (never
    //   with a frame lost, changed or reinterpreted);
    // 8 a whole ID3v2 tag inserted after the frame: metadata the demuxer skips, accepted where
    //   three frames come before it (the content shows ADTS by three frames in a row at its
    //   start; with fewer, refusing it as no known file is sound too).
    // A whole frame dropped (or cut off at a frame boundary) is not generated: it leaves a valid
    // shorter stream that no reader can tell from an undamaged one; nor are bytes that hold a
    // sync word inserted, which may form a valid frame.
    // An ID3v2 size reaching into the audio together with damage to a frame can agree with it:
    // a size that takes in exactly the frames up to one damaged leaves a tag with other bytes
    // than zeros as its padding before a valid stream, two lies that no reader can see through.
    if (front == 2 && damage != 8)
        damage = 0;
    if (damage == 3)
        victim %= count - 1;
    const size_t vStart = starts[(size_t) victim];
    const size_t vBytes = frameEnd (victim) - vStart;

    Bytes audio;
    Bytes inserted;
    if (damage == 2)
        for (int i = 0, n = 1 + amount % 48; i < n; ++i)
            inserted.push_back ((uint8_t) (in.byte() & 0x7f));
    else if (damage == 8)
        inserted = id3v2Tag ((amount & 1) != 0, amount >> 1 & 63);
    for (int i = 0; i < count; ++i)
    {
        const size_t from = starts[(size_t) i], to = frameEnd (i);
        if (i != victim || damage == 0 || damage == 2 || damage == 8)
        {
            put (audio, src.data() + from, to - from);
            if (i == victim && (damage == 2 || damage == 8))
                put (audio, inserted.data(), inserted.size());
            continue;
        }
        Bytes f (src.begin() + (std::ptrdiff_t) from, src.begin() + (std::ptrdiff_t) to);
        if (damage == 1)
        {
            f.resize (1 + (size_t) (amount * 257 + tagReach) % (vBytes - 1));
        }
        else if (damage == 3)
        {
            const size_t at = 7 + (size_t) tagReach % (vBytes - 7);
            const size_t n = 1 + (size_t) amount % (vBytes - at);
            f.erase (f.begin() + (std::ptrdiff_t) at, f.begin() + (std::ptrdiff_t) (at + n));
        }
        else if (damage == 4)
        {
            const int stated = (f[3] & 3) << 11 | f[4] << 3 | f[5] >> 5;
            const int delta = 1 + amount % 64;
            const int changed = (amount & 0x80) != 0 && stated - delta >= 7 ? stated - delta : std::min (stated + delta, 8191);
            f[3] = (uint8_t) ((f[3] & 0xfc) | (changed >> 11 & 3));
            f[4] = (uint8_t) (changed >> 3);
            f[5] = (uint8_t) ((f[5] & 0x1f) | (changed & 7) << 5);
        }
        else if (damage == 5)
        {
            const int bit = amount % 12;
            if (bit < 8)
                f[0] = (uint8_t) (f[0] & ~(1 << bit));
            else
                f[1] = (uint8_t) (f[1] & ~(0x10 << (bit - 8)));
        }
        else if (damage == 6)
        {
            const int index = (f[2] >> 2 & 15) + 1 + amount % 15;
            f[2] = (uint8_t) ((f[2] & 0xc3) | (index % 16) << 2);
        }
        else if (damage == 7)
        {
            const int config = ((f[2] & 1) << 2 | f[3] >> 6) + 1 + amount % 7;
            f[2] = (uint8_t) ((f[2] & 0xfe) | (config % 8) >> 2);
            f[3] = (uint8_t) ((f[3] & 0x3f) | (config % 8 & 3) << 6);
        }
        put (audio, f.data(), f.size());
        if (damage == 1)
            break; // the file ends here
    }

    Bytes f;
    const bool version4 = (tagPick & 1) != 0;
    const int padding = tagPick >> 1 & 63;
    bool tagPastEnd = false;
    if (front != 0)
    {
        const Bytes tag = id3v2Tag (version4, padding);
        const int64_t trueSize = (int64_t) tag.size() - 10;
        int64_t stated = trueSize;
        if (front == 2)
            stated += 1 + tagReach % std::min<uint32_t> ((uint32_t) audio.size(), 4096);
        else if (front == 3)
            stated += 1 + tagReach % 1000 + (int64_t) audio.size();
        f = id3v2Tag (version4, padding, stated);
        tagPastEnd = front == 3;
    }
    const size_t tagBytes = f.size();
    put (f, audio.data(), audio.size());
    if (damage != 1)
    {
        if (back == 2 || back == 3)
        {
            const auto ape = apeTag();
            put (f, ape.data(), ape.size());
        }
        if (back == 1 || back == 3)
        {
            const auto v1 = id3v1Tag ((tagPick & 0x80) != 0 ? 0xff : 12);
            put (f, v1.data(), v1.size());
        }
    }
    if (front == 2)
    {
        const int64_t stated = (int64_t) (f[6] & 0x7f) << 21 | (f[7] & 0x7f) << 14 | (f[8] & 0x7f) << 7 | (f[9] & 0x7f);
        tagPastEnd = 10 + stated > (int64_t) f.size();
    }

    static const char* damages[] = { "none", "the file ends inside frame", "bytes inserted after frame",
                                     "bytes cut out of frame", "a changed frame length in frame",
                                     "a broken sync word in frame", "a changed sampling frequency index in frame",
                                     "a changed channel configuration in frame", "an ID3v2 tag after frame" };
    static const char* fronts[] = { "no ID3v2 tag", "an ID3v2 tag", "an ID3v2 tag whose size reaches into the audio",
                                    "an ID3v2 tag whose size runs past the end" };
    static const char* backs[] = { "nothing after the audio", "an ID3v1 tag after the audio", "an APE tag after the audio",
                                   "an APE and an ID3v1 tag after the audio" };
    built.story = "ADTS " + std::to_string (known.channels) + " ch at " + std::to_string (known.rate) + " Hz, "
                  + std::to_string (count) + " frames (" + std::to_string (known.frames) + " decoded), " + fronts[front]
                  + " (" + std::to_string (tagBytes) + " bytes), " + (damage == 1 ? "nothing" : backs[back])
                  + ", damage: " + damages[damage] + (damage != 0 ? " " + std::to_string (victim) : std::string())
                  + (damage != 0 ? " (amount " + std::to_string (amount) + ")" : std::string());

    if (tagPastEnd || damage == 1 || damage == 3)
        built.expect = Expect::refuse;
    else if (front == 2 || (damage != 0 && damage != 8) || (damage == 8 && victim < 2))
        built.expect = Expect::either;
    else
        built.expect = Expect::accept;
    built.known = std::move (known);
    built.file = std::move (f);
    return built;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Input in (data, size);
    Known known;
    const int container = in.byte() % 4;
    known.channels = 1 + in.byte() % 3;
    static constexpr int rates[] = { 8000, 44100, 48000, 96000 };
    known.rate = rates[in.byte() % 4];
    const uint32_t length = in.u16();
    known.frames = (int) (length % 701);

    const Built built = container == 0   ? buildWav (in, known)
                        : container == 1 ? buildAiff (in, known)
                        : container == 2 ? buildCaf (in, known)
                                         : buildAdts (in, known, (int) (length % 3));

    const auto file = scratchFolder().getChildFile (juce::String ("oracle") + built.known.extension);
    {
        // Plain stdio: the framework's file stream syncs to disk on every close.
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (built.file.data()), (std::streamsize) built.file.size());
        if (! out)
            return 0;
    }

    // For looking at a failure: KST_ORACLE_FILE=path keeps the generated file there.
    if (const char* keep = std::getenv ("KST_ORACLE_FILE"))
        file.copyFileTo (juce::File (juce::String::fromUTF8 (keep)));

    juce::String why;
    const bool accepted = decodeWhole (file, built, why);
    if (accepted && built.expect == Expect::refuse)
        fail (built, "accepted, but it must be refused");
    if (! accepted && built.expect == Expect::accept)
        fail (built, "refused, but it is whole: " + why.toStdString());
    if (accepted)
        readAtRandom (file, built, in);

    file.deleteFile();
    return 0;
}
