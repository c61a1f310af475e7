#pragma once

#include "dsp/LiveMeter.h"
#include "ui/AuditionEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kst::ui
{

/** The narrow panel beside the inspector: live peaks of both channels (true peak or sample peak,
    chosen with the TP / PEAK tabs), momentary and short-term loudness and the stereo phase
    correlation, read from the audition engine's live meter, next to the selected track's
    analysed values and the active profile's peak ceilings.

    Bar mappings: peaks fill (dB + 48) / 48 of the bar (-48 dB empty, 0 dB full), loudness
    (LUFS + 36) / 36 (-36 LUFS empty, 0 LUFS full), both clamped to 0 .. 1. A reading that is not
    a finite number counts as no reading (-100, correlation 0). Every drawn size is clamped at 0,
    so a strip of any size paints without failing. From minimumHeight up every section is
    whole; below it the lower sections are cut. Repaints at 30 Hz. Message thread only. */
class MeterStrip : public juce::Component, private juce::Timer
{
public:
    /** The selected track's analysed values and the profile's ceilings; -100 means no value. */
    struct TrackRefs
    {
        /** A profile's maximum for one measurement. */
        struct Ceiling
        {
            bool enabled = false;      ///< the rule has a maximum
            double limit = 0.0;        ///< that maximum
            bool warnSeverity = false; ///< exceeding it is a warning rather than a failure
        };

        double integratedLufs = -100.0; ///< analysed integrated loudness, LUFS
        double playbackLufs = -100.0;   ///< integrated loudness as heard (mono files +3.01 LU)
        double truePeak = -100.0;       ///< analysed true peak, dBTP
        double samplePeak = -100.0;     ///< analysed sample peak, dBFS
        Ceiling tpCeiling;              ///< for the true peak
        Ceiling peakCeiling;            ///< for the sample peak
    };

    /** The least height (pixels) at which every section is whole: the margins (8 top and
        bottom), the title (18), the peak section with its tabs, value and bars (at least 70),
        a gap (6), the loudness rows (at least 64) and the phase value, bar and scale (51). The
        peak and loudness sections grow with the strip only as far as the sections below them
        keep these heights. */
    static constexpr int minimumHeight = 8 + 18 + 70 + 6 + 64 + 51 + 8;

    explicit MeterStrip (AuditionEngine& engine);
    ~MeterStrip() override;

    /** Stores the references and repaints. */
    void setReference (const TrackRefs& references);

    /** The references last set. */
    const TrackRefs& getReference() const noexcept { return refs; }

    /** Whether the peak section shows true peak (else sample peak). */
    bool isShowingTruePeak() const noexcept { return showTruePeak; }

    /** A click on the TP tab shows true peak, on the PEAK tab sample peak (as last drawn). */
    void mouseDown (const juce::MouseEvent& event) override;

    /** Paints one snapshot of the engine's live meter (see paintReading). */
    void paint (juce::Graphics& g) override;

    /** Paints the strip for `reading` as paint() does for the live one. */
    void paintReading (juce::Graphics& g, const LiveMeterReading& reading);

    /** Fill fraction of a peak bar: clamp((dB + 48) / 48, 0, 1). */
    static float peakFraction (double db) noexcept;

    /** Fill fraction of a loudness bar: clamp((LUFS + 36) / 36, 0, 1). */
    static float loudnessFraction (double lufs) noexcept;

    /** Colour of an analysed peak: text without an enabled ceiling; pass at or below its limit;
        above it warn or fail by the ceiling's severity (compared in single precision). */
    static juce::Colour valueColour (double value, const TrackRefs::Ceiling& ceiling);

    /** The reading with every non-finite level as -100 and a non-finite correlation as 0. */
    static LiveMeterReading sanitize (const LiveMeterReading& reading) noexcept;

    /** A value with two decimals, or "--" at or below -99. */
    static juce::String levelText (double value);

    /** The phase text: "+" for a correlation at or above 0, then the value with two decimals. */
    static juce::String phaseText (double correlation);

private:
    friend struct MeterStripTestAccess;

    void timerCallback() override;
    void paintPeakBar (juce::Graphics& g, juce::Rectangle<int> bar, double level, const TrackRefs::Ceiling& ceiling);
    void paintLoudnessRow (juce::Graphics& g, juce::Rectangle<int> row, const juce::String& label, double value);

    AuditionEngine& engine;
    TrackRefs refs;
    /** The live reading last painted: the timer repaints only when the meter has moved, so an
        idle strip costs the message thread nothing. */
    std::optional<LiveMeterReading> painted;
    bool showTruePeak = true;
    juce::Rectangle<int> tpTab, peakTab;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterStrip)
};

} // namespace kst::ui
