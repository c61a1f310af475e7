/*
 * Turns album statistics, vinyl-side findings and per-track loudness into what the album panel
 * draws: column rectangles, text lines with their token colours, and the geometry of the loudness
 * strip and the tonal curves. Every function works only on its arguments, so the component calls
 * columnsFor, insets each column, then asks the line builders for text. The width-aware builders
 * (gapsLines, brokenLines, trackLines) return the whole line when it fits the pixel width and
 * otherwise split it at fixed points. consistencyFor gathers the usable loudness values once; its
 * lo and hi feed stripX, and its album value feeds dotFor and trackLine.
 */
#include "ui/AlbumPanelTexts.h"

#include "ui/Tokens.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kst::ui::albumview
{
namespace
{

// Whole seconds, halves away from zero; kept inside int so the text never overflows.
int wholeSeconds (double seconds) noexcept
{
    // NaN and infinities become 0, so minutesSeconds shows "0:00" for them.
    if (! std::isfinite (seconds))
        return 0;

    // Clamping before llround keeps the cast to int defined; for example, 4830.5 rounds to 4831.
    constexpr double limit = (double) std::numeric_limits<int>::max();
    return (int) std::llround (std::clamp (seconds, -limit, limit));
}

juce::String trackNumbers (const std::vector<int32_t>& indices)
{
    juce::String numbers;
    // Indices are zero-based, and each number gets a leading blank, so {0, 3} gives " 1 4", which
    // reads right after the "tr" written by sideLine.
    for (auto index : indices)
        numbers << " " << juce::String (index + 1);
    return numbers;
}

} // namespace

Columns columnsFor (juce::Rectangle<int> bounds)
{
    Columns c;
    // Example: bounds 0,0,528x120 give inner 14,10,500x100.
    const int x0 = bounds.getX() + 14;
    const int w = std::max (bounds.getWidth() - 28, 0);
    const int h = std::max (bounds.getHeight() - 20, 0);
    c.inner = { x0, bounds.getY() + 10, w, h };

    auto rest = c.inner;
    // The header takes 14 pixels, or all of h when less than 14 remains.
    c.header = rest.removeFromTop (std::min (h, 14));

    // Worked with w = 500: c1 = 110, r1 = 390, c2 = 163, r2 = 227, c3 = 102, c4 = 125. c4 takes
    // the remainder, so the four widths always add up to w with no pixel lost to truncation.
    const int c1 = w * 22 / 100;
    const int r1 = w - c1;
    const int c2 = std::min (r1, r1 * 42 / 100);
    const int r2 = r1 - c2;
    const int c3 = std::min (r2, r2 * 45 / 100);
    const int c4 = r2 - c3;

    // Removing from the left in this order places the columns left to right.
    c.summary = rest.removeFromLeft (c1);
    c.vinyl = rest.removeFromLeft (c2);
    c.loudness = rest.removeFromLeft (c3);
    c.tonal = rest.removeFromLeft (c4);
    return c;
}

juce::Rectangle<int> summaryContent (juce::Rectangle<int> column)
{
    return column.reduced (0, 4);
}

juce::Rectangle<int> columnContent (juce::Rectangle<int> column)
{
    return column.reduced (10, 4);
}

juce::String minutesSeconds (double seconds)
{
    const int whole = wholeSeconds (seconds);
    // Example: 65 s gives "1:05"; the seconds are padded to two digits.
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

bool isRedBook (const juce::String& profileName)
{
    return profileName.containsIgnoreCase ("red book") || profileName.containsIgnoreCase ("redbook");
}

ColouredText runtimeLine (const AlbumStats& stats, const juce::String& profileName)
{
    const bool redBook = isRedBook (profileName);
    // overCd counts only under a Red Book profile.
    const bool over = redBook && stats.overCd;

    auto line = "runtime  " + minutesSeconds (stats.totalSec);
    if (redBook)
        line << " / 79:57";
    if (over)
        line << "   OVER CD BY " << minutesSeconds (stats.totalSec - 4797.0);

    return { line, over ? tokens::fail : tokens::text };
}

juce::String albumLine (const AlbumStats& stats)
{
    return juce::String::fromUTF8 ("album \xe2\x89\x88 ") + juce::String (stats.albumLufs, 2) + " LUFS";
}

juce::String gapsLine (const AlbumStats& stats)
{
    juce::StringArray gaps;
    for (auto gap : stats.gapsSec)
        gaps.add (juce::String (gap, 1));

    auto line = juce::String ("gaps: ") + gaps.joinIntoString (" / ");
    // With no gaps the line stays "gaps: " with no unit.
    if (! gaps.isEmpty())
        line << " s";
    return line;
}

juce::StringArray gapsLines (const AlbumStats& stats, const juce::Font& font, int width)
{
    const auto whole = gapsLine (stats);
    const auto fits = [&font, width] (const juce::String& text) { return font.getStringWidthFloat (text) <= (float) width; };
    // A single gap cannot be split, so it is returned whole even when too wide.
    if (fits (whole) || stats.gapsSec.size() < 2)
        return { whole };

    // Each piece is a gap with what follows it ("2.0 / ", the last one "0.5 s"); a line takes
    // pieces while they fit, and a piece too wide alone still gets a line of its own.
    const juce::String prefix ("gaps: ");
    // Six blanks, as long as "gaps: ", so that continued lines start under the first gap.
    const auto indent = juce::String::repeatedString (" ", prefix.length());
    juce::StringArray lines;
    juce::String line = prefix;
    bool lineHasGap = false;
    for (size_t i = 0; i < stats.gapsSec.size(); ++i)
    {
        const bool last = i + 1 == stats.gapsSec.size();
        const auto piece = juce::String (stats.gapsSec[i], 1) + (last ? " s" : " /");
        // lineHasGap forces the first piece of each line in even when it is too wide, so the loop
        // always moves on. Example: gaps {2.0, 1.5, 0.5}, with room for only two pieces, give
        // "gaps: 2.0 / 1.5 /" and "      0.5 s".
        if (lineHasGap && ! fits (line + " " + piece))
        {
            lines.add (line);
            line = indent + piece;
        }
        else
        {
            line << (lineHasGap ? " " : "") << piece;
        }
        lineHasGap = true;
    }
    lines.add (line);
    return lines;
}

int sideCountFor (int sidesBoxId) noexcept
{
    // Box ids below the threshold fall back to the default; other ids are taken as the value
    // itself.
    return sidesBoxId < 2 ? 1 : sidesBoxId;
}

int diameterFor (int diameterBoxId) noexcept
{
    return diameterBoxId < 8 ? 7 : diameterBoxId;
}

bool is45For (int speedBoxId) noexcept
{
    return speedBoxId == 45;
}

juce::String capacityText (const VinylSpec::Capacity& capacity)
{
    // optimal is in minutes, so it is turned into seconds for minutesSeconds.
    return minutesSeconds (capacity.optimal * 60.0);
}

ColouredText sideLine (const VinylSide& side, int sideIndex, const juce::String& capacity)
{
    // sideIndex 0 gives 'A', 1 gives 'B'; track numbers are shown from 1.
    auto line = juce::String::charToString ((juce::juce_wchar) ('A' + sideIndex)) + "  tr "
                + juce::String (side.firstTrack + 1) + juce::String::fromUTF8 ("\xe2\x80\x93")
                + juce::String (side.lastTrack + 1) + "  " + minutesSeconds (side.durationSec) + " / " + capacity;
    auto colour = tokens::pass;

    // Any other status adds nothing and leaves the colour at pass.
    if (side.capacityStatus == 1)
    {
        line << "  LONG (level compromise)";
        colour = tokens::warn;
    }
    else if (side.capacityStatus == 2)
    {
        line << "  OVER capacity";
        colour = tokens::fail;
    }

    // Danger tracks take precedence over warn tracks, so at most one bass note is shown.
    if (! side.bassDangerTracks.empty())
    {
        line << "  BASS PHASE tr" << trackNumbers (side.bassDangerTracks);
        colour = tokens::fail;
    }
    else if (! side.bassWarnTracks.empty())
    {
        line << "  bass-mono? tr" << trackNumbers (side.bassWarnTracks);
        // A capacity overrun already in fail colour is not lowered to warn.
        if (colour != tokens::fail)
            colour = tokens::warn;
    }

    if (side.innerGrooveHot)
    {
        line << "  IG-hot tr " << juce::String (side.lastTrack + 1);
        // Only a pass colour is raised; warn and fail stay as they are.
        if (colour == tokens::pass)
            colour = tokens::warn;
    }

    return { line, colour };
}

bool hasUsableLoudness (const TrackRecord& track)
{
    const auto* m = track.find ("lufs_i");
    // find gives null when the track has no such measurement; without a value the track is not
    // usable.
    return m != nullptr && m->value > -190.0;
}

namespace
{
// Shared by both overloads: Tracks needs size() and indexing that gives records with find().
template <typename Tracks>
Consistency consistencyOf (const Tracks& tracks, double albumLufs)
{
    Consistency c;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (hasUsableLoudness (tracks[i]))
            c.tracks.push_back ({ (int) i, tracks[i].find ("lufs_i")->value });

    // With fewer than two values only tracks is filled; the other figures keep their defaults.
    if (! c.isComparable())
        return c;

    c.quietest = c.tracks.front();
    c.loudest = c.tracks.front();
    double sum = 0.0;
    for (const auto& t : c.tracks)
    {
        // Strict comparisons keep the earlier track when values are equal.
        if (t.lufs < c.quietest.lufs)
            c.quietest = t;
        if (t.lufs > c.loudest.lufs)
            c.loudest = t;
        sum += t.lufs;
    }

    // Example: -14.2 and -16.0 with an album value of -200 give the mean -15.1.
    c.album = albumLufs > -190.0 ? albumLufs : sum / (double) c.tracks.size();
    c.spread = c.loudest.lufs - c.quietest.lufs;
    // Example: quietest -16.0 and loudest -14.2 give lo = -17 and hi = -13, so the outer dots keep
    // at least 0.75 LU of margin.
    c.lo = std::floor (c.quietest.lufs - 0.75);
    c.hi = std::ceil (c.loudest.lufs + 0.75);
    return c;
}
} // namespace

Consistency consistencyFor (const std::vector<TrackRecord>& tracks, double albumLufs)
{
    return consistencyOf (tracks, albumLufs);
}

Consistency consistencyFor (const TrackRows& tracks, double albumLufs)
{
    return consistencyOf (tracks, albumLufs);
}

ColouredText spreadText (double spread)
{
    // A spread of exactly 3.0 stays in the text colour.
    return { juce::String (spread, 1) + " LU spread", spread > 3.0 ? tokens::warn : tokens::text };
}

juce::String albumValueText (double album)
{
    return "album " + juce::String (album, 2) + " LUFS";
}

juce::StringArray brokenLines (const juce::String& text, const juce::Font& font, int width, const juce::String& indent)
{
    const auto fits = [&font, width] (const juce::String& line) {
        return font.getStringWidthFloat (line) <= (float) width;
    };
    if (fits (text))
        return juce::StringArray (text);

    juce::StringArray parts;
    for (auto rest = text.trim(); rest.isNotEmpty();)
    {
        // Splits at the first double blank; trimStart then drops the whole run of blanks, while
        // single blanks stay inside a part.
        const int at = rest.indexOf ("  ");
        parts.add (at < 0 ? rest : rest.substring (0, at));
        rest = at < 0 ? juce::String() : rest.substring (at).trimStart();
    }

    juce::StringArray lines;
    juce::String line;
    for (const auto& part : parts)
    {
        // Only the very first output line starts without the indent.
        const auto longer = line.isEmpty() ? (lines.isEmpty() ? part : indent + part) : line + "  " + part;
        // A part is always put on an empty line, even when it does not fit, so no part is lost.
        if (line.isNotEmpty() && ! fits (longer))
        {
            lines.add (line);
            line = indent + part;
        }
        else
        {
            line = longer;
        }
    }
    if (line.isNotEmpty())
        lines.add (line);
    return lines;
}

int spreadRowLeftWidth (int rowWidth, int spreadWidth, int albumWidth) noexcept
{
    const int half = rowWidth / 2;
    // Example: rowWidth 200, spread 80 and album 110: the album text exceeds its half of 100, but
    // 80 + 8 + 110 = 198 fits, so the result is 80.
    if (spreadWidth <= half && albumWidth <= rowWidth - half)
        return half;
    // A gap of 8 keeps the two texts apart when they share the row unevenly.
    if (spreadWidth + 8 + albumWidth <= rowWidth)
        return spreadWidth;
    return 0;
}

juce::String trackLine (const juce::String& label, double lufs, double album, const juce::String& fileName)
{
    // A track exactly at the album value reads "0.0 LU over".
    return label.paddedRight (' ', 9) + juce::String (lufs, 1) + "  " + juce::String (std::abs (lufs - album), 1)
           + " LU " + (lufs < album ? "under  " : "over  ") + fileName;
}

juce::StringArray trackLines (const juce::String& label, double lufs, double album, const juce::String& fileName,
                              const juce::Font& font, int width)
{
    const auto whole = trackLine (label, lufs, album, fileName);
    if (font.getStringWidthFloat (whole) <= (float) width)
        return { whole };
    // trimEnd removes the two blanks left after "under" or "over" when the name is empty.
    return { trackLine (label, lufs, album, {}).trimEnd(), juce::String::repeatedString (" ", 9) + fileName };
}

bool isFarFromAlbum (double lufs, double album) noexcept
{
    // Exactly 2.0 LU already counts as far.
    return std::abs (lufs - album) >= 2.0;
}

Dot dotFor (double lufs, double album) noexcept
{
    return isFarFromAlbum (lufs, album) ? Dot { 5.5f, tokens::warn } : Dot { 4.0f, tokens::pass };
}

float stripX (double lufs, const Consistency& consistency, juce::Rectangle<float> band) noexcept
{
    const double span = consistency.hi - consistency.lo;
    // When hi is not above lo, as in a default Consistency, the dot goes to the middle. Values
    // outside lo..hi are not clamped. Example: lo -17, hi -13 and -15 give t = 0.5.
    const double t = span > 0.0 ? (lufs - consistency.lo) / span : 0.5;
    return band.getX() + (float) t * band.getWidth();
}

juce::String trackName (const TrackRecord& track)
{
    // The path comes from a record; it need not be absolute (a record read from elsewhere).
    return juce::File::createFileWithoutCheckingPath (track.file.path).getFileNameWithoutExtension();
}

juce::Path tonalCurve (const std::vector<float>& bands, juce::Rectangle<float> plot)
{
    juce::Path curve;
    const size_t n = bands.size();
    // The guard also keeps the n - 1 division below away from zero.
    if (n < 4)
        return curve;

    for (size_t k = 0; k < n; ++k)
    {
        // Example: -10 dB gives t = 0.5, halfway up the plot.
        float t = (bands[k] + 40.0f) / 60.0f;
        // A band level that is not a number lies on the floor rather than nowhere.
        t = std::isnan (t) ? 0.0f : std::clamp (t, 0.0f, 1.0f);
        // Band 0 lies on the left edge and band n - 1 on the right edge.
        const float x = plot.getX() + (float) k * plot.getWidth() / (float) (n - 1);
        const float y = plot.getBottom() - t * plot.getHeight();
        if (k == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }

    return curve;
}

} // namespace kst::ui::albumview
