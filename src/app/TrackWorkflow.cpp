// Selecting, signing off, removing, reordering and landing tracks.

#include "app/TrackWorkflow.h"

#include "app/IntakeRules.h"
#include "app/MainStatusText.h"
#include "app/TrackOrder.h"
#include "model/Evaluator.h"

#include <algorithm>
#include <unordered_map>

namespace kst::ui
{

namespace
{
bool isTrackIndex (int row, const SessionModel& model)
{
    return row >= 0 && static_cast<size_t> (row) < model.tracks.size();
}

} // namespace

TrackWorkflow::TrackWorkflow (SessionModel& modelToUse, SessionTable& tableToUse, WaveformInspector& inspectorToUse,
                              AuditionEngine& auditionToUse, MeterStrip& meterStripToUse, ListeningWorkflow& listeningToUse,
                              AlbumPanel& albumPanelToUse, HistoryWrites& historyWritesToUse, FileWatch& fileWatchToUse,
                              IntakeWorkflow& intakeToUse)
    : model (modelToUse),
      table (tableToUse),
      inspector (inspectorToUse),
      audition (auditionToUse),
      meterStrip (meterStripToUse),
      listening (listeningToUse),
      albumPanel (albumPanelToUse),
      historyWrites (historyWritesToUse),
      fileWatch (fileWatchToUse),
      intake (intakeToUse)
{
}

void TrackWorkflow::setStatus (const juce::String& text)
{
    if (onStatus)
        onStatus (text);
}

void TrackWorkflow::sessionChanged()
{
    if (onSessionChanged)
        onSessionChanged();
}

void TrackWorkflow::selectRow (int row)
{
    if (! isTrackIndex (row, model))
        return;

    // A file replaced since its analysis is analysed again; the line below then says so.
    const auto stale = checkForChangedFiles ({ row });

    const auto& record = model.tracks[static_cast<size_t> (row)];

    // A preview of another track is dropped; selecting any row returns to the master.
    listening.returnToMasterFor (record.file.path);

    selectedRow = row;
    listening.exitAbCompare();

    if (onWantsKeyboardFocus)
        onWantsKeyboardFocus();

    inspector.setTrack (&record);

    loadForPlayback (record, 0.0, false);

    listening.updateMeterReferenceFor (selectedRow);
    listening.applyNormalizationGain();

    setStatus (stale.isEmpty() ? selectionStatus()
                               : statustext::changedOrMissing (stale.changed, stale.missing, stale.failed));

    if (albumPanel.isVisible())
        albumPanel.refresh (selectedRow);
}

void TrackWorkflow::loadForPlayback (const TrackRecord& record, double startSeconds, bool startPlaying)
{
    // A file that does not open (moved, damaged) stays silent, and the status line says why.
    unplayablePath.clear();
    unplayableStatus.clear();
    if (! audition.loadFile (juce::File (record.file.path)))
    {
        unplayablePath = record.file.path;
        unplayableStatus = statustext::cannotPlay (fileNameOf (record.file.path), audition.getLoadError());
        return;
    }

    if (startSeconds > 0.0)
        audition.seekSeconds (startSeconds);
    if (startPlaying)
        audition.play();
}

juce::String TrackWorkflow::selectionStatus() const
{
    if (! isTrackIndex (selectedRow, model))
        return {};

    const auto& record = model.tracks[static_cast<size_t> (selectedRow)];
    if (record.file.path == unplayablePath)
        return unplayableStatus;

    return statustext::selection (fileNameOf (record.file.path), record.file.path, Evaluator::explain (model.profile, record));
}

void TrackWorkflow::selectAdjacentTrack (int delta)
{
    table.selectAdjacentRow (delta);
}

void TrackWorkflow::setVerdictOn (int row, Verdict verdict)
{
    if (! isTrackIndex (row, model))
        return;

    // A file replaced since its analysis: the row describes audio the file no longer holds, so
    // the verdict waits for the new analysis and then goes to the new audio. A file that is gone
    // has no new analysis to wait for: a verdict held for it would land on whatever audio comes
    // back under its name later, so none is given.
    if (const auto stale = checkForChangedFiles ({ row }); ! stale.isEmpty())
    {
        const auto& path = model.tracks[static_cast<size_t> (row)].file.path;
        const auto name = fileNameOf (model.tracks[static_cast<size_t> (row)].file.path);
        if (! stale.missing.isEmpty())
        {
            setStatus (statustext::verdictRefusedForMissingFile (name));
            return;
        }
        // Nor has a version whose analysis failed: it is not analysed again until it changes.
        if (! stale.failed.isEmpty())
        {
            setStatus (statustext::verdictRefusedForUnanalysedFile (name));
            return;
        }
        historyWrites.holdVerdict (path, FileFacts::of (path), verdict);
        setStatus (statustext::verdictHeldForNewAudio (name, verdict));
        return;
    }

    auto& record = model.tracks[static_cast<size_t> (row)];
    record.verdict = verdict;

    // The verdict follows the audio: it is kept in the history row of the file's SHA-256 (a
    // track whose analysis was never stored there gets its whole record stored now). While the
    // history is locked, it waits for the retry, kept on disk until it is in.
    bool stored = false;
    bool waiting = false;
    if (record.file.sha256.isNotEmpty())
    {
        const auto outcome = historyWrites.storeVerdict (record);
        stored = outcome == HistoryBacklog::Outcome::stored;
        waiting = outcome == HistoryBacklog::Outcome::waiting;
    }

    table.refresh();
    setStatus (waiting ? statustext::verdictWaiting (fileNameOf (record.file.path), verdict)
                       : statustext::verdict (fileNameOf (record.file.path), verdict, stored));
}

void TrackWorkflow::landHeldVerdict (const juce::String& path, const FileFacts& analysed)
{
    if (! historyWrites.holdsVerdict (path))
        return;

    const auto it = std::find_if (model.tracks.begin(), model.tracks.end(),
                                  [&path] (const TrackRecord& t) { return t.file.path == path; });
    if (it == model.tracks.end())
        return;

    auto& record = *it;
    const auto outcome = historyWrites.landHeldVerdict (record, analysed);
    if (! outcome.has_value())
        return;

    table.refresh();
    // Passed over, the row shows the later verdict its audio's history row holds.
    setStatus (*outcome == HistoryBacklog::Outcome::waiting
                   ? statustext::verdictWaiting (fileNameOf (record.file.path), record.verdict)
                   : statustext::verdict (fileNameOf (record.file.path), record.verdict,
                                          *outcome != HistoryBacklog::Outcome::notStored));
}

void TrackWorkflow::releasePlaybackAndSelection()
{
    audition.stop();
    audition.unload();
    inspector.setTrack (nullptr);
    selectedRow = -1;
    unplayablePath.clear();
    unplayableStatus.clear();
    listening.exitAbCompare();
    listening.discardCodecPreview();
    meterStrip.setReference ({});
}

void TrackWorkflow::removeSelectedTracks()
{
    const auto indices = table.selectedModelIndices();
    if (indices.empty())
        return;

    releasePlaybackAndSelection();

    int removed = 0;
    for (auto index : indices) // descending, so the indices still to come stay valid
    {
        if (! isTrackIndex (index, model))
            continue;

        const auto path = model.tracks[static_cast<size_t> (index)].file.path;
        intake.getBook().removed (path);
        fileWatch.forget (path);
        table.clearProgress (path);
        model.remove (index);
        ++removed;
    }

    table.deselectAllRows();
    table.refresh();
    if (albumPanel.isVisible())
        albumPanel.refresh (-1);

    if (model.tracks.empty() && onShowSessionView)
        onShowSessionView (false);

    if (onLayoutChanged)
        onLayoutChanged();
    setStatus (statustext::removed (removed));
    sessionChanged();
}

void TrackWorkflow::reorderTracks (const std::vector<int>& newOrder)
{
    // Check the list before anything moves: a list that is not a permutation of the session
    // would otherwise leave the rows unchanged but the selection pointing elsewhere.
    if (! trackorder::isPermutation (newOrder, model.tracks.size()))
        return;

    selectedRow = trackorder::remapRow (selectedRow, newOrder);
    listening.remapRows ([&newOrder] (int row) { return trackorder::remapRow (row, newOrder); });
    listening.exitAbCompare();
    model.reorder (newOrder);

    table.refresh();
    table.selectModelRow (selectedRow);
    inspector.setTrack (trackAt (selectedRow));
    if (albumPanel.isVisible())
        albumPanel.refresh (selectedRow);

    setStatus (statustext::reordered());
    sessionChanged();
}

void TrackWorkflow::addAnalysedRecords (const std::vector<TrackRecord>& records)
{
    if (records.empty())
        return;

    juce::StringArray landed;
    for (const auto& record : records)
        landed.add (record.file.path);
    landRecords (records);

    table.refresh();
    table.selectModelRow (selectedRow);
    retargetViewsAfterLanding (landed);
    if (onShowSessionView)
        onShowSessionView (true);
}

std::vector<int> TrackWorkflow::allRows() const
{
    std::vector<int> rows (model.tracks.size());
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int> (i);
    return rows;
}

void TrackWorkflow::lookAt (int row, const FileFacts& facts, StaleFiles& stale, StaleFiles& news)
{
    const auto& record = model.tracks[static_cast<size_t> (row)];
    const auto& path = record.file.path;
    const bool isNews = fileWatch.looked (path, facts);

    // A file that is gone has nothing to analyse; any other new version is analysed again.
    if (fileWatch.needsAnalysis (path, facts))
        intake.queueAgain (path, facts);

    // The row says so itself until its new record lands (landRecords) or it leaves.
    if (fileWatch.isStale (path, facts))
    {
        const bool failed = facts.exists && fileWatch.analysisFailed (path, facts);
        auto& list = ! facts.exists ? stale.missing : failed ? stale.failed
                                                             : stale.changed;
        list.add (fileNameOf (record.file.path));
        if (isNews && ! failed)
            (facts.exists ? news.changed : news.missing).add (fileNameOf (record.file.path));
    }
    table.setFileMark (path, ! fileWatch.isStale (path, facts) ? SessionTable::FileMark::none
                             : facts.exists                    ? SessionTable::FileMark::changed
                                                               : SessionTable::FileMark::missing);
}

StaleFiles TrackWorkflow::checkForChangedFiles (const std::vector<int>& rows)
{
    StaleFiles staleFiles, news;
    for (auto row : rows)
        if (isTrackIndex (row, model))
            lookAt (row, FileFacts::of (model.tracks[static_cast<size_t> (row)].file.path), staleFiles, news);
    return staleFiles;
}

void TrackWorkflow::windowActivated()
{
    StaleFiles stale, news;
    for (size_t row = 0; row < model.tracks.size(); ++row)
        lookAt (static_cast<int> (row), FileFacts::of (model.tracks[row].file.path), stale, news);
    sayNews (news);
}

void TrackWorkflow::filesLookedAt (const std::vector<std::pair<juce::String, FileFacts>>& looks)
{
    if (looks.empty() || model.tracks.empty())
        return;

    std::unordered_map<juce::String, int> rowOf;
    rowOf.reserve (model.tracks.size());
    for (size_t row = 0; row < model.tracks.size(); ++row)
        rowOf.emplace (model.tracks[row].file.path, static_cast<int> (row));

    StaleFiles stale, news;
    for (const auto& [path, facts] : looks)
        if (const auto row = rowOf.find (path); row != rowOf.end())
            lookAt (row->second, facts, stale, news);
    sayNews (news);
}

void TrackWorkflow::sayNews (const StaleFiles& news)
{
    // Only what changed since the last look is news; rows already being analysed again were said.
    if (news.isEmpty())
        return;
    setStatus (statustext::changedOrMissing (news.changed, news.missing));
    if (onRowsChanged)
        onRowsChanged();
}

const TrackRecord* TrackWorkflow::trackAt (int row) const noexcept
{
    return isTrackIndex (row, model) ? &model.tracks[static_cast<size_t> (row)] : nullptr;
}

void TrackWorkflow::retargetViewsAfterLanding (const juce::StringArray& reanalysedPaths)
{
    // Rows may have moved to other indices and a shown record may have been replaced by a new
    // analysis: the inspector shows the compare source heard, else the selected track.
    const int compared = listening.compareRowHeard();
    const int shown = compared >= 0 ? compared : selectedRow;
    const auto* record = trackAt (shown);

    // What is heard follows the new analyses too: the open files still held the old takes (a
    // bounce renamed over the file) or read a file rewritten in place. A compare and a codec
    // preview are the listening workflow's; the selected track's playback is this one's.
    const double position = audition.positionSeconds();
    const bool wasPlaying = audition.isPlaying();
    listening.sourcesReanalysed (reanalysedPaths);

    if (record != nullptr && reanalysedPaths.contains (record->file.path))
    {
        // The meters' references and the playback level were the old audio's.
        inspector.setTrack (record);
        listening.updateMeterReferenceFor (shown);
        if (compared < 0)
        {
            if (! listening.getCodec().isActive())
                loadForPlayback (*record, position, wasPlaying);
            listening.applyNormalizationGain();
        }
    }
    else
        inspector.retarget (record);

    if (albumPanel.isVisible())
        albumPanel.refresh (selectedRow);
}

bool TrackWorkflow::landRecords (std::vector<TrackRecord> records)
{
    for (const auto& record : records)
        table.setFileMark (record.file.path, SessionTable::FileMark::none);

    const auto before = model.tracks.size();
    model.addOrUpdateAll (std::move (records), trackorder::carryVerdict);

    if (model.tracks.size() <= before)
        return false;

    // Analyses finish in any order; rows stand in the order their files were queued.
    std::vector<juce::String> paths;
    paths.reserve (model.tracks.size());
    for (const auto& t : model.tracks)
        paths.push_back (t.file.path);

    const auto order = intake::arrivalPermutation (paths, before, intake.getBook().arrivalNumbers());
    if (order.empty())
        return false;

    // Where each row went, for the rows the selection, the codec preview and a compare name.
    std::vector<int> positionOf (order.size());
    for (size_t k = 0; k < order.size(); ++k)
        positionOf[static_cast<size_t> (order[k])] = static_cast<int> (k);
    const auto remap = [&positionOf] (int row) {
        return row >= 0 && static_cast<size_t> (row) < positionOf.size() ? positionOf[static_cast<size_t> (row)] : row;
    };

    model.reorder (order);
    selectedRow = remap (selectedRow);
    listening.remapRows (remap);
    return true;
}

} // namespace kst::ui
