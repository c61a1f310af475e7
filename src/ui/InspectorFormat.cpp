/*
 * Turns times, tick steps, issue types and frequencies into the inspector's label strings. Every
 * time in seconds passes through shownSeconds before any conversion to an integer.
 * formatRoundedTenths rounds to a count of tenths and hands it to formatTenths, which builds every
 * rounded "m:ss.t" label; formatPlayhead truncates instead. rulerLabel picks its form from the
 * step that rulerStep returns.
 */
#include "ui/InspectorFormat.h"

#include <cmath>

namespace kst::ui::inspector
{
namespace
{

// Pads with '0' to at least two characters, so the seconds 0..59 read "00".."59".
juce::String twoDigits (long long value)
{
    return juce::String (value).paddedLeft ('0', 2);
}

/** Times beyond this many seconds (about 3 million years) are shown as this many: keeps the
    integer conversions below defined. */
constexpr double maxShownSeconds = 1.0e14;

double shownSeconds (double seconds) noexcept
{
    // A NaN fails isfinite here, so it never reaches std::min, whose result would then depend on
    // the argument order.
    if (! std::isfinite (seconds) || seconds < 0.0)
        return 0.0;
    return std::min (seconds, maxShownSeconds);
}

} // namespace

juce::String formatTenths (long long tenths)
{
    if (tenths < 0)
        tenths = 0;
    // For 5999 tenths: minutes 9 and rest 599, so seconds 59 and tenth 9, giving "9:59.9".
    const auto minutes = tenths / 600;
    const auto rest = tenths % 600;
    return juce::String (minutes) + ":" + twoDigits (rest / 10) + "." + juce::String (rest % 10);
}

juce::String formatPlayhead (double seconds)
{
    const auto t = shownSeconds (seconds);
    const auto whole = static_cast<long long> (t);
    // The tenth digit comes from truncating t x 10 itself: 7.96 s gives 79.6, then 79, then 9, so
    // the label reads "0:07.9".
    const auto tenthDigit = static_cast<long long> (t * 10.0) % 10;
    return juce::String (whole / 60) + ":" + twoDigits (whole % 60) + "." + juce::String (tenthDigit);
}

juce::String formatRoundedTenths (double seconds)
{
    // Rounding the whole count of tenths lets the carry reach the seconds and minutes by itself:
    // 119.97 s gives 1199.7, then 1200, which reads "2:00.0".
    return formatTenths (std::llround (shownSeconds (seconds) * 10.0));
}

juce::String viewRangeText (double startSeconds, double endSeconds, bool spectrogramShown)
{
    auto text = formatRoundedTenths (startSeconds) + juce::String::fromUTF8 (" \xe2\x80\x93 ")
                + formatRoundedTenths (endSeconds);
    if (spectrogramShown)
        text << "  [spectrogram]";
    return text;
}

double rulerStep (double pixelsPerSecond)
{
    // The negated comparison also catches NaN, which fails every comparison.
    if (! (pixelsPerSecond > 0.0) || ! std::isfinite (pixelsPerSecond))
        return 0.0;

    constexpr double minSpacing = 90.0;
    static constexpr double ladder[] = { 0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0,
                                         30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0, 3600.0 };
    // At 20 px/s: 0.1 to 2 s give 2 to 40 px, and 5 s gives 100 px, which is at least 90, so the
    // step is 5 s.
    for (const auto step : ladder)
        if (pixelsPerSecond * step >= minSpacing)
            return step;

    // Beyond an hour per tick: keep doubling. The step ends at infinity at worst, where the
    // product is infinite, so the loop always ends.
    auto step = ladder[std::size (ladder) - 1];
    while (pixelsPerSecond * step < minSpacing)
        step *= 2.0;
    return step;
}

juce::String rulerLabel (double seconds, double step)
{
    // Steps below a second (0.1, 0.25, 0.5) need the tenth digit to tell neighbouring ticks apart.
    if (step < 1.0)
        return formatRoundedTenths (seconds);

    // For example 89.6 s rounds to 90 and reads "1:30".
    const auto whole = std::llround (shownSeconds (seconds));
    return juce::String (whole / 60) + ":" + twoDigits (whole % 60);
}

juce::String issueName (IssueType type)
{
    // Switches on the underlying integer, so the names follow the values 0..7; any other value
    // takes the default.
    switch (static_cast<int> (type))
    {
    case 0:
        return "Inter-sample over";
    case 1:
        return "Clipped run";
    case 2:
        return "Suspected click";
    case 3:
        return "Dropout";
    case 4:
        return "Silence";
    case 5:
        return "Hum";
    case 6:
        return "DC offset";
    case 7:
        return "Note";
    default:
        return "Issue";
    }
}

juce::String markerTooltip (const Issue& issue)
{
    auto text = issueName (issue.type) + "   " + formatRoundedTenths (issue.startSec);
    if (issue.note.isNotEmpty())
        text << "\n"
             << issue.note;
    return text;
}

juce::String frequencyLabel (double hz)
{
    // Truncates, so 999.9 Hz reads "999 Hz".
    if (hz < 1000.0)
        return juce::String (static_cast<long long> (hz)) + " Hz";

    // Shortest form: up to three decimals, trailing zeros dropped (1 kHz, 2.5 kHz, 10 kHz).
    auto text = juce::String (std::llround (hz) / 1000.0, 3);
    // Trimming only when there is a decimal point keeps a text without one, such as "10", from
    // losing its own zero.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text + " kHz";
}

} // namespace kst::ui::inspector
