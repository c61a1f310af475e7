/*
 * Turns a session's tracks, the files left out of it and the branding settings into a PDF delivery
 * report, and words the status line around that export. `contents` filters the tracks and builds
 * the list of excluded files, `makeCredits` gathers the title, credits and embedded logo and font,
 * and `run` renders the HTML from the template `findTemplate` locates and then hands it to
 * PdfExport, whose callback sets the status, opens the PDF and reports the outcome.
 * `askForDestination` drives the save dialog, and every chosen name passes through
 * `pdfDestination`, so the dialog's answer, the overwrite check and the written file agree.
 */
#include "app/ReportExport.h"

#include "app/DesktopServices.h"
#include "app/DialogFolder.h"
#include "io/ShippedFiles.h"

#include <KstFonts.h>

#include <set>

namespace kst::ui
{

juce::String ReportExport::logoDataUri (const juce::String& logoPath)
{
    // The settings panel shows the same check's reason for a logo left out.
    if (logoPath.isEmpty() || AppSettings::logoProblem (logoPath).isNotEmpty())
        return {};
    const juce::File file (logoPath);

    juce::MemoryBlock bytes;
    // Read at most one byte past the limit: a file that grew meanwhile is still refused.
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return {};
        // With the 4 MiB limit, a 10 MiB file yields 4 MiB plus one byte, which the size test
        // below refuses without the whole file being loaded; a file of exactly 4 MiB passes.
        in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (maxLogoBytes + 1));
    }
    // Checked again on the bytes that go into the report: the file may have changed meanwhile.
    if (bytes.getSize() == 0 || static_cast<juce::int64> (bytes.getSize()) > maxLogoBytes
        || ! AppSettings::hasLogoSignature (bytes.getData(), bytes.getSize()))
        return {};

    // The type follows only the lowercased extension: ".PNG" gives "image/png", while ".jpg",
    // ".jpeg" and any other extension give "image/jpeg".
    const auto type = file.getFileExtension().toLowerCase() == ".png" ? "image/png" : "image/jpeg";
    return "data:" + juce::String (type) + ";base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}

const juce::String& ReportExport::displayFontDataUri()
{
    // A function-local static is initialised once, on the first call, so every later call returns
    // the same string, and the reference stays valid for the rest of the program.
    static const juce::String uri =
        "data:font/ttf;base64," + juce::Base64::toBase64 (KstFonts::Oswald_ttf, static_cast<size_t> (KstFonts::Oswald_ttfSize));
    return uri;
}

bool ReportExport::isRedbookProfile (const juce::String& profileName)
{
    // Plain substring tests: "Red Book CD" and "REDBOOK 44.1" match, "Red-Book" does not.
    return profileName.containsIgnoreCase ("red book") || profileName.containsIgnoreCase ("redbook");
}

HtmlReport::Credits ReportExport::makeCredits (const juce::String& profileName, const AppSettings& settings)
{
    HtmlReport::Credits credits;
    credits.title = "Kestrova Report - " + profileName;
    // An empty engineer name gives an empty credit rather than a bare "Mastered by ".
    credits.engineerCredit =
        settings.engineerName.isNotEmpty() ? "Mastered by " + settings.engineerName : juce::String();
    credits.brandName = settings.studioName;
    credits.redbook = isRedbookProfile (profileName);
    // The logo file is read again on each call, so a logo replaced between exports is the one
    // embedded.
    credits.logoUri = logoDataUri (settings.logoPath);
    credits.brandFontUri = displayFontDataUri();
    return credits;
}

juce::File ReportExport::findTemplate (const juce::File& start)
{
    // The 8 counts the start's own folder and the seven above it.
    return shipped::findUpward (start, "report_templates/report.html", 8, true);
}

juce::File ReportExport::pdfDestination (const juce::File& chosen)
{
    // An empty file is returned unchanged, so callers can still compare it with juce::File();
    // "Mix.PDF" is kept as is.
    if (chosen == juce::File() || chosen.getFileName().endsWithIgnoreCase (".pdf"))
        return chosen;
    // Appended, not substituted: replacing an "extension" would turn "report v1.2 final" into
    // "report v1.pdf" and overwrite an unrelated file.
    return chosen.getSiblingFile (chosen.getFileName() + ".pdf");
}

juce::File ReportExport::initialFolder (const juce::File& desktop, const juce::File& home)
{
    return desktop.isDirectory() ? desktop : home;
}

juce::File ReportExport::initialDestination()
{
    return dialogfolder::start (initialFolder (juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
                                               juce::File::getSpecialLocation (juce::File::userHomeDirectory)))
        .getChildFile ("kestrova-report.pdf");
}

int ReportExport::saveDialogFlags() noexcept
{
    // warnAboutOverwriting covers only the name the dialog returns, which is why
    // `replacesUnconfirmed` exists.
    return juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
           | juce::FileBrowserComponent::warnAboutOverwriting;
}

bool ReportExport::replacesUnconfirmed (const juce::File& chosen)
{
    const auto pdf = pdfDestination (chosen);
    // Picking "master" while "master.pdf" exists gives true; picking "master.pdf" gives false,
    // because the dialog already asked about that name.
    return pdf != chosen && pdf.exists();
}

void ReportExport::askForDestination (juce::Component& owner, std::unique_ptr<juce::FileChooser>& holder,
                                      const juce::File& initialFile, std::function<void (const juce::File&)> chosen,
                                      bool nativeDialog)
{
    // The chooser must stay alive until its asynchronous callback runs, so it is kept in the
    // caller's holder, replacing any earlier one.
    holder = std::make_unique<juce::FileChooser> ("Save KST report (PDF)", initialFile, "*.pdf", nativeDialog);
    holder->launchAsync (
        saveDialogFlags(), [safe = juce::Component::SafePointer<juce::Component> (&owner), &holder,
                            chosen = std::move (chosen), nativeDialog] (const juce::FileChooser& chooser) {
            const auto result = chooser.getResult();
            // The result is remembered before any check, including the empty result of a cancelled
            // dialog.
            dialogfolder::remember (result);
            if (safe == nullptr || result == juce::File())
                return;
            if (! replacesUnconfirmed (result))
            {
                chosen (pdfDestination (result));
                return;
            }
            // The dialog asked about the name it returned, not about the PDF beside it: ask
            // again on that name. Later, because this chooser is still running its callback.
            juce::MessageManager::callAsync ([safe, &holder, chosen, nativeDialog, pdf = pdfDestination (result)] {
                if (safe != nullptr)
                    askForDestination (*safe, holder, pdf, chosen, nativeDialog);
            });
        });
}

bool ReportExport::openInViewer (const juce::File& pdf)
{
    return openDocument (pdf);
}

juce::String ReportExport::nothingToReportStatus()
{
    return "Nothing to report yet";
}

juce::String ReportExport::renderingStatus()
{
    return juce::String (juce::CharPointer_UTF8 ("Rendering PDF report\xe2\x80\xa6"));
}

juce::String ReportExport::writtenStatus (const juce::File& pdf)
{
    return "Report PDF written: " + pdf.getFullPathName();
}

juce::String ReportExport::writtenStatus (const juce::File& pdf, const std::vector<HtmlReport::Excluded>& excluded)
{
    auto text = writtenStatus (pdf);
    if (excluded.empty())
        return text;

    const auto total = (int) excluded.size();
    juce::StringArray named;
    for (const auto& file : excluded)
        if (named.size() < intake::namedFailuresAtMost)
            named.add (file.path.fromLastOccurrenceOf ("/", false, false) + " (" + file.reason + ")");
    text << " - " << total << " file(s) NOT in it: " << named.joinIntoString (juce::String::fromUTF8 ("  \xc2\xb7  "));
    // With a limit of three, five excluded files give three names followed by " and 2 more".
    if (total > named.size())
        text << " and " << (total - named.size()) << " more";
    return text;
}

juce::String ReportExport::busyStatus (int analyzing, bool searching)
{
    const juce::String again ("; export again when the analysis is done");
    // An analysis in progress is reported before a running search.
    if (analyzing > 0)
        return "Report NOT written - " + juce::String (analyzing) + " file(s) still being analyzed" + again;
    if (searching)
        return "Report NOT written - still looking for audio files" + again;
    return {};
}

juce::String ReportExport::notDecodedReason (const juce::String& analysisReason)
{
    // The analysis names the file first ("\"a.wav\": ..."); the report names it beside the reason.
    auto reason = analysisReason.trim();
    // Example: "\"a.wav\": bad header" finds the closing quote and colon at index 6, so the text
    // from index 8 is trimmed to "bad header"; a reason without that pattern is kept whole.
    if (reason.startsWithChar ('"'))
        if (const auto end = reason.indexOf (1, "\":"); end > 0)
            reason = reason.substring (end + 2).trim();
    return reason.isEmpty() ? juce::String ("could not be decoded") : "could not be decoded: " + reason;
}

juce::String ReportExport::missingReason()
{
    return "missing: not found where the session lists it";
}

juce::String ReportExport::unreadFileReason()
{
    return "could not be read (no permission, or a name that is not UTF-8)";
}

juce::String ReportExport::unreadFolderReason()
{
    return "folder could not be read (no permission, or a name that is not UTF-8): the audio files in it are not in "
           "this report";
}

ReportExport::Contents ReportExport::contents (const std::vector<const TrackRecord*>& tracks,
                                               const std::vector<intake::Failure>& failures,
                                               const juce::StringArray& missing, const juce::StringArray& unreadFiles,
                                               const juce::StringArray& unreadFolders)
{
    Contents contents;
    // One set spans all four lists, so a path that both failed and is missing keeps only its
    // decode reason; the earliest list wins.
    std::set<juce::String> listed;
    for (const auto& failure : failures)
        if (listed.insert (failure.path).second)
            contents.excluded.push_back ({ failure.path, notDecodedReason (failure.reason) });
    for (const auto& path : missing)
        if (listed.insert (path).second)
            contents.excluded.push_back ({ path, missingReason() });
    // What the searches for audio files could not read is as much a part of the album as a
    // file that could not be decoded.
    for (const auto& path : unreadFiles)
        if (listed.insert (path).second)
            contents.excluded.push_back ({ path, unreadFileReason() });
    for (const auto& path : unreadFolders)
        if (listed.insert (path).second)
            contents.excluded.push_back ({ path, unreadFolderReason() });

    // A track is kept, in its given order, only when its path appears in none of the excluded
    // lists; null pointers are skipped.
    for (const auto* track : tracks)
        if (track != nullptr && listed.count (track->file.path) == 0)
            contents.tracks.push_back (track);
    return contents;
}

juce::String ReportExport::failedStatus()
{
    return failedStatus ("check the destination is writable");
}

juce::String ReportExport::failedStatus (const juce::String& reason)
{
    // The one-argument overload above passes a non-empty reason, so this fallback never recurses
    // again.
    if (reason.isEmpty())
        return failedStatus();
    return juce::String (juce::CharPointer_UTF8 ("PDF export FAILED \xe2\x80\x94 ")) + reason;
}

void ReportExport::run (PdfExport& pdfExport, Request request)
{
    // The credits and the HTML are built synchronously, so the track records are read only before
    // `run` returns.
    const auto credits = makeCredits (request.profileName, request.settings);
    const auto html = HtmlReport::render (request.tracks, credits, findTemplate (request.templateStart),
                                          request.excluded, request.rules);
    const auto pdf = pdfDestination (request.destination);

    if (request.setStatus)
        request.setStatus (renderingStatus());

    pdfExport.renderHtmlToPdf (
        html, pdf,
        [pdf, excluded = request.excluded, setStatus = request.setStatus, open = request.open,
         completion = request.completion] (const PdfExport::Result& result) {
            const bool ok = result.ok;
            if (setStatus)
                setStatus (ok ? writtenStatus (pdf, excluded) : failedStatus (result.failure));
            // Opening is skipped when KESTROVA_SELFTEST is non-empty, when the render failed, or
            // when `open` is empty.
            if (ok && juce::SystemStats::getEnvironmentVariable ("KESTROVA_SELFTEST", {}).isEmpty() && open)
                open (pdf);
            if (completion)
                completion (ok);
        },
        request.renderer);
}

} // namespace kst::ui
