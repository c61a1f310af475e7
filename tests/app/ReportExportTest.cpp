/*
 * Tests the report export: which logo files are embedded as base64 data URIs and with which media
 * type, how a chosen destination becomes a PDF path, where the save dialog starts, how the HTML
 * template is searched for in the folders above the executable, the exact status texts, and what a
 * report holds or leaves out. ExportRun drives the asynchronous ReportExport::run with a fake
 * browser script, collecting every status, opened file and completion while it pumps the message
 * loop. Chain builds a ladder of nine nested folders for planting templates at chosen depths, and
 * SelftestVariable sets and then restores KESTROVA_SELFTEST around a single case.
 */
#include "app/ReportExport.h"

#include "PdfTestSupport.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace kst::ui
{
namespace
{

/** A file of `size` bytes that begins as a JPEG does (as far as `size` allows). */
juce::File writeBytes (const juce::File& file, juce::int64 size)
{
    // Only as many of these signature bytes as `size` allows are written, so a 3-byte file is
    // exactly the signature and a 0-byte file holds none of it.
    static constexpr unsigned char jpegSignature[] = { 0xff, 0xd8, 0xff };
    // A zero-filled block of `size` bytes; `size` must not be negative, which is why the
    // missing-file case skips this call.
    juce::MemoryBlock block (static_cast<size_t> (size), true);
    // Bytes past the signature are i * 7 narrowed to char, keeping the low eight bits: byte 3 is
    // 21, and byte 40 is 280, which becomes 24.
    for (size_t i = 0; i < block.getSize(); ++i)
        block[i] = static_cast<char> (i < sizeof (jpegSignature) ? jpegSignature[i] : i * 7);
    // The write's result is not checked here; a failed write would show up later as a logo that is
    // missing or short.
    file.replaceWithData (block.getData(), block.getSize());
    return file;
}

// Only what the report can show goes into it: a PNG or a JPEG, judged by the content. Anything
// else would print as a broken-image icon in the client's report.
TEST (ReportExport, ALogoThatIsNoPngOrJpegIsLeftOut)
{
    test::TempDir dir;
    const struct
    {
        const char* name;
        std::string content;
        bool embedded;
    } cases[] = {
        { "logo.png", "\x89PNG\r\n\x1a\n rest of a PNG", true },
        { "logo.jpg", "\xff\xd8\xff\xe0 rest of a JPEG", true },
        { "text.png", "this is not an image, only text", false },
        { "drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>", false },
        { "svg-named.png", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"></svg>", false },
        { "logo.gif", "GIF89a rest of a GIF", false },
        { "short.png", "\x89PNG", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.name);
        // Writing data() with size() rather than as text keeps the non-text bytes exactly as
        // given.
        ASSERT_TRUE (file.replaceWithData (c.content.data(), c.content.size()));
        // An empty URI means rejected. The cases show the content decides, not the name: text.png
        // and svg-named.png are refused despite ".png", and short.png, holding only the start of
        // the PNG signature, is refused too.
        EXPECT_EQ (ReportExport::logoDataUri (file.getFullPathName()).isNotEmpty(), c.embedded);

        AppSettings settings;
        settings.logoPath = file.getFullPathName();
        // makeCredits reads logoPath from the settings and must leave logoUri empty in exactly the
        // cases logoDataUri rejects.
        EXPECT_EQ (ReportExport::makeCredits ("Digital Delivery", settings).logoUri.isNotEmpty(), c.embedded);
    }
}

// 4194304 is 4 * 1024 * 1024: a file of exactly that size is embedded and one byte more is not.
// Empty and missing files give nothing, while small.png, only the three JPEG signature bytes, is
// embedded.
TEST (ReportExport, LogoIsEmbeddedUpToFourMebibytes)
{
    test::TempDir dir;
    const struct
    {
        const char* name;
        juce::int64 size; ///< -1: the file does not exist
        bool embedded;
    } cases[] = {
        { "exact.png", 4194304, true },
        { "over.png", 4194305, false },
        { "empty.png", 0, false },
        { "missing.png", -1, false },
        { "small.png", 3, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.name);
        // A size of -1 writes nothing, so missing.png never exists.
        if (c.size >= 0)
            writeBytes (file, c.size);
        const auto uri = ReportExport::logoDataUri (file.getFullPathName());
        EXPECT_EQ (uri.isNotEmpty(), c.embedded);
        // A round trip: the part after ";base64," must decode to the file's own byte count and
        // bytes, so nothing is trimmed or changed on the way.
        if (c.embedded)
        {
            juce::MemoryOutputStream decoded;
            ASSERT_TRUE (
                juce::Base64::convertFromBase64 (decoded, uri.fromFirstOccurrenceOf (";base64,", false, false)));
            EXPECT_EQ (decoded.getDataSize(), static_cast<size_t> (c.size));
            juce::MemoryBlock original;
            file.loadFileAsData (original);
            EXPECT_EQ (decoded.getMemoryBlock(), original);
        }
    }
    // An empty path, a relative path and a folder all give an empty URI, even though the folder
    // exists.
    EXPECT_TRUE (ReportExport::logoDataUri ("").isEmpty());
    EXPECT_TRUE (ReportExport::logoDataUri ("relative/logo.png").isEmpty());
    EXPECT_TRUE (ReportExport::logoDataUri (dir.getRoot().getFullPathName()).isEmpty()) << "a folder is no logo";
}

// Case is ignored and only the last extension counts: ".png" in any case gives image/png, and
// every other name, including ".gif", no extension and ".png.bak", gives image/jpeg.
TEST (ReportExport, LogoMediaTypeFollowsTheExtension)
{
    test::TempDir dir;
    const struct
    {
        const char* name;
        const char* type;
    } cases[] = {
        { "LOGO.PNG", "image/png" },
        { "logo.png", "image/png" },
        { "logo.Png", "image/png" },
        { "logo.jpg", "image/jpeg" },
        { "logo.JPEG", "image/jpeg" },
        { "logo.gif", "image/jpeg" },
        { "logo", "image/jpeg" },
        { "logo.png.bak", "image/jpeg" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every file here has the 16-byte JPEG-like content, which passes the content check
        // whatever the name, so only the extension can change the prefix.
        const auto file = writeBytes (dir.file (c.name), 16);
        EXPECT_TRUE (ReportExport::logoDataUri (file.getFullPathName())
                         .startsWith ("data:" + juce::String (c.type) + ";base64,"));
    }
}

// The name matches when "red book" or "redbook" appears anywhere in it, case ignored; a hyphen or
// a double space breaks the match, and an empty name never matches.
TEST (ReportExport, RedbookProfilesAreRecognisedByName)
{
    const struct
    {
        const char* name;
        bool redbook;
    } cases[] = {
        { "Red Book CD", true },
        { "REDBOOK", true },
        { "CD (red book) master", true },
        { "RedBook 16/44.1", true },
        { "red-book", false },
        { "Red  Book", false },
        { "Digital Delivery", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ReportExport::isRedbookProfile (c.name), c.redbook);
        // makeCredits applies the same rule with default settings, so its redbook flag always
        // agrees with isRedbookProfile.
        EXPECT_EQ (ReportExport::makeCredits (c.name, {}).redbook, c.redbook);
    }
}

TEST (ReportExport, CreditsComeFromTheProfileAndBranding)
{
    test::TempDir dir;
    AppSettings settings;
    settings.studioName = "Tidewater Mastering";
    settings.engineerName = "Ana Ruiz";
    settings.logoPath = writeBytes (dir.file ("logo.png"), 32).getFullPathName();

    // The title ends with the profile name, the engineer credit is built from engineerName, the
    // brand name is the studio name, and the logo is a PNG data URI because the file is named
    // .png.
    const auto credits = ReportExport::makeCredits ("Digital Delivery", settings);
    EXPECT_EQ (credits.title, "Kestrova Report - Digital Delivery");
    EXPECT_EQ (credits.engineerCredit, "Mastered by Ana Ruiz");
    EXPECT_EQ (credits.brandName, "Tidewater Mastering");
    EXPECT_TRUE (credits.logoUri.startsWith ("data:image/png;base64,"));
    // A brand font is embedded as a TTF data URI whatever the settings; over 10000 characters
    // shows a real font and not just the prefix.
    EXPECT_TRUE (credits.brandFontUri.startsWith ("data:font/ttf;base64,"));
    EXPECT_GT (credits.brandFontUri.length(), 10000);

    // An empty engineer name gives no credit line at all rather than a "Mastered by" with nothing
    // after it; an empty logo path gives no logo.
    settings.engineerName = {};
    settings.logoPath = {};
    const auto bare = ReportExport::makeCredits ("Digital Delivery", settings);
    EXPECT_TRUE (bare.engineerCredit.isEmpty());
    EXPECT_TRUE (bare.logoUri.isEmpty());
}

// ".pdf" is appended unless the name already ends in ".pdf" in any case, and nothing is ever
// removed: "x." becomes "x..pdf" and "x.wav" becomes "x.wav.pdf", so the chosen file is never the
// one written.
TEST (ReportExport, TheDestinationGetsPdfAppendedAndIsNeverCut)
{
    const struct
    {
        const char* chosen;
        const char* pdf;
    } cases[] = {
        { "/music/x", "/music/x.pdf" },
        { "/music/x.pdf", "/music/x.pdf" },
        { "/music/x.PDF", "/music/x.PDF" },
        { "/music/x.Pdf", "/music/x.Pdf" },
        // A dot inside a name is no extension to replace: these are other files than x.pdf.
        { "/music/report v1.2 final", "/music/report v1.2 final.pdf" },
        { "/music/x.wav", "/music/x.wav.pdf" },
        { "/music/album.v2.html", "/music/album.v2.html.pdf" },
        { "/music/notes.pdf.txt", "/music/notes.pdf.txt.pdf" },
        { "/music/x.pdfs", "/music/x.pdfs.pdf" },
        { "/music/x.", "/music/x..pdf" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        EXPECT_EQ (ReportExport::pdfDestination (juce::File (c.chosen)).getFullPathName(), c.pdf);
    }
}

TEST (ReportExport, TheSaveDialogStartsInAFolderThatExists)
{
    const struct
    {
        const char* name;
        const char* userDirs;       ///< ~/.config/user-dirs.dirs, nullptr: none
        const char* folder;         ///< made inside the home folder, nullptr: none
        const char* plainFile;      ///< a plain file made inside the home folder, nullptr: none
        const char* expectedParent; ///< relative to the home folder, "" for the home folder
    } cases[] = {
        { "no desktop folder at all", nullptr, nullptr, nullptr, "" },
        { "the usual desktop folder", nullptr, "Desktop", nullptr, "Desktop" },
        { "a translated desktop folder", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch", nullptr,
          "Schreibtisch" },
        { "a named desktop folder that is missing", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", nullptr, nullptr, "" },
        { "a file where the desktop folder should be", nullptr, nullptr, "Desktop", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from its own temporary home, so folders made by one case cannot satisfy
        // another.
        test::TempHome home;
        // user-dirs.dirs is written only when the case names one; without it only the usual folder
        // name is tried.
        if (c.userDirs != nullptr)
        {
            ASSERT_TRUE (home.file (".config").createDirectory());
            ASSERT_TRUE (home.file (".config/user-dirs.dirs").replaceWithText (c.userDirs));
        }
        if (c.folder != nullptr)
        {
            ASSERT_TRUE (home.file (c.folder).createDirectory());
        }
        if (c.plainFile != nullptr)
        {
            ASSERT_TRUE (home.file (c.plainFile).replaceWithText ("not a folder"));
        }

        // An empty expectedParent stands for the home folder itself.
        const auto expected = juce::String (c.expectedParent).isEmpty() ? home.getRoot() : home.file (c.expectedParent);
        EXPECT_EQ (ReportExport::initialDestination(), expected.getChildFile ("kestrova-report.pdf"));
        // In every case the suggested file's parent is an existing folder, so the dialog never
        // opens somewhere missing.
        EXPECT_TRUE (ReportExport::initialDestination().getParentDirectory().isDirectory());
    }

    test::TempDir dir;
    // initialFolder(preferred, fallback): a missing preferred folder gives the fallback, and an
    // existing one is kept even when the fallback does not exist.
    EXPECT_EQ (ReportExport::initialFolder (dir.file ("missing"), dir.getRoot()), dir.getRoot());
    EXPECT_EQ (ReportExport::initialFolder (dir.getRoot(), dir.file ("home")), dir.getRoot());
}

/** A folder chain root/l0/l1/.../l8 with the executable in l0 (deepest); level k is k folders
    above the executable's own folder. */
struct Chain
{
    test::TempDir dir;
    juce::File executable;
    std::vector<juce::File> levels; // levels[0] is the executable's folder

    // Walks down from the root making l8, then l7 inside it, down to l0, and records each path,
    // outermost first: levels[8] is root/l8 and levels[0] is root/l8/.../l0.
    Chain()
    {
        juce::File f = dir.getRoot();
        std::vector<juce::File> down;
        for (int i = 8; i >= 0; --i)
        {
            f = f.getChildFile ("l" + juce::String (i));
            down.push_back (f);
        }
        // Creating the innermost folder also creates every missing parent, so one call makes the
        // whole chain.
        f.createDirectory();
        // Reversing the recorded paths puts the executable's own folder at index 0 and the
        // outermost at index 8.
        levels.assign (down.rbegin(), down.rend());
        executable = levels[0].getChildFile ("kestrova");
        // The executable is an empty file; the template search only uses where it is.
        executable.replaceWithText ("");
    }

    juce::File plant (int level) const
    {
        // Each planted template contains the {{TRACKS}} placeholder, so it is a usable template
        // and not just a file with the right name.
        const auto t = levels[static_cast<size_t> (level)].getChildFile ("report_templates/report.html");
        t.getParentDirectory().createDirectory();
        t.replaceWithText ("<html>{{TRACKS}}</html>");
        return t;
    }
};

// Levels 0 through 7, the executable's folder and the seven above it, are searched; a template at
// level 8 is not found and the result is a default juce::File.
TEST (ReportExport, TheTemplateIsFoundInTheEightNearestFolders)
{
    for (int level = 0; level <= 8; ++level)
    {
        SCOPED_TRACE (level);
        Chain chain;
        const auto planted = chain.plant (level);
        const auto found = ReportExport::findTemplate (chain.executable);
        if (level <= 7)
            EXPECT_EQ (found, planted);
        else
            EXPECT_EQ (found, juce::File());
    }

    Chain chain;
    // With copies at levels 5 and 2, the search upward from the executable reaches level 2 first.
    chain.plant (5);
    const auto nearer = chain.plant (2);
    EXPECT_EQ (ReportExport::findTemplate (chain.executable), nearer) << "the nearest copy wins";
}

TEST (ReportExport, ATemplatePlantedInAnOpenFolderIsIgnored)
{
    Chain chain;
    const auto planted = chain.plant (3);
    ::chmod (chain.levels[3].getFullPathName().toRawUTF8(), 0777);
    EXPECT_EQ (ReportExport::findTemplate (chain.executable), juce::File());
    ::chmod (chain.levels[3].getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (ReportExport::findTemplate (chain.executable), planted);
}

TEST (ReportExport, StatusTexts)
{
    // The texts are compared exactly; the rendering and failure texts contain non-ASCII
    // punctuation, given here as UTF-8 bytes.
    EXPECT_EQ (ReportExport::nothingToReportStatus(), "Nothing to report yet");
    EXPECT_EQ (ReportExport::renderingStatus(),
               juce::String (juce::CharPointer_UTF8 ("Rendering PDF report\xe2\x80\xa6")));
    EXPECT_EQ (ReportExport::writtenStatus (juce::File ("/a/b.pdf")), "Report PDF written: /a/b.pdf");
    EXPECT_EQ (ReportExport::failedStatus(), juce::String (juce::CharPointer_UTF8 (
                                                 "PDF export FAILED \xe2\x80\x94 check the destination is writable")));
    // A failure with an empty reason reads the same as one with no reason at all.
    EXPECT_EQ (ReportExport::failedStatus ({}), ReportExport::failedStatus());
}

/** Runs one export with a fake browser and records what the main window would see. */
struct ExportRun
{
    test::TempHome home; // the render records its partial file in the program folder
    // The export lives as long as the run object, and the request's callbacks capture `this`, so
    // everything they touch outlives the pumping below.
    PdfExport pdf;
    juce::StringArray statuses;
    juce::Array<juce::File> opened;
    int completions = 0;
    bool ok = false;
    std::vector<HtmlReport::Excluded> excluded; ///< handed to the request
    std::vector<SpecRule> rules;                ///< handed to the request

    // templateStart is handed to the request as the place the template search begins; timeoutMs
    // bounds the render, and only the hanging-renderer case shortens it.
    void run (const juce::File& destination, const juce::File& browser, std::vector<const TrackRecord*> tracks,
              const juce::File& templateStart, int timeoutMs = 30000)
    {
        ReportExport::Request request;
        request.tracks = std::move (tracks);
        request.excluded = excluded;
        request.rules = rules;
        request.profileName = "Red Book CD";
        request.destination = destination;
        request.setStatus = [this] (const juce::String& s) { statuses.add (s); };
        request.completion = [this] (bool r) {
            ++completions;
            ok = r;
        };
        request.open = [this] (const juce::File& f) {
            opened.add (f);
            return true;
        };
        request.templateStart = templateStart;
        request.renderer.browser = browser;
        request.renderer.timeoutMs = timeoutMs;
        ReportExport::run (pdf, std::move (request));
        // On return only the rendering status has been set: the outcome arrives later through the
        // message loop.
        EXPECT_EQ (statuses, juce::StringArray (ReportExport::renderingStatus())) << "set before returning";
        EXPECT_TRUE (test::pumpUntil ([this] { return completions > 0; }));
        // An extra 50 ms of pumping, with a condition that is never met, lets any status, open or
        // completion posted after the first completion arrive, so a duplicate would be counted.
        test::pumpUntil ([] { return false; }, 50);
    }
};

// Sets KESTROVA_SELFTEST to a value, or unsets it for nullptr, and on destruction puts back the
// earlier value or its absence.
class SelftestVariable
{
public:
    explicit SelftestVariable (const char* value)
    {
        previous = juce::SystemStats::getEnvironmentVariable ("KESTROVA_SELFTEST", {});
        // `had` tells an unset variable from one set to empty, which `previous` alone cannot,
        // since both read as the empty default.
        had = std::getenv ("KESTROVA_SELFTEST") != nullptr;
        if (value == nullptr)
            ::unsetenv ("KESTROVA_SELFTEST");
        else
            ::setenv ("KESTROVA_SELFTEST", value, 1);
    }
    ~SelftestVariable()
    {
        if (had)
            ::setenv ("KESTROVA_SELFTEST", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("KESTROVA_SELFTEST");
    }

private:
    juce::String previous;
    bool had = false;
};

// An unset or empty KESTROVA_SELFTEST lets the PDF be opened, while any non-empty value, such as
// "1" or "yes", stops it; the written status is set either way.
TEST (ReportExport, AWrittenReportSetsTheStatusAndIsOpenedUnlessInSelftest)
{
    const struct
    {
        const char* selftest; ///< nullptr: unset
        bool opened;
    } cases[] = { { nullptr, true }, { "", true }, { "1", false }, { "yes", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selftest == nullptr ? "unset" : c.selftest);
        SelftestVariable selftest (c.selftest);
        test::TempDir dir;
        const auto browser = test::writeFakeBrowser (dir.file ("fake-browser"), test::fakePdfBody());
        auto track = test::makeAlbumTrack ("/m/a.wav", "A", -14.0, -1.0, Status::pass);

        ExportRun run;
        // The chosen "chosen.wav" becomes "chosen.wav.pdf", and the file named in the dialog is
        // never created.
        run.run (dir.file ("chosen.wav"), browser, { &track }, dir.file ("exe"));
        const auto pdf = dir.file ("chosen.wav.pdf");
        EXPECT_EQ (run.completions, 1);
        EXPECT_TRUE (run.ok);
        EXPECT_EQ (run.statuses,
                   juce::StringArray (ReportExport::renderingStatus(), ReportExport::writtenStatus (pdf)));
        EXPECT_EQ (run.opened.size(), c.opened ? 1 : 0);
        if (c.opened)
        {
            EXPECT_EQ (run.opened[0], pdf);
        }
        EXPECT_FALSE (dir.file ("chosen.wav").exists());
    }
}

// A destination under a plain file fails with the reasonless failure text, nothing is opened, and
// the plain file keeps its content.
TEST (ReportExport, ADestinationInsideAFileFailsWithTheStatusText)
{
    test::TempDir dir;
    const auto browser = test::writeFakeBrowser (dir.file ("fake-browser"), test::fakePdfBody());
    ASSERT_TRUE (dir.file ("album").replaceWithText ("a plain file"));
    auto track = test::makeAlbumTrack ("/m/a.wav", "A", -14.0, -1.0, Status::pass);

    ExportRun run;
    run.run (dir.file ("album/report.pdf"), browser, { &track }, dir.file ("exe"));
    EXPECT_EQ (run.completions, 1);
    EXPECT_FALSE (run.ok);
    EXPECT_EQ (run.statuses, juce::StringArray (ReportExport::renderingStatus(), ReportExport::failedStatus()));
    EXPECT_TRUE (run.opened.isEmpty());
    EXPECT_EQ (dir.file ("album").loadFileAsString(), "a plain file");
}

// A render that fails for another reason than the destination says why on the status line.
TEST (ReportExport, AFailedRenderNamesItsReasonOnTheStatusLine)
{
    // Builds the failure text followed by a reason, as the status line shows it.
    const auto failed = [] (const juce::String& reason) {
        return juce::String (juce::CharPointer_UTF8 ("PDF export FAILED \xe2\x80\x94 ")) + reason;
    };
    const struct
    {
        const char* name;
        const char* body; ///< the fake browser's script
        int timeoutMs;
        juce::String status;
    } cases[] = {
        { "the renderer hangs", "exec sleep 60", 300, failed ("the PDF renderer (fake-browser) timed out after 0.3 s") },
        { "the renderer fails", "exit 2", 30000, failed ("fake-browser failed with exit status 2") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        const auto browser = test::writeFakeBrowser (dir.file ("fake-browser"), c.body);
        auto track = test::makeAlbumTrack ("/m/a.wav", "A", -14.0, -1.0, Status::pass);

        ExportRun run;
        run.run (dir.file ("report.pdf"), browser, { &track }, dir.file ("exe"), c.timeoutMs);
        EXPECT_EQ (run.completions, 1);
        EXPECT_FALSE (run.ok);
        EXPECT_EQ (run.statuses, juce::StringArray (ReportExport::renderingStatus(), c.status))
            << run.statuses.joinIntoString (" | ");
        EXPECT_TRUE (run.opened.isEmpty());
    }
}

TEST (ReportExport, ATemplateBesideTheExecutableIsUsed)
{
    test::TempDir dir;
    // The fake browser keeps a copy of the page it was given.
    const auto browser = test::writeFakeBrowser (dir.file ("fake-browser"),
                                                 "for a in \"$@\"; do case \"$a\" in file://*) cp \"${a#file://}\" '" + dir.file ("seen.html").getFullPathName() + "';; esac; done\n" + test::fakePdfBody());
    dir.file ("bin/report_templates").createDirectory();
    dir.file ("bin/report_templates/report.html")
        .replaceWithText ("<html><head></head><body>HOUSE STYLE {{TRACKS}}</body></html>");
    auto track = test::makeAlbumTrack ("/m/a.wav", "A", -14.0, -1.0, Status::pass);

    ExportRun run;
    run.run (dir.file ("r.pdf"), browser, { &track }, dir.file ("bin/kestrova"));
    EXPECT_TRUE (run.ok);
    const auto seen = dir.file ("seen.html").loadFileAsString();
    // The template's own text survives, with the track markup put in place of {{TRACKS}}; the page
    // also carries an @page rule, which the template itself lacks.
    EXPECT_TRUE (seen.contains ("HOUSE STYLE <div class=\"track\">")) << seen.substring (0, 300);
    EXPECT_TRUE (seen.contains ("@page{"));
}

// While files are still on their way a report would leave them out and still look complete:
// the export says why it does not run.
TEST (ReportExport, TheBusyStatusSaysWhatIsStillOnItsWay)
{
    const struct
    {
        int analyzing;
        bool searching;
        const char* status;
    } cases[] = {
        { 0, false, "" },
        { 1, false, "Report NOT written - 1 file(s) still being analyzed; export again when the analysis is done" },
        { 12, true, "Report NOT written - 12 file(s) still being analyzed; export again when the analysis is done" },
        { 0, true, "Report NOT written - still looking for audio files; export again when the analysis is done" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.analyzing) + (c.searching ? " searching" : ""));
        // Empty when nothing is on the way; any file count is named even while searching goes on,
        // and searching alone gives the looking-for-files text.
        EXPECT_EQ (ReportExport::busyStatus (c.analyzing, c.searching), c.status);
    }
}

TEST (ReportExport, TheWrittenStatusNamesTheFilesLeftOut)
{
    const juce::File pdf ("/out/album.pdf");
    // The separator between the listed files: a dot with two spaces on each side.
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    std::vector<HtmlReport::Excluded> five;
    // Each entry's reason ends with the first letter of its name: a.wav gets "reason a".
    for (auto* name : { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav" })
        five.push_back ({ juce::String ("/m/") + name, juce::String ("reason ") + name[0] });

    const struct
    {
        size_t excluded;
        juce::String status;
    } cases[] = {
        { 0, "Report PDF written: /out/album.pdf" },
        { 1, "Report PDF written: /out/album.pdf - 1 file(s) NOT in it: a.wav (reason a)" },
        { 3, "Report PDF written: /out/album.pdf - 3 file(s) NOT in it: a.wav (reason a)" + dot + "b.wav (reason b)" + dot
                 + "c.wav (reason c)" },
        { 5, "Report PDF written: /out/album.pdf - 5 file(s) NOT in it: a.wav (reason a)" + dot + "b.wav (reason b)" + dot
                 + "c.wav (reason c) and 2 more" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.excluded);
        // The first c.excluded entries: 0, 1, 3 or 5 of them.
        const std::vector<HtmlReport::Excluded> excluded (five.begin(), five.begin() + (std::ptrdiff_t) c.excluded);
        // At most three files are named, with their reasons; the rest are counted, so 5 gives
        // three names and "and 2 more".
        EXPECT_EQ (ReportExport::writtenStatus (pdf, excluded), c.status);
    }
}

// What goes into the report: every track, and the files that could not be decoded or are
// missing named with their reasons. A track whose file's latest analysis failed is left out
// too: its record describes audio that the file no longer holds.
TEST (ReportExport, ContentsNameWhatCouldNotBeDecodedOrIsMissing)
{
    // Three tracks; the second shares its path with a decode failure and must be dropped.
    std::vector<TrackRecord> tracks (3);
    tracks[0].file.path = "/m/01 a.wav";
    tracks[1].file.path = "/m/02 b.wav";
    tracks[2].file.path = "/m/04 d.wav";
    const std::vector<intake::Failure> failures = {
        { "/m/03 cut.wav", "\"03 cut.wav\": the audio data ends before the length its header declares" },
        { "/m/02 b.wav", "\"02 b.wav\": has no format chunk" },
    };
    // "/m/03 cut.wav" is both a decode failure and missing, and "/old/05 gone.wav" is both missing
    // and an unread folder; each appears once in the expected list, under its first category.
    const juce::StringArray missing { "/old/05 gone.wav", "/m/03 cut.wav" };
    // The doubled backslash keeps the escape as plain characters in the path.
    const juce::StringArray unreadFiles { "/m/Caf\\xE9.wav" };
    const juce::StringArray unreadFolders { "/m/locked", "/old/05 gone.wav" };

    const auto contents = ReportExport::contents ({ &tracks[0], &tracks[1], &tracks[2] }, failures, missing,
                                                  unreadFiles, unreadFolders);
    ASSERT_EQ (contents.tracks.size(), 2u);
    EXPECT_EQ (contents.tracks[0], &tracks[0]);
    EXPECT_EQ (contents.tracks[1], &tracks[2]);

    juce::StringArray excluded;
    for (const auto& e : contents.excluded)
        excluded.add (e.path + " | " + e.reason);
    // Order: decode failures as given, then missing files, unread files and unread folders; base
    // names appear nowhere, only full paths.
    EXPECT_EQ (excluded, (juce::StringArray {
                             "/m/03 cut.wav | could not be decoded: the audio data ends before the length its header declares",
                             "/m/02 b.wav | could not be decoded: has no format chunk",
                             "/old/05 gone.wav | missing: not found where the session lists it",
                             "/m/Caf\\xE9.wav | could not be read (no permission, or a name that is not UTF-8)",
                             "/m/locked | folder could not be read (no permission, or a name that is not UTF-8): the audio "
                             "files in it are not in this report",
                         }));

    const struct
    {
        const char* analysis;
        const char* reason;
    } reasons[] = {
        { "", "could not be decoded" },
        { "  ", "could not be decoded" },
        { "\"x.wav\": ", "could not be decoded" },
        { "\"x.wav\": truncated", "could not be decoded: truncated" },
        { "no file named first", "could not be decoded: no file named first" },
        { "\"x.wav\" without a colon", "could not be decoded: \"x.wav\" without a colon" },
    };
    for (const auto& r : reasons)
    {
        SCOPED_TRACE (r.analysis);
        // A leading quoted name followed by ": " is dropped; an empty, blank or name-only message
        // leaves the bare reason, and text without that exact prefix is kept whole.
        EXPECT_EQ (ReportExport::notDecodedReason (r.analysis), r.reason);
    }
}

// The export hands the files left out and the profile's rules to the report, and its status
// line names what is not in it.
TEST (ReportExport, AWrittenReportNamesTheFilesLeftOutAndShowsThePlacesALimitNeeds)
{
    test::TempDir dir;
    const auto browser = test::writeFakeBrowser (dir.file ("fake-browser"),
                                                 "for a in \"$@\"; do case \"$a\" in file://*) cp \"${a#file://}\" '" + dir.file ("seen.html").getFullPathName() + "';; esac; done\n" + test::fakePdfBody());
    // A true peak of -0.997 fails a -1 limit but would print as -1.00 at two decimals, so it is
    // shown with three; -3.0 keeps two.
    auto a = test::makeAlbumTrack ("/m/a.wav", "A", -14.0, -0.997, Status::fail);
    auto b = test::makeAlbumTrack ("/m/b.wav", "B", -14.0, -3.0, Status::pass);

    ExportRun run;
    // The excluded name holds &, < and >: the page must escape them, while the status line shows
    // them as they are.
    run.excluded = { { "/m/c & <d>.wav", "could not be decoded: truncated" } };
    // The profile's only rule limits true peak to -1 dBTP; it is parsed from JSON as a profile
    // would be.
    run.rules = SpecProfile::fromVar (juce::JSON::parse (R"({"rules": {"true_peak_dbtp": {"max": -1}}})")).rules;
    run.run (dir.file ("r.pdf"), browser, { &a, &b }, dir.file ("exe"));
    ASSERT_TRUE (run.ok);
    EXPECT_EQ (run.statuses, juce::StringArray (ReportExport::renderingStatus(),
                                                "Report PDF written: " + dir.file ("r.pdf").getFullPathName()
                                                    + " - 1 file(s) NOT in it: c & <d>.wav (could not be decoded: truncated)"));

    const auto seen = dir.file ("seen.html").loadFileAsString();
    EXPECT_TRUE (seen.contains ("<tr><td class=\"t\">c &amp; &lt;d&gt;.wav</td><td class=\"why\">could not be decoded: "
                                "truncated</td></tr>"))
        << seen.substring (0, 300);
    EXPECT_TRUE (seen.contains ("<td>-0.997</td>"));
    EXPECT_TRUE (seen.contains ("<td>-3.00</td>"));
}

TEST (ReportExport, TheSaveDialogAsksBeforeAReportIsReplaced)
{
    const auto flags = ReportExport::saveDialogFlags();
    // Without warnAboutOverwriting the dialog would replace an existing file without asking.
    EXPECT_NE (flags & juce::FileBrowserComponent::warnAboutOverwriting, 0) << "replaced without a question";
    EXPECT_NE (flags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_NE (flags & juce::FileBrowserComponent::canSelectFiles, 0);

    // The dialog asks about the file it returns; when ".pdf" is appended to that name and the
    // PDF exists, nobody was asked about it, and the dialog must open again on the PDF's name.
    test::TempDir dir;
    ASSERT_TRUE (dir.file ("album.pdf").replaceWithText ("an earlier report"));
    ASSERT_TRUE (dir.file ("mix.wav").replaceWithText ("audio"));
    const struct
    {
        const char* chosen;
        bool askAgain;
    } cases[] = {
        { "album", true },      // album.pdf exists
        { "album.pdf", false }, // asked by the dialog itself
        { "album.PDF", false }, // written as named; the dialog asks if it exists
        { "new", false },       // new.pdf does not exist
        { "mix.wav", false },   // mix.wav.pdf does not exist; mix.wav is left alone
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        // Asking again is needed only when appending ".pdf" yields a name other than the one
        // chosen and a file by that name exists; "album" becomes the existing album.pdf.
        EXPECT_EQ (ReportExport::replacesUnconfirmed (dir.file (c.chosen)), c.askAgain);
    }
}

} // namespace
} // namespace kst::ui
