/*
 * Checks PdfExport, which renders HTML to PDF by starting a browser as a child process with an
 * argument list rather than a shell command. It reports each render once, later, on the message
 * thread through a completion. Fake browsers are shell scripts whose body decides whether they
 * succeed, fail, get signalled or hang. A temporary home, and in some tests TMPDIR, keep the
 * recorded partial files and private folders inside the test's own directory. The tests cover
 * arguments, page-setup injection, the end-marker check, time-outs, killing helper processes,
 * cleanup when the renderer is destroyed, and overlapping renders.
 */
#include "app/PdfExport.h"

#include "io/ProgramFolders.h"

#include "EnvGuard.h"
#include "PdfTestSupport.h"
#include "Processes.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace kst::ui
{
namespace
{

// Records what the completion saw; calls counts invocations, so a missing or doubled completion
// shows up.
struct Outcome
{
    int calls = 0;
    bool ok = false;
    juce::String failure;
    bool onMessageThread = false;
};

// The lambda holds outcome by reference, so outcome must outlive every render that may still
// complete.
PdfExport::Completion recorder (Outcome& outcome)
{
    return [&outcome] (const PdfExport::Result& result) {
        ++outcome.calls;
        outcome.ok = result.ok;
        outcome.failure = result.failure;
        // Recorded so tests can require that results arrive on the message thread.
        outcome.onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    };
}

/** Waits for every render to complete, then a little longer so a second call would show. */
void settle (const PdfExport& pdf)
{
    // Waits until no render is running, then pumps again with a condition that is never true, so a
    // late second completion would be delivered before the checks.
    ASSERT_TRUE (test::pumpUntil ([&pdf] { return pdf.runningRenders() == 0; }));
    test::pumpUntil ([] { return false; }, 50);
}

// Lists leftover partial files by their .part suffix without following symlinks; an empty list
// means the render cleaned up after itself.
juce::StringArray partFiles (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        if (f.getFileName().endsWith (".part"))
            names.add (f.getFileName());
    return names;
}

TEST (PdfExport, WritesThroughTheBrowserIntoTheDestinationWithoutAShell)
{
    test::TempDir dir;
    test::TempHome home; // the renders record their partial files in the program folder
    PdfExport pdf;
    const auto browser = test::writeFakeBrowser (dir.file ("fake-browser"), test::fakePdfBody());
    // Blanks, a semicolon and a command substitution in the name reach the browser as text.
    const auto out = dir.file ("my report; touch pwned $(touch pwned2).pdf");

    Outcome outcome;
    PdfExport::Options options;
    options.browser = browser;
    // The name with a semicolon and $(...) must reach the browser as one argument. If a shell
    // parsed it, touch would create pwned or pwned2 in dir.
    pdf.renderHtmlToPdf ("<html><head></head><body>x</body></html>", out, recorder (outcome), options);
    // The completion must never run inside renderHtmlToPdf itself, even when the outcome is known
    // at once.
    EXPECT_EQ (outcome.calls, 0) << "the completion comes later, never during the call";
    settle (pdf);

    EXPECT_EQ (outcome.calls, 1);
    EXPECT_TRUE (outcome.ok);
    EXPECT_TRUE (outcome.failure.isEmpty());
    EXPECT_TRUE (outcome.onMessageThread);
    EXPECT_TRUE (PdfExport::isCompletePdf (out));
    EXPECT_FALSE (dir.file ("pwned").exists());
    EXPECT_FALSE (dir.file ("pwned2").exists());
    EXPECT_TRUE (partFiles (dir.getRoot()).isEmpty());
}

TEST (PdfExport, ADestinationNameNearTheLengthLimitIsWritten)
{
    test::TempDir dir;
    test::TempHome home;
    PdfExport pdf;
    PdfExport::Options options;
    options.browser = test::writeFakeBrowser (dir.file ("fake-browser"), test::fakePdfBody());
    // 250 characters plus ".pdf" make a 254-byte name, just under the common 255-byte limit for a
    // file name.
    const auto out = dir.file (juce::String::repeatedString ("n", 250) + ".pdf");
    Outcome outcome;
    pdf.renderHtmlToPdf ("<html></html>", out, recorder (outcome), options);
    settle (pdf);
    EXPECT_TRUE (outcome.ok);
    EXPECT_TRUE (PdfExport::isCompletePdf (out));
}

struct FailureCase
{
    const char* name;
    const char* body; ///< the fake browser's script; empty: no browser at the given path
    int timeoutMs;
    const char* failure; ///< the start of the reason the completion is given
};

class PdfExportFailure : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P (PdfExportFailure, FailsOnceAndLeavesAnExistingPdfIntact)
{
    const auto& c = GetParam();
    test::TempDir dir;
    test::TempHome home;
    PdfExport pdf;
    const auto out = dir.file ("album.pdf");
    // A complete earlier PDF at the destination; every failure case checks that it survives
    // unchanged.
    const juce::String earlier = "%PDF-1.4 the client's earlier report\n%%EOF\n";
    ASSERT_TRUE (out.replaceWithText (earlier, false, false, "\n"));

    PdfExport::Options options;
    // An empty body writes no script, so the browser path names a file that does not exist.
    options.browser = juce::String (c.body).isEmpty() ? dir.file ("no-such-browser")
                                                      : test::writeFakeBrowser (dir.file ("fake-browser"), c.body);
    options.timeoutMs = c.timeoutMs;

    Outcome outcome;
    const auto started = juce::Time::getMillisecondCounter();
    pdf.renderHtmlToPdf ("<html><body>x</body></html>", out, recorder (outcome), options);
    settle (pdf);

    EXPECT_EQ (outcome.calls, 1);
    EXPECT_FALSE (outcome.ok);
    EXPECT_TRUE (outcome.failure.startsWith (c.failure)) << outcome.failure;
    EXPECT_TRUE (outcome.onMessageThread);
    EXPECT_EQ (out.loadFileAsString(), earlier);
    EXPECT_TRUE (partFiles (dir.getRoot()).isEmpty()) << partFiles (dir.getRoot()).joinIntoString (", ");
    // A hanging browser is stopped at the time-out, long before its own minute is up.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u);
}

// Each case's name becomes the test's suffix. In the printf bodies a doubled percent prints one,
// so '%%%%EOF' writes %%EOF. The Hangs case's 400 ms time-out is reported as 0.4 s.
INSTANTIATE_TEST_SUITE_P (
    Cases, PdfExportFailure,
    ::testing::Values (FailureCase { "NoBrowser", "", 30000, "no browser at /" },
                       FailureCase { "BrowserFails", "exit 3", 30000, "fake-browser failed with exit status 3" },
                       FailureCase { "NothingWritten", "exit 0", 30000, "fake-browser wrote no complete PDF" },
                       // A complete file does not outweigh the browser's own failure status.
                       FailureCase { "CompleteFileButFailureStatus", "printf '%%PDF-1.4\\n%%%%EOF\\n' > \"$out\"; exit 1",
                                     30000, "fake-browser failed with exit status 1" },
                       FailureCase { "NoEndMarker", "printf '%%PDF-1.4 cut short' > \"$out\"", 30000,
                                     "fake-browser wrote no complete PDF" },
                       FailureCase { "KilledBySignal", "kill -9 $$", 30000, "fake-browser was ended by signal 9" },
                       // A hanging browser is killed at the time-out, and the reason says so.
                       FailureCase { "Hangs", "printf '%%PDF-1.4 half' > \"$out\"; exec sleep 60", 400,
                                     "the PDF renderer (fake-browser) timed out after 0.4 s" }),
    [] (const auto& param) { return std::string (param.param.name); });

TEST (PdfExport, AHangingBrowserAndItsHelpersAreKilledAtTheTimeOut)
{
    test::TempDir dir;
    test::TempHome home;
    PdfExport pdf;
    const auto pids = dir.file ("pids");
    // The script starts a sleep helper in the background, logs its pid and then its own, and
    // waits. The time-out must end both processes, not just the script.
    const auto browser =
        test::writeFakeBrowser (dir.file ("fake-browser"), "sleep 60 & echo $! > '" + pids.getFullPathName() + "'; echo $$ >> '" + pids.getFullPathName() + "'; wait");
    PdfExport::Options options;
    options.browser = browser;
    // Long enough for the script to start its helper and write both ids on a loaded machine.
    options.timeoutMs = 3000;

    Outcome outcome;
    pdf.renderHtmlToPdf ("<html></html>", dir.file ("x.pdf"), recorder (outcome), options);
    settle (pdf);
    ASSERT_EQ (outcome.calls, 1);
    EXPECT_FALSE (outcome.ok);

    juce::StringArray lines;
    lines.addLines (pids.loadFileAsString().trim());
    ASSERT_EQ (lines.size(), 2);
    for (const auto& line : lines)
    {
        // The helper may linger a moment as a zombie until init collects it; it must not run.
        const auto stat = juce::File ("/proc/" + line.trim() + "/stat");
        ASSERT_TRUE (test::pumpUntil (
            [&] {
                // In /proc/<pid>/stat the state letter follows the ") " that closes the command
                // name; a missing file or state Z both count as no longer running.
                return ! stat.exists() || stat.loadFileAsString().fromFirstOccurrenceOf (") ", false, false).startsWith ("Z");
            },
            5000))
            << "process " << line << " still runs";
    }
}

juce::Array<juce::File> recordsInProgress()
{
    // Each running render keeps record files in this program folder, which lies under the
    // temporary home.
    return folders::inProgressRecords().findChildFiles (juce::File::findFiles, false, "*");
}

/** A browser that starts a helper, writes half a PDF and then hangs; both ids go to `pids`. */
juce::File writeHangingBrowser (const juce::File& file, const juce::File& pids)
{
    // The log path is quoted so it may contain blanks. Appending with >> puts the helper's id
    // first, then the script's, and the half PDF is written between them.
    const auto log = "'" + pids.getFullPathName() + "'";
    return test::writeFakeBrowser (file, "sleep 60 & echo $! >> " + log + "\nprintf '%%PDF-1.4 half' > \"$out\"\necho $$ >> "
                                             + log + "\nwait");
}

// While a render runs, its partial PDF and its private folder (page copy and browser profile) are
// on record, so that a start after a killed run finds them; once it is over, nothing is.
TEST (PdfExport, WhatARenderMakesIsOnRecordWhileItRuns)
{
    test::TempDir dir;
    test::TempHome home;
    // Points the private folder into dir/tmp so the test can find and count it.
    test::EnvGuard tmpDir ("TMPDIR", dir.file ("tmp").getFullPathName());
    ASSERT_TRUE (dir.file ("tmp").createDirectory());
    ASSERT_TRUE (dir.file ("out").createDirectory());
    PdfExport pdf;
    PdfExport::Options options;
    options.browser = writeHangingBrowser (dir.file ("fake-browser"), dir.file ("pids"));
    // A one-minute time-out keeps the render running while its records are inspected.
    options.timeoutMs = 60000;

    Outcome outcome;
    pdf.renderHtmlToPdf ("<html></html>", dir.file ("out/album.pdf"), recorder (outcome), options);
    // Once both ids are logged, the script has already written its half PDF, so the partial file
    // exists before the records are read.
    ASSERT_EQ (test::loggedPids (dir.file ("pids"), 2).size(), 2);

    juce::StringArray recorded;
    for (const auto& record : recordsInProgress())
        recorded.add (record.loadFileAsString().trim());
    // Both sides are sorted, so the order in which records are listed does not matter.
    recorded.sort (false);
    const auto parts = dir.file ("out").findChildFiles (juce::File::findFiles, false, ".kestrova-report-*.part");
    const auto folders = dir.file ("tmp").findChildFiles (juce::File::findDirectories, false, "kestrova-pdf-*");
    ASSERT_EQ (parts.size(), 1);
    ASSERT_EQ (folders.size(), 1);
    EXPECT_TRUE (folders[0].getChildFile ("profile").isDirectory());
    // Exactly two records are expected: the private folder and the partial PDF, each record file
    // holding one full path.
    juce::StringArray expected (folders[0].getFullPathName(), parts[0].getFullPathName());
    expected.sort (false);
    EXPECT_EQ (recorded, expected);
}

// The renderer's owner goes (the window closes, the program quits) while the browser still
// prints: the browser and its helper are killed, the partial PDF and the private folder deleted,
// their records dropped, and no completion arrives for a window that is gone.
TEST (PdfExport, DestroyingTheRendererStopsItsRendersAndLeavesNothing)
{
    test::TempDir dir;
    test::TempHome home;
    test::EnvGuard tmpDir ("TMPDIR", dir.file ("tmp").getFullPathName());
    ASSERT_TRUE (dir.file ("tmp").createDirectory());
    ASSERT_TRUE (dir.file ("out").createDirectory());
    ASSERT_TRUE (dir.file ("out/album.pdf").replaceWithText ("%PDF-1.4 the client's earlier report\n%%EOF\n"));

    Outcome outcome;
    juce::Array<pid_t> pids;
    {
        // pdf lives only in this block, so leaving it destroys the renderer while both renders
        // still run.
        PdfExport pdf;
        PdfExport::Options options;
        options.browser = writeHangingBrowser (dir.file ("fake-browser"), dir.file ("pids"));
        options.timeoutMs = 60000;
        pdf.renderHtmlToPdf ("<html>1</html>", dir.file ("out/album.pdf"), recorder (outcome), options);
        pdf.renderHtmlToPdf ("<html>2</html>", dir.file ("out/second.pdf"), recorder (outcome), options);
        // Four ids: a helper and a script for each of the two renders.
        pids = test::loggedPids (dir.file ("pids"), 4);
        ASSERT_EQ (pids.size(), 4);
    }
    // Pumps messages after destruction so any completion queued earlier would arrive; none may.
    test::pumpUntil ([] { return false; }, 100);

    EXPECT_EQ (outcome.calls, 0);
    for (const auto pid : pids)
        EXPECT_TRUE (test::waitUntilEnded (pid)) << "process " << pid << " still runs";
    // Only the earlier album.pdf is left: second.pdf never completed, and no .part file remains.
    EXPECT_EQ (dir.file ("out").findChildFiles (juce::File::findFiles, false, "*").size(), 1);
    EXPECT_TRUE (dir.file ("out/album.pdf").loadFileAsString().contains ("earlier report"));
    EXPECT_TRUE (dir.file ("tmp").findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
    EXPECT_TRUE (recordsInProgress().isEmpty());
}

TEST (PdfExport, ADestinationWhoseFolderIsAFileFails)
{
    test::TempDir dir;
    test::TempHome home;
    PdfExport pdf;
    // The destination's parent is a plain file, so nothing can be created beside the destination;
    // the exact reason text is checked.
    ASSERT_TRUE (dir.file ("plain").replaceWithText ("not a folder"));
    PdfExport::Options options;
    options.browser = test::writeFakeBrowser (dir.file ("fake-browser"), test::fakePdfBody());
    Outcome outcome;
    pdf.renderHtmlToPdf ("<html></html>", dir.file ("plain/report.pdf"), recorder (outcome), options);
    settle (pdf);
    EXPECT_EQ (outcome.calls, 1);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.failure, "check the destination is writable");
}

TEST (PdfExport, RendersStartedTogetherEachCompleteOnce)
{
    test::TempDir dir;
    test::TempHome home;
    PdfExport pdf;
    PdfExport::Options good;
    good.browser =
        test::writeFakeBrowser (dir.file ("fake-browser"), "sleep 0.3; " + juce::String (test::fakePdfBody()));
    PdfExport::Options bad = good;
    bad.browser = test::writeFakeBrowser (dir.file ("failing-browser"), "sleep 0.2; exit 1");

    Outcome first, second, third;
    pdf.renderHtmlToPdf ("<html>1</html>", dir.file ("one.pdf"), recorder (first), good);
    pdf.renderHtmlToPdf ("<html>2</html>", dir.file ("two.pdf"), recorder (second), good);
    pdf.renderHtmlToPdf ("<html>3</html>", dir.file ("three.pdf"), recorder (third), bad);
    // All three count as running straight after the calls return.
    EXPECT_EQ (pdf.runningRenders(), 3);
    settle (pdf);

    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 1);
    EXPECT_EQ (third.calls, 1);
    EXPECT_TRUE (first.ok);
    EXPECT_TRUE (second.ok);
    EXPECT_FALSE (third.ok);
    EXPECT_TRUE (PdfExport::isCompletePdf (dir.file ("one.pdf")));
    EXPECT_TRUE (PdfExport::isCompletePdf (dir.file ("two.pdf")));
}

TEST (PdfExport, AnEmptyCompletionIsAllowed)
{
    test::TempDir dir;
    test::TempHome home;
    PdfExport pdf;
    PdfExport::Options options;
    options.browser = test::writeFakeBrowser (dir.file ("fake-browser"), test::fakePdfBody());
    // An empty completion must be tolerated, and the file is still written.
    pdf.renderHtmlToPdf ("<html></html>", dir.file ("x.pdf"), {}, options);
    settle (pdf);
    EXPECT_TRUE (PdfExport::isCompletePdf (dir.file ("x.pdf")));
}

TEST (PdfExport, CompletePdfNeedsTheEndMarkerInTheLast64Bytes)
{
    test::TempDir dir;
    const struct
    {
        juce::String content;
        bool complete;
    } cases[] = {
        { "", false },
        { "%PDF-1.4\n%%EOF\n", true },
        { "%PDF-1.4\n%%EOF", true },
        { "%PDF-1.4\n%%EOF\n" + juce::String::repeatedString ("x", 60), false },
        { "%PDF-1.4\n" + juce::String::repeatedString ("x", 500) + "%%EOF\r\n", true },
        { "%PDF-1.4\n%%EO", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content.substring (0, 40));
        const auto f = dir.file ("t.pdf");
        // Overwritten on each pass, so every case reads only its own content.
        f.replaceWithText (c.content);
        EXPECT_EQ (PdfExport::isCompletePdf (f), c.complete);
    }
    EXPECT_FALSE (PdfExport::isCompletePdf (dir.file ("missing.pdf")));
}

TEST (PdfExport, PageSetupGoesIntoTheHead)
{
    const struct
    {
        const char* html;
        const char* before; ///< the text that must directly follow the added style
    } cases[] = {
        { "<!DOCTYPE html><html><head><title>t</title></head><body>b</body></html>", "</head>" },
        { "<html><HEAD></HEAD><body>b</body></html>", "</HEAD>" },
        { "<html><body class=\"x\">b</body></html>", "<body" },
        { "just text", "just text" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.html);
        const auto out = PdfExport::withPageSetup (c.html);
        const auto styleEnd = out.indexOf ("</style>");
        ASSERT_GE (styleEnd, 0);
        // 8 is the length of "</style>", so this is the text right after the added block.
        EXPECT_TRUE (out.substring (styleEnd + 8).startsWith (c.before));
        EXPECT_TRUE (out.contains ("@page{size:612pt 792pt;margin:28pt 24pt;"));
        EXPECT_TRUE (out.contains ("print-color-adjust:exact"));
        // The output must be the input plus the style block and nothing else, so no input text is
        // lost or changed.
        EXPECT_EQ (out.length(),
                   juce::String (c.html).length() + out.substring (out.indexOf ("<style>"), styleEnd + 8).length());
    }
}

TEST (PdfExport, BrowserArgumentsAreAListWithTheSandboxOffOnlyForRoot)
{
    const juce::File browser ("/usr/bin/chromium"), html ("/tmp/p/report.html"), out ("/home/a b/x.pdf"),
        profile ("/tmp/p/profile");
    for (const bool root : { false, true })
    {
        SCOPED_TRACE (root);
        const auto args = PdfExport::browserArguments (browser, html, out, profile, root);
        EXPECT_EQ (args[0], "/usr/bin/chromium");
        for (const auto* a : { "--headless", "--disable-gpu", "--no-pdf-header-footer", "--no-first-run",
                               "--disable-background-networking", "--disable-component-update", "--disable-sync" })
            EXPECT_TRUE (args.contains (a)) << a;
        EXPECT_TRUE (args.contains ("--print-to-pdf=/home/a b/x.pdf"));
        EXPECT_TRUE (args.contains ("--user-data-dir=/tmp/p/profile"));
        // --no-sandbox is added only when root is true.
        EXPECT_EQ (args.contains ("--no-sandbox"), root);
        // The page comes last, as a file URL built from the HTML path.
        EXPECT_EQ (args[args.size() - 1], "file:///tmp/p/report.html");
    }
}

} // namespace
} // namespace kst::ui
