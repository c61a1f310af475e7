#pragma once

#include "model/Platforms.h"
#include "model/SpecProfile.h"
#include "model/Types.h"
#include "ui/MeterStrip.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kst::ui
{

/** Decisions of listening control: the normalization preview's gain and status line, the
    references handed to the meter strip, the A/B/C compare's rows and texts and the codec
    preview's reuse check and texts. Pure functions; the main component applies the results.

    Usage:
        const auto n = listening::normalizationFor (normalizeId, platforms, selectedRecordOrNull);
        audition.outputGain.store (n.gain);
        if (n.status.isNotEmpty()) setStatus (n.status);

        meterStrip.setReference (listening::meterReferences (recordOrNull, model.profile));

        abRows = listening::compareRows (table.getSelectedRowsInDisplayOrder());
        if (abRows.empty()) setStatus (listening::compareHint());
        abIndex = listening::nextCompareIndex (abIndex, (int) abRows.size());
        setStatus (listening::hearingStatus (abIndex, file.getFileName()));
*/
namespace listening
{

/** The loudness added to a one-channel track's integrated loudness: a mono file is played on
    both speakers, which sums to +3.0103 dB (10 log10 2) of acoustic power. */
inline constexpr double monoPlaybackOffsetDb = 3.0103;

/** The loudness at or below which a track counts as silent: no normalization gain, no text. */
inline constexpr double silentLoudnessLufs = -99.0;

/** The integrated loudness as heard: `lufsI`, plus monoPlaybackOffsetDb when the track has
    exactly one channel. */
double playbackLoudness (double lufsI, int numChannels) noexcept;

/** The normalization preview's outcome: the gain for the engine's output and the status line. */
struct Normalization
{
    double gainDb = 0.0;     ///< dB; 0 at unity
    float gain = 1.0f;       ///< 10^(gainDb / 20), as the engine stores it
    juce::String status;     ///< the status line; empty when nothing is to be said
    bool normalized = false; ///< a platform's gain was computed (even one of exactly 0 dB)
};

/** The gain that brings a track to a platform's reference loudness.

    `lufsI` is the track's integrated loudness (LUFS), `truePeakDbtp` its true peak (dBTP),
    either missing as std::nullopt; `platform` is null when no platform is chosen. Unity gain
    and no status when there is no platform, no loudness, a loudness that is not a finite
    number, or a playback loudness (playbackLoudness) at or below silentLoudnessLufs.
    Otherwise gainDb = reference - playback loudness, applied whether it cuts or boosts, with
    the status
    - for a boost: "Preview boost +6.00 dB to Spotify's -14.0 LUFS target (the platform itself
      applies little or no positive gain - it would play near master level)";
    - for a cut or 0 dB: "Playing as Spotify: -1.20 dB -> -14.0 LUFS", followed, when the true
      peak is known, by "   |   true peak after normalization: -2.20 dBTP" (gainDb + true peak). */
Normalization normalization (std::optional<double> lufsI, int numChannels, std::optional<double> truePeakDbtp,
                             const Platform* platform);

/** The normalization for the transport's choice `normalizeId` (1 off, n >= 2 the platform
    n - 2 of `platforms`) and the selected track's record (null when no valid row is selected).
    Off gives unity gain with "Playback: master level (no normalization)" when a track is
    selected and no status otherwise; an id beyond the list gives unity gain and no status. */
Normalization normalizationFor (int normalizeId, const std::vector<Platform>& platforms, const TrackRecord* selected);

/** The status when the normalization choice changes during a compare (the choice waits). */
juce::String normalizationWaitsText();

/** One normalization choice: the platform's name, two blanks, "(", its reference loudness with
    one decimal, " LUFS)", e.g. "Spotify  (-14.0 LUFS)". */
juce::String normalizationChoice (const Platform& platform);

/** normalizationChoice for every platform, in list order. */
juce::StringArray normalizationChoices (const std::vector<Platform>& platforms);

/** The meter strip's references for a track (null: none, giving the defaults).

    From the record's first measurement of each id: integratedLufs "lufs_i", playbackLufs the
    same through playbackLoudness, truePeak "true_peak_dbtp", samplePeak "sample_peak_dbfs";
    -100 for each absent id. Every rule of `profile` with a maximum, in profile order, on
    "true_peak_dbtp" or "sample_peak_dbfs" enables that ceiling with its maximum and
    warnSeverity = (severity is warn); a later rule on the same id replaces an earlier one, a
    rule without a maximum leaves the ceiling as it was. The ceilings come from the profile
    whether or not a record is given. */
MeterStrip::TrackRefs meterReferences (const TrackRecord* record, const SpecProfile& profile);

/** The rows of a new compare from the table's selected model rows in display order: none when
    fewer than 2 are selected, otherwise the first 3 at most. */
std::vector<int> compareRows (const std::vector<int>& selectedInDisplayOrder);

/** The source after `index` in a compare of `count` sources: A -> B -> C -> A. 0 when `index`
    is outside 0 .. count - 1; -1 when count is below 1. */
int nextCompareIndex (int index, int count) noexcept;

/** "A", "B" or "C" for the compare index 0, 1, 2; empty for any other. */
juce::String sourceLetter (int index);

/** The status when a compare is asked for with fewer than two tracks selected. */
juce::String compareHint();

/** "Hearing B: name.wav  (master level)  -  press A/B to cycle, click any row to exit". */
juce::String hearingStatus (int index, const juce::String& fileName);

/** Whether a held codec preview can be played again instead of encoding once more: it was made
    from `selectedPath` (exact text), its decoded file still exists, and the source's last
    modification time now equals the one read before that preview's encode started. An empty
    held path never matches. */
bool previewIsCurrent (const juce::String& heldSourcePath, const juce::String& selectedPath, bool decodedFileExists,
                       juce::Time heldSourceModified, juce::Time sourceModifiedNow) noexcept;

/** Codec preview status texts. */
juce::String codecEncodingText();                    ///< "Codec preview: encoding AAC 256…"
juce::String codecMasterText();                      ///< back on the master (A)
juce::String codecDecodedText();                     ///< a held preview (B) heard again
juce::String codecDecodedText (double truePeakDbtp); ///< a new preview heard, with its true peak
juce::String codecFailedText (const juce::String& error);
juce::String codecTrackRemovedText();
juce::String codecReadyText (const juce::String& fileName);
juce::String codecUnavailableText(); ///< names the converter really used

} // namespace listening

} // namespace kst::ui
