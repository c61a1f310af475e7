// Time to print a twelve-track delivery report to PDF with the headless browser: the HTML
// report, the browser start, layout and printing, and the move into place. Three runs.

#include "app/PdfExport.h"
#include "app/ReportExport.h"
#include "report/HtmlReport.h"

#include "PdfTestSupport.h"

#include <chrono>
#include <cstdio>

int main()
{
    // This thread becomes the message thread before the exporter exists, since the runs wait on it
    // through pumpUntil.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    std::vector<kst::TrackRecord> records;
    // The numbers rise with i: track 1 gets -13.7 and -1.4, and track 12 gets -10.4 and -0.3.
    // Tracks 4, 8 and 12 warn and the rest pass, and the names are padded to 01 through 12.
    for (int i = 1; i <= 12; ++i)
        records.push_back (kst::test::makeAlbumTrack (
            "/m/Northern Tide/" + juce::String (i).paddedLeft ('0', 2) + " Track.wav", "Track " + juce::String (i),
            -14.0 + 0.3 * i, -1.5 + 0.1 * i, i % 4 == 0 ? kst::Status::warn : kst::Status::pass));
    // The pointers are taken only once records is full, so no later growth can move the tracks
    // they address.
    std::vector<const kst::TrackRecord*> tracks;
    for (const auto& r : records)
        tracks.push_back (&r);

    kst::ui::AppSettings settings;
    settings.studioName = "Tidewater Mastering";
    settings.engineerName = "Ana Ruiz";

    const auto browser = kst::ui::PdfExport::findBrowser();
    if (browser == juce::File())
    {
        std::fprintf (stderr, "no chromium on the PATH\n");
        return 1;
    }
    std::printf ("browser: %s\n", browser.getFullPathName().toRawUTF8());

    const auto folder = juce::File::createTempFile ("kst-bench-pdf");
    folder.createDirectory();
    int failures = 0;
    kst::ui::PdfExport pdfExport;
    for (int run = 1; run <= 3; ++run)
    {
        const auto pdf = folder.getChildFile ("report-" + juce::String (run) + ".pdf");
        // The clock starts before the HTML is rendered, so each time covers the render as well as
        // the export.
        const auto t0 = std::chrono::steady_clock::now();
        const auto html =
            kst::HtmlReport::render (tracks, kst::ui::ReportExport::makeCredits ("Red Book CD", settings), {});
        bool done = false, ok = false;
        pdfExport.renderHtmlToPdf (html, pdf,
                                   [&] (const kst::ui::PdfExport::Result& r) {
                                       done = true;
                                       ok = r.ok;
                                   });
        // If the callback never arrives within the limit, ok stays false and the run counts as a
        // failure.
        kst::test::pumpUntil ([&] { return done; }, 60000);
        const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        std::printf ("run %d: 12-track report to PDF %s in %.2f s (%lld bytes)\n", run, ok ? "written" : "FAILED", s,
                     static_cast<long long> (pdf.getSize()));
        failures += ok ? 0 : 1;
    }
    folder.deleteRecursively();
    // Any failed run of the three gives exit status 1.
    return failures == 0 ? 0 : 1;
}
