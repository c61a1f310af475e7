// Opening a document with the desktop's opener: a failure the opener reports at once (no
// application would start) is told, with where the document lies, instead of "opened".

#include "app/DesktopServices.h"
#include "app/MainStatusText.h"

#include "EnvGuard.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

TEST (DesktopServices, AnOpenerThatFailsAtOnceIsReported)
{
    test::TempDir dir;
    const auto bin = dir.file ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto opener = bin.getChildFile ("xdg-open");
    const auto page = dir.file ("Kestrova Manual.html");
    ASSERT_TRUE (page.replaceWithText ("<html></html>"));
    const test::EnvGuard path ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");

    const struct
    {
        const char* opener;
        juce::File file;
        const char* why;
    } cases[] = {
        { "exit 4", page, "xdg-open ended with exit status 4" }, // no browser would start
        { "exit 3", page, "xdg-open ended with exit status 3" },
        { "exit 0", page, "" },
        { "sleep 2", page, "" }, // a viewer in the foreground: handed on
        { "exit 0", dir.file ("gone.html"), "not found" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opener);
        ASSERT_TRUE (opener.replaceWithText (juce::String ("#!/bin/sh\n") + c.opener + "\n", false, false, "\n"));
        ASSERT_TRUE (opener.setExecutePermission (true));
        EXPECT_EQ (openDocumentReporting (c.file, 500), c.why);
    }

    // The engineer is told why and where the manual lies, to open it by hand.
    EXPECT_EQ (statustext::manualNotOpened (page, "xdg-open ended with exit status 4"),
               "Could not open the Kestrova manual (xdg-open ended with exit status 4) - open it by hand: "
                   + page.getFullPathName());
}

} // namespace
} // namespace kst::ui
