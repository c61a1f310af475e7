/*
 * Turns a track's measurements into what listening needs: a platform's loudness-normalization gain
 * with its status line, the meter strip's reference values and ceilings, the rows and letters of
 * an A/B/C compare, and the codec-preview status texts. Measurements are looked up by id in a
 * TrackRecord through valueOf, so any missing value simply leaves its part out. normalizationFor
 * maps a menu id onto a platform and hands the track's integrated loudness, channel count and true
 * peak to normalization. The functions keep no state between calls.
 */
#include "app/ListeningRules.h"

#include "dsp/CodecPreview.h"
#include "model/MeasurementIds.h"

#include <cmath>

namespace kst::ui::listening
{

namespace
{

// Empty when the record holds no measurement with this id; callers then skip what needs it.
std::optional<double> valueOf (const TrackRecord& record, const char* id)
{
    if (const auto* m = record.find (id))
        return m->value;
    return std::nullopt;
}

} // namespace

// Only a one-channel track is offset; any other channel count, zero included, is heard as
// measured.
double playbackLoudness (double lufsI, int numChannels) noexcept
{
    return numChannels == 1 ? lufsI + monoPlaybackOffsetDb : lufsI;
}

Normalization normalization (std::optional<double> lufsI, int numChannels, std::optional<double> truePeakDbtp,
                             const Platform* platform)
{
    Normalization n;

    // A loudness that is not a number would make the output gain one too, and the engine
    // would play noise or nothing: such a track plays at master level like an unmeasured one.
    if (platform == nullptr || ! lufsI.has_value() || ! std::isfinite (*lufsI))
        return n;

    const double heard = playbackLoudness (*lufsI, numChannels);
    // A track at or below the silence threshold is left unnormalized, since a gain up to the
    // target would be enormous.
    if (heard <= silentLoudnessLufs)
        return n;

    n.normalized = true;
    // Example: a -14 LUFS target and a track heard at -9 give gainDb -5 and a linear gain of
    // 10^(-5/20), about 0.562.
    n.gainDb = platform->referenceLufs - heard;
    n.gain = (float) std::pow (10.0, n.gainDb / 20.0);

    const juce::String reference (platform->referenceLufs, 1);

    // For a boost no true peak is reported. In the other branch the true peak is predicted by
    // adding the gain, so -5 dB on -0.3 dBTP reads -5.30 dBTP.
    if (n.gainDb > 0.0)
    {
        n.status << "Preview boost +" << juce::String (n.gainDb, 2) << " dB to " << platform->name << "'s " << reference
                 << " LUFS target (the platform itself applies "
                 << "little or no positive gain - it would play near master level)";
    }
    else
    {
        n.status << "Playing as " << platform->name << ": " << juce::String (n.gainDb, 2) << " dB -> " << reference
                 << " LUFS";
        if (truePeakDbtp.has_value())
            n.status << "   |   true peak after normalization: " << juce::String (n.gainDb + *truePeakDbtp, 2)
                     << " dBTP";
    }

    return n;
}

Normalization normalizationFor (int normalizeId, const std::vector<Platform>& platforms, const TrackRecord* selected)
{
    // Ids 0 and 1 both play at master level; only id 1 with a selected track says so in the status
    // line.
    if (normalizeId < 2)
    {
        Normalization off;
        if (normalizeId == 1 && selected != nullptr)
            off.status = "Playback: master level (no normalization)";
        return off;
    }

    // Platform ids start at 2, so id 2 picks platforms[0].
    const auto index = (size_t) (normalizeId - 2);
    // An id past the list, or no selection, gives a default Normalization that is not normalized
    // and has an empty status.
    if (index >= platforms.size() || selected == nullptr)
        return {};

    return normalization (valueOf (*selected, ids::lufsIntegrated), selected->file.numChannels,
                          valueOf (*selected, ids::truePeak), &platforms[index]);
}

juce::String normalizationWaitsText()
{
    return "Normalization applies when you exit the compare - A/B/C plays every master at its own level";
}

juce::String normalizationChoice (const Platform& platform)
{
    return platform.name + "  (" + juce::String (platform.referenceLufs, 1) + " LUFS)";
}

juce::StringArray normalizationChoices (const std::vector<Platform>& platforms)
{
    juce::StringArray texts;
    for (const auto& p : platforms)
        texts.add (normalizationChoice (p));
    return texts;
}

MeterStrip::TrackRefs meterReferences (const TrackRecord* record, const SpecProfile& profile)
{
    MeterStrip::TrackRefs refs;

    if (record != nullptr)
    {
        if (const auto lufs = valueOf (*record, ids::lufsIntegrated))
        {
            refs.integratedLufs = *lufs;
            refs.playbackLufs = playbackLoudness (*lufs, record->file.numChannels);
        }
        if (const auto tp = valueOf (*record, ids::truePeak))
            refs.truePeak = *tp;
        if (const auto sp = valueOf (*record, ids::samplePeak))
            refs.samplePeak = *sp;
    }

    // Only max rules on true peak or sample peak set a ceiling. A later rule for the same id
    // overwrites an earlier one, and the flag marks a warn-severity limit.
    for (const auto& rule : profile.rules)
    {
        if (! rule.hasMax)
            continue;

        MeterStrip::TrackRefs::Ceiling* ceiling = nullptr;
        if (rule.id == ids::truePeak)
            ceiling = &refs.tpCeiling;
        else if (rule.id == ids::samplePeak)
            ceiling = &refs.peakCeiling;

        if (ceiling != nullptr)
            *ceiling = { true, rule.max, rule.severity == Status::warn };
    }

    return refs;
}

std::vector<int> compareRows (const std::vector<int>& selectedInDisplayOrder)
{
    // A compare needs two tracks; beyond three, only the first three in display order take part.
    if (selectedInDisplayOrder.size() < 2)
        return {};

    const auto count = std::min<size_t> (selectedInDisplayOrder.size(), 3);
    return { selectedInDisplayOrder.begin(), selectedInDisplayOrder.begin() + (std::ptrdiff_t) count };
}

int nextCompareIndex (int index, int count) noexcept
{
    if (count < 1)
        return -1;
    // An index outside the range restarts at 0. With a count of 3, index 2 wraps to 0, and a count
    // below 1 gives -1.
    if (index < 0 || index >= count)
        return 0;
    return (index + 1) % count;
}

juce::String sourceLetter (int index)
{
    // Only indices 0 to 2 have letters (A to C); any other index gives an empty text.
    if (index < 0 || index > 2)
        return {};
    return juce::String::charToString ((juce::juce_wchar) ('A' + index));
}

juce::String compareHint()
{
    return "A/B: select 2-3 tracks first (Ctrl-click or Shift-click), then press A/B";
}

juce::String hearingStatus (int index, const juce::String& fileName)
{
    return "Hearing " + sourceLetter (index) + ": " + fileName + "  (master level)"
           + "  -  press A/B to cycle, click any row to exit";
}

bool previewIsCurrent (const juce::String& heldSourcePath, const juce::String& selectedPath, bool decodedFileExists,
                       juce::Time heldSourceModified, juce::Time sourceModifiedNow) noexcept
{
    // All four must hold. An empty held path is never current, and a source modified since it was
    // encoded makes the preview stale.
    return heldSourcePath.isNotEmpty() && heldSourcePath == selectedPath && decodedFileExists
           && heldSourceModified == sourceModifiedNow;
}

juce::String codecEncodingText()
{
    return juce::String::fromUTF8 ("Codec preview: encoding AAC 256\xe2\x80\xa6");
}

juce::String codecMasterText()
{
    return "Master (A) - press C / AAC to hear the decoded AAC again";
}

juce::String codecDecodedText()
{
    return "Decoded AAC (B) - press C / AAC to return to the master";
}

juce::String codecDecodedText (double truePeakDbtp)
{
    return "Decoded AAC (B) - post-AAC TP " + juce::String (truePeakDbtp, 2)
           + " dBTP - press C / AAC to flip back to the master";
}

juce::String codecFailedText (const juce::String& error)
{
    return "Codec preview failed: " + error;
}

juce::String codecTrackRemovedText()
{
    return "Codec preview finished, but the track was removed";
}

juce::String codecReadyText (const juce::String& fileName)
{
    return "AAC preview ready for " + fileName + " (select it and press C)";
}

juce::String codecUnavailableText()
{
    return CodecPreview::unavailableStatus;
}

} // namespace kst::ui::listening
