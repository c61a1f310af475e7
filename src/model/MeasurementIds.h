#pragma once

/** The ids of the measurements that are read outside the analyzer that writes them: the
    derived metrics, the album figures, the vinyl plan, the report, the codec preview, the
    evaluator and the session table's columns. */
namespace kst::ids
{

inline constexpr const char* sampleRate = "sample_rate";              ///< Hz, as the file declares it
inline constexpr const char* bitDepthDeclared = "bit_depth_declared"; ///< bit, 0 for a lossy file
inline constexpr const char* duration = "duration_sec";               ///< s; present once the file was decoded
inline constexpr const char* lufsIntegrated = "lufs_i";               ///< LUFS
inline constexpr const char* loudnessRange = "lra";                   ///< LU
inline constexpr const char* truePeak = "true_peak_dbtp";             ///< dBTP
inline constexpr const char* samplePeak = "sample_peak_dbfs";         ///< dBFS
inline constexpr const char* rms = "rms_dbfs";                        ///< dBFS
inline constexpr const char* rmsMaximum = "rms_max_dbfs";             ///< dBFS, loudest 300 ms window
inline constexpr const char* rmsMinimum = "rms_min_dbfs";             ///< dBFS, quietest non-silent 300 ms window
inline constexpr const char* plr = "plr";                             ///< LU, true peak - integrated loudness
inline constexpr const char* crestFactor = "crest_factor";            ///< dB, sample peak - RMS
inline constexpr const char* correlationMean = "correlation_mean";    ///< -1..1
inline constexpr const char* correlationLow = "correlation_low";
inline constexpr const char* clippedRunCount = "clipped_run_count"; ///< count of flat-top runs
inline constexpr const char* noiseFloor = "noise_floor_dbfs";       ///< dBFS
inline constexpr const char* dcOffset = "dc_offset_dbfs";           ///< dBFS of the worst channel's mean
inline constexpr const char* tempo = "bpm";                         ///< BPM
inline constexpr const char* tempoConfidence = "bpm_confidence";    ///< 0..1
inline constexpr const char* keyConfidence = "key_confidence";      ///< 0..1
inline constexpr const char* headSilence = "head_silence_sec";
inline constexpr const char* tailSilence = "tail_silence_sec";

} // namespace kst::ids
