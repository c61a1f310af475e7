// The report export of the main component with real analyses: refused while files are still
// on their way, and naming in the report and on the status line what it leaves out.

#include "app/MainComponent.h"

#include "model/SessionFile.h"

#include "EnvGuard.h"
#include "MessagePump.h"
#include "PdfTestSupport.h"
#include "ReportExportFixture.h"
#include "Signals.h"
#include "SlowAnalyzer.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

/** Pumps the message loop until the component has no folder search and no analysis outstanding
    (at most 60 s). */
bool waitForAnalyses (MainComponent& main)
{
    return test::pumpEachUntil ([&main] { return ! main.isSearchingFolders() && main.getNumInFlight() == 0; });
}

void writeTone (const juce::File& file, double seconds)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto tone = test::sine (440.0, 48000.0, static_cast<size_t> (48000 * seconds), -12.0);
    ASSERT_TRUE (test::writeWav (file, { tone, tone }));
}

// A report written while files are still being looked for or analysed would leave them out and
// still look complete: the export refuses, says why, and completes with false at once.
TEST (MainComponentReport, TheExportIsRefusedWhileFilesAreOnTheirWay)
{
    test::TempHome home;
    test::FakeBrowser browser (home);
    const auto album = home.file ("album");
    writeTone (album.getChildFile ("01 first.wav"), 3.0);
    writeTone (album.getChildFile ("02 second.wav"), 3.0);

    // One worker that takes its time over each block: the files stay in flight while asked.
    const test::EnvGuard jobs ("KESTROVA_JOBS", "1");
    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    main.getScheduler().setAnalyzerFactory ([] { return AnalyzerList { std::make_shared<test::SlowAnalyzer>() }; });

    const auto pdf = home.file ("album.pdf");
    int calls = 0;
    bool written = true;
    const auto exportNow = [&] {
        main.exportReportTo (pdf, [&] (bool ok) {
            ++calls;
            written = ok;
        });
    };

    main.addFiles ({ album.getFullPathName() });
    ASSERT_TRUE (main.isSearchingFolders());
    exportNow();
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (written);
    EXPECT_EQ (main.getStatusText(),
               "Report NOT written - still looking for audio files; export again when the analysis is done");

    ASSERT_TRUE (test::pumpEachUntil ([&main] { return ! main.isSearchingFolders(); }));
    ASSERT_EQ (main.getNumInFlight(), 2);
    exportNow();
    EXPECT_EQ (calls, 2);
    EXPECT_FALSE (written);
    const juce::String analyzing ("Report NOT written - 2 file(s) still being analyzed; export again when the analysis is done");
    EXPECT_EQ (main.getStatusText(), analyzing);
    // The interactive export says the same instead of opening the save dialog.
    main.exportReport();
    EXPECT_EQ (main.getStatusText(), analyzing);

    test::dispatchPendingMessages();
    EXPECT_EQ (calls, 2) << "a refused export completes once";
    EXPECT_FALSE (pdf.exists());
    EXPECT_FALSE (browser.seen.exists()) << "the renderer was started";

    // Once everything has landed the same export is written.
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_TRUE (test::exportAndWait (main, pdf));
    EXPECT_TRUE (pdf.existsAsFile());
    EXPECT_EQ (main.getStatusText(), "Report PDF written: " + pdf.getFullPathName());
}

// A session of two good files, one cut short and one missing: the report holds the two tracks
// and names the other two with their reasons, and so does the status line.
TEST (MainComponentReport, TheReportNamesTheFilesItLeavesOut)
{
    test::TempHome home;
    test::FakeBrowser browser (home);
    const auto first = home.file ("masters/01 first.wav");
    const auto cut = home.file ("masters/03 cut.wav");
    const auto second = home.file ("masters/02 second.wav");
    writeTone (first, 1.0);
    writeTone (second, 1.0);
    writeTone (cut, 1.0);
    // The header still declares a second of audio; the data stops at a third of it.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (cut.loadFileAsData (bytes));
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 3));
    const auto gone = home.file ("old drive/04 gone.wav");

    SessionFile session;
    session.files = { first.getFullPathName(), cut.getFullPathName(), gone.getFullPathName(), second.getFullPathName() };
    const auto sessionFile = home.file ("album.kestsession");
    ASSERT_TRUE (sessionFile.replaceWithText (session.toJson()));

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    main.openSessionFrom (sessionFile);
    ASSERT_TRUE (waitForAnalyses (main));
    ASSERT_EQ (main.getModel().tracks.size(), 2u);

    const auto pdf = home.file ("album.pdf");
    ASSERT_TRUE (test::exportAndWait (main, pdf));

    const auto status = main.getStatusText();
    EXPECT_TRUE (status.startsWith ("Report PDF written: " + pdf.getFullPathName()
                                    + " - 2 file(s) NOT in it: 03 cut.wav (could not be decoded: "))
        << status;
    EXPECT_TRUE (status.endsWith (juce::String::fromUTF8 (")  \xc2\xb7  04 gone.wav (missing: not found where the session lists it)")))
        << status;

    const auto page = browser.seen.loadFileAsString();
    EXPECT_TRUE (page.contains ("2&nbsp;tracks&nbsp;&middot;&nbsp;2&nbsp;files&nbsp;not&nbsp;in&nbsp;this&nbsp;report"));
    EXPECT_TRUE (page.contains ("<tr><td class=\"t\">03 cut.wav</td><td class=\"why\">could not be decoded: "));
    EXPECT_TRUE (page.contains ("<tr><td class=\"t\">04 gone.wav</td><td class=\"why\">missing: not found where the "
                                "session lists it</td></tr>"));
    EXPECT_TRUE (page.contains ("<h2><span>01&nbsp;first.wav</span></h2>"));
    EXPECT_TRUE (page.contains ("<h2><span>02&nbsp;second.wav</span></h2>"));
    EXPECT_FALSE (page.contains ("<h2><span>03&nbsp;cut.wav</span></h2>"));
}

} // namespace
} // namespace kst::ui
