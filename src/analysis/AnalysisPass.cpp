#include "analysis/AnalysisPass.h"

#include "analysis/DerivedMetrics.h"
#include "io/CheckedAudioReader.h"
#include "io/Checksums.h"
#include "io/Md5.h"
#include "io/MetadataReader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>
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

/** One block's analysis, shared by the calling thread and the helpers it started: every
    analyzer of the list (or every part of one, when it has several) is taken by exactly one
    thread, so each still sees its blocks in order. Units are taken in `order`; the caller puts
    the slowest of the last block first, so the long ones start at once and the short ones fill
    the gaps. Without reordering they run in list order, the parts of an analyzer together.
    While the block is open, a helper done with other work may join it (up to the block's cap). */
class BlockWork final : public HelperThreads::OpenWork
{
public:
    /** One unit of work for each part of each analyzer (a single unit each for a second
        reading), in list order. */
    BlockWork (const AnalyzerList& list, bool secondReading)
        : analyzers (list)
    {
        for (size_t i = 0; i < list.size(); ++i)
        {
            const int parts = secondReading ? 1 : std::max (1, list[i]->numParts());
            for (int part = 0; part < parts; ++part)
                units.push_back ({ i, parts > 1 ? part : -1 });
        }
        seconds.assign (units.size(), 0.0);
        for (size_t u = 0; u < units.size(); ++u)
            order.push_back (u);
    }

    int numUnits() const noexcept { return static_cast<int> (units.size()); }

    /** Starts a block; `helperCount` helpers are about to call work(), and up to `mostHelpers`
        may be inside it at once. */
    void begin (const juce::AudioBuffer<float>& blockIn, int64_t startIn, bool secondIn, int helperCount, int mostHelpers)
    {
        block = &blockIn;
        start = startIn;
        second = secondIn;
        next.store (0);
        const std::lock_guard<std::mutex> guard (lock);
        helpersInside = helperCount;
        helperCap = mostHelpers;
    }

    /** One more helper, when there is room for it and an analyzer not yet taken. */
    bool tryJoin() noexcept override
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (helpersInside >= helperCap || next.load() >= order.size())
            return false;
        ++helpersInside;
        return true;
    }

    /** Processes analyzers of the block until none is left. Never throws: the first failure is
        kept for finish(), and the analyzers not yet taken are skipped. */
    void work() noexcept override
    {
        for (;;)
        {
            const size_t i = next.fetch_add (1);
            if (i >= order.size())
                return;
            const size_t index = order[i];
            const auto& unit = units[index];
            auto& analyzer = *analyzers[unit.analyzer];
            const auto t0 = std::chrono::steady_clock::now();
            try
            {
                if (second)
                    analyzer.processSecondPass (*block, start);
                else if (unit.part < 0)
                    analyzer.process (*block, start);
                else
                    analyzer.processPart (unit.part, *block, start);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (failure == nullptr)
                    failure = std::current_exception();
                next.store (order.size());
            }
            seconds[index] = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        }
    }

    /** Called by a helper when it has left work(). Notifies under the lock: once the count is
        0 the caller may go on and destroy this object. */
    void leave() noexcept override
    {
        const std::lock_guard<std::mutex> guard (lock);
        --helpersInside;
        allOut.notify_all();
    }

    /** Waits until every helper has left the block, then rethrows the first failure. With
        `reorder`, the slowest analyzers of this block come first in the next one. */
    void finish (bool reorder)
    {
        {
            std::unique_lock<std::mutex> guard (lock);
            allOut.wait (guard, [this] { return helpersInside == 0; });
        }
        if (failure != nullptr)
            std::rethrow_exception (std::exchange (failure, nullptr));
        if (reorder)
            std::stable_sort (order.begin(), order.end(),
                              [this] (size_t a, size_t b) { return seconds[a] > seconds[b]; });
    }

private:
    struct Unit
    {
        size_t analyzer;
        int part; ///< -1: the whole of process()
    };

    const AnalyzerList& analyzers;
    std::vector<Unit> units;
    std::vector<size_t> order;   ///< indices into units, in the order they are taken
    std::vector<double> seconds; ///< per unit, each written by the one thread that ran it
    const juce::AudioBuffer<float>* block = nullptr;
    int64_t start = 0;
    bool second = false;
    std::atomic<size_t> next { 0 };

    std::mutex lock;
    std::condition_variable allOut;
    int helpersInside = 0;
    int helperCap = 0;
    std::exception_ptr failure;
};

/** Analyses one block with the analyzers of `work`, spread over the calling thread and up to
    `wanted` helpers; when it got any, `meanwhile` runs on the calling thread once they are
    started (the next block's decode), and the result is true. Without helpers, the analyzers
    run in list order and `meanwhile` is not called. */
template <typename Meanwhile>
bool analyseBlock (BlockWork& work, HelperThreads* helpers, int wanted, const juce::AudioBuffer<float>& block,
                   int64_t start, bool second, Meanwhile&& meanwhile)
{
    if (helpers == nullptr)
    {
        work.begin (block, start, second, 0, 0);
        work.work();
        work.finish (false);
        return false;
    }

    const int claimed = helpers->tryClaim (wanted);
    work.begin (block, start, second, claimed, wanted);
    helpers->open (work);

    // Closed before the wait, so no helper joins a block that is being finished.
    const auto finish = [&] (bool reorder) {
        helpers->close (work);
        work.finish (reorder);
    };

    // A helper gives its slot back as soon as it finds no analyzer left to take, not when the
    // whole block is done, and goes on to whatever other block is open: while the last
    // analyzers of this block finish, the slot works for another file's pass (the last files
    // of an album share the free slots this way).
    int started = 0;
    try
    {
        for (; started < claimed; ++started)
            helpers->start ([&work, helpers] {
                work.work();
                helpers->release (1);
                work.leave();
                helpers->helpWithOpenWork();
            });
    }
    catch (...)
    {
        helpers->release (claimed - started);
        for (int h = started; h < claimed; ++h)
            work.leave();
        work.work();
        finish (false);
        throw;
    }

    if (claimed > 0)
    {
        // The helpers must be out of the block before it goes, whatever happens here.
        try
        {
            meanwhile();
        }
        catch (...)
        {
            work.work();
            finish (false);
            throw;
        }
        work.work();
        finish (true);
        return true;
    }

    work.work();
    finish (true);
    return false;
}

/** The SHA-256 of the file's bytes, computed on a helper while the calling thread decodes. */
class BackgroundHash
{
public:
    /** Starts the hash on a helper when a slot is free; false when none is. */
    bool start (HelperThreads& helpers, const juce::File& file)
    {
        if (helpers.tryClaim (1) != 1)
            return false;
        running = true;
        helpers.start ([this, &helpers, file] {
            juce::String digest;
            try
            {
                digest = Checksums::sha256OfFile (file, [this] { return stopRequested.load(); });
            }
            catch (...)
            {
                digest.clear(); // no digest rather than a wrong one
            }
            helpers.release (1);
            {
                // Notified under the lock: the waiting run may destroy this object right after.
                const std::lock_guard<std::mutex> guard (lock);
                result = digest;
                finished = true;
                done.notify_all();
            }
            helpers.helpWithOpenWork();
        });
        return true;
    }

    /** Waits for the hash (asking it to stop first when `stop`) and returns it; "" when it was
        stopped or never started. */
    juce::String wait (bool stop)
    {
        if (! running)
            return {};
        if (stop)
            stopRequested.store (true);
        std::unique_lock<std::mutex> guard (lock);
        done.wait (guard, [this] { return finished; });
        running = false;
        return result;
    }

    ~BackgroundHash() { wait (true); }

private:
    bool running = false;
    std::atomic<bool> stopRequested { false };
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    juce::String result;
};

/** One file's analysis: the steps of AnalysisPass::run, over the state they share. */
class FileRun
{
public:
    FileRun (const AnalyzerList& list, HelperThreads* helperThreads, const juce::File& fileToRead, TrackRecord& target,
             int frames, const AnalysisPass::ProgressFn& progressFn, const AnalysisPass::CancelFn& cancelFn)
        : analyzers (list), helpers (helperThreads), file (fileToRead), record (target), info (target.file),
          blockSize (frames), progress (progressFn), cancel (cancelFn)
    {
    }

    /** The whole run; false with `error` set (see AnalysisPass::run). */
    bool run()
    {
        if (! open())
            return false;
        writeFileFacts();
        if (! hashOrStartHashing())
            return false;
        writeMetadataAndFacts();

        const auto layout = first.getReader().getChannelLayout();
        for (auto& analyzer : analyzers)
        {
            analyzer->setChannelLayout (layout);
            analyzer->prepare (sampleRate, numChannels);
        }

        if (! firstReading())
            return false;
        addNonFiniteResult();
        secondReading();
        finish();
        return true;
    }

    juce::String error;

private:
    // A header can claim any rate (a WAV up to ~4.3 GHz, an AIFF even infinity) and up to 65535
    // channels; the working buffer and the analyzers' windows are sized from them, so the
    // checked reader refuses what no audio file carries, like a file that is not audio.
    bool open()
    {
        if (! first.open (file))
        {
            error = first.getError();
            return false;
        }
        sampleRate = first.getSampleRate();
        numChannels = first.getNumChannels();
        length = first.getLengthInSamples();
        return true;
    }

    void writeFileFacts()
    {
        auto& reader = first.getReader();
        info.path = file.getFullPathName();
        info.sizeBytes = file.getSize();
        info.sampleRate = sampleRate;
        info.numChannels = numChannels;
        info.lengthSamples = length;
        info.durationSec = static_cast<double> (length) / sampleRate;
        info.bitDepthDeclared = static_cast<int32_t> (reader.bitsPerSample);
        info.container = file.getFileExtension().trimCharactersAtStart (".").toUpperCase();
        info.codec = reader.getFormatName();
    }

    /** Hashing a large file takes a while: beside the decode when a helper is free, otherwise
        first; either way it stops as soon as the run is cancelled. False when cancelled. */
    bool hashOrStartHashing()
    {
        hashing = helpers != nullptr && hash.start (*helpers, file);
        if (hashing)
            return true;
        info.sha256 = Checksums::sha256OfFile (file, cancel);
        if (cancel && cancel())
        {
            error = "cancelled";
            return false;
        }
        return true;
    }

    void writeMetadataAndFacts()
    {
        MetadataReader::read (file, first.getReader(), record);
        record.set ("sample_rate", sampleRate, "Hz");
        record.set ("bit_depth_declared", static_cast<double> (info.bitDepthDeclared), "bit");
        record.set ("num_channels", static_cast<double> (numChannels), "");
        record.set ("duration_sec", info.durationSec, "s");
    }

    int blockLength (int64_t p, int64_t end) const
    {
        return static_cast<int> (std::min<int64_t> (blockSize, end - p));
    }

    /** Reads the block at p into `buffer`, zeroes its non-finite samples and adds it to the PCM
        digest; false when the read fails. */
    bool decode (juce::AudioBuffer<float>& buffer, int64_t p, int n)
    {
        auto* const* channels = buffer.getArrayOfWritePointers();
        if (! first.read (channels, numChannels, p, n))
            return false;
        scrubNonFinite (channels, p, n);
        addToDigest (channels, n);
        return true;
    }

    void scrubNonFinite (float* const* channels, int64_t p, int n)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            float* data = channels[c];
            for (int i = 0; i < n; ++i)
            {
                if (! isNonFinite (data[i]))
                    continue;
                data[i] = 0.0f;
                ++nonFiniteCount;
                // Blocks come in file order, so only a frame of this block can be earlier.
                if (firstNonFinite < 0 || p + i < firstNonFinite)
                    firstNonFinite = p + i;
            }
        }
    }

    void addToDigest (const float* const* channels, int n)
    {
        interleaved.clear();
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numChannels; ++c)
                interleaved.push_back (pcmWord (channels[c][i]));
        md5.update (interleaved.data(), interleaved.size() * sizeof (uint32_t));
    }

    /** Everything that ends the run early leaves the record with the file's digest as far as
        it went. */
    bool endEarly (bool cancelled)
    {
        if (hashing)
            info.sha256 = hash.wait (cancelled);
        return false;
    }

    bool readFailed (int64_t p, int n)
    {
        error = first.getError();
        Issue issue;
        issue.type = IssueType::other;
        issue.startSec = static_cast<double> (p) / sampleRate;
        issue.endSec = static_cast<double> (p + n) / sampleRate;
        issue.severity = Severity::critical;
        issue.confidence = 1.0f;
        issue.note = AnalysisPass::decodeFailedNote;
        record.issues.push_back (issue);
        return endEarly (false);
    }

    /** The decode of the whole file, each block handed to every analyzer; with helpers, the
        next block is decoded into the other buffer while this one is analysed. */
    bool firstReading()
    {
        allocateBuffers();
        BlockWork work (analyzers, false);
        const int wantedHelpers = std::min (AnalysisPass::maxHelpers, work.numUnits() - 1);

        int current = 0;
        if (length > 0 && ! decode (buffers[0], 0, blockLength (0, length)))
            return readFailed (0, blockLength (0, length));

        for (int64_t p = 0; p < length;)
        {
            const int n = blockLength (p, length);
            const int64_t nextP = p + n;
            const int nextBuffer = helpers != nullptr ? 1 - current : current;
            const auto decodeNext = [&] {
                return nextP >= length || decode (buffers[nextBuffer], nextP, blockLength (nextP, length));
            };
            bool nextOk = true;

            const juce::AudioBuffer<float> view (buffers[current].getArrayOfWritePointers(), numChannels, n);
            const bool decodedAlongside =
                analyseBlock (work, helpers, wantedHelpers, view, p, false, [&] { nextOk = decodeNext(); });

            p = nextP;
            current = nextBuffer;

            if (progress)
                progress (static_cast<float> (static_cast<double> (p) / static_cast<double> (length)));

            if (cancel && cancel())
            {
                error = "cancelled";
                return endEarly (true);
            }
            if (! decodedAlongside)
                nextOk = decodeNext();
            if (! nextOk)
                return readFailed (p, blockLength (p, length));
        }
        return true;
    }

    void allocateBuffers()
    {
        buffers[0].setSize (numChannels, blockSize);
        if (helpers != nullptr)
            buffers[1].setSize (numChannels, blockSize);
        interleaved.reserve (static_cast<size_t> (numChannels) * static_cast<size_t> (blockSize));
        md5.reset();
    }

    void addNonFiniteResult()
    {
        record.set ("non_finite_samples", static_cast<double> (nonFiniteCount), "");
        if (nonFiniteCount <= 0)
            return;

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

    /** The second reading for the analyzers that ask for one. A read failure ends it; the
        analyzers still finalise with what the complete first reading gave them. */
    void secondReading()
    {
        AnalyzerList secondPassAnalyzers;
        for (auto& analyzer : analyzers)
            if (analyzer->wantsSecondPass())
                secondPassAnalyzers.push_back (analyzer);
        if (secondPassAnalyzers.empty())
            return;

        CheckedAudioReader second;
        if (! second.open (file) || second.getNumChannels() != numChannels || second.getLengthInSamples() < 1)
            return;

        const int64_t secondLength = second.getLengthInSamples();
        BlockWork secondWork (secondPassAnalyzers, true);
        const int secondHelpers = std::min (AnalysisPass::maxHelpers, secondWork.numUnits() - 1);

        int cur = 0;
        bool readOk = second.read (buffers[0].getArrayOfWritePointers(), numChannels, 0, blockLength (0, secondLength));
        for (int64_t p = 0; readOk && p < secondLength;)
        {
            const int n = blockLength (p, secondLength);
            const int64_t nextP = p + n;
            const int nextBuffer = helpers != nullptr ? 1 - cur : cur;
            const auto readNext = [&] {
                return nextP >= secondLength
                       || second.read (buffers[nextBuffer].getArrayOfWritePointers(), numChannels, nextP,
                                       blockLength (nextP, secondLength));
            };
            const juce::AudioBuffer<float> view (buffers[cur].getArrayOfWritePointers(), numChannels, n);
            if (! analyseBlock (secondWork, helpers, secondHelpers, view, p, true, [&] { readOk = readNext(); }))
                readOk = readNext();
            p = nextP;
            cur = nextBuffer;
        }
    }

    void finish()
    {
        if (hashing)
            info.sha256 = hash.wait (false);
        info.md5Pcm = md5.finalizeHex();

        for (auto& analyzer : analyzers)
            analyzer->finalise (record);

        DerivedMetrics::compute (record);
    }

    const AnalyzerList& analyzers;
    HelperThreads* helpers;
    const juce::File& file;
    TrackRecord& record;
    FileInfo& info;
    const int blockSize;
    const AnalysisPass::ProgressFn& progress;
    const AnalysisPass::CancelFn& cancel;

    CheckedAudioReader first;
    double sampleRate = 0.0;
    int numChannels = 0;
    int64_t length = 0;

    BackgroundHash hash;
    bool hashing = false;

    Md5 md5;
    juce::AudioBuffer<float> buffers[2];
    std::vector<uint32_t> interleaved;
    int64_t nonFiniteCount = 0;
    int64_t firstNonFinite = -1; // the earliest frame holding one, over all channels
};

} // namespace

void AnalysisPass::addAnalyzer (std::shared_ptr<IAnalyzer> analyzer)
{
    if (analyzer != nullptr)
        analyzers.push_back (std::move (analyzer));
}

bool AnalysisPass::run (const juce::File& file, TrackRecord& record, int blockSize,
                        const ProgressFn& progress, const CancelFn& cancel)
{
    lastError.clear();
    FileRun fileRun (analyzers, helpers, file, record, blockSize < 1 ? defaultBlockSize : blockSize, progress, cancel);
    const bool ok = fileRun.run();
    lastError = fileRun.error;
    return ok;
}

} // namespace kst
