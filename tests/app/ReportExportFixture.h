#pragma once

// A stand-in browser and one waited-for export, for the report tests.

#include <juce_core/juce_core.h>

#include "EnvGuard.h"
#include "MessagePump.h"
#include "PdfTestSupport.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace kst::test
{

/** "chromium" first on the PATH: it keeps a copy of the page it is given as `seen` and writes a
    small complete PDF. */
struct FakeBrowser
{
    explicit FakeBrowser (const TempHome& home)
        : bin (home.file ("bin")),
          seen (home.file ("seen.html"))
    {
        bin.createDirectory();
        writeFakeBrowser (bin.getChildFile ("chromium"),
                          "for a in \"$@\"; do case \"$a\" in file://*) cp \"${a#file://}\" '"
                              + seen.getFullPathName() + "';; esac; done\n" + fakePdfBody());
    }

    juce::File bin, seen;
    EnvGuard path { "PATH", bin.getFullPathName() + ":"
                                + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin") };
};

/** One export to `pdf` by `exporter` (the main component or its report workflow), waited for;
    the outcome, or false after 60 s. */
template <typename Exporter>
bool exportAndWait (Exporter& exporter, const juce::File& pdf)
{
    int calls = 0;
    bool written = false;
    exporter.exportReportTo (pdf, [&] (bool ok) {
        ++calls;
        written = ok;
    });
    EXPECT_TRUE (pumpEachUntil ([&calls] { return calls > 0; }));
    dispatchPendingMessages();
    EXPECT_EQ (calls, 1);
    return written;
}

} // namespace kst::test
