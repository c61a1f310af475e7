#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace kst
{

/** The outcome of one AAC preview. The caller owns `decodedWav` when `ok` is true and deletes it
    when it is no longer wanted. */
struct CodecPreviewResult
{
    bool ok = false;
    juce::String error;           ///< one of CodecPreview's error texts when `ok` is false
    double truePeakDbtp = -200.0; ///< true peak of the decoded audio, dBTP; -200 when none
    juce::File decodedWav;        ///< the decoded 32-bit float WAV; the empty file unless `ok`

    /** The source's last modification time, read before the encode started (also on failure).
        A preview is only as new as this: a source saved while it encoded has a later time. */
    juce::Time sourceModified;
};

/** AAC round trip at 256 kbit/s through the `ffmpeg` command-line tool found on the PATH:
    encode to M4A, decode to 32-bit float WAV, then measure the decoded audio's true peak with
    the program's own loudness analyzer. Holds no state.

    Usage, on a worker thread:
        std::atomic<bool> cancel { false };   // set from any thread to stop early
        auto r = CodecPreview::measure (source, cancel);
        if (r.ok) play (r.decodedWav);         // later: CodecPreview::removeDecoded (r.decodedWav)
        else showStatus ("Codec preview failed: " + r.error);
    and keep r.sourceModified to tell later whether the preview still matches its source. */
class CodecPreview
{
public:
    /** How long each converter run may take before it counts as failed (and is killed), ms. */
    static constexpr int defaultTimeoutMs = 120000;

    // Error texts of measure().
    static const char* const toolNotFoundError;  ///< "ffmpeg not found"
    static const char* const encodeFailedError;  ///< "AAC encode failed"
    static const char* const decodeFailedError;  ///< "AAC decode failed"
    static const char* const analyzeFailedError; ///< "could not analyze decoded preview"
    static const char* const cancelledError;     ///< "codec preview cancelled"

    /** The status text shown when available() is false. */
    static const char* const unavailableStatus; ///< "Codec preview unavailable (ffmpeg not found)"

    /** The executable `ffmpeg` in the first absolute folder of PATH that holds one; the empty
        file when there is none (relative and empty PATH entries are skipped). See
        ChildProcess::findProgram. */
    static juce::File findTool();

    /** True when findTool() finds the tool. */
    static bool available();

    /** Encodes `source` to AAC and decodes it again, then measures the decoded true peak.

        Blocks while the tool runs: call it on a worker thread (the tool ends with that
        thread). The tool is started through ChildProcess with an argument list (never through
        a shell), with "file:" paths, no standard input and its output discarded. Each run that
        has not finished after `timeoutMs` is killed with every process it started and counts
        as failed; a run that ends through a signal or with a non-zero exit code fails too.

        Every preview works in a new private folder (mode 0700) in the temporary-files folder,
        recorded as work in progress (ScratchFiles.h) until removeDecoded or a failure removes
        it, so that a start after a killed run removes it.
        On failure `ok` is false, `error` holds one of the error texts and the folder is
        removed with everything in it. On success the folder holds only the decoded WAV,
        returned in `decodedWav`; deleting that file leaves the empty folder, which a caller
        that wants no trace removes too (decodedWav.getParentDirectory()). Never throws. */
    static CodecPreviewResult measure (const juce::File& source, int timeoutMs = defaultTimeoutMs);

    /** measure() that stops early once `cancel` is true: a running converter is killed (and
        reaped) within a few milliseconds, the analysis of the decoded file stops at its next
        block, and the result is `cancelledError` with the private folder removed, so nothing
        is left behind. A flag set only after the measurement has finished leaves the result
        as it was (ok, with its WAV). `cancel` may be written from any thread and must outlive
        the call. */
    static CodecPreviewResult measure (const juce::File& source, const std::atomic<bool>& cancel,
                                       int timeoutMs = defaultTimeoutMs);

    /** Deletes a preview's decoded WAV and, when it sits in one of measure()'s private folders
        that is then empty, that folder too (and its record). Does nothing for the empty file. */
    static void removeDecoded (const juce::File& decodedWav);

private:
    CodecPreview() = delete;

    static CodecPreviewResult measureImpl (const juce::File& source, int timeoutMs, const std::atomic<bool>* cancel);
};

} // namespace kst
