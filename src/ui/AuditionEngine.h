#pragma once

#include "dsp/ChannelMode.h"
#include "dsp/LiveMeter.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kst::ui
{

/** Plays audio files through the default audio output, in one of two modes:

    - single file: one file through one transport;
    - compare (A/B/C): two or three files play in lockstep from one start position and exactly
      one of them is heard; switching the heard file cross-fades linearly over
      max(32, 0.008 x device rate) frames (352 at 44.1 kHz, 384 at 48 kHz).

    Every rendered block is fed to `meter` first (the programme as it is), then the listening
    mode `channelMode` and the linear `outputGain` are applied. Files are opened and read through
    kst::CheckedAudioReader: the framework's basic formats and kst::FfmpegAudioFormat (MP3,
    M4A/AAC, CAF), which removes encoder priming and padding, so a compressed file lines up
    frame for frame with its master.
    Every transport reads ahead 65536 frames on the thread "audition read-ahead", takes at most
    two channels and is resampled from the file's rate to the device rate.

    Threads: every public operation except the three audio-source call-backs is for the message
    thread. The render call-back (`getNextAudioBlock`) never waits: it only tries the engine's
    lock, and a block whose try fails (the message thread is tearing down, starting or seeking a
    compare set) is silent and unmetered. `prepareToPlay` and `releaseResources` come from the
    device's start and stop and never run at the same time as the render call-back.

    When the default output device cannot be opened (none is there, or the system refuses it),
    the engine says why (getOutputError) and does not pretend to play: play() starts nothing
    and tells `onPlayWithoutOutput` instead. Loads, seeks and queries work as usual at the
    default 44.1 kHz, and no operation waits for a render call-back unless blocks are being
    rendered. Constructed with Output::none the engine never opens a device; the owner (a
    test) then calls `prepareToPlay` and `getNextAudioBlock` itself, from one thread that acts
    as the device.
    Positions and lengths are in seconds of the file. */
class AuditionEngine : private juce::AudioSource
{
public:
    /** Whether the engine opens the default output device. */
    enum class Output
    {
        defaultDevice, ///< open the default device, 0 inputs and 2 outputs (see getOutputError)
        none,          ///< no device: the owner drives prepareToPlay and getNextAudioBlock
        unavailable    ///< no device, as when the default one cannot be opened: play is refused
    };

    explicit AuditionEngine (Output output = Output::defaultDevice);
    ~AuditionEngine() override;

    /** Leaves compare mode and loads `file` for single-file playback, stopped at 0, and asks the
        meter to restart. False when no registered format opens the file, when it declares a
        channel count or sample rate that cannot be read, or when its audio ends before the length
        its header declares: the engine is then left without any source (silent). */
    bool loadFile (const juce::File& file);

    /** Why the last loadFile or loadAbSet could not open a file, in the reader's words naming
        the file (e.g. "mix.wav" in quotes, then ": the file does not exist"); empty when the
        last one opened every file. */
    const juce::String& getLoadError() const noexcept { return loadError; }

    /** Leaves compare mode and drops the single-file source. The meter is not reset. */
    void unload();

    /** Ends single-file playback and loads the first two or three `files` as a compare set,
        every source at `startSeconds` clamped to 0 .. its own length (a start beyond a file's
        end puts that source at its end; a non-finite start counts as 0), source 0 heard, and
        starts them when `startPlaying` is set and there is an output device (without one they
        stay stopped, as play() does). More than three files: the first three are used.
        False, with no compare set and no source at all, when fewer than two files are given or
        one of the first three does not open. */
    bool loadAbSet (const juce::Array<juce::File>& files, double startSeconds, bool startPlaying);

    /** Makes compare source `index` the heard one, cross-fading from the one heard before, and
        asks the meter to restart (also when `index` is already heard). Outside a compare set,
        or with `index` outside 0 .. abCount - 1, nothing happens. */
    void selectAbSource (int32_t index);

    /** Back to single-file mode on the heard compare file, at the same position and play state.
        When that file no longer opens the engine is left without a source. Outside a compare
        set nothing happens. */
    void exitAbSet();

    /** Moves the single-file transport, or every compare source, to `seconds` clamped to
        0 .. the length of each (a non-finite time counts as 0), and asks the meter to restart. */
    void seekSeconds (double seconds);

    /** Starts every compare source, or the single-file transport. Without an output device
        (hasOutput false) nothing starts, and `onPlayWithoutOutput` is called instead. */
    void play();

    /** False when the engine was to open the default output device and could not: playback
        is then refused. True with a device, and in Output::none, where the owner renders. */
    bool hasOutput() const noexcept { return outputError.isEmpty(); }

    /** Why there is no output device, in the system's words where it has them (the device's
        open error, or that the system lists no output device); empty when there is one. */
    const juce::String& getOutputError() const noexcept { return outputError; }

    /** Called on the message thread when play is asked for without an output device (play(),
        togglePlay() and loadAbSet with startPlaying); may be empty. */
    std::function<void()> onPlayWithoutOutput;

    /** Stops every compare source, or the single-file transport. In compare mode the sources
        are left together at the position heard when stop was asked for. */
    void stop();

    /** stop() while the heard source plays, else play(). */
    void togglePlay();

    /** Whether the heard compare source, or the single-file transport, plays. */
    bool isPlaying() const;

    /** Length of the heard compare source or of the single file: its frames at its own rate
        (above 0 for a file of a single frame, whatever the device rate); 0 without a source. */
    double lengthSeconds() const;

    /** Position of the heard compare source or of the single file; 0 without a source. */
    double positionSeconds() const;

    /** Stores the loop flag in `looping` and applies it to every loaded source (a file without
        frames never loops). */
    void setLooping (bool shouldLoop);

    /** Device start: stores the block size and rate and prepares every transport and the meter
        (2 channels). */
    void prepareToPlay (int samplesPerBlockExpected, double deviceSampleRate) override;

    /** Device stop: releases every transport and the meter. */
    void releaseResources() override;

    /** The render call-back (audio device thread): renders the block, feeds the meter, applies
        the listening mode and the gain. Never blocks and allocates nothing. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Number of loaded compare sources: 0 in single-file mode, else 2 or 3. */
    std::atomic<int32_t> abCount { 0 };

    /** Listening mode, applied after metering; "stereo" skips the pass. */
    std::atomic<ChannelMode> channelMode { ChannelMode::stereo };

    /** Linear output gain applied last; within 1e-6 of 1 the samples are left untouched. */
    std::atomic<float> outputGain { 1.0f };

    /** Meters every rendered block before the listening mode and the gain. */
    LiveMeter meter;

    /** The loop flag; read freely, changed only through setLooping. */
    bool looping = false;

    /** Compare sources at most. */
    static constexpr int maxSources = 3;

    /** Frames each transport buffers ahead of the playback position. */
    static constexpr int readAheadFrames = 65536;

    /** Cross-fade length in frames at a device rate: max(32, whole part of 0.008 x rate). */
    static int crossFadeLength (double deviceSampleRate) noexcept;

private:
    struct AbSlot
    {
        std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
        // The read-ahead of a compare source, owned here rather than by the transport so that
        // a block that finds nothing buffered still advances it with the other sources.
        std::unique_ptr<juce::BufferingAudioSource> buffer;
        std::unique_ptr<juce::AudioTransportSource> transport; // destroyed first
        juce::File file;
    };

    friend struct AuditionEngineTestAccess;

    int heardIndex (int32_t count) const noexcept;
    /** True while render call-backs come: one arrived lately and the device has not stopped. */
    bool blocksArrive() const noexcept;
    /** Stops a playing transport at once, where it stands, for when no render call-back will
        come to play the fade-out block that the framework's stop() waits for. */
    void stopWithoutFade (juce::AudioTransportSource& target, const std::function<void()>& reattach);
    void attachSlot (AbSlot& slot);
    std::unique_ptr<juce::AudioFormatReaderSource> openSource (const juce::File& file);
    void attach (juce::AudioTransportSource& target, juce::AudioFormatReaderSource& source);
    void dropSingleFile();
    void teardownAbSlots();
    static void emptySlot (AbSlot& slot);
    void renderAbBlock (const juce::AudioSourceChannelInfo& info, int32_t count);
    int scratchLength() const noexcept;

    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer player;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    juce::AudioTransportSource transport;
    std::array<AbSlot, maxSources> slots;
    std::array<juce::AudioBuffer<float>, maxSources> scratch;
    juce::SpinLock lock;

    std::atomic<int32_t> activeIndex { 0 };
    // Incremented each time a compare set is published; the audio side starts every new set
    // on its heard source without a fade.
    std::atomic<uint32_t> setSerial { 0 };

    // Audio side only: the source heard in the last compare block, the running fade.
    uint32_t renderedSerial = 0;
    int32_t lastHeard = -1;
    int32_t fadeFrom = -1;
    int32_t fadePos = 0;
    int32_t fadeLen = 0;

    // Written by the device's start (prepareToPlay), read by loads and the render call-back.
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int32_t> blockSize { 512 };

    // When the last render call-back began (steady clock, nanoseconds); 0 before the first one
    // and after the device stopped.
    std::atomic<int64_t> lastBlockNanos { 0 };

    juce::TimeSliceThread readAhead { "audition read-ahead" };
    bool deviceOpened = false;
    juce::String outputError;
    juce::String loadError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AuditionEngine)
};

} // namespace kst::ui
