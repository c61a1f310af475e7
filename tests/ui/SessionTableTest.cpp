/*
 * Exercises SessionTable, a component that shows a SessionModel's tracks as rows: per-column cell
 * text, status mark and opacity, rule tooltips, stable sorting, selection, the verdict menu, row
 * drags, progress and playing marks, the stored column choice and column widths fitted to the
 * list. Each fixture test fills the fixture's model and builds a table whose launchMenu records
 * every menu and its close callback instead of showing it, so a test closes a menu by calling the
 * recorded callback with an item id. Once rows are sorted, a display row and a model index differ,
 * and most checks confirm that callbacks, selection and drags speak in model indices while the
 * list speaks in display rows. SetUp forgets stored column choices, so each test starts from the
 * default hidden set and from no column file on disk.
 */
#include "MessagePump.h"
#include "SessionTableFixtures.h"

#include "model/MeasurementIds.h"
#include "ui/SessionTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace kst::ui
{
namespace
{

using test::addTrack;
using test::measure;
using test::trackAt;

// The marks the table prints for absent values, built from UTF-8 bytes; in the cases below the en
// dash stands for a missing number, key or verdict and the em dash for a missing or unknown
// status.
const juce::String enDash = juce::String::fromUTF8 ("\xe2\x80\x93");
const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");
// Non-finite values: the cell and sort cases use them to show that infinities and NaN print and
// sort the same way as a missing value.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Fixture that owns the model every test fills and the record of the menus the table asked to
// show.
class SessionTableTest : public ::testing::Test
{
protected:
    // Forgetting the column choices here keeps a column file written by an earlier test from
    // hiding columns in this one; TearDown closes any real menu a test may have left open.
    void SetUp() override { test::forgetColumnChoices(); }
    void TearDown() override { juce::PopupMenu::dismissAllActiveMenus(); }

    // A table sized so that every row of a short session is on screen: header 30, rows 32.
    std::unique_ptr<SessionTable> makeTable (int width = 1200, int height = 400)
    {
        // The table is built over the fixture's model, so a test that changes the model afterwards
        // calls refresh before checking the display order.
        auto table = std::make_unique<SessionTable> (model);
        // Menus are recorded instead of shown; a test closes them through their callbacks.
        table->launchMenu = [this] (const juce::PopupMenu& menu, const juce::PopupMenu::Options&, std::function<void (int)> onClosed) {
            // Both vectors grow together, one entry per menu launch, so index k names the k-th
            // menu opened and back() the latest one.
            shownMenus.push_back (menu);
            menuCallbacks.push_back (std::move (onClosed));
        };
        // The size comes before refresh so the list lays out its 30-pixel header and 32-pixel rows
        // at the geometry the position, hover and drag tests compute with.
        table->setSize (width, height);
        table->setVisible (true);
        table->refresh();
        return table;
    }

    // Adds one track per name under "/music/", in the given order, so a name's position in the
    // list is its model index.
    void addNamed (std::initializer_list<const char*> names)
    {
        for (auto* name : names)
            addTrack (model, trackAt (juce::String ("/music/") + name));
    }

    // Tracks and their statuses that the table shows; tests add, remove, reorder and clear it
    // directly.
    SessionModel model;
    // Every menu the table launched, in launch order.
    std::vector<juce::PopupMenu> shownMenus;
    // The matching close callbacks; calling one with an item id, or 0 for a dismissed menu, plays
    // the user's choice back into the table.
    std::vector<std::function<void (int)>> menuCallbacks;
};

//==============================================================================
// Cells

struct CellCase
{
    // Name printed by SCOPED_TRACE when the case fails.
    const char* what;
    // Adjusts a fresh record before the cell is read; an empty function leaves the record as
    // trackAt built it.
    std::function<void (TrackRecord&)> setUp;
    // The row status handed to cellFor, which the Status column shows; other columns take their
    // mark from the record's own measurement.
    Status status;
    // Column id, the same numbers the header uses: for example 2 Filename, 6 LUFS Integrated, 13
    // Tempo, 16 Verdict, 17 Status, 22 Channels.
    int column;
    juce::String text;
    // The status mark expected on the cell.
    Status cellStatus;
    // Expected opacity of the cell text; the tempo and key cases fit 0.6 + 0.4 × confidence capped
    // at 1, so confidence 0 gives 0.6, 0.25 gives 0.7 and 0.5 gives 0.8, while a missing or NaN
    // confidence keeps full opacity.
    float alpha;
};

// Each case builds one record and reads a single cell from it, checking the three things a cell
// carries: its text, its status mark and its opacity.
TEST_F (SessionTableTest, CellShowsTextStatusAndConfidenceByColumn)
{
    // Worked numbers the cases pin down: 59.5 s rounds half up to "1:00" and 3600 s stays in
    // minutes as "60:00"; rates print in kHz without a trailing ".0" (44100 to "44.1", 96000 to
    // "96"); -190 dB and below print "-inf" while -189.999 rounds to "-190.00"; a correlation of
    // -0.004 rounds to "0.00" with no minus; a clip count prints as an integer; the "#" column and
    // an unknown column give empty text.
    const std::vector<CellCase> cases = {
        { "number column is drawn by paintCell", {}, Status::fail, 1, "", Status::none, 1.0f },
        { "filename with extension", [] (auto& r) { r.file.path = "/a/b/Track 01.wav"; }, Status::none, 2, "Track 01.wav", Status::none, 1.0f },
        { "length rounds half up", [] (auto& r) { r.file.durationSec = 59.5; }, Status::none, 3, "1:00", Status::none, 1.0f },
        { "length of an hour", [] (auto& r) { r.file.durationSec = 3600.0; }, Status::none, 3, "60:00", Status::none, 1.0f },
        { "length pads seconds", [] (auto& r) { r.file.durationSec = 125.4; }, Status::none, 3, "2:05", Status::none, 1.0f },
        { "length not a number", [] (auto& r) { r.file.durationSec = nan; }, Status::none, 3, enDash, Status::none, 1.0f },
        { "length infinite", [] (auto& r) { r.file.durationSec = inf; }, Status::none, 3, enDash, Status::none, 1.0f },
        { "44.1 kHz", [] (auto& r) { r.file.sampleRate = 44100.0; }, Status::none, 4, "44.1", Status::none, 1.0f },
        { "96 kHz", [] (auto& r) { r.file.sampleRate = 96000.0; }, Status::none, 4, "96", Status::none, 1.0f },
        { "88.2 kHz", [] (auto& r) { r.file.sampleRate = 88200.0; }, Status::none, 4, "88.2", Status::none, 1.0f },
        { "rate status from its measurement", [] (auto& r) { r.file.sampleRate = 48000.0; measure (r, "sample_rate", 48000.0, Status::warn); }, Status::none, 4, "48", Status::warn, 1.0f },
        { "rate infinite", [] (auto& r) { r.file.sampleRate = -inf; }, Status::none, 4, enDash, Status::none, 1.0f },
        { "bit depth with status", [] (auto& r) { r.file.bitDepthDeclared = 16; measure (r, "bit_depth_declared", 16, Status::pass); }, Status::none, 5, "16", Status::pass, 1.0f },
        { "a lossy file declares no bit depth: a dash, with the status its minimum gives", [] (auto& r) { r.file.bitDepthDeclared = 0; measure (r, "bit_depth_declared", 0, Status::fail); }, Status::none, 5, enDash, Status::fail, 1.0f },
        { "no channels", [] (auto& r) { r.file.numChannels = 0; }, Status::none, 22, "--", Status::none, 1.0f },
        { "mono", [] (auto& r) { r.file.numChannels = 1; }, Status::none, 22, "Mono", Status::none, 1.0f },
        { "stereo", [] (auto& r) { r.file.numChannels = 2; }, Status::none, 22, "Stereo", Status::none, 1.0f },
        { "six channels", [] (auto& r) { r.file.numChannels = 6; }, Status::none, 22, "6 ch", Status::none, 1.0f },
        { "loudness two places", [] (auto& r) { measure (r, "lufs_i", -14.0, Status::pass); }, Status::none, 6, "-14.00", Status::pass, 1.0f },
        { "missing loudness", {}, Status::fail, 6, enDash, Status::none, 1.0f },
        { "exactly -190 is -inf", [] (auto& r) { measure (r, "sample_peak_dbfs", -190.0, Status::warn); }, Status::none, 7, "-inf", Status::warn, 1.0f },
        { "just above -190 rounds", [] (auto& r) { measure (r, "true_peak_dbtp", -189.999); }, Status::none, 8, "-190.00", Status::none, 1.0f },
        { "a correlation that rounds to zero has no minus", [] (auto& r) { measure (r, "correlation_mean", -0.004); }, Status::none, 11, "0.00", Status::none, 1.0f },
        { "a correlation just below zero keeps it", [] (auto& r) { measure (r, "correlation_mean", -0.006); }, Status::none, 11, "-0.01", Status::none, 1.0f },
        { "silence level -200", [] (auto& r) { measure (r, "rms_dbfs", -200.0); }, Status::none, 18, "-inf", Status::none, 1.0f },
        { "rms maximum", [] (auto& r) { measure (r, "rms_max_dbfs", -8.456); }, Status::none, 19, "-8.46", Status::none, 1.0f },
        { "rms minimum", [] (auto& r) { measure (r, "rms_min_dbfs", -30.0, Status::fail); }, Status::none, 20, "-30.00", Status::fail, 1.0f },
        { "lra", [] (auto& r) { measure (r, "lra", 6.2); }, Status::none, 9, "6.20", Status::none, 1.0f },
        { "plr", [] (auto& r) { measure (r, "plr", 9.0, Status::warn); }, Status::none, 10, "9.00", Status::warn, 1.0f },
        { "correlation", [] (auto& r) { measure (r, "correlation_mean", 0.954); }, Status::none, 11, "0.95", Status::none, 1.0f },
        { "no clips is the digit 0", [] (auto& r) { measure (r, "clipped_run_count", 0.0, Status::pass); }, Status::none, 12, "0", Status::pass, 1.0f },
        { "a count prints without a point", [] (auto& r) { measure (r, "clipped_run_count", 12.0, Status::fail); }, Status::none, 12, "12", Status::fail, 1.0f },
        { "noise floor", [] (auto& r) { measure (r, "noise_floor_dbfs", -92.5); }, Status::none, 15, "-92.50", Status::none, 1.0f },
        { "dc offset", [] (auto& r) { measure (r, "dc_offset_dbfs", -120.0); }, Status::none, 21, "-120.00", Status::none, 1.0f },
        { "tempo, confidence 0 is faint", [] (auto& r) { measure (r, "bpm", 120.0, Status::pass); measure (r, "bpm_confidence", 0.0); }, Status::none, 13, "120.00", Status::pass, 0.6f },
        { "tempo, confidence 0.5", [] (auto& r) { measure (r, "bpm", 96.5); measure (r, "bpm_confidence", 0.5); }, Status::none, 13, "96.50", Status::none, 0.8f },
        { "tempo, confidence above 1", [] (auto& r) { measure (r, "bpm", 96.5); measure (r, "bpm_confidence", 1.7); }, Status::none, 13, "96.50", Status::none, 1.0f },
        { "tempo, confidence not a number", [] (auto& r) { measure (r, "bpm", 96.5); measure (r, "bpm_confidence", nan); }, Status::none, 13, "96.50", Status::none, 1.0f },
        { "tempo without confidence", [] (auto& r) { measure (r, "bpm", 140.0); }, Status::none, 13, "140.00", Status::none, 1.0f },
        { "key and camelot", [] (auto& r) { r.metadata.set ("key", "A minor"); r.metadata.set ("camelot", "8A"); measure (r, "key_confidence", 0.25); }, Status::none, 14, "A minor 8A", Status::none, 0.7f },
        { "no key text whatever the camelot", [] (auto& r) { r.metadata.set ("camelot", "8A"); }, Status::none, 14, enDash, Status::none, 1.0f },
        { "status fail", {}, Status::fail, 17, "FAIL", Status::fail, 1.0f },
        { "status warn", {}, Status::warn, 17, "WARN", Status::warn, 1.0f },
        { "status pass", {}, Status::pass, 17, "PASS", Status::pass, 1.0f },
        { "no status", {}, Status::none, 17, emDash, Status::none, 1.0f },
        { "out-of-range status", {}, static_cast<Status> (9), 17, emDash, Status::none, 1.0f },
        { "verdict pass", [] (auto& r) { r.verdict = Verdict::pass; }, Status::none, 16, "PASS", Status::pass, 1.0f },
        { "verdict fix is warn", [] (auto& r) { r.verdict = Verdict::fix; }, Status::none, 16, "FIX", Status::warn, 1.0f },
        { "verdict hold is warn", [] (auto& r) { r.verdict = Verdict::hold; }, Status::none, 16, "HOLD", Status::warn, 1.0f },
        { "verdict fail", [] (auto& r) { r.verdict = Verdict::fail; }, Status::none, 16, "FAIL", Status::fail, 1.0f },
        { "verdict unset", {}, Status::none, 16, enDash, Status::none, 1.0f },
        { "unknown column", [] (auto& r) { measure (r, "lufs_i", -9.0); }, Status::pass, 99, "", Status::none, 1.0f },
    };

    // cellFor takes the record and its row status directly, so one table over the still-empty
    // model serves every case.
    SessionTable table (model);
    for (const auto& c : cases)
    {
        // SCOPED_TRACE tags any failure below with the case's name.
        SCOPED_TRACE (c.what);
        // A fresh record per case keeps measurements from one case out of the next.
        auto record = trackAt ("/music/x.wav");
        if (c.setUp)
            c.setUp (record);
        // The status argument feeds only the Status column; the verdict and measurement columns
        // take their marks from the record itself.
        const auto cell = table.cellFor (record, c.status, c.column);
        EXPECT_EQ (cell.text, c.text);
        EXPECT_EQ (cell.status, c.cellStatus);
        EXPECT_NEAR (cell.alpha, c.alpha, 1.0e-6);
    }
}

// A cell shows two places; a value past its limit by less than that reads there as the limit
// itself (a true peak of -0.997 against a maximum of -1 shows -1.00 with a FAIL mark). The
// cell's tooltip gives the rule's reason with the places it takes to see why.
TEST_F (SessionTableTest, ARatedCellsTooltipSaysWhyWithThePlacesItTakes)
{
    // A profile of three rules: true peak has a maximum of -1, integrated loudness a warn level of
    // -16 and a maximum of -9, and sample rate an allowed list; every other measurement has no
    // rule.
    model.profile = SpecProfile::fromVar (juce::JSON::parse (
        R"({"name": "Apple", "rules": {"true_peak_dbtp": {"max": -1},
            "lufs_i": {"warnAbove": -16, "max": -9}, "sample_rate": {"allowed": [44100, 48000]}}})"));

    // Each case measures one value under one id and asks the tooltip of one column.
    const struct
    {
        const char* what;
        const char* id;
        double value;
        int column;
        // Expected tooltip; an empty string means the cell gives none.
        const char* tooltip;
    } cases[] = {
        { "past the max by less than two places", ids::truePeak, -0.997, SessionTable::colTruePeak, "true_peak_dbtp -0.997 exceeds max -1.00" },
        { "past the max by more", ids::truePeak, -0.42, SessionTable::colTruePeak, "true_peak_dbtp -0.42 exceeds max -1.00" },
        { "on the max passes", ids::truePeak, -1.0, SessionTable::colTruePeak, "" },
        { "within the max, reading as it", ids::truePeak, -1.004, SessionTable::colTruePeak, "" },
        { "a crossed warn level", ids::lufsIntegrated, -15.996, SessionTable::colLufs, "lufs_i -15.996 above warn level -16.00" },
        { "max and warn level broken: the max only", ids::lufsIntegrated, -8.999, SessionTable::colLufs, "lufs_i -8.999 exceeds max -9.00" },
        { "off the allowed list", ids::sampleRate, 22050.0, SessionTable::colSampleRate, "sample_rate 22050 not in allowed list" },
        { "no rule on the column", ids::samplePeak, -0.997, SessionTable::colDigitalPeak, "" },
        { "the value belongs to its own column only", ids::truePeak, -0.997, SessionTable::colLufs, "" },
        { "a column without a measurement", ids::truePeak, -0.997, SessionTable::colFilename, "" },
    };

    SessionTable table (model);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto record = trackAt ("/music/x.wav");
        // Every value is stored with a fail status, yet "on the max passes" expects no tooltip:
        // the tooltip is judged against the profile's rule, not the stored status.
        measure (record, c.id, c.value, Status::fail);
        EXPECT_EQ (table.cellTooltip (record, c.column), c.tooltip);
    }

    // Through the list, as the tooltip window asks for it: the display row's track.
    auto hot = trackAt ("/music/hot.wav");
    measure (hot, ids::truePeak, -0.997, Status::fail);
    auto quiet = trackAt ("/music/quiet.wav");
    measure (quiet, ids::truePeak, -3.0, Status::pass);
    // "quiet" is added first, so it is model index 0 and "hot" is model index 1.
    addTrack (model, quiet);
    addTrack (model, hot);
    auto shown = makeTable();
    // Sorting true peak descending puts -0.997 above -3.0, so display row 0 holds model index 1.
    shown->sortOrderChanged (SessionTable::colTruePeak, false); // the hot track on top
    ASSERT_EQ (shown->getDisplayOrder(), (std::vector<int> { 1, 0 }));
    // getCellTooltip maps the display row to its track before building the tooltip, so row 0
    // reports the hot track.
    EXPECT_EQ (shown->getCellTooltip (0, SessionTable::colTruePeak), "true_peak_dbtp -0.997 exceeds max -1.00");
    EXPECT_EQ (shown->getCellTooltip (1, SessionTable::colTruePeak), "");
    // Rows past the last one and negative rows give an empty tooltip instead of reading outside
    // the display order.
    EXPECT_EQ (shown->getCellTooltip (2, SessionTable::colTruePeak), "");
    EXPECT_EQ (shown->getCellTooltip (-1, SessionTable::colTruePeak), "");
}

//==============================================================================
// Sorting

struct SortCase
{
    // Name printed on failure.
    const char* what;
    // Column id passed to sortOrderChanged; 0 asks for session order.
    int column;
    // True for ascending, false for descending.
    bool forwards;
    std::vector<std::function<void (TrackRecord&)>> tracks; // one per track, session order
    std::vector<Status> statuses;                           // empty: all none
    std::vector<int> expected;                              // model indices in display order
};

// Sorting must be stable, treat missing and non-finite values as one lowest key, and reverse the
// value order on a descending sort while tied rows stay in session order.
TEST_F (SessionTableTest, SortsByEachColumnKindStablyWithMissingValuesFirst)
{
    // Factories that return a record adjuster, so each case lists its tracks as short calls in
    // session order.
    auto lufs = [] (double v) { return [v] (TrackRecord& r) { measure (r, "lufs_i", v); }; };
    auto clips = [] (double v) { return [v] (TrackRecord& r) { measure (r, "clipped_run_count", v); }; };
    auto camelot = [] (const char* c) { return [c] (TrackRecord& r) { r.metadata.set ("camelot", c); }; };
    auto name = [] (const char* n) { return [n] (TrackRecord& r) { r.file.path = juce::String ("/m/") + n; }; };
    // A track with nothing set, which sorts as a missing value in every measured column.
    auto nothing = [] (TrackRecord&) {};

    // Traced examples: loudness descending over {missing, -9, missing, -14} gives -9, -14, then
    // the missing pair in session order; the key column reads the camelot code as number then
    // letter with B above A and lower-case letters counted, so descending gives 12B, 12A, 8a, 1B,
    // then the empty code; an unreadable code such as "x" sorts with the missing; Status
    // descending puts fail above pass, and both above none; a bpm of 0 sorts above a missing
    // tempo.
    const std::vector<SortCase> cases = {
        { "session order", 0, true, { lufs (-9), lufs (-14), lufs (-11) }, {}, { 0, 1, 2 } },
        { "clips: missing before zero", 12, true, { clips (3), clips (0), nothing }, {}, { 2, 1, 0 } },
        { "clips descending", 12, false, { clips (3), clips (0), nothing }, {}, { 0, 1, 2 } },
        { "loudness: missing first, ties keep session order", 6, true, { lufs (-9), nothing, lufs (-14), nothing }, {}, { 1, 3, 2, 0 } },
        { "loudness descending keeps tied missing in session order", 6, false, { nothing, lufs (-9), nothing, lufs (-14) }, {}, { 1, 3, 0, 2 } },
        { "loudness not a number sorts as missing", 6, true, { lufs (-9), lufs (nan), nothing, lufs (-14) }, {}, { 1, 2, 3, 0 } },
        { "loudness infinities sort as missing", 6, false, { lufs (inf), lufs (-9), lufs (-inf) }, {}, { 1, 0, 2 } },
        { "key descending on the camelot wheel", 14, false, { camelot ("1B"), camelot ("12A"), camelot (""), camelot ("12B"), camelot ("8a") }, {}, { 3, 1, 4, 0, 2 } },
        { "key ascending, lower-case b counts", 14, true, { camelot ("8b"), camelot ("8A"), camelot ("x") }, {}, { 2, 1, 0 } },
        { "filename ignores case and keeps session order for equals", 2, true, { name ("b.wav"), name ("A.wav"), name ("a.WAV"), name ("B.WAV") }, {}, { 1, 2, 0, 3 } },
        { "filename descending", 2, false, { name ("b.wav"), name ("A.wav"), name ("c.wav") }, {}, { 2, 0, 1 } },
        { "length", 3, true, { [] (auto& r) { r.file.durationSec = 300; }, [] (auto& r) { r.file.durationSec = nan; }, [] (auto& r) { r.file.durationSec = 12; } }, {}, { 1, 2, 0 } },
        { "sample rate descending", 4, false, { [] (auto& r) { r.file.sampleRate = 44100; }, [] (auto& r) { r.file.sampleRate = 96000; }, [] (auto& r) { r.file.sampleRate = 48000; } }, {}, { 1, 2, 0 } },
        { "bit depth", 5, true, { [] (auto& r) { r.file.bitDepthDeclared = 24; }, [] (auto& r) { r.file.bitDepthDeclared = 16; } }, {}, { 1, 0 } },
        { "channels", 22, false, { [] (auto& r) { r.file.numChannels = 1; }, [] (auto& r) { r.file.numChannels = 6; } }, {}, { 1, 0 } },
        { "tempo: missing is -1", 13, true, { [] (auto& r) { measure (r, "bpm", 0.0); }, nothing }, {}, { 1, 0 } },
        { "verdict number", 16, false, { [] (auto& r) { r.verdict = Verdict::fix; }, nothing, [] (auto& r) { r.verdict = Verdict::fail; } }, {}, { 2, 0, 1 } },
        { "status from the model", 17, false, { nothing, nothing, nothing }, { Status::pass, Status::fail, Status::none }, { 1, 0, 2 } },
        { "number column does not reorder", 1, false, { lufs (-9), lufs (-14) }, {}, { 0, 1 } },
    };

    // Cases rebuild the model and build a fresh table, so no sort or selection state carries over
    // between them.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        model.clear();
        for (size_t i = 0; i < c.tracks.size(); ++i)
        {
            // Paths are numbered by index so every track is distinct; cases that sort by name
            // replace them.
            auto r = trackAt ("/music/" + juce::String (static_cast<int> (i)) + ".wav");
            c.tracks[i](r);
            // An empty statuses list means every track is added with Status::none.
            addTrack (model, r, c.statuses.empty() ? Status::none : c.statuses[i]);
        }
        SessionTable table (model);
        // The display order lists model indices, the form each case's expected vector takes.
        table.sortOrderChanged (c.column, c.forwards);
        EXPECT_EQ (table.getDisplayOrder(), c.expected);
    }
}

// Every column that shows a number sorts by that number: four tracks whose measurements each
// stand in a different order, so a column that showed one measurement and sorted by another
// would come out of order.
TEST_F (SessionTableTest, EveryNumericColumnSortsByTheNumberItShows)
{
    // Fifteen measured ids; each receives its values in a different permutation, so no two columns
    // share a sort order.
    const char* const measured[] = { ids::sampleRate, ids::bitDepthDeclared, ids::lufsIntegrated, ids::samplePeak,
                                     ids::truePeak, ids::rms, ids::rmsMaximum, ids::rmsMinimum,
                                     ids::loudnessRange, ids::plr, ids::correlationMean, ids::clippedRunCount,
                                     ids::noiseFloor, ids::dcOffset, ids::tempo };
    // Successive next_permutation calls from {0,1,2,3} give fifteen distinct orders out of
    // twenty-four without wrapping back to the start.
    std::vector<int> order { 0, 1, 2, 3 };
    for (size_t k = 0; k < std::size (measured); ++k)
    {
        // The permutation is advanced before use, so the first id already gets {0,1,3,2}.
        std::next_permutation (order.begin(), order.end());
        for (size_t t = 0; t < order.size(); ++t)
        {
            // Tracks are added only on the first pass; later passes only add measurements to them.
            if (k == 0)
                addTrack (model, trackAt ("/music/" + juce::String (static_cast<int> (t)) + ".wav"));
            // Values run -40, -30, -20, -10 by the permuted rank, all finite and above -190, so
            // every cell prints a plain number.
            measure (model.tracks[t], measured[k], -40.0 + 10.0 * order[t]);
        }
    }
    // The file's own figures, in yet other orders.
    const double rates[] = { 48000.0, 44100.0, 96000.0, 88200.0 };
    const int depths[] = { 24, 32, 16, 20 };
    for (size_t t = 0; t < 4; ++t)
    {
        model.tracks[t].file.sampleRate = rates[t];
        model.tracks[t].file.bitDepthDeclared = depths[t];
    }

    SessionTable table (model);
    int numericColumns = 0;
    // Columns 1 to 22 are every id the header holds.
    for (int column = 1; column <= 22; ++column)
    {
        SCOPED_TRACE ("column " + juce::String (column) + " " + table.getHeader().getColumnName (column));
        std::vector<double> shown;
        for (const auto& r : model.tracks)
        {
            const auto text = table.cellFor (r, Status::none, column).text;
            // Only text made of digits, minus signs and points counts as a number; "#" gives empty
            // text, and durations, channel names, key, verdict and status contain other
            // characters, so those columns are skipped.
            if (text.isEmpty() || ! text.containsOnly ("-.0123456789"))
                break;
            shown.push_back (text.getDoubleValue());
        }
        // A column counts as numeric only when every track produced a number for it.
        if (shown.size() != model.tracks.size())
            continue;
        ++numericColumns;

        for (const bool forwards : { true, false })
        {
            // The same table is re-sorted each time; the display order is mapped back through the
            // shown numbers and checked for monotonic order.
            table.sortOrderChanged (column, forwards);
            std::vector<double> sorted;
            for (const auto index : table.getDisplayOrder())
                sorted.push_back (shown[static_cast<size_t> (index)]);
            EXPECT_TRUE (forwards ? std::is_sorted (sorted.begin(), sorted.end())
                                  : std::is_sorted (sorted.rbegin(), sorted.rend()))
                << (forwards ? "ascending" : "descending");
        }
    }
    // Sample rate, bit depth and the thirteen measurement columns.
    EXPECT_EQ (numericColumns, 15);
}

// With the statuses list emptied, a Status sort has fewer statuses than tracks; the table must not
// read past the list and keeps session order.
TEST_F (SessionTableTest, StatusSortToleratesAModelWithoutStatuses)
{
    addNamed ({ "a.wav", "b.wav" });
    model.statuses.clear();
    SessionTable table (model);
    table.sortOrderChanged (17, false);
    EXPECT_EQ (table.getDisplayOrder(), (std::vector<int> { 0, 1 }));
}

//==============================================================================
// Selection

TEST_F (SessionTableTest, RefreshKeepsTheSameTracksSelectedWithoutNotifying)
{
    // Three tracks whose loudness puts b first, c second and a last when sorted ascending.
    for (auto [path, lufs] : { std::pair { "/m/a.wav", -9.0 }, { "/m/b.wav", -14.0 }, { "/m/c.wav", -11.0 } })
    {
        auto r = trackAt (path);
        measure (r, "lufs_i", lufs);
        addTrack (model, r);
    }
    auto table = makeTable();
    int notified = 0;
    // Counts reports; none is expected, because reselection and re-sorting are the table's own
    // doing and not the user's.
    table->onRowSelected = [&] (int) { ++notified; };

    // reselectModelRows takes model indices, here a and c.
    table->reselectModelRows ({ 0, 2 });
    // After sorting, a and c sit on display rows 2 and 1; the selection follows the tracks, not
    // the rows.
    table->sortOrderChanged (6, true); // display: b (1), c (2), a (0)

    EXPECT_EQ (table->getDisplayOrder(), (std::vector<int> { 1, 2, 0 }));
    // Display order gives c before a; selectedModelIndices gives the same {2, 0} here, and in the
    // selection test further down it lists from the highest model index down.
    EXPECT_EQ (table->selectedModelIndicesInDisplayOrder(), (std::vector<int> { 2, 0 }));
    EXPECT_EQ (table->selectedModelIndices(), (std::vector<int> { 2, 0 }));
    EXPECT_TRUE (table->getListBox().isRowSelected (1));
    EXPECT_TRUE (table->getListBox().isRowSelected (2));
    EXPECT_EQ (notified, 0);
}

// A refresh after tracks are removed must drop their rows from the selection without calling
// onRowSelected.
TEST_F (SessionTableTest, RefreshNotifiesNothingWhenSelectedRowsDisappear)
{
    addNamed ({ "a.wav", "b.wav", "c.wav", "d.wav" });
    auto table = makeTable();
    int notified = 0;
    table->onRowSelected = [&] (int) { ++notified; };

    // The last selected row disappears while another stays selected: the list itself would
    // report the change to its model.
    table->reselectModelRows ({ 1, 3 });
    model.remove (3);
    table->refresh();
    EXPECT_EQ (notified, 0);
    // Model index 1 survives the removal of index 3 unchanged.
    EXPECT_EQ (table->selectedModelIndices(), (std::vector<int> { 1 }));

    // Every selected row disappears.
    table->reselectModelRows ({ 1, 2 });
    model.remove (2);
    model.remove (1);
    table->refresh();
    EXPECT_EQ (notified, 0);
    EXPECT_TRUE (table->selectedModelIndices().empty());
    // One track remains, with nothing selected.
    EXPECT_EQ (table->getDisplayOrder(), (std::vector<int> { 0 }));
}

// selectModelRow and the selection queries take and return model indices, whatever row the track
// shows on.
TEST_F (SessionTableTest, SelectionOperationsSpeakInModelIndices)
{
    addNamed ({ "c.wav", "a.wav", "b.wav" });
    auto table = makeTable();
    // Sorted by name, model index 0 ("c.wav") is display row 2.
    table->sortOrderChanged (2, true); // display: a (1), b (2), c (0)
    std::vector<int> reported;
    table->onRowSelected = [&] (int index) { reported.push_back (index); };

    table->selectModelRow (0);
    EXPECT_TRUE (table->getListBox().isRowSelected (2));
    // Indices outside the model, negative or too large, clear the selection rather than selecting
    // a row.
    table->selectModelRow (-1);
    EXPECT_EQ (table->getListBox().getNumSelectedRows(), 0);
    table->selectModelRow (7);
    EXPECT_EQ (table->getListBox().getNumSelectedRows(), 0);
    // selectModelRow is a programmatic choice and reports nothing to onRowSelected.
    EXPECT_TRUE (reported.empty());

    // Selecting all rows, unlike selectModelRow, does reach onRowSelected.
    table->selectAllRows();
    // Traced: display rows a(1), b(2), c(0); in display order that is {1, 2, 0}, and
    // selectedModelIndices gives {2, 1, 0}, highest model index first.
    EXPECT_EQ (table->selectedModelIndices(), (std::vector<int> { 2, 1, 0 }));
    EXPECT_EQ (table->selectedModelIndicesInDisplayOrder(), (std::vector<int> { 1, 2, 0 }));
    ASSERT_FALSE (reported.empty());

    table->deselectAllRows();
    EXPECT_TRUE (table->selectedModelIndices().empty());
}

// selectAdjacentRow moves a single selection by display rows from the lowest selected row, clamps
// to the first and last row, and reports the new row's model index.
TEST_F (SessionTableTest, SelectAdjacentRowClampsAndNotifies)
{
    struct Case
    {
        const char* what;
        std::vector<int> selectedRows;
        int delta;
        int expectedRow;
    };
    // Each case gives the selected display rows before the move, the step and the one display row
    // expected after it.
    const Case cases[] = {
        { "nothing selected, up: row 0", {}, -1, 0 },
        { "nothing selected, down: row 0", {}, 1, 0 },
        { "down one", { 1 }, 1, 2 },
        { "up one", { 1 }, -1, 0 },
        { "down from the last row stays", { 3 }, 1, 3 },
        { "up from the first row stays", { 0 }, -1, 0 },
        { "from the lowest of several", { 1, 3 }, 1, 2 },
        { "a huge step clamps", { 1 }, std::numeric_limits<int>::max(), 3 },
        { "a huge step up clamps", { 2 }, std::numeric_limits<int>::min(), 0 },
    };
    addNamed ({ "a.wav", "b.wav", "c.wav", "d.wav" });
    // Renaming track 0 to "z.wav" puts it last when sorted by name, so display rows show model
    // indices 1, 2, 3, 0.
    model.tracks[0].file.path = "/music/z.wav"; // sorted by name: rows show 1, 2, 3, 0
    auto table = makeTable();
    table->sortOrderChanged (2, true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::SparseSet<int> rows;
        for (auto r : c.selectedRows)
            rows.addRange ({ r, r + 1 });
        // The starting selection is set without notification, so only the move itself can call
        // onRowSelected.
        table->getListBox().setSelectedRows (rows, juce::dontSendNotification);

        int reported = -1;
        // The callback is replaced per case so reported starts at -1 for each.
        table->onRowSelected = [&] (int index) { reported = index; };
        table->selectAdjacentRow (c.delta);

        EXPECT_EQ (table->getListBox().getNumSelectedRows(), 1);
        EXPECT_TRUE (table->getListBox().isRowSelected (c.expectedRow));
        // A move that leaves the selection as it was needs no report, so the check runs only when
        // the selection changed.
        const bool changed = c.selectedRows != std::vector<int> { c.expectedRow };
        if (changed)
        {
            // The report is the model index on the expected display row, not the row number.
            EXPECT_EQ (reported, table->getDisplayOrder()[static_cast<size_t> (c.expectedRow)]);
        }
    }

    model.clear();
    table->refresh();
    // With no rows, a move selects nothing instead of row 0.
    table->selectAdjacentRow (1); // no rows: nothing happens
    EXPECT_EQ (table->getListBox().getNumSelectedRows(), 0);
}

// The delete and return keys reach the owner only through the optional callbacks; pressing them
// while unset has no effect.
TEST_F (SessionTableTest, KeysReachTheOwnerOnlyWhenSet)
{
    addNamed ({ "a.wav" });
    auto table = makeTable();
    table->deleteKeyPressed (0); // unset: nothing
    table->returnKeyPressed (0);

    int deletes = 0, returns = 0;
    table->onDeleteKey = [&] { ++deletes; };
    table->onReturnKey = [&] { ++returns; };
    table->deleteKeyPressed (0);
    table->returnKeyPressed (0);
    EXPECT_EQ (deletes, 1);
    EXPECT_EQ (returns, 1);
}

//==============================================================================
// Rows under a point (a file dropped on the table)

TEST_F (SessionTableTest, ModelIndexAtPositionIsNoneOverTheHeader)
{
    // Forty tracks in a table five rows tall, so the list can scroll and the header covers
    // scrolled-away rows.
    for (int i = 0; i < 40; ++i)
        addTrack (model, trackAt ("/music/" + juce::String (i) + ".wav"));
    // Header 30 plus five rows of 32 gives a height of 190.
    auto table = makeTable (1200, 30 + 32 * 5); // five rows on screen

    struct Case
    {
        const char* what;
        juce::Point<int> point;
        int expected;
    };
    // The header spans y 0 to 29 and row 0 starts at 30; y 67 is 5 pixels into row 1; x -1 is left
    // of the table and y 193 lies below its 190 pixels.
    const Case unscrolled[] = {
        { "header top", { 100, 0 }, -1 },
        { "header bottom", { 100, 29 }, -1 },
        { "first row top", { 100, 30 }, 0 },
        { "second row", { 100, 30 + 32 + 5 }, 1 },
        { "left of the table", { -1, 40 }, -1 },
        { "below the table", { 100, 30 + 32 * 5 + 3 }, -1 },
    };
    for (const auto& c : unscrolled)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (table->modelIndexAtPosition (c.point), c.expected);
    }

    // Scrolled down ten rows: the header covers rows that are out of view.
    table->getListBox().getViewport()->setViewPosition (0, 32 * 10);
    // A point over the header gives -1 even though a scrolled row lies beneath it.
    EXPECT_EQ (table->modelIndexAtPosition ({ 100, 10 }), -1);
    // y 31 is the first visible row, which is now row 10.
    EXPECT_EQ (table->modelIndexAtPosition ({ 100, 31 }), 10);

    // Sorted: the point names the track that row shows.
    table->getListBox().getViewport()->setViewPosition (0, 0);
    // A descending name sort compares text, so "9.wav" ranks above "39.wav" and lands on display
    // row 0 as model index 9.
    table->sortOrderChanged (2, false); // "9.wav" first
    EXPECT_EQ (table->modelIndexAtPosition ({ 100, 40 }), 9);

    // A row the display order no longer covers (tracks removed, not yet refreshed).
    model.clear();
    // With the model cleared but no refresh, the old display order names indices the model no
    // longer has, so the point maps to no track.
    EXPECT_EQ (table->modelIndexAtPosition ({ 100, 40 }), -1);
}

//==============================================================================
// Verdict menu

TEST_F (SessionTableTest, VerdictMenuReportsTheChoiceForTheRowsTrack)
{
    // A verdict menu opened on a display row must report the model index of the track that row
    // shows.
    addNamed ({ "a.wav", "b.wav", "c.wav" });
    auto table = makeTable();
    // Display row 0 shows model index 2 after this sort.
    table->sortOrderChanged (2, false); // display: c (2), b (1), a (0)

    const struct
    {
        int result;
        Verdict verdict;
    } cases[] = { { 1, Verdict::pass }, { 2, Verdict::fix }, { 3, Verdict::hold }, { 4, Verdict::fail }, { 5, Verdict::unset } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        std::vector<std::pair<int, Verdict>> chosen;
        table->onVerdictChosen = [&] (int index, Verdict v) { chosen.emplace_back (index, v); };

        // openVerdictMenu takes a display row; getVerdictMenuRow reports the row whose pill shows
        // the open menu.
        table->openVerdictMenu (0);
        EXPECT_EQ (table->getVerdictMenuRow(), 0);
        ASSERT_FALSE (menuCallbacks.empty());
        // Closing the recorded menu with an item id plays the user's choice back.
        menuCallbacks.back() (c.result);
        // The pill closes, shown by -1, as soon as the menu does.
        EXPECT_EQ (table->getVerdictMenuRow(), -1);
        ASSERT_EQ (chosen.size(), 1u);
        // Display row 0 maps to model index 2, the index reported.
        EXPECT_EQ (chosen[0].first, 2);
        EXPECT_EQ (chosen[0].second, c.verdict);
    }
}

// A dismissed or superseded menu reports no verdict, and only the latest menu of a live table can
// answer.
TEST_F (SessionTableTest, DismissedVerdictMenuReportsNothingButClosesThePill)
{
    addNamed ({ "a.wav", "b.wav" });
    auto table = makeTable();
    int reports = 0;
    table->onVerdictChosen = [&] (int, Verdict) { ++reports; };

    table->openVerdictMenu (1);
    EXPECT_EQ (table->getVerdictMenuRow(), 1);
    ASSERT_EQ (menuCallbacks.size(), 1u);
    // Item id 0 is a dismissal: the pill closes and no verdict is reported.
    menuCallbacks[0](0);
    EXPECT_EQ (table->getVerdictMenuRow(), -1);
    EXPECT_EQ (reports, 0);

    // A late close of an older menu does not close or answer the newer one.
    table->openVerdictMenu (0);
    table->openVerdictMenu (1);
    ASSERT_EQ (menuCallbacks.size(), 3u);
    // The older menu for row 0 closes late with a choice; the table ignores it because a newer
    // menu is open.
    menuCallbacks[1](1);
    EXPECT_EQ (table->getVerdictMenuRow(), 1);
    EXPECT_EQ (reports, 0);
    menuCallbacks[2](2);
    EXPECT_EQ (table->getVerdictMenuRow(), -1);
    EXPECT_EQ (reports, 1);
    // A second close of the same menu is ignored, so one menu yields at most one report.
    menuCallbacks[2](3); // closing twice reports once
    EXPECT_EQ (reports, 1);

    // The table is gone before its menu closes.
    table->openVerdictMenu (0);
    // The callback is copied out so it can be called after the table that launched it is
    // destroyed.
    auto late = menuCallbacks.back();
    table.reset();
    // Calling the late callback after the table is gone must report nothing.
    late (1);
    EXPECT_EQ (reports, 1);
    table = makeTable();

    // A row nothing covers opens no menu.
    table->openVerdictMenu (5);
    EXPECT_EQ (table->getVerdictMenuRow(), -1);
    table->openVerdictMenu (-1);
    EXPECT_EQ (table->getVerdictMenuRow(), -1);
}

// While a verdict menu is open, the pill and the reported index follow the track itself through
// inserts, reorders and re-sorts.
TEST_F (SessionTableTest, VerdictFollowsItsTrackWhenRowsMoveWhileTheMenuIsOpen)
{
    addNamed ({ "b.wav", "c.wav" });
    auto table = makeTable();
    table->sortOrderChanged (2, true); // display: b (0), c (1)
    std::vector<std::pair<int, Verdict>> chosen;
    table->onVerdictChosen = [&] (int index, Verdict v) { chosen.emplace_back (index, v); };

    // Display row 1 shows "c.wav", model index 1.
    table->openVerdictMenu (1); // "c.wav", model index 1

    // A result lands meanwhile: a new track sorts in front, and the session order changes.
    addTrack (model, trackAt ("/music/a.wav"));
    // reorder lists old indices in their new places: new 0 is old 2 ("a"), new 1 is old 1 ("c"),
    // new 2 is old 0 ("b").
    model.reorder ({ 2, 1, 0 });               // a, c, b
    table->refresh();                          // display: a (0), b (2), c (1)
    // Sorted by name after the refresh, "c.wav" is display row 2, and the open pill moves there.
    EXPECT_EQ (table->getVerdictMenuRow(), 2); // the open pill follows "c.wav"

    menuCallbacks.back() (4);
    ASSERT_EQ (chosen.size(), 1u);
    // The reported index is looked up in the current model and must name "c.wav", whichever number
    // it has become.
    EXPECT_EQ (model.tracks[static_cast<size_t> (chosen[0].first)].file.path, "/music/c.wav");
    EXPECT_EQ (chosen[0].second, Verdict::fail);

    // The track is removed while its menu is open: nothing is reported.
    chosen.clear();
    table->openVerdictMenu (0); // "a.wav"
    // The track removed while its menu is open leaves the menu without a target, so the pill
    // closes at refresh and the later choice is dropped.
    model.remove (0);
    table->refresh();
    EXPECT_EQ (table->getVerdictMenuRow(), -1);
    menuCallbacks.back() (1);
    EXPECT_TRUE (chosen.empty());
}

// cellClicked opens the verdict menu only for the Verdict column; Status and Filename clicks open
// nothing.
TEST_F (SessionTableTest, OnlyAVerdictCellClickOpensTheMenu)
{
    addNamed ({ "a.wav", "b.wav" });
    auto table = makeTable();
    auto& list = table->getListBox();
    // One event serves every call; the column id passed to cellClicked decides the outcome.
    const auto click = test::mouseEventAt (list, { 10, 40 });

    table->cellClicked (1, SessionTable::colStatus, click);
    table->cellClicked (1, SessionTable::colFilename, click);
    EXPECT_TRUE (menuCallbacks.empty());
    table->cellClicked (1, SessionTable::colVerdict, click);
    ASSERT_EQ (menuCallbacks.size(), 1u);
    // The menu opens on the clicked display row.
    EXPECT_EQ (table->getVerdictMenuRow(), 1);
}

// Hover tracks the row and column under the pointer in list coordinates; header events leave it
// unchanged.
TEST_F (SessionTableTest, HoverFollowsThePointerOverRowsButNotTheHeader)
{
    addNamed ({ "a.wav", "b.wav", "c.wav" });
    // A 2200-pixel table leaves room for the Verdict column once it is shown.
    auto table = makeTable (2200);
    table->getHeader().setColumnVisible (SessionTable::colVerdict, true);
    auto& list = table->getListBox();
    auto& header = table->getHeader();
    // The centre x of the Verdict column, read from the header so it holds for any widths the fit
    // gives.
    const auto verdictX = header.getColumnPosition (header.getIndexOfColumnId (SessionTable::colVerdict, true)).getCentreX();

    // y 72 is 10 pixels into display row 1 below the 30-pixel header.
    table->mouseMove (test::mouseEventAt (list, { verdictX, 30 + 32 + 10 }));
    EXPECT_EQ (table->getHoverRow(), 1);
    EXPECT_EQ (table->getHoverColumnId(), SessionTable::colVerdict);
    // Over a verdict cell the pointer becomes a pointing hand, signalling that a click opens the
    // menu.
    EXPECT_EQ (list.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    table->mouseMove (test::mouseEventAt (list, { 100, 30 + 64 + 10 }));
    EXPECT_EQ (table->getHoverRow(), 2);
    EXPECT_EQ (table->getHoverColumnId(), SessionTable::colFilename);
    EXPECT_EQ (list.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // Events of the header leave the rows' hover alone.
    table->mouseMove (test::mouseEventAt (header, { verdictX, 10 }));
    EXPECT_EQ (table->getHoverRow(), 2);

    table->mouseExit (test::mouseEventAt (list, { 100, 300 }));
    // Leaving the list clears the hover row but keeps the last column id.
    EXPECT_EQ (table->getHoverRow(), -1);
    EXPECT_EQ (table->getHoverColumnId(), SessionTable::colFilename);
}

// The verdict menu lists a header, four verdicts with ids 1 to 4, a separator and Clear with id 5,
// all enabled and none ticked.
TEST_F (SessionTableTest, VerdictMenuHasTheFiveChoices)
{
    const auto menu = SessionTable::buildVerdictMenu();
    juce::StringArray items;
    // Flattening the menu into one string lets a single comparison check order, ids, texts and
    // separators.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            items.add ("[" + item.text + "]");
        else if (item.isSeparator)
            items.add ("---");
        else
        {
            items.add (juce::String (item.itemID) + " " + item.text);
            EXPECT_TRUE (item.isEnabled);
            EXPECT_FALSE (item.isTicked);
        }
    }
    EXPECT_EQ (items.joinIntoString ("|"),
               "[Your verdict (persists for this audio)]|1 PASS|2 FIX|3 HOLD|4 FAIL|---|5 Clear");
}

//==============================================================================
// Row drags

// The pointer position of the gap before display row k.
juce::Point<int> gap (int k)
{
    // Row k's top edge sits at 30 + 32 × k below the header, which is the gap before row k; x 200
    // is any point inside the rows.
    return { 200, 30 + 32 * k };
}

juce::DragAndDropTarget::SourceDetails rowDrag (const juce::String& description, juce::Point<int> at)
{
    // A drag detail with the description text, no source component and the pointer position.
    return { description, nullptr, at };
}

// Dropping one dragged row must report a full permutation of model indices, clear sorting, and
// keep the new order after the owner applies it.
TEST_F (SessionTableTest, DraggingOneRowGivesAPermutationOfModelIndices)
{
    struct Case
    {
        const char* what;
        int from;
        int gapIndex;
        // expected lists old display rows in their new order; the test turns them into model
        // indices.
        std::vector<int> expected; // as display rows of the old order
    };
    // Gaps 1 and 2 lie on either side of row 1, so dropping row 1 there leaves the order
    // unchanged.
    const Case cases[] = {
        { "first row to after the last", 0, 3, { 1, 2, 0 } },
        { "last row to before the first", 2, 0, { 2, 0, 1 } },
        { "into the gap above itself", 1, 1, { 0, 1, 2 } },
        { "into the gap below itself", 1, 2, { 0, 1, 2 } },
        { "middle to the end", 1, 3, { 0, 2, 1 } },
        { "far below the rows clamps to the end", 0, 9, { 1, 2, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        model.clear();
        addNamed ({ "b.wav", "c.wav", "a.wav" });
        // Three rows end at y 126; the extra 40 pixels give room for a pointer below the rows.
        auto table = makeTable (1200, 30 + 32 * 3 + 40);
        // Names b, c, a sorted ascending give display rows showing model indices 2, 0, 1.
        table->sortOrderChanged (2, true); // display rows show model 2, 0, 1
        const auto before = table->getDisplayOrder();

        std::vector<std::vector<int>> reported;
        table->onReorder = [&] (const std::vector<int>& order) { reported.push_back (order); };

        // The dragged row is chosen by selecting its track by model index.
        table->reselectModelRows ({ before[static_cast<size_t> (c.from)] });
        const auto description = table->getDragSourceDescription (table->getListBox().getSelectedRows());
        // The description is "kst::rowdrag:" followed by the dragged display row.
        EXPECT_EQ (description.toString(), "kst::rowdrag:" + juce::String (c.from));
        EXPECT_TRUE (table->isInterestedInDragSource (rowDrag (description, {})));

        auto at = gap (std::min (c.gapIndex, 3));
        // A gap past the last one is played as a point 30 pixels below the rows, which the table
        // clamps to gap 3.
        if (c.gapIndex > 3)
            at.y = 30 + 32 * 3 + 30;
        table->itemDragMove (rowDrag (description, at));
        // itemDragMove records the gap the pointer is over; the drop clears it to -1.
        EXPECT_EQ (table->getDropInsertIndex(), std::min (c.gapIndex, 3));
        table->itemDropped (rowDrag (description, at));
        EXPECT_EQ (table->getDropInsertIndex(), -1);

        // Traced for the first case: before = {2, 0, 1}, rows {1, 2, 0} give {0, 1, 2}, so "a.wav"
        // moves to the end and the model order becomes b, c, a.
        std::vector<int> expected;
        for (auto row : c.expected)
            expected.push_back (before[static_cast<size_t> (row)]);
        ASSERT_EQ (reported.size(), 1u);
        EXPECT_EQ (reported[0], expected);

        // Sorting is cleared, in the table and on the header.
        EXPECT_EQ (table->getSortColumnId(), 0);
        EXPECT_EQ (table->getHeader().getSortColumnId(), 0);

        // The owner reorders; a later refresh keeps the new order.
        const juce::StringArray names { "/music/b.wav", "/music/c.wav", "/music/a.wav" };
        // The table only reports; the model changes when the owner applies the order.
        model.reorder (reported[0]);
        table->refresh();
        // Unsorted, the display order is session order.
        EXPECT_EQ (table->getDisplayOrder(), (std::vector<int> { 0, 1, 2 }));
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ (model.tracks[k].file.path, names[expected[k]]);
    }
}

// The dragged row is the pressed row when it is selected, and otherwise the lowest selected
// display row.
TEST_F (SessionTableTest, TheDraggedRowIsThePressedOneWhenItIsSelected)
{
    addNamed ({ "a.wav", "b.wav", "c.wav", "d.wav" });
    auto table = makeTable();
    table->reselectModelRows ({ 1, 2 });

    // An empty selection gives an empty description, which is no row drag.
    EXPECT_EQ (table->getDragSourceDescription ({}).toString(), "");
    // No press recorded: the lowest selected row.
    EXPECT_EQ (table->getDragSourceDescription (table->getListBox().getSelectedRows()).toString(), "kst::rowdrag:1");

    // A press on row 2 (through the list's mouse events, which the table listens to).
    auto& list = table->getListBox();
    // getComponentAt finds the row component under a point 10 pixels into display row 2.
    auto* rowComponent = list.getComponentAt (100, 30 + 32 * 2 + 10);
    ASSERT_NE (rowComponent, nullptr);
    const auto pos = list.getLocalPoint (rowComponent, juce::Point<int> (0, 0));
    // The press is built in the row component's coordinates, since the table receives it through
    // the row components the list owns.
    table->mouseDown (test::mouseEventAt (*rowComponent, juce::Point<int> (100, 30 + 32 * 2 + 10) - pos));
    EXPECT_EQ (table->getDragSourceDescription (list.getSelectedRows()).toString(), "kst::rowdrag:2");

    // A press on an unselected row: the lowest selected row again.
    table->mouseDown (test::mouseEventAt (*rowComponent, juce::Point<int> (100, 30 + 32 * 3 + 10) - pos));
    EXPECT_EQ (table->getDragSourceDescription (list.getSelectedRows()).toString(), "kst::rowdrag:1");
}

// The description names a display row, but the drop moves the track that was dragged, even after a
// re-sort moved it.
TEST_F (SessionTableTest, ADropAfterTheSessionChangedMovesTheDraggedTrack)
{
    addNamed ({ "a.wav", "b.wav", "c.wav" });
    auto table = makeTable();
    std::vector<std::vector<int>> reported;
    table->onReorder = [&] (const std::vector<int>& order) { reported.push_back (order); };

    // "a.wav" is model index 0 on display row 0 when the drag starts.
    table->reselectModelRows ({ 0 }); // drag "a.wav" from row 0
    const auto description = table->getDragSourceDescription (table->getListBox().getSelectedRows());

    // Meanwhile a result lands and the rows are re-sorted: "a.wav" is now at the bottom.
    table->sortOrderChanged (2, false); // display: c (2), b (1), a (0)
    // Rows now show c(2), b(1), a(0); dropping at gap 0 puts "a.wav" on top.
    table->itemDropped (rowDrag (description, gap (0)));

    ASSERT_EQ (reported.size(), 1u);
    // a, c, b as model indices is {0, 2, 1}.
    EXPECT_EQ (reported[0], (std::vector<int> { 0, 2, 1 })); // "a.wav" moved, not "c.wav"

    // The dragged track left the session before the drop: no reorder.
    reported.clear();
    table->reselectModelRows ({ 1 });
    const auto second = table->getDragSourceDescription (table->getListBox().getSelectedRows());
    // The track on display row 1 is removed and the table refreshed before the drop, so the drag
    // names a track that is gone.
    model.remove (table->getDisplayOrder()[1]);
    table->refresh();
    table->itemDropped (rowDrag (second, gap (0)));
    EXPECT_TRUE (reported.empty());
}

// A drop whose description is foreign, out of range or read against a stale display order reports
// nothing.
TEST_F (SessionTableTest, ForeignOrStaleDropsReorderNothing)
{
    addNamed ({ "a.wav", "b.wav", "c.wav" });
    auto table = makeTable();
    std::vector<std::vector<int>> reported;
    table->onReorder = [&] (const std::vector<int>& order) { reported.push_back (order); };

    // A description not starting with "kst::rowdrag:" is not a row drag.
    EXPECT_FALSE (table->isInterestedInDragSource (rowDrag ("file:///x.wav", {})));

    // Row out of range.
    table->itemDropped (rowDrag ("kst::rowdrag:7", gap (0)));
    EXPECT_TRUE (reported.empty());

    // A model change not yet refreshed: the display order would not be a permutation.
    addTrack (model, trackAt ("/music/d.wav"));
    table->itemDropped (rowDrag ("kst::rowdrag:1", gap (0)));
    EXPECT_TRUE (reported.empty());
    table->refresh();

    // A description without a number reads as row 0.
    table->itemDropped (rowDrag ("kst::rowdrag:", gap (4)));
    ASSERT_EQ (reported.size(), 1u);
    // Row 0 (model 0) moves to the end, giving {1, 2, 3, 0}.
    EXPECT_EQ (reported[0], (std::vector<int> { 1, 2, 3, 0 }));
}

// Leaving the table during a drag removes the insertion line.
TEST_F (SessionTableTest, DragExitClearsTheInsertionMark)
{
    addNamed ({ "a.wav", "b.wav" });
    auto table = makeTable();
    table->itemDragMove (rowDrag ("kst::rowdrag:0", gap (1)));
    EXPECT_EQ (table->getDropInsertIndex(), 1);
    table->itemDragExit (rowDrag ("kst::rowdrag:0", gap (1)));
    EXPECT_EQ (table->getDropInsertIndex(), -1);
}

//==============================================================================
// Marks

TEST_F (SessionTableTest, ProgressIsClampedPerPath)
{
    // Progress is stored per path as a fraction clamped to 0..1.
    SessionTable table (model);
    const struct
    {
        float in, out;
    } cases[] = { { 0.25f, 0.25f }, { -1.0f, 0.0f }, { 1.5f, 1.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { std::numeric_limits<float>::infinity(), 1.0f }, { -std::numeric_limits<float>::infinity(), 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        table.setProgress ("/music/a.wav", c.in);
        EXPECT_EQ (table.getProgress ("/music/a.wav"), c.out);
    }
    // Paths match exactly, case included; a path with no progress reads as a negative value.
    EXPECT_LT (table.getProgress ("/music/A.wav"), 0.0f); // exact paths
    table.clearProgress ("/music/a.wav");
    // After clearProgress the path reads as having none.
    EXPECT_LT (table.getProgress ("/music/a.wav"), 0.0f);
}

// The playing row is a model index; any negative index normalises to -1, meaning none.
TEST_F (SessionTableTest, PlayingRowIsAModelIndex)
{
    SessionTable table (model);
    EXPECT_EQ (table.getPlayingRow(), -1);
    table.setPlayingRow (3);
    EXPECT_EQ (table.getPlayingRow(), 3);
    table.setPlayingRow (-5);
    EXPECT_EQ (table.getPlayingRow(), -1);
}

//==============================================================================
// Columns and "columns.txt"

juce::StringArray visibleColumnNames (SessionTable& table)
{
    // Visible column names in header order, joined by the tests into one string to compare.
    juce::StringArray names;
    auto& header = table.getHeader();
    for (int i = 0; i < header.getNumColumns (true); ++i)
        names.add (header.getColumnName (header.getColumnIdOfIndex (i, true)));
    return names;
}

// A fresh table has 22 columns with Verdict, RMS Maximum, RMS Minimum, Noise Floor and DC Offset
// hidden, and writes no column file for the defaults.
TEST_F (SessionTableTest, ColumnsStartInTheirOrderWithTheDefaultHiddenSet)
{
    SessionTable table (model);
    auto& header = table.getHeader();
    // Passing false counts hidden columns too.
    ASSERT_EQ (header.getNumColumns (false), 22);
    EXPECT_EQ (visibleColumnNames (table).joinIntoString ("|"),
               "#|Filename|Length|Sample Rate|Bit Depth|Channels|Digital Peak|True Peak|RMS Average|"
               "LUFS Integrated|Loudness Range (LRA)|Peak-to-Loudness (PLR)|Correlation|Clips|Tempo|Key|Status");
    // Filename's default width is 204 pixels.
    EXPECT_EQ (header.getColumnWidth (2), 204);
    EXPECT_EQ (table.getListBox().getRowHeight(), 32);
    EXPECT_EQ (table.getListBox().getHeaderHeight(), 30);
    // Neither the list nor a click on it takes keyboard focus.
    EXPECT_FALSE (table.getListBox().getWantsKeyboardFocus());
    EXPECT_FALSE (table.getListBox().getMouseClickGrabsKeyboardFocus());
    EXPECT_FALSE (SessionTable::columnConfigFile().exists()); // defaults are not written
}

// The chooser toggles any column except "#", Filename and Status, writing the hidden names as
// CRLF-separated lines that a new table reads back.
TEST_F (SessionTableTest, ColumnChooserTogglesAndPersistsHiddenColumnsWithCrlf)
{
    {
        SessionTable table (model);
        juce::StringArray items, unticked;
        const auto menu = table.buildColumnChooserMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
            {
                EXPECT_EQ (item.text, "Columns");
                continue;
            }
            items.add (item.text);
            // Each menu item id is the column id it toggles.
            EXPECT_EQ (item.text, table.getHeader().getColumnName (item.itemID));
            if (! item.isTicked)
                unticked.add (item.text);
        }
        // 22 columns minus the three always shown leaves 19 choices.
        EXPECT_EQ (items.size(), 19);
        EXPECT_FALSE (items.contains ("#"));
        EXPECT_FALSE (items.contains ("Filename"));
        EXPECT_FALSE (items.contains ("Status"));
        // The unticked items are exactly the default hidden columns.
        EXPECT_EQ (unticked.joinIntoString ("|"), "RMS Maximum|RMS Minimum|Noise Floor|DC Offset|Verdict");

        // Id 0 means the chooser was dismissed; nothing changes and nothing is written.
        table.columnChooserClosed (0); // dismissed
        EXPECT_FALSE (SessionTable::columnConfigFile().exists());
        // Always-shown and unknown ids are ignored and still leave no file.
        table.columnChooserClosed (2); // always on: never hidden
        table.columnChooserClosed (99);
        EXPECT_TRUE (table.getHeader().isColumnVisible (2));
        EXPECT_FALSE (SessionTable::columnConfigFile().exists());

        // Showing Verdict writes the remaining hidden names; the file ends without a trailing line
        // break.
        table.columnChooserClosed (16); // tick "Verdict"
        EXPECT_TRUE (table.getHeader().isColumnVisible (16));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (SessionTable::columnConfigFile().loadFileAsData (bytes));
        EXPECT_EQ (bytes.toString(), "RMS Maximum\r\nRMS Minimum\r\nNoise Floor\r\nDC Offset");

        // Through the menu: untick "Key".
        std::function<void (int)> close;
        // launchMenu is replaced so the chooser's close callback can be captured and called.
        table.launchMenu = [&] (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)> onClosed) {
            close = std::move (onClosed);
        };
        // showColumnChooser is called with a null component; the callback is what the test needs.
        table.showColumnChooser (nullptr);
        ASSERT_TRUE (close);
        // Closing with id 14 toggles Key off.
        close (14);
        EXPECT_FALSE (table.getHeader().isColumnVisible (14));
    }

    // A new table restores the choice.
    SessionTable restored (model);
    // The restored table reads the file: Key hidden, Verdict shown, DC Offset still hidden, Tempo
    // visible.
    EXPECT_FALSE (restored.getHeader().isColumnVisible (14));
    EXPECT_TRUE (restored.getHeader().isColumnVisible (16));
    EXPECT_FALSE (restored.getHeader().isColumnVisible (21));
    EXPECT_TRUE (restored.getHeader().isColumnVisible (13));
    // Key joins the end of the list after the four default hidden names.
    EXPECT_EQ (SessionTable::columnConfigFile().loadFileAsString(),
               "RMS Maximum\r\nRMS Minimum\r\nNoise Floor\r\nDC Offset\r\nKey");
}

// A column choice that cannot be kept is reported with the file it could not write; the column
// is shown as chosen all the same.
TEST_F (SessionTableTest, AColumnChoiceThatCannotBeWrittenIsReported)
{
    // The column file and its folder; the folder's sibling "-aside" holds the real folder while a
    // file takes its place.
    const auto file = SessionTable::columnConfigFile();
    const auto folder = file.getParentDirectory();
    const auto aside = folder.getSiblingFile (folder.getFileName() + "-aside");

    struct Case
    {
        // Name printed on failure.
        const char* what;
        // breakIt spoils the place the table writes to; mendIt restores it before the checks run.
        std::function<void()> breakIt, mendIt;
        // Whether the write is expected to succeed.
        bool written;
    };
    const Case cases[] = {
        { "a writable folder", [] {}, [] {}, true },
        { "a folder in the place of the file", [&] { file.getChildFile ("inside").create(); },
          [&] { file.deleteRecursively(); }, false },
        { "a file in the place of the program folder",
          [&] {
              // The folder is moved aside and a plain file written in its place, so the column
              // file's parent is not a directory.
              folder.moveFileTo (aside);
              folder.replaceWithText ("not a folder");
          },
          [&] {
              folder.deleteFile();
              aside.moveFileTo (folder);
          },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from no stored choice, with the folder present.
        test::forgetColumnChoices();
        folder.createDirectory();
        // The table is built before breakIt, so reading the choices on construction is unaffected.
        SessionTable table (model);
        std::vector<juce::File> reported;
        table.onColumnsNotSaved = [&] (const juce::File& f) { reported.push_back (f); };

        // Showing Verdict triggers a write while the target is broken.
        c.breakIt();
        table.columnChooserClosed (SessionTable::colVerdict);
        c.mendIt();

        // The column is shown whether or not the write succeeded.
        EXPECT_TRUE (table.getHeader().isColumnVisible (SessionTable::colVerdict));
        // onColumnsNotSaved receives the column file's path once per failed write.
        EXPECT_EQ (reported, c.written ? std::vector<juce::File> {} : std::vector<juce::File> { file });
        EXPECT_EQ (file.existsAsFile(), c.written);
    }
    // Clearing again keeps a file written by the last case out of later tests.
    test::forgetColumnChoices();
}

// Stored names are matched exactly against column names; "#", Filename and Status are never
// hidden, and unknown names are skipped.
TEST_F (SessionTableTest, StoredColumnsApplyByExactNameAndNeverHideAlwaysOnColumns)
{
    struct Case
    {
        const char* what;
        const char* content;
        std::vector<int> hidden;
    };
    // Lines may end in CRLF, LF or CR, and a trailing break adds nothing; "key" or " Tempo" match
    // no column because case and spaces count.
    const Case cases[] = {
        { "empty file hides nothing", "", {} },
        { "CRLF lines", "Key\r\nVerdict", { 14, 16 } },
        { "LF and CR lines", "Key\nTempo\rClips\n", { 14, 13, 12 } },
        { "always-on names stay visible", "Filename\r\nStatus\r\n#\r\nLength", { 3 } },
        { "case and spaces matter", "key\r\n Tempo\r\nVerdict ", {} },
        { "unknown names are ignored", "Loudness\r\nDC Offset", { 21 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SessionTable::columnConfigFile().getParentDirectory().createDirectory();
        // Plain text with no byte-order mark and nullptr line endings writes each case's
        // separators exactly as given.
        ASSERT_TRUE (SessionTable::columnConfigFile().replaceWithText (c.content, false, false, nullptr));
        SessionTable table (model);
        for (int id = 1; id <= 22; ++id)
        {
            // A column is expected hidden only when its id appears in the case's list.
            const bool shouldHide = std::find (c.hidden.begin(), c.hidden.end(), id) != c.hidden.end();
            EXPECT_EQ (table.getHeader().isColumnVisible (id), ! shouldHide) << "column " << id;
        }
    }
}

TEST_F (SessionTableTest, ColumnFamiliesAndDividers)
{
    // Families group columns: Filename 0, LUFS 1, Clips 2, Verdict 6; ids outside 1 to 22 fall in
    // family 6 too.
    EXPECT_EQ (SessionTable::columnFamily (2), 0);
    EXPECT_EQ (SessionTable::columnFamily (6), 1);
    EXPECT_EQ (SessionTable::columnFamily (12), 2);
    EXPECT_EQ (SessionTable::columnFamily (16), 6);
    EXPECT_EQ (SessionTable::columnFamily (0), 6);
    EXPECT_EQ (SessionTable::columnFamily (23), 6);

    SessionTable table (model);
    auto& header = table.getHeader();
    // The last pixel inside each named column, where a divider is drawn.
    auto rightEdgesOf = [&] (std::initializer_list<int> ids) {
        std::vector<int> xs;
        for (auto id : ids)
            xs.push_back (header.getColumnPosition (header.getIndexOfColumnId (id, true)).getRight() - 1);
        return xs;
    };

    // After Channels, True Peak, PLR, Correlation, Clips and Key.
    EXPECT_EQ (table.familyDividerPositions(), rightEdgesOf ({ 22, 8, 10, 11, 12, 14 }));

    for (int id = 1; id <= 22; ++id)
        header.setColumnVisible (id, true);
    // With every column shown, DC Offset ends one more family run before Key.
    EXPECT_EQ (table.familyDividerPositions(), rightEdgesOf ({ 22, 8, 10, 11, 12, 21, 14 }));

    // Hiding "Clips" joins Correlation (3) and Noise Floor (4): the divider stays, one fewer.
    header.setColumnVisible (12, false);
    // Correlation keeps its divider because Noise Floor, its new neighbour, is still another
    // family.
    EXPECT_EQ (table.familyDividerPositions(), rightEdgesOf ({ 22, 8, 10, 11, 21, 14 }));

    // Moving "Digital Peak" next to "Clips" (both family 2) removes the line between them.
    header.setColumnVisible (12, true);
    // Digital Peak is moved to Clips' index, which leaves it right after Clips in the same family.
    header.moveColumn (7, header.getIndexOfColumnId (12, false));
    EXPECT_EQ (header.getIndexOfColumnId (7, false), header.getIndexOfColumnId (12, false) + 1);
    const auto xs = table.familyDividerPositions();
    const auto clipsRight = header.getColumnPosition (header.getIndexOfColumnId (12, true)).getRight() - 1;
    // No divider falls on Clips' right edge once its neighbour shares its family.
    EXPECT_EQ (std::count (xs.begin(), xs.end(), clipsRight), 0);
}

//==============================================================================
// Column widths that give way to a narrow list

std::vector<int> defaultVisibleIds()
{
    // The default visible column ids in header order; 17 of the 22.
    return { 1, 2, 3, 4, 5, 22, 7, 8, 18, 6, 9, 10, 11, 12, 13, 14, 17 };
}

int sum (const std::vector<int>& widths)
{
    // Total width in pixels.
    return std::accumulate (widths.begin(), widths.end(), 0);
}

// The default widths of the default columns add up to 1890 pixels. A narrower list takes from
// the measurement columns first (each towards its compact width), then from "Filename"; "#" and
// "Status" keep 42 and 80.
TEST (SessionTableColumnFit, NarrowListsTakeFromTheMeasurementsThenTheFileName)
{
    const auto ids = defaultVisibleIds();
    // Available 0 gives every column its compact width, and a huge width gives every default; the
    // two sums bound all fits.
    const auto compact = SessionTable::fittedColumnWidths (ids, 0); // every column at its least
    const auto defaults = SessionTable::fittedColumnWidths (ids, 100000);
    ASSERT_EQ (sum (defaults), 1890);
    EXPECT_EQ (sum (compact), 1274);

    // Each case gives the list width, the expected total and Filename's width.
    struct Case
    {
        const char* name;
        int available;
        int expectedTotal;
        int filename;
    };
    // Between 1274 and 1890 the total equals the available width; below 1274 it stays at 1274 and
    // the list scrolls. Traced for 1332: the other columns sit at their compact total of 1274 -
    // 140 = 1134, leaving Filename 1332 - 1134 = 198, so the measurements shrink fully before
    // Filename gives up any of its 204.
    const Case cases[] = {
        { "wide enough", 1890, 1890, 204 },
        { "a 1920 screen with a scroll bar", 1886, 1886, 204 },
        { "1600 pixels", 1592, 1592, 204 },
        { "a 1366 screen", 1332, 1332, 198 },
        { "a 1280 window", 1248, 1274, 140 },
        { "nothing", 0, 1274, 140 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto widths = SessionTable::fittedColumnWidths (ids, c.available);
        ASSERT_EQ (widths.size(), ids.size());
        EXPECT_EQ (sum (widths), c.expectedTotal);
        EXPECT_EQ (widths[0], 42); // "#"
        EXPECT_EQ (widths[1], c.filename);
        EXPECT_EQ (widths.back(), 80); // "Status"
        // Every width lies between its compact and default width.
        for (size_t i = 0; i < ids.size(); ++i)
        {
            SCOPED_TRACE (ids[i]);
            EXPECT_GE (widths[i], compact[i]);
            EXPECT_LE (widths[i], defaults[i]);
        }
    }

    // Every column shown: the same rules over all 22.
    std::vector<int> all;
    for (int id = 1; id <= 22; ++id)
        all.push_back (id);
    const auto widths = SessionTable::fittedColumnWidths (all, 1886);
    // The same rule over all 22 columns: the total is the available width unless the compact sum
    // is larger.
    EXPECT_EQ (sum (widths), std::max (1886, sum (SessionTable::fittedColumnWidths (all, 0))));
}

// The list of a 1366 x 768 screen (1340 pixels wide) shows every default column, "Status" last,
// without a horizontal scroll bar, also once more rows than fit have brought a vertical one.
TEST_F (SessionTableTest, TheDefaultColumnsFitTheListOfA1366Screen)
{
    // Twelve rows of 32 under a 30-pixel header need more than 300 pixels, so a vertical scroll
    // bar appears and narrows the rows.
    for (int i = 0; i < 12; ++i)
        addTrack (model, trackAt ("/music/" + juce::String (i + 1).paddedLeft ('0', 2) + " Track.wav"), Status::warn);
    auto table = makeTable (1340, 300);
    // Runs any work the table posted to the message loop so the fit is in place before it is
    // measured.
    test::dispatchPendingMessages();

    auto& header = table->getHeader();
    auto& list = table->getListBox();
    ASSERT_TRUE (list.getVerticalScrollBar().isVisible());
    const auto status = header.getColumnPosition (header.getIndexOfColumnId (SessionTable::colStatus, true));
    EXPECT_EQ (header.getIndexOfColumnId (SessionTable::colStatus, true), header.getNumColumns (true) - 1);
    // getVisibleRowWidth excludes the vertical scroll bar, so Status ends inside the visible rows.
    EXPECT_LE (status.getRight(), list.getVisibleRowWidth());
    EXPECT_LE (header.getTotalWidth(), list.getVisibleRowWidth());
    EXPECT_FALSE (list.getHorizontalScrollBar().isVisible());

    // A wider list gives the columns back their default widths.
    table->setSize (2000, 300);
    EXPECT_EQ (header.getColumnWidth (SessionTable::colLra), 150);
    EXPECT_EQ (header.getTotalWidth(), 1890);
}

// A newly shown column is fitted along with the rest until the user resizes a column by hand;
// after that the hand-set widths stay.
TEST_F (SessionTableTest, ColumnsShownLaterFitTooUntilOneIsResizedByHand)
{
    addNamed ({ "a.wav" });
    auto table = makeTable (1600, 300);
    auto& header = table->getHeader();
    // Rows lose the scroll bar's thickness, so this is the width the columns must fill.
    const auto available = 1600 - table->getListBox().getViewport()->getScrollBarThickness();

    // The chooser shows "Verdict" (96 more pixels): the other columns make room for it.
    table->columnChooserClosed (SessionTable::colVerdict);
    test::dispatchPendingMessages();
    EXPECT_TRUE (header.isColumnVisible (SessionTable::colVerdict));
    EXPECT_EQ (header.getTotalWidth(), available);

    // A column widened by hand keeps its width when the list is resized or columns change.
    const auto edge = header.getColumnPosition (1).getRight(); // "Filename"
    header.mouseDown (test::mouseEventAt (header, { edge + 2, 12 }));
    // Dragging 30 pixels to the right widens Filename from 204 to 234.
    header.mouseDrag (test::mouseEventAt (header, { edge + 32, 12 }, { edge + 2, 12 }, {}, true));
    header.mouseUp (test::mouseEventAt (header, { edge + 32, 12 }, { edge + 2, 12 }, {}, true));
    const auto filenameWidth = header.getColumnWidth (SessionTable::colFilename);
    EXPECT_EQ (filenameWidth, 204 + 30);
    // LRA's width after the hand resize, expected back once it is scrolled into view.
    const auto lraWidth = header.getColumnWidth (SessionTable::colLra);
    table->setSize (1200, 300);
    // The second toggle hides Verdict again, changing the column set at the narrower width.
    table->columnChooserClosed (SessionTable::colVerdict);
    test::dispatchPendingMessages();
    EXPECT_EQ (header.getColumnWidth (SessionTable::colFilename), filenameWidth);
    // The narrower list scrolls its measurements: brought into view, "LRA" has its width.
    for (int i = 0; i < 22 && header.getColumnWidth (SessionTable::colLra) == 0; ++i)
        table->scrollMeasurements (1);
    EXPECT_EQ (header.getColumnWidth (SessionTable::colLra), lraWidth);
}

} // namespace
} // namespace kst::ui
