#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace kst
{

/** Automatic rule result; also a rule's severity. The numeric order is the severity order:
    combining statuses keeps the largest. */
enum class Status : int32_t
{
    none = 0, ///< "n/a": no rule tested the value
    pass = 1,
    warn = 2,
    fail = 3
};

/** Severity of a located issue. */
enum class Severity : int32_t
{
    info = 0,
    warning = 1,
    critical = 2
};

/** The engineer's sign-off on a track. */
enum class Verdict : int32_t
{
    unset = 0,
    pass = 1,
    fix = 2,
    hold = 3,
    fail = 4
};

/** Kind of a located issue. Values outside 0..6 all read as "other". */
enum class IssueType : int32_t
{
    interSampleOver = 0,
    clippedRun = 1,
    click = 2,
    dropout = 3,
    silence = 4,
    hum = 5,
    dcOffset = 6,
    other = 7
};

/** Fixed texts of the enumerations. Values outside the defined range give the fallback text
    ("n/a", "info", "unset", "other"). The returned pointer is to static text. */
const char* toString (Status s) noexcept;
const char* toString (Severity s) noexcept;
const char* toString (Verdict v) noexcept;
const char* toString (IssueType t) noexcept;

/** The worse of two statuses. */
constexpr Status worst (Status a, Status b) noexcept
{
    return static_cast<int32_t> (a) >= static_cast<int32_t> (b) ? a : b;
}

/** Facts about the audio file itself, filled by the analysis pass. */
struct FileInfo
{
    juce::String path;            ///< absolute path; the track's identity in a session
    int64_t sizeBytes = 0;        ///< file size in bytes
    juce::String container;       ///< extension in capitals without the dot, e.g. "WAV"
    juce::String codec;           ///< the decoder's format name
    double sampleRate = 0.0;      ///< Hz
    int32_t bitDepthDeclared = 0; ///< bits per sample as the file declares them
    int32_t numChannels = 0;
    int64_t lengthSamples = 0; ///< length in sample frames
    double durationSec = 0.0;  ///< lengthSamples / sampleRate
    juce::String sha256;       ///< lower-case hex SHA-256 of the file's bytes (history key)
    juce::String md5Pcm;       ///< lower-case hex MD5 of the decoded PCM
};

/** The file name of `path` as the program shows it: what follows its last "/" (the whole text
    when it has none). */
juce::String fileNameOf (const juce::String& path);

/** One measured value. Levels of silence are written as -200, never as -inf. */
struct Measurement
{
    juce::String id; ///< lower_snake_case measurement id, e.g. "true_peak_dbtp"
    double value = 0.0;
    juce::String unit; ///< "dBFS", "LUFS", ... or "" for counts, flags and confidences
    Status status = Status::none;
};

/** A located problem in the audio. */
struct Issue
{
    IssueType type = IssueType::other;
    double startSec = 0.0;
    double endSec = 0.0;
    Severity severity = Severity::info;
    float confidence = 1.0f; ///< 0 to 1
    juce::String note;
};

/** Everything known about one analysed audio file.

    The first six members are persistent (written to the record JSON); the five float arrays
    feed the displays of the current session only and are never serialised. */
struct TrackRecord
{
    TrackRecord();

    FileInfo file;
    juce::StringPairArray metadata { true }; ///< keys compared ignoring case, in insertion order
    std::vector<Measurement> measurements;   ///< in the order first set
    std::vector<Issue> issues;               ///< in the order the analyzers added them
    Verdict verdict = Verdict::unset;
    juce::String notes;

    std::vector<float> overview;      ///< (min, max) pairs over all channels, at most 2048 pairs
    std::vector<float> overviewL;     ///< the same for the first channel
    std::vector<float> overviewR;     ///< the same for the second channel; empty for mono
    std::vector<float> spectrumBands; ///< 31 third-octave levels, dB relative to the mean bin power
    std::vector<float> momentaryLufs; ///< momentary loudness per piece of at most 100 ms, floor -70

    /** Sets the first measurement whose id equals `id` exactly (case-sensitive): its value and
        unit are replaced and its status kept. With no such measurement, appends
        {id, value, unit, status 0}. */
    void set (const juce::String& id, double value, const juce::String& unit);

    /** The first measurement with this id, or nullptr. */
    const Measurement* find (const juce::String& id) const noexcept;
};

} // namespace kst
