// The self-test's step sequence against a scripted stand-in for the main component: which
// result line and exit status each course of a run ends in, after how many ticks, and what was
// asked of the window on the way.

#include "app/SelfTestScript.h"

#include <gtest/gtest.h>

#include <map>

namespace kst::app
{
namespace
{

/** A main component whose analysis takes `analysisTicks` ticks and then lands `tracksLanding`
    tracks (the rest failed). Everything asked of it is logged. */
class FakeTarget final : public SelfTestTarget
{
public:
    // addFiles sets the queue to this count, and a count of 0 leaves numQueued, numInFlight and
    // numTracks at zero.
    int filesPerAdd = 3;    ///< files queued by addFiles
    int tracksLanding = 3;  ///< of which this many decode
    int analysisTicks = 2;  ///< ticks until the results arrive (-1: never)
    int searchTicks = 0;    ///< ticks the folder search takes before anything is queued (-1: never ends)
    int unplayableRow = -1; ///< selectRow fails here
    int reportTicks = 1;    ///< ticks until the report completion runs (-1: never)
    bool reportOk = true;
    juce::String unwritableShot; ///< saveSnapshot fails for this file name (a full disk)

    juce::StringArray log;

    // Each call resets the queue and restarts the search countdown, but it does not reset
    // analysisTicks.
    void addFiles (const juce::StringArray& paths) override
    {
        log.add ("add " + paths.joinIntoString (","));
        queued = filesPerAdd;
        searching = searchTicks;
    }

    bool isSearching() const override { return searching != 0; }
    // While a search runs, nothing counts as queued or in flight: the files are only seen once the
    // search has ended.
    int numQueued() const override { return isSearching() ? 0 : queued; }
    int numTracks() const override { return analysed() ? tracksLanding : 0; }
    // Files queued and not yet analysed count as in flight, so with analysisTicks -1 they stay in
    // flight forever.
    int numInFlight() const override { return analysed() || isSearching() ? 0 : queued; }

    bool selectRow (int row) override
    {
        log.add ("select " + juce::String (row));
        return row != unplayableRow;
    }

    bool prepareSnapshotState (int shot) override
    {
        log.add ("prepare " + juce::String (shot));
        return true;
    }

    bool saveSnapshot (const juce::File& file) override
    {
        log.add ("save " + file.getFileName());
        return file.getFileName() != unwritableShot;
    }

    // Holds the completion instead of calling it, so a test decides when the report finishes; a
    // second call replaces the first completion.
    void exportReport (const juce::File& file, std::function<void (bool)> completion) override
    {
        log.add ("report " + file.getFullPathName());
        pendingReport = std::move (completion);
        reportCountdown = reportTicks;
    }

    void startSpectrogram() override { log.add ("spectrogram"); }
    juce::String summary() const override { return "SUMMARY"; }

    /** One timer period passes: analyses and the report progress. */
    void advance()
    {
        // An endless search (-1) never counts down, and the searching == 0 check keeps it from
        // running the analysis clock as well. For example, with searchTicks 2 and analysisTicks 2,
        // results land after four advances.
        if (searching > 0)
            --searching;
        else if (queued > 0 && analysisTicks > 0 && searching == 0)
            --analysisTicks;

        // A countdown of -1 or 0 never reaches zero here, so such a report completes only through
        // completeReportNow. The completion is moved out and the member set to null before the
        // call, so the completion is empty once it runs, whatever a moved-from std::function
        // holds.
        if (pendingReport && reportCountdown > 0 && --reportCountdown == 0)
        {
            auto completion = std::move (pendingReport);
            pendingReport = nullptr;
            completion (reportOk);
        }
    }

    bool hasPendingReport() const { return pendingReport != nullptr; }

    // Requires a pending completion; calling an empty std::function throws std::bad_function_call.
    void completeReportNow()
    {
        auto completion = std::move (pendingReport);
        pendingReport = nullptr;
        completion (reportOk);
    }

private:
    // analysisTicks 0 with files queued makes the results land as soon as the search ends.
    bool analysed() const { return queued > 0 && analysisTicks == 0 && searching == 0; }

    int queued = 0;
    int searching = 0;
    std::function<void (bool)> pendingReport;
    int reportCountdown = 0;
};

struct Outcome
{
    juce::String line;
    int exitCode = 0;
    int timerTicks = 0; ///< timer callbacks until finished
};

// Counts every tick, including the one that finishes, and advances the target only after a tick
// that did not finish. For example, "no variables" finishes on its second tick and reports 2.
// maxTicks only bounds the loop, so that a script which never finishes still ends the test.
Outcome run (SelfTestScript& script, FakeTarget& target, int maxTicks = 1000)
{
    Outcome outcome;
    while (outcome.timerTicks < maxTicks)
    {
        ++outcome.timerTicks;
        if (script.tick (&target))
            break;
        target.advance();
    }
    outcome.line = script.getResultLine();
    outcome.exitCode = script.getExitCode();
    return outcome;
}

// The open text and the open path get the same string because no working folder is applied here;
// resolution against one is tested through SelfTestSettings::read.
SelfTestSettings settingsWith (juce::String open, juce::String report = {}, juce::String snapshots = {},
                               bool spectrogram = false)
{
    SelfTestSettings settings;
    settings.openText = open;
    settings.openPath = open;
    settings.reportPath = report;
    settings.snapshotDir = snapshots;
    settings.spectrogram = spectrogram;
    return settings;
}

struct Course
{
    const char* name;
    SelfTestSettings settings;
    // Runs on a fresh target before the script is built, to change the fake's defaults for that
    // course.
    std::function<void (FakeTarget&)> setUp;
    const char* line;
    int exitCode;
    int timerTicks;
};

TEST (SelfTestScript, EachCourseEndsInItsLineAndExitStatus)
{
    const auto nothing = [] (FakeTarget&) {};
    const std::vector<Course> courses {
        // Tick 1 checks zero rows, tick 2 finishes.
        { "no variables", settingsWith ({}), nothing, "KESTROVA_SELFTEST_OK 9.9.9", 0, 2 },
        // Add (uncounted), one tick waiting, row check, finish.
        { "album", settingsWith ("/m/album"), nothing, "KESTROVA_SELFTEST_OK 9.9.9 | SUMMARY | rowselect=ok", 0, 4 },
        { "folder without audio", settingsWith ("/m/notes"), [] (FakeTarget& t) { t.filesPerAdd = 0; },
          "KESTROVA_SELFTEST_FAIL no-audio-files-in /m/notes", 1, 1 },
        { "every file failed", settingsWith ("/m/bad"), [] (FakeTarget& t) { t.tracksLanding = 0; },
          "KESTROVA_SELFTEST_FAIL no-decoded-audio-in /m/bad", 1, 3 },
        // A folder searched for two ticks: its outcome is judged once the search has ended.
        { "album searched first", settingsWith ("/m/album"), [] (FakeTarget& t) { t.searchTicks = 2; },
          "KESTROVA_SELFTEST_OK 9.9.9 | SUMMARY | rowselect=ok", 0, 6 },
        { "searched folder without audio", settingsWith ("/m/notes"),
          [] (FakeTarget& t) {
              // The queue stays empty, so once the two search ticks are over there is nothing
              // queued, in flight or landed.
              t.searchTicks = 2;
              t.filesPerAdd = 0;
          },
          "KESTROVA_SELFTEST_FAIL no-audio-files-in /m/notes", 1, 3 },
        { "search never ends", settingsWith ("/m/album"), [] (FakeTarget& t) { t.searchTicks = -1; },
          "KESTROVA_SELFTEST_FAIL timeout", 1, 1 + SelfTestScript::tickLimit },
        // Files found and failed already by the time the search is seen to end: not "no audio".
        { "searched files all failed at once", settingsWith ("/m/bad"),
          [] (FakeTarget& t) {
              // When the search ends, three files are queued at once, none are in flight and none
              // landed.
              t.searchTicks = 1;
              t.analysisTicks = 0;
              t.tracksLanding = 0;
          },
          "KESTROVA_SELFTEST_FAIL no-decoded-audio-in /m/bad", 1, 3 },
        { "one failed among three", settingsWith ("/m/album"), [] (FakeTarget& t) { t.tracksLanding = 2; },
          "KESTROVA_SELFTEST_OK 9.9.9 | SUMMARY | rowselect=ok", 0, 4 },
        { "analysis never ends", settingsWith ("/m/album"), [] (FakeTarget& t) { t.analysisTicks = -1; },
          "KESTROVA_SELFTEST_FAIL timeout", 1, 1 + SelfTestScript::tickLimit },
        { "row 1 does not load", settingsWith ("/m/album"), [] (FakeTarget& t) { t.unplayableRow = 1; },
          "KESTROVA_SELFTEST_FAIL selectRow 1", 1, 3 },
        // Add, one waiting, rows, report start, finish.
        { "report written", settingsWith ("/m/album", "/out/r.pdf"), nothing,
          "KESTROVA_SELFTEST_OK 9.9.9 | SUMMARY | rowselect=ok | report=ok", 0, 5 },
        { "report failed", settingsWith ("/m/album", "/out/r.pdf"), [] (FakeTarget& t) { t.reportOk = false; },
          "KESTROVA_SELFTEST_OK 9.9.9 | SUMMARY | rowselect=ok | report=FAILED", 1, 5 },
        { "report never completes", settingsWith ({}, "/out/r.pdf"), [] (FakeTarget& t) { t.reportTicks = -1; },
          "KESTROVA_SELFTEST_FAIL timeout", 1, SelfTestScript::tickLimit },
        { "report without files", settingsWith ({}, "/out/r.pdf"), nothing, "KESTROVA_SELFTEST_OK 9.9.9 | report=ok", 0, 3 },
        // Rows, nine snapshot ticks, finish.
        { "snapshots", settingsWith ({}, {}, "/shots"), nothing, "KESTROVA_SELFTEST_OK 9.9.9", 0, 11 },
        // A snapshot not written whole ends the run at once: rows, then prepare, repaint, save.
        { "main snapshot not written", settingsWith ({}, {}, "/shots"),
          [] (FakeTarget& t) { t.unwritableShot = "shot-main.png"; },
          "KESTROVA_SELFTEST_FAIL snapshot-not-written /shots/shot-main.png", 1, 4 },
        { "A/B snapshot not written", settingsWith ("/m/album", "/out/r.pdf", "/shots"),
          [] (FakeTarget& t) { t.unwritableShot = "shot-ab.png"; },
          "KESTROVA_SELFTEST_FAIL snapshot-not-written /shots/shot-ab.png", 1, 12 },
    };

    // Each course gets its own target and script, so no state carries over from one course to the
    // next.
    for (const auto& course : courses)
    {
        SCOPED_TRACE (course.name);
        FakeTarget target;
        course.setUp (target);
        SelfTestScript script (course.settings, "9.9.9");

        const auto outcome = run (script, target);

        EXPECT_EQ (outcome.line, juce::String (course.line));
        EXPECT_EQ (outcome.exitCode, course.exitCode);
        EXPECT_EQ (outcome.timerTicks, course.timerTicks);
        // Checked for every course, including the ones that fail or time out.
        EXPECT_TRUE (script.isFinished());
    }
}

TEST (SelfTestScript, AsksTheWindowForRowsSnapshotsReportAndSpectrogramInOrder)
{
    FakeTarget target;
    // Two files landing means two rows, which is why the log expects exactly "select 0" and
    // "select 1".
    target.filesPerAdd = 2;
    target.tracksLanding = 2;
    SelfTestScript script (settingsWith ("/m/album", "/out/r.pdf", "/shots", true), "1.0");

    const auto outcome = run (script, target);

    EXPECT_EQ (outcome.exitCode, 0);
    // The order is rows, then each snapshot prepared before it is saved, then the report, and the
    // spectrogram last.
    const juce::StringArray expected { "add /m/album",
                                       "select 0",
                                       "select 1",
                                       "prepare 0",
                                       "save shot-main.png",
                                       "prepare 1",
                                       "save shot-album.png",
                                       "prepare 2",
                                       "save shot-ab.png",
                                       "report /out/r.pdf",
                                       "spectrogram" };
    EXPECT_EQ (target.log, expected);
}

TEST (SelfTestScript, TicksWithoutAWindowAreNotCountedAndNothingIsAsked)
{
    FakeTarget target;
    SelfTestScript script (settingsWith ("/m/album"), "1.0");

    // A tick with no window returns false and is not counted toward the script's tick count.
    for (int i = 0; i < 500; ++i)
        EXPECT_FALSE (script.tick (nullptr));

    EXPECT_EQ (script.getTicks(), 0);
    EXPECT_TRUE (target.log.isEmpty());

    // The earlier window-less ticks change nothing, so the run takes the same four ticks as the
    // "album" course.
    const auto outcome = run (script, target);
    EXPECT_EQ (outcome.exitCode, 0);
    EXPECT_EQ (outcome.timerTicks, 4);
}

TEST (SelfTestScript, AFinishedRunStaysFinishedAndAsksNothingMore)
{
    FakeTarget target;
    SelfTestScript script (settingsWith ({}), "1.0");
    run (script, target);
    const auto logged = target.log.size();

    // A finished script keeps answering true, and it asks the target for nothing more.
    EXPECT_TRUE (script.tick (&target));
    EXPECT_EQ (target.log.size(), logged);
}

TEST (SelfTestScript, AReportCompletionAfterTheScriptIsGoneIsHarmless)
{
    FakeTarget target;
    // With -1, advance never runs the completion, so it is still held when the script goes out of
    // scope.
    target.reportTicks = -1;
    {
        SelfTestScript script (settingsWith ({}, "/out/r.pdf"), "1.0");
        script.tick (&target); // rows
        script.tick (&target); // report started
        ASSERT_TRUE (target.hasPendingReport());
    }
    // The export still holds the completion; running it now must touch nothing freed (ASan).
    target.completeReportNow();
    // The completion ran and was cleared, so it can be run at most once.
    EXPECT_FALSE (target.hasPendingReport());
}

TEST (SelfTestSettings, RelativePathsAreTakenAgainstTheWorkingFolder)
{
    const juce::File working ("/work/here");
    struct Case
    {
        const char* given;
        const char* absolute;
    };
    // An empty value stays empty rather than becoming the working folder; ".." is resolved, so
    // "../up" from /work/here gives /work/up.
    const std::vector<Case> cases { { "album", "/work/here/album" },
                                    { "sub/report.pdf", "/work/here/sub/report.pdf" },
                                    { "../up", "/work/up" },
                                    { "/abs/album", "/abs/album" },
                                    { "", "" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        const std::map<juce::String, juce::String> env { { "KESTROVA_OPEN", c.given },
                                                         { "KESTROVA_REPORT", c.given },
                                                         { "KESTROVA_SNAPSHOT_DIR", c.given } };
        const auto settings = SelfTestSettings::read (
            [&] (const char* name) {
                const auto it = env.find (name);
                return it != env.end() ? it->second : juce::String();
            },
            working);

        EXPECT_EQ (settings.openText, juce::String (c.given)); // printed as given
        EXPECT_EQ (settings.openPath, juce::String (c.absolute));
        EXPECT_EQ (settings.reportPath, juce::String (c.absolute));
        EXPECT_EQ (settings.snapshotDir, juce::String (c.absolute));
    }
}

TEST (SelfTestSettings, OnlyExactlyOneStartsTheSpectrogram)
{
    // Only the exact text "1" counts: a leading space, "11", "0" and "yes" all leave the
    // spectrogram off.
    for (const auto& [value, expected] : std::vector<std::pair<const char*, bool>> {
             { "1", true }, { "", false }, { "0", false }, { "yes", false }, { " 1", false }, { "11", false } })
    {
        SCOPED_TRACE (value);
        const auto settings = SelfTestSettings::read (
            [v = juce::String (value)] (const char* name) {
                // Every other variable reads as empty, so the working folder "/" plays no part in
                // these cases.
                return juce::String (name) == "KESTROVA_SPECTRO" ? v : juce::String();
            },
            juce::File ("/"));
        EXPECT_EQ (settings.spectrogram, expected);
    }
}

} // namespace
} // namespace kst::app
