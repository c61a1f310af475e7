#pragma once

#include "app/FileWatch.h"
#include "app/IntakeRules.h"
#include "app/PdfExport.h"
#include "model/SessionModel.h"
#include "ui/AppSettings.h"
#include "ui/SettingsPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kst::ui
{

/** The delivery-report export of the window: the save dialog, the refusals, and the export of
    the session's tracks with the files left out of it, the active profile and the branding
    settings (the contents and the render steps are ReportExport's). It owns the PDF renders:
    destroying it stops every render still running (browsers killed, partial files gone)
    without completing it.

    What it needs of the rest of the window it asks through callbacks at each export: the
    files changed since their analysis, and the files still on their way or left out. Message
    thread only; no window needed (the save dialog's owner may be any component). */
class ReportWorkflow
{
public:
    /** The session's files that are not (yet) tracks of it, as the window knows them now. */
    struct Outstanding
    {
        int analysing = 0;                     ///< files queued whose analysis has not ended
        bool searching = false;                ///< paths still being searched for audio files
        std::vector<intake::Failure> failures; ///< files whose latest analysis failed, in queue order
        juce::StringArray missing;             ///< session files not found where it lists them
        juce::StringArray unreadFiles;         ///< files the searches for audio could not read
        juce::StringArray unreadFolders;       ///< folders they could not read
    };

    /** `model` gives the tracks and the active profile, `settings` the branding, which
        `settingsPanel` (built on the same record) reads again from its file before an export.
        The save dialog opens in `fileChooser` (the window's one chooser, shared with its other
        dialogs) over `dialogOwner`. Every reference must outlive this object. */
    ReportWorkflow (SessionModel& model, const AppSettings& settings, SettingsPanel& settingsPanel,
                    juce::Component& dialogOwner, std::unique_ptr<juce::FileChooser>& fileChooser);

    /** Asked at each export: looks at every file of the session now and queues those changed
        since their analysis (replaced, rewritten or touched) for analysis again; returns their
        file names, and those of the files gone since (moved, renamed or deleted). Unset: none. */
    std::function<StaleFiles()> findChangedFiles;

    /** Asked at each export, after findChangedFiles: what is still on its way or left out. */
    std::function<Outstanding()> outstanding;

    /** Shows the save dialog at `initial` and hands the chosen file to `chosen` (nothing when it
        is cancelled). Unset: ReportExport::askForDestination in the window's file chooser. */
    std::function<void (const juce::File& initial, std::function<void (const juce::File&)> chosen)> chooseDestination;

    /** The status line: a refusal, the render's progress and its outcome. */
    std::function<void (const juce::String&)> onStatus;

    /** The interactive export. When files changed since their analysis (they are analysed
        again; see findChangedFiles) it waits for those analyses and then goes on by itself
        (analysisSettled), and the status line says so meanwhile; refused with the reason when
        files are missing since their analysis, or while files are still being analyzed or
        looked for (ReportExport::busyStatus); "Nothing to report yet" with no tracks;
        otherwise a save dialog (default "kestrova-report.pdf" on the desktop, else in the home
        folder; it asks before a report is replaced) whose chosen file goes to exportReportTo. */
    void exportReport();

    /** Renders every track, in session order, into the delivery report PDF at `file` (".pdf"
        appended unless its name ends in it); the files that could not be decoded and the
        missing ones are named in it and in the status line (ReportExport::contents). The
        branding is read again from the settings file first. Refused, with the reason on the
        status line and `completion` given false, when files are missing since their analysis or
        while files are still being analyzed or looked for; when files changed since their
        analysis it waits for their new analyses like exportReport, then goes on. A
        session without tracks is not refused here (the self-test renders it). Returns at once;
        the status line follows the render, a written PDF is opened in the desktop's viewer
        unless KESTROVA_SELFTEST is set, and `completion` (may be empty) runs once on the
        message thread with whether the PDF was written. */
    void exportReportTo (const juce::File& file, std::function<void (bool)> completion = {});

    /** The window handed over a batch of analyses: an export waiting for the new analyses of
        changed files goes on once none is changed or on its way any more (the save dialog, or
        the render), or keeps waiting and says so again; a file found missing meanwhile refuses
        it. Nothing while no export waits. */
    void analysisSettled();

    /** An export waiting for analyses is given up (another session was opened): its completion
        is given false. */
    void cancelWaiting();

    /** Whether an export waits for the new analyses of changed files. */
    bool isWaiting() const noexcept { return waiting != nullptr; }

    /** The studio logo of the branding settings as a data URI, or empty (see ReportExport). */
    juce::String logoDataUri() const;

    /** Renders started and not yet completed. */
    int runningRenders() const noexcept { return pdfExport.runningRenders(); }

private:
    /** One export asked for: the interactive one (the save dialog next) or one to `file`. */
    struct Request
    {
        bool interactive = false;
        juce::File file;
        std::function<void (bool)> completion;
    };

    /** Goes on with `request` now, waits for the new analyses of changed files (also for the
        files still on their way when `resumed`, the export having waited already), or refuses. */
    void startOrWait (Request request, bool resumed);
    /** The refusal of `request`: said, and its completion given false. */
    void refuse (Request& request, const juce::String& reason);
    /** Writes the report of the session to `file` now. */
    void render (const juce::File& file, std::function<void (bool)> completion, const Outstanding& left);
    void setStatus (const juce::String& text);

    std::unique_ptr<Request> waiting; ///< the export that waits for new analyses

    SessionModel& model;
    const AppSettings& settings;
    SettingsPanel& settingsPanel;
    juce::Component& dialogOwner;
    std::unique_ptr<juce::FileChooser>& fileChooser;
    PdfExport pdfExport; ///< the report renders; stopped (browsers killed, partial files gone) with this object

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReportWorkflow)
};

} // namespace kst::ui
