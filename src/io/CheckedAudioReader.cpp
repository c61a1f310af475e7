#include "io/CheckedAudioReader.h"

#include "io/FfmpegAudioFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kst
{

/** Sits between a reader and the stream it opened and remembers whether a read came back
    short. The framework's WAV and AIFF readers fill a short read with zeros and still report
    success, so a file holding fewer frames than its header declares (a cut-off copy) would
    otherwise read as if it ended in silence. Those readers ask only for bytes inside the
    declared sample data, so any short read there is missing audio. */
class CheckedAudioReader::ShortReadDetector final : public juce::InputStream
{
public:
    explicit ShortReadDetector (juce::InputStream* streamToOwn)
        : source (streamToOwn) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const int got = source->read (destBuffer, maxBytesToRead);
        if (got < maxBytesToRead)
            shortRead = true;
        return got;
    }

    bool shortRead = false;

private:
    std::unique_ptr<juce::InputStream> source;
};

namespace
{

/** Whether the reader comes from one of the framework's uncompressed PCM formats, which read
    the sample data straight from their stream. */
bool readsPcmFromStream (FileLoader& loader, const juce::AudioFormatReader& reader)
{
    auto& manager = loader.getFormatManager();
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);
        if (format->getFormatName() != reader.getFormatName())
            continue;
        return dynamic_cast<juce::WavAudioFormat*> (format) != nullptr
               || dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr;
    }
    return false;
}

} // namespace

CheckedAudioReader::CheckedAudioReader() = default;
CheckedAudioReader::~CheckedAudioReader() = default;

juce::String CheckedAudioReader::describe (const juce::String& what) const
{
    return "\"" + file.getFileName() + "\": " + what;
}

bool CheckedAudioReader::open (const juce::File& fileToOpen)
{
    reader.reset();
    detector = nullptr;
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
    if (! std::isfinite (rate) || rate < AudioLimits::minSampleRate || rate > AudioLimits::maxSampleRate)
    {
        error = describe ("declares a sample rate of " + juce::String (rate) + " Hz (from "
                          + juce::String (AudioLimits::minSampleRate) + " to "
                          + juce::String (AudioLimits::maxSampleRate) + " Hz can be measured)");
        return false;
    }

    reader = std::move (opened);
    if (reader->input != nullptr && readsPcmFromStream (loader, *reader))
    {
        // The reader deletes its input on destruction; the detector owns the original.
        detector = new ShortReadDetector (reader->input);
        reader->input = detector;
    }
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
    numChannels = std::min (numChannels, getNumChannels());
    if (start < 0 || numFrames < 0 || numChannels < 0)
    {
        error = describe ("a read outside the file was asked for");
        return false;
    }
    if (numFrames == 0 || numChannels == 0)
        return true;

    if (detector != nullptr)
        detector->shortRead = false;

    const bool ok = reader->read (channels, numChannels, start, numFrames);
    const bool shortRead = detector != nullptr && detector->shortRead;
    if (ok && ! shortRead)
        return true;

    if (shortRead)
    {
        error = describe ("the audio data ends before the length its header declares (reading frames "
                          + juce::String (start) + " to " + juce::String (start + numFrames - 1) + ")");
    }
    else
    {
        juce::String cause;
        if (auto* source = dynamic_cast<DecoderErrorSource*> (reader.get()))
            cause = source->getLastError();
        error = describe ("could not decode frames " + juce::String (start) + " to "
                          + juce::String (start + numFrames - 1)
                          + (cause.isNotEmpty() ? ": " + cause : juce::String()));
    }

    // What a failed read did not deliver must read as zeros, never as old buffer contents.
    for (int c = 0; c < numChannels; ++c)
        if (channels[c] != nullptr && ! ok)
            std::memset (channels[c], 0, (size_t) numFrames * sizeof (float));
    return false;
}

} // namespace kst
