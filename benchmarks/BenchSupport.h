#pragma once

// Small helpers the benchmark programs share: a generated master, another program's run time,
// the best of several timings and this process's peak memory.

#include "Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>

namespace kst::bench
{

/** Writes `seconds` of a stereo 24-bit WAV master at `rate`: pink noise with a tone on top,
    broadband like music with something tonal for the key and hum analyzers. Written ten seconds
    at a time, so even an hour-long master needs little memory. `seed` varies the noise;
    `delayFrames` of silence come first and `gain` scales everything (for null tests). */
inline bool writeMaster (const juce::File& file, double seconds, double rate = 44100.0, uint32_t seed = 1u,
                         int delayFrames = 0, float gain = 1.0f)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    const auto total = static_cast<int64_t> (rate * seconds);
    const auto chunk = static_cast<int64_t> (rate * 10.0);
    int64_t phase = 0;
    if (delayFrames > 0)
    {
        juce::AudioBuffer<float> silence (2, delayFrames);
        silence.clear();
        if (! writer->writeFromAudioSampleBuffer (silence, 0, delayFrames))
            return false;
    }
    for (int64_t done = 0; done < total; done += chunk)
    {
        const auto n = static_cast<size_t> (std::min (chunk, total - done));
        const auto k = static_cast<uint32_t> (done / chunk);
        auto left = kst::test::pinkNoise (n, seed + 2 * k, -8.0);
        auto right = kst::test::pinkNoise (n, seed + 2 * k + 1, -8.0);
        juce::AudioBuffer<float> buffer (2, static_cast<int> (n));
        for (size_t i = 0; i < n; ++i)
        {
            const auto t = static_cast<double> (phase + static_cast<int64_t> (i)) / rate;
            const auto tone = static_cast<float> (0.125 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
            buffer.setSample (0, static_cast<int> (i), gain * (left[i] + tone));
            buffer.setSample (1, static_cast<int> (i), gain * (right[i] + tone));
        }
        phase += static_cast<int64_t> (n);
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, static_cast<int> (n)))
            return false;
    }
    return true;
}

/** Seconds that `work` takes; below 0 when it returns false. */
inline double secondsOf (const std::function<bool()>& work)
{
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = work();
    const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    return ok ? s : -1.0;
}

/** The least of `repeats` timings (the machine is shared: the least is the least disturbed);
    below 0 when any run failed. */
inline double bestOf (int repeats, const std::function<bool()>& work)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < repeats; ++i)
    {
        const double s = secondsOf (work);
        if (s < 0.0)
            return -1.0;
        best = std::min (best, s);
    }
    return best;
}

/** Runs a program (an argument list, no shell) to its end, its output discarded; false when it
    cannot start or exits other than 0. */
inline bool runProgram (const juce::StringArray& arguments)
{
    juce::ChildProcess child;
    if (! child.start (arguments, 0))
        return false;
    return child.waitForProcessToFinish (600000) && child.getExitCode() == 0;
}

/** Starts this process's peak resident memory afresh from what it holds now (Linux; does
    nothing elsewhere), so that a measurement does not count the generation of its input. */
inline void resetPeakResident()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

/** This process's peak resident memory so far, in MB (from /proc; 0 when it cannot be read). */
inline double peakResidentMb()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmHWM:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() / 1024.0;
    return 0.0;
}

} // namespace kst::bench
