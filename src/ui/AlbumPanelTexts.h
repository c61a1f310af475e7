#pragma once

#include "model/AlbumModel.h"
#include "model/SessionModel.h"
#include "model/VinylPlan.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The decisions of the album panel, kept apart from the component so they can be tested by
    tables: the column layout, the lines of text with their colours, the loudness strip's
    figures and the tonal-balance curves. Pure functions. */
namespace kst::ui::albumview
{

/** A line of text and the token colour it is drawn in. */
struct ColouredText
{
    juce::String text;
    juce::Colour colour;
};

/** The panel's areas before the columns' own insets. Integer arithmetic: the inner area is
    the bounds less 14 left and right and 10 top and bottom; the header takes its top 14
    pixels (fewer when fewer remain); the rest is split into summary (22 % of the width), vinyl
    (42 % of what is left), loudness (45 % of what is left then) and tonal (the rest). */
struct Columns
{
    juce::Rectangle<int> inner;
    juce::Rectangle<int> header;
    juce::Rectangle<int> summary;
    juce::Rectangle<int> vinyl;
    juce::Rectangle<int> loudness;
    juce::Rectangle<int> tonal;
};

Columns columnsFor (juce::Rectangle<int> bounds);

/** A column's content area: the summary column inset 4 top and bottom; the others also 10
    left and right. */
juce::Rectangle<int> summaryContent (juce::Rectangle<int> column);
juce::Rectangle<int> columnContent (juce::Rectangle<int> column);

/** Seconds rounded to whole seconds (halves away from zero) as "%d:%02d": 4830 s is "80:30". */
juce::String minutesSeconds (double seconds);

/** The profile name mentions "red book" or "redbook", ignoring case. */
bool isRedBook (const juce::String& profileName);

/** "runtime  <m:ss>", with " / 79:57" under a Red Book profile and, when that album is over
    the CD limit, "   OVER CD BY <m:ss>" in the fail colour; otherwise in the text colour. */
ColouredText runtimeLine (const AlbumStats& stats, const juce::String& profileName);

/** "album ≈ <LUFS, two decimals> LUFS" (-200.00 when no track has a loudness). */
juce::String albumLine (const AlbumStats& stats);

/** "gaps: " and each gap with one decimal, joined by " / ", the last followed by " s". */
juce::String gapsLine (const AlbumStats& stats);

/** The gaps line as the lines that fit `width` pixels in `font`: the line itself when it fits;
    otherwise broken after a " /", the lines after the first indented by six blanks (under the
    first gap). A gap too wide even alone keeps a line of its own (the drawing shortens it). */
juce::StringArray gapsLines (const AlbumStats& stats, const juce::Font& font, int width);

/** The sides box's id as a side count (1 when below 2), the diameter box's id as inches (7 when
    below 8: an empty box reads 0), and the speed box's id as the 45 rpm flag. */
int sideCountFor (int sidesBoxId) noexcept;
int diameterFor (int diameterBoxId) noexcept;
bool is45For (int speedBoxId) noexcept;

/** The optimal playing time of a side, rounded to whole seconds, as "%d:%02d". */
juce::String capacityText (const VinylSpec::Capacity& capacity);

/** "<letter>  tr <first>–<last>  <m:ss> / <capacity>" with the side's findings appended:
    LONG (warn) or OVER capacity (fail), BASS PHASE tracks (fail) or bass-mono? tracks (warn),
    IG-hot with the last track (warn unless already worse). Track numbers count from 1. */
ColouredText sideLine (const VinylSide& side, int sideIndex, const juce::String& capacity);

/** One analysed loudness: the track's session index and its first "lufs_i" value. */
struct TrackLoudness
{
    int index = -1;
    double lufs = 0.0;
};

/** The figures of the loudness-consistency strip. */
struct Consistency
{
    std::vector<TrackLoudness> tracks; ///< session order; only "lufs_i" values above -190
    TrackLoudness quietest;            ///< the smallest value; the earlier on equal values
    TrackLoudness loudest;             ///< the largest value; the earlier on equal values
    double album = 0.0;                ///< the album loudness, or the mean when that is -190 or below
    double spread = 0.0;               ///< loudest - quietest, LU
    double lo = 0.0;                   ///< scale start: floor (quietest - 0.75)
    double hi = 0.0;                   ///< scale end: ceil (loudest + 0.75)

    /** Two or more tracks with a loudness: only then is there anything to compare. */
    bool isComparable() const noexcept { return tracks.size() >= 2; }
};

Consistency consistencyFor (const std::vector<TrackRecord>& tracks, double albumLufs);
Consistency consistencyFor (const TrackRows& tracks, double albumLufs);

/** The track's first "lufs_i" value is above -190: a loudness the album view can use (digital
    silence and unmeasured tracks have none). */
bool hasUsableLoudness (const TrackRecord& track);

/** "<spread, one decimal> LU spread", warn above 3.0 LU, else text. */
ColouredText spreadText (double spread);

/** "album <two decimals> LUFS". */
juce::String albumValueText (double album);

/** `text` as the lines that fit `width` pixels in `font`: the text itself when it fits;
    otherwise its parts (separated by two or more blanks) packed greedily, joined by two blanks,
    each line after the first starting with `indent`. A part too long even alone is shortened by
    the drawing. */
juce::StringArray brokenLines (const juce::String& text, const juce::Font& font, int width, const juce::String& indent);

/** How the spread and the album value share their row of `rowWidth` pixels, given the texts'
    widths: the left half and the right half when each fits its half; otherwise the spread's
    width on the left and the rest on the right; 0 when the two do not fit side by side at all
    (the album value then takes a row of its own under the spread). */
int spreadRowLeftWidth (int rowWidth, int spreadWidth, int albumWidth) noexcept;

/** "<label padded to 9><value>  <distance> LU under|over  <name>", one decimal each. */
juce::String trackLine (const juce::String& label, double lufs, double album, const juce::String& fileName);

/** trackLine as the lines that fit `width` pixels in `font`: the line itself when it fits;
    otherwise the figures alone, and the file name on a second line indented by nine blanks
    (under the value), where a name too long even there is shortened by the drawing. */
juce::StringArray trackLines (const juce::String& label, double lufs, double album, const juce::String& fileName,
                              const juce::Font& font, int width);

/** 2.0 LU or more from the album loudness. */
bool isFarFromAlbum (double lufs, double album) noexcept;

/** A strip dot: radius 5.5 in warn when far from the album loudness, else 4.0 in pass. */
struct Dot
{
    float radius;
    juce::Colour colour;
};

Dot dotFor (double lufs, double album) noexcept;

/** x of a loudness on the strip's band: band left + (v - lo) / (hi - lo) x band width. */
float stripX (double lufs, const Consistency& consistency, juce::Rectangle<float> band) noexcept;

/** The file name without folder and extension. */
juce::String trackName (const TrackRecord& track);

/** A track's tonal-balance curve through its band levels: point k at
    x = left + k x width / (n - 1), y = bottom - clamp ((level + 40) / 60, 0, 1) x height, so
    -40 dB lies on the bottom edge and +20 dB on the top. Empty for fewer than 4 bands (short
    files and records recalled from the history carry none). */
juce::Path tonalCurve (const std::vector<float>& bands, juce::Rectangle<float> plot);

} // namespace kst::ui::albumview
