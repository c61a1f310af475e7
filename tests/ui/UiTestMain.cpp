// Test main for the GUI tests: one JUCE GUI initialiser and one temporary HOME for the whole
// program. Both are set up by a gtest environment, which runs only when tests run, so listing
// the tests (gtest_discover_tests at build time) needs no X display.

#include "JuceGuiEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Without a display the tests cannot run; that is a failure, never a silent skip.
    // Listing the tests (gtest_discover_tests at build time) needs no display.
    const auto* display = std::getenv ("DISPLAY");
    if (! ::testing::GTEST_FLAG (list_tests) && (display == nullptr || *display == 0))
    {
        std::fprintf (stderr, "ui_tests need an X display; run them under "
                              "xvfb-run -a -s \"-screen 0 1920x1080x24\" (scripts/test.sh does)\n");
        return 1;
    }

    ::testing::AddGlobalTestEnvironment (new kst::test::JuceGuiEnvironment);
    return RUN_ALL_TESTS();
}
