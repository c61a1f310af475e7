// libFuzzer target that knows the right answer: the input does not hold a file but drives a
// generator that writes known samples into a WAV, AIFF, AIFF-C or CAF file, then damages its
// sizes, headers and chunks in ways the input chooses. The file is opened and decoded as the
// analysis does (kst::CheckedAudioReader), and read at positions the input chooses through the
// reader that playback and the spectrogram use (kst::CheckedFormatReader). The oracle:
// - a file that is accepted (opened, and every block decoded) holds exactly the known samples:
//   the same channels, the same length, the same values, nothing missing and nothing added;
// - every read at any position gives the known samples there (zeros outside the length);
// - a file without damage (or with only the size markers a writer to a pipe leaves, followed by
//   whole chunks) must be accepted, and one without audio, or whose header contradicts itself,
//   must be refused.
// Any other outcome aborts with a description of the file.
//
// The known samples never hold four printable bytes in a row (integers stay below 2^13 in
// their container's high bits, 8-bit WAV samples stay at or above the midpoint, floats are
// 16-bit values), so no byte of the audio can be taken for a chunk header: what a reader takes
// for a chunk inside the audio is its fault, not the generator's. Damage that leaves the true
// audio unknowable to any reader (a data size stated smaller than the audio, a chunk after
// audio of unstated size that is cut short or of an unknown kind) is not generated.
//
// Run:  build-fuzz/tests/fuzz/fuzz_decoding_oracle -max_total_time=600 tests/fuzz/corpus/fuzz_decoding_oracle

#include "io/CheckedAudioReader.h"
#include "io/CheckedFormatReader.h"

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
    Bytes audio;                ///< the stored bytes of the samples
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
    return known.samples[(size_t) frame * (size_t) known.channels + (size_t) c];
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

    for (int op = 0; op < 16 && in.more(); ++op)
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Input in (data, size);
    Known known;
    const int container = in.byte() % 3;
    known.channels = 1 + in.byte() % 3;
    static constexpr int rates[] = { 8000, 44100, 48000, 96000 };
    known.rate = rates[in.byte() % 4];
    known.frames = (int) (in.u16() % 701);

    const Built built = container == 0   ? buildWav (in, known)
                        : container == 1 ? buildAiff (in, known)
                                         : buildCaf (in, known);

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
