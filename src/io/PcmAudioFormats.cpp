/*
 * Sends reader creation for both the WAV and AIFF formats to PcmReader::open, passing that
 * format's container kind and name; the reason for a failed open goes into that class's
 * lastOpenError.
 */
#include "io/PcmAudioFormats.h"

#include "io/PcmReader.h"

namespace kst
{

juce::AudioFormatReader* CheckedWavFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return PcmReader::open (sourceStream, PcmReader::Container::wav, getFormatName(), deleteStreamIfOpeningFails,
                            lastOpenError);
}

juce::AudioFormatReader* CheckedAiffFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    // Same path as the WAV reader above; only the container kind passed differs.
    return PcmReader::open (sourceStream, PcmReader::Container::aiff, getFormatName(), deleteStreamIfOpeningFails,
                            lastOpenError);
}

} // namespace kst
