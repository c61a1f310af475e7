#pragma once

#include "model/Types.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace kst
{

/** One measurement stage of the analysis pass.

    Lifetime: constructed in its default state, setChannelLayout() and prepare() once, process() for every decoded
    block in file order, finalise() once. prepare() may be called again and starts from
    scratch. An analyzer belongs to one job; its calls come one at a time, except that different
    parts (numParts()) of the same block may run at once on different threads. */
class IAnalyzer
{
public:
    virtual ~IAnalyzer() = default;

    /** A fixed, non-empty text naming the analyzer ("peak", "loudness", ...). */
    virtual const char* name() const = 0;

    /** The speaker each of the file's channels feeds, in channel order, as its decoder states
        it (or the usual layout for the channel count where the file states none). Called before
        prepare() and kept across it; the default ignores it. */
    virtual void setChannelLayout (const juce::AudioChannelSet& layout) { juce::ignoreUnused (layout); }

    /** Resets all state for this sample rate (Hz) and channel count. */
    virtual void prepare (double sampleRate, int numChannels) = 0;

    /** One block of 32-bit float audio holding all channels; `startSample` is the index of the
        block's first frame in the file. */
    virtual void process (const juce::AudioBuffer<float>& block, int64_t startSample) = 0;

    /** How many independent parts process() has (1 by default): a pass with helper threads may
        run the parts of one block on different threads at the same time, each part still seeing
        every block in file order. Fixed from prepare() on. */
    virtual int numParts() const { return 1; }

    /** Part `part` (0 .. numParts() - 1) of process() for this block; process() itself runs
        every part in order. The default, for an analyzer of one part, is process(). */
    virtual void processPart (int part, const juce::AudioBuffer<float>& block, int64_t startSample)
    {
        juce::ignoreUnused (part);
        process (block, startSample);
    }

    /** True when the analyzer wants the file read a second time after the first pass. */
    virtual bool wantsSecondPass() const { return false; }

    /** One block of the second reading; does nothing unless overridden. */
    virtual void processSecondPass (const juce::AudioBuffer<float>& block, int64_t startSample)
    {
        juce::ignoreUnused (block, startSample);
    }

    /** Writes the measurements (through TrackRecord::set), issues, metadata and display arrays. */
    virtual void finalise (TrackRecord& record) = 0;
};

} // namespace kst
