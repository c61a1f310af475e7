#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace kst
{

/** The framework's WAV format ("WAV file", ".wav .bwf") with its reader replaced by
    kst::PcmReader: WAV, RF64 and BW64 files whose header is checked before it is trusted and
    whose every sample size is decoded exactly. createReaderFor gives nullptr, with the reason in
    getLastOpenError(), for a file that is not WAV or whose header contradicts itself or declares
    samples that cannot be decoded (see kst::PcmLayout). Writing is the framework's. */
class CheckedWavFormat final : public juce::WavAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** Why the last createReaderFor() gave no reader; empty when it gave one or was not asked
        since clearLastOpenError(). */
    const juce::String& getLastOpenError() const noexcept { return lastOpenError; }
    void clearLastOpenError() { lastOpenError.clear(); }

private:
    juce::String lastOpenError;
};

/** The framework's AIFF format ("AIFF file", ".aiff .aif", AIFF-C included) with its reader
    replaced by kst::PcmReader, as CheckedWavFormat. */
class CheckedAiffFormat final : public juce::AiffAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    const juce::String& getLastOpenError() const noexcept { return lastOpenError; }
    void clearLastOpenError() { lastOpenError.clear(); }

private:
    juce::String lastOpenError;
};

} // namespace kst
