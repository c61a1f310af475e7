#pragma once

// A stand-in for the codec preview's converter, put first on the PATH for a test's lifetime.

#include "EnvGuard.h"
#include "Signals.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>

namespace kst::test
{

/** A stand-in converter first on the PATH. Each run appends its process id to a log, waits
    until the gate file exists, then writes its output: a few bytes for the ".m4a" of the
    encode, a copy of a prepared float WAV (a 1 kHz sine peaking at -0.5 dBFS) for the ".wav"
    of the decode (4 s unless told). Every output path is listed too. */
struct FakeConverter
{
    static constexpr double rate = 48000.0;

    explicit FakeConverter (const juce::File& root, double decodedSeconds = 4.0)
        : folder (root.getChildFile ("fake-bin")),
          runs (root.getChildFile ("runs.log")),
          outputs (root.getChildFile ("outputs.log")),
          gate (root.getChildFile ("gate")),
          decoded (root.getChildFile ("decoded.wav"))
    {
        folder.createDirectory();
        const auto tone = sine (1000.0, rate, static_cast<size_t> (rate * decodedSeconds), -0.5);
        EXPECT_TRUE (writeWav (decoded, { tone, tone }, { WavEncoding::float32, rate }));

        const auto script = folder.getChildFile ("ffmpeg");
        auto quoted = [] (const juce::File& file) { return "'" + file.getFullPathName() + "'"; };
        const juce::String text = "#!/bin/sh\n"
                                  "echo $$ >> "
                                  + quoted (runs) + "\n"
                                                    "for a in \"$@\"; do last=\"$a\"; done\n"
                                                    "out=\"${last#file:}\"\n"
                                                    "echo \"$out\" >> "
                                  + quoted (outputs) + "\n"
                                                       "while [ ! -e "
                                  + quoted (gate) + " ]; do sleep 0.02; done\n"
                                                    "case \"$out\" in\n"
                                                    "  *.m4a) printf m4a > \"$out\" ;;\n"
                                                    "  *.wav) cat "
                                  + quoted (decoded) + " > \"$out\" ;;\n"
                                                       "esac\n";
        script.replaceWithText (text, false, false, "\n"); // the framework writes CRLF otherwise
        script.setExecutePermission (true);
    }

    int runCount() const { return runs.existsAsFile() ? juce::StringArray::fromLines (runs.loadFileAsString().trim()).size() : 0; }
    juce::StringArray outputPaths() const { return juce::StringArray::fromLines (outputs.loadFileAsString().trim()); }
    void open() const { gate.create(); }
    void close() const { gate.deleteFile(); }

    /** True when some run started and none of the runs' processes is alive any more. */
    bool noRunAlive() const
    {
        const auto pids = juce::StringArray::fromLines (runs.loadFileAsString().trim());
        for (const auto& pid : pids)
            if (pid.getIntValue() > 0 && (::kill (pid.getIntValue(), 0) == 0 || errno != ESRCH))
                return false;
        return ! pids.isEmpty();
    }

    juce::File folder, runs, outputs, gate, decoded;
    EnvGuard path { "PATH", folder.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin") };
};

} // namespace kst::test
