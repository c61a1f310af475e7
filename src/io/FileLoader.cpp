#include "io/FileLoader.h"

#include "io/FfmpegAudioFormat.h"

namespace kst
{

FileLoader::FileLoader()
{
    formatManager.registerBasicFormats();
    formatManager.registerFormat (new FfmpegAudioFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> FileLoader::createReader (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;
    return std::unique_ptr<juce::AudioFormatReader> (formatManager.createReaderFor (file));
}

} // namespace kst
