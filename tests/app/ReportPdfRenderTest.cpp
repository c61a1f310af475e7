// The report printed by the real browser, checked as a client would see it: paper size, the
// dark page up to the sheet's edges, nothing running past the right margin, and the top
// margin kept on every page. The pages are saved as PNG beside the test binary.

#include "app/PdfExport.h"
#include "app/ReportExport.h"
#include "ui/Tokens.h"

#include "PdfTestSupport.h"
#include "TempHome.h"
#include "UiTestUtils.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

/** Runs a program from an argument list and returns its standard output. */
juce::String runTool (const juce::StringArray& args)
{
    juce::ChildProcess p;
    if (! p.start (args))
        return {};
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    return out;
}

struct RenderedAlbum
{
    test::TempHome home; // the render records its partial file in the program folder
    test::TempDir dir;
    PdfExport pdfExport;
    juce::File pdf;
    juce::StringArray statuses;
    bool ok = false;
    int completions = 0;
};

/** Prints `tracks` with the browser into "Northern Tide report.pdf" in `out.dir`, for the profile
    "Red Book CD" and the branding of `studioName` and the engineer Ana Ruiz. */
void renderTracks (RenderedAlbum& out, std::vector<const TrackRecord*> tracks, const juce::String& studioName,
                   std::vector<HtmlReport::Excluded> excluded = {})
{
    AppSettings settings;
    settings.studioName = studioName;
    settings.engineerName = "Ana Ruiz";

    ReportExport::Request request;
    request.tracks = std::move (tracks);
    request.excluded = std::move (excluded);
    request.profileName = "Red Book CD";
    request.settings = settings;
    request.destination = out.dir.file ("Northern Tide report.pdf");
    request.setStatus = [&out] (const juce::String& s) { out.statuses.add (s); };
    request.completion = [&out] (bool ok) {
        ++out.completions;
        out.ok = ok;
    };
    request.open = [] (const juce::File&) { return true; };
    request.templateStart = out.dir.file ("exe");
    ASSERT_NE (PdfExport::findBrowser(), juce::File()) << "chromium is needed on the PATH";
    ReportExport::run (out.pdfExport, std::move (request));
    ASSERT_TRUE (test::pumpUntil ([&out] { return out.completions > 0; }, 60000));
    out.pdf = out.dir.file ("Northern Tide report.pdf");
}

/** Three tracks of one album, the second with a 65-character title and the third a lossy file
    that declares no bit depth, printed with the browser. */
void renderAlbum (RenderedAlbum& out, const juce::String& studioName = "Tidewater Mastering")
{
    const juce::String longTitle = "The Lighthouse Keeper's Last Winter Before the Harbour Froze Over";
    ASSERT_EQ (longTitle.length(), 65);
    auto a = test::makeAlbumTrack ("/m/Northern Tide/01 Low Water.wav", "Low Water", -14.1, -1.2, Status::pass);
    auto b = test::makeAlbumTrack ("/m/Northern Tide/02 " + longTitle + ".wav", longTitle, -9.4, 0.31, Status::fail);
    auto c =
        test::makeAlbumTrack ("/m/Northern Tide/03 Harbour Lights.mp3", "Harbour Lights", -12.0, -0.6, Status::warn);
    c.file.container = "MP3";
    c.file.bitDepthDeclared = 0;

    renderTracks (out, { &a, &b, &c }, studioName);
}

TEST (ReportPdfRender, TheRealBrowserWritesALetterPdfThatLooksRight)
{
    RenderedAlbum album;
    renderAlbum (album);
    ASSERT_TRUE (album.ok) << album.statuses.joinIntoString (" | ");
    EXPECT_EQ (album.statuses[1], ReportExport::writtenStatus (album.pdf));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (album.pdf.loadFileAsData (bytes));
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_EQ (text.rfind ("%PDF-", 0), 0u);
    auto end = text.find_last_not_of ("\r\n");
    ASSERT_NE (end, std::string::npos);
    EXPECT_EQ (text.substr (end - 4, 5), "%%EOF");

    const auto info = runTool ({ "pdfinfo", album.pdf.getFullPathName() });
    EXPECT_TRUE (info.contains ("612 x 792 pts")) << info;
    const auto pages = info.fromFirstOccurrenceOf ("Pages:", false, false).trim().getIntValue();
    EXPECT_GE (pages, 2) << "three track sections do not fit one page";

    // One pixel per point.
    const auto prefix = juce::File (KST_UI_TEST_OUTPUT_DIR).getChildFile ("report_pdf_page");
    runTool ({ "pdftoppm", "-r", "72", "-png", album.pdf.getFullPathName(), prefix.getFullPathName() });

    const auto bg = tokens::bg;
    for (int page = 1; page <= pages; ++page)
    {
        SCOPED_TRACE ("page " + juce::String (page));
        auto file = prefix.getSiblingFile (prefix.getFileName() + "-" + juce::String (page) + ".png");
        if (! file.existsAsFile())
            file =
                prefix.getSiblingFile (prefix.getFileName() + "-" + juce::String (page).paddedLeft ('0', 2) + ".png");
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid()) << file.getFullPathName();
        ASSERT_EQ (image.getWidth(), 612);
        ASSERT_EQ (image.getHeight(), 792);

        // The page colour reaches the sheet's edges and fills the margins: top and bottom 28 pt,
        // left and right 24 pt hold nothing but the page colour (a little slack for anti-aliasing).
        int strays = 0;
        juce::String firstStray;
        for (int y = 0; y < 792; ++y)
            for (int x = 0; x < 612; ++x)
            {
                const bool inMargin = y < 27 || y >= 792 - 27 || x < 23 || x >= 612 - 23;
                if (inMargin && test::channelDistance (image.getPixelAt (x, y), bg) > 6)
                {
                    if (strays++ == 0)
                        firstStray = juce::String (x) + "," + juce::String (y);
                }
            }
        EXPECT_EQ (strays, 0) << "first stray pixel in the margin at " << firstStray;

        // Nothing runs past the content box on either side: the body's 40 px (30 pt) padding
        // inside the 24 pt margins leaves the columns from 554 pt on (and before 58 pt) empty.
        int outside = 0;
        for (int y = 0; y < 792; ++y)
            for (int x = 0; x < 612; ++x)
                if ((x < 52 || x >= 560) && test::channelDistance (image.getPixelAt (x, y), bg) > 6)
                    ++outside;
        EXPECT_EQ (outside, 0) << "pixels outside the content box";

        // Every page keeps its top margin: on later pages the first printed row lies at or
        // below 28 pt, never flush against the sheet's edge.
        int firstRow = -1;
        for (int y = 0; y < 792 && firstRow < 0; ++y)
            for (int x = 0; x < 612; ++x)
                if (test::channelDistance (image.getPixelAt (x, y), bg) > 6)
                {
                    firstRow = y;
                    break;
                }
        EXPECT_GE (firstRow, 27);

        // Something is printed inside the margins (the page is not blank).
        int content = 0;
        for (int y = 40; y < 750; y += 4)
            for (int x = 40; x < 570; x += 4)
                content += test::channelDistance (image.getPixelAt (x, y), bg) > 6 ? 1 : 0;
        EXPECT_GT (content, 500);
    }
}

/** The first page as PNG, one pixel per point, saved beside the test binary as `name`.png. */
juce::Image firstPage (const juce::File& pdf, const juce::String& name)
{
    const auto prefix = juce::File (KST_UI_TEST_OUTPUT_DIR).getChildFile (name);
    runTool ({ "pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", "-png", pdf.getFullPathName(),
               prefix.getFullPathName() });
    return juce::ImageFileFormat::loadFrom (prefix.withFileExtension (".png"));
}

TEST (ReportPdfRender, ALongStudioNameStaysInsideTheLetterhead)
{
    // 170 characters, with a letter outside ASCII.
    const auto studio = juce::String::fromUTF8 ("N\xc3\xb8rdlys Lydstudio & Mastering Rooms of the Northern Tide "
                                                "Archipelago Sound Preservation Society, Cutting Room Two, "
                                                "Harbour Street Warehouse, Upper Floor, Door B, Quay 17.");
    ASSERT_EQ (studio.length(), 170);

    RenderedAlbum album;
    renderAlbum (album, studio);
    ASSERT_TRUE (album.ok) << album.statuses.joinIntoString (" | ");

    album.pdf.copyFileTo (juce::File (KST_UI_TEST_OUTPUT_DIR).getChildFile ("report_long_studio_name.pdf"));
    const auto image = firstPage (album.pdf, "report_long_studio_name");
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 612);

    // Nothing runs past the content box (30 pt of body padding inside the 24 pt margins).
    const auto bg = tokens::bg;
    int outside = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < 612; ++x)
            if ((x < 52 || x >= 560) && test::channelDistance (image.getPixelAt (x, y), bg) > 6)
                ++outside;
    EXPECT_EQ (outside, 0) << "pixels outside the content box";

    // "DELIVERY REPORT" and the profile name stay at the letterhead's right, on the paper.
    const auto rightOfLetterhead = runTool ({ "pdftotext", "-f", "1", "-l", "1", "-x", "330", "-y", "0", "-W", "230",
                                              "-H", "140", album.pdf.getFullPathName(), "-" });
    EXPECT_TRUE (rightOfLetterhead.contains ("DELIVERY REPORT")) << rightOfLetterhead;
    EXPECT_TRUE (rightOfLetterhead.contains ("Red Book CD")) << rightOfLetterhead;

    // The name is shown in capitals up to an ellipsis (its letter spacing makes the text tool
    // put blanks between the letters).
    const auto top = runTool ({ "pdftotext", "-f", "1", "-l", "1", "-x", "0", "-y", "0", "-W", "612", "-H", "140",
                                album.pdf.getFullPathName(), "-" })
                         .removeCharacters (" \n");
    EXPECT_TRUE (top.contains (juce::String::fromUTF8 ("BYN\xc3\x98RDLYSLYDSTUDIO&MASTERINGROOMS"))) << top;
    EXPECT_TRUE (top.contains (juce::String::fromUTF8 ("ARCHIPE\xe2\x80\xa6"))) << top;
}

/** A word of a PDF page as the text tool places it, in points from the page's top left. */
struct Word
{
    juce::String text;
    juce::Rectangle<float> box;
};

/** The words of every page, page by page. */
std::vector<std::vector<Word>> wordsByPage (const juce::File& pdf)
{
    const auto xhtml = runTool ({ "pdftotext", "-bbox", pdf.getFullPathName(), "-" });
    std::vector<std::vector<Word>> pages;
    for (auto rest = xhtml.fromFirstOccurrenceOf ("<page ", false, false); rest.isNotEmpty();
         rest = rest.fromFirstOccurrenceOf ("<page ", false, false))
    {
        auto& words = pages.emplace_back();
        const auto page = rest.upToFirstOccurrenceOf ("</page>", false, false);
        for (auto w = page.fromFirstOccurrenceOf ("<word ", false, false); w.isNotEmpty();
             w = w.fromFirstOccurrenceOf ("<word ", false, false))
        {
            const auto attribute = [&w] (const char* name) {
                return w.fromFirstOccurrenceOf (juce::String (name) + "=\"", false, false)
                    .upToFirstOccurrenceOf ("\"", false, false)
                    .getFloatValue();
            };
            const auto x0 = attribute ("xMin"), y0 = attribute ("yMin"), x1 = attribute ("xMax"),
                       y1 = attribute ("yMax");
            const auto text = w.fromFirstOccurrenceOf (">", false, false).upToFirstOccurrenceOf ("</word>", false, false);
            words.push_back ({ text.replace ("&amp;", "&"), { x0, y0, x1 - x0, y1 - y0 } });
        }
    }
    return pages;
}

const Word* firstWord (const std::vector<Word>& words, const juce::String& text)
{
    for (const auto& w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

// Long names must not make the browser shrink a page to fit them: the page keeps its size and
// its text the size it has in a report with ordinary names, and every name stays in its box,
// wrapped when it is too long for one line.
TEST (ReportPdfRender, LongNamesWrapInTheirBoxesAndNoPageIsScaledDown)
{
    // 110 + 110 characters of artist and album; two file names of 200 characters, the second
    // without a blank and without a title tag, so that the summary shows it too.
    const auto artist = juce::String ("The Extraordinarily Long Named Harbour Lights Ensemble and All of Their Friends, "
                                      "from the Northern Tide Coasts");
    const auto albumTitle = juce::String ("Songs from the Lighthouse at the End of the World Recorded Live over Three "
                                          "Long Winters in the Old Harbour Inn");
    ASSERT_EQ (artist.length(), 110);
    ASSERT_EQ (albumTitle.length(), 110);
    const auto longName = [] (const char* first) {
        return (juce::String (first) + juce::String::repeatedString (" Extended Session Take", 9)).substring (0, 196);
    };
    const auto second = longName ("Tidewater"), third = longName ("Undertow").replaceCharacter (' ', '_');

    auto a = test::makeAlbumTrack ("/m/Northern Tide/01 Low Water.wav", "Low Water", -14.1, -1.2, Status::pass);
    auto b = test::makeAlbumTrack ("/m/Northern Tide/" + second + ".wav", second, -9.4, 0.31, Status::warn);
    auto c = test::makeAlbumTrack ("/m/Northern Tide/" + third + ".wav", {}, -12.0, -0.6, Status::warn);
    c.metadata.remove ("info.INAM");
    for (auto* t : { &a, &b, &c })
    {
        t->metadata.set ("info.IART", artist);
        t->metadata.set ("info.IPRD", albumTitle);
    }
    ASSERT_EQ ((second + ".wav").length(), 200);

    RenderedAlbum album;
    renderTracks (album, { &a, &b, &c }, "Tidewater Mastering");
    ASSERT_TRUE (album.ok) << album.statuses.joinIntoString (" | ");
    album.pdf.copyFileTo (juce::File (KST_UI_TEST_OUTPUT_DIR).getChildFile ("report_long_names.pdf"));
    const auto prefix = juce::File (KST_UI_TEST_OUTPUT_DIR).getChildFile ("report_long_names_page");
    runTool ({ "pdftoppm", "-r", "72", "-png", album.pdf.getFullPathName(), prefix.getFullPathName() });

    const auto info = runTool ({ "pdfinfo", album.pdf.getFullPathName() });
    EXPECT_TRUE (info.contains ("612 x 792 pts")) << info;

    const auto pages = wordsByPage (album.pdf);
    ASSERT_GE (pages.size(), 2u);

    // Unscaled, the content box runs from 54 pt (24 pt of margin and 30 pt of body padding) to
    // 558 pt; a track card's content starts 20.25 pt further in (its border and 26 px padding)
    // and ends as far before it. A page shrunk to fit moves all of these to the left.
    constexpr float contentLeft = 54.0f, contentRight = 558.0f, cardInset = 20.25f;
    const auto& first = pages[0];
    const auto* wordmark = firstWord (first, "KESTROVA");
    const auto* report = firstWord (first, "REPORT");
    const auto* generated = firstWord (first, "Generated");
    ASSERT_NE (wordmark, nullptr);
    ASSERT_NE (report, nullptr);
    ASSERT_NE (generated, nullptr);
    EXPECT_NEAR (wordmark->box.getX(), contentLeft, 0.5f) << "page 1 is scaled";
    EXPECT_NEAR (report->box.getRight(), contentRight, 3.0f) << "page 1 is scaled";

    // The title line lies below the letterhead, above the meta line, within the content box.
    int titleWords = 0;
    for (const auto& w : first)
        if (w.box.getY() > report->box.getBottom() + 2.0f && w.box.getBottom() < generated->box.getY())
            ++titleWords;
    EXPECT_GE (titleWords, 35) << "the whole title line is printed between the letterhead and the meta line";

    int heroRows = 0, chips = 0;
    for (size_t p = 0; p < pages.size(); ++p)
    {
        SCOPED_TRACE ("page " + juce::String ((int) p + 1));
        const auto& words = pages[p];
        juce::StringArray outside;
        for (const auto& w : words)
            if (w.box.getX() < contentLeft - 0.5f || w.box.getRight() > contentRight + 0.5f)
                outside.add (w.text + " at " + juce::String (w.box.getX(), 1) + ".." + juce::String (w.box.getRight(), 1));
        EXPECT_TRUE (outside.isEmpty()) << "outside the content box: " << outside.joinIntoString (", ");

        // Every track card's hero row starts at the card's content edge ("LUFS INTEGRATED").
        for (size_t i = 1; i < words.size(); ++i)
            if (words[i].text == "INTEGRATED" && words[i - 1].text == "LUFS")
            {
                ++heroRows;
                EXPECT_NEAR (words[i - 1].box.getX(), contentLeft + cardInset, 1.0f) << "page is scaled";
            }

        // A card's chip (the nearest status word above its file facts, which start with "WAV")
        // ends inside the card, right of every word of the file name beside it.
        for (const auto& facts : words)
        {
            if (facts.text != "WAV")
                continue;
            const Word* chip = nullptr;
            for (const auto& w : words)
                if ((w.text == "REVIEW" || w.text == "PASS") && w.box.getBottom() <= facts.box.getY()
                    && (chip == nullptr || w.box.getY() > chip->box.getY()))
                    chip = &w;
            ASSERT_NE (chip, nullptr);
            ++chips;
            EXPECT_LE (chip->box.getRight(), contentRight - cardInset) << chip->text << " outside its card";
            juce::StringArray overlapping;
            for (const auto& other : words)
                if (&other != chip && other.box.getY() < chip->box.getBottom() && other.box.getBottom() > chip->box.getY()
                    && (other.box.getRight() >= chip->box.getX() || other.box.getX() < contentLeft + cardInset - 0.5f))
                    overlapping.add (other.text);
            EXPECT_TRUE (overlapping.isEmpty()) << "beside the chip but not in the card's name column: "
                                                << overlapping.joinIntoString (" ");
        }
    }
    EXPECT_EQ (heroRows, 3);
    EXPECT_EQ (chips, 3);
}

// The files a report leaves out are named on its first page, where a client looks first, each
// with its reason; a name of 200 characters without a blank stays inside the content box.
TEST (ReportPdfRender, TheFilesLeftOutAreNamedOnTheFirstPage)
{
    const auto longName = juce::String::repeatedString ("Undertow_Extended_Session_Take_", 7).substring (0, 196) + ".wav";
    ASSERT_EQ (longName.length(), 200);
    auto a = test::makeAlbumTrack ("/m/Northern Tide/01 Low Water.wav", "Low Water", -14.1, -1.2, Status::pass);
    auto b = test::makeAlbumTrack ("/m/Northern Tide/02 High Tide.wav", "High Tide", -9.4, -0.6, Status::warn);

    RenderedAlbum album;
    renderTracks (album, { &a, &b }, "Tidewater Mastering",
                  { { "/m/Northern Tide/03 Harbour Lights.wav",
                      "could not be decoded: the audio data ends before the length its header declares" },
                    { "/m/Northern Tide/" + longName, "missing: not found where the session lists it" } });
    ASSERT_TRUE (album.ok) << album.statuses.joinIntoString (" | ");
    album.pdf.copyFileTo (juce::File (KST_UI_TEST_OUTPUT_DIR).getChildFile ("report_files_left_out.pdf"));
    EXPECT_TRUE (firstPage (album.pdf, "report_files_left_out").isValid());

    const auto pages = wordsByPage (album.pdf);
    ASSERT_GE (pages.size(), 1u);
    const auto& first = pages[0];
    juce::StringArray words;
    for (const auto& w : first)
        words.add (w.text);
    const auto text = words.joinIntoString (" ");
    EXPECT_TRUE (text.contains ("NOT IN THIS REPORT")) << text;
    for (auto* word : { "Lights.wav", "decoded:", "declares", "missing:", "lists" })
        EXPECT_TRUE (words.contains (word)) << word << " not on page 1: " << text;
    EXPECT_TRUE (text.removeCharacters (" ").contains (longName)) << text;

    constexpr float contentLeft = 54.0f, contentRight = 558.0f;
    juce::StringArray outside;
    for (const auto& w : first)
        if (w.box.getX() < contentLeft - 0.5f || w.box.getRight() > contentRight + 0.5f)
            outside.add (w.text);
    EXPECT_TRUE (outside.isEmpty()) << "outside the content box: " << outside.joinIntoString (", ");
}

} // namespace
} // namespace kst::ui
