#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kst
{

class CheckedAiffFormat;
class CheckedFlacFormat;
class CheckedWavFormat;
class FfmpegAudioFormat;

/** The decoding front end: opens an audio file as a reader of decoded samples.

    Registers WAV (".wav .bwf", the default), AIFF/AIFF-C, FLAC, Ogg Vorbis, then
    kst::FfmpegAudioFormat (".mp3 .m4a .aac .caf"). WAV (with RF64 and BW64) and AIFF are the
    framework's formats read through kst::PcmReader (the header checked before it is trusted,
    every sample size decoded exactly); FLAC is kst::CheckedFlacFormat (libFLAC, every frame held
    to the header); Ogg Vorbis is the framework's reader. Each analysis run and each difference
    test makes its own loader; a loader is not shared between threads. */
class FileLoader
{
public:
    FileLoader();

    /** A reader for the file, or nullptr when no registered format opens it (missing,
        unreadable, not audio, or an extension no format claims). Formats whose extensions
        match are tried in registration order. When it gives none and `whyNot` is set, it
        receives the reason (the decoder's own words when it gave any). */
    std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file,
                                                           juce::String* whyNot = nullptr);

    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

private:
    juce::AudioFormatManager formatManager;
    CheckedWavFormat* wav = nullptr;     // owned by the manager
    CheckedAiffFormat* aiff = nullptr;   // owned by the manager
    CheckedFlacFormat* flac = nullptr;   // owned by the manager
    FfmpegAudioFormat* ffmpeg = nullptr; // owned by the manager

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileLoader)
};

} // namespace kst
