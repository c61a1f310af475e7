#pragma once

#include "model/Types.h"
#include "store/HistoryStore.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kst::test
{

/** The SHA-256 of made-up audio number `n`: its number in 64 hex digits. */
inline juce::String shaOf (int n)
{
    return juce::String::toHexString (n).paddedLeft ('0', 64);
}

/** An analysis of made-up audio number `n` at `path`, as the history tests store it: a minute of
    48 kHz stereo WAV at -14 LUFS. */
inline TrackRecord historyRecord (const juce::String& path, int n)
{
    TrackRecord r;
    r.file.path = path;
    r.file.sha256 = shaOf (n);
    r.file.container = "WAV";
    r.file.sampleRate = 48000.0;
    r.file.numChannels = 2;
    r.file.lengthSamples = 48000 * 60;
    r.file.durationSec = 60.0;
    r.set ("lufs_i", -14.0, "LUFS");
    return r;
}

/** Stores `record` as the program stores a landed analysis (one write of storeMany): it keeps the
    verdict and notes of its audio's row, its own only when there is no row. */
inline bool storeAnalysis (HistoryStore& store, const TrackRecord& record, const juce::String& profileName)
{
    std::vector<HistoryStore::Write> writes { { record, profileName, false } };
    return store.storeMany (writes);
}

/** Stores the engineer's verdict and notes for the row of `sha256`, given at `givenMs`, as the
    program stores a sign-off (one write of storeMany); without a row, a record of that SHA-256
    alone is stored. */
inline bool storeVerdictOf (HistoryStore& store, const juce::String& sha256, Verdict verdict, const juce::String& notes,
                            juce::int64 givenMs = juce::Time::currentTimeMillis())
{
    TrackRecord record;
    record.file.path = "/verdict/" + sha256.substring (0, 8) + ".wav";
    record.file.sha256 = sha256;
    record.verdict = verdict;
    record.notes = notes;
    std::vector<HistoryStore::Write> writes { { record, "Verdict", true } };
    writes.front().verdictGivenMs = givenMs;
    return store.storeMany (writes);
}

} // namespace kst::test
