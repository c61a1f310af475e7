/*
 * Checks the SpectrumForensics analyzer against synthetic audio whose spectrum is known in
 * advance, then reads the measurements and the 31 spectrum bands that the harness's analyse writes
 * into a TrackRecord. The signals are white noise, pink noise, sines, silence, and brick-wall
 * noise made by an inverse FFT with a -100 dBFS floor added; pieces are faded and joined with
 * concat. The cases cover effective bandwidth and upsampling, lossy-source cliffs across analysis
 * segments, band levels, silence and very short input, channel mixing, the fallback for a bad
 * sample rate, and reuse of one analyzer.
 */
#include "analysis/analyzers/SpectrumForensics.h"
#include "dsp/Resampler.h"

#include "AnalyzerHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace kst
{
namespace
{

using test::analyse;
using test::TestAudio;
using test::valueOf;

// The first segment's 128 frames span 129 hops of 4096 samples, and the second segment's first
// frame starts at hop 128. A piece of `wholeSegment` frames fills every frame of the first
// segment (its tail also reaches into the second); a piece of `beforeSecondSegment` frames is
// over before the second segment begins.
constexpr size_t wholeSegment = 129 * 4096;
constexpr size_t beforeSecondSegment = 128 * 4096;

// Moves the samples in as the only channel, so the caller gives up its vector; the sample rate is
// stored as given.
TestAudio monoAudio (std::vector<float> samples, double sampleRate)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    audio.channels.push_back (std::move (samples));
    return audio;
}

/** Adds a noise floor at -100 dBFS peak, as the dither of a real master would have. Without it
    the empty part of the spectrum lies at the rounding noise of the transforms, so far down that
    the window's leakage from the content stays above it for hundreds of hertz. */
std::vector<float> withFloor (std::vector<float> samples, uint32_t seed)
{
    // The sum is taken sample by sample, so the floor is drawn at exactly the input's length.
    const auto floor = test::whiteNoise (samples.size(), seed, -100.0);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] += floor[i];
    return samples;
}

/** Gaussian noise with nothing at or above `cutoffHz` but a -100 dBFS floor, the noise peaking
    at -3 dBFS. The noise is one ideal brick-wall low-pass period of at most 65536 samples made by
    an inverse transform, repeated: a periodic signal joins itself without a click, and a small
    transform keeps the tests quick. */
std::vector<float> brickWallNoise (size_t numSamples, double sampleRate, double cutoffHz, uint32_t seed)
{
    // Finds the smallest power of two at or above numSamples, capped at 2^16: 60000 samples give
    // order 16 (32768 is too short), and 150000 samples also stop at 65536, so that period is
    // repeated.
    int order = 1;
    while ((size_t (1) << order) < numSamples && order < 16)
        ++order;
    const size_t size = size_t (1) << order;

    std::mt19937 rng (seed);
    std::normal_distribution<float> gauss (0.0f, 1.0f);
    // JUCE's real-only transforms work in place on 2 x size floats, with bin k's real part at 2k
    // and its imaginary part at 2k + 1; every bin left at zero is silent.
    std::vector<float> data (2 * size, 0.0f);
    // The highest bin strictly below the cutoff: for 16 kHz at 44.1 kHz with size 65536, 16000 /
    // 44100 x 65536 = 23777.3, whose ceiling 23778 minus 1 gives bin 23777 (about 15999.8 Hz). A
    // cutoff that lands exactly on a bin loses that bin too.
    const auto lastBin = static_cast<size_t> (std::ceil (cutoffHz / sampleRate * static_cast<double> (size))) - 1;
    // Starting at k = 1 leaves DC at zero, and stopping at size / 2 - 1 leaves the Nyquist bin
    // empty, whatever the cutoff.
    for (size_t k = 1; k <= std::min (lastBin, size / 2 - 1); ++k)
    {
        data[2 * k] = gauss (rng);
        data[2 * k + 1] = gauss (rng);
    }

    juce::dsp::FFT fft (order);
    // The time-domain period comes back in the first `size` floats; the second half of the buffer
    // is not read afterwards.
    fft.performRealOnlyInverseTransform (data.data());

    float peak = 0.0f;
    for (size_t i = 0; i < size; ++i)
        peak = std::max (peak, std::abs (data[i]));
    // The gain puts the period's peak at -3 dBFS; an all-zero period, with no bin below the
    // cutoff, gets gain 0 rather than a division by zero.
    const float gain = peak > 0.0f ? static_cast<float> (test::dbToGain (-3.0)) / peak : 0.0f;
    std::vector<float> out (numSamples);
    for (size_t i = 0; i < numSamples; ++i)
        out[i] = data[i % size] * gain;
    // The floor's seed is offset by 1000, so its noise is not the content's noise drawn again.
    return withFloor (std::move (out), seed + 1000);
}

/** Raised-cosine fades over the first and last `length` samples, so that pieces can be joined
    without a click spreading energy across the spectrum. */
std::vector<float> faded (std::vector<float> samples, size_t length = 2048)
{
    for (size_t i = 0; i < length && i < samples.size(); ++i)
    {
        // The gain rises from 0 at i = 0 towards 1 at i = length; with length 2048, i = 1024 gives
        // 0.5. The same gain is applied to the mirrored sample at the end, so a piece shorter than
        // 2 x length gets overlapping fades that multiply.
        const auto g = static_cast<float> (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * static_cast<double> (i) / static_cast<double> (length)));
        samples[i] *= g;
        samples[samples.size() - 1 - i] *= g;
    }
    return samples;
}

// Copies the parts end to end in list order, with no crossfade; the fades must already be in
// place.
std::vector<float> concat (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

//==============================================================================
// Effective bandwidth and upsampling

struct BandwidthCase
{
    const char* name;
    double sampleRate;
    double cutoffHz;     // content ends here; 0 for full-band white noise
    double expectSource; // 0 when no upsampling is suspected
    // Whether the 'suspected_lossy_source' flag should be set, independent of upsampling.
    bool expectLossy;
};

/** 1 - 4 |bw / h - 0.96| within 0.3..0.95 for a source rate of 2h. */
double expectedUpsampleConfidence (double bandwidth, double sourceRate)
{
    // Example: a bandwidth of 24500 Hz for a 48 kHz source gives 24500 / 24000 = 1.0208, 4 x
    // |1.0208 - 0.96| = 0.243, and so 0.757. At 21200 Hz for 44.1 kHz the raw value is 0.994, so
    // it is clamped to 0.95.
    return std::clamp (1.0 - 4.0 * std::abs (bandwidth / (sourceRate / 2.0) - 0.96), 0.3, 0.95);
}

TEST (SpectrumForensics, BandwidthAndUpsampling)
{
    const BandwidthCase cases[] = {
        { "white noise at 48 kHz reaches Nyquist", 48000.0, 0.0, 0.0, false },
        { "white noise at 96 kHz reaches Nyquist", 96000.0, 0.0, 0.0, false },
        { "96 kHz from 44.1 kHz material", 96000.0, 21000.0, 44100.0, false },
        { "96 kHz from 48 kHz material", 96000.0, 24500.0, 48000.0, false },
        { "192 kHz from 88.2 kHz material", 192000.0, 43000.0, 88200.0, false },
        { "96 kHz ending at 30 kHz matches no rate", 96000.0, 30000.0, 0.0, false },
        { "44.1 kHz low-passed at 11 kHz is never suspected", 44100.0, 11000.0, 0.0, false },
        { "48 kHz low-passed at 20 kHz: not upsampled, but a lossy-looking cliff", 48000.0, 20000.0, 0.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Two and a half seconds at each rate, e.g. 240000 samples at 96 kHz, so the brick-wall
        // period of 65536 samples repeats several times.
        const auto frames = static_cast<size_t> (2.5 * c.sampleRate);
        auto samples = c.cutoffHz > 0.0 ? brickWallNoise (frames, c.sampleRate, c.cutoffHz, 11)
                                        : test::whiteNoise (frames, 11, -3.0);
        SpectrumForensics analyzer;
        const auto record = analyse (analyzer, monoAudio (std::move (samples), c.sampleRate));

        // The window's leakage carries the content a little past the cutoff, never below it.
        const double bandwidth = valueOf (record, "effective_bandwidth_hz");
        if (c.cutoffHz > 0.0)
        {
            // The bounds allow 1.5 % above the cutoff: 21000 Hz may read up to 21315 Hz.
            EXPECT_GE (bandwidth, c.cutoffHz);
            EXPECT_LE (bandwidth, c.cutoffHz * 1.015);
        }
        else
        {
            // Full-band noise must read exactly half the sample rate, not a value near it.
            EXPECT_EQ (bandwidth, c.sampleRate / 2.0);
        }
        // The unit is read through the pointer, so the id's presence is asserted first.
        ASSERT_NE (record.find ("effective_bandwidth_hz"), nullptr);
        EXPECT_EQ (record.find ("effective_bandwidth_hz")->unit, "Hz");

        const bool upsampled = c.expectSource > 0.0;
        EXPECT_EQ (valueOf (record, "suspected_upsample"), upsampled ? 1.0 : 0.0);
        if (upsampled)
        {
            // The source rate must match the standard rate exactly, and the confidence must follow
            // the formula above to 1e-9.
            EXPECT_EQ (valueOf (record, "inferred_source_rate"), c.expectSource);
            EXPECT_NEAR (valueOf (record, "upsample_confidence"), expectedUpsampleConfidence (bandwidth, c.expectSource), 1e-9);
        }
        else
        {
            // Without suspected upsampling these two ids are left out of the record altogether,
            // not written as zero.
            EXPECT_EQ (record.find ("inferred_source_rate"), nullptr);
            EXPECT_EQ (record.find ("upsample_confidence"), nullptr);
        }
        EXPECT_EQ (valueOf (record, "suspected_lossy_source"), c.expectLossy ? 1.0 : 0.0);
    }
}

TEST (SpectrumForensics, UpsampleConfidenceIsCapped)
{
    // Content to 21 kHz at 96 kHz measures about 21.2 kHz, just below 44.1 kHz's half rate:
    // 1 - 4 |bw / 22050 - 0.96| is above 0.95, so the confidence is capped there.
    SpectrumForensics analyzer;
    // 200000 samples at 96 kHz give about 2.1 s, enough frames for a stable measurement.
    const auto record = analyse (analyzer, monoAudio (brickWallNoise (200000, 96000.0, 21000.0, 12), 96000.0));
    EXPECT_EQ (valueOf (record, "inferred_source_rate"), 44100.0);
    EXPECT_EQ (valueOf (record, "upsample_confidence"), 0.95);
}

TEST (SpectrumForensics, ResampledFrom44100To96000IsFlagged)
{
    // Unlike the brick-wall cases, the roll-off comes from a real resampler: 2.5 s at 44.1 kHz is
    // 110250 samples, which grow to about 240000 at 96 kHz.
    const auto source = test::whiteNoise (static_cast<size_t> (2.5 * 44100.0), 5, -3.0);
    std::vector<double> input (source.begin(), source.end());
    Resampler resampler (44100.0, 96000.0);
    ASSERT_TRUE (resampler.isValid());
    std::vector<float> upsampled;
    // The Resampler takes doubles and fills a float vector; the floor is added afterwards, as
    // withFloor's comment explains.
    resampler.process (input.data(), input.size(), upsampled);
    upsampled = withFloor (std::move (upsampled), 6);
    // Guards against an empty or truncated output before the spectrum is judged.
    ASSERT_GT (upsampled.size(), size_t (100000));

    SpectrumForensics analyzer;
    const auto record = analyse (analyzer, monoAudio (std::move (upsampled), 96000.0));

    const double bandwidth = valueOf (record, "effective_bandwidth_hz");
    EXPECT_GT (bandwidth, 19000.0);
    // The window is wide because the resampler's filter starts rolling off before 22050 Hz, so the
    // exact edge is not fixed.
    EXPECT_LT (bandwidth, 22600.0);
    EXPECT_EQ (valueOf (record, "suspected_upsample"), 1.0);
    EXPECT_EQ (valueOf (record, "inferred_source_rate"), 44100.0);
    EXPECT_GE (valueOf (record, "upsample_confidence"), 0.3);
    EXPECT_LE (valueOf (record, "upsample_confidence"), 0.95);
}

//==============================================================================
// Lossy source

struct Piece
{
    double cutoffHz; // 0: full-band white noise; -1: silence
    size_t frames;
};

struct LossyCase
{
    const char* name;
    std::vector<Piece> pieces;
    bool expectLossy;
    double realCutoff; // Hz; the 500 Hz drop is found from its start, so up to 600 Hz lower
    // The exact lossy_confidence expected; 0.5 with one segment carrying a cliff, 0.6 with two.
    double expectConfidence;
};

TEST (SpectrumForensics, LossySourceCliff)
{
    constexpr double rate = 44100.0;
    // 150000 samples (about 3.4 s) lie wholly inside the first segment of 129 x 4096 = 528384
    // samples.
    constexpr size_t shortPiece = 150000;
    const LossyCase cases[] = {
        { "brick wall at 16 kHz", { { 16000.0, shortPiece } }, true, 16000.0, 0.5 },
        { "brick wall at 19 kHz", { { 19000.0, shortPiece } }, true, 19000.0, 0.5 },
        { "full-band noise", { { 0.0, shortPiece } }, false, 0.0, 0.0 },
        { "cutoff below the scanned range", { { 14000.0, shortPiece } }, false, 0.0, 0.0 },
        { "two loud segments at 16 kHz", { { 16000.0, wholeSegment }, { 16000.0, shortPiece } }, true, 16000.0, 0.6 },
        { "a silent segment takes no part", { { 16000.0, beforeSecondSegment }, { -1.0, shortPiece } }, true, 16000.0, 0.5 },
        { "cliffs within 600 Hz of each other average", { { 16000.0, wholeSegment }, { 16400.0, shortPiece } }, true, 16200.0, 0.6 },
        { "second segment's cliff too far from the first", { { 16000.0, wholeSegment }, { 19000.0, shortPiece } }, false, 0.0, 0.0 },
        { "second segment without a cliff", { { 16000.0, wholeSegment }, { 0.0, shortPiece } }, false, 0.0, 0.0 },
    };

    // Incremented before each piece, so no two pieces, and no two cases, share noise.
    uint32_t seed = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> samples;
        for (const auto& piece : c.pieces)
        {
            std::vector<float> part;
            // cutoffHz picks the kind of piece: negative gives silence, zero gives full-band noise
            // at -3 dBFS, and anything else gives brick-wall noise at that cutoff.
            if (piece.cutoffHz < 0.0)
                part = test::silence (piece.frames);
            else if (piece.cutoffHz == 0.0)
                part = test::whiteNoise (piece.frames, ++seed, -3.0);
            else
                part = brickWallNoise (piece.frames, rate, piece.cutoffHz, ++seed);
            // Every piece is faded before joining, so the joins add no broadband click that would
            // fill in the cliff.
            samples = concat ({ samples, faded (std::move (part)) });
        }

        SpectrumForensics analyzer;
        const auto record = analyse (analyzer, monoAudio (std::move (samples), rate));

        EXPECT_EQ (valueOf (record, "suspected_lossy_source"), c.expectLossy ? 1.0 : 0.0);
        if (c.expectLossy)
        {
            // The reported cutoff may sit up to 600 Hz below the true one but never above it; two
            // cliffs averaged are compared against their mean.
            EXPECT_GE (valueOf (record, "lossy_cutoff_hz"), c.realCutoff - 600.0);
            EXPECT_LE (valueOf (record, "lossy_cutoff_hz"), c.realCutoff);
            EXPECT_NEAR (valueOf (record, "lossy_confidence"), c.expectConfidence, 1e-9);
            ASSERT_NE (record.find ("lossy_cutoff_hz"), nullptr);
            EXPECT_EQ (record.find ("lossy_cutoff_hz")->unit, "Hz");
        }
        else
        {
            EXPECT_EQ (record.find ("lossy_cutoff_hz"), nullptr);
            EXPECT_EQ (record.find ("lossy_confidence"), nullptr);
        }
        // At 44.1 kHz none of these cutoffs should look like upsampling.
        EXPECT_EQ (valueOf (record, "suspected_upsample"), 0.0);
    }
}

//==============================================================================
// Band levels

TEST (SpectrumForensics, WhiteNoiseBandsAreFlat)
{
    SpectrumForensics analyzer;
    const auto record = analyse (analyzer, monoAudio (test::whiteNoise (5 * 48000, 3, -3.0), 48000.0));
    // There are always 31 bands, whatever the sample rate.
    ASSERT_EQ (record.spectrumBands.size(), size_t (31));
    for (size_t n = 10; n < 31; ++n) // 200 Hz and up: enough bins per band to average out
    {
        SCOPED_TRACE (n);
        EXPECT_NEAR (record.spectrumBands[n], 0.0, 1.0);
    }
}

// A band whose lower edge lies at or above half the sample rate holds no audio at all: it
// reads the floor of -60, never a copy of the highest bin. Below that, white noise is flat.
TEST (SpectrumForensics, BandsAboveHalfTheSampleRateReadTheFloor)
{
    for (const double rate : { 22050.0, 32000.0, 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        SpectrumForensics analyzer;
        const auto record = analyse (analyzer, monoAudio (test::whiteNoise (static_cast<size_t> (3 * rate), 5, -3.0), rate));
        ASSERT_EQ (record.spectrumBands.size(), size_t (31));
        int emptyBands = 0;
        for (size_t n = 10; n < 31; ++n)
        {
            SCOPED_TRACE (n);
            // Lower edge = centre / 2^(1/6), with the centre at 20 x 10^(n/10). At 32 kHz, band 30
            // (centre 20 kHz) starts at 17818 Hz, above the 16 kHz limit, while band 29 starts at
            // 14154 Hz and still holds audio.
            const double lowerEdge = 20.0 * std::pow (10.0, static_cast<double> (n) / 10.0) / std::pow (2.0, 1.0 / 6.0);
            if (lowerEdge >= rate / 2.0)
            {
                // Exactly the -60 floor, so a band copied from the highest bin would fail here.
                EXPECT_EQ (record.spectrumBands[n], -60.0f);
                ++emptyBands;
            }
            else
            {
                // A wider tolerance than in the flat-band test, since these files are shorter.
                EXPECT_NEAR (record.spectrumBands[n], 0.0, 1.5);
            }
        }
        // 22.05 kHz: 12.5, 16 and 20 kHz; 32 kHz: 20 kHz; 44.1 and 48 kHz: none.
        EXPECT_EQ (emptyBands, rate < 30000.0 ? 3 : rate < 40000.0 ? 1
                                                                   : 0);
    }
}

TEST (SpectrumForensics, PinkNoiseBandsFallAboutOneDbPerBand)
{
    SpectrumForensics analyzer;
    const auto record = analyse (analyzer, monoAudio (test::pinkNoise (10 * 48000, 9), 48000.0));
    const auto& bands = record.spectrumBands;
    ASSERT_EQ (bands.size(), size_t (31));

    // Least-squares slope over 200 Hz .. 12.6 kHz: -3 dB per octave is -1 dB per third octave.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (int n = 10; n <= 28; ++n)
    {
        const double y = bands[static_cast<size_t> (n)];
        sx += n;
        sy += y;
        sxx += n * n;
        sxy += n * y;
        ++count;
    }
    // The ordinary least-squares slope of level against band index over the 19 bands from 10 to
    // 28.
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    EXPECT_NEAR (slope, -1.0, 0.3);
    // Level differences checked directly, so that one stray band cannot fake the slope: 10 bands
    // apart should differ by about 10 dB, so more than 6 is required, and 8 bands by about 8 dB,
    // so more than 5.
    EXPECT_GT (bands[10], bands[20] + 6.0);
    EXPECT_GT (bands[20], bands[28] + 5.0);
}

TEST (SpectrumForensics, ToneLandsInItsBand)
{
    struct ToneCase
    {
        double frequency;
        size_t band;
    };
    // Band n is centred on 20 x 10^(n/10) Hz: 1000 Hz gives 10^(n/10) = 50, so n = 16.99, which is
    // band 17; 5000 Hz gives n = 23.98, which is band 24.
    const ToneCase cases[] = { { 100.0, 7 }, { 1000.0, 17 }, { 5000.0, 24 }, { 10000.0, 27 }, { 20000.0, 30 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        SpectrumForensics analyzer;
        const auto record = analyse (analyzer, monoAudio (test::sine (c.frequency, 48000.0, 48000, -6.0), 48000.0));
        const auto& bands = record.spectrumBands;
        ASSERT_EQ (bands.size(), size_t (31));
        // max_element returns the first of equal maxima, so a tie resolves to the lower band.
        const auto loudest = static_cast<size_t> (std::max_element (bands.begin(), bands.end()) - bands.begin());
        EXPECT_EQ (loudest, c.band);
    }
}

//==============================================================================
// Silence, short files and channels

TEST (SpectrumForensics, SilenceHasNoBandwidthAndFlatBands)
{
    SpectrumForensics analyzer;
    const auto record = analyse (analyzer, monoAudio (test::silence (3 * 44100), 44100.0));
    EXPECT_EQ (valueOf (record, "effective_bandwidth_hz"), 0.0);
    EXPECT_EQ (valueOf (record, "suspected_upsample"), 0.0);
    EXPECT_EQ (valueOf (record, "suspected_lossy_source"), 0.0);
    // With nothing in the spectrum, every band reads the -60 floor.
    EXPECT_EQ (record.spectrumBands, std::vector<float> (31, -60.0f));

    // The measurements come in their fixed order.
    ASSERT_EQ (record.measurements.size(), size_t (3));
    EXPECT_EQ (record.measurements[0].id, "effective_bandwidth_hz");
    EXPECT_EQ (record.measurements[1].id, "suspected_upsample");
    EXPECT_EQ (record.measurements[2].id, "suspected_lossy_source");
}

TEST (SpectrumForensics, NeedsOneFullFrame)
{
    // 8192 samples is the length of one full frame here, so one sample fewer can fill no frame.
    const auto noise = test::whiteNoise (8192, 4, -3.0);
    {
        SCOPED_TRACE ("8191 frames: nothing written");
        SpectrumForensics analyzer;
        analyzer.prepare (48000.0, 1);
        test::feedBlocks (analyzer, monoAudio (std::vector<float> (noise.begin(), noise.end() - 1), 48000.0), 1000);
        TrackRecord record;
        // Seeded bands show that finalise leaves the record untouched, existing bands included,
        // when no frame was analysed.
        record.spectrumBands = { 1.0f, 2.0f };
        analyzer.finalise (record);
        EXPECT_TRUE (record.measurements.empty());
        EXPECT_EQ (record.spectrumBands, (std::vector<float> { 1.0f, 2.0f }));
    }
    {
        SCOPED_TRACE ("8192 frames: one frame, every id");
        SpectrumForensics analyzer;
        // At exactly one frame every fixed id is written, along with the full set of bands.
        const auto record = analyse (analyzer, monoAudio (noise, 48000.0));
        EXPECT_NE (record.find ("effective_bandwidth_hz"), nullptr);
        EXPECT_NE (record.find ("suspected_upsample"), nullptr);
        EXPECT_NE (record.find ("suspected_lossy_source"), nullptr);
        EXPECT_EQ (record.spectrumBands.size(), size_t (31));
    }
}

TEST (SpectrumForensics, MonoMixOfTheSharedChannels)
{
    constexpr double rate = 44100.0;
    const auto left = brickWallNoise (100000, rate, 16000.0, 21);
    // A different seed gives the right channel other noise with the same 16 kHz cutoff.
    const auto right = brickWallNoise (100000, rate, 16000.0, 22);

    SpectrumForensics monoAnalyzer;
    const auto mono = analyse (monoAnalyzer, monoAudio (left, rate));
    // The mono run on the left channel alone is the reference for every stereo case below.
    EXPECT_EQ (valueOf (mono, "suspected_lossy_source"), 1.0);

    {
        SCOPED_TRACE ("identical channels give the mono result");
        TestAudio stereo = monoAudio (left, rate);
        stereo.channels.push_back (left);
        SpectrumForensics analyzer;
        const auto record = analyse (analyzer, stereo);
        EXPECT_EQ (record.measurements.size(), mono.measurements.size());
        for (const auto& m : mono.measurements)
            EXPECT_EQ (valueOf (record, m.id.toRawUTF8()), m.value) << m.id;
        EXPECT_EQ (record.spectrumBands, mono.spectrumBands);
    }
    {
        SCOPED_TRACE ("opposite channels cancel to silence");
        TestAudio stereo = monoAudio (left, rate);
        // The negated copy sums with the left channel to zero, so the mix must read as silence: no
        // bandwidth and floor bands.
        auto inverted = left;
        for (auto& x : inverted)
            x = -x;
        stereo.channels.push_back (inverted);
        SpectrumForensics analyzer;
        const auto record = analyse (analyzer, stereo);
        EXPECT_EQ (valueOf (record, "effective_bandwidth_hz"), 0.0);
        EXPECT_EQ (record.spectrumBands, std::vector<float> (31, -60.0f));
    }
    {
        SCOPED_TRACE ("a mono analyzer uses only the first channel of a stereo block");
        TestAudio stereo = monoAudio (left, rate);
        // Loud full-band noise on the right would push the bandwidth to Nyquist if it took any
        // part in the mix.
        stereo.channels.push_back (test::whiteNoise (100000, 23, 0.0));
        SpectrumForensics analyzer;
        // Prepared for one channel, then fed two-channel blocks.
        analyzer.prepare (rate, 1);
        test::feedBlocks (analyzer, stereo, 65536);
        TrackRecord record;
        analyzer.finalise (record);
        EXPECT_EQ (valueOf (record, "effective_bandwidth_hz"), valueOf (mono, "effective_bandwidth_hz"));
        EXPECT_EQ (record.spectrumBands, mono.spectrumBands);
    }
    {
        SCOPED_TRACE ("a stereo analyzer given a mono block mixes the one channel it has");
        SpectrumForensics analyzer;
        // Prepared for two channels, then fed a one-channel block.
        analyzer.prepare (rate, 2);
        test::feedBlocks (analyzer, monoAudio (left, rate), 65536);
        TrackRecord record;
        analyzer.finalise (record);
        EXPECT_EQ (record.spectrumBands, mono.spectrumBands);
    }
    {
        SCOPED_TRACE ("a different right channel changes the mix");
        TestAudio stereo = monoAudio (left, rate);
        stereo.channels.push_back (right);
        SpectrumForensics analyzer;
        const auto record = analyse (analyzer, stereo);
        EXPECT_NE (record.spectrumBands, mono.spectrumBands);
        // The mix differs from the left channel alone, but both channels share the cutoff, so the
        // cliff is still found.
        EXPECT_EQ (valueOf (record, "suspected_lossy_source"), 1.0);
    }
}

TEST (SpectrumForensics, RateNotAboveZeroCountsAs48000)
{
    SpectrumForensics analyzer;
    // Rate 0 must behave like 48 kHz; the signal below is made at 48 kHz, so a 12 kHz cutoff
    // should read within 1.5 % above 12000 Hz.
    analyzer.prepare (0.0, 1);
    test::feedBlocks (analyzer, monoAudio (brickWallNoise (60000, 48000.0, 12000.0, 31), 48000.0), 65536);
    TrackRecord record;
    analyzer.finalise (record);
    const double bandwidth = valueOf (record, "effective_bandwidth_hz");
    EXPECT_GE (bandwidth, 12000.0);
    EXPECT_LE (bandwidth, 12000.0 * 1.015);
}

TEST (SpectrumForensics, PrepareStartsAfresh)
{
    SpectrumForensics analyzer;
    const auto first = analyse (analyzer, monoAudio (brickWallNoise (100000, 44100.0, 16000.0, 41), 44100.0));
    // The same analyzer runs again; the silent run must show nothing left over from the first,
    // neither bandwidth nor bands.
    const auto silent = analyse (analyzer, monoAudio (test::silence (100000), 44100.0));
    EXPECT_EQ (valueOf (first, "suspected_lossy_source"), 1.0);
    EXPECT_EQ (valueOf (silent, "effective_bandwidth_hz"), 0.0);
    EXPECT_EQ (silent.spectrumBands, std::vector<float> (31, -60.0f));
}

} // namespace
} // namespace kst
