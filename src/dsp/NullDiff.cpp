#include "dsp/NullDiff.h"

#include "dsp/Resampler.h"
#include "io/CheckedAudioReader.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kst
{

namespace
{

constexpr int64_t maxHeadFrames = 4000000;
constexpr int64_t readChunkFrames = 65536;
constexpr int minCorrelationFrames = 16;
constexpr int64_t correlationSegmentFrames = 32768; // the alignment's transforms are twice this

const char* const openFailed = "could not open one of the files";
const char* const noOverlap = "no aligned overlap";
const char* const readFailed = "could not read one of the files";
const char* const conversionFailed = "sample-rate conversion failed";

/** The test was cancelled: thrown from the reading and comparing loops, caught at the top. */
struct Cancelled
{
};

void throwIfCancelled (const std::atomic<bool>* cancel)
{
    if (cancel != nullptr && cancel->load (std::memory_order_acquire))
        throw Cancelled {};
}

int64_t roundHalfAway (double value)
{
    return (int64_t) std::llround (value);
}

double meanSquareDb (double sum, int64_t frames)
{
    return sum > 0.0 ? 10.0 * std::log10 (sum / (double) frames) : -200.0;
}

/** A read of one file failed: its reason, naming the file. */
struct ReadFailure
{
    juce::String reason;
};

/** The frames from `start` on (at most `maxFrames`, never past the reader's end), each the
    mean of all the file's channels. A failed or short read (missing audio is never taken for
    silence) throws ReadFailure, which ends the test. */
std::vector<float> readMono (CheckedAudioReader& reader, int64_t start, int64_t maxFrames)
{
    std::vector<float> mono;
    const int64_t length = reader.getLengthInSamples();
    const int channels = reader.getNumChannels();

    if (maxFrames < 1 || start < 0 || start >= length || channels < 1)
        return mono;

    const int64_t total = std::min (maxFrames, length - start);
    mono.reserve ((size_t) total);

    juce::AudioBuffer<float> buffer (channels, (int) std::min (total, readChunkFrames));

    for (int64_t done = 0; done < total;)
    {
        const int count = (int) std::min (readChunkFrames, total - done);
        buffer.clear();
        if (! reader.read (buffer.getArrayOfWritePointers(), channels, start + done, count))
            throw ReadFailure { reader.getError() };

        for (int i = 0; i < count; ++i)
        {
            double sum = 0.0;
            for (int ch = 0; ch < channels; ++ch)
                sum += buffer.getSample (ch, i);
            mono.push_back ((float) (sum / channels));
        }

        done += count;
    }

    return mono;
}

/** The real spectra (bins 0 .. S, interleaved re/im) of consecutive S-frame segments of
    `head`, each zero-padded to 2S frames. */
std::vector<float> segmentSpectra (const std::vector<float>& head, int64_t segment, const juce::dsp::FFT& fft)
{
    const auto size = (size_t) (2 * segment);
    const auto bins = (size_t) (2 * segment + 2);
    const auto count = (size_t) (((int64_t) head.size() + segment - 1) / segment);
    std::vector<float> spectra (count * bins);
    std::vector<float> work (2 * size);
    for (size_t i = 0; i < count; ++i)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        const size_t first = i * (size_t) segment;
        const size_t n = std::min ((size_t) segment, head.size() - first);
        std::copy_n (head.begin() + (std::ptrdiff_t) first, n, work.begin());
        fft.performRealOnlyForwardTransform (work.data(), true);
        std::copy_n (work.begin(), bins, spectra.begin() + (std::ptrdiff_t) (i * bins));
    }
    return spectra;
}

/** The lag m (in -(L-1) .. L-1) that maximises sum over n of a[n] x b[n + m], L being the
    longer head; 0 when the longer head is below 16 frames. Among equal values the first in the
    order 0, 1, ..., L-1, -(L-1), ..., -1 wins.

    The heads are cut into segments of S frames; the correlation of A's segment i with B's
    segment i + d, through one zero-padded transform pair of 2S points, covers the lags within
    S of d x S. Summing the products of every pair with the same d before the inverse transform
    gives the whole correlation with transforms of a fixed small size, so memory stays a small
    multiple of the heads. */
int64_t findOffset (const std::vector<float>& headA, const std::vector<float>& headB)
{
    const int64_t longest = (int64_t) std::max (headA.size(), headB.size());
    if (longest < minCorrelationFrames || headA.empty() || headB.empty())
        return 0;

    int order = 1;
    while ((int64_t { 1 } << order) < std::min<int64_t> (longest, correlationSegmentFrames))
        ++order;
    const int64_t segment = int64_t { 1 } << order;
    const juce::dsp::FFT fft (order + 1);

    const auto spectraA = segmentSpectra (headA, segment, fft);
    const auto spectraB = segmentSpectra (headB, segment, fft);
    const auto bins = (size_t) (2 * segment + 2);
    const auto countA = (int64_t) (spectraA.size() / bins);
    const auto countB = (int64_t) (spectraB.size() / bins);

    // correlation[m + longest - 1] for m in -(longest-1) .. longest-1.
    std::vector<float> correlation ((size_t) (2 * longest - 1), 0.0f);
    std::vector<double> sum (bins);
    std::vector<float> work ((size_t) (4 * segment));

    for (int64_t d = 1 - countA; d < countB; ++d)
    {
        std::fill (sum.begin(), sum.end(), 0.0);
        for (int64_t i = std::max<int64_t> (0, -d); i < countA && i + d < countB; ++i)
        {
            const float* fa = spectraA.data() + (size_t) i * bins;
            const float* fb = spectraB.data() + (size_t) (i + d) * bins;
            // conj(A) x B
            for (size_t k = 0; k < bins; k += 2)
            {
                sum[k] += (double) fa[k] * fb[k] + (double) fa[k + 1] * fb[k + 1];
                sum[k + 1] += (double) fa[k] * fb[k + 1] - (double) fa[k + 1] * fb[k];
            }
        }
        std::fill (work.begin(), work.end(), 0.0f);
        std::transform (sum.begin(), sum.end(), work.begin(), [] (double v) { return (float) v; });
        fft.performRealOnlyInverseTransform (work.data());

        // Index t of the circular result is lag r = t (t < S) or t - 2S (t > S) around d x S.
        for (int64_t t = 0; t < 2 * segment; ++t)
        {
            if (t == segment)
                continue;
            const int64_t m = d * segment + (t < segment ? t : t - 2 * segment);
            if (m > -longest && m < longest)
                correlation[(size_t) (m + longest - 1)] += work[(size_t) t];
        }
    }

    const auto at = [&] (int64_t m) { return correlation[(size_t) (m + longest - 1)]; };
    float best = -1e30f;
    int64_t bestLag = 0;
    for (int64_t m = 0; m < longest; ++m)
    {
        if (at (m) > best)
        {
            best = at (m);
            bestLag = m;
        }
    }
    for (int64_t m = 1 - longest; m < 0; ++m)
    {
        if (at (m) > best)
        {
            best = at (m);
            bestLag = m;
        }
    }
    return bestLag;
}

/** The two files' aligned heads, mono, A at B's rate. */
struct Heads
{
    std::vector<float> a;
    std::vector<float> b;
};

/** Reads the heads: at most alignSeconds (and 4000000 frames) of B, the same stretch of time of
    A, converted to B's rate when `convert` is set and the rates really differ. False when the
    conversion failed. */
bool readHeads (CheckedAudioReader& readerA, CheckedAudioReader& readerB, double rateA, double rateB,
                bool convert, const DiffOptions& options, const std::atomic<bool>* cancel, Heads& heads)
{
    const double wantedHead = options.alignSeconds * rateB;
    const int64_t headFrames = wantedHead > 0.0 ? (int64_t) std::min (wantedHead, (double) maxHeadFrames) : 0;
    heads.b = readMono (readerB, 0, headFrames);
    throwIfCancelled (cancel);
    const int64_t headFramesA = convert ? roundHalfAway ((double) headFrames * rateA / rateB) : headFrames;
    heads.a = readMono (readerA, 0, headFramesA);
    throwIfCancelled (cancel);

    if (! convert || std::abs (rateA - rateB) <= 0.5)
        return true;

    Resampler headConverter (rateA, rateB);
    const std::vector<double> input (heads.a.begin(), heads.a.end());
    std::vector<float> converted;
    headConverter.process (input.data(), input.size(), converted);

    if (! headConverter.isValid() || headConverter.getError().isNotEmpty())
        return false;

    heads.a = std::move (converted);
    return true;
}

/** The gain that matches B's level to A's over the aligned pairs of the two heads (1 when either
    is silent). */
double matchingGain (const Heads& heads, int64_t startA, int64_t startB)
{
    double sumA = 0.0, sumB = 0.0;
    for (int64_t k = 0; startA + k < (int64_t) heads.a.size() && startB + k < (int64_t) heads.b.size(); ++k)
    {
        const double a = heads.a[(size_t) (startA + k)];
        const double b = heads.b[(size_t) (startB + k)];
        sumA += a * a;
        sumB += b * b;
    }

    return sumA > 1e-20 && sumB > 1e-20 ? std::sqrt (sumA / sumB) : 1.0;
}

/** File A read on from a position and queued at B's rate, through a converter when the rates
    differ, so that the comparison takes as many frames as it needs. */
class QueuedA
{
public:
    QueuedA (CheckedAudioReader& readerToUse, double rateA, double rateB, bool convert, int64_t startAtRateB)
        : reader (readerToUse),
          secondFramesA ((int64_t) rateA),
          position (convert ? roundHalfAway ((double) startAtRateB * rateA / rateB) : startAtRateB)
    {
        if (convert)
            converter = std::make_unique<Resampler> (rateA, rateB);
    }

    bool isValid() const { return converter == nullptr || converter->isValid(); }

    int64_t queued() const { return (int64_t) (queue.size() - front); }
    float at (int64_t i) const { return queue[front + (size_t) i]; }
    void consume (int64_t frames) { front += (size_t) frames; }

    /** Reads until `want` frames are queued or A has no more. False when the conversion failed. */
    bool fill (int64_t want)
    {
        while (queued() < want)
        {
            // Drop compared samples before the queue grows.
            if (front > 0)
            {
                queue.erase (queue.begin(), queue.begin() + (std::ptrdiff_t) front);
                front = 0;
            }

            const auto piece = readMono (reader, position, converter != nullptr ? secondFramesA : want - queued());
            if (piece.empty())
            {
                // A has no more frames: the converter still holds its delay's worth of output,
                // which belongs to the overlap too.
                if (converter == nullptr || flushed)
                    return true;
                flushed = true;
                converter->flush (queue);
                if (converter->getError().isNotEmpty())
                    return false;
                continue;
            }

            position += (int64_t) piece.size();

            if (converter == nullptr)
            {
                queue.insert (queue.end(), piece.begin(), piece.end());
                continue;
            }

            const std::vector<double> input (piece.begin(), piece.end());
            converter->process (input.data(), input.size(), queue);
            if (converter->getError().isNotEmpty())
                return false;
        }
        return true;
    }

private:
    CheckedAudioReader& reader;
    const int64_t secondFramesA;
    int64_t position;
    std::unique_ptr<Resampler> converter;
    std::vector<float> queue;
    size_t front = 0;
    bool flushed = false;
};

/** The residual's running sums: the whole overlap, the current second and the peak. */
struct ResidualLevels
{
    explicit ResidualLevels (int64_t framesPerSecond)
        : secondFrames (framesPerSecond) {}

    void add (float residual, DiffResult& result)
    {
        const double square = (double) residual * (double) residual;
        totalSum += square;
        secondSum += square;
        ++secondCount;
        ++compared;
        peak = std::max (peak, std::abs (residual));

        if (secondCount == secondFrames)
        {
            result.perSecondDb.push_back ((float) meanSquareDb (secondSum, secondFrames));
            secondSum = 0.0;
            secondCount = 0;
        }
    }

    /** Writes the residual levels and the verdict into `result`. */
    void finish (const DiffOptions& options, DiffResult& result) const
    {
        // A final part-second counts when it holds more than a quarter second; its level is the
        // mean over the frames it holds.
        if (secondCount > secondFrames / 4)
            result.perSecondDb.push_back ((float) meanSquareDb (secondSum, secondCount));

        if (compared > 0)
            result.residualRmsDb = meanSquareDb (totalSum, compared);

        result.residualPeakDb = peak > 0.0f ? 20.0 * std::log10 ((double) peak) : -200.0;

        // Nothing compared (a first file so short that the converter delivered nothing) is no pass.
        result.nullPass = compared > 0 && result.residualRmsDb < options.nullThresholdDb;
        result.ok = true;
    }

    const int64_t secondFrames;
    int64_t compared = 0;
    double totalSum = 0.0, secondSum = 0.0;
    int64_t secondCount = 0;
    float peak = 0.0f;
};

/** Compares `overlap` frames of B from `startB` on against the queued A, one second at a time,
    B scaled by `gain`. False when A's conversion failed. */
bool compareOverlap (QueuedA& queuedA, CheckedAudioReader& readerB, int64_t startB, int64_t overlap, double gain,
                     const std::atomic<bool>* cancel, ResidualLevels& levels, DiffResult& result)
{
    int64_t positionB = startB;

    while (levels.compared < overlap)
    {
        throwIfCancelled (cancel);
        const int64_t want = std::min (levels.secondFrames, overlap - levels.compared);

        if (! queuedA.fill (want))
            return false;
        if (queuedA.queued() == 0)
            break; // A has no more frames

        const int64_t n = std::min (queuedA.queued(), want);
        const auto piecesB = readMono (readerB, positionB, n);
        const auto m = (int64_t) piecesB.size();
        if (m < 1)
            break;

        for (int64_t i = 0; i < m; ++i)
            levels.add (queuedA.at (i) - (float) ((double) piecesB[(size_t) i] * gain), result);

        queuedA.consume (m);
        positionB += m;
    }
    return true;
}

/** The test for two open readers; A is converted to rate B when `convert` is set. */
DiffResult runNull (CheckedAudioReader& readerA, CheckedAudioReader& readerB, double rateA, double rateB,
                    bool convert, const DiffOptions& options, const std::atomic<bool>* cancel)
{
    DiffResult result;
    result.resampled = convert;

    Heads heads;
    if (! readHeads (readerA, readerB, rateA, rateB, convert, options, cancel, heads))
    {
        result.error = conversionFailed;
        return result;
    }

    // Alignment.
    throwIfCancelled (cancel);
    result.offsetSamples = findOffset (heads.a, heads.b);

    // Lengths, A counted at B's rate.
    result.lengthB = readerB.getLengthInSamples();
    result.lengthA = convert ? roundHalfAway ((double) readerA.getLengthInSamples() * rateB / rateA)
                             : readerA.getLengthInSamples();
    const int64_t lengthDifference = std::abs (result.lengthB - result.lengthA);
    result.lengthsMatch = convert ? lengthDifference <= 2 : lengthDifference == 0;

    // Overlap, at B's rate.
    const int64_t startA = std::max (-result.offsetSamples, int64_t { 0 });
    const int64_t startB = std::max (result.offsetSamples, int64_t { 0 });
    const int64_t overlap = std::min (result.lengthA - startA, result.lengthB - startB);

    if (overlap < 1)
    {
        result.error = noOverlap;
        return result;
    }

    const double gain = options.gainMatch ? matchingGain (heads, startA, startB) : 1.0;
    if (options.gainMatch)
        result.gainDb = 20.0 * std::log10 (gain);

    // Streaming: one second of B at a time against a queue of A's samples at rate B.
    QueuedA queuedA (readerA, rateA, rateB, convert, startA);
    ResidualLevels levels ((int64_t) rateB);
    if (! queuedA.isValid() || ! compareOverlap (queuedA, readerB, startB, overlap, gain, cancel, levels, result))
    {
        result.error = conversionFailed;
        return result;
    }

    levels.finish (options, result);
    return result;
}

DiffResult openAndRun (const juce::File& fileA, const juce::File& fileB, const DiffOptions& options,
                       bool alwaysConvert, const std::atomic<bool>* cancel)
{
    CheckedAudioReader readerA, readerB;
    for (auto [reader, file] : { std::pair { &readerA, &fileA }, std::pair { &readerB, &fileB } })
    {
        if (! reader->open (*file))
        {
            DiffResult result;
            result.error = juce::String (openFailed) + ": " + reader->getError();
            return result;
        }
    }

    const double rateA = readerA.getSampleRate();
    const double rateB = readerB.getSampleRate();
    const bool convert = alwaysConvert || std::abs (rateA - rateB) > 0.5;
    try
    {
        return runNull (readerA, readerB, rateA, rateB, convert, options, cancel);
    }
    catch (const Cancelled&)
    {
        DiffResult result;
        result.resampled = convert;
        result.error = NullDiff::cancelledError;
        return result;
    }
    catch (const ReadFailure& failure)
    {
        // A comparison over audio that could not be read proves nothing: no figures at all.
        DiffResult result;
        result.resampled = convert;
        result.error = juce::String (readFailed) + ": " + failure.reason;
        return result;
    }
}

} // namespace

const char* const NullDiff::cancelledError = "cancelled";

DiffResult NullDiff::compare (const juce::File& fileA, const juce::File& fileB, DiffOptions options)
{
    return openAndRun (fileA, fileB, options, false, nullptr);
}

DiffResult NullDiff::compare (const juce::File& fileA, const juce::File& fileB, DiffOptions options,
                              const std::atomic<bool>& cancel)
{
    return openAndRun (fileA, fileB, options, false, &cancel);
}

DiffResult NullDiff::verifyDerivative (const juce::File& fileA, const juce::File& fileB, DiffOptions options)
{
    return openAndRun (fileA, fileB, options, true, nullptr);
}

} // namespace kst
