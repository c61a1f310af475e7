/*
 * Opens one file through the loader and keeps its decoder only after checking the declared channel
 * count, sample rate and length against AudioLimits, so callers never size buffers from numbers
 * outside those ranges. Reads go straight to the decoder; when one fails, the decoder's own
 * message is fetched if it offers one, and the buffers are zeroed. Every message is prefixed with
 * the file's name by describe(), and `error` is cleared at the start of each open() and read(), so
 * it always belongs to the last call.
 */
#include "io/CheckedAudioReader.h"

#include "io/FfmpegAudioFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kst
{

CheckedAudioReader::CheckedAudioReader() = default;
CheckedAudioReader::~CheckedAudioReader() = default;

juce::String CheckedAudioReader::describe (const juce::String& what) const
{
    return "\"" + file.getFileName() + "\": " + what;
}

bool CheckedAudioReader::open (const juce::File& fileToOpen)
{
    // Released before anything is checked, so a failed open leaves isOpen() false instead of the
    // earlier file still open.
    reader.reset();
    file = fileToOpen;
    error.clear();

    juce::String whyNot;
    auto opened = loader.createReader (file, &whyNot);
    if (opened == nullptr)
    {
        error = describe (whyNot);
        return false;
    }

    const auto channels = opened->numChannels;
    const double rate = opened->sampleRate;
    if (channels < 1 || channels > (unsigned int) AudioLimits::maxChannels)
    {
        error = describe ("declares " + juce::String (channels) + " channels (from 1 to "
                          + juce::String (AudioLimits::maxChannels) + " can be read)");
        return false;
    }
    // A NaN rate fails every comparison, so the isfinite test is what refuses it.
    if (! std::isfinite (rate) || rate < AudioLimits::minSampleRate || rate > AudioLimits::maxSampleRate)
    {
        error = describe ("declares a sample rate of " + juce::String (rate) + " Hz (from "
                          + juce::String (AudioLimits::minSampleRate) + " to "
                          + juce::String (AudioLimits::maxSampleRate) + " Hz can be measured)");
        return false;
    }

    // A file that decodes to nothing (no data chunk, an empty one, a chunk size that swallows
    // the data) holds no audio to measure or play: refused like a file that is not audio.
    if (opened->lengthInSamples < 1)
    {
        error = describe ("holds no audio (the decoder finds no frame to read)");
        return false;
    }

    reader = std::move (opened);
    return true;
}

double CheckedAudioReader::getSampleRate() const noexcept
{
    return reader != nullptr ? reader->sampleRate : 0.0;
}

int CheckedAudioReader::getNumChannels() const noexcept
{
    return reader != nullptr ? (int) reader->numChannels : 0;
}

int64_t CheckedAudioReader::getLengthInSamples() const noexcept
{
    // A negative declared length is reported as 0.
    return reader != nullptr ? std::max<int64_t> (0, reader->lengthInSamples) : 0;
}

bool CheckedAudioReader::read (float* const* channels, int numChannels, int64_t start, int numFrames)
{
    error.clear();
    if (reader == nullptr)
    {
        error = "no file is open";
        return false;
    }
    // Asking for more channels than the file has reads only the file's channels; the extra buffers
    // are left untouched.
    numChannels = std::min (numChannels, getNumChannels());
    if (start < 0 || numFrames < 0 || numChannels < 0)
    {
        error = describe ("a read outside the file was asked for");
        return false;
    }
    if (numFrames == 0 || numChannels == 0)
        return true;

    if (reader->read (channels, numChannels, start, numFrames))
        return true;

    juce::String cause;
    // Only decoders that implement DecoderErrorSource add their own words; for others the message
    // ends at the frame range.
    if (auto* source = dynamic_cast<DecoderErrorSource*> (reader.get()))
        cause = source->getLastError();
    // For example, start 100 and numFrames 50 name frames 100 to 149.
    error = describe ("could not decode frames " + juce::String (start) + " to " + juce::String (start + numFrames - 1)
                      + (cause.isNotEmpty() ? ": " + cause : juce::String()));

    // What a failed read did not deliver must read as zeros, never as old buffer contents.
    for (int c = 0; c < numChannels; ++c)
        if (channels[c] != nullptr)
            std::memset (channels[c], 0, (size_t) numFrames * sizeof (float));
    return false;
}

} // namespace kst
