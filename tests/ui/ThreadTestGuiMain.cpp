// Test main for worker-thread tests that need the GUI framework's message loop but no display
// (intake_thread_tests, built under ThreadSanitizer): one JUCE GUI initialiser and one temporary
// HOME for the whole program.

#include "JuceGuiEnvironment.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new kst::test::JuceGuiEnvironment);
    return RUN_ALL_TESTS();
}
