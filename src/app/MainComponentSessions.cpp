// The session on disk: the autosaved last-session file, opening session files, the restore at
// start and relinking files that were missing when a session was opened.

#include "app/MainComponent.h"

#include "app/IntakeRules.h"
#include "app/SessionFileIO.h"
#include "app/SessionRules.h"
#include "io/ProgramFolders.h"

#include <algorithm>
#include <cstdio>

namespace kst::ui
{

juce::File MainComponent::lastSessionFile()
{
    // Only a name: LastSession makes the folder when it keeps the file, and reports a failure.
    return folders::program().getChildFile ("last-session.kestsession");
}

juce::StringArray MainComponent::inFlightPathsInQueueOrder() const
{
    return intake.getBook().inFlightInQueueOrder();
}

void MainComponent::autosaveSession()
{
    lastSession.markShown();
    writeLastSession();
}

void MainComponent::autosaveSessionSoon()
{
    lastSession.markShown();
    lastSession.saveSoon();
}

void MainComponent::writeLastSession()
{
    if (lastSession.maySave())
    {
        juce::StringArray trackPaths;
        trackPaths.ensureStorageAllocated (static_cast<int> (model.tracks.size()));
        for (const auto& track : model.tracks)
            trackPaths.add (track.file.path);

        const auto session = sessionrules::buildSessionFile (sessionProfileId(), trackPaths, inFlightPathsInQueueOrder(),
                                                             intake.getBook().failedPaths(), missingFiles, &sessionPlaces);

        // A failure leaves the previous file as it was, and the status line says so until a
        // later autosave succeeds: the next start would otherwise restore an older session
        // unannounced.
        if (lastSession.save (session))
            refreshStatusWarnings();
    }

    menuModel.menuItemsChanged();
}

void MainComponent::emptyForSessionOpen()
{
    releasePlaybackAndSelection();

    // Not waited for: a job stuck in a read must not hold the window up. A withdrawn job that
    // ends later reports nothing.
    scheduler.cancelAll (0);

    juce::StringArray trackPaths;
    for (const auto& track : model.tracks)
        trackPaths.add (track.file.path);
    intake.closeSession (trackPaths); // the reports still waiting go; the searches end

    model.clear();

    table.deselectAllRows();
    table.refresh();
    if (albumPanel.isVisible())
        albumPanel.refresh (-1);
    showSessionView (false);
}

void MainComponent::openSessionFrom (const juce::File& file)
{
    const bool isLastSession = file == lastSessionFile();

    SessionFile session;
    if (! sessionio::read (file, session))
    {
        if (isLastSession)
            lastSession.markUnreadable();
        setStatus (sessionrules::notASession (file.getFileName()));
        return;
    }

    if (isLastSession)
        lastSession.markReadable();
    lastSession.markShown();

    // A relink still walking a folder was for the previous session's missing files.
    relinkScanner.reset();

    const bool emptied = ! model.tracks.empty() || intake.queuedCount() > 0 || intake.isSearching();
    if (emptied)
        emptyForSessionOpen();

    selectSessionProfile (session.profile);

    const auto previousMissing = missingFiles;
    // A path the session repeats is one file: listed, queued and counted as missing once.
    const auto paths = intake::firstOfEach (session.files);
    const auto split = sessionrules::splitByPresence (paths, intake::isRegularFile);
    missingFiles = split.missing;
    sessionPlaces.reset (paths);
    menuModel.menuItemsChanged();

    const auto queuedBefore = intake.queuedCount();
    if (! split.toAdd.isEmpty())
        addFiles (split.toAdd); // queues, autosaves and reports "Analyzing ..."
    const auto queued = intake.queuedCount() - queuedBefore;

    // Nothing queued means no autosave by the intake: the last-session file would otherwise
    // still name the session that was just closed, or miss the new missing list.
    if (queued == 0 && (emptied || missingFiles != previousMissing))
        autosaveSession();

    if (const auto text = sessionrules::afterOpen (missingFiles.size(), queued); text.isNotEmpty())
        setStatus (withProfileNotes (text));
}

void MainComponent::restoreLastSessionIfEmpty()
{
    if (juce::SystemStats::getEnvironmentVariable ("KESTROVA_DUMP_HEADER", {}).isNotEmpty())
    {
        std::fputs (headerGeometryDump().toRawUTF8(), stdout);
        std::fflush (stdout);
    }

    // Paths given at start (the command line) win, also when they gave nothing to analyse: a
    // session they named that did not open keeps its "Not a Kestrova session" line. The last
    // session of another instance is that instance's.
    if (! model.tracks.empty() || intake.queuedCount() != 0 || intake.wasGivenPaths() || lastSession.isKeptElsewhere())
        return;

    const auto file = lastSessionFile();
    if (! file.existsAsFile())
        return;

    openSessionFrom (file);

    if (intake.queuedCount() > 0)
        setStatus (withProfileNotes (sessionrules::restored (intake.queuedCount())));
}

juce::String MainComponent::headerGeometryDump()
{
    auto& header = table.getHeader();

    std::vector<sessionrules::HeaderColumn> columns;
    const auto numVisible = header.getNumColumns (true);
    for (int i = 0; i < numVisible; ++i)
    {
        const auto id = header.getColumnIdOfIndex (i, true);
        const auto area = header.getColumnPosition (i);
        columns.push_back ({ header.getColumnName (id), area.getX(), area.getWidth() });
    }

    std::optional<sessionrules::DisplayGeometry> display;
    if (const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        display = sessionrules::DisplayGeometry { primary->userArea, primary->totalArea, primary->scale };

    return sessionrules::headerDump (header.getScreenPosition(), columns, display);
}

void MainComponent::scanForMissingFiles()
{
    if (missingFiles.isEmpty())
        return;

    fileChooser = std::make_unique<juce::FileChooser> ("Choose a folder to scan for the missing files", juce::File(), "*");

    fileChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
        [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& chooser) {
            const auto folder = chooser.getResult();
            if (safe == nullptr || folder == juce::File() || ! folder.isDirectory())
                return;

            safe->relinkMissingFrom (folder);
        });
}

void MainComponent::relinkMissingFrom (const juce::File& folder)
{
    if (missingFiles.isEmpty() || ! folder.isDirectory())
        return;

    // The walk runs on a thread of its own; a new scan replaces (and stops) a running one.
    relinkScanner.reset();
    relinkScanner = RelinkScanner::start (folder, missingFiles,
                                          [safe = juce::Component::SafePointer<MainComponent> (this)] (const relink::Result& result) {
                                              if (safe != nullptr)
                                                  safe->finishRelink (result);
                                          });
    setStatus (relinkScanner != nullptr ? sessionrules::scanning (folder.getFileName(), missingFiles.size())
                                        : sessionrules::scanNotStarted (folder.getFileName()));
}

void MainComponent::finishRelink (const relink::Result& result)
{
    relinkScanner.reset();

    missingFiles = result.stillMissing;
    menuModel.menuItemsChanged();

    if (! result.relinked.isEmpty())
    {
        // Each found file takes its missing file's place in the running order: the arrival
        // numbers make room for it there, and the intake queues it under the reserved number.
        for (int i = 0; i < result.relinked.size(); ++i)
            sessionPlaces.relinked (result.relinkedFrom[i], result.relinked[i]);
        const auto& arrival = intake.getBook().arrivalNumbers();
        int next = 0;
        const auto numbers = sessionPlaces.arrivalsAfterRelink ({ arrival.begin(), arrival.end() }, result.relinkedFrom,
                                                                result.relinked, next);
        intake.getBook().renumberArrivals (numbers, result.relinked, next);

        addFiles (result.relinked); // queues the new paths and autosaves
    }

    setStatus (sessionrules::relinked (result.relinked.size(), result.stillMissing.size()));
}

} // namespace kst::ui
