#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace kst
{

/** Settings of one null/difference test. */
struct DiffOptions
{
    /** Scale the second file to the first file's level (measured over the aligned heads)
        before subtracting. */
    bool gainMatch = false;

    /** The residual RMS in dBFS below which the test passes. */
    double nullThresholdDb = -90.0;

    /** Length in seconds of the heads used for alignment and level matching (at most
        4000000 frames are used; a value not above 0 reads no head, so the offset is 0). */
    double alignSeconds = 30.0;
};

/** Outcome of one null/difference test. Levels are dBFS of the residual of the channel that
    differs most (see NullDiff), so that a pass means that every channel nulls. */
struct DiffResult
{
    /** The comparison was made. */
    bool ok = false;

    /** Why not, when `ok` is false; empty otherwise. */
    juce::String error;

    /** Alignment offset in frames at the second file's rate: positive when B's audio starts
        later than A's (frame offsetSamples + i of B lines up with frame i of A). */
    int64_t offsetSamples = 0;

    /** Gain applied to B in dB; 0 when levels are not matched. */
    double gainDb = 0.0;

    /** RMS of the residual of the worst channel; -240 when nothing was compared, -200 for a
        residual of exact zeros. */
    double residualRmsDb = -240.0;

    /** Peak of the residual, the largest of any channel; -240 before a comparison, -200 for a
        zero residual (and when no frame could be compared). */
    double residualPeakDb = -240.0;

    /** Residual level of each second of the compared overlap, in order: the level of the
        channel that differs most in that second (-200 for a silent second). A final
        part-second counts when it holds more than a quarter second. */
    std::vector<float> perSecondDb;

    /** The lengths agree: exactly, or within 2 frames when A was converted. */
    bool lengthsMatch = false;

    /** A's length in frames, counted at B's rate. */
    int64_t lengthA = 0;

    /** B's length in frames. */
    int64_t lengthB = 0;

    /** A was passed through the sample-rate converter. */
    bool resampled = false;

    /** `residualRmsDb` is below the threshold, so every channel nulls (never when no frame
        could be compared). */
    bool nullPass = false;
};

/** The null test: compares two audio files sample by sample.

    The offset between the files is found by cross-correlating the mono mixes (the mean of the
    channels) of their heads, and B is optionally level-matched to A over the same mixes. The
    first file (A, the reference) is converted to the second file's (B, the file under test)
    rate when the rates differ, and the residual A - B is measured over the aligned overlap
    channel by channel, streamed a block at a time: channel k of A against channel k of B, a
    mono file's one channel against every channel of the other. A channel that only one file
    has is compared against silence (so any sound in it shows as residual; a silent extra
    channel nulls). Every level is the worst channel's: overall, in each second and at the
    peak. Memory is bounded by the heads (at most 4000000 frames each, plus for the alignment their segment
    spectra and the correlation, about three times the heads) and a block of every channel,
    never by the files' length.

    When A is converted, the converter is flushed at A's end, so the whole overlap is compared.
    Every read goes through CheckedAudioReader: a file that ends before its declared length or
    fails to decode ends the test with `ok` false, never compares as silence.

    Stateless; safe to call from any thread, several tests at once. */
class NullDiff
{
public:
    /** Compares `fileA` (reference) with `fileB` (under test). A is converted to B's rate when
        the two rates differ by more than 0.5 Hz.

        Failures (`ok` false): "could not open one of the files" when either file does not open
        as audio, followed by ": " and the reason, which names the file; "could not read one of
        the files" likewise when a read fails or comes back short (every figure then stays at
        its initial value); "no aligned overlap" when the offset leaves no common frames
        (offset, lengths and lengthsMatch are filled in); "sample-rate conversion failed" when
        the converter cannot be made for the two rates or fails while converting. */
    static DiffResult compare (const juce::File& fileA, const juce::File& fileB, DiffOptions options);

    /** compare() that stops early once `cancel` is true (checked after each head is read,
        before the alignment and for every block compared): `ok` false, `error`
        cancelledError and no figures. `cancel` may be written from any thread and must
        outlive the call. */
    static DiffResult compare (const juce::File& fileA, const juce::File& fileB, DiffOptions options,
                               const std::atomic<bool>& cancel);

    /** The error of a cancelled test: "cancelled". */
    static const char* const cancelledError;

    /** The same test, but A always passes through the sample-rate converter (also at equal
        rates), so `resampled` is true and the lengths may differ by 2 frames: checks that a
        converted derivative still nulls against its source. */
    static DiffResult verifyDerivative (const juce::File& fileA, const juce::File& fileB, DiffOptions options);
};

} // namespace kst
