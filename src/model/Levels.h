#pragma once

namespace kst::levels
{

/** The level written for silence and for anything that has no level (dB, dBFS, LUFS...): a
    finite stand-in for -inf, so that records stay finite when stored as JSON. */
inline constexpr double silenceDb = -200.0;

/** Levels at or below this are read as silence (no level to subtract from, shown as "-inf");
    it lies safely above silenceDb, so a floor that picked up rounding still counts. */
inline constexpr double silenceThresholdDb = -190.0;

/** True when `db` is a real level rather than the stand-in for silence. */
inline constexpr bool isAudible (double db) noexcept
{
    return db > silenceThresholdDb;
}

} // namespace kst::levels
