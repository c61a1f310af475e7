#pragma once

// Analyses that take their time, so that a test can act while jobs are still running.

#include "analysis/IAnalyzer.h"

#include <juce_core/juce_core.h>

namespace kst::test
{

/** An analyzer that sleeps over every block (150 ms) and measures nothing. */
class SlowAnalyzer : public IAnalyzer
{
public:
    const char* name() const override { return "slow"; }
    void prepare (double, int) override {}
    void process (const juce::AudioBuffer<float>&, int64_t) override { juce::Thread::sleep (150); }
    void finalise (TrackRecord&) override {}
};

} // namespace kst::test
