#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace kst
{

/** A streaming sample-rate converter for one mono signal: linear phase, very high quality
    (about 28 bits of precision).

    The output is time-aligned with the input (the filter delay is not part of the output):
    output sample k stands at time k / outputRate of the input that started at time 0. The
    converter holds back the last input it has not yet been able to filter (its delay, a few
    milliseconds of audio), so after n input samples the output is shorter than
    n x outputRate / inputRate by that delay until flush() ends the input and delivers the
    rest. Feeding a signal in pieces gives the same samples as feeding it at once. One
    converter serves one thread. */
class Resampler
{
public:
    /** Creates a converter from `inputRate` to `outputRate` (Hz). When either rate is not a
        finite number above 0, or the converter cannot be made for the pair, isValid() is
        false and process() delivers nothing. */
    Resampler (double inputRate, double outputRate);
    ~Resampler();

    bool isValid() const noexcept { return handle != nullptr; }

    /** The converter library's own words when creation or a conversion failed; empty otherwise. */
    const juce::String& getError() const noexcept { return error; }

    /** Converts the next `numSamples` input samples and appends every output sample that is
        ready to `output`, as 32-bit floats. Returns the number appended; 0 on error (see
        getError()) or when the converter is not valid. */
    size_t process (const double* input, size_t numSamples, std::vector<float>& output);

    /** Ends the input: appends every output sample still held back (the converter's delay),
        so that the whole output is about n x outputRate / inputRate samples for n inputs.
        Returns the number appended; 0 on error (see getError()). After a flush the converter
        takes no further input (process() delivers nothing). */
    size_t flush (std::vector<float>& output);

private:
    void* handle = nullptr;
    double ratio = 1.0;
    bool flushed = false;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Resampler)
};

} // namespace kst
