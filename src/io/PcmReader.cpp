#include "io/PcmReader.h"

#include "io/CheckedAudioReader.h"
#include "io/XmlNesting.h"

#include <algorithm>
#include <cstring>

namespace kst
{
namespace
{

// One stored sample each: its size in bytes and its value as a 32-bit float. Integers are
// scaled by a power of two, so every value below 25 bits converts exactly; 32- and 64-bit
// integers and 64-bit floats are rounded to the nearest float once.
template <bool bigEndian>
struct Bytes
{
    static uint32_t u16 (const uint8_t* s) noexcept
    {
        return bigEndian ? (uint32_t) s[0] << 8 | s[1] : (uint32_t) s[1] << 8 | s[0];
    }
    static uint32_t u32 (const uint8_t* s) noexcept
    {
        return bigEndian ? (uint32_t) s[0] << 24 | (uint32_t) s[1] << 16 | (uint32_t) s[2] << 8 | s[3]
                         : (uint32_t) s[3] << 24 | (uint32_t) s[2] << 16 | (uint32_t) s[1] << 8 | s[0];
    }
    static uint64_t u64 (const uint8_t* s) noexcept
    {
        return bigEndian ? (uint64_t) u32 (s) << 32 | u32 (s + 4) : (uint64_t) u32 (s + 4) << 32 | u32 (s);
    }
};

struct UInt8
{
    static constexpr int size = 1;
    static float get (const uint8_t* s) noexcept { return (float) ((int) s[0] - 128) * 0x1p-7f; }
};

struct Int8
{
    static constexpr int size = 1;
    static float get (const uint8_t* s) noexcept { return (float) (int8_t) s[0] * 0x1p-7f; }
};

template <bool bigEndian>
struct Int16
{
    static constexpr int size = 2;
    static float get (const uint8_t* s) noexcept { return (float) (int16_t) Bytes<bigEndian>::u16 (s) * 0x1p-15f; }
};

template <bool bigEndian>
struct Int24
{
    static constexpr int size = 3;
    static float get (const uint8_t* s) noexcept
    {
        const uint32_t high = bigEndian ? (uint32_t) s[0] << 24 | (uint32_t) s[1] << 16 | (uint32_t) s[2] << 8
                                        : (uint32_t) s[2] << 24 | (uint32_t) s[1] << 16 | (uint32_t) s[0] << 8;
        return (float) (int32_t) high * 0x1p-31f;
    }
};

template <bool bigEndian>
struct Int32
{
    static constexpr int size = 4;
    static float get (const uint8_t* s) noexcept { return (float) (int32_t) Bytes<bigEndian>::u32 (s) * 0x1p-31f; }
};

template <bool bigEndian>
struct Int64
{
    static constexpr int size = 8;
    static float get (const uint8_t* s) noexcept { return (float) (int64_t) Bytes<bigEndian>::u64 (s) * 0x1p-63f; }
};

template <bool bigEndian>
struct Float32
{
    static constexpr int size = 4;
    static float get (const uint8_t* s) noexcept
    {
        const uint32_t bits = Bytes<bigEndian>::u32 (s);
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }
};

template <bool bigEndian>
struct Float64
{
    static constexpr int size = 8;
    static float get (const uint8_t* s) noexcept
    {
        const uint64_t bits = Bytes<bigEndian>::u64 (s);
        double value;
        std::memcpy (&value, &bits, sizeof (value));
        return (float) value;
    }
};

template <typename Sample>
void deinterleave (const uint8_t* source, int numChannels, float* const* destChannels, int numDestChannels,
                   int destOffset, int numFrames)
{
    const size_t stride = (size_t) numChannels * Sample::size;
    for (int c = 0; c < numDestChannels; ++c)
    {
        float* dest = destChannels[c];
        if (dest == nullptr)
            continue;
        dest += destOffset;
        const uint8_t* s = source + (size_t) c * Sample::size;
        for (int i = 0; i < numFrames; ++i, s += stride)
            dest[i] = Sample::get (s);
    }
}

template <template <bool> class Sample>
PcmReader::Decoder inOrder (bool bigEndian) noexcept
{
    return bigEndian ? &deinterleave<Sample<true>> : &deinterleave<Sample<false>>;
}

/** The file's stream with some header bytes shown differently (see PcmLayout::Patch). */
class PatchedStream final : public juce::InputStream
{
public:
    PatchedStream (juce::InputStream& sourceStream, const std::vector<PcmLayout::Patch>& patchesToShow)
        : source (sourceStream), patches (patchesToShow) {}

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source.setPosition (newPosition); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto start = source.getPosition();
        const int got = source.read (destBuffer, maxBytesToRead);
        for (const auto& patch : patches)
            for (int i = 0; i < patch.size; ++i)
                if (const auto at = patch.position + i - start; at >= 0 && at < got)
                    static_cast<char*> (destBuffer)[at] = patch.bytes[i];
        return got;
    }

private:
    juce::InputStream& source;
    const std::vector<PcmLayout::Patch>& patches;
};

/** Bytes read from the file per step: enough for a quick pass, a few frames at the least. */
constexpr int bufferBytes = 1 << 16;

/** XML metadata larger than this (real documents hold a few kilobytes) is not read. */
constexpr uint64_t maxXmlChunkBytes = 16u << 20;

} // namespace

PcmReader::Decoder PcmReader::decoderFor (const PcmLayout& layout) noexcept
{
    const bool big = layout.bigEndian;
    if (layout.encoding == PcmLayout::Encoding::floatingPoint)
        return layout.bytesPerSample == 8 ? inOrder<Float64> (big) : layout.bytesPerSample == 4 ? inOrder<Float32> (big)
                                                                                                : nullptr;

    switch (layout.bytesPerSample)
    {
    case 1:
        return layout.encoding == PcmLayout::Encoding::unsignedInteger ? &deinterleave<UInt8> : &deinterleave<Int8>;
    case 2:
        return inOrder<Int16> (big);
    case 3:
        return inOrder<Int24> (big);
    case 4:
        return inOrder<Int32> (big);
    case 8:
        return inOrder<Int64> (big);
    default:
        return nullptr;
    }
}

PcmReader::PcmReader (juce::InputStream* stream, const juce::String& nameOfFormat)
    : juce::AudioFormatReader (stream, nameOfFormat)
{
}

PcmReader::~PcmReader() = default;

PcmReader* PcmReader::open (juce::InputStream* stream, Container container, const juce::String& nameOfFormat,
                            bool deleteStreamIfOpeningFails, juce::String& whyNot)
{
    whyNot.clear();
    if (stream == nullptr)
        return nullptr;

    std::unique_ptr<PcmReader> reader (new PcmReader (stream, nameOfFormat));
    if (reader->openLayout (container, whyNot))
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // the caller keeps its stream
    return nullptr;
}

bool PcmReader::openLayout (Container container, juce::String& whyNot)
{
    const auto start = input->getPosition();
    const bool ok = container == Container::wav ? PcmLayout::readWav (*input, layout, whyNot)
                                                : PcmLayout::readAiff (*input, layout, whyNot);
    decoder = ok ? decoderFor (layout) : nullptr;
    if (decoder == nullptr)
    {
        if (whyNot.isEmpty())
            whyNot = "its samples cannot be decoded";
        return false;
    }

    sampleRate = layout.sampleRate;
    numChannels = (unsigned int) layout.numChannels;
    lengthInSamples = layout.numFrames;
    bitsPerSample = (unsigned int) layout.declaredBits;
    usesFloatingPointData = true;

    // A fixed buffer, whatever the header says; one frame of 65535 8-byte samples still fits.
    const int bytesPerFrame = layout.bytesPerFrame();
    framesPerBuffer = std::max (1, bufferBytes / bytesPerFrame);
    buffer.malloc ((size_t) framesPerBuffer * (size_t) bytesPerFrame);

    input->setPosition (start);
    readFrameworkMetadata (container);
    return true;
}

void PcmReader::readFrameworkMetadata (Container container)
{
    // The framework's WAV reader works out a channel layout for every channel it is told of,
    // which goes out of the range of its channel types past 128 channels; such a file is
    // refused anyway.
    if (! layout.chunksFitFile || layout.numChannels > AudioLimits::maxChannels)
        return;

    const auto start = input->getPosition();

    // Its XML parser descends one call per nested element: an XML chunk that could overflow
    // the stack (or is too large to be worth reading) is shown to it under an id it skips.
    auto patches = layout.metadataPatches;
    for (const auto& xml : layout.xmlChunks)
    {
        juce::MemoryBlock text;
        const bool readable = xml.size <= maxXmlChunkBytes && input->setPosition (xml.dataStart)
                              && input->readIntoMemoryBlock (text, (ssize_t) xml.size) == (size_t) xml.size;
        // Text that is not valid UTF-8 is read by the parser past its end (a lead byte takes
        // the bytes after it), so it is never shown either.
        const bool validText = readable
                               && juce::CharPointer_UTF8::isValidString (static_cast<const char*> (text.getData()),
                                                                         static_cast<int> (text.getSize()));
        if (! validText || ! XmlNesting::isWithin (text.toString()))
            patches.push_back ({ xml.dataStart - 8, { 'J', 'U', 'N', 'K' }, 4 });
    }
    input->setPosition (start);

    PatchedStream patched (*input, patches);
    std::unique_ptr<juce::AudioFormatReader> framework;
    if (container == Container::wav)
        framework.reset (juce::WavAudioFormat().createReaderFor (&patched, false));
    else
        framework.reset (juce::AiffAudioFormat().createReaderFor (&patched, false));
    if (framework != nullptr)
    {
        metadataValues = framework->metadataValues;
        framework->input = nullptr; // the patched view lives here
    }
    input->setPosition (start);
}

juce::AudioChannelSet PcmReader::getChannelLayout()
{
    // Bits 0 to 17 are the speakers the mask defines, from front left to top back right; a mask
    // with other bits, or with more or fewer speakers than channels, states no usable layout.
    constexpr uint32_t definedSpeakers = (1u << 18) - 1;
    const uint32_t mask = layout.channelMask;
    if (mask != 0 && (mask & ~definedSpeakers) == 0)
    {
        juce::AudioChannelSet speakers;
        for (int bit = 0; bit < 18; ++bit)
            if ((mask >> bit) & 1u)
                speakers.addChannel (static_cast<juce::AudioChannelSet::ChannelType> (bit + 1));
        if (speakers.size() == (int) numChannels)
            return speakers;
    }
    return juce::AudioFormatReader::getChannelLayout();
}

bool PcmReader::readFully (uint8_t* dest, int numBytes)
{
    for (int done = 0; done < numBytes;)
    {
        const int got = input->read (dest + done, numBytes - done);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

bool PcmReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                             juce::int64 startSampleInFile, int numSamples)
{
    lastError.clear();
    numDestChannels = std::min (numDestChannels, (int) numChannels);
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    // The framework hands over int buffers; with usesFloatingPointData they carry floats.
    auto* const* dest = reinterpret_cast<float* const*> (destChannels);
    const int bytesPerFrame = layout.bytesPerFrame();
    bool ok = input->setPosition (layout.dataStart + startSampleInFile * bytesPerFrame);
    int done = 0;
    while (ok && done < numSamples)
    {
        const int n = std::min (numSamples - done, framesPerBuffer);
        ok = readFully (buffer.getData(), n * bytesPerFrame);
        if (ok)
        {
            decoder (buffer.getData(), (int) numChannels, dest, numDestChannels, startOffsetInDestBuffer + done, n);
            done += n;
        }
    }
    if (ok)
        return true;

    lastError = "the audio data ends before the length its header declares";
    for (int c = 0; c < numDestChannels; ++c)
        if (dest[c] != nullptr)
            std::fill_n (dest[c] + startOffsetInDestBuffer + done, numSamples - done, 0.0f);
    return false;
}

} // namespace kst
