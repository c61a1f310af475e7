#include "analysis/AnalysisPass.h"

#include "analysis/DerivedMetrics.h"
#include "io/CheckedAudioReader.h"
#include "io/Checksums.h"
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
    lastError.clear();

    // A header can claim any rate (a WAV up to ~4.3 GHz, an AIFF even infinity) and up to 65535
    // channels; the working buffer and the analyzers' windows are sized from them, so the
    // checked reader refuses what no audio file carries, like a file that is not audio.
    CheckedAudioReader first;
    if (! first.open (file))
    {
        lastError = first.getError();
        return false;
    }

    auto& reader = first.getReader();
    const double sampleRate = first.getSampleRate();
    const int numChannels = first.getNumChannels();
    const int64_t length = first.getLengthInSamples();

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

    // Hashing a large file takes a while: it stops as soon as the run is cancelled.
    info.sha256 = Checksums::sha256OfFile (file, cancel);
    if (cancel && cancel())
    {
        lastError = "cancelled";
        return false;
    }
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
    int64_t firstNonFinite = -1; // the earliest frame holding one, over all channels

    for (int64_t p = 0; p < length;)
    {
        const int n = static_cast<int> (std::min<int64_t> (blockSize, length - p));
        auto* const* channels = working.getArrayOfWritePointers();

        if (! first.read (channels, numChannels, p, n))
        {
            lastError = first.getError();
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
                    // Blocks come in file order, so only a frame of this block can be earlier.
                    if (firstNonFinite < 0 || p + i < firstNonFinite)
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
        {
            lastError = "cancelled";
            return false;
        }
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
        CheckedAudioReader second;
        if (second.open (file) && second.getNumChannels() == numChannels && second.getLengthInSamples() >= 1)
        {
            const int64_t secondLength = second.getLengthInSamples();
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
