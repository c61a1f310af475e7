// Test main for worker-thread tests that need the GUI framework's message loop but no display
// (intake_thread_tests, built under ThreadSanitizer): one JUCE GUI initialiser and one temporary
// HOME for the whole program.

#include "TempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = std::make_unique<kst::test::TempHome>();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        gui.reset();
        home.reset();
    }

private:
    std::unique_ptr<kst::test::TempHome> home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment);
    return RUN_ALL_TESTS();
}
