#pragma once

#include "app/IntakeBook.h"
#include "app/LastSession.h"
#include "app/RelinkScanner.h"
#include "app/SessionRules.h"
#include "model/SessionModel.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kst::ui
{

/** The session on disk: the autosaved last-session file, opening session files, the restore at
    start and the relink of files that were missing when a session was opened. It owns the
    missing paths, where the opened session's paths stood, the last-session file's keeping and
    the relink search.

    It reads the session model and the intake's bookkeeping, and reaches the rest of the window
    through the callbacks below, which the owner sets once after construction; an empty one
    does nothing (the profile ones then give an empty id and the text unchanged).

    Message thread only. */
class SessionWorkflow
{
public:
    /** `lastSession` is the file this instance keeps (see LastSession, whose lock is taken
        here in keep mode). */
    SessionWorkflow (SessionModel& model,
                     IntakeBook& intakeBook,
                     const juce::File& lastSession = lastSessionFile(),
                     LastSession::Mode mode = LastSession::modeFromEnvironment());

    /** "last-session.kestsession" in the program folder. Only a name: the folder is made when
        the file is kept, and a failure to make it is reported then. */
    static juce::File lastSessionFile();

    //==============================================================================
    // What the window gives and is told.

    /** A status line for the window (the warnings are the window's to add). */
    std::function<void (const juce::String&)> onStatus;

    /** The last-session file's warning (statusWarning) may have changed. */
    std::function<void()> onWarningChanged;

    /** The File menu's items changed (the missing count, the restore command). */
    std::function<void()> onMenuChanged;

    /** A session is opened over tracks, queued files or running searches: the window empties
        itself (playback, selection, compare and preview released, jobs cancelled without
        waiting, late results dropped, the intake closed, the model cleared). */
    std::function<void()> onEmptyWindow;

    /** The files whose analysis failed (FileWatch), in the order they failed: the session file
        keeps them. None while unset. */
    std::function<juce::StringArray()> failedPaths;

    /** Hands paths to the intake, which queues them, autosaves and reports "Analyzing ...". */
    std::function<void (const juce::StringArray&)> onAddFiles;

    /** Selects the session's profile by id, as the profile box does. */
    std::function<void (const juce::String&)> selectProfile;

    /** The profile id a session is saved with. */
    std::function<juce::String()> profileIdToSave;

    /** `text` followed by the notes about the profiles that the status line keeps. */
    std::function<juce::String (const juce::String&)> withProfileNotes;

    /** True once the intake was given paths (the start-up restore then does nothing). */
    std::function<bool()> wasIntakeUsed;

    /** The session table header's geometry, printed at start when KESTROVA_DUMP_HEADER has a
        value. */
    std::function<juce::String()> headerDump;

    /** Asks the engineer for a folder with a dialog titled `title`; `chosen` gets the result
        (an empty File when the dialog was dismissed) on the message thread, unless the window
        went meanwhile. */
    std::function<void (const juce::String& title, std::function<void (const juce::File&)> chosen)> chooseFolder;

    //==============================================================================
    // The last-session file.

    /** The session was shown or changed (an action of the engineer): writes it now (the
        profile id to save; the tracks' paths in session order, then the queued and the failed
        paths, with the missing paths where they stood) to the last-session file through a
        temporary file and a rename. An empty list deletes the file, unless the file is known
        not to be a session. Nothing is written or deleted while another instance keeps the
        last session, or while KESTROVA_SELFTEST has a value. A failure is said in the status
        line. */
    void autosaveSession();

    /** The same while analyses stream in: at most one write every few seconds (one that
        waits runs by itself when its time is up, or at shut-down). */
    void autosaveSessionSoon();

    /** Writes or removes the last-session file now, as far as this run may (see LastSession);
        the quit calls it so that files still queued are saved as such. */
    void writeLastSession();

    /** The last-session file's warning for the status line; empty when all is well. */
    juce::String statusWarning() const { return lastSession.warning(); }

    /** True while a throttled save waits for its time. */
    bool isSaveWaiting() const noexcept { return lastSession.isSaveWaiting(); }

    //==============================================================================
    // Opening.

    /** Opens a session file: the window is emptied (onEmptyWindow) when it holds tracks,
        queued files or running searches, a relink still running is dropped, the session's
        profile selected, its present files handed to the intake (each path once) and the
        others kept as missing. Nothing queued autosaves when the window was emptied or the
        missing list changed. A file that is not a session (unreadable, over 16 MiB, not
        session JSON) only sets "Not a Kestrova session: <name>". */
    void openSessionFrom (const juce::File& file);

    /** At start: prints the header geometry when KESTROVA_DUMP_HEADER has a value, then opens
        the last session when the window is still empty and nothing was handed to the intake
        (paths on the command line, even ones that gave nothing to analyse, win), unless
        another instance keeps the last session. */
    void restoreLastSessionIfEmpty();

    //==============================================================================
    // Relinking.

    /** Asks for a folder in which to look for the missing files (nothing when none is missing). */
    void scanForMissingFiles();

    /** The relink of a chosen folder: the folder tree is searched once, on a thread of its own
        (a new search replaces a running one); the found files take their missing files' places
        and go to the intake, and the status line reports the outcome. Nothing when none is
        missing or `folder` is not a folder. */
    void relinkMissingFrom (const juce::File& folder);

    /** True while a relink search runs. */
    bool isRelinking() const noexcept { return relinkScanner != nullptr; }

    /** Paths of the opened session that were not found. */
    const juce::StringArray& getMissingFiles() const noexcept { return missingFiles; }

    /** The walk of a relink's folder (empty: relink::indexFolder; tests give one of their own). */
    RelinkScanner::FolderIndexer folderIndexer;

private:
    void finishRelink (const relink::Result& result);
    void status (const juce::String& text);
    juce::String withNotes (const juce::String& text) const;

    SessionModel& model;
    IntakeBook& intakeBook;
    juce::StringArray missingFiles;
    sessionrules::SessionPlaces sessionPlaces; ///< where the opened session's paths stood
    std::unique_ptr<RelinkScanner> relinkScanner;
    LastSession lastSession;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionWorkflow)
};

} // namespace kst::ui
