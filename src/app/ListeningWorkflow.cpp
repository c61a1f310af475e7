// Listening control: the A/B/C compare at master level, the listening modes, the AAC round-trip
// preview, the preview at a platform's playback level, the meter references and the
// null/difference test of a file dropped on a row.

#include "app/ListeningWorkflow.h"

#include "app/ListeningRules.h"
#include "dsp/NullDiff.h"
#include "model/Evaluator.h"
#include "ui/ListeningMode.h"

namespace kst::ui
{

ListeningWorkflow::ListeningWorkflow (SessionModel& modelToUse, AuditionEngine& auditionToUse, SessionTable& tableToUse,
                                      WaveformInspector& inspectorToUse, MeterStrip& meterStripToUse,
                                      TransportBar& transportBarToUse, DiffPanel& diffPanelToUse,
                                      OneShotWorkers& workersToUse, std::vector<Platform> platformsToUse)
    : model (modelToUse),
      audition (auditionToUse),
      table (tableToUse),
      inspector (inspectorToUse),
      meterStrip (meterStripToUse),
      transportBar (transportBarToUse),
      diffPanel (diffPanelToUse),
      workers (workersToUse),
      platforms (std::move (platformsToUse))
{
    // The box is filled from the stored copy in list order, so a choice n >= 2 kept in normalizeId
    // later picks platforms[n - 2] in normalizationFor.
    transportBar.setNormalizeOptions (listening::normalizationChoices (platforms));
}

ListeningWorkflow::~ListeningWorkflow()
{
    // A held preview is unloaded if heard and its file deleted here; a worker result still on its
    // way then finds the weak reference null and deletes its own decoded file.
    discardCodecPreview();
}

const TrackRecord* ListeningWorkflow::trackAt (int row) const noexcept
{
    // Both ends are checked, so -1 and any row at or past the track count give null; the pointer
    // points into model.tracks and lasts only while that vector is unchanged.
    return row >= 0 && static_cast<size_t> (row) < model.tracks.size() ? &model.tracks[static_cast<size_t> (row)]
                                                                       : nullptr;
}

int ListeningWorkflow::selected() const
{
    // An unset callback counts as no selection, so every caller sees -1 as it would for an empty
    // table.
    return selectedRow ? selectedRow() : -1;
}

void ListeningWorkflow::setStatus (const juce::String& text)
{
    if (onStatus)
        onStatus (text);
}

void ListeningWorkflow::switchAuditionKeepingPosition (const juce::File& file)
{
    // Position and play state are read before loadFile replaces the source; the seek comes before
    // play so playback resumes where it was.
    const double position = audition.positionSeconds();
    const bool wasPlaying = audition.isPlaying();
    audition.loadFile (file);
    audition.seekSeconds (position);
    if (wasPlaying)
        audition.play();
}

void ListeningWorkflow::toggleListeningMode (ChannelMode mode)
{
    // The new mode is stored before syncModeButtons, so the buttons read the mode just set.
    audition.channelMode.store (toggledListeningMode (audition.channelMode.load(), mode));
    transportBar.syncModeButtons();
}

void ListeningWorkflow::abPressed()
{
    // A running compare cycles instead of starting again: with 3 rows, index 2 goes back to 0.
    if (! abRows.empty())
    {
        abIndex = listening::nextCompareIndex (abIndex, static_cast<int> (abRows.size()));
        playAbCurrent();
        return;
    }

    // Fewer than 2 selected rows give an empty list and only the hint; anything past the third is
    // ignored.
    const auto rows = listening::compareRows (table.selectedModelIndicesInDisplayOrder());
    if (rows.empty())
    {
        setStatus (listening::compareHint());
        return;
    }

    // An AAC preview being heard is left first, so the compare plays masters and the AAC light
    // goes off.
    if (codec.isActive())
    {
        codec.hearMaster();
        transportBar.setCodecActive (false);
    }

    abRows = rows;
    abIndex = 0;

    juce::Array<juce::File> files;
    // Only rows that still have a record add a file to the set.
    for (auto row : abRows)
        if (const auto* record = trackAt (row))
            files.add (juce::File (record->file.path));

    // When the set does not load, playAbCurrent switches single files instead.
    audition.loadAbSet (files, audition.positionSeconds(), audition.isPlaying());
    playAbCurrent();
}

void ListeningWorkflow::playAbCurrent()
{
    // A stale index or a row whose track is gone leaves the compare rather than playing nothing.
    const bool validIndex = abIndex >= 0 && static_cast<size_t> (abIndex) < abRows.size();
    const auto* record = validIndex ? trackAt (abRows[static_cast<size_t> (abIndex)]) : nullptr;
    if (record == nullptr)
    {
        exitAbCompare();
        return;
    }

    const int row = abRows[static_cast<size_t> (abIndex)];

    // A positive abCount means the engine holds the set loaded in abPressed, so switching source
    // keeps one shared timeline; otherwise the single file is reloaded at the same position.
    if (audition.abCount.load() > 0)
        audition.selectAbSource (abIndex);
    else
        switchAuditionKeepingPosition (juce::File (record->file.path));

    // A compare always plays every master at its own level.
    audition.outputGain.store (1.0f);

    inspector.setTrack (record);
    // The meters follow the row heard, not the table's selection.
    updateMeterReferenceFor (row);
    table.setPlayingRow (row);
    transportBar.setAbState (static_cast<int> (abRows.size()), abIndex);

    setStatus (listening::hearingStatus (abIndex, fileNameOf (record->file.path)));
}

void ListeningWorkflow::exitAbCompare()
{
    // The early return lets callers such as runCodecPreview call this whether or not a compare
    // runs.
    if (abRows.empty())
        return;

    abRows.clear();
    abIndex = -1;
    audition.exitAbSet();
    table.setPlayingRow (-1);
    transportBar.setAbState (0, -1);
    // Restores the gain the compare forced to 1, and puts into effect a normalization chosen
    // during the compare, which normalizationChosen only stored.
    applyNormalizationGain();
}

int ListeningWorkflow::compareRowHeard() const noexcept
{
    // Both an index of -1 and one past the rows count as no compare.
    const bool comparing = abIndex >= 0 && static_cast<size_t> (abIndex) < abRows.size();
    return comparing ? abRows[static_cast<size_t> (abIndex)] : -1;
}

void ListeningWorkflow::remapRows (const std::function<int (int)>& remap)
{
    // Both the codec preview's row and every compare row are mapped; abIndex stays, as positions
    // within abRows do not move.
    codec.remapRow (remap);
    for (auto& row : abRows)
        row = remap (row);
}

void ListeningWorkflow::runCodecPreview()
{
    const auto* record = trackAt (selected());
    // While an encode runs a press does nothing, so at most one codec worker is started from here.
    if (record == nullptr || codec.isBusy())
        return;

    // The compare is left first, so the codec press works on single-file playback.
    exitAbCompare();

    const juce::File source (record->file.path);
    // The source's modification time is passed so a changed file is not flipped to its stale
    // preview: press then answers with a new encode instead.
    switch (codec.press (true, record->file.path, source.getLastModificationTime()))
    {
    case CodecPreviewState::Press::nothing:
        return;
    case CodecPreviewState::Press::master:
        switchAuditionKeepingPosition (source);
        transportBar.setCodecActive (false);
        setStatus (listening::codecMasterText());
        return;
    case CodecPreviewState::Press::decoded:
        switchAuditionKeepingPosition (codec.getFile());
        transportBar.setCodecActive (true);
        setStatus (listening::codecDecodedText());
        return;
    case CodecPreviewState::Press::encode:
        break;
    }

    // The converter is checked only when an encode is needed, so flipping between a held master
    // and decoded file works without it.
    if (! CodecPreview::available())
    {
        setStatus (listening::codecUnavailableText());
        return;
    }

    // The old preview's file is deleted before the new encode, so at most one decoded file is
    // held.
    discardCodecPreview();
    codec.beginEncode();
    transportBar.setCodecBusy (true);
    setStatus (listening::codecEncodingText());

    // The worker reads the source's time before the encode, so a save during the encode makes
    // the preview stale. At shut-down the registry stops the converter and deletes what the
    // worker left unclaimed.
    const auto sourcePath = record->file.path;
    // The source path is copied so the result is matched to its track by path on return; rows may
    // move while the encode runs.
    workers.launch ("codec preview", [safe = juce::WeakReference<ListeningWorkflow> (this), source,
                                      sourcePath] (const OneShotWorkers::TokenPtr& token) {
        const auto result = CodecPreview::measure (source, token->cancelFlag());
        const auto folder = result.decodedWav.getParentDirectory();
        // Only a successful result's folder is left with the registry, so it can delete the folder
        // at shut-down if no one claims it.
        if (result.ok)
            token->leave (folder);

        juce::MessageManager::callAsync ([safe, token, result, folder, sourcePath] {
            // A failed claim means the registry already swept the folder at shut-down, so the
            // result must not be used.
            if (result.ok && ! token->claim (folder))
                return; // swept at shut-down
            if (safe == nullptr)
            {
                CodecPreview::removeDecoded (result.decodedWav);
                return;
            }
            safe->codecPreviewFinished (result, sourcePath);
        });
    });
}

void ListeningWorkflow::codecPreviewFinished (const CodecPreviewResult& result, const juce::String& sourcePath)
{
    // The first track with the same path gives the row; -1 when it was removed during the encode.
    int row = -1;
    for (size_t i = 0; i < model.tracks.size(); ++i)
        if (model.tracks[i].file.path == sourcePath)
        {
            row = static_cast<int> (i);
            break;
        }

    // finish decides the outcome from success, the row found, the current selection and whether a
    // compare runs.
    const auto finish = codec.finish (result.ok, result.decodedWav, sourcePath, result.sourceModified, row, selected(),
                                      ! abRows.empty());
    // The busy light goes off in every outcome, before the switch returns.
    transportBar.setCodecBusy (false);

    switch (finish)
    {
    case CodecPreviewState::Finish::failed:
        setStatus (listening::codecFailedText (result.error));
        return;
    case CodecPreviewState::Finish::trackRemoved:
        // The decoded file is deleted because no track remains to hold it.
        CodecPreview::removeDecoded (result.decodedWav);
        setStatus (listening::codecTrackRemovedText());
        return;
    case CodecPreviewState::Finish::heard:
    case CodecPreviewState::Finish::ready:
        break;
    }

    auto& record = model.tracks[static_cast<size_t> (row)];
    // The true peak is stored on the record and the record rated again against the profile, so the
    // row's rating reflects the AAC result.
    record.set ("codec_preview_tp", result.truePeakDbtp, "dBTP");
    const auto status = Evaluator::evaluate (model.profile, record);
    // The rating is written only when statuses has an entry for this row.
    if (static_cast<size_t> (row) < model.statuses.size())
        model.statuses[static_cast<size_t> (row)] = status;
    table.refresh();
    if (onRatingsChanged)
        onRatingsChanged();

    if (finish == CodecPreviewState::Finish::heard)
    {
        switchAuditionKeepingPosition (codec.getFile());
        transportBar.setCodecActive (true);
        setStatus (listening::codecDecodedText (result.truePeakDbtp));
        return;
    }

    setStatus (listening::codecReadyText (fileNameOf (sourcePath)));
}

void ListeningWorkflow::discardCodecPreview()
{
    // A default File in the result means nothing was held, so nothing is unloaded or deleted.
    const auto dropped = codec.discard();
    if (dropped.file == juce::File())
        return;

    if (dropped.wasHeard)
        audition.unload();

    CodecPreview::removeDecoded (dropped.file); // with its private folder
    transportBar.setCodecActive (false);
}

void ListeningWorkflow::returnToMasterFor (const juce::String& path)
{
    // A preview held for this same path is kept, so the next codec press can flip back to it
    // without encoding.
    if (codec.heldForAnotherFile (path))
        discardCodecPreview();
    codec.hearMaster();
    transportBar.setCodecActive (false);
}

void ListeningWorkflow::sourcesReanalysed (const juce::StringArray& paths)
{
    // A preview decoded from the old audio of a reanalysed file is dropped.
    if (codec.getFile() != juce::File() && paths.contains (codec.getSourcePath()))
        discardCodecPreview();

    if (abRows.empty())
        return;

    juce::Array<juce::File> files;
    bool anyReanalysed = false;
    for (auto row : abRows)
        if (const auto* record = trackAt (row))
        {
            files.add (juce::File (record->file.path));
            anyReanalysed = anyReanalysed || paths.contains (record->file.path);
        }
    // When no compare source was reanalysed, the open sources are still current and are left
    // alone.
    if (! anyReanalysed)
        return;

    // The open sources still read the old takes: open them again where the compare stands.
    const double position = audition.positionSeconds();
    const bool wasPlaying = audition.isPlaying();
    const bool wasSet = audition.abCount.load() > 0;
    // The set is loaded again at the same position and play state and the heard source chosen
    // again; if it fails, the single file heard is reopened below.
    if (wasSet && audition.loadAbSet (files, position, wasPlaying))
    {
        audition.selectAbSource (abIndex);
        return;
    }
    // Without a set the compare switches single files: the one heard is opened again.
    const bool validIndex = abIndex >= 0 && static_cast<size_t> (abIndex) < abRows.size();
    if (const auto* heard = validIndex ? trackAt (abRows[static_cast<size_t> (abIndex)]) : nullptr)
    {
        audition.loadFile (juce::File (heard->file.path));
        audition.seekSeconds (position);
        if (wasPlaying)
            audition.play();
    }
}

void ListeningWorkflow::applyNormalizationGain()
{
    // The status is set only when non-empty, so unity gain without text keeps the current status
    // line.
    const auto normalization = listening::normalizationFor (normalizeId, platforms, trackAt (selected()));
    audition.outputGain.store (normalization.gain);
    if (normalization.status.isNotEmpty())
        setStatus (normalization.status);
}

void ListeningWorkflow::normalizationChosen (int id)
{
    // The id is stored even during a compare, so exitAbCompare's applyNormalizationGain uses it
    // later.
    normalizeId = id;
    if (abRows.empty())
        applyNormalizationGain();
    else
        setStatus (listening::normalizationWaitsText());
}

void ListeningWorkflow::updateMeterReference()
{
    updateMeterReferenceFor (selected());
}

void ListeningWorkflow::updateMeterReferenceFor (int row)
{
    // Without a track the strip gets the plain defaults: no levels and no ceilings.
    const auto* record = trackAt (row);
    meterStrip.setReference (record != nullptr ? listening::meterReferences (record, model.profile)
                                               : MeterStrip::TrackRefs {});
}

void ListeningWorkflow::startDiff (const juce::File& fileA, const juce::File& fileB)
{
    // The panel shows the running state at once, before the worker starts.
    diffPanel.setVisible (true);
    diffPanel.showRunning (fileA.getFileName(), fileB.getFileName());
    if (onDiffPanelShown)
        onDiffPanelShown();

    // Tests are not limited, but the panel shows the newest one: a slow earlier test's result
    // must not replace a later one's.
    const auto request = ++latestDiff;
    workers.launch ("null test", [safe = juce::WeakReference<ListeningWorkflow> (this), fileA, fileB,
                                  request] (const OneShotWorkers::TokenPtr& token) {
        DiffOptions options;
        // Gain matching is off, so a level difference between the files counts in the result.
        options.gainMatch = false;
        options.nullThresholdDb = -90.0;
        options.alignSeconds = 30.0;
        const auto result = NullDiff::compare (fileA, fileB, options, token->cancelFlag());
        if (token->isCancelled())
            return; // shut-down: nobody is waiting for it
        juce::MessageManager::callAsync ([safe, result, fileA, fileB, request] {
            // The result is shown only while the owner exists and this test is still the newest.
            if (auto* self = safe.get(); self != nullptr && self->latestDiff == request)
                self->diffPanel.show (fileA.getFileName(), fileB.getFileName(), result);
        });
    });
}

} // namespace kst::ui
