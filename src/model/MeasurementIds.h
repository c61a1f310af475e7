#pragma once

/** The ids of the measurements that are read outside the analyzer that writes them: the
    derived metrics, the album figures, the vinyl plan, the report and the codec preview. */
namespace kst::ids
{

inline constexpr const char* lufsIntegrated = "lufs_i";       ///< LUFS
inline constexpr const char* loudnessRange = "lra";           ///< LU
inline constexpr const char* truePeak = "true_peak_dbtp";     ///< dBTP
inline constexpr const char* samplePeak = "sample_peak_dbfs"; ///< dBFS
inline constexpr const char* rms = "rms_dbfs";                ///< dBFS
inline constexpr const char* plr = "plr";                     ///< LU, true peak - integrated loudness
inline constexpr const char* crestFactor = "crest_factor";    ///< dB, sample peak - RMS
inline constexpr const char* headSilence = "head_silence_sec";
inline constexpr const char* tailSilence = "tail_silence_sec";
inline constexpr const char* correlationLow = "correlation_low";

} // namespace kst::ids
