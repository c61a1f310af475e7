#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace kst::test
{

/** Sample encodings the test WAV writer can produce. */
enum class WavEncoding
{
    pcm16,
    pcm24,
    pcm32,
    float32
};

/** Writes RIFF/WAVE bytes from planar float channels, for fixtures generated inside tests.

    Every header field can be overridden to build malformed files: the declared sample rate,
    channel count and bit depth, the RIFF size, the data chunk size (e.g. longer than the file),
    extra chunks before "data", and a byte count to cut off the end. */
struct WavSpec
{
    WavEncoding encoding = WavEncoding::pcm24;
    double sampleRate = 48000.0;

    // Header overrides; a negative value means "derive from the audio".
    int64_t declaredChannels = -1;
    int64_t declaredBitsPerSample = -1;
    int64_t declaredRiffSize = -1;
    int64_t declaredDataSize = -1;

    /** When 0 or more: an extensible format chunk (WAVE_FORMAT_EXTENSIBLE, the PCM or float
        sub-format) whose speaker mask is this value. */
    int64_t channelMask = -1;

    /** Chunks inserted between "fmt " and "data": four-character id and body (padded when odd). */
    std::vector<std::pair<juce::String, juce::MemoryBlock>> extraChunks;

    /** Bytes removed from the end of the finished file (a truncated download). */
    size_t truncateBytes = 0;
};

/** The complete file image. Integer encodings clamp to ±1 and round to nearest. */
juce::MemoryBlock makeWav (const std::vector<std::vector<float>>& channels, const WavSpec& spec = {});

/** makeWav written to a file; returns false when the file cannot be written. */
bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels,
               const WavSpec& spec = {});

} // namespace kst::test
