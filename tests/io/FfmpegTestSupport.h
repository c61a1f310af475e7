#pragma once

// Helpers shared by the FFmpeg decoder tests: fixtures are encoded by the ffmpeg command-line
// tool from WAV files the tests write.

#include "io/FfmpegAudioFormat.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kst::test
{

// Runs a command-line tool of the ffmpeg suite; `output` gets what it printed.
inline bool runTool (juce::StringArray command, juce::String& output)
{
    juce::ChildProcess process;
    if (! process.start (command))
    {
        output = command[0] + " could not be started (is it installed?)";
        return false;
    }
    output = process.readAllProcessOutput();
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

// Runs the ffmpeg command-line tool; the fixtures are made from a WAV written by the test.
inline bool runFfmpeg (const juce::StringArray& args, juce::String& output)
{
    juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
    command.addArray (args);
    return runTool (command, output);
}

// Runs ffprobe quietly with the given arguments.
inline bool runFfprobe (const juce::StringArray& args, juce::String& output)
{
    juce::StringArray command { "ffprobe", "-hide_banner", "-v", "error" };
    command.addArray (args);
    return runTool (command, output);
}

// The ffmpeg tool's own decode of `file`: every frame it gives, as interleaved 32-bit float.
inline ::testing::AssertionResult decodeWithFfmpeg (const juce::File& file, const juce::File& scratch,
                                                    std::vector<float>& interleaved)
{
    juce::String output;
    if (! runFfmpeg ({ "-i", file.getFullPathName(), "-f", "f32le", scratch.getFullPathName() }, output))
        return ::testing::AssertionFailure() << "ffmpeg could not decode " << file.getFileName() << ": " << output;
    juce::MemoryBlock bytes;
    if (! scratch.loadFileAsData (bytes))
        return ::testing::AssertionFailure() << "the decode of " << file.getFileName() << " is missing";
    interleaved.resize (bytes.getSize() / sizeof (float));
    for (size_t i = 0; i < interleaved.size(); ++i)
    {
        const auto word = juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + i * sizeof (float));
        std::memcpy (&interleaved[i], &word, sizeof (float));
    }
    return ::testing::AssertionSuccess();
}

// Encodes `source` into `target` with the given codec arguments.
inline ::testing::AssertionResult encode (const juce::File& source, const juce::File& target, const juce::String& codecArgs)
{
    juce::StringArray args { "-i", source.getFullPathName() };
    args.addTokens (codecArgs, " ", "");
    args.removeEmptyStrings();
    args.add (target.getFullPathName());
    juce::String output;
    if (! runFfmpeg (args, output))
        return ::testing::AssertionFailure() << "ffmpeg failed for " << target.getFileName() << ": " << output;
    return ::testing::AssertionSuccess();
}

inline std::unique_ptr<juce::AudioFormatReader> openWithFormat (const juce::File& file)
{
    FfmpegAudioFormat format;
    auto in = file.createInputStream();
    if (in == nullptr)
        return nullptr;
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (in.release(), true));
}

inline juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader, bool& ok)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    buffer.clear();
    ok = reader.read (&buffer, 0, (int) reader.lengthInSamples, 0, true, true);
    return buffer;
}

} // namespace kst::test
