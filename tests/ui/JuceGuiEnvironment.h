#pragma once

#include "TempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace kst::test
{

/** One JUCE GUI initialiser and one temporary HOME for a whole test program. A gtest environment
    sets them up only when tests run, so listing the tests needs no X display. */
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Nothing a test does may reach the real program folder.
        home = std::make_unique<TempHome>();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        gui.reset();
        home.reset();
    }

private:
    std::unique_ptr<TempHome> home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

} // namespace kst::test
