#include "report/HtmlReport.h"

#include "model/AlbumModel.h"
#include "model/Evaluator.h"
#include "model/Levels.h"
#include "model/MeasurementIds.h"
#include "model/TextCase.h"
#include "model/TextFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kst
{
namespace
{

//==============================================================================
// The built-in page. Three font stacks: display ('Oswald', supplied by {{BRANDFONT}}), text and
// figures. No page rule: paper and margins come from the print settings. Names from the user or
// the files may break anywhere (overflow-wrap) and the track header's columns are fixed, so no
// name can make the page wider than the paper: the browser would shrink the whole page to fit.
const char* const kBuiltInTemplate = R"KSTHTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{{TITLE}}</title>
<style>
{{BRANDFONT}}
:root{--bg:#0F0F10;--surface:#161618;--hairline:#26262A;--text:#ECE9E2;--dim:#9C9A94;--pass:#5FA97B;--warn:#D9A441;--fail:#E3452B;--display:'Oswald',-apple-system,system-ui,sans-serif;--textfont:-apple-system,system-ui,'Segoe UI',sans-serif;--figure:'SF Mono',ui-monospace,Menlo,monospace}
*{box-sizing:border-box;margin:0;padding:0}
body{background:var(--bg);color:var(--text);font-family:var(--textfont);font-size:13px;line-height:1.5;padding:40px}
table{border-collapse:collapse;border-spacing:0}
table:not(.lh):not(.band):not(.summary):not(.thead):not(.hero):not(.groups):not(.kv):not(.excluded){width:100%;table-layout:fixed;font-family:var(--figure);font-size:10px}
table:not(.lh):not(.band):not(.summary):not(.thead):not(.hero):not(.groups):not(.kv):not(.excluded)>*>tr>td,table:not(.lh):not(.band):not(.summary):not(.thead):not(.hero):not(.groups):not(.kv):not(.excluded)>*>tr>th{padding:3px 5px;text-align:left;border:1px solid var(--hairline);overflow-wrap:anywhere;word-break:break-all}
table:not(.lh):not(.band):not(.summary):not(.thead):not(.hero):not(.groups):not(.kv):not(.excluded)>*>tr>th{color:var(--dim);font-weight:500;font-size:8.5px;text-transform:uppercase;background:var(--bg)}
table.lh{width:100%;border-bottom:1px solid #35353B;margin-bottom:22px}
table.lh td{border:none;padding:0 0 12px 0;vertical-align:bottom}
.lh .wm{font-family:var(--display);font-size:26px;font-weight:600;letter-spacing:0.1em}
.lh .accent{color:var(--fail)}
.lh .logo{display:block;max-height:44px;max-width:280px;margin-bottom:6px}
.lh .by{font-family:var(--display);font-size:10.5px;font-weight:500;letter-spacing:0.28em;color:var(--dim);margin-top:3px}
.lh .doctype{text-align:right;font-family:var(--display);font-size:10px;font-weight:600;letter-spacing:0.2em;line-height:1.8;color:var(--dim)}
.artist{font-family:var(--display);font-size:19px;font-weight:600;letter-spacing:0.07em;overflow-wrap:anywhere}
.pmeta{color:var(--dim);font-size:10.5px;margin-top:5px;margin-bottom:18px;overflow-wrap:anywhere}
table.band{width:100%;table-layout:fixed;border-collapse:separate;background:var(--surface);border:1px solid var(--hairline);border-radius:6px;margin-bottom:24px}
table.band td{padding:12px 0 11px 20px;vertical-align:top;border:none;overflow-wrap:normal;word-break:keep-all}
table.band b{color:var(--dim);font-weight:600;font-size:8.5px;letter-spacing:0.14em;text-transform:uppercase;line-height:2.0}
table.band .bv{font-family:var(--figure);font-size:14px}
h3.sec{font-family:var(--display);font-size:11px;font-weight:600;letter-spacing:0.2em;color:var(--dim);margin-bottom:6px}
table.summary{width:100%;font-size:11px;margin-bottom:8px;table-layout:auto}
table.summary th{text-align:left;font-size:8.5px;font-weight:600;letter-spacing:0.1em;text-transform:uppercase;color:var(--dim);border:none;border-bottom:1px solid #35353B;padding:5px 8px;background:transparent;white-space:nowrap}
table.summary td{border:none;border-bottom:1px solid #1D1D21;padding:6px 8px;font-family:var(--figure);font-size:10.5px;white-space:nowrap}
table.summary td.n{color:#6f6e6a;width:26px}
table.summary td.t{font-family:var(--textfont);font-weight:600;font-size:10.5px;white-space:normal;overflow-wrap:anywhere}
table.summary .vc{text-align:right}
h3.out{color:var(--warn);margin-top:16px}
table.excluded{width:100%;table-layout:auto;margin-bottom:24px;background:var(--surface);border-left:2px solid var(--warn)}
table.excluded td{border:none;border-bottom:1px solid #1D1D21;padding:6px 10px;font-size:10.5px;vertical-align:top;overflow-wrap:anywhere}
table.excluded td.t{font-weight:600;width:36%}
table.excluded td.why{color:var(--dim)}
.tphot{color:var(--warn)}
.ch{font-family:var(--textfont);font-size:9px;font-weight:700;letter-spacing:0.1em;padding:2px 8px;border-radius:3px;border:1.2px solid}
.cpass{color:var(--pass);border-color:var(--pass)}
.cwarn{color:var(--warn);border-color:var(--warn)}
.cfail{color:var(--fail);border-color:var(--fail)}
.track{background:var(--surface);border:1px solid var(--hairline);border-radius:8px;padding:24px 26px 16px;margin-bottom:26px;page-break-inside:avoid;break-inside:avoid}
table.thead{width:100%;table-layout:fixed}
table.thead td{padding:0;border:none;vertical-align:middle}
table.thead h2{font-size:12.5px;font-weight:600;line-height:1.5;letter-spacing:0.01em;padding-right:14px;overflow-wrap:anywhere}
table.thead td.chip{text-align:right;white-space:nowrap;width:74px}
table.thead td.chip span{font-family:var(--figure);font-size:11px;font-weight:700;letter-spacing:0.1em;padding:3px 10px;border-radius:4px;border:1.5px solid}
.filespec{font-family:var(--figure);font-size:11px;color:var(--dim);letter-spacing:0.02em;margin-top:8px;margin-bottom:16px}
table.hero{width:100%;table-layout:fixed;margin-bottom:16px}
table.hero td{padding:0 16px 0 0;vertical-align:top;border:none}
table.hero b{font-family:var(--textfont);font-size:8.5px;font-weight:600;text-transform:uppercase;letter-spacing:0.09em;line-height:2.0;color:var(--dim)}
table.hero .v{font-family:var(--figure);font-size:13.5px;font-weight:700;display:inline-block;padding-bottom:1px}
table.hero .u{font-style:normal;color:var(--dim);font-size:9px;font-weight:400}
table.groups{width:100%;table-layout:fixed;margin-top:2px}
table.groups td.grp{vertical-align:top;padding:0 20px 0 0;border:none}
.grp .gh{display:block;text-align:center;font-family:var(--textfont);font-size:9px;font-weight:600;text-transform:uppercase;letter-spacing:0.12em;line-height:2.4;color:var(--dim)}
table.kv{width:100%;border-top:1px solid var(--hairline)}
table.kv td{padding:5px 0;border:none;font-family:var(--textfont);font-size:10.5px;color:var(--dim);white-space:nowrap}
table.kv td.lbl{width:52%;padding-right:14px}
table.kv td.val{text-align:left;color:var(--text);font-family:var(--figure);font-size:11px}
table.kv .vv{display:inline-block;padding-bottom:1px}
table.kv .u{font-style:normal;color:var(--dim);font-size:8.5px}
.checks{color:var(--dim);opacity:0.75;font-family:var(--figure);font-size:8px;line-height:1.7;margin-top:14px;padding-top:9px;border-top:1px solid var(--hairline)}
.checks b{font-weight:600;letter-spacing:0.05em}
svg{display:block;width:100%;height:64px;background:var(--bg);border:1px solid var(--hairline);border-radius:4px;margin-bottom:18px}
.pass{border-bottom:2px solid var(--pass)}
.warn{border-bottom:2px solid var(--warn)}
.fail{border-bottom:2px solid var(--fail)}
.issues{margin-top:16px;padding-top:12px;border-top:1px solid var(--hairline);color:var(--dim);font-size:10.5px;line-height:1.55}
.issues li{margin-left:14px;margin-bottom:3px}
.credit{margin-top:34px;padding-top:12px;border-top:1px solid var(--hairline);color:var(--dim);font-size:11px;overflow-wrap:anywhere}
</style>
</head>
<body>
{{ALBUM}}
{{TRACKS}}
<div class="credit">{{ENGINEER}}</div>
</body>
</html>
)KSTHTML";

//==============================================================================
struct Entry
{
    const char* id;
    const char* label; // already HTML: holds its own entities
    const char* unit;
    int decimals;
};

const Entry kHero[] = {
    { ids::lufsIntegrated, "LUFS&nbsp;Integrated", "LUFS", 2 },
    { ids::truePeak, "True&nbsp;Peak", "dBTP", 2 },
    { ids::samplePeak, "Digital&nbsp;Peak", "dBFS", 2 },
    { ids::loudnessRange, "Loudness&nbsp;Range", "LU", 2 },
    { "clipped_run_count", "Clips", "", 0 },
};

struct Group
{
    const char* title;
    std::vector<Entry> entries;
};

const Group kGroups[] = {
    { "Loudness & Dynamics",
      { { ids::plr, "PLR", "LU", 2 },
        { ids::rms, "RMS&nbsp;Average", "dBFS", 2 },
        { "rms_max_dbfs", "RMS&nbsp;Maximum", "dBFS", 2 },
        { "rms_min_dbfs", "RMS&nbsp;Minimum", "dBFS", 2 },
        { ids::crestFactor, "Crest&nbsp;Factor", "dB", 2 } } },
    { "Stereo Image",
      { { "correlation_mean", "Correlation", "", 2 },
        { "balance_db", "Balance", "dB", 2 },
        { "dc_offset_dbfs", "DC&nbsp;Offset", "dBFS", 2 } } },
    { "Forensics & Musical",
      { { "click_count", "Clicks", "", 0 },
        { "dropout_count", "Dropouts", "", 0 },
        { "noise_floor_dbfs", "Noise&nbsp;Floor", "dBFS", 2 },
        { "bit_depth_true", "True&nbsp;Bit&nbsp;Depth", "bit", 0 },
        { "bpm", "Tempo", "BPM", 2 } } },
};

// Folder names that say nothing about the album; passed over when the album name is taken from
// the folders.
const char* const kGenericFolders[] = { "master", "masters", "explicit", "clean", "wav", "wavs",
                                        "audio", "bounces", "bounce", "final", "finals", "mix",
                                        "mixes", "24bit", "16bit", "files", "export", "exports" };

constexpr int kMaxListedIssues = 12;

//==============================================================================
// Text helpers

/** HTML-escapes outside text for element content and double- or single-quoted attributes.
    "{" becomes an entity too, so no outside text can form a template placeholder that a later
    substitution step would expand. */
juce::String esc (const juce::String& text)
{
    return text.replace ("&", "&amp;")
        .replace ("<", "&lt;")
        .replace (">", "&gt;")
        .replace ("\"", "&quot;")
        .replace ("'", "&#39;")
        .replace ("{", "&#123;");
}

// Numbers are formatted without the C locale, so a decimal comma never enters the page.
juce::String toChars (double value, std::chars_format format, int precision)
{
    char buffer[400];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, format, precision);
    if (result.ec != std::errc())
        return {};
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

/** Fixed-point with exactly `decimals` digits; a negative value that rounds to zero keeps its
    minus sign. */
juce::String fixedForm (double value, int decimals)
{
    return toChars (value, std::chars_format::fixed, decimals);
}

/** Fixed form for decimals above 0, otherwise at most six significant digits without trailing
    zeros (12, 1e+06). A "-" in front of a text without a digit 1 to 9 is dropped. */
juce::String fmtVal (double value, int decimals)
{
    auto text = decimals > 0 ? fixedForm (value, decimals)
                             : toChars (value, std::chars_format::general, 6);
    if (text.startsWithChar ('-') && ! text.containsAnyOf ("123456789"))
        text = text.substring (1);
    return text;
}

juce::String levelText (double value, int decimals)
{
    return ! levels::isAudible (value) ? juce::String ("-inf") : fmtVal (value, decimals);
}

/** Whole seconds of a time, halves away from zero; 0 for zero, negative or non-finite times,
    and kept inside a range that converts to an integer safely. */
int64_t wholeSeconds (double t)
{
    if (! (t > 0.0))
        return 0;
    return (int64_t) std::llround (std::min (t, 1.0e15));
}

/** "m:ss" with any number of minute digits. */
juce::String clockText (double t)
{
    const auto n = wholeSeconds (t);
    return juce::String (n / 60) + ":" + juce::String (n % 60).paddedLeft ('0', 2);
}

/** Issue start as "m:ss.s", rounded to tenths of a second. */
juce::String issueTime (double startSec)
{
    double t = startSec > 0.0 ? std::min (startSec, 1.0e15) : 0.0;
    t = std::round (t * 10.0) / 10.0;
    const auto minutes = std::floor (t / 60.0);
    const auto seconds = fixedForm (t - 60.0 * minutes, 1).paddedLeft ('0', 4);
    return juce::String ((int64_t) minutes) + ":" + seconds;
}

/** Characters as a reader sees them: an entity ("&" with its ";" 1 to 8 characters later)
    counts as one. */
int visibleLength (const juce::String& text)
{
    std::vector<juce::juce_wchar> chars;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        chars.push_back (p.getAndAdvance());

    int count = 0;
    for (size_t i = 0; i < chars.size(); ++i)
    {
        ++count;
        if (chars[i] != '&')
            continue;
        for (size_t d = 1; d <= 8 && i + d < chars.size(); ++d)
        {
            if (chars[i + d] == ';')
            {
                i += d;
                break;
            }
        }
    }
    return count;
}

/** One line of HTML that is shrunk rather than wrapped: blanks become "&nbsp;", and when the
    estimated width exceeds `widthPx` the font size is reduced, to 6 px at the least. A text too
    long for one line even at 6 px keeps its blanks and is set as a block, so that it wraps at
    them inside its box instead of running past the page (which makes the browser shrink the
    whole page to fit). */
juce::String fitOneLine (const juce::String& text, double fontPx, double widthPx, double charFactor,
                         int visibleChars)
{
    constexpr double floorPx = 6.0;
    const auto converted = text.replace (" ", "&nbsp;");
    const auto n = visibleChars < 0 ? visibleLength (converted) : visibleChars;
    const auto estimate = charFactor * n * fontPx;
    if (estimate <= widthPx)
        return "<span>" + converted + "</span>";

    // A wrapping text is a block of its own, so its lines are spaced for its own size rather
    // than for the larger type of the box around it.
    const bool wraps = charFactor * n * floorPx > widthPx;
    return "<span style=\"font-size:" + fixedForm (std::max (floorPx, fontPx * widthPx / estimate), 1) + "px"
           + (wraps ? ";display:block\">" + text : "\">" + converted) + "</span>";
}

/** `text` (escaped HTML) cut so that `fitOneLine` can fit it at its smallest size, 6 px: when it
    holds more visible characters than `widthPx` allows at 6 px, it keeps what fits and ends in
    an ellipsis. Entities are kept whole. Without the cut a long name stays one line wider than
    the page and pushes what stands beside it off the paper. */
juce::String cutToFit (const juce::String& text, double widthPx, double charFactor)
{
    const auto maxVisible = std::max (1, (int) std::floor (widthPx / (charFactor * 6.0)));
    if (visibleLength (text) <= maxVisible)
        return text;

    std::vector<juce::juce_wchar> chars;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        chars.push_back (p.getAndAdvance());

    // Keep room for the ellipsis, which counts as one.
    size_t kept = 0;
    for (int count = 0; kept < chars.size() && count < maxVisible - 1; ++count)
    {
        auto next = kept + 1;
        if (chars[kept] == '&')
            for (size_t d = 1; d <= 8 && kept + d < chars.size(); ++d)
                if (chars[kept + d] == ';')
                {
                    next = kept + d + 1;
                    break;
                }
        kept = next;
    }
    return text.substring (0, (int) kept).trimEnd() + "&hellip;";
}

/** A band value in a "bv" span, shrunk to fit `width` px at 14 px figures. */
juce::String bandFit (const juce::String& text, int visibleChars, double width)
{
    const auto estimate = visibleChars * 0.6 * 14.0;
    if (estimate > width)
        return "<span class=\"bv\" style=\"font-size:" + fixedForm (std::max (6.0, width * 14.0 / estimate), 1)
               + "px\">" + text + "</span>";
    return "<span class=\"bv\">" + text + "</span>";
}

//==============================================================================
// Outside URIs: accepted only in a form that cannot leave its attribute or style rule.

bool isBase64Char (juce::juce_wchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
           || c == '/' || c == '=';
}

bool isAllBase64 (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (! isBase64Char (p.getAndAdvance()))
            return false;
    return true;
}

bool isSafeLogoUri (const juce::String& uri)
{
    if (! uri.startsWithIgnoreCase ("data:image/"))
        return false;
    const auto comma = uri.indexOfChar (',');
    if (comma < 0)
        return false;
    const auto header = uri.substring (0, comma);
    if (! header.endsWithIgnoreCase (";base64")
        || ! header.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/+.-;=:"))
        return false;
    return isAllBase64 (uri.substring (comma + 1));
}

bool isSafeFontUri (const juce::String& uri)
{
    const juce::String prefix ("data:font/ttf;base64,");
    if (! uri.startsWith (prefix))
        return false;
    return isAllBase64 (uri.substring (prefix.length()));
}

//==============================================================================
// Tracks

using Tracks = std::vector<const TrackRecord*>;

/** The largest status among the measurements, 0 without any. */
int reportStatus (const TrackRecord& t)
{
    int status = 0;
    for (auto& m : t.measurements)
        status = std::max (status, (int) m.status);
    return status;
}

juce::String statusClass (int status)
{
    switch (status)
    {
    case 1:
        return "pass";
    case 2:
        return "warn";
    case 3:
        return "fail";
    default:
        return {};
    }
}

juce::String chipWord (int status)
{
    switch (status)
    {
    case 1:
        return "PASS";
    case 2:
        return "REVIEW";
    case 3:
        return "FAIL";
    default:
        return {};
    }
}

juce::String fileName (const TrackRecord& t)
{
    return t.file.path.fromLastOccurrenceOf ("/", false, false);
}

juce::String fileNameWithoutExtension (const TrackRecord& t)
{
    const auto name = fileName (t);
    const auto dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (0, dot) : name;
}

juce::String metaValue (const TrackRecord& t, const juce::String& key)
{
    auto value = t.metadata.getValue ("info." + key, {});
    if (value.isEmpty())
        value = t.metadata.getValue ("reader." + key, {});
    return value;
}

/** The tag that all non-null tracks share, trimmed; empty when any track lacks it or two
    differ. */
juce::String uniformMeta (const Tracks& tracks, const juce::String& key)
{
    juce::String common;
    bool first = true;
    for (auto* t : tracks)
    {
        if (t == nullptr)
            continue;
        const auto value = metaValue (*t, key);
        if (value.isEmpty() || (! first && value != common))
            return {};
        common = value;
        first = false;
    }
    return common.trim();
}

// Paths are taken apart as text ("/" separated, as the session stores them), so a record with
// an odd path cannot make the folder walk loop: "/" is its own parent, a bare name has the
// empty path as its folder.
juce::String folderOf (const juce::String& path)
{
    const auto slash = path.lastIndexOfChar ('/');
    if (slash < 0)
        return {};
    return slash == 0 ? juce::String ("/") : path.substring (0, slash);
}

bool isInsideOrEqual (const juce::String& folder, const juce::String& common)
{
    if (folder == common)
        return true;
    return folder.startsWith (common.endsWithChar ('/') ? common : common + "/");
}

bool isGenericFolderName (const juce::String& name)
{
    for (auto* generic : kGenericFolders)
        if (name.equalsIgnoreCase (generic))
            return true;
    return false;
}

juce::String albumFromFolders (const Tracks& tracks)
{
    juce::String common;
    bool first = true;
    for (auto* t : tracks)
    {
        if (t == nullptr)
            continue;
        const auto folder = folderOf (t->file.path);
        if (first)
        {
            common = folder;
            first = false;
            continue;
        }
        while (common.isNotEmpty() && ! isInsideOrEqual (folder, common))
        {
            const auto parent = folderOf (common);
            if (parent == common)
                break;
            common = parent;
        }
    }

    for (auto folder = common; folder.isNotEmpty();)
    {
        const auto parent = folderOf (folder);
        if (parent == folder)
            break; // the root
        const auto name = folder.fromLastOccurrenceOf ("/", false, false);
        if (name.isNotEmpty() && ! isGenericFolderName (name))
            return name.trim();
        folder = parent;
    }
    return {};
}

bool startsWithDash (const juce::String& text)
{
    const auto c = text[0];
    return c == '-' || c == '_' || c == 0x2013 || c == 0x2014;
}

/** The artist and album line of the letterhead, already escaped; empty when neither is known. */
juce::String titleLine (const Tracks& tracks)
{
    const auto artist = uniformMeta (tracks, "IART");
    auto album = uniformMeta (tracks, "IPRD");
    if (album.isEmpty())
        album = albumFromFolders (tracks);

    // A folder named "Artist - Album" gives the album title alone.
    if (artist.isNotEmpty() && album.length() > artist.length() && album.startsWithIgnoreCase (artist))
    {
        auto rest = album.substring (artist.length()).trimStart();
        while (rest.isNotEmpty() && startsWithDash (rest))
            rest = rest.substring (1).trimStart();
        if (rest.isNotEmpty())
            album = rest;
    }

    const auto name = [] (const juce::String& s) { return esc (toUpperCase (s)); };
    if (artist.isEmpty() && album.isEmpty())
        return {};
    if (artist.isEmpty())
        return name (album);
    if (album.isEmpty() || album.equalsIgnoreCase (artist))
        return name (artist);
    return name (artist) + " &mdash; " + name (album);
}

using Rules = std::vector<SpecRule>;

/** A measurement's level text, with the places it takes to see it on the wrong side of a limit
    that a rule judges it by ("-0.997" where "-1.00" would read as the maximum it breaks). */
juce::String ratedText (const Rules& rules, const Measurement& m, int decimals)
{
    const auto text = levelText (m.value, decimals);
    return levels::isAudible (m.value) ? Evaluator::besideRules (rules, m.id, m.value, decimals, text) : text;
}

/** The value part of a hero or group cell: the level text and its unit, in a span whose class
    names the status; an em dash when the measurement is missing. */
juce::String valueSpan (const TrackRecord& t, const Entry& e, const char* spanClass, const Rules& rules)
{
    const auto* m = t.find (e.id);
    if (m == nullptr)
        return {};
    juce::String html;
    html << "<span class=\"" << spanClass << " " << statusClass ((int) m->status) << "\">"
         << ratedText (rules, *m, e.decimals);
    if (*e.unit != 0)
        html << "&nbsp;<i class=\"u\">" << e.unit << "</i>";
    html << "</span>";
    return html;
}

//==============================================================================
// Blocks

struct Counts
{
    int pass = 0, review = 0, fail = 0;
};

Counts statusCounts (const Tracks& tracks)
{
    Counts c;
    for (auto* t : tracks)
    {
        if (t == nullptr || t->measurements.empty())
            continue;
        switch (reportStatus (*t))
        {
        case 1:
            ++c.pass;
            break;
        case 2:
            ++c.review;
            break;
        case 3:
            ++c.fail;
            break;
        default:
            break;
        }
    }
    return c;
}

juce::String letterhead (const HtmlReport::Credits& credits)
{
    juce::String html;
    html << "<table class=\"lh\"><tr><td>";
    if (credits.logoUri.isNotEmpty() && isSafeLogoUri (credits.logoUri))
        html << "<img class=\"logo\" src=\"" << esc (credits.logoUri) << "\">";
    html << "<div class=\"wm\">KESTRO<span class=\"accent\">VA</span></div>";
    if (credits.brandName.isNotEmpty())
        html << "<div class=\"by\">"
             << fitOneLine (cutToFit ("BY " + esc (toUpperCase (credits.brandName)), 371.2, 0.9), 10.5, 371.2, 0.9, -1)
             << "</div>";

    const auto profile = credits.title.contains (" - ") ? credits.title.fromFirstOccurrenceOf (" - ", false, false)
                                                        : credits.title;
    html << "</td><td class=\"doctype\">DELIVERY&nbsp;REPORT<br>" << fitOneLine (cutToFit (esc (profile), 256.0, 0.82), 10.0, 256.0, 0.82, -1)
         << "</td></tr></table>";
    return html;
}

juce::String band (const Tracks& tracks, const AlbumStats& stats, bool redbook)
{
    const bool withLoudness = levels::isAudible (stats.albumLufs);

    juce::String html;
    html << "<table class=\"band\"><colgroup>";
    const juce::StringArray widths = withLoudness ? juce::StringArray { "13", "21", "33", "33" }
                                                  : juce::StringArray { "18", "32", "50" };
    for (auto& w : widths)
        html << "<col style=\"width:" << w << "%\">";
    html << "</colgroup><tr>";

    html << "<td><b>Tracks</b><br><span class=\"bv\">" << juce::String ((int) tracks.size()) << "</span></td>";

    auto runtime = clockText (stats.totalSec);
    auto runtimeChars = visibleLength (runtime);
    if (stats.overCd && redbook)
    {
        runtime << "&nbsp;<span style=\"color:var(--fail);font-weight:700\">OVER&nbsp;CD&nbsp;79:57</span>";
        runtimeChars += 14;
    }
    html << "<td><b>Runtime</b><br>" << bandFit (runtime, runtimeChars, withLoudness ? 114.4 : 184.8) << "</td>";

    if (withLoudness)
        html << "<td><b>Album&nbsp;Loudness</b><br><span class=\"bv\">&asymp;&nbsp;" << fixedForm (stats.albumLufs, 2)
             << "&nbsp;LUFS</span></td>";

    const auto counts = statusCounts (tracks);
    juce::String chips;
    int chipChars = 0;
    const auto addChip = [&] (int count, const char* word, const char* colour) {
        if (count == 0)
            return;
        if (chips.isNotEmpty())
        {
            chips << "&nbsp;&middot;&nbsp;";
            chipChars += 3;
        }
        const juce::String number (count);
        chips << "<span style=\"color:var(--" << colour << ")\">" << number << "&nbsp;" << word << "</span>";
        chipChars += number.length() + 1 + (int) std::strlen (word);
    };
    addChip (counts.pass, "PASS", "pass");
    addChip (counts.review, "REVIEW", "warn");
    addChip (counts.fail, "FAIL", "fail");
    if (chips.isEmpty())
    {
        chips = "&mdash;";
        chipChars = 1;
    }
    html << "<td><b>Verdict</b><br>" << bandFit (chips, chipChars, withLoudness ? 191.2 : 300.0) << "</td>";

    html << "</tr></table>";
    return html;
}

juce::String summaryCell (const TrackRecord& t, const char* id, int decimals, const Rules& rules)
{
    const auto* m = t.find (id);
    return "<td>" + (m != nullptr ? ratedText (rules, *m, decimals) : juce::String ("&mdash;")) + "</td>";
}

juce::String albumSummary (const Tracks& tracks, const Rules& rules)
{
    juce::String html;
    html << "<h3 class=\"sec\">ALBUM&nbsp;SUMMARY</h3><table class=\"summary\"><tr><th>#</th><th>Track</th>"
            "<th>Length</th><th>LUFS</th><th>True&nbsp;Pk</th><th>Clips</th><th>Clicks</th><th>Drops</th>"
            "<th class=\"vc\">Verdict</th></tr>";

    int row = 0;
    for (auto* t : tracks)
    {
        if (t == nullptr)
            continue;
        ++row;

        auto name = t->metadata.getValue ("info.INAM", {});
        if (name.isEmpty())
            name = t->metadata.getValue ("reader.INAM", {});
        if (name.isEmpty())
            name = fileNameWithoutExtension (*t);

        html << "<tr><td class=\"n\">" << juce::String (row).paddedLeft ('0', 2) << "</td>"
             << "<td class=\"t\">" << fitOneLine (esc (name), 10.5, 290.0, 0.62, -1) << "</td>"
             << "<td>" << clockText (t->file.durationSec) << "</td>"
             << summaryCell (*t, ids::lufsIntegrated, 2, rules);

        if (const auto* tp = t->find (ids::truePeak))
        {
            if (tp->value > 0.0)
                html << "<td class=\"tphot\">+" << ratedText (rules, *tp, 2) << "</td>";
            else
                html << "<td>" << ratedText (rules, *tp, 2) << "</td>";
        }
        else
        {
            html << "<td>&mdash;</td>";
        }

        html << summaryCell (*t, "clipped_run_count", 0, rules) << summaryCell (*t, "click_count", 0, rules)
             << summaryCell (*t, "dropout_count", 0, rules) << "<td class=\"vc\">";
        const auto status = reportStatus (*t);
        if (const auto cls = statusClass (status); cls.isNotEmpty())
            html << "<span class=\"ch c" << cls << "\">" << chipWord (status) << "</span>";
        html << "</td></tr>";
    }
    html << "</table>";
    return html;
}

/** The files of the session that are not in the report, each with its reason; nothing when
    every file is in it. */
juce::String excludedSection (const std::vector<HtmlReport::Excluded>& excluded)
{
    if (excluded.empty())
        return {};

    juce::String html;
    html << "<h3 class=\"sec out\">NOT&nbsp;IN&nbsp;THIS&nbsp;REPORT</h3><table class=\"excluded\">";
    for (const auto& file : excluded)
    {
        auto name = file.path.fromLastOccurrenceOf ("/", false, false);
        if (name.isEmpty())
            name = file.path;
        html << "<tr><td class=\"t\">" << esc (name) << "</td><td class=\"why\">" << esc (file.reason)
             << "</td></tr>";
    }
    html << "</table>";
    return html;
}

juce::String albumBlock (const Tracks& tracks, const HtmlReport::Credits& credits, const AlbumStats& stats,
                         const std::vector<HtmlReport::Excluded>& excluded, const Rules& rules)
{
    juce::String html = letterhead (credits);

    if (const auto line = titleLine (tracks); line.isNotEmpty())
        html << "<div class=\"artist\">" << fitOneLine (line, 19.0, 640.0, 0.62, -1) << "</div>";

    const auto count = (int) tracks.size();
    juce::String meta;
    meta << "Generated {{DATE}} &middot; " << juce::String (count) << " track" << (count == 1 ? "" : "s");
    if (const auto left = (int) excluded.size(); left > 0)
        meta << " &middot; " << juce::String (left) << " file" << (left == 1 ? "" : "s") << " not in this report";
    if (credits.engineerCredit.isNotEmpty())
        meta << " &middot; " << esc (credits.engineerCredit);
    // The date is filled in after the block is placed; leave room for it.
    html << "<div class=\"pmeta\">"
         << fitOneLine (meta, 10.5, 640.0, 0.52, visibleLength (meta.replace (" ", "&nbsp;")) + 12) << "</div>";

    if (count > 1)
        html << band (tracks, stats, credits.redbook) << albumSummary (tracks, rules);
    html << excludedSection (excluded);
    return html;
}

juce::String waveform (const TrackRecord& t)
{
    juce::String svg;
    svg << "<svg viewBox=\"0 0 " << 1000 << " " << 70
        << "\" preserveAspectRatio=\"none\" xmlns=\"http://www.w3.org/2000/svg\">";

    const auto& ov = t.overview;
    if (ov.size() >= 4)
    {
        const auto m = ov.size() / 2;
        const auto point = [&] (size_t k, size_t offset) {
            const auto x = (double) k / (double) (m - 1) * 1000.0;
            const auto y = (double) ov[2 * k + offset] * -33.6 + 35.0;
            return "L" + fixedForm (x, 1) + "," + fixedForm (y, 1) + " ";
        };
        svg << "<path fill=\"#5FA97B\" fill-opacity=\"0.75\" d=\"M0," << 35 << " ";
        for (size_t k = 0; k < m; ++k)
            svg << point (k, 1); // maxima left to right
        for (size_t k = m; k-- > 0;)
            svg << point (k, 0); // minima back
        svg << "Z\"/>";
    }

    const auto d = t.file.durationSec <= 0.001 ? 0.001 : t.file.durationSec;
    for (auto& issue : t.issues)
    {
        const auto x = fixedForm (issue.startSec / d * 1000.0, 1);
        const char* colour = issue.severity == Severity::critical  ? "#E3452B"
                             : issue.severity == Severity::warning ? "#D9A441"
                                                                   : "#9C9A94";
        svg << "<line x1=\"" << x << "\" x2=\"" << x << "\" y1=\"0\" y2=\"70\" stroke=\"" << colour
            << "\" stroke-opacity=\"0.85\" stroke-width=\"1.5\"/>";
    }
    svg << "</svg>";
    return svg;
}

juce::String issueList (const TrackRecord& t)
{
    if (t.issues.empty())
        return {};

    juce::String html;
    html << "<ul class=\"issues\">";
    const auto total = (int) t.issues.size();
    for (int i = 0; i < std::min (total, kMaxListedIssues); ++i)
    {
        const auto& issue = t.issues[(size_t) i];
        const auto note = issue.note.replace (" (confidence score, not an audio level)", "")
                              .replace ("suspected click - ", "");
        html << "<li>" << toString (issue.type) << " @ " << issueTime (issue.startSec) << " &mdash; " << esc (note)
             << "</li>";
    }
    if (total > kMaxListedIssues)
        html << "<li>" << juce::String::fromUTF8 ("\xe2\x80\xa6 ") << juce::String (total - kMaxListedIssues)
             << " more</li>";
    html << "</ul>";
    return html;
}

juce::String trackSection (const TrackRecord& t, const Rules& rules)
{
    const auto status = reportStatus (t);
    const auto cls = statusClass (status);
    const juce::String sep ("<span>&nbsp;&middot;&nbsp;</span>");

    juce::String html;
    html << "<div class=\"track\"><table class=\"thead\"><tr><td><h2>"
         << fitOneLine (esc (fileName (t)), 12.5, 498.0, 0.66, -1) << "</h2></td>";
    if (cls.isNotEmpty())
        html << "<td class=\"chip\"><span class=\"c" << cls << "\">" << chipWord (status) << "</span></td>";
    html << "</tr></table>";

    const auto& f = t.file;
    html << "<div class=\"filespec\">" << esc (f.container) << sep << fixedForm (f.sampleRate / 1000.0, 1)
         << "&nbsp;kHz" << sep
         << (f.bitDepthDeclared > 0 ? juce::String (f.bitDepthDeclared) + "-bit" : juce::String ("&ndash;")) << sep
         << (f.numChannels == 1   ? juce::String ("Mono")
             : f.numChannels == 2 ? juce::String ("Stereo")
                                  : juce::String (f.numChannels) + "&nbsp;ch")
         << sep << clockText (f.durationSec) << "</div>";

    html << "<table class=\"hero\"><tr>";
    for (auto& e : kHero)
    {
        const auto value = valueSpan (t, e, "v", rules);
        html << "<td><b>" << e.label << "</b><br>" << (value.isNotEmpty() ? value : "<span class=\"v\">&mdash;</span>")
             << "</td>";
    }
    html << "</tr></table>";

    html << waveform (t);

    html << "<table class=\"groups\"><tr>";
    for (auto& g : kGroups)
    {
        html << "<td class=\"grp\" valign=\"top\"><b class=\"gh\">" << esc (g.title).replace (" ", "&nbsp;")
             << "</b><table class=\"kv\">";
        for (auto& e : g.entries)
        {
            const auto value = valueSpan (t, e, "vv", rules);
            html << "<tr><td class=\"lbl\">" << e.label << "</td><td class=\"val\">"
                 << (value.isNotEmpty() ? value : "&mdash;") << "</td></tr>";
        }
        html << "</table></td>";
    }
    html << "</tr></table>";

    html << issueList (t);

    html << "<div class=\"checks\"><b>SHA-256</b> " << esc (f.sha256) << "<br><b>PCM-MD5</b>&nbsp; " << esc (f.md5Pcm)
         << " &middot; audio fingerprint, survives metadata edits</div>";

    html << "</div>";
    return html;
}

juce::String tracksBlock (const Tracks& tracks, const Rules& rules)
{
    juce::String html;
    for (auto* t : tracks)
        if (t != nullptr)
            html << trackSection (*t, rules);
    return html;
}

juce::String footer (const HtmlReport::Credits& credits)
{
    auto text = esc (credits.engineerCredit);
    if (credits.brandName.isNotEmpty())
    {
        if (text.isNotEmpty())
            text << " &middot; ";
        text << esc (credits.brandName);
    }
    if (text.isNotEmpty())
        text << " &nbsp;&mdash;&nbsp; ";
    text << "Report generated by KESTROVA";
    return text;
}

juce::String fontRule (const HtmlReport::Credits& credits)
{
    if (credits.brandFontUri.isEmpty() || ! isSafeFontUri (credits.brandFontUri))
        return {};
    return "@font-face { font-family:'Oswald'; src:url(" + credits.brandFontUri + ") format('truetype'); }";
}

/** "5 Mar 2025 9:07" in local time (English month names whatever the locale), blanks as
    "&nbsp;". */
juce::String dateText()
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const auto now = juce::Time::getCurrentTime();
    juce::String text;
    text << now.getDayOfMonth() << "&nbsp;" << months[juce::jlimit (0, 11, now.getMonth())] << "&nbsp;"
         << now.getYear() << "&nbsp;" << now.getHours() << ":" << juce::String (now.getMinutes()).paddedLeft ('0', 2);
    return text;
}

} // namespace

juce::String HtmlReport::render (const std::vector<const TrackRecord*>& tracks, const Credits& credits,
                                 const juce::File& templateFile, const std::vector<Excluded>& excluded,
                                 const std::vector<SpecRule>& rules)
{
    // A template that is not a regular file (a pipe, a link to a device) or is absurdly large
    // is never read; the built-in page stands in.
    constexpr juce::int64 maxTemplateBytes = 16 * 1024 * 1024;
    juce::String page;
    if (! readTextFile (templateFile, maxTemplateBytes, page))
        page = juce::String::fromUTF8 (kBuiltInTemplate);

    const auto stats = AlbumModel::compute (tracks);

    // Outside text reaches the page only escaped, with "{" as an entity, so none of these steps
    // can find a placeholder inside a file name or tag.
    page = page.replace ("{{BRANDFONT}}", fontRule (credits));
    page = page.replace ("{{TITLE}}", esc (credits.title));
    page = page.replace ("{{ALBUM}}", albumBlock (tracks, credits, stats, excluded, rules));
    page = page.replace ("{{TRACKS}}", tracksBlock (tracks, rules));
    page = page.replace ("{{DATE}}", dateText());
    page = page.replace ("{{ENGINEER}}", footer (credits));
    return page;
}

bool HtmlReport::writeToFile (const juce::File& file, const std::vector<const TrackRecord*>& tracks,
                              const Credits& credits, const juce::File& templateFile,
                              const std::vector<Excluded>& excluded, const std::vector<SpecRule>& rules)
{
    // A template file with CR LF ends must not come out with CR CR LF.
    return replaceFileWithText (file, withCrlfLineEnds (render (tracks, credits, templateFile, excluded, rules)));
}

} // namespace kst
