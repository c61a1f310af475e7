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

bool isAiff (FileLoader& loader, const juce::AudioFormatReader& reader)
{
    auto& manager = loader.getFormatManager();
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
        if (auto* format = manager.getKnownFormat (i); format->getFormatName() == reader.getFormatName())
            return dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr;
    return false;
}

/** The frames an AIFF's sound data chunk ("SSND") holds: its size less its 8-byte offset and
    block-size fields and the offset, in whole frames; 0 without such a chunk, -1 when the file
    is no AIFF whose chunks can be walked. The framework counts those 8 bytes as sound, so an
    emptied chunk would still read as a few frames of whatever follows it. */
int64_t aiffSoundFrames (const juce::File& file, int64_t bytesPerFrame)
{
    juce::FileInputStream in (file);
    char id[4] = {};
    if (! in.openedOk() || in.read (id, 4) != 4 || std::memcmp (id, "FORM", 4) != 0)
        return -1;
    in.readIntBigEndian();
    if (in.read (id, 4) != 4 || (std::memcmp (id, "AIFF", 4) != 0 && std::memcmp (id, "AIFC", 4) != 0))
        return -1;

    int64_t frames = 0;
    for (int64_t position = 12; position + 8 <= in.getTotalLength();)
    {
        if (! in.setPosition (position) || in.read (id, 4) != 4)
            break;
        const auto size = (int64_t) (uint32_t) in.readIntBigEndian();
        if (std::memcmp (id, "SSND", 4) == 0)
        {
            const auto offset = (int64_t) (uint32_t) in.readIntBigEndian();
            frames = std::max<int64_t> (0, size - 8 - offset) / bytesPerFrame;
        }
        position += 8 + size;
        position += position & 1;
    }
    return frames;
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

    // A file that decodes to nothing (no data chunk, an empty one, a chunk size that swallows
    // the data) holds no audio to measure or play: refused like a file that is not audio.
    if (opened->lengthInSamples < 1)
    {
        error = describe ("holds no audio (the decoder finds no frame to read)");
        return false;
    }

    const auto bytesPerFrame = (int64_t) channels * (int64_t) (opened->bitsPerSample / 8);
    if (bytesPerFrame > 0 && isAiff (loader, *opened))
    {
        const auto held = aiffSoundFrames (file, bytesPerFrame);
        if (held >= 0 && held < opened->lengthInSamples)
        {
            error = describe ("the sound data holds " + juce::String (held) + " frames, fewer than the "
                              + juce::String (opened->lengthInSamples) + " its header declares");
            return false;
        }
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
