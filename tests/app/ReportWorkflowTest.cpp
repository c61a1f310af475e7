// The report export of the window without the window: a session model with fixture tracks, the
// branding settings and their panel, a stand-in browser, and the window's answers about changed
// and outstanding files given by the test. When an export is refused, what a written report
// names, and what becomes of a render when the workflow goes.

#include "app/ReportWorkflow.h"

#include "app/ReportExport.h"

#include "EnvGuard.h"
#include "MessagePump.h"
#include "PdfTestSupport.h"
#include "ReportExportFixture.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

/** A session of `names` (fixture tracks in the folder "masters") and the workflow on it, with
    the answers of the window in `changed` and `now`; every status line it sets is in
    `statuses`. A written PDF is not opened in a viewer. */
struct Fixture
{
    explicit Fixture (const juce::StringArray& names = {})
    {
        for (int i = 0; i < names.size(); ++i)
        {
            auto track = test::makeAlbumTrack (path (names[i]), names[i], -14.0, -1.2, Status::pass);
            track.file.sha256 = juce::String::toHexString (i + 1).paddedLeft ('0', 64);
            model.addOrUpdate (track);
        }
        report.findChangedFiles = [this] {
            ++changedAsks;
            return stale;
        };
        report.outstanding = [this] { return now; };
        report.onStatus = [this] (const juce::String& text) { statuses.add (text); };
    }

    juce::String path (const juce::String& name) const { return home.file ("masters").getChildFile (name).getFullPathName(); }

    test::TempHome home;
    test::FakeBrowser browser { home };
    test::EnvGuard noViewer { "KESTROVA_SELFTEST", "1" };
    SessionModel model;
    AppSettings settings { AppSettings::load() };
    SettingsPanel settingsPanel { settings };
    juce::Component dialogOwner;
    std::unique_ptr<juce::FileChooser> fileChooser;
    StaleFiles stale;
    ReportWorkflow::Outstanding now;
    int changedAsks = 0;
    juce::StringArray statuses;
    ReportWorkflow report { model, settings, settingsPanel, dialogOwner, fileChooser };
};

// A report written while files are missing since their analysis, or while files are still being
// analysed or looked for, would describe old audio or leave files out and still look complete:
// both exports refuse and say why (files gone since their analysis cannot be analysed again, and
// are said as missing beside the changed ones), the direct one completes once with false at
// once, and no dialog or renderer starts. A session without tracks has nothing to report in the
// interactive export only. (Changed files alone make the export wait: see below.)
TEST (ReportWorkflow, AnExportIsRefusedForChangedFilesFilesOnTheirWayOrNoTracks)
{
    const juce::String waitText ("; export again when the analysis is done");
    const juce::String missingText ("missing since their analysis (moved, renamed or deleted): ");
    const juce::String putBackText ("; put them back or remove their rows");
    struct Case
    {
        const char* name;
        bool tracks;
        juce::StringArray changed;
        juce::StringArray missing;
        int analysing;
        bool searching;
        juce::String status;
        bool directRefused; ///< exportReportTo refuses too
    };
    const Case cases[] = {
        { "missing", true, {}, { "02.wav" }, 0, false, "Report NOT written - " + missingText + "02.wav" + putBackText, true },
        { "changed and missing", true, { "01.wav" }, { "02.wav" }, 0, false, "Report NOT written - changed since their analysis, analysing again: 01.wav; " + missingText + "02.wav" + waitText + putBackText, true },
        { "analysing", true, {}, {}, 2, false, "Report NOT written - 2 file(s) still being analyzed" + waitText, true },
        { "searching", true, {}, {}, 0, true, "Report NOT written - still looking for audio files" + waitText, true },
        { "searching into an empty session", false, {}, {}, 0, true, "Report NOT written - still looking for audio files" + waitText, true },
        { "no tracks", false, {}, {}, 0, false, "Nothing to report yet", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f (c.tracks ? juce::StringArray { "01.wav", "02.wav" } : juce::StringArray {});
        f.stale = { c.changed, c.missing };
        f.now.analysing = c.analysing;
        f.now.searching = c.searching;

        f.report.exportReport();
        ASSERT_EQ (f.statuses.size(), 1);
        EXPECT_EQ (f.statuses[0], c.status);
        EXPECT_TRUE (f.fileChooser == nullptr) << "the save dialog opened";

        const auto pdf = f.home.file ("album.pdf");
        if (! c.directRefused)
        {
            // The self-test's direct export renders a session without tracks.
            EXPECT_TRUE (test::exportAndWait (f.report, pdf));
            EXPECT_EQ (f.statuses[f.statuses.size() - 1], "Report PDF written: " + pdf.getFullPathName());
            continue;
        }

        int calls = 0;
        bool written = true;
        f.report.exportReportTo (pdf, [&] (bool ok) {
            ++calls;
            written = ok;
        });
        EXPECT_EQ (calls, 1) << "a refused export did not complete at once";
        EXPECT_FALSE (written);
        EXPECT_EQ (f.statuses.size(), 2);
        EXPECT_EQ (f.statuses[f.statuses.size() - 1], c.status);
        EXPECT_EQ (f.changedAsks, 2) << "the changed files were not asked at each export";
        EXPECT_EQ (f.report.runningRenders(), 0);

        test::dispatchPendingMessages();
        EXPECT_EQ (calls, 1);
        EXPECT_FALSE (pdf.exists());
        EXPECT_FALSE (f.browser.seen.exists()) << "the renderer was started";
    }
}

// An export asked for after a bounce would describe audio that is gone: it waits for the new
// analysis of the changed file, says so, and goes on by itself once nothing is changed or on its
// way any more (the direct export renders, the interactive one opens the save dialog); meanwhile
// the window's batches only make it say so again. A file found missing meanwhile refuses it,
// and a session opened meanwhile gives it up; each completes once.
TEST (ReportWorkflow, AnExportAfterABounceWaitsForTheNewAnalysisThenGoesOn)
{
    const juce::String waitsForBounce ("Report waits for the new analysis of 01.wav; the export goes on when it is done");
    const juce::String waitsForOthers ("Report waits for 1 file(s) still being analyzed; the export goes on when the analysis is done");
    for (const bool interactive : { false, true })
    {
        SCOPED_TRACE (interactive ? "interactive" : "direct");
        Fixture f ({ "01.wav", "02.wav" });
        f.stale = { { "01.wav" }, {} };
        f.now.analysing = 2;
        int dialogs = 0;
        f.report.chooseDestination = [&dialogs] (const juce::File&, std::function<void (const juce::File&)>) { ++dialogs; };

        const auto pdf = f.home.file ("album.pdf");
        int calls = 0;
        bool written = false;
        if (interactive)
            f.report.exportReport();
        else
            f.report.exportReportTo (pdf, [&] (bool ok) {
                ++calls;
                written = ok;
            });
        EXPECT_TRUE (f.report.isWaiting());
        EXPECT_EQ (f.statuses[f.statuses.size() - 1], waitsForBounce);

        // Another batch landed; the bounce is still being analysed.
        f.report.analysisSettled();
        EXPECT_EQ (f.statuses[f.statuses.size() - 1], waitsForBounce);
        // The bounce landed, another file is still on its way.
        f.stale = {};
        f.now.analysing = 1;
        f.report.analysisSettled();
        EXPECT_EQ (f.statuses[f.statuses.size() - 1], waitsForOthers);
        test::dispatchPendingMessages();
        EXPECT_EQ (calls, 0);
        EXPECT_EQ (dialogs, 0) << "the save dialog opened before the analysis was done";
        EXPECT_FALSE (f.browser.seen.exists()) << "the renderer was started";

        f.now.analysing = 0;
        f.report.analysisSettled();
        EXPECT_FALSE (f.report.isWaiting());
        if (interactive)
        {
            EXPECT_EQ (dialogs, 1) << "the save dialog did not open";
            continue;
        }
        ASSERT_TRUE (test::pumpEachUntil ([&calls] { return calls > 0; }));
        test::dispatchPendingMessages();
        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (written);
        EXPECT_TRUE (pdf.existsAsFile());
    }

    for (const bool missing : { false, true })
    {
        SCOPED_TRACE (missing ? "a file went missing meanwhile" : "another session opened meanwhile");
        Fixture f ({ "01.wav", "02.wav" });
        f.stale = { { "01.wav" }, {} };
        int calls = 0;
        bool written = true;
        f.report.exportReportTo (f.home.file ("album.pdf"), [&] (bool ok) {
            ++calls;
            written = ok;
        });
        if (missing)
        {
            f.stale = { {}, { "02.wav" } };
            f.report.analysisSettled();
            EXPECT_EQ (f.statuses[f.statuses.size() - 1],
                       "Report NOT written - missing since their analysis (moved, renamed or deleted): 02.wav; put them "
                       "back or remove their rows");
        }
        else
            f.report.cancelWaiting();
        EXPECT_EQ (calls, 1);
        EXPECT_FALSE (written);
        EXPECT_FALSE (f.report.isWaiting());
        f.stale = {};
        f.report.analysisSettled();
        test::dispatchPendingMessages();
        EXPECT_EQ (calls, 1) << "a given-up export went on";
    }
}

// A session of three tracks, one of whose latest analysis failed, and a file the session could
// not find: the report holds the other two and names the two left out with their reasons, and so
// does the status line. The branding another window saved meanwhile is read before the export.
TEST (ReportWorkflow, TheReportNamesWhatCouldNotBeAnalysedAndTakesTheLatestBranding)
{
    Fixture f ({ "01 first.wav", "02 second.wav", "03 cut.wav" });
    f.model.profile.name = "Vinyl Premaster";
    f.now.failures = { { f.path ("03 cut.wav"), "\"03 cut.wav\": the data ends before its header says" } };
    f.now.missing = { f.home.file ("old drive/04 gone.wav").getFullPathName() };
    f.now.unreadFolders = { f.home.file ("masters/locked").getFullPathName() };

    {
        auto otherWindow = AppSettings::load();
        otherWindow.engineerName = "Rowan Ashby";
        ASSERT_TRUE (otherWindow.save());
    }

    const auto pdf = f.home.file ("album.pdf");
    ASSERT_TRUE (test::exportAndWait (f.report, pdf));
    EXPECT_TRUE (PdfExport::isCompletePdf (pdf));

    ASSERT_EQ (f.statuses.size(), 2);
    EXPECT_EQ (f.statuses[0], ReportExport::renderingStatus());
    EXPECT_EQ (f.statuses[1], "Report PDF written: " + pdf.getFullPathName()
                                  + " - 3 file(s) NOT in it: 03 cut.wav (could not be decoded: the data ends before its header says)"
                                  + juce::String::fromUTF8 ("  \xc2\xb7  ")
                                  + "04 gone.wav (missing: not found where the session lists it)"
                                  + juce::String::fromUTF8 ("  \xc2\xb7  ") + "locked (" + ReportExport::unreadFolderReason()
                                  + ")");

    const auto page = f.browser.seen.loadFileAsString();
    EXPECT_TRUE (page.contains ("<h2><span>01&nbsp;first.wav</span></h2>"));
    EXPECT_TRUE (page.contains ("<h2><span>02&nbsp;second.wav</span></h2>"));
    EXPECT_FALSE (page.contains ("<h2><span>03&nbsp;cut.wav</span></h2>")) << "the failed file's old analysis is in the report";
    EXPECT_TRUE (page.contains ("<tr><td class=\"t\">03 cut.wav</td><td class=\"why\">could not be decoded: the data ends "
                                "before its header says</td></tr>"));
    EXPECT_TRUE (page.contains ("<tr><td class=\"t\">04 gone.wav</td><td class=\"why\">missing: not found where the "
                                "session lists it</td></tr>"));
    EXPECT_TRUE (page.contains ("<tr><td class=\"t\">locked</td><td class=\"why\">folder could not be read"));
    EXPECT_TRUE (page.contains ("Vinyl Premaster"));
    EXPECT_TRUE (page.contains ("Mastered by Rowan Ashby")) << "the branding was not read again";
}

// The workflow goes while a report renders (the window closes): the render is stopped, its
// partial file removed, and nothing is completed or said afterwards.
TEST (ReportWorkflow, GoingStopsARunningRenderWithoutCompletingIt)
{
    test::TempHome home;
    const auto bin = home.file ("slow-bin");
    ASSERT_TRUE (bin.createDirectory());
    // It writes the start of a PDF, then takes its time over the rest.
    test::writeFakeBrowser (bin.getChildFile ("chromium"), "printf '%%PDF-1.4\\n' > \"$out\"\nsleep 30");
    const test::EnvGuard path ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));

    SessionModel model;
    model.addOrUpdate (test::makeAlbumTrack ("/masters/01.wav", "01", -14.0, -1.2, Status::pass));
    AppSettings settings;
    SettingsPanel settingsPanel (settings);
    juce::Component owner;
    std::unique_ptr<juce::FileChooser> chooser;
    auto report = std::make_unique<ReportWorkflow> (model, settings, settingsPanel, owner, chooser);
    juce::StringArray statuses;
    report->onStatus = [&statuses] (const juce::String& text) { statuses.add (text); };

    const auto out = home.file ("out");
    ASSERT_TRUE (out.createDirectory());
    int calls = 0;
    report->exportReportTo (out.getChildFile ("album.pdf"), [&calls] (bool) { ++calls; });
    ASSERT_EQ (report->runningRenders(), 1);
    const auto leftIn = [&out] { return out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"); };
    ASSERT_TRUE (test::pumpEachUntil ([&] { return leftIn() > 0; })) << "the browser never began to write";

    report.reset();
    test::dispatchPendingMessages();

    EXPECT_EQ (calls, 0);
    EXPECT_EQ (statuses.joinIntoString ("|"), ReportExport::renderingStatus());
    EXPECT_EQ (leftIn(), 0) << "the partial file was left in the destination folder";
}

} // namespace
} // namespace kst::ui
