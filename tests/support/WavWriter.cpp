/*
 * Builds a RIFF/WAVE file in memory from per-channel float samples. It interleaves the samples
 * into a data buffer, writes fmt, any extra chunks and data into the body, and then wraps the body
 * in a RIFF header. WavSpec can override the declared channels, bit depth and sizes, switch to the
 * extensible format, or trim bytes off the end, which lets the same path produce both valid and
 * deliberately inconsistent files. writeWav saves the result to a file.
 */
#include "WavWriter.h"

#include <cmath>

namespace kst::test
{
namespace
{

// Only the low 16 bits are written. The value is little-endian, as WAV requires.
void put16 (juce::MemoryOutputStream& out, uint32_t v)
{
    out.writeShort ((short) (uint16_t) v);
}
void put32 (juce::MemoryOutputStream& out, uint32_t v)
{
    out.writeInt ((int) v);
}

int bytesPerSample (WavEncoding e)
{
    switch (e)
    {
    case WavEncoding::pcm16:
        return 2;
    case WavEncoding::pcm24:
        return 3;
    case WavEncoding::pcm32:
        return 4;
    case WavEncoding::float32:
        return 4;
    }
    // Reached only for a value outside the listed encodings.
    return 4;
}

// Uses a scale of 2^(bits-1): at 16 bits, 0.5 becomes 16384 and 1.0 rounds to 32768, which is
// clamped to 32767, while -1.0 becomes -32768.
int64_t toInteger (float x, int bits)
{
    const double clamped = juce::jlimit (-1.0, 1.0, (double) x);
    const double scale = std::ldexp (1.0, bits - 1);
    return (int64_t) juce::jlimit (-scale, scale - 1.0, std::round (clamped * scale));
}

} // namespace

juce::MemoryBlock makeWav (const std::vector<std::vector<float>>& channels, const WavSpec& spec)
{
    const int numChannels = (int) channels.size();
    // The frame count comes from channel 0. Shorter channels are padded with zeros, and longer
    // ones are cut to that length.
    const size_t numFrames = channels.empty() ? 0 : channels[0].size();
    const int bps = bytesPerSample (spec.encoding);
    const bool isFloat = spec.encoding == WavEncoding::float32;

    juce::MemoryOutputStream data;
    for (size_t i = 0; i < numFrames; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const float x = i < channels[(size_t) c].size() ? channels[(size_t) c][i] : 0.0f;
            if (isFloat)
            {
                data.writeFloat (x);
                continue;
            }
            // The two's-complement value is shifted out least significant byte first, so -1 at 24
            // bits is written as three 0xFF bytes.
            const auto v = (uint64_t) toInteger (x, bps * 8);
            for (int b = 0; b < bps; ++b)
                data.writeByte ((char) (uint8_t) (v >> (8 * b)));
        }
    }

    const auto chans = spec.declaredChannels >= 0 ? (uint32_t) spec.declaredChannels : (uint32_t) numChannels;
    const auto bits = spec.declaredBitsPerSample >= 0 ? (uint32_t) spec.declaredBitsPerSample : (uint32_t) bps * 8;
    const auto rate = (uint32_t) std::lround (spec.sampleRate);
    // Block alignment uses the real sample width with the declared channel count, so overriding
    // the bit depth does not change it. For example, stereo 24-bit gives 6, and at 48 kHz a byte
    // rate of 288000.
    const uint32_t blockAlign = chans * (uint32_t) bps;

    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    body.write ("fmt ", 4);
    const bool extensible = spec.channelMask >= 0;
    // The extensible form is 16 bytes plus a 2-byte extension size plus the 22 extension bytes.
    put32 (body, extensible ? 40 : 16);
    // Format tag: 0xFFFE for extensible, 3 for IEEE float, 1 for integer PCM.
    put16 (body, extensible ? 0xfffe : (isFloat ? 3 : 1));
    put16 (body, chans);
    put32 (body, rate);
    put32 (body, rate * blockAlign);
    put16 (body, blockAlign);
    put16 (body, bits);
    if (extensible)
    {
        put16 (body, 22);   // the extension's size
        put16 (body, bits); // valid bits
        put32 (body, (uint32_t) spec.channelMask);
        // The sub-format GUID: PCM (1) or IEEE float (3), then the media sub-type's tail.
        put32 (body, isFloat ? 3 : 1);
        const uint8_t tail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        body.write (tail, sizeof (tail));
    }

    for (auto& [id, chunk] : spec.extraChunks)
    {
        body.write (id.toRawUTF8(), 4);
        put32 (body, (uint32_t) chunk.getSize());
        body.write (chunk.getData(), chunk.getSize());
        // Odd-sized chunks get a pad byte that is not counted in their size field.
        if (chunk.getSize() % 2 == 1)
            body.writeByte (0);
    }

    body.write ("data", 4);
    put32 (body, spec.declaredDataSize >= 0 ? (uint32_t) spec.declaredDataSize : (uint32_t) data.getDataSize());
    body.write (data.getData(), data.getDataSize());
    if (data.getDataSize() % 2 == 1)
        body.writeByte (0);

    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    // The RIFF size covers everything after its own field, starting at "WAVE".
    put32 (file, spec.declaredRiffSize >= 0 ? (uint32_t) spec.declaredRiffSize : (uint32_t) body.getDataSize());
    file.write (body.getData(), body.getDataSize());

    juce::MemoryBlock result (file.getData(), file.getDataSize());
    if (spec.truncateBytes > 0)
        result.setSize (result.getSize() > spec.truncateBytes ? result.getSize() - spec.truncateBytes : 0);
    return result;
}

bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, const WavSpec& spec)
{
    const auto bytes = makeWav (channels, spec);
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

} // namespace kst::test
