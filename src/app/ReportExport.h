#pragma once

#include "app/IntakeRules.h"
#include "app/PdfExport.h"
#include "report/HtmlReport.h"
#include "ui/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kst::ui
{

/** The delivery-report export: from the session's tracks, the active profile's name and the
    branding settings to a PDF on disk, with the status texts the main window shows. The main
    component's export operations call `run`; the pieces it is made of are public so that each
    decision can be checked on its own. Message thread only. */
class ReportExport
{
public:
    ReportExport() = delete;

    /** The largest logo embedded in a report, in bytes (4 MiB). */
    static constexpr juce::int64 maxLogoBytes = AppSettings::maxLogoBytes;

    /** The studio logo as "data:<type>;base64,<bytes>", or empty when `logoPath` is empty or
        AppSettings::logoProblem names a reason: not an absolute path of an existing regular
        file, unreadable, empty, larger than `maxLogoBytes`, or not a PNG or JPEG image by its
        content (a browser would print a broken-image icon). The type is "image/png" for a ".png"
        extension in any case, "image/jpeg" for every other. */
    static juce::String logoDataUri (const juce::String& logoPath);

    /** "data:font/ttf;base64," and the display font's bytes; built on the first call, then kept. */
    static const juce::String& displayFontDataUri();

    /** True when the profile name holds "red book" or "redbook", ignoring case. */
    static bool isRedbookProfile (const juce::String& profileName);

    /** The report credits for a profile and the branding settings (the logo read from its file). */
    static HtmlReport::Credits makeCredits (const juce::String& profileName, const AppSettings& settings);

    /** "report_templates/report.html" in the folder of `start` or one of the seven folders above
        it, the nearest first; copies in folders anyone can write to are passed over. The empty
        file (the built-in template) when there is none. */
    static juce::File findTemplate (const juce::File& start);

    /** The file written for a chosen destination: the chosen file when its name ends in ".pdf"
        in any case, else the chosen name with ".pdf" appended ("report v1.2 final" gives
        "report v1.2 final.pdf"). A name is never cut. */
    static juce::File pdfDestination (const juce::File& chosen);

    /** The folder the save dialog starts in: `desktop` when it is an existing folder (it often
        is not on Linux), else `home`. */
    static juce::File initialFolder (const juce::File& desktop, const juce::File& home);

    /** The save dialog's first choice: "kestrova-report.pdf" in the folder the window's last
        file dialog was left in (dialogfolder::start), else in `initialFolder` of the user's
        desktop folder (the XDG one) and home folder. */
    static juce::File initialDestination();

    /** The save dialog's flags: a save dialog for files that asks before an existing file is
        replaced. */
    static int saveDialogFlags() noexcept;

    /** True when the PDF written for `chosen` is another file than the one the dialog returned
        and already exists, so that its replacement has not been confirmed. */
    static bool replacesUnconfirmed (const juce::File& chosen);

    /** Opens the save dialog asynchronously in `holder` (which `owner` owns), starting at
        `initialFile`; `chosen` receives the PDF destination (see `pdfDestination`). A cancelled
        dialog calls nothing. When the dialog's answer would replace an existing PDF that it did
        not ask about (a name that gets ".pdf" appended), the dialog opens again on that PDF's
        name so that the replacement is asked. `nativeDialog` false uses the framework's own
        dialog (tests). */
    static void askForDestination (juce::Component& owner, std::unique_ptr<juce::FileChooser>& holder,
                                   const juce::File& initialFile, std::function<void (const juce::File&)> chosen,
                                   bool nativeDialog = true);

    /** Opens `pdf` in the desktop's default viewer (xdg-open, started from an argument list). */
    static bool openInViewer (const juce::File& pdf);

    static juce::String nothingToReportStatus();               ///< "Nothing to report yet"
    static juce::String renderingStatus();                     ///< "Rendering PDF report…"
    static juce::String writtenStatus (const juce::File& pdf); ///< "Report PDF written: <path>"

    /** "Report PDF written: <path>", and when files were left out " - <n> file(s) NOT in it: "
        and the first three as "<file name> (<reason>)" joined by "  ·  ", then " and <n> more". */
    static juce::String writtenStatus (const juce::File& pdf, const std::vector<HtmlReport::Excluded>& excluded);

    /** Why no report may be written now, or empty when one may: while files are still being
        analyzed (`analyzing` of them) or looked for (`searching`), a report would leave them out
        and still look complete. "Report NOT written - <n> file(s) still being analyzed; export
        again when the analysis is done", or "Report NOT written - still looking for audio
        files; ..." while only a search runs. */
    static juce::String busyStatus (int analyzing, bool searching);

    /** The reason a report gives for a file whose analysis failed: "could not be decoded: " and
        the analysis's reason without the quoted file name it may begin with ("could not be
        decoded" alone without a reason). */
    static juce::String notDecodedReason (const juce::String& analysisReason);

    /** The reason a report gives for a session file that is not where the session lists it. */
    static juce::String missingReason(); ///< "missing: not found where the session lists it"

    /** The reasons a report gives for a file, and for a folder, that a search for audio files
        could not read: "could not be read (no permission, or a name that is not UTF-8)", and
        "folder could not be read (...): the audio files in it are not in this report". */
    static juce::String unreadFileReason();
    static juce::String unreadFolderReason();

    /** What a report of the session holds. */
    struct Contents
    {
        std::vector<const TrackRecord*> tracks;     ///< session order
        std::vector<HtmlReport::Excluded> excluded; ///< the files left out, each with its reason
    };

    /** The report's contents: every track of the session, except one whose file's latest
        analysis failed (its record describes audio the file no longer holds); left out, each
        once, the files whose analysis failed (in the order given), the missing files, and the
        files and then the folders that the searches for audio files could not read. The records
        `tracks` points to must outlive the result. */
    static Contents contents (const std::vector<const TrackRecord*>& tracks, const std::vector<intake::Failure>& failures,
                              const juce::StringArray& missing, const juce::StringArray& unreadFiles = {},
                              const juce::StringArray& unreadFolders = {});
    static juce::String failedStatus(); ///< "PDF export FAILED — check the destination is writable"
    /** "PDF export FAILED — " and why (PdfExport::Result::failure); `failedStatus()` when that
        is empty. */
    static juce::String failedStatus (const juce::String& reason);

    /** One export. */
    struct Request
    {
        std::vector<const TrackRecord*> tracks;              ///< session order; read before `run` returns
        std::vector<HtmlReport::Excluded> excluded;          ///< the session's files not in the report
        juce::String profileName;                            ///< the active profile's name
        std::vector<SpecRule> rules;                         ///< the active profile's rules
        AppSettings settings;                                ///< the branding settings
        juce::File destination;                              ///< as chosen; written with ".pdf"
        std::function<void (const juce::String&)> setStatus; ///< the status line
        std::function<void (bool)> completion;               ///< the caller's completion, may be empty
        /** Where the template search starts: the running executable unless set. */
        juce::File templateStart = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        /** Opens a written PDF; `openInViewer` unless replaced. Not called when the environment
            variable KESTROVA_SELFTEST is set to a non-empty value. */
        std::function<bool (const juce::File&)> open = &ReportExport::openInViewer;
        PdfExport::Options renderer; ///< browser and time-out of the PDF render
    };

    /** Renders the report HTML at once, sets the status "Rendering PDF report…" and starts the
        PDF render on `pdfExport`, which owns it; returns at once. When the render ends (on the message
        thread) the status reads the written path and the files left out (writtenStatus) or the
        failure with its reason (a renderer that timed out says so), a written PDF is opened
        (see `open`), and then the completion is called with the outcome. A render that
        `pdfExport` stops because it is destroyed completes nothing. */
    static void run (PdfExport& pdfExport, Request request);
};

} // namespace kst::ui
