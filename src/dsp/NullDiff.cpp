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

/** Frames [start, start + frames) of every channel into `buffer` (resized to hold them; at
    most readChunkFrames). A failed or short read throws ReadFailure, as in readMono(). */
void readChannels (CheckedAudioReader& reader, int64_t start, int frames, juce::AudioBuffer<float>& buffer)
{
    jassert (frames >= 0 && frames <= readChunkFrames);
    buffer.setSize (reader.getNumChannels(), frames, false, false, true);
    if (frames > 0 && ! reader.read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, frames))
        throw ReadFailure { reader.getError() };
}

/** How the two files' channels are compared: pair k is A's channel a[k] against B's channel
    b[k], where -1 stands for a channel the file does not have (compared as silence). */
struct ChannelPairs
{
    std::vector<int> a, b;
};

/** A mono file is compared against every channel of the other. Otherwise channel k of A is
    compared against channel k of B; a channel that only one file has is compared against
    silence, so any sound in it shows in the residual (a silent extra channel nulls). */
ChannelPairs pairChannels (int channelsA, int channelsB)
{
    ChannelPairs pairs;
    const int count = std::max (channelsA, channelsB);
    for (int k = 0; k < count; ++k)
    {
        pairs.a.push_back (channelsA == 1 ? 0 : (k < channelsA ? k : -1));
        pairs.b.push_back (channelsB == 1 ? 0 : (k < channelsB ? k : -1));
    }
    return pairs;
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

/** File A read on from a position and queued at B's rate, channel by channel, each channel
    through a converter of its own when the rates differ, so that the comparison takes as many
    frames as it needs. */
class QueuedA
{
public:
    QueuedA (CheckedAudioReader& readerToUse, double rateA, double rateB, bool convert, int64_t startAtRateB)
        : reader (readerToUse),
          // With conversion, about readChunkFrames of output per read, however far apart the
          // rates are, so that the queue stays small.
          convertedReadFrames (std::clamp<int64_t> (roundHalfAway ((double) readChunkFrames * rateA / rateB), 1, readChunkFrames)),
          position (convert ? roundHalfAway ((double) startAtRateB * rateA / rateB) : startAtRateB),
          queues ((size_t) readerToUse.getNumChannels())
    {
        if (convert)
            for (size_t ch = 0; ch < queues.size(); ++ch)
                converters.push_back (std::make_unique<Resampler> (rateA, rateB));
    }

    bool isValid() const
    {
        return std::all_of (converters.begin(), converters.end(), [] (const auto& c) { return c->isValid(); });
    }

    int64_t queued() const
    {
        // Every channel's converter has had the same input, so the channels hold the same count.
        size_t least = queues.front().size();
        for (const auto& queue : queues)
            least = std::min (least, queue.size());
        return (int64_t) (least - front);
    }

    /** The queued samples of A's channel `ch`, from the first one not yet compared. */
    const float* channel (int ch) const { return queues[(size_t) ch].data() + front; }

    void consume (int64_t frames) { front += (size_t) frames; }

    /** Reads until `want` frames are queued (at most readChunkFrames) or A has no more. False
        when the conversion failed. */
    bool fill (int64_t want)
    {
        while (queued() < want)
        {
            // Drop compared samples before the queues grow.
            if (front > 0)
            {
                for (auto& queue : queues)
                    queue.erase (queue.begin(), queue.begin() + (std::ptrdiff_t) front);
                front = 0;
            }

            const int64_t left = reader.getLengthInSamples() - position;
            const int64_t frames = std::min (converters.empty() ? want - queued() : convertedReadFrames, left);
            if (frames < 1)
            {
                // A has no more frames: the converters still hold their delay's worth of output,
                // which belongs to the overlap too.
                if (converters.empty() || flushed)
                    return true;
                flushed = true;
                for (size_t ch = 0; ch < queues.size(); ++ch)
                {
                    converters[ch]->flush (queues[ch]);
                    if (converters[ch]->getError().isNotEmpty())
                        return false;
                }
                continue;
            }

            readChannels (reader, position, (int) frames, buffer);
            position += frames;

            for (size_t ch = 0; ch < queues.size(); ++ch)
            {
                const float* samples = buffer.getReadPointer ((int) ch);
                auto& queue = queues[ch];
                if (converters.empty())
                {
                    queue.insert (queue.end(), samples, samples + frames);
                    continue;
                }

                input.assign (samples, samples + frames);
                converters[ch]->process (input.data(), input.size(), queue);
                if (converters[ch]->getError().isNotEmpty())
                    return false;
            }
        }
        return true;
    }

private:
    CheckedAudioReader& reader;
    const int64_t convertedReadFrames;
    int64_t position;
    std::vector<std::unique_ptr<Resampler>> converters;
    std::vector<std::vector<float>> queues;
    juce::AudioBuffer<float> buffer;
    std::vector<double> input;
    size_t front = 0;
    bool flushed = false;
};

/** The residual's running sums for every compared pair of channels: the whole overlap, the
    current second and the peak. Every figure is the worst channel's. */
struct ResidualLevels
{
    ResidualLevels (int64_t framesPerSecond, size_t channels)
        : secondFrames (framesPerSecond), totalSums (channels, 0.0), secondSums (channels, 0.0) {}

    /** Adds `frames` residuals a - (b x gain) of every channel pair: a[ch] and b[ch] each point
        to `frames` samples. */
    void add (const std::vector<const float*>& a, const std::vector<const float*>& b, int64_t frames, double gain,
              DiffResult& result)
    {
        for (int64_t done = 0; done < frames;)
        {
            const int64_t n = std::min (frames - done, secondFrames - secondCount);
            for (size_t ch = 0; ch < a.size(); ++ch)
            {
                const float* sa = a[ch] + done;
                const float* sb = b[ch] + done;
                double sum = 0.0;
                float channelPeak = peak;
                for (int64_t i = 0; i < n; ++i)
                {
                    const float residual = sa[i] - (float) ((double) sb[i] * gain);
                    sum += (double) residual * (double) residual;
                    channelPeak = std::max (channelPeak, std::abs (residual));
                }
                totalSums[ch] += sum;
                secondSums[ch] += sum;
                peak = channelPeak;
            }

            secondCount += n;
            compared += n;
            done += n;

            if (secondCount == secondFrames)
            {
                result.perSecondDb.push_back ((float) meanSquareDb (worst (secondSums), secondFrames));
                std::fill (secondSums.begin(), secondSums.end(), 0.0);
                secondCount = 0;
            }
        }
    }

    /** Writes the residual levels and the verdict into `result`. */
    void finish (const DiffOptions& options, DiffResult& result) const
    {
        // A final part-second counts when it holds more than a quarter second; its level is the
        // mean over the frames it holds.
        if (secondCount > secondFrames / 4)
            result.perSecondDb.push_back ((float) meanSquareDb (worst (secondSums), secondCount));

        if (compared > 0)
            result.residualRmsDb = meanSquareDb (worst (totalSums), compared);

        result.residualPeakDb = peak > 0.0f ? 20.0 * std::log10 ((double) peak) : -200.0;

        // Nothing compared (a first file so short that the converter delivered nothing) is no pass.
        result.nullPass = compared > 0 && result.residualRmsDb < options.nullThresholdDb;
        result.ok = true;
    }

    static double worst (const std::vector<double>& sums) { return *std::max_element (sums.begin(), sums.end()); }

    const int64_t secondFrames;
    int64_t compared = 0;
    std::vector<double> totalSums, secondSums;
    int64_t secondCount = 0;
    float peak = 0.0f;
};

/** Compares `overlap` frames of B from `startB` on against the queued A, channel pair by channel
    pair, a block at a time, B scaled by `gain`. False when A's conversion failed. */
bool compareOverlap (QueuedA& queuedA, CheckedAudioReader& readerB, const ChannelPairs& pairs, int64_t startB,
                     int64_t overlap, double gain, const std::atomic<bool>* cancel, ResidualLevels& levels,
                     DiffResult& result)
{
    int64_t positionB = startB;
    juce::AudioBuffer<float> bufferB;
    const std::vector<float> silence ((size_t) readChunkFrames, 0.0f);
    std::vector<const float*> a (pairs.a.size()), b (pairs.b.size());

    while (levels.compared < overlap)
    {
        throwIfCancelled (cancel);
        const int64_t want = std::min (readChunkFrames, overlap - levels.compared);

        if (! queuedA.fill (want))
            return false;
        if (queuedA.queued() == 0)
            break; // A has no more frames

        // Within the overlap B has every frame asked for.
        const int64_t n = std::min ({ queuedA.queued(), want, readerB.getLengthInSamples() - positionB });
        if (n < 1)
            break;
        readChannels (readerB, positionB, (int) n, bufferB);

        for (size_t k = 0; k < pairs.a.size(); ++k)
        {
            a[k] = pairs.a[k] >= 0 ? queuedA.channel (pairs.a[k]) : silence.data();
            b[k] = pairs.b[k] >= 0 ? bufferB.getReadPointer (pairs.b[k]) : silence.data();
        }
        levels.add (a, b, n, gain, result);

        queuedA.consume (n);
        positionB += n;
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

    // Streaming: a block of B at a time against a queue of A's samples at rate B, channel by
    // channel, so that every channel must null on its own.
    const auto pairs = pairChannels (readerA.getNumChannels(), readerB.getNumChannels());
    QueuedA queuedA (readerA, rateA, rateB, convert, startA);
    ResidualLevels levels ((int64_t) rateB, pairs.a.size());
    if (! queuedA.isValid()
        || ! compareOverlap (queuedA, readerB, pairs, startB, overlap, gain, cancel, levels, result))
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
