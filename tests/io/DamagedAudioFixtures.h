#pragma once

// Small audio files made in the test and the byte-level damage done to them: FLAC and AIFF
// through the framework's writers, WAV through the test writer, MP3/M4A/CAF through the ffmpeg
// command-line tool.

#include "FfmpegTestSupport.h"
#include "Signals.h"
#include "WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kst::test
{

using Bytes = std::vector<uint8_t>;

inline Bytes toBytes (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

inline bool writeBytes (const juce::File& file, const Bytes& bytes)
{
    return file.replaceWithData (bytes.data(), bytes.size());
}

inline Bytes readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return toBytes (block);
}

/** A stereo programme: a sine on the left, noise on the right, both well below full scale. */
inline std::vector<std::vector<float>> stereoProgramme (size_t frames, double rate)
{
    return { sine (997.0, rate, frames, -12.0), whiteNoise (frames, 7, -18.0) };
}

/** The programme written by one of the framework's writers (FLAC, AIFF) into a byte image. */
inline Bytes writeWithFormat (juce::AudioFormat& format, const std::vector<std::vector<float>>& channels, double rate,
                              int bits)
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, rate, (unsigned int) channels.size(), bits, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        std::vector<const float*> pointers;
        for (const auto& c : channels)
            pointers.push_back (c.data());
        writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size());
    }
    return toBytes (block);
}

inline Bytes makeFlac (const std::vector<std::vector<float>>& channels, double rate, int bits = 24)
{
    juce::FlacAudioFormat format;
    return writeWithFormat (format, channels, rate, bits);
}

inline Bytes makeAiff (const std::vector<std::vector<float>>& channels, double rate, int bits = 24)
{
    juce::AiffAudioFormat format;
    return writeWithFormat (format, channels, rate, bits);
}

// STREAMINFO fields of a FLAC file whose first metadata block is STREAMINFO (as every encoder
// writes it): the sample rate is the 20 bits from byte 18, then 3 bits of channels - 1, 5 bits of
// bits per sample - 1 and 36 bits of total samples.
inline void setFlacChannels (Bytes& flac, int channels)
{
    flac[20] = (uint8_t) ((flac[20] & 0xF1) | ((channels - 1) << 1));
}

inline void setFlacSampleRate (Bytes& flac, uint32_t rate)
{
    flac[18] = (uint8_t) (rate >> 12);
    flac[19] = (uint8_t) (rate >> 4);
    flac[20] = (uint8_t) ((flac[20] & 0x0F) | ((rate & 0x0F) << 4));
}

inline void setFlacBits (Bytes& flac, int bits)
{
    const int code = bits - 1;
    flac[20] = (uint8_t) ((flac[20] & 0xFE) | (code >> 4));
    flac[21] = (uint8_t) ((flac[21] & 0x0F) | ((code & 0x0F) << 4));
}

inline void setFlacTotalSamples (Bytes& flac, uint64_t total)
{
    flac[21] = (uint8_t) ((flac[21] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        flac[(size_t) (22 + i)] = (uint8_t) (total >> (24 - 8 * i));
}

/** Where the four-character id first appears at or after `from`; npos when it does not. */
inline size_t findId (const Bytes& bytes, const char* id, size_t from = 12)
{
    for (size_t i = from; i + 4 <= bytes.size(); ++i)
        if (std::memcmp (bytes.data() + i, id, 4) == 0)
            return i;
    return std::string::npos;
}

inline void putBigEndian (Bytes& bytes, size_t at, uint64_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        bytes[at + (size_t) i] = (uint8_t) (value >> (8 * (numBytes - 1 - i)));
}

inline void putLittleEndian (Bytes& bytes, size_t at, uint64_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        bytes[at + (size_t) i] = (uint8_t) (value >> (8 * i));
}

} // namespace kst::test
