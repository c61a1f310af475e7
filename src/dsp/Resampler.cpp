#include "dsp/Resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace kst
{

Resampler::Resampler (double inputRate, double outputRate)
{
    if (! (std::isfinite (inputRate) && std::isfinite (outputRate) && inputRate > 0.0 && outputRate > 0.0))
    {
        error = "invalid sample rate";
        return;
    }

    ratio = outputRate / inputRate;

    const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec (SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
    soxr_error_t createError = nullptr;
    auto* converter = soxr_create (inputRate, outputRate, 1, &createError, &io, &quality, nullptr);

    if (createError != nullptr || converter == nullptr)
    {
        error = createError != nullptr ? juce::String (createError) : juce::String ("could not create the converter");
        if (converter != nullptr)
            soxr_delete (converter);
        return;
    }

    handle = converter;
}

Resampler::~Resampler()
{
    if (handle != nullptr)
        soxr_delete (static_cast<soxr_t> (handle));
}

size_t Resampler::flush (std::vector<float>& output)
{
    if (handle == nullptr || flushed)
        return 0;
    flushed = true;

    auto* converter = static_cast<soxr_t> (handle);
    const auto startSize = output.size();
    constexpr size_t room = 4096;

    // A null input tells the library the input has ended; it then drains what it holds.
    for (int rounds = 0; rounds < 1 << 16; ++rounds)
    {
        const auto before = output.size();
        output.resize (before + room);
        size_t produced = 0;
        const auto result = soxr_process (converter, nullptr, 0, nullptr, output.data() + before, room, &produced);
        output.resize (before + produced);

        if (result != nullptr)
        {
            error = juce::String (result);
            output.resize (startSize);
            return 0;
        }
        if (produced == 0)
            break;
    }

    return output.size() - startSize;
}

size_t Resampler::process (const double* input, size_t numSamples, std::vector<float>& output)
{
    if (handle == nullptr || flushed)
        return 0;

    auto* converter = static_cast<soxr_t> (handle);

    // A null input pointer would mean end of input (a flush) to the library; the stream never ends.
    static const double noInput = 0.0;
    if (input == nullptr || numSamples == 0)
    {
        input = &noInput;
        numSamples = 0;
    }

    // Room for everything this input can produce, plus slack; the loop below asks again while
    // the library keeps filling the whole space it was given.
    const auto room = (size_t) std::ceil ((double) numSamples * ratio) + 1024;
    const auto startSize = output.size();
    size_t consumed = 0;

    for (;;)
    {
        const auto before = output.size();
        output.resize (before + room);

        size_t used = 0, produced = 0;
        const auto result = soxr_process (converter, input + consumed, numSamples - consumed, &used,
                                          output.data() + before, room, &produced);
        output.resize (before + produced);

        if (result != nullptr)
        {
            error = juce::String (result);
            output.resize (startSize);
            return 0;
        }

        consumed += used;

        const bool inputDone = consumed >= numSamples;
        if (inputDone && produced < room)
            break;
        if (used == 0 && produced == 0)
            break; // no progress possible; never spin
    }

    return output.size() - startSize;
}

} // namespace kst
