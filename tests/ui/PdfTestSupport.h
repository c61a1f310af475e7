#pragma once

#include "model/Types.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <functional>
#include <sys/stat.h>

// The framework's own one-message dispatcher on Linux (modal loops are switched off).
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kst::test
{

/** Runs the message loop until `done` holds or `timeoutMs` passed; returns `done()`. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 90000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        if (done())
            return true;
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
}

/** Writes an executable shell script standing in for the browser. The body sees the browser's
    arguments; `$out` is set to the path given with --print-to-pdf=. */
inline juce::File writeFakeBrowser (const juce::File& file, const juce::String& body)
{
    file.replaceWithText ("#!/bin/sh\nout=\nfor a in \"$@\"; do case \"$a\" in --print-to-pdf=*) "
                          "out=\"${a#--print-to-pdf=}\";; esac; done\n"
                              + body + "\n",
                          false, false, "\n");
    ::chmod (file.getFullPathName().toRawUTF8(), 0755);
    return file;
}

/** A fake browser body that writes a small complete PDF. */
inline const char* fakePdfBody()
{
    return "printf '%%PDF-1.4\\n1 0 obj <<>> endobj\\ntrailer <<>>\\n%%%%EOF\\n' > \"$out\"";
}

/** One track of a generated album: rated measurements, an overview and tags. */
inline TrackRecord makeAlbumTrack (const juce::String& path, const juce::String& title, double lufs, double truePeak,
                                   Status status)
{
    TrackRecord r;
    r.file.path = path;
    r.file.container = "WAV";
    r.file.sampleRate = 44100.0;
    r.file.bitDepthDeclared = 24;
    r.file.numChannels = 2;
    r.file.durationSec = 214.6;
    r.file.sha256 = juce::String::repeatedString ("3f", 32);
    r.file.md5Pcm = juce::String::repeatedString ("9c", 16);
    r.metadata.set ("info.IART", "Harbour Lights");
    r.metadata.set ("info.IPRD", "Northern Tide");
    r.metadata.set ("info.INAM", title);
    const struct
    {
        const char* id;
        double value;
    } values[] = { { "lufs_i", lufs },
                   { "true_peak_dbtp", truePeak },
                   { "sample_peak_dbfs", truePeak - 0.4 },
                   { "lra", 6.8 },
                   { "clipped_run_count", 0 },
                   { "plr", 9.7 },
                   { "rms_dbfs", -13.2 },
                   { "rms_max_dbfs", -8.1 },
                   { "rms_min_dbfs", -31.5 },
                   { "crest_factor", 12.4 },
                   { "correlation_mean", 0.61 },
                   { "balance_db", 0.12 },
                   { "dc_offset_dbfs", -92.0 },
                   { "click_count", 0 },
                   { "dropout_count", 0 },
                   { "noise_floor_dbfs", -84.3 },
                   { "bit_depth_true", 24 },
                   { "bpm", 118.0 } };
    for (const auto& v : values)
        r.set (v.id, v.value, "");
    for (auto& m : r.measurements)
        m.status = (m.id == "true_peak_dbtp" || m.id == "lufs_i") ? status : Status::pass;
    for (int k = 0; k < 400; ++k)
    {
        const auto env = 0.35f + 0.55f * static_cast<float> (std::abs (std::sin (k * 0.045)));
        r.overview.push_back (-env);
        r.overview.push_back (env);
    }
    Issue issue;
    issue.type = IssueType::click;
    issue.startSec = 73.25;
    issue.severity = Severity::warning;
    issue.note = "suspected click - 0.82";
    r.issues.push_back (issue);
    return r;
}

} // namespace kst::test
