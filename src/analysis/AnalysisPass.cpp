#include "analysis/AnalysisPass.h"

#include "analysis/DerivedMetrics.h"
#include "io/Checksums.h"
#include "io/FileLoader.h"
#include "io/Md5.h"
#include "io/MetadataReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kst
{

const char* const AnalysisPass::decodeFailedNote =
    "decode failed while reading this file - analysis aborted, the numbers cannot be trusted";

namespace
{

/** Sits between a reader and the stream it opened and remembers whether a read came back
    short. The framework's WAV and AIFF readers fill a short read with zeros and still report
    success, so a file holding fewer frames than its header declares (a cut-off copy) would
    otherwise be analysed as if it ended in silence. Those readers ask only for bytes inside
    the declared sample data, so any short read there is missing audio. */
class ShortReadDetector final : public juce::InputStream
{
public:
    explicit ShortReadDetector (juce::InputStream* streamToOwn) : source (streamToOwn) {}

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

/** A reader of the file whose block reads report missing data as failures. */
struct CheckedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    ShortReadDetector* detector = nullptr; // owned by the reader, when installed

    bool open (FileLoader& loader, const juce::File& file)
    {
        reader = loader.createReader (file);
        if (reader == nullptr)
            return false;
        if (reader->input != nullptr && readsPcmFromStream (loader, *reader))
        {
            // The reader deletes its input on destruction; the detector owns the original.
            detector = new ShortReadDetector (reader->input);
            reader->input = detector;
        }
        return true;
    }

    /** Reads frames [start, start + numFrames) of every channel into `channels`. */
    bool read (float* const* channels, int numChannels, int64_t start, int numFrames)
    {
        if (detector != nullptr)
            detector->shortRead = false;
        const bool ok = reader->read (channels, numChannels, start, numFrames);
        return ok && (detector == nullptr || ! detector->shortRead);
    }
};

inline bool isNonFinite (float x) noexcept
{
    // All exponent bits set: an infinity or a NaN.
    return (std::bit_cast<uint32_t> (x) & 0x7f800000u) == 0x7f800000u;
}

/** One sample as it enters the PCM digest: clamped to ±1, scaled to the 32-bit range, rounded
    half to even (the default floating-point rounding mode) and stored little-endian. */
inline uint32_t pcmWord (float x) noexcept
{
    const float clamped = std::clamp (x, -1.0f, 1.0f);
    const auto value = static_cast<int32_t> (std::nearbyint (static_cast<double> (clamped) * 2147483647.0));
    return juce::ByteOrder::swapIfBigEndian (static_cast<uint32_t> (value));
}

} // namespace

void AnalysisPass::addAnalyzer (std::shared_ptr<IAnalyzer> analyzer)
{
    if (analyzer != nullptr)
        analyzers.push_back (std::move (analyzer));
}

bool AnalysisPass::run (const juce::File& file, TrackRecord& record, int blockSize,
                        const ProgressFn& progress, const CancelFn& cancel)
{
    if (blockSize < 1)
        blockSize = defaultBlockSize;

    FileLoader loader;
    CheckedReader first;
    if (! first.open (loader, file))
        return false;

    auto& reader = *first.reader;
    // A header can claim any rate (a WAV up to ~4.3 GHz, an AIFF even infinity); analyzers size
    // their windows from it, so a rate no audio file has is refused like a file that is not audio.
    if (reader.numChannels < 1 || ! (reader.sampleRate > 0.0) || ! (reader.sampleRate <= maxSampleRate))
        return false;

    const double sampleRate = reader.sampleRate;
    const int numChannels = static_cast<int> (reader.numChannels);
    const int64_t length = std::max<int64_t> (0, reader.lengthInSamples);

    auto& info = record.file;
    info.path = file.getFullPathName();
    info.sizeBytes = file.getSize();
    info.sampleRate = sampleRate;
    info.numChannels = numChannels;
    info.lengthSamples = length;
    info.durationSec = static_cast<double> (length) / sampleRate;
    info.bitDepthDeclared = static_cast<int32_t> (reader.bitsPerSample);
    info.container = file.getFileExtension().trimCharactersAtStart (".").toUpperCase();
    info.codec = reader.getFormatName();

    info.sha256 = Checksums::sha256OfFile (file);
    MetadataReader::read (file, reader, record);

    record.set ("sample_rate", sampleRate, "Hz");
    record.set ("bit_depth_declared", static_cast<double> (info.bitDepthDeclared), "bit");
    record.set ("num_channels", static_cast<double> (numChannels), "");
    record.set ("duration_sec", info.durationSec, "s");

    for (auto& analyzer : analyzers)
        analyzer->prepare (sampleRate, numChannels);

    Md5 md5;
    md5.reset();
    juce::AudioBuffer<float> working (numChannels, blockSize);
    std::vector<uint32_t> interleaved;
    interleaved.reserve (static_cast<size_t> (numChannels) * static_cast<size_t> (blockSize));
    int64_t nonFiniteCount = 0;
    int64_t firstNonFinite = -1;

    for (int64_t p = 0; p < length;)
    {
        const int n = static_cast<int> (std::min<int64_t> (blockSize, length - p));
        auto* const* channels = working.getArrayOfWritePointers();

        if (! first.read (channels, numChannels, p, n))
        {
            Issue issue;
            issue.type = IssueType::other;
            issue.startSec = static_cast<double> (p) / sampleRate;
            issue.endSec = static_cast<double> (p + n) / sampleRate;
            issue.severity = Severity::critical;
            issue.confidence = 1.0f;
            issue.note = decodeFailedNote;
            record.issues.push_back (issue);
            return false;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            float* data = channels[c];
            for (int i = 0; i < n; ++i)
            {
                if (isNonFinite (data[i]))
                {
                    data[i] = 0.0f;
                    ++nonFiniteCount;
                    if (firstNonFinite < 0)
                        firstNonFinite = p + i;
                }
            }
        }

        const juce::AudioBuffer<float> view (channels, numChannels, n);
        for (auto& analyzer : analyzers)
            analyzer->process (view, p);

        interleaved.clear();
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numChannels; ++c)
                interleaved.push_back (pcmWord (channels[c][i]));
        md5.update (interleaved.data(), interleaved.size() * sizeof (uint32_t));

        p += n;

        if (progress)
            progress (static_cast<float> (static_cast<double> (p) / static_cast<double> (length)));

        if (cancel && cancel())
            return false;
    }

    record.set ("non_finite_samples", static_cast<double> (nonFiniteCount), "");
    if (nonFiniteCount > 0)
    {
        for (auto& m : record.measurements)
            if (m.id == "non_finite_samples")
                m.status = Status::fail;

        Issue issue;
        issue.type = IssueType::other;
        issue.startSec = issue.endSec = static_cast<double> (firstNonFinite) / sampleRate;
        issue.severity = Severity::critical;
        issue.confidence = 1.0f;
        issue.note = "non-finite (NaN/Inf) samples: " + juce::String (nonFiniteCount)
                   + " - this file is corrupt and must not be delivered";
        record.issues.push_back (issue);
    }

    const bool anySecondPass = std::any_of (analyzers.begin(), analyzers.end(),
                                            [] (const auto& a) { return a->wantsSecondPass(); });
    if (anySecondPass)
    {
        // A read failure in the second reading ends it; the analyzers still finalise with what
        // the complete first reading gave them.
        CheckedReader second;
        if (second.open (loader, file) && second.reader->lengthInSamples >= 1)
        {
            const int64_t secondLength = second.reader->lengthInSamples;
            auto* const* channels = working.getArrayOfWritePointers();
            for (int64_t p = 0; p < secondLength; p += blockSize)
            {
                const int n = static_cast<int> (std::min<int64_t> (blockSize, secondLength - p));
                if (! second.read (channels, numChannels, p, n))
                    break;
                const juce::AudioBuffer<float> view (channels, numChannels, n);
                for (auto& analyzer : analyzers)
                    if (analyzer->wantsSecondPass())
                        analyzer->processSecondPass (view, p);
            }
        }
    }

    info.md5Pcm = md5.finalizeHex();

    for (auto& analyzer : analyzers)
        analyzer->finalise (record);

    DerivedMetrics::compute (record);
    return true;
}

} // namespace kst
