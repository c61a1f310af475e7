/*
 * Shows the session's tracks as a table whose rows follow a display order of model indices,
 * rebuilt by refresh() from the chosen sort column or replaced through a drag reorder. One
 * constant table of column specs drives header names, widths, families, sort keys, cell text,
 * units, status marks and tooltips. A custom header resizes columns from its own edge zones and
 * logs presses to a trace file. fitColumnsToWidth shrinks default widths toward compact ones and,
 * if the list is still too narrow, shows the unpinned measurement columns through a window moved
 * by its own scroll bar, a sideways wheel or scrollMeasurements. Selection survives a refresh by
 * model index; progress, file marks and the open verdict menu are held by path; hidden columns are
 * kept in "columns.txt".
 */
#include "ui/SessionTable.h"

#include "io/ProgramFolders.h"
#include "model/Evaluator.h"
#include "model/MeasurementIds.h"
#include "model/TextFile.h"
#include "ui/Tokens.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kst::ui
{
namespace
{

// The lines between column families, in the header and in every row.
const juce::Colour kFamilyDivider { 0xFF35353Bu };

// Starts every drag description this table makes; isInterestedInDragSource accepts only
// descriptions with it, and itemDropped reads the row number that follows it.
const juce::String rowDragPrefix { "kst::rowdrag:" };
// Written as the first line of header-trace.log each time a TipHeader is constructed, replacing
// the earlier run's trace.
const char* const traceFirstLine = "header trace - one line per header mouse event";

juce::String enDash()
{
    return juce::String::fromUTF8 ("\xe2\x80\x93");
}
juce::String emDash()
{
    return juce::String::fromUTF8 ("\xe2\x80\x94");
}

using C = SessionTable::ColumnId;

/** A column's widths in pixels: its default, the least and the most a drag by hand gives it,
    and the least it gives way to when the list is too narrow for the default widths (its
    widest usual value with its unit, and its name, on two lines where the name has a blank;
    "#" and "Status" never give way). */
struct Widths
{
    // In the order of the column table's initializers: Filename's { 204, 140, 600, 140 } is 204 by
    // default, 140 to 600 by hand, and 140 when giving way.
    int standard, min, max, compact;
};

/** What a column's cells show beside the file's own figures. */
struct Content
{
    /** The measurement that rates the cell (its status mark); a value column also shows it and
        sorts by it. */
    const char* measurement = nullptr;
    // Set only through value(); a value column's text comes from formatValue and its sort key from
    // the measurement's number.
    bool isValue = false;
    const char* unit = "";            ///< drawn after the value
    int decimals = 2;                 ///< of a value's text; 0 prints a count without a point
    // The default of -999 puts missing dB values below any real one in an ascending sort; Clips
    // and Tempo pass -1 instead.
    double missingSortKey = -999.0;   ///< a value's sort key when it is missing or not finite
    const char* confidence = nullptr; ///< the measurement whose confidence dims the text
};

/** A file fact, or another text the cell makes itself; `ratedBy` the measurement behind its mark. */
constexpr Content fact (const char* unit = "", const char* ratedBy = nullptr)
{
    // Aggregate initialization fills measurement, isValue and unit in declaration order; decimals,
    // missingSortKey and confidence keep their defaults.
    return { ratedBy, false, unit };
}

/** A measurement shown as a number, rated and sorted by. */
constexpr Content value (const char* id, const char* unit, int decimals = 2, double missingSortKey = -999.0)
{
    // Only confidence is left at its default; dimmedBy sets it afterwards.
    return { id, true, unit, decimals, missingSortKey };
}

/** The same, its text dimmed by the analyzer's confidence. */
constexpr Content dimmedBy (Content content, const char* confidenceId)
{
    // The content arrives by value, so the returned copy carries the confidence id and the
    // argument is unchanged.
    content.confidence = confidenceId;
    return content;
}

/** One column: everything the header, the cells, the sort and the tooltips know about it. */
struct ColumnSpec
{
    // A SessionTable::ColumnId; specFor finds a spec by it and the header uses it as the column's
    // id.
    int id;
    const char* name;
    Widths widths;
    int family; ///< columns of one family stand between the same divider lines
    // Decides the flags the column is added with in the constructor; "#" is the only column that
    // cannot be sorted.
    bool sortable;
    Content content;
    const char* tooltip;
};

// The columns in their initial (header) order.
constexpr ColumnSpec columnSpecs[] = {
    { C::colNumber, "#", { 42, 34, 60, 42 }, 0, false, fact(), "Track number in the session's running order" },
    { C::colFilename, "Filename", { 204, 140, 600, 140 }, 0, true, fact(), "Source file. Drop a file ON a row to null/diff it against that track" },
    { C::colLength, "Length", { 84, 60, 140, 56 }, 0, true, fact(), "Program length (m:ss)" },
    { C::colSampleRate, "Sample Rate", { 100, 84, 160, 70 }, 0, true, fact ("kHz", ids::sampleRate), "The file's sample rate. Some deliverables expect specific rates (CD: 44.1 kHz)" },
    { C::colBitDepth, "Bit Depth", { 84, 72, 140, 56 }, 0, true, fact ("Bit", ids::bitDepthDeclared), "Declared bit depth of the container. CD wants 16Bit - a 24Bit pre-master just needs dither at authoring" },
    { C::colChannels, "Channels", { 96, 80, 150, 64 }, 0, true, fact(), "Channel count of the file: Mono (1) or Stereo (2)" },
    { C::colDigitalPeak, "Digital Peak", { 126, 100, 190, 76 }, 2, true, value (ids::samplePeak, "dB"), "Digital (sample) peak: the highest single sample, dBFS. The -0.1 dB CD/DDP convention applies here" },
    { C::colTruePeak, "True Peak", { 118, 94, 180, 72 }, 2, true, value (ids::truePeak, "dB"), "True peak: inter-sample peak after reconstruction (dBTP, BS.1770 4x oversampling). Lossy codecs can overshoot it further - hence the -1.0 headroom specs" },
    { C::colRmsAverage, "RMS Average", { 140, 104, 200, 82 }, 1, true, value (ids::rms, "dBFS"), "Whole-track RMS level (dBFS). Reference: a full-scale sine reads -3.01" },
    { C::colRmsMaximum, "RMS Maximum", { 152, 106, 200, 82 }, 1, true, value (ids::rmsMaximum, "dBFS"), "Loudest 300 ms RMS window (dBFS) - how hot the track ever sits sustained" },
    { C::colRmsMinimum, "RMS Minimum", { 150, 104, 200, 82 }, 1, true, value (ids::rmsMinimum, "dBFS"), "Quietest NON-SILENT 300 ms window (dBFS). Silence-gated so fades and gaps don't read -inf" },
    { C::colLufs, "LUFS Integrated", { 150, 120, 240, 82 }, 1, true, value (ids::lufsIntegrated, "LUFS"), "Integrated loudness of the whole track (ITU-R BS.1770, K-weighted, gated). The number streaming normalization acts on" },
    { C::colLra, "Loudness Range (LRA)", { 150, 124, 240, 80 }, 1, true, value (ids::loudnessRange, "LU"), "Loudness Range (EBU Tech 3342): spread of short-term loudness, 10th-95th percentile, in LU. Describes variation, not quality" },
    { C::colPlr, "Peak-to-Loudness (PLR)", { 160, 132, 250, 112 }, 1, true, value (ids::plr, "LU"), "Peak-to-Loudness Ratio (AES TD1008): true peak minus integrated loudness, in LU. Higher = more dynamic; under ~8 LU reads as heavily limited" },
    { C::colCorrelation, "Correlation", { 100, 84, 160, 74 }, 3, true, value (ids::correlationMean, ""), "Stereo correlation: +1 mono-compatible, 0 wide/uncorrelated, negative = out-of-phase (mono-collapse and vinyl risk)" },
    { C::colClips, "Clips", { 66, 50, 120, 48 }, 2, true, value (ids::clippedRunCount, "", 0, -1.0), "Clipping damage: count of flat-top runs (consecutive full-scale samples). The one hard FAIL in every profile" },
    { C::colNoiseFloor, "Noise Floor", { 140, 100, 190, 82 }, 4, true, value (ids::noiseFloor, "dBFS"), "Noise floor: level of the quietest program regions (dBFS), excluding true silence - the hiss/hum bed" },
    { C::colDcOffset, "DC Offset", { 130, 94, 180, 80 }, 4, true, value (ids::dcOffset, "dBFS"), "DC offset (worst channel, as dBFS of the mean). Below -90 = clean; approaching -40 = something upstream leaks DC" },
    { C::colTempo, "Tempo", { 100, 78, 160, 76 }, 5, true, dimmedBy (value (ids::tempo, "BPM", 2, -1.0), ids::tempoConfidence), "Estimated tempo (BPM). Heuristic - dimmed when confidence is low" },
    { C::colKey, "Key", { 90, 54, 220, 64 }, 5, true, dimmedBy (fact(), ids::keyConfidence), "Estimated key + Camelot wheel code. Heuristic - dimmed when confidence is low" },
    { C::colStatus, "Status", { 80, 66, 140, 80 }, 6, true, fact(), "The MACHINE's verdict against the active profile: worst rule result. Click a row to see which rule, in the status bar" },
    { C::colVerdict, "Verdict", { 96, 80, 150, 84 }, 6, true, fact(), "YOUR sign-off: click to set PASS / FIX / HOLD / FAIL. Persists by audio fingerprint across sessions" },
};

// Hidden when there is no "columns.txt", in this order.
constexpr int defaultHiddenColumns[] = { C::colRmsMaximum, C::colRmsMinimum, C::colNoiseFloor, C::colDcOffset,
                                         C::colVerdict };

// Linear search over the column table; nullptr for an id outside it, which callers turn into
// defaults (width 100, family 6, no tooltip, no unit).
const ColumnSpec* specFor (int columnId) noexcept
{
    for (const auto& spec : columnSpecs)
        if (spec.id == columnId)
            return &spec;
    return nullptr;
}

// Only value columns; sortDisplayOrder uses it to sort by the measurement instead of a file fact.
const ColumnSpec* valueColumnFor (int columnId) noexcept
{
    const auto* spec = specFor (columnId);
    return spec != nullptr && spec->content.isValue ? spec : nullptr;
}

juce::String tooltipFor (int columnId)
{
    const auto* spec = specFor (columnId);
    // An unknown column gets an empty tooltip, which getTooltip passes on so no tip shows.
    return spec != nullptr ? spec->tooltip : "";
}

juce::String unitFor (int columnId)
{
    const auto* spec = specFor (columnId);
    // Only the unit text; whether it is drawn is decided in paintCell (not for a missing value).
    return spec != nullptr ? spec->content.unit : "";
}

// The measurement's text: en dash when missing, "-inf" at or below -190, else fixed decimals
// (or six significant digits for counts). A value that rounds to zero reads "0.00", without a
// minus sign (a correlation of -0.001 is not out of phase).
juce::String formatValue (const TrackRecord& record, const char* id, int decimals)
{
    const auto* m = record.find (id);
    // A track lacking the measurement shows the dash that paintCell also treats as missing.
    if (m == nullptr)
        return enDash();
    if (m->value <= -190.0)
        return "-inf";
    // With decimals 0 (Clips) the number is printed without fixed decimals, so a count reads as a
    // whole number.
    auto text = decimals > 0 ? juce::String (m->value, decimals) : juce::String (m->value);
    // -0.001 with two decimals prints "-0.00": no digit 1 to 9 follows, so the sign is dropped and
    // it reads "0.00"; "-0.50" keeps its sign.
    if (text.startsWithChar ('-') && ! text.containsAnyOf ("123456789"))
        text = text.substring (1);
    return text;
}

Status statusOf (const TrackRecord& record, const char* id)
{
    const auto* m = record.find (id);
    // No measurement gives no mark.
    return m != nullptr ? m->status : Status::none;
}

// 0.6 + 0.4 x confidence, limited to 0.6..1; 1 when the confidence is missing or not a number.
float confidenceAlpha (const TrackRecord& record, const char* id)
{
    const auto* m = record.find (id);
    if (m == nullptr || ! std::isfinite (m->value))
        return 1.0f;
    // Confidence 0.5 gives 0.6 + 0.2 = 0.8; confidence 0 gives 0.6; anything above 1 is held at
    // full opacity.
    return static_cast<float> (juce::jlimit (0.6, 1.0, 0.6 + 0.4 * m->value));
}

// Rounded to whole seconds, halves away from zero, as m:ss. Seconds beyond what any audio file
// holds are limited so that the arithmetic stays defined.
juce::String lengthText (double seconds)
{
    if (! std::isfinite (seconds))
        return enDash();
    const auto limit = 1.0e15;
    // The limit keeps the conversion to long long within its range; std::round takes halves away
    // from zero, so 125.5 s becomes 126.
    const auto s = static_cast<long long> (std::round (juce::jlimit (-limit, limit, seconds)));
    const auto secs = s % 60;
    // 126 s gives "2" + ":" + "0" + "6" = "2:06"; the zero pad is added only for a remainder of 0
    // to 9.
    return juce::String (static_cast<juce::int64> (s / 60)) + ":"
           + (secs >= 0 && secs < 10 ? "0" : "") + juce::String (static_cast<juce::int64> (secs));
}

juce::String sampleRateText (double rate)
{
    if (! std::isfinite (rate))
        return enDash();
    const auto r = std::round (juce::jlimit (-1.0e15, 1.0e15, rate));
    // 44100 leaves a remainder of 100 and prints "44.1"; 48000 divides evenly and prints "48" with
    // no point.
    if (std::fmod (r, 1000.0) != 0.0)
        return juce::String (r / 1000.0, 1);
    return juce::String (static_cast<juce::int64> (r / 1000.0));
}

juce::String channelsText (int channels)
{
    // A zero or negative count shows "--" rather than a number.
    if (channels < 1)
        return "--";
    if (channels == 1)
        return "Mono";
    if (channels == 2)
        return "Stereo";
    // Counts above two print as a number, for example "6 ch".
    return juce::String (channels) + " ch";
}

// The Camelot code as a number that orders the wheel: 2n, plus 1 for the "B" ring.
double camelotKey (const juce::String& camelot)
{
    // A track without a code sorts as -1, before every coded key.
    if (camelot.isEmpty())
        return -1.0;
    double n = 0.0;
    // Reads only the leading digits: "8A" gives 16, "8B" 17 and "12B" 25; a code starting with a
    // letter counts as 0.
    for (auto p = camelot.getCharPointer(); ! p.isEmpty() && juce::CharacterFunctions::isDigit (*p); ++p)
        n = n * 10.0 + static_cast<double> (*p - '0');
    return 2.0 * n + (camelot.endsWithIgnoreCase ("B") ? 1.0 : 0.0);
}

// The caller chooses the colour for no status (dim text for a verdict, full text for a status
// cell).
juce::Colour statusColour (Status status, juce::Colour none)
{
    switch (status)
    {
    case Status::pass:
        return tokens::pass;
    case Status::warn:
        return tokens::warn;
    case Status::fail:
        return tokens::fail;
    case Status::none:
    default:
        return none;
    }
}

int textWidth (const juce::Font& font, const juce::String& text)
{
    // Rounded up so a measured width never comes out short when a unit's offset or a note's fit is
    // judged by it.
    return static_cast<int> (std::ceil (font.getStringWidthFloat (text)));
}

} // namespace

//==============================================================================
/** The table's header: per-column tooltips, its own column-edge resizing (6 pixels either side
    of a right edge, wider than the framework's 3), family dividers and a trace of presses in
    "header-trace.log". */
class SessionTable::TipHeader : public juce::TableHeaderComponent, public juce::TooltipClient
{
public:
    TipHeader()
    {
        // The path is taken before the program folder is made, so log() has a file to append to
        // even if the first write fails.
        traceFile = SessionTable::headerTraceFile();
        // Each run starts a new trace; a folder or file that cannot be written loses it silently.
        if (folders::makeProgramFolder())
            replaceFileWithText (traceFile, juce::String (traceFirstLine) + "\r\n");
        // Filled with the column table's lookup; getTooltip shows nothing while it is empty.
        tooltipFor = [] (int columnId) { return kst::ui::tooltipFor (columnId); };
    }

    ~TipHeader() override = default;

    juce::String getTooltip() override
    {
        // Column under the pointer; 0 means between or past the columns, which gives no tip.
        const auto id = getColumnIdAtX (getMouseXYRelative().x);
        if (id == 0 || ! tooltipFor)
            return {};
        return tooltipFor (id);
    }

    /** The visible column whose right edge lies within 6 pixels of x, first in header order;
        0 when none. */
    int edgeColumnAt (int x) const
    {
        // A column scrolled out of the measurement window (width 0) has no edge to grab.
        for (int i = 0; i < getNumColumns (true); ++i)
            if (getColumnPosition (i).getWidth() > 0 && std::abs (getColumnPosition (i).getRight() - x) < 7)
                return getColumnIdOfIndex (i, true);
        return 0;
    }

    void mouseMove (const juce::MouseEvent& e) override
    {
        // The framework handles the move first, then the cursor is set to match this header's own
        // wider edge zones.
        juce::TableHeaderComponent::mouseMove (e);
        setMouseCursor (edgeColumnAt (e.x) != 0 ? juce::MouseCursor::LeftRightResizeCursor
                                                : juce::MouseCursor::NormalCursor);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        // A press near an edge starts this header's own resize, and the framework never sees the
        // press, so it starts neither its own resize nor a column move.
        if (const auto id = edgeColumnAt (e.x); id != 0)
        {
            resizeColumnId = id;
            resizeStartWidth = getColumnWidth (id);
            resizeStartX = e.x;
            log ("down x=" + juce::String (e.x) + " -> RESIZE '" + getColumnName (id) + "' from "
                 + juce::String (resizeStartWidth));
            return;
        }

        // Cleared so that the drag and release of a body press go to the framework, which moves
        // columns or sorts on release.
        resizeColumnId = 0;
        const auto under = getColumnIdAtX (e.x);
        log ("down x=" + juce::String (e.x) + " on '" + (under != 0 ? getColumnName (under) : juce::String ("none"))
             + "' body -> base (sort on release)");
        juce::TableHeaderComponent::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        // Not resizing by hand: the framework drags the column to a new place.
        if (resizeColumnId == 0)
        {
            juce::TableHeaderComponent::mouseDrag (e);
            return;
        }
        // Computed in 64 bits; start width 120, press at x 300, pointer at 340 ask for 160, which
        // clampWidth then holds to the column's own minimum and maximum.
        const auto wanted = static_cast<juce::int64> (resizeStartWidth) + e.x - resizeStartX;
        setColumnWidth (resizeColumnId, clampWidth (resizeColumnId, wanted));
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (resizeColumnId == 0)
        {
            juce::TableHeaderComponent::mouseUp (e);
            return;
        }
        log ("up   x=" + juce::String (e.x) + " -> '" + getColumnName (resizeColumnId) + "' now "
             + juce::String (getColumnWidth (resizeColumnId)));
        // Cleared before the callback so a refit it triggers sees no resize in progress.
        resizeColumnId = 0;
        // SessionTable sets this to mark the widths as chosen by hand and refit, so the new width
        // is kept rather than refitted to the defaults.
        if (onResizedByHand)
            onResizedByHand();
    }

    void paint (juce::Graphics& g) override
    {
        // Dividers are drawn after the framework's header so they lie on top of it.
        juce::TableHeaderComponent::paint (g);
        g.setColour (kFamilyDivider);
        for (const auto x : dividerPositions())
            g.fillRect (x, 0, 1, getHeight());
    }

    std::vector<int> dividerPositions() const
    {
        // Between neighbours as they are seen: columns scrolled out of the measurement window
        // (width 0) are passed over.
        std::vector<int> xs;
        // Index of the last column with a width seen so far; -1 until the first.
        int previous = -1;
        for (int i = 0; i < getNumColumns (true); ++i)
        {
            if (getColumnPosition (i).getWidth() <= 0)
                continue;
            if (previous >= 0 && columnFamily (getColumnIdOfIndex (previous, true)) != columnFamily (getColumnIdOfIndex (i, true)))
                xs.push_back (getColumnPosition (previous).getRight() - 1);
            previous = i;
        }
        return xs;
    }

    /** Appends one line: local time hh:mm:ss, a space, the message, CRLF. */
    void log (const juce::String& message)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto line = juce::String (now.getHours()).paddedLeft ('0', 2) + ":"
                          + juce::String (now.getMinutes()).paddedLeft ('0', 2) + ":"
                          + juce::String (now.getSeconds()).paddedLeft ('0', 2) + " " + message + "\r\n";
        // No Unicode and no line-ending conversion: each line goes on as written, ending in CRLF.
        traceFile.appendText (line, false, false, nullptr);
    }

    std::function<juce::String (int)> tooltipFor;
    std::function<void()> onResizedByHand; ///< after a column edge was dragged
    juce::File traceFile;
    // 0 while no resize of this header's own is under way; mouseDrag and mouseUp fall through to
    // the framework then.
    int resizeColumnId = 0;
    int resizeStartWidth = 0;
    int resizeStartX = 0;

private:
    static int clampWidth (int columnId, juce::int64 wanted)
    {
        if (const auto* spec = specFor (columnId))
            return static_cast<int> (juce::jlimit<juce::int64> (spec->widths.min, spec->widths.max, wanted));
        // An id outside the column table is held to 1 .. 10000 pixels.
        return static_cast<int> (juce::jlimit<juce::int64> (1, 10000, wanted));
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TipHeader)
};

//==============================================================================
SessionTable::SessionTable (SessionModel& sessionModel)
    : model (sessionModel), table ({}, this)
{
    addAndMakeVisible (table);
    table.setColour (juce::ListBox::backgroundColourId, tokens::surface);
    table.setRowHeight (32);
    table.setHeaderHeight (30);
    // Several rows can be selected; selectedModelIndices reports them all.
    table.setMultipleSelectionEnabled (true);
    // Keys stay with the owner.
    table.setWantsKeyboardFocus (false);
    // With the above, a click on a row does not take keyboard focus from the owner.
    table.setMouseClickGrabsKeyboardFocus (false);

    auto newHeader = std::make_unique<TipHeader>();
    // A plain pointer is kept before ownership moves into the list, which keeps the header alive
    // as long as itself.
    header = newHeader.get();
    table.setHeader (std::move (newHeader));
    table.setHeaderHeight (30);

    for (const auto& spec : columnSpecs)
    {
        const int columnFlags = spec.sortable ? 31 : 15;
        // The framework's minimum is 0, so that a column can give way to its compact width and
        // leave the measurement window (width 0); a drag by hand still stops at the column's own
        // minimum (TipHeader::clampWidth).
        header->addColumn (spec.name, spec.id, spec.widths.standard, 0, spec.widths.max, columnFlags);
    }
    header->setColour (juce::TableHeaderComponent::backgroundColourId, tokens::bg);
    header->setColour (juce::TableHeaderComponent::textColourId, tokens::textDim);
    header->setColour (juce::TableHeaderComponent::outlineColourId, tokens::hairline);

    // Runs before this table listens to the header, so hiding the stored columns calls no
    // tableColumnsChanged.
    applyStoredColumnVisibility();

    // After a drag by hand the widths stop being fitted to the list; fitColumnsToWidth then keeps
    // each column's current width.
    header->onResizedByHand = [this] {
        columnsSizedByHand = true;
        fitColumnsToWidth();
    };
    header->addListener (this);

    // Added hidden; fitColumnsToWidth shows it once the measurement columns do not all fit.
    addChildComponent (measureScroll);
    // Visibility is left to fitColumnsToWidth alone, whatever the range.
    measureScroll.setAutoHide (false);
    // One step is one measurement column, matching the column-count range fitColumnsToWidth gives
    // it.
    measureScroll.setSingleStepSize (1.0);
    measureScroll.addListener (this);

    // Receives the mouse events of the list and all its children, the header included; mouseDown
    // and mouseMove therefore ignore the header's own.
    table.addMouseListener (this, true);

    // Every menu opens through this function; when it is empty the column chooser does not open
    // and the verdict menu closes at once.
    launchMenu = [] (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> onClosed) {
        auto shown = menu; // the framework shows a menu through a non-const call
        shown.showMenuAsync (options, std::move (onClosed));
    };
}

SessionTable::~SessionTable()
{
    // Undoes the two registrations made in the constructor.
    header->removeListener (this);
    table.removeMouseListener (this);
}

//==============================================================================
juce::File SessionTable::columnConfigFile()
{
    return folders::program().getChildFile ("columns.txt");
}

juce::File SessionTable::headerTraceFile()
{
    return folders::program().getChildFile ("header-trace.log");
}

bool SessionTable::isAlwaysOnColumn (int columnId) const
{
    // These never appear in the chooser, are never hidden from the stored file, and are never
    // written to it.
    return columnId == colNumber || columnId == colFilename || columnId == colStatus;
}

int SessionTable::columnFamily (int columnId)
{
    if (const auto* spec = specFor (columnId))
        return spec->family;
    // An id outside the column table counts as family 6, the same as Status and Verdict.
    return 6;
}

std::vector<int> SessionTable::familyDividerPositions() const
{
    return header->dividerPositions();
}

juce::TableHeaderComponent& SessionTable::getHeader() const noexcept
{
    return *header;
}

void SessionTable::applyStoredColumnVisibility()
{
    // A file that cannot be read (missing, or a pipe or device in its place) gives the defaults.
    juce::String text;
    // A file that cannot be read, or holds more than maxStateFileBytes, gives the default hidden
    // columns.
    if (! readTextFile (folders::toRead (columnConfigFile().getFileName()), maxStateFileBytes, text))
    {
        for (const auto id : defaultHiddenColumns)
            header->setColumnVisible (id, false);
        return;
    }

    // Each line names a hidden column, matched case-sensitively; a readable but empty file shows
    // every column, not the defaults.
    const auto lines = juce::StringArray::fromLines (text);
    for (int i = 0; i < header->getNumColumns (false); ++i)
    {
        const auto id = header->getColumnIdOfIndex (i, false);
        if (! isAlwaysOnColumn (id) && lines.contains (header->getColumnName (id), false))
            header->setColumnVisible (id, false);
    }
}

bool SessionTable::persistColumnVisibility()
{
    // Hidden columns are counted too, since getNumColumns (false) includes them.
    juce::StringArray hidden;
    for (int i = 0; i < header->getNumColumns (false); ++i)
    {
        const auto id = header->getColumnIdOfIndex (i, false);
        if (! isAlwaysOnColumn (id) && ! header->isColumnVisible (id))
            hidden.add (header->getColumnName (id));
    }

    const auto file = columnConfigFile();
    // Names joined with CRLF; with none hidden the file is written empty, which next start reads
    // as all columns shown.
    if (folders::makeProgramFolder() && replaceFileWithText (file, hidden.joinIntoString ("\r\n")))
        return true;

    // The owner is told which file could not be written; the visibility change itself stays in
    // effect.
    if (onColumnsNotSaved)
        onColumnsNotSaved (file);
    return false;
}

juce::PopupMenu SessionTable::buildColumnChooserMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Columns");
    for (int i = 0; i < header->getNumColumns (false); ++i)
    {
        const auto id = header->getColumnIdOfIndex (i, false);
        if (! isAlwaysOnColumn (id))
            menu.addItem (id, header->getColumnName (id), true, header->isColumnVisible (id));
    }
    return menu;
}

void SessionTable::showColumnChooser (juce::Component* target)
{
    auto options = juce::PopupMenu::Options();
    if (target != nullptr)
        options = options.withTargetComponent (target);

    if (! launchMenu)
        return;
    // The SafePointer makes a menu that closes after this table is gone do nothing.
    launchMenu (buildColumnChooserMenu(), options, [safe = juce::Component::SafePointer<SessionTable> (this)] (int result) {
        if (safe != nullptr)
            safe->columnChooserClosed (result);
    });
}

void SessionTable::columnChooserClosed (int result)
{
    // 0 means the menu was dismissed; an always-on or unknown id changes nothing.
    if (result < 1 || isAlwaysOnColumn (result) || header->getIndexOfColumnId (result, false) < 0)
        return;
    header->setColumnVisible (result, ! header->isColumnVisible (result));
    // Written on every toggle, so the file follows each change.
    persistColumnVisibility();
}

//==============================================================================
bool SessionTable::coversRow (int row) const noexcept
{
    // A row is covered when the display order names it and the model still holds that track
    // (the model may have shrunk since the last refresh).
    return row >= 0 && static_cast<size_t> (row) < displayOrder.size()
           && static_cast<size_t> (displayOrder[static_cast<size_t> (row)]) < model.tracks.size();
}

int SessionTable::modelIndexOfRow (int row) const noexcept
{
    // -1 for a row the display order or the model no longer holds.
    return coversRow (row) ? displayOrder[static_cast<size_t> (row)] : -1;
}

int SessionTable::displayRowOfModelIndex (int modelIndex) const noexcept
{
    if (modelIndex < 0)
        return -1;
    // Linear in the rows; -1 also when the index is not in the display order.
    const auto it = std::find (displayOrder.begin(), displayOrder.end(), modelIndex);
    return it == displayOrder.end() ? -1 : static_cast<int> (it - displayOrder.begin());
}

int SessionTable::modelIndexOfPath (const juce::String& path) const noexcept
{
    // The first track with exactly this path; an empty path matches none.
    if (path.isEmpty())
        return -1;
    for (size_t i = 0; i < model.tracks.size(); ++i)
        if (model.tracks[i].file.path == path)
            return static_cast<int> (i);
    return -1;
}

int SessionTable::getNumRows()
{
    // Counted from the model, so between a model change and refresh() the list may ask for rows
    // coversRow turns away.
    return static_cast<int> (model.tracks.size());
}

void SessionTable::resized()
{
    layOutChildren();
    fitColumnsToWidth();
}

void SessionTable::layOutChildren()
{
    auto area = getLocalBounds();
    // The scroll bar's strip is taken from the bottom only while it shows.
    if (measureScroll.isVisible())
        area.removeFromBottom (measureScrollHeight);
    table.setBounds (area);
    placeMeasureScroll();
}

void SessionTable::placeMeasureScroll()
{
    if (! measureScroll.isVisible())
        return;

    // Under the measurements it moves: from the left edge of the first shown column that
    // scrolls to the right edge of the last (the whole width when none is shown).
    int left = -1, right = -1;
    // Column positions are in the header's coordinates, which scroll with the rows; subtracting
    // the view position places the bar under the columns as they appear.
    const auto scrollX = table.getViewport()->getViewPositionX();
    for (int i = 0; i < header->getNumColumns (true); ++i)
    {
        const auto area = header->getColumnPosition (i);
        // Pinned columns and columns out of the window (width 0) do not move, so they do not
        // stretch the bar.
        if (isPinnedColumn (header->getColumnIdOfIndex (i, true)) || area.getWidth() <= 0)
            continue;
        left = left < 0 ? area.getX() : std::min (left, area.getX());
        right = std::max (right, area.getRight());
    }
    auto bar = getLocalBounds().removeFromBottom (measureScrollHeight);
    // No scrolling column shown: the bar keeps the full width of the bottom strip.
    if (left >= 0 && right > left)
        bar = bar.withX (left - scrollX).withWidth (right - left).getIntersection (getLocalBounds());
    measureScroll.setBounds (bar);
}

bool SessionTable::isPinnedColumn (int columnId) noexcept
{
    // Unlike isAlwaysOnColumn this includes Verdict, which can be hidden but, when shown, stays
    // out of the scrolling window.
    return columnId == colNumber || columnId == colFilename || columnId == colStatus || columnId == colVerdict;
}

SessionTable::ColumnWindow SessionTable::windowColumns (const std::vector<int>& visibleColumnIds, const std::vector<int>& widths,
                                                        int available, int first, bool growFilename)
{
    ColumnWindow window;
    window.widths = widths;
    // Only ids that have a width take part.
    const auto n = std::min (visibleColumnIds.size(), widths.size());

    std::vector<size_t> scrolling;
    int pinned = 0, total = 0;
    for (size_t i = 0; i < n; ++i)
    {
        total += widths[i];
        if (isPinnedColumn (visibleColumnIds[i]))
            pinned += widths[i];
        else
            scrolling.push_back (i);
    }
    window.scrolling = static_cast<int> (scrolling.size());
    window.shown = window.scrolling;
    // Everything fits, or nothing can scroll: widths come back as given and shown equals
    // scrolling.
    if (total <= available || scrolling.empty())
        return window;

    // The name and the rating stay; the measurements share what is left and scroll through it
    // a column at a time. The last start is the one that shows the last column with as many
    // before it as fit, so a window scrolled to the end is full.
    const auto room = available - pinned;
    int lastFirst = window.scrolling - 1;
    // Scrolling widths 100, 80, 120 with room 210: from the last (120), 80 fits (200) and 100 does
    // not, so the last start is 1.
    for (int used = widths[scrolling.back()]; lastFirst > 0 && used + widths[scrolling[static_cast<size_t> (lastFirst - 1)]] <= room;)
        used += widths[scrolling[static_cast<size_t> (--lastFirst)]];
    // A start past the end lands on the last full window, a negative one on 0.
    window.first = juce::jlimit (0, lastFirst, first);

    int used = 0;
    window.shown = 0;
    for (int k = 0; k < window.scrolling; ++k)
    {
        auto& w = window.widths[scrolling[static_cast<size_t> (k)]];
        // Columns are taken in a run from the start; once one does not fit, every later one fails
        // the run test too. With start 1 in the example above, 80 and 120 show (200) and the first
        // gets width 0.
        const bool inWindow = k >= window.first && k == window.first + window.shown && used + w <= room;
        if (inWindow)
        {
            used += w;
            ++window.shown;
        }
        else
        {
            // Width 0 keeps the column in the header but out of view; fitColumnsToWidth remembers
            // its width to restore it later.
            w = 0;
        }
    }

    // What the window leaves over widens the file name (up to its most), so that the rows end
    // at the list's edge.
    if (growFilename && room > used)
        for (size_t i = 0; i < n; ++i)
            if (visibleColumnIds[i] == colFilename)
            {
                const auto* spec = specFor (colFilename);
                const auto most = spec != nullptr ? spec->widths.max : window.widths[i];
                // Filename 140 with room 210 and 200 used grows to 150; std::max keeps a filename
                // already wider than its maximum from shrinking.
                window.widths[i] = std::max (window.widths[i], std::min (most, window.widths[i] + room - used));
            }
    return window;
}

std::vector<int> SessionTable::fittedColumnWidths (const std::vector<int>& visibleColumnIds, int available)
{
    const auto n = visibleColumnIds.size();
    std::vector<int> widths (n), compact (n);
    int total = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const auto* spec = specFor (visibleColumnIds[i]);
        // An id outside the column table counts as 100 pixels with no room to give way.
        widths[i] = spec != nullptr ? spec->widths.standard : 100;
        compact[i] = spec != nullptr ? spec->widths.compact : widths[i];
        total += widths[i];
    }

    int excess = total - available;
    // The defaults fit: no column gives way.
    if (excess <= 0)
        return widths;

    // First the file facts and measurements, each in proportion to what it has above its compact
    // width (cumulative rounding, so that together they give exactly what is taken).
    const auto givesWayFirst = [] (int id) { return id != colNumber && id != colFilename && id != colStatus; };
    juce::int64 slack = 0;
    for (size_t i = 0; i < n; ++i)
        if (givesWayFirst (visibleColumnIds[i]))
            slack += std::max (widths[i] - compact[i], 0);

    if (slack > 0)
    {
        // Never more than the group can give; the rest passes to the file name.
        const auto take = std::min<juce::int64> (excess, slack);
        juce::int64 cumulative = 0, given = 0;
        for (size_t i = 0; i < n; ++i)
        {
            if (! givesWayFirst (visibleColumnIds[i]))
                continue;
            cumulative += std::max (widths[i] - compact[i], 0);
            // Slacks 50 and 30 with 40 to take: targets 40 x 50 / 80 = 25 and 40 x 80 / 80 = 40,
            // so 25 and 15 are taken, summing to exactly 40.
            const auto target = take * cumulative / slack;
            widths[i] -= static_cast<int> (target - given);
            given = target;
        }
        excess -= static_cast<int> (take);
    }

    // Then the file name; "#" and "Status" keep their widths, and what is still too wide scrolls.
    for (size_t i = 0; i < n && excess > 0; ++i)
    {
        if (visibleColumnIds[i] != colFilename)
            continue;
        // Down to the file name's compact width at most.
        const int give = std::min (excess, std::max (widths[i] - compact[i], 0));
        widths[i] -= give;
        excess -= give;
    }
    // Any excess still left is not taken here; windowColumns scrolls the measurements to absorb
    // it.
    return widths;
}

void SessionTable::fitColumnsToWidth()
{
    // A list not laid out yet has nothing to fit to; the fitting flag stops a nested call while
    // this one sets widths and lays out.
    if (table.getWidth() <= 0 || fitting)
        return;
    const juce::ScopedValueSetter<bool> busy (fitting, true);

    std::vector<int> ids;
    for (int i = 0; i < header->getNumColumns (true); ++i)
        ids.push_back (header->getColumnIdOfIndex (i, true));

    // A vertical scroll bar is always allowed for, so that rows arriving later never bring a
    // horizontal one.
    const auto available = table.getWidth() - table.getViewport()->getScrollBarThickness();

    // The widths the columns want: fitted to the list, or the engineer's own once a column was
    // resized by hand (a column out of the measurement window keeps the width it had).
    std::vector<int> wanted;
    // Fitted widths are recomputed from the defaults on every call until a column has been resized
    // by hand.
    if (! columnsSizedByHand)
    {
        wanted = fittedColumnWidths (ids, available);
    }
    else
    {
        for (const auto id : ids)
        {
            // A column the window hid has width 0; its remembered width stands in, so hiding it
            // does not lose the width it wants.
            const auto shown = header->getColumnWidth (id);
            const auto kept = restingWidths.find (id);
            wanted.push_back (shown > 0 || kept == restingWidths.end() ? shown : kept->second);
        }
    }
    // Stored before windowing, so a column scrolled out and back in returns at its wanted width.
    for (size_t i = 0; i < ids.size(); ++i)
        restingWidths[ids[i]] = wanted[i];

    // The file name grows into leftover room only for fitted widths, not for widths set by hand.
    const auto window = windowColumns (ids, wanted, available, firstMeasureColumn, ! columnsSizedByHand);
    // Keeps the clamped start, so scrolling past the end does not accumulate.
    firstMeasureColumn = window.first;
    for (size_t i = 0; i < ids.size(); ++i)
        header->setColumnWidth (ids[i], window.widths[i]);

    const bool scrolls = window.shown < window.scrolling;
    // The range counts columns: limits 0 to the number of scrolling columns, the current range
    // from the first shown for as many as show (at least 1); no notification, so scrollBarMoved is
    // not called back here.
    measureScroll.setRangeLimits (0.0, static_cast<double> (window.scrolling), juce::dontSendNotification);
    measureScroll.setCurrentRange (static_cast<double> (window.first), static_cast<double> (std::max (window.shown, 1)),
                                   juce::dontSendNotification);
    // Showing or hiding the bar changes the list's height, so the children are laid out again.
    if (scrolls != measureScroll.isVisible())
    {
        measureScroll.setVisible (scrolls);
        layOutChildren();
    }
    placeMeasureScroll();
}

bool SessionTable::measurementsScroll() const noexcept
{
    return measureScroll.isVisible();
}

void SessionTable::scrollMeasurements (int columns)
{
    if (columns == 0 || ! measurementsScroll())
        return;
    // Held at 0 here; fitColumnsToWidth holds the other end through windowColumns.
    firstMeasureColumn = std::max (0, firstMeasureColumn + columns);
    fitColumnsToWidth();
}

void SessionTable::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    // The bar reports a fractional start; rounding turns it into whole column steps.
    const auto first = static_cast<int> (std::lround (newRangeStart));
    if (first != firstMeasureColumn)
        scrollMeasurements (first - firstMeasureColumn);
}

void SessionTable::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A sideways wheel (or Shift with the wheel) steps the measurements a column at a time.
    if (! measurementsScroll())
        return;
    // A sideways wheel is used as is; otherwise only Shift turns the vertical wheel into a
    // sideways step.
    const auto delta = wheel.deltaX != 0.0f ? wheel.deltaX : (e.mods.isShiftDown() ? wheel.deltaY : 0.0f);
    // Any positive delta steps one column back and any negative one column on, however large the
    // delta.
    if (delta != 0.0f)
        scrollMeasurements (delta > 0.0f ? -1 : 1);
}

void SessionTable::tableColumnsChanged (juce::TableHeaderComponent*)
{
    // Columns shown, hidden or moved.
    fitColumnsToWidth();
}

// Nothing needed: widths dragged by hand arrive through onResizedByHand instead.
void SessionTable::tableColumnsResized (juce::TableHeaderComponent*) {}

// The new sort arrives through sortOrderChanged, which the list calls for its model.
void SessionTable::tableSortOrderChanged (juce::TableHeaderComponent*) {}

void SessionTable::rebuildOrder()
{
    // Must run first: the path map and the mark pruning below read the new display order.
    sortDisplayOrder();

    displayRowOfPath.clear();
    displayRowOfPath.reserve (displayOrder.size());
    // Paths map to their display rows; with two tracks on one path the later row is kept.
    for (size_t row = 0; row < displayOrder.size(); ++row)
        displayRowOfPath[model.tracks[static_cast<size_t> (displayOrder[row])].file.path] = static_cast<int> (row);

    // A mark belongs to a row: a track that left the session takes its mark with it.
    std::erase_if (fileMarks, [this] (const auto& entry) { return displayRowOfPath.count (entry.first) == 0; });
}

void SessionTable::sortDisplayOrder()
{
    // The display order is first the model order, which a zero sort column leaves untouched.
    const auto n = model.tracks.size();
    displayOrder.resize (n);
    for (size_t i = 0; i < n; ++i)
        displayOrder[i] = static_cast<int> (i);

    if (sortColumnId == 0)
        return;

    const auto column = sortColumnId;
    // Copied for the comparison lambdas below.
    const auto forwards = sortForwards;

    if (column == colFilename)
    {
        std::vector<juce::String> names (n);
        // Names are extracted once per track, not on every comparison.
        for (size_t i = 0; i < n; ++i)
            names[i] = fileNameOf (model.tracks[i].file.path);
        // Stable and case-insensitive: names equal but for case keep their model order in either
        // direction.
        std::stable_sort (displayOrder.begin(), displayOrder.end(), [&] (int a, int b) {
            const auto c = names[static_cast<size_t> (a)].compareIgnoreCase (names[static_cast<size_t> (b)]);
            return forwards ? c < 0 : c > 0;
        });
        return;
    }

    // The keys are computed once; a key that is not a finite number sorts as a missing value,
    // which also keeps the comparison a strict weak order.
    auto finiteOr = [] (double v, double missing) { return std::isfinite (v) ? v : missing; };
    const auto* valueColumn = valueColumnFor (column);

    std::vector<double> keys (n, 0.0);
    for (size_t i = 0; i < n; ++i)
    {
        const auto& r = model.tracks[i];
        auto& key = keys[i];
        if (valueColumn != nullptr)
        {
            const auto& content = valueColumn->content;
            const auto* m = r.find (content.measurement);
            // A missing measurement and a non-finite one both take the column's missing sort key.
            key = finiteOr (m != nullptr ? m->value : content.missingSortKey, content.missingSortKey);
            continue;
        }

        switch (column)
        {
        case colLength:
            // Missing or broken lengths sort as 0, with the shortest.
            key = finiteOr (r.file.durationSec, 0.0);
            break;
        case colSampleRate:
            key = finiteOr (r.file.sampleRate, 0.0);
            break;
        case colBitDepth:
            key = r.file.bitDepthDeclared;
            break;
        case colChannels:
            key = r.file.numChannels;
            break;
        case colKey:
            // Sorts by the wheel number from camelotKey; tracks without a code come first in
            // ascending order.
            key = camelotKey (r.metadata.getValue ("camelot", {}));
            break;
        case colVerdict:
            // Sorts by the verdict enum's integer value.
            key = static_cast<int> (r.verdict);
            break;
        case colStatus:
            // A status list shorter than the tracks counts the rest as 0.
            key = i < model.statuses.size() ? static_cast<int> (model.statuses[i]) : 0;
            break;
        default:
            // A column without a key (such as "#") gives every row 0, so the stable sort leaves
            // model order.
            key = 0.0;
            break;
        }
    }

    // Stable, so equal keys keep model order ascending and descending alike.
    std::stable_sort (displayOrder.begin(), displayOrder.end(), [&] (int a, int b) {
        const auto ka = keys[static_cast<size_t> (a)];
        const auto kb = keys[static_cast<size_t> (b)];
        return forwards ? ka < kb : ka > kb;
    });
}

void SessionTable::refresh()
{
    // The list reports a selection change when the selected rows disappear; during a refresh
    // that must not reach the owner (it may be in the middle of removing tracks).
    const juce::ScopedValueSetter<bool> guard (refreshing, true);

    // Taken as model indices before the rows move, so the same tracks can be selected again
    // afterwards.
    const auto remembered = selectedModelIndicesInDisplayOrder();
    rebuildOrder();
    table.updateContent();
    // Reselects without notification; refreshing also guards the change the list itself reports.
    reselectModelRows (remembered);

    // An open verdict pill follows its track.
    if (verdictMenuRow >= 0)
        verdictMenuRow = displayRowOfModelIndex (modelIndexOfPath (verdictMenuPath));

    table.repaint();
}

void SessionTable::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // Called by the list for header sort clicks; refresh() rebuilds the order with it.
    sortColumnId = newSortColumnId;
    sortForwards = isForwards;
    refresh();
}

//==============================================================================
std::vector<int> SessionTable::selectedModelIndicesInDisplayOrder() const
{
    std::vector<int> result;
    const auto selected = table.getSelectedRows();
    for (int r = 0; r < selected.getNumRanges(); ++r)
    {
        const auto range = selected.getRange (r);
        // The range end is exclusive; rows the model no longer holds are left out.
        for (auto row = range.getStart(); row < range.getEnd(); ++row)
            if (coversRow (row))
                result.push_back (displayOrder[static_cast<size_t> (row)]);
    }
    return result;
}

std::vector<int> SessionTable::selectedModelIndices() const
{
    auto result = selectedModelIndicesInDisplayOrder();
    // Descending, so erasing tracks in this order never shifts an index still to be erased.
    std::sort (result.begin(), result.end(), std::greater<>());
    return result;
}

void SessionTable::reselectModelRows (const std::vector<int>& modelIndices)
{
    // One pass over the display order for all indices (a search per index would make selecting
    // every row of a large session quadratic), and the rows given as few ranges as they form.
    std::vector<int> rowOfModelIndex (model.tracks.size(), -1);
    for (size_t row = 0; row < displayOrder.size(); ++row)
        if (const auto index = displayOrder[row]; index >= 0 && static_cast<size_t> (index) < rowOfModelIndex.size())
            rowOfModelIndex[static_cast<size_t> (index)] = static_cast<int> (row);

    std::vector<int> displayRows;
    displayRows.reserve (modelIndices.size());
    for (const auto index : modelIndices)
        if (index >= 0 && static_cast<size_t> (index) < rowOfModelIndex.size() && rowOfModelIndex[static_cast<size_t> (index)] >= 0)
            displayRows.push_back (rowOfModelIndex[static_cast<size_t> (index)]);
    std::sort (displayRows.begin(), displayRows.end());

    juce::SparseSet<int> rows;
    for (size_t i = 0; i < displayRows.size();)
    {
        auto end = i + 1;
        // Rows 2, 3, 4 and 7 form the ranges 2..5 and 7..8 (ends exclusive); a repeated row merges
        // into its run.
        while (end < displayRows.size() && displayRows[end] <= displayRows[end - 1] + 1)
            ++end;
        rows.addRange ({ displayRows[i], displayRows[end - 1] + 1 });
        i = end;
    }
    // Without notification, so selectedRowsChanged does not report it to the owner.
    table.setSelectedRows (rows, juce::dontSendNotification);
}

void SessionTable::selectModelRow (int modelIndex)
{
    // A negative index clears the selection, also without notification.
    if (modelIndex < 0)
        table.setSelectedRows ({}, juce::dontSendNotification);
    else
        reselectModelRows ({ modelIndex });
}

void SessionTable::selectAllRows()
{
    table.selectRangeOfRows (0, getNumRows());
}

void SessionTable::deselectAllRows()
{
    table.deselectAllRows();
}

void SessionTable::selectAdjacentRow (int delta)
{
    const auto rows = getNumRows();
    if (rows <= 0)
        return;

    juce::int64 target = 0;
    // Steps from the first selected row; with none selected the target is row 0.
    if (table.getNumSelectedRows() > 0)
        target = static_cast<juce::int64> (table.getSelectedRow (0)) + delta;
    // Held to the rows: 3 rows, row 2 selected, delta +1 gives 3, held to 2. The list's
    // notification reaches selectedRowsChanged and so onRowSelected.
    table.selectRow (static_cast<int> (juce::jlimit<juce::int64> (0, rows - 1, target)));
}

void SessionTable::selectedRowsChanged (int lastRowSelected)
{
    // Changes during refresh(), and rows outside the display order, are not reported.
    if (refreshing || lastRowSelected < 0 || ! coversRow (lastRowSelected))
        return;
    if (onRowSelected)
        onRowSelected (displayOrder[static_cast<size_t> (lastRowSelected)]);
}

void SessionTable::deleteKeyPressed (int)
{
    if (onDeleteKey)
        onDeleteKey();
}

void SessionTable::returnKeyPressed (int)
{
    if (onReturnKey)
        onReturnKey();
}

int SessionTable::modelIndexAtPosition (juce::Point<int> point) const
{
    // Only the rows' own area counts: a point over the header (or a row scrolled out of view
    // above it) is no row.
    const auto p = point - table.getPosition();
    const auto* viewport = table.getViewport();
    if (viewport == nullptr)
        return -1;
    // The viewport's visible area in the list's coordinates; the header lies outside it.
    const juce::Rectangle<int> rowsArea (viewport->getX(), viewport->getY(), viewport->getMaximumVisibleWidth(),
                                         viewport->getMaximumVisibleHeight());
    if (! rowsArea.contains (p))
        return -1;
    // -1 as well for a position past the last row.
    return modelIndexOfRow (table.getRowContainingPosition (p.x, p.y));
}

//==============================================================================
void SessionTable::setPlayingRow (int modelIndex)
{
    // Every negative index counts as -1, so -5 after -1 repaints nothing.
    if (modelIndex < 0)
        modelIndex = -1;
    if (modelIndex == playingModelIndex)
        return;
    playingModelIndex = modelIndex;
    table.repaint();
}

void SessionTable::setProgress (const juce::String& path, float fraction)
{
    // NaN counts as 0 and 1.7 as 1; the entry is created if the path had none.
    progressByPath[path] = std::isnan (fraction) ? 0.0f : juce::jlimit (0.0f, 1.0f, fraction);
    repaintRowOfPath (path);
}

void SessionTable::clearProgress (const juce::String& path)
{
    // Repaints only if there was progress to remove.
    if (progressByPath.erase (path) != 0)
        repaintRowOfPath (path);
}

void SessionTable::repaintRowOfPath (const juce::String& path)
{
    // Repainting the whole list for every report would repaint it at the screen's rate for as
    // long as an album is analysed, mostly for files that have no row yet.
    if (const auto it = displayRowOfPath.find (path); it != displayRowOfPath.end())
        table.repaintRow (it->second);
}

float SessionTable::getProgress (const juce::String& path) const
{
    const auto it = progressByPath.find (path);
    // -1 means no analysis in progress for that path.
    return it == progressByPath.end() ? -1.0f : it->second;
}

void SessionTable::setFileMark (const juce::String& path, FileMark mark)
{
    // std::exchange returns the previous mark, so setting the same mark again repaints nothing;
    // none removes the entry.
    const auto changed = mark == FileMark::none ? fileMarks.erase (path) != 0
                                                : std::exchange (fileMarks[path], mark) != mark;
    if (changed)
        repaintRowOfPath (path);
}

SessionTable::FileMark SessionTable::getFileMark (const juce::String& path) const
{
    const auto it = fileMarks.find (path);
    return it == fileMarks.end() ? FileMark::none : it->second;
}

juce::String SessionTable::fileMarkNote (const juce::String& path) const
{
    switch (getFileMark (path))
    {
    case FileMark::changed:
        // The same mark reads differently while the path has progress, that is while it is
        // analysed again.
        return progressByPath.count (path) != 0 ? "changed - analysing again" : "changed - could not be analysed";
    case FileMark::missing:
        return "missing - moved or deleted";
    case FileMark::none:
    default:
        return {};
    }
}

juce::String SessionTable::fileMarkTooltip (const juce::String& path) const
{
    const auto name = fileNameOf (path);
    switch (getFileMark (path))
    {
    case FileMark::changed:
        if (progressByPath.count (path) != 0)
            return name + " changed since its analysis (bounced again, rewritten or touched) and is being analysed again. "
                          "Until that is done, this row shows the audio the file held before, and a verdict given "
                          "meanwhile waits for the new analysis.";
        return name + " changed since its analysis, and its new content could not be analysed (the status line "
                      "said why). This row shows the audio the file held before.";
    case FileMark::missing:
        return path + " is no longer there: it was moved, renamed or deleted since its analysis. This row shows "
                      "the audio the file held then.";
    case FileMark::none:
    default:
        return {};
    }
}

//==============================================================================
juce::PopupMenu SessionTable::buildVerdictMenu()
{
    // Item ids 1 to 5 index the verdict table in verdictMenuClosed; 5 clears the verdict.
    juce::PopupMenu menu;
    menu.addSectionHeader ("Your verdict (persists for this audio)");
    menu.addItem (1, "PASS");
    menu.addItem (2, "FIX");
    menu.addItem (3, "HOLD");
    menu.addItem (4, "FAIL");
    menu.addSeparator();
    menu.addItem (5, "Clear");
    return menu;
}

void SessionTable::cellClicked (int rowNumber, int columnId, const juce::MouseEvent&)
{
    // Only the verdict column opens anything on a click.
    if (columnId == colVerdict)
        openVerdictMenu (rowNumber);
}

void SessionTable::openVerdictMenu (int row)
{
    if (! coversRow (row))
        return;

    // The track is remembered by path: results that land while the menu is open may move it.
    verdictMenuPath = model.tracks[static_cast<size_t> (displayOrder[static_cast<size_t> (row)])].file.path;
    // Each opening gets a new number; the callback acts only when its number is still current, so
    // a stale menu's close is ignored.
    const auto generation = ++verdictMenuGeneration;
    verdictMenuRow = row;
    // Repaints the row so its pill shows the open outline.
    table.repaintRow (row);

    if (! launchMenu)
    {
        // Without a launcher the menu closes at once with 0, which clears the state set above.
        verdictMenuClosed (0);
        return;
    }
    launchMenu (buildVerdictMenu(), juce::PopupMenu::Options(),
                [safe = juce::Component::SafePointer<SessionTable> (this), generation] (int result) {
                    if (safe != nullptr && safe->verdictMenuGeneration == generation)
                        safe->verdictMenuClosed (result);
                });
}

void SessionTable::verdictMenuClosed (int result)
{
    // Copied before the state is cleared.
    const auto path = verdictMenuPath;
    verdictMenuPath.clear();
    ++verdictMenuGeneration; // a later close of the same menu changes nothing
    verdictMenuRow = -1;
    table.repaint();

    // 0 is a dismissed menu.
    if (result < 1 || result > 5)
        return;
    const auto modelIndex = modelIndexOfPath (path);
    // The track left the session while the menu was open: the choice is dropped.
    if (modelIndex < 0)
        return;

    constexpr Verdict verdicts[] = { Verdict::pass, Verdict::fix, Verdict::hold, Verdict::fail, Verdict::unset };
    // Result 1 gives pass, 5 gives unset.
    if (onVerdictChosen)
        onVerdictChosen (modelIndex, verdicts[result - 1]);
}

//==============================================================================
void SessionTable::mouseDown (const juce::MouseEvent& e)
{
    // Header events also reach this listener; only presses on rows are recorded.
    if (e.eventComponent == header || header->isParentOf (e.eventComponent))
        return;
    const auto p = e.getEventRelativeTo (&table).getPosition();
    // getDragSourceDescription uses this row when a drag starts from the selection.
    pressedRow = table.getRowContainingPosition (p.x, p.y);
}

void SessionTable::mouseMove (const juce::MouseEvent& e)
{
    if (e.eventComponent == header || header->isParentOf (e.eventComponent))
        return;

    const auto p = e.getEventRelativeTo (&table).getPosition();
    const auto row = table.getRowContainingPosition (p.x, p.y);
    // The column is found in the header's coordinates, which scroll along with the rows.
    const auto columnId = header->getColumnIdAtX (e.getEventRelativeTo (header).x);

    // Only a changed hover repaints, and only the rows it left and entered.
    if (row != hoverRow || columnId != hoverColumnId)
    {
        const auto oldRow = hoverRow;
        hoverRow = row;
        hoverColumnId = columnId;
        if (oldRow >= 0)
            table.repaintRow (oldRow);
        if (row >= 0)
            table.repaintRow (row);
    }

    // A pointing hand over verdict cells, which open the menu on click.
    if (e.eventComponent != nullptr)
        e.eventComponent->setMouseCursor (columnId == colVerdict && row >= 0 ? juce::MouseCursor::PointingHandCursor
                                                                             : juce::MouseCursor::NormalCursor);
}

void SessionTable::mouseExit (const juce::MouseEvent& e)
{
    if (hoverRow >= 0)
        table.repaintRow (hoverRow);
    // Only the row is cleared; the next move sets both row and column again.
    hoverRow = -1;
    if (e.eventComponent != nullptr)
        e.eventComponent->setMouseCursor (juce::MouseCursor::NormalCursor);
}

//==============================================================================
juce::var SessionTable::getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows)
{
    if (currentlySelectedRows.isEmpty())
        return {};

    // The pressed row if it is selected, else the first selected one.
    const auto row = currentlySelectedRows.contains (pressedRow) ? pressedRow : currentlySelectedRows[0];

    // The dragged track is followed by its path: the session may change before the drop.
    dragRow = row;
    // Empty when the row is not covered; itemDropped then keeps the row number as given.
    dragPath = coversRow (row) ? model.tracks[static_cast<size_t> (displayOrder[static_cast<size_t> (row)])].file.path
                               : juce::String();
    // A description like "kst::rowdrag:3", where 3 is the display row at drag start.
    return rowDragPrefix + juce::String (row);
}

bool SessionTable::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (rowDragPrefix);
}

int SessionTable::insertionIndexAt (juce::Point<int> localPoint) const
{
    const auto p = localPoint - table.getPosition();
    // An index from 0 to the row count, as the list gives it.
    return table.getInsertionIndexForPosition (p.x, p.y);
}

void SessionTable::itemDragMove (const SourceDetails& details)
{
    dropInsertIndex = insertionIndexAt (details.localPosition);
    // The whole component repaints because paintOverChildren draws the marker over the list.
    repaint();
}

void SessionTable::itemDragExit (const SourceDetails&)
{
    dropInsertIndex = -1;
    repaint();
}

void SessionTable::itemDropped (const SourceDetails& details)
{
    auto from = details.description.toString().fromFirstOccurrenceOf (rowDragPrefix, false, false).getIntValue();
    auto at = insertionIndexAt (details.localPosition);
    dropInsertIndex = -1;

    // A drag of ours: find where its track stands now.
    if (from == dragRow && dragPath.isNotEmpty())
        from = displayRowOfModelIndex (modelIndexOfPath (dragPath));
    dragRow = -1;
    dragPath.clear();

    // The new order must list every track of the session once; a display order that no longer
    // matches the model (a change not yet refreshed) gives no reorder.
    const auto count = static_cast<int> (displayOrder.size());
    const bool orderMatchesModel = displayOrder.size() == model.tracks.size();

    if (orderMatchesModel && from >= 0 && from < count && at >= 0)
    {
        // An index past the end means after the last row.
        at = std::min (at, count);
        auto newOrder = displayOrder;
        const auto moved = newOrder[static_cast<size_t> (from)];
        newOrder.erase (newOrder.begin() + from);
        // Moving row 1 to insertion index 4 of 5 rows: after the erase it goes in at 3, just
        // before the track that stood at row 4; moving row 3 to index 0 inserts at 0.
        const auto insertAt = from < at ? at - 1 : at;
        newOrder.insert (newOrder.begin() + insertAt, moved);

        // A hand-made order replaces the sort, and the header's sort column is cleared to match.
        sortColumnId = 0;
        sortForwards = true;
        header->setSortColumnId (0, true);

        // The owner receives every model index in its new order and changes the model itself; this
        // table only proposes the order.
        if (onReorder)
            onReorder (newOrder);
    }
    repaint();
}

void SessionTable::paintOverChildren (juce::Graphics& g)
{
    if (dropInsertIndex < 0)
        return;
    const auto rows = getNumRows();
    if (rows <= 0)
        return;

    g.setColour (tokens::warn);
    // Below the row count the line is at the top of the row at the index; at the count it is at
    // the bottom of the last row.
    if (dropInsertIndex < rows)
    {
        // The row position is relative to the list, so the list's own position is added.
        const auto r = table.getRowPosition (dropInsertIndex, true) + table.getPosition();
        g.fillRect (r.getX(), r.getY(), r.getWidth(), 2);
    }
    else
    {
        const auto r = table.getRowPosition (rows - 1, true) + table.getPosition();
        g.fillRect (r.getX(), r.getBottom() - 2, r.getWidth(), 2);
    }
}

//==============================================================================
SessionTable::Cell SessionTable::cellFor (const TrackRecord& record, Status status, int columnId) const
{
    Cell cell;
    const auto* spec = specFor (columnId);
    // An unknown column gives the default cell.
    if (spec == nullptr)
        return cell;

    const auto& content = spec->content;
    // Fact columns can have a mark too: Sample Rate and Bit Depth are rated by their measurements.
    if (content.measurement != nullptr)
        cell.status = statusOf (record, content.measurement);
    if (content.confidence != nullptr)
        cell.alpha = confidenceAlpha (record, content.confidence);
    // Value columns are complete here; the switch below handles only facts.
    if (content.isValue)
    {
        cell.text = formatValue (record, content.measurement, content.decimals);
        return cell;
    }

    switch (columnId)
    {
    case colFilename:
        cell.text = fileNameOf (record.file.path);
        break;
    case colLength:
        cell.text = lengthText (record.file.durationSec);
        break;
    case colSampleRate:
        cell.text = sampleRateText (record.file.sampleRate);
        break;
    case colBitDepth:
        // A lossy file declares no bit depth (0): a dash, as for a missing value.
        cell.text = record.file.bitDepthDeclared > 0 ? juce::String (record.file.bitDepthDeclared) : enDash();
        break;
    case colChannels:
        cell.text = channelsText (record.file.numChannels);
        break;
    case colKey:
    {
        const auto key = record.metadata.getValue ("key", {});
        // Key and Camelot code, for example "A minor 8A"; no key shows the dash.
        cell.text = key.isEmpty() ? enDash() : key + " " + record.metadata.getValue ("camelot", {});
        break;
    }
    case colStatus:
        // The Status column shows the track's overall status passed in, not a measurement.
        switch (status)
        {
        case Status::fail:
            cell.text = "FAIL";
            cell.status = Status::fail;
            break;
        case Status::warn:
            cell.text = "WARN";
            cell.status = Status::warn;
            break;
        case Status::pass:
            cell.text = "PASS";
            cell.status = Status::pass;
            break;
        case Status::none:
        default:
            cell.text = emDash();
            cell.status = Status::none;
            break;
        }
        break;
    case colVerdict:
        switch (record.verdict)
        {
        case Verdict::pass:
            cell.text = "PASS";
            cell.status = Status::pass;
            break;
        case Verdict::fix:
            cell.text = "FIX";
            // The two middle verdicts share the warn colour.
            cell.status = Status::warn;
            break;
        case Verdict::hold:
            cell.text = "HOLD";
            cell.status = Status::warn;
            break;
        case Verdict::fail:
            cell.text = "FAIL";
            cell.status = Status::fail;
            break;
        case Verdict::unset:
        default:
            // No verdict keeps the status none, so the text takes the dim colour.
            cell.text = enDash();
            break;
        }
        break;
    case colNumber:
    // "#" and unknown columns stay empty; paintCell draws the row number itself.
    default:
        break;
    }
    return cell;
}

juce::Colour SessionTable::dimColourOfRow (int row) const
{
    // The playing row's dim text is brighter than the others'.
    const bool playing = playingModelIndex >= 0 && modelIndexOfRow (row) == playingModelIndex;
    return playing ? tokens::text.withAlpha (0.72f) : tokens::textDim;
}

void SessionTable::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    const bool covered = coversRow (rowNumber);
    const bool playing = covered && playingModelIndex >= 0 && modelIndexOfRow (rowNumber) == playingModelIndex;

    // Playing outranks selected, which outranks the stripe and hover.
    if (playing)
        g.fillAll (tokens::warn.withAlpha (0.22f));
    else if (rowIsSelected)
        g.fillAll (tokens::selection);
    else
    {
        // Even rows use the surface, odd rows a slightly lighter shade.
        g.fillAll (rowNumber % 2 == 0 ? tokens::surface : tokens::surfaceAlt.interpolatedWith (tokens::text, 0.02f));
        if (rowNumber == hoverRow)
            g.fillAll (tokens::text.withAlpha (0.05f));
    }

    g.setColour (kFamilyDivider);
    // The same positions as the header's lines, so dividers run through header and rows.
    for (const auto x : familyDividerPositions())
        g.fillRect (x, 0, 1, height);

    if (covered)
    {
        const auto& path = model.tracks[static_cast<size_t> (modelIndexOfRow (rowNumber))].file.path;
        if (const auto it = progressByPath.find (path); it != progressByPath.end())
        {
            g.setColour (tokens::pass.withAlpha (0.1f));
            // Width 400 at fraction 0.25 fills the first 100 pixels.
            g.fillRect (0, 0, static_cast<int> (static_cast<float> (width) * it->second), height);
        }
    }

    // Playing rows get a 4-pixel stripe and full outline, selected ones a 3-pixel stripe and faint
    // outline.
    if (playing)
    {
        g.setColour (tokens::warn);
        g.fillRect (0, 0, 4, height);
        g.drawRect (0, 0, width, height, 1);
    }
    else if (rowIsSelected)
    {
        g.setColour (tokens::warn);
        g.fillRect (0, 0, 3, height);
        g.setColour (tokens::warn.withAlpha (0.3f));
        g.drawRect (0, 0, width, height, 1);
    }
}

juce::String SessionTable::cellTooltip (const TrackRecord& record, int columnId) const
{
    const auto* spec = specFor (columnId);
    // Only columns rated by a measurement have a tip; "#", Filename, Status and Verdict do not.
    if (spec == nullptr || spec->content.measurement == nullptr)
        return {};
    const auto* m = record.find (spec->content.measurement);
    if (m == nullptr)
        return {};

    // The cell shows two places; the lines show what it takes to see why the value is rated so.
    juce::StringArray failures, warnings;
    // Every profile rule on this measurement is judged; failures come first, then warnings, one
    // per line, and a passing value gives an empty tip.
    for (const auto& rule : model.profile.rules)
    {
        if (rule.id != m->id)
            continue;
        const auto outcome = Evaluator::judge (rule, m->value);
        failures.addArray (outcome.failures);
        warnings.addArray (outcome.warnings);
    }
    failures.addArray (warnings);
    return failures.joinIntoString ("\n");
}

juce::String SessionTable::getCellTooltip (int rowNumber, int columnId)
{
    if (! coversRow (rowNumber))
        return {};
    const auto& record = model.tracks[static_cast<size_t> (modelIndexOfRow (rowNumber))];
    if (columnId == colFilename)
        return fileMarkTooltip (record.file.path);
    return cellTooltip (record, columnId);
}

void SessionTable::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    if (! coversRow (rowNumber))
        return;

    const auto modelIndex = static_cast<size_t> (modelIndexOfRow (rowNumber));
    const auto& record = model.tracks[modelIndex];
    // A status list shorter than the tracks counts the rest as none.
    const auto status = modelIndex < model.statuses.size() ? model.statuses[modelIndex] : Status::none;
    auto cell = cellFor (record, status, columnId);
    auto dim = dimColourOfRow (rowNumber);
    // Clamps each drawn size at 0 so a narrow column still paints.
    auto w = [] (int v) { return std::max (0, v); };

    // A row whose file changed or went away shows values of audio the file no longer holds:
    // they stay readable but step back, and the name says why.
    const auto mark = getFileMark (record.file.path);
    // Marked rows dim their values to 45 % but keep number, name and verdict readable.
    if (mark != FileMark::none && columnId != colNumber && columnId != colFilename && columnId != colVerdict)
    {
        cell.alpha *= 0.45f;
        dim = dim.withMultipliedAlpha (0.45f);
    }

    if (columnId == colNumber)
    {
        g.setFont (tokens::mono (12.0f));
        g.setColour (status == Status::fail ? tokens::fail : status == Status::warn ? tokens::warn
                                                                                    : dim);
        // The display position, 1-based, coloured by the track's overall status.
        g.drawText (juce::String (rowNumber + 1), 4, 0, w (width - 8), height, juce::Justification::centredRight, true);
        return;
    }

    if (columnId == colFilename)
    {
        g.setFont (tokens::label (12.5f, false));
        g.setColour (tokens::text.withMultipliedAlpha (cell.alpha));
        // An unmarked name sits centred in the row.
        if (mark == FileMark::none)
        {
            g.drawText (cell.text, 6, 0, w (width - 12), height, juce::Justification::centredLeft, true);
            return;
        }

        // The name moves up; the note under it, in the colour of what it means: amber while the
        // new analysis runs, red when the row's audio cannot be had again.
        g.drawText (cell.text, 6, 2, w (width - 12), 16, juce::Justification::centredLeft, true);
        const auto note = fileMarkNote (record.file.path);
        const auto noteFont = tokens::label (10.0f, false);
        const auto room = w (width - 12);
        const auto shortNote = note.upToFirstOccurrenceOf (" - ", false, false);
        g.setFont (noteFont);
        const bool analysing = mark == FileMark::changed && progressByPath.count (record.file.path) != 0;
        g.setColour (analysing ? tokens::warn : tokens::fail);
        // The full note if it fits, else the part before " - ": "changed - analysing again"
        // shrinks to "changed".
        g.drawText (textWidth (noteFont, note) <= room ? note : shortNote, 6, 17, room, 13,
                    juce::Justification::centredLeft, true);
        return;
    }

    if (columnId == colVerdict)
    {
        const bool hovered = rowNumber == hoverRow && hoverColumnId == colVerdict;
        const bool open = rowNumber == verdictMenuRow;
        // The pill is inset 4 pixels at the sides and 5 at top and bottom.
        const juce::Rectangle<float> pill (4.0f, 5.0f, static_cast<float> (w (width - 8)),
                                           static_cast<float> (w (height - 10)));
        g.setColour (hovered ? tokens::selection : tokens::surfaceAlt);
        g.fillRoundedRectangle (pill, 3.0f);
        g.setColour (open ? tokens::warn : hovered ? tokens::textDim.withAlpha (0.6f)
                                                   : tokens::hairline);
        g.drawRoundedRectangle (pill, 3.0f, open ? 1.4f : 1.0f);

        g.setFont (tokens::label (11.0f, true).withExtraKerningFactor (0.06f));
        g.setColour (statusColour (cell.status, dim));
        // The text leaves room at the right for the chevron.
        g.drawText (cell.text, 12, 0, w (width - 32), height, juce::Justification::centredLeft, true);

        const auto fw = static_cast<float> (width);
        const auto mid = static_cast<float> (height) / 2.0f;
        juce::Path chevron;
        // An 8 by 5 pixel triangle pointing down, 11 to 19 pixels from the right edge.
        chevron.addTriangle (fw - 19.0f, mid - 2.0f, fw - 11.0f, mid - 2.0f, fw - 15.0f, mid + 3.0f);
        g.setColour (hovered ? tokens::text : tokens::textDim);
        g.fillPath (chevron);
        return;
    }

    if (columnId == colStatus)
    {
        g.setFont (tokens::label (11.0f, true).withExtraKerningFactor (0.06f));
        g.setColour (statusColour (cell.status, tokens::text).withMultipliedAlpha (cell.alpha));
        g.drawText (cell.text, 0, 0, w (width - 10), height, juce::Justification::centredRight, true);
        return;
    }

    // Value columns: the number right-aligned, its unit after it, and a status mark under both.
    const auto mainFont = tokens::mono (12.0f);
    const auto unitFont = tokens::mono (9.5f);
    const auto unit = unitFor (columnId);
    // A missing value is the dash formatValue returns.
    const bool missing = cell.text == enDash();
    // Room for the unit plus a 4-pixel gap, by which the number moves left.
    const auto u = unit.isEmpty() ? 0 : textWidth (unitFont, unit) + 4;

    // No unit is drawn after a missing value.
    if (! missing && unit.isNotEmpty())
    {
        g.setFont (unitFont);
        g.setColour (dim);
        g.drawText (unit, 0, 0, w (width - 10), height, juce::Justification::centredRight, true);
    }

    g.setFont (mainFont);
    g.setColour (tokens::text.withMultipliedAlpha (cell.alpha));
    g.drawText (cell.text, 0, 0, w (width - 10 - u), height, juce::Justification::centredRight, true);

    if (cell.status != Status::none)
    {
        const auto t = textWidth (mainFont, cell.text);
        const auto n = missing ? t : t + u;
        // The mark spans number and unit, at least 24 pixels and at most width - 12: text 30 and
        // unit 20 in a 126-pixel column give 50, starting at 66.
        const auto b = n < 24 ? 24 : std::min (n, width - 12);
        auto left = width - 10 - b;
        // In a narrow column the mark starts 4 pixels from the left rather than further in.
        if (left < 5)
            left = 4;
        const auto barWidth = w (std::min (b, width - 14));
        // A pass mark is paler than warn and fail marks.
        g.setColour (cell.status == Status::pass ? tokens::pass.withAlpha (0.45f) : statusColour (cell.status, tokens::text));
        g.fillRect (left, height - 3, barWidth, 2);
    }
}

} // namespace kst::ui
