#include "ui/AuditionEngine.h"

#include "io/CheckedFormatReader.h"
#include "ui/AuditionEngineSource.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>

namespace kst::ui
{

namespace
{

constexpr int transportChannels = 2;
constexpr int minScratchFrames = 8192;
constexpr int readAheadStopTimeoutMs = 2000;
constexpr float unityGainTolerance = 1.0e-6f;

// A render call-back older than this means none are coming (no device, or one that died); a
// device's block period is far shorter.
constexpr int64_t blocksStoppedAfterNanos = 500 * 1000 * 1000;

int64_t steadyNanos() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double finiteOrZero (double seconds) noexcept
{
    return std::isfinite (seconds) ? seconds : 0.0;
}

// The framework's read-ahead leaves its position where it was when a block finds nothing
// buffered yet (just after a load or a seek, or while a compressed file decodes slowly). A
// compare source that stood still while the others moved on would be out of lockstep for the
// rest of the session, so this one always advances by the block: it is silent for that block
// instead.
class LockstepBuffer final : public juce::BufferingAudioSource
{
public:
    LockstepBuffer (juce::PositionableAudioSource* input, juce::TimeSliceThread& thread)
        : juce::BufferingAudioSource (input, thread, false, AuditionEngine::readAheadFrames, transportChannels)
    {
    }

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        const auto before = getNextReadPosition();
        juce::BufferingAudioSource::getNextAudioBlock (info);
        if (info.numSamples > 0 && getNextReadPosition() == before)
            setNextReadPosition (before + info.numSamples);
    }
};

// A source's length from its file: the frames at the file's own rate. The transport counts in
// frames of the device rate, rounded down, so a file shorter than one device frame (one frame
// at 48 kHz against 44.1 kHz) would have no length at all there.
double fileSeconds (const juce::AudioFormatReaderSource& source) noexcept
{
    const auto* reader = source.getAudioFormatReader();
    if (reader == nullptr || ! (reader->sampleRate > 0.0) || reader->lengthInSamples <= 0)
        return 0.0;
    return static_cast<double> (reader->lengthInSamples) / reader->sampleRate;
}

} // namespace

AuditionEngine::AuditionEngine (Output output)
{
    readAhead.startThread();

    // Prepared at the defaults like every compare source, so that lengths, positions and seeks
    // work before a device starts, and without one.
    transport.prepareToPlay (blockSize.load(), sampleRate.load());

    if (output == Output::defaultDevice)
    {
        // The framework reports a device that would not open; a system that lists none
        // leaves it without a device and without a word.
        outputError = deviceManager.initialise (0, transportChannels, nullptr, true);
        if (outputError.isEmpty() && deviceManager.getCurrentAudioDevice() == nullptr)
        {
            juce::StringArray systems;
            for (auto* type : deviceManager.getAvailableDeviceTypes())
                systems.add (type->getTypeName());
            outputError = systems.isEmpty() ? juce::String ("no audio system is available")
                                            : systems.joinIntoString (" and ") + (systems.size() == 1 ? " lists" : " list")
                                                  + " no output device";
        }
        player.setSource (this);
        deviceManager.addAudioCallback (&player);
        deviceOpened = true;
    }
    else if (output == Output::unavailable)
    {
        outputError = "no output device was opened";
    }
}

AuditionEngine::~AuditionEngine()
{
    if (deviceOpened)
    {
        deviceManager.removeAudioCallback (&player);
        player.setSource (nullptr);
    }
    teardownAbSlots();
    transport.setSource (nullptr);
    readAhead.stopThread (readAheadStopTimeoutMs);
    readerSource.reset();
}

int AuditionEngine::crossFadeLength (double deviceSampleRate) noexcept
{
    // rate x 8 / 1000 rather than rate x 0.008: exact for whole rates (48000 Hz gives 384, not
    // 383.99999...).
    const double frames = std::floor (deviceSampleRate * 8.0 / 1000.0);
    if (! (frames > 32.0))
        return 32;
    return frames < 1.0e6 ? static_cast<int> (frames) : 1000000;
}

int AuditionEngine::heardIndex (int32_t count) const noexcept
{
    if (count < 1)
        return 0;
    return juce::jlimit (0, count - 1, activeIndex.load());
}

bool AuditionEngine::blocksArrive() const noexcept
{
    const auto last = lastBlockNanos.load();
    return last != 0 && steadyNanos() - last < blocksStoppedAfterNanos;
}

void AuditionEngine::stopWithoutFade (juce::AudioTransportSource& target, const std::function<void()>& reattach)
{
    if (! target.isPlaying())
        return;
    // Attaching the source again clears the playing flag under the transport's own lock,
    // without waiting; the read position is put back where it was.
    const auto position = target.getNextReadPosition();
    reattach();
    target.setNextReadPosition (position);
}

int AuditionEngine::scratchLength() const noexcept
{
    return juce::jmax (minScratchFrames, 2 * blockSize.load());
}

std::unique_ptr<juce::AudioFormatReaderSource> AuditionEngine::openSource (const juce::File& file)
{
    // Opened on the message thread: a pipe, socket or device under an audio file's name (a
    // master swapped after its analysis, say) would block until something writes to it, which
    // may be never, and the window with it.
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode))
    {
        loadError = "\"" + file.getFileName() + "\": is not a regular file (a pipe, socket or device)";
        return nullptr;
    }

    // Opened through the checked path: a header declaring absurd channels or rates is refused
    // before anything is sized by it, and a file cut short after its header is not loaded to
    // play silence where its audio is missing.
    auto reader = CheckedFormatReader::open (file, &loadError);
    if (reader == nullptr)
        return nullptr;
    if (! reader->reachesDeclaredEnd())
    {
        loadError = reader->getError();
        return nullptr;
    }
    auto source = std::make_unique<AuditionEngineSource> (std::move (reader));
    source->setLooping (looping);
    return source;
}

void AuditionEngine::attach (juce::AudioTransportSource& target, juce::AudioFormatReaderSource& source)
{
    target.setSource (&source, readAheadFrames, &readAhead, source.getAudioFormatReader()->sampleRate,
                      transportChannels);
}

void AuditionEngine::attachSlot (AbSlot& slot)
{
    slot.transport->setSource (slot.buffer.get(), 0, nullptr, slot.readerSource->getAudioFormatReader()->sampleRate,
                               transportChannels);
}

void AuditionEngine::dropSingleFile()
{
    // stop() plays a short fade-out, waiting for the render call-back to do it; without
    // call-backs, detaching alone stops the transport.
    if (blocksArrive())
        transport.stop();
    transport.setSource (nullptr);
    readerSource.reset();
}

void AuditionEngine::emptySlot (AbSlot& slot)
{
    // Detaching clears the transport's playing flag under its own lock, so no stop() (which
    // would wait for the audio thread to render the transport once more) is needed.
    if (slot.transport != nullptr)
        slot.transport->setSource (nullptr);
    slot.transport.reset();
    slot.buffer.reset();
    slot.readerSource.reset();
    slot.file = juce::File();
}

void AuditionEngine::teardownAbSlots()
{
    if (abCount.load() == 0)
        return;

    {
        // Only the count is cleared under the lock: once it is 0 the audio thread no longer
        // touches the slots, so they can be destroyed without holding up its blocks.
        const juce::SpinLock::ScopedLockType hold (lock);
        abCount.store (0);
    }

    for (auto& slot : slots)
        emptySlot (slot);
}

bool AuditionEngine::loadFile (const juce::File& file)
{
    teardownAbSlots();
    dropSingleFile();
    loadError.clear();

    auto source = openSource (file);
    if (source == nullptr)
        return false;

    readerSource = std::move (source);
    attach (transport, *readerSource);
    meter.resetRequested.store (true);
    return true;
}

void AuditionEngine::unload()
{
    teardownAbSlots();
    dropSingleFile();
}

bool AuditionEngine::loadAbSet (const juce::Array<juce::File>& files, double startSeconds, bool startPlaying)
{
    teardownAbSlots();
    dropSingleFile();
    loadError.clear();

    const int n = juce::jmin (files.size(), maxSources);
    if (n < 2)
        return false;

    const double start = finiteOrZero (startSeconds);
    const double rate = sampleRate.load();
    const int block = blockSize.load();

    // The count is 0 while the set is built, so the audio thread leaves the slots alone.
    bool complete = true;
    for (int i = 0; i < n && complete; ++i)
    {
        auto source = openSource (files.getReference (i));
        if (source == nullptr)
        {
            complete = false;
            break;
        }
        auto& slot = slots[static_cast<size_t> (i)];
        slot.readerSource = std::move (source);
        slot.file = files.getReference (i);
        slot.buffer = std::make_unique<LockstepBuffer> (slot.readerSource.get(), readAhead);
        slot.transport = std::make_unique<juce::AudioTransportSource>();
        attachSlot (slot);
        slot.transport->prepareToPlay (block, rate);
        slot.transport->setPosition (juce::jlimit (0.0, slot.transport->getLengthInSeconds(), start));
    }

    if (! complete)
    {
        for (auto& slot : slots)
            emptySlot (slot);
        return false;
    }

    const int frames = scratchLength();
    for (auto& buffer : scratch)
        buffer.setSize (transportChannels, frames, false, false, true);

    activeIndex.store (0);

    // Started before the count is published: the first compare block then advances every
    // source together. Without a device the sources stay where they are, as play() leaves them.
    if (startPlaying && hasOutput())
        for (int i = 0; i < n; ++i)
            slots[static_cast<size_t> (i)].transport->start();

    setSerial.fetch_add (1);
    abCount.store (n);
    meter.resetRequested.store (true);

    if (startPlaying && ! hasOutput() && onPlayWithoutOutput != nullptr)
        onPlayWithoutOutput();
    return true;
}

void AuditionEngine::selectAbSource (int32_t index)
{
    const int n = abCount.load();
    if (n == 0 || index < 0 || index >= n)
        return;
    // The audio side notices the change of the heard source itself and fades from the one it
    // rendered last, so one atomic write is the whole hand-over.
    activeIndex.store (index);
    meter.resetRequested.store (true);
}

void AuditionEngine::exitAbSet()
{
    const int n = abCount.load();
    if (n == 0)
        return;

    const auto& heard = slots[static_cast<size_t> (heardIndex (n))];
    const auto file = heard.file;
    const double position = heard.transport->getCurrentPosition();
    const bool wasPlaying = heard.transport->isPlaying();

    teardownAbSlots();
    if (loadFile (file))
    {
        seekSeconds (position);
        if (wasPlaying)
            play();
    }
}

void AuditionEngine::seekSeconds (double seconds)
{
    const double target = finiteOrZero (seconds);
    const int n = abCount.load();
    if (n > 0)
    {
        // All sources move while the audio thread renders none of them (it outputs at most
        // one silent block), so they stay in lockstep.
        const juce::SpinLock::ScopedLockType hold (lock);
        for (int i = 0; i < n; ++i)
        {
            auto& t = *slots[static_cast<size_t> (i)].transport;
            t.setPosition (juce::jlimit (0.0, t.getLengthInSeconds(), target));
        }
    }
    else
    {
        transport.setPosition (juce::jlimit (0.0, transport.getLengthInSeconds(), target));
    }
    meter.resetRequested.store (true);
}

void AuditionEngine::play()
{
    // A transport started without a device would claim to play while its clock stands still.
    if (! hasOutput())
    {
        if (onPlayWithoutOutput != nullptr)
            onPlayWithoutOutput();
        return;
    }

    const int n = abCount.load();
    if (n > 0)
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        for (int i = 0; i < n; ++i)
            slots[static_cast<size_t> (i)].transport->start();
    }
    else
    {
        transport.start();
    }
}

void AuditionEngine::stop()
{
    // The framework's stop() waits for the render call-back to play a short fade-out; when no
    // call-backs come (no usable device) it would wait a second per transport for nothing.
    const bool fadeOut = blocksArrive();
    const int n = abCount.load();
    if (n == 0)
    {
        if (fadeOut)
            transport.stop();
        else if (readerSource != nullptr)
            stopWithoutFade (transport, [this] { attach (transport, *readerSource); });
        return;
    }

    // Each stop() waits for the audio thread to render that transport's fade-out block, during
    // which the sources not yet stopped advance by a block. So the heard position is noted
    // first and every source is put back to it once all are stopped.
    const double heardPosition = positionSeconds();
    for (int i = 0; i < n; ++i)
    {
        auto& slot = slots[static_cast<size_t> (i)];
        if (fadeOut)
            slot.transport->stop();
        else
            stopWithoutFade (*slot.transport, [this, &slot] { attachSlot (slot); });
    }

    const juce::SpinLock::ScopedLockType hold (lock);
    for (int i = 0; i < n; ++i)
    {
        auto& t = *slots[static_cast<size_t> (i)].transport;
        t.setPosition (juce::jlimit (0.0, t.getLengthInSeconds(), heardPosition));
    }
}

void AuditionEngine::togglePlay()
{
    if (isPlaying())
        stop();
    else
        play();
}

bool AuditionEngine::isPlaying() const
{
    const int n = abCount.load();
    if (n > 0)
        return slots[static_cast<size_t> (heardIndex (n))].transport->isPlaying();
    return transport.isPlaying();
}

double AuditionEngine::lengthSeconds() const
{
    const int n = abCount.load();
    if (n > 0)
        return fileSeconds (*slots[static_cast<size_t> (heardIndex (n))].readerSource);
    return readerSource != nullptr ? fileSeconds (*readerSource) : 0.0;
}

double AuditionEngine::positionSeconds() const
{
    const int n = abCount.load();
    if (n > 0)
        return slots[static_cast<size_t> (heardIndex (n))].transport->getCurrentPosition();
    return readerSource != nullptr ? transport.getCurrentPosition() : 0.0;
}

void AuditionEngine::setLooping (bool shouldLoop)
{
    looping = shouldLoop;
    if (readerSource != nullptr)
        readerSource->setLooping (shouldLoop);
    const int n = abCount.load();
    for (int i = 0; i < n; ++i)
        slots[static_cast<size_t> (i)].readerSource->setLooping (shouldLoop);
}

void AuditionEngine::prepareToPlay (int samplesPerBlockExpected, double deviceSampleRate)
{
    blockSize.store (samplesPerBlockExpected);
    sampleRate.store (deviceSampleRate);

    transport.prepareToPlay (samplesPerBlockExpected, deviceSampleRate);
    for (auto& slot : slots)
        if (slot.transport != nullptr)
            slot.transport->prepareToPlay (samplesPerBlockExpected, deviceSampleRate);

    // Buffers never sized (no compare set yet) stay empty.
    const int frames = scratchLength();
    for (auto& buffer : scratch)
        if (buffer.getNumSamples() > 0 && buffer.getNumSamples() != frames)
            buffer.setSize (transportChannels, frames, false, false, true);

    meter.prepare (deviceSampleRate, transportChannels, samplesPerBlockExpected);
}

void AuditionEngine::releaseResources()
{
    lastBlockNanos.store (0);
    transport.releaseResources();
    for (auto& slot : slots)
        if (slot.transport != nullptr)
            slot.transport->releaseResources();
    meter.release();
}

void AuditionEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedNoDenormals noDenormals;
    lastBlockNanos.store (steadyNanos());

    if (! lock.tryEnter())
    {
        // The message thread is changing the compare set: this block is silent and unmetered.
        info.clearActiveBufferRegion();
        return;
    }

    const int32_t n = abCount.load();
    if (n < 1)
    {
        // The single-file transport has its own lock; holding ours while it renders would
        // only make the message thread wait.
        lock.exit();
        transport.getNextAudioBlock (info);
    }
    else
    {
        renderAbBlock (info, n);
        lock.exit();
    }

    auto& out = *info.buffer;
    const int numChannels = out.getNumChannels();
    if (numChannels < 1 || info.numSamples < 1)
        return;

    const float* metered[2] = { out.getReadPointer (0, info.startSample),
                                out.getReadPointer (numChannels > 1 ? 1 : 0, info.startSample) };
    meter.process (metered, 2, info.numSamples);

    const auto mode = channelMode.load();
    if (mode != ChannelMode::stereo)
    {
        juce::AudioBuffer<float> region (out.getArrayOfWritePointers(), numChannels, info.startSample,
                                         info.numSamples);
        applyChannelMode (region, mode);
    }

    const float gain = outputGain.load();
    if (std::abs (gain - 1.0f) > unityGainTolerance && ! out.hasBeenCleared())
        out.applyGain (info.startSample, info.numSamples, gain);
}

void AuditionEngine::renderAbBlock (const juce::AudioSourceChannelInfo& info, int32_t count)
{
    const int heard = heardIndex (count);

    const uint32_t serial = setSerial.load();
    if (serial != renderedSerial)
    {
        // A new set starts on its heard source; a fade left over from the last set is dropped.
        renderedSerial = serial;
        lastHeard = heard;
        fadeFrom = -1;
        fadePos = 0;
    }
    else if (heard != lastHeard)
    {
        // A switch (also one during a running fade) fades from the source heard until now.
        fadeFrom = (lastHeard >= 0 && lastHeard < count) ? lastHeard : -1;
        fadePos = 0;
        fadeLen = crossFadeLength (sampleRate.load());
        lastHeard = heard;
    }

    auto& out = *info.buffer;
    const int numOut = out.getNumChannels();
    const int chunkFrames = scratch[0].getNumSamples();
    if (numOut < 1 || chunkFrames < 1)
    {
        info.clearActiveBufferRegion();
        return;
    }

    for (int done = 0; done < info.numSamples;)
    {
        const int c = juce::jmin (chunkFrames, info.numSamples - done);
        const int at = info.startSample + done;

        // Every source renders the same number of frames, heard or not: that is the lockstep.
        for (int i = 0; i < count; ++i)
        {
            const juce::AudioSourceChannelInfo part (&scratch[static_cast<size_t> (i)], 0, c);
            slots[static_cast<size_t> (i)].transport->getNextAudioBlock (part);
        }

        const auto& heardBuffer = scratch[static_cast<size_t> (heard)];
        for (int k = 0; k < numOut; ++k)
        {
            if (heardBuffer.hasBeenCleared())
                out.clear (k, at, c);
            else
                out.copyFrom (k, at, heardBuffer, juce::jmin (k, 1), 0, c);
        }

        if (fadeFrom >= 0 && fadeFrom < count)
        {
            const auto& fading = scratch[static_cast<size_t> (fadeFrom)];
            const int m = juce::jmin (c, fadeLen - fadePos);
            for (int k = 0; k < numOut; ++k)
            {
                const int src = juce::jmin (k, 1);
                const float* from = fading.getReadPointer (src);
                const float* to = heardBuffer.getReadPointer (src);
                float* dest = out.getWritePointer (k, at);
                for (int j = 0; j < m; ++j)
                {
                    const float t = static_cast<float> (fadePos + j) / static_cast<float> (fadeLen);
                    dest[j] = (1.0f - t) * from[j] + t * to[j];
                }
            }
            fadePos += m;
            if (fadePos >= fadeLen)
                fadeFrom = -1;
        }

        done += c;
    }
}

} // namespace kst::ui
