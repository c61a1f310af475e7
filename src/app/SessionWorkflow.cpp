// The session on disk: the autosaved last-session file, opening session files, the restore at
// start and relinking files that were missing when a session was opened.

#include "app/SessionWorkflow.h"

#include "app/IntakeRules.h"
#include "app/SessionFileIO.h"
#include "io/ProgramFolders.h"

#include <cstdio>

namespace kst::ui
{

namespace
{
template <typename Callback, typename... Args>
void call (const Callback& callback, Args&&... args)
{
    if (callback != nullptr)
        callback (std::forward<Args> (args)...);
}
} // namespace

SessionWorkflow::SessionWorkflow (SessionModel& modelToUse, IntakeBook& intakeBookToUse, const juce::File& lastSessionToKeep,
                                  LastSession::Mode mode)
    : model (modelToUse),
      intakeBook (intakeBookToUse),
      lastSession (lastSessionToKeep, mode, [this] { writeLastSession(); })
{
}

juce::File SessionWorkflow::lastSessionFile()
{
    // Only a name: LastSession makes the folder when it keeps the file, and reports a failure.
    return folders::program().getChildFile ("last-session.kestsession");
}

void SessionWorkflow::status (const juce::String& text)
{
    call (onStatus, text);
}

juce::String SessionWorkflow::withNotes (const juce::String& text) const
{
    return withProfileNotes != nullptr ? withProfileNotes (text) : text;
}

void SessionWorkflow::autosaveSession()
{
    lastSession.markShown();
    writeLastSession();
}

void SessionWorkflow::autosaveSessionSoon()
{
    lastSession.markShown();
    lastSession.saveSoon();
}

void SessionWorkflow::writeLastSession()
{
    if (lastSession.maySave())
    {
        juce::StringArray trackPaths;
        trackPaths.ensureStorageAllocated (static_cast<int> (model.tracks.size()));
        for (const auto& track : model.tracks)
            trackPaths.add (track.file.path);

        const auto profileId = profileIdToSave != nullptr ? profileIdToSave() : juce::String();
        const auto session = sessionrules::buildSessionFile (profileId, trackPaths, intakeBook.inFlightInQueueOrder(),
                                                             failedPaths != nullptr ? failedPaths() : juce::StringArray(), missingFiles, &sessionPlaces);

        // A failure leaves the previous file as it was, and the status line says so until a
        // later autosave succeeds: the next start would otherwise restore an older session
        // unannounced.
        if (lastSession.save (session))
            call (onWarningChanged);
    }

    call (onMenuChanged);
}

void SessionWorkflow::openSessionFrom (const juce::File& file)
{
    const bool isLastSession = file == lastSession.getFile();

    SessionFile session;
    if (! sessionio::read (file, session))
    {
        if (isLastSession)
            lastSession.markUnreadable();
        status (sessionrules::notASession (file.getFileName()));
        return;
    }

    if (isLastSession)
        lastSession.markReadable();
    lastSession.markShown();

    // A relink still walking a folder was for the previous session's missing files.
    relinkScanner.reset();

    const bool emptied = ! model.tracks.empty() || intakeBook.queuedCount() > 0 || intakeBook.isSearching();
    if (emptied)
        call (onEmptyWindow);

    call (selectProfile, session.profile);

    const auto previousMissing = missingFiles;
    // A path the session repeats is one file: listed, queued and counted as missing once.
    const auto paths = intake::firstOfEach (session.files);
    const auto split = sessionrules::splitByPresence (paths, intake::isRegularFile);
    missingFiles = split.missing;
    sessionPlaces.reset (paths);
    call (onMenuChanged);

    const auto queuedBefore = intakeBook.queuedCount();
    if (! split.toAdd.isEmpty())
        call (onAddFiles, split.toAdd); // queues, autosaves and reports "Analyzing ..."
    const auto queued = intakeBook.queuedCount() - queuedBefore;

    // Nothing queued means no autosave by the intake: the last-session file would otherwise
    // still name the session that was just closed, or miss the new missing list.
    if (queued == 0 && (emptied || missingFiles != previousMissing))
        autosaveSession();

    if (const auto text = sessionrules::afterOpen (missingFiles.size(), queued); text.isNotEmpty())
        status (withNotes (text));
}

void SessionWorkflow::restoreLastSessionIfEmpty()
{
    if (headerDump != nullptr && juce::SystemStats::getEnvironmentVariable ("KESTROVA_DUMP_HEADER", {}).isNotEmpty())
    {
        std::fputs (headerDump().toRawUTF8(), stdout);
        std::fflush (stdout);
    }

    // Paths given at start (the command line) win, also when they gave nothing to analyse: a
    // session they named that did not open keeps its "Not a Kestrova session" line. The last
    // session of another instance is that instance's.
    const bool intakeUsed = wasIntakeUsed != nullptr && wasIntakeUsed();
    if (! model.tracks.empty() || intakeBook.queuedCount() != 0 || intakeUsed || lastSession.isKeptElsewhere())
        return;

    const auto& file = lastSession.getFile();
    if (! file.existsAsFile())
        return;

    openSessionFrom (file);

    if (intakeBook.queuedCount() > 0)
        status (withNotes (sessionrules::restored (intakeBook.queuedCount())));
}

void SessionWorkflow::scanForMissingFiles()
{
    if (missingFiles.isEmpty() || chooseFolder == nullptr)
        return;

    chooseFolder ("Choose a folder to scan for the missing files", [this] (const juce::File& folder) {
        if (folder != juce::File() && folder.isDirectory())
            relinkMissingFrom (folder);
    });
}

void SessionWorkflow::relinkMissingFrom (const juce::File& folder)
{
    if (missingFiles.isEmpty() || ! folder.isDirectory())
        return;

    // The walk runs on a thread of its own; a new scan replaces (and stops) a running one. The
    // scanner is this object's, and its result is never delivered once it has gone.
    relinkScanner.reset();
    relinkScanner = RelinkScanner::start (
        folder, missingFiles, [this] (const relink::Result& result) { finishRelink (result); }, 0, folderIndexer);
    status (relinkScanner != nullptr ? sessionrules::scanning (folder.getFileName(), missingFiles.size())
                                     : sessionrules::scanNotStarted (folder.getFileName()));
}

void SessionWorkflow::finishRelink (const relink::Result& result)
{
    relinkScanner.reset();

    missingFiles = result.stillMissing;
    call (onMenuChanged);

    if (! result.relinked.isEmpty())
    {
        // Each found file takes its missing file's place in the running order: the arrival
        // numbers make room for it there, and the intake queues it under the reserved number.
        for (int i = 0; i < result.relinked.size(); ++i)
            sessionPlaces.relinked (result.relinkedFrom[i], result.relinked[i]);
        const auto& arrival = intakeBook.arrivalNumbers();
        int next = 0;
        const auto numbers = sessionPlaces.arrivalsAfterRelink ({ arrival.begin(), arrival.end() }, result.relinkedFrom,
                                                                result.relinked, next);
        intakeBook.renumberArrivals (numbers, result.relinked, next);

        call (onAddFiles, result.relinked); // queues the new paths and autosaves
    }

    status (sessionrules::relinked (result.relinked.size(), result.stillMissing.size()));
}

} // namespace kst::ui
