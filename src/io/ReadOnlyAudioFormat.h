#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kst
{

/** What the decoders of our own have in common: a compressed format that only reads (any rate,
    any bit depth, mono and stereo; createWriterFor returns nullptr), and the reason the last
    createReaderFor() gave no reader. A format object serves one thread. */
class ReadOnlyAudioFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;

    /** Why the last createReaderFor() gave no reader; empty when it gave one or was not asked
        since clearLastOpenError(). */
    const juce::String& getLastOpenError() const noexcept { return lastOpenError; }
    void clearLastOpenError() { lastOpenError.clear(); }

protected:
    /** Opens a reader of type `Reader` (with open(), getLastError() and the `input` stream it
        owns) on `sourceStream`: the reader, or nullptr with the reason kept as the last open
        error. On failure the stream is deleted only when `deleteStreamIfOpeningFails` is set. */
    template <typename Reader>
    juce::AudioFormatReader* openReader (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
    {
        lastOpenError.clear();
        if (sourceStream == nullptr)
            return nullptr;

        auto reader = std::make_unique<Reader> (sourceStream);
        if (reader->open())
            return reader.release();

        lastOpenError = reader->getLastError();
        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr; // the caller keeps its stream
        return nullptr;
    }

    juce::String lastOpenError;
};

} // namespace kst
