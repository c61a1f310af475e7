#pragma once

#include "analysis/AnalyzerSet.h"
#include "analysis/HelperThreads.h"
#include "analysis/IAnalyzer.h"
#include "model/Types.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace kst
{

/** Turns one audio file into a filled TrackRecord: file facts, SHA-256 of the file's bytes,
    metadata, then one decode of the whole file block by block, every block handed to each
    analyzer in list order, then every analyzer finalised and the derived metrics added.

    A pass is used for one run, on one thread at a time. It shares its analyzers with whoever
    built them.

    Given helper threads (setHelpers), a run spreads each block over the calling thread and as
    many helpers as it can claim free slots for (at most maxHelpers; a helper done with other
    work may join in the middle of a block, within the same limit), decodes the next block
    while the analyzers work on this one, and hashes the file's bytes on a helper alongside the
    decode. Each analyzer still sees its blocks in file order, one call at a time, and is
    finalised in list order on the calling thread, so the record is the same to the last bit
    as without helpers; only the order in which different analyzers (and the parts of one, see
    IAnalyzer::numParts()) are visited changes. An analyzer may then be called on a helper
    thread and must keep to its own state (the standard ones do). Without helpers everything
    runs on the calling thread, analyzers in list order; with helpers but no slot free, on the
    calling thread too. */
class AnalysisPass
{
public:
    /** Called after each block with the fraction of frames decoded so far (0 to 1]. */
    using ProgressFn = std::function<void (float)>;
    /** Polled after each block; true stops the run. */
    using CancelFn = std::function<bool()>;

    /** The default number of frames per block. */
    static constexpr int defaultBlockSize = 65536;

    /** The note of the issue added when the decoder fails partway through the file. */
    static const char* const decodeFailedNote;

    AnalysisPass() = default;

    /** Appends an analyzer to the list; a null pointer is ignored. */
    void addAnalyzer (std::shared_ptr<IAnalyzer> analyzer);

    const AnalyzerList& getAnalyzers() const noexcept { return analyzers; }

    /** The most helper threads one run claims at a time. */
    static constexpr int maxHelpers = 4;

    /** Lends the pass helper threads for its next runs; null (the default) runs everything on
        the calling thread. The helpers must outlive the runs. */
    void setHelpers (HelperThreads* helperThreads) noexcept { helpers = helperThreads; }

    /** Analyses `file` into `record` (expected freshly constructed).

        `blockSize` is in frames; below 1 means defaultBlockSize. `progress` and `cancel` may
        be empty and are then never called; both are called on the calling thread.

        Writes: the file facts (path, size, container = extension in capitals, codec = the
        decoder's format name, rate, declared bits, channels, length in frames, duration),
        sha256 of the file's bytes, the metadata, the measurements "sample_rate" (Hz),
        "bit_depth_declared" (bit), "num_channels", "duration_sec" (s), then after the decode
        "non_finite_samples" (status fail and a critical issue when above 0), md5Pcm, the
        analyzers' results and the derived metrics.

        Non-finite samples (NaN, ±Inf) are counted and replaced by 0.0 before the analyzers and
        the PCM digest see them. md5Pcm is the MD5 of the decoded audio, frames interleaved,
        each sample clamped to ±1, times 2147483647, rounded half to even and stored as a
        little-endian signed 32-bit integer.

        Returns true when the whole file was decoded and every analyzer finalised. Returns
        false, without finalising any analyzer:
        - when the file does not open as audio (no reader; no channel or more than
          AudioLimits::maxChannels; a rate not finite or outside AudioLimits' range, which is
          what the loudness library measures; no frame of audio): the record is untouched;
        - when a read fails partway (including a file that holds fewer frames than its header
          declares): the record keeps the file facts, sha256, metadata, the four file-fact
          measurements and a critical issue with decodeFailedNote over the failed block;
        - when `cancel` returns true (it is also polled while the file's bytes are hashed,
          before any audio is read): the same partial record, without an issue (with helpers,
          the hash runs beside the decode and stops too, so sha256 may be empty).
        After a false, getError() names the file and the cause (the decoder's own words where
        it gave any), or says "cancelled".

        The first non-finite frame reported is the earliest frame that holds one in any
        channel. */
    bool run (const juce::File& file, TrackRecord& record, int blockSize = defaultBlockSize,
              const ProgressFn& progress = {}, const CancelFn& cancel = {});

    /** Why the last run returned false; empty after a successful run. */
    const juce::String& getError() const noexcept { return lastError; }

private:
    AnalyzerList analyzers;
    HelperThreads* helpers = nullptr;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisPass)
};

} // namespace kst
