/*
 * Builds the format manager that the loader opens files through, and turns a failed open into a
 * reason. Existence and permission are checked first. Each checked format's last open error is
 * then cleared before the manager tries the file, and after a failure the first non-empty error is
 * reported.
 */
#include "io/FileLoader.h"

#include "io/CheckedFlacFormat.h"
#include "io/FfmpegAudioFormat.h"
#include "io/PcmAudioFormats.h"

namespace kst
{

FileLoader::FileLoader()
{
    // The framework's basic formats in their usual order, with WAV, AIFF and FLAC read by
    // decoders that hold the audio to the file's header.
    wav = new CheckedWavFormat();
    formatManager.registerFormat (wav, true);
    aiff = new CheckedAiffFormat();
    formatManager.registerFormat (aiff, false);
    flac = new CheckedFlacFormat();
    formatManager.registerFormat (flac, false);
    formatManager.registerFormat (new juce::OggVorbisAudioFormat(), false);
    ffmpeg = new FfmpegAudioFormat();
    formatManager.registerFormat (ffmpeg, false);
}

std::unique_ptr<juce::AudioFormatReader> FileLoader::createReader (const juce::File& file, juce::String* whyNot)
{
    const auto because = [whyNot] (const juce::String& reason) {
        if (whyNot != nullptr)
            *whyNot = reason;
    };

    if (! file.existsAsFile())
    {
        // A path that exists but is not a file is a folder here.
        because (file.exists() ? "is a folder, not a file" : "the file does not exist");
        return nullptr;
    }
    if (! file.hasReadAccess())
    {
        because ("the file cannot be read (no permission)");
        return nullptr;
    }

    // Cleared so that a reason left over from an earlier file is never reported for this one.
    wav->clearLastOpenError();
    aiff->clearLastOpenError();
    flac->clearLastOpenError();
    ffmpeg->clearLastOpenError();
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr)
    {
        juce::String decoderSays;
        // The precedence is WAV, AIFF, FLAC, then FFmpeg: the first decoder that said anything
        // gives the reason.
        for (const auto* said : { &wav->getLastOpenError(), &aiff->getLastOpenError(), &flac->getLastOpenError(),
                                  &ffmpeg->getLastOpenError() })
            if (decoderSays.isEmpty())
                decoderSays = *said;
        bool claimed = false;
        // Tells an extension no format claims apart from a file that a claiming format could not
        // open.
        for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
            claimed = claimed || formatManager.getKnownFormat (i)->canHandleFile (file);
        if (decoderSays.isNotEmpty())
            because ("not readable audio: " + decoderSays);
        else if (! claimed)
            because ("no audio format reads files ending in \"" + file.getFileExtension() + "\"");
        else
            because ("not an audio file that can be read");
    }
    return reader;
}

} // namespace kst
