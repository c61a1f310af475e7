// Listening control: the A/B/C compare at master level, the listening modes, the AAC round-trip
// preview, the preview at a platform's playback level, the meter references and the
// null/difference test of a file dropped on a row.

#include "ui/MainComponent.h"

#include "dsp/CodecPreview.h"
#include "dsp/NullDiff.h"
#include "model/Evaluator.h"
#include "ui/ListeningRules.h"

namespace kst::ui
{

namespace
{
// An absolute path shows just its file name; anything else is returned as given.
juce::String fileNameOfPath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path).getFileName() : path;
}
} // namespace

// Position and play state are read before loadFile so the new file resumes at the same time, and
// plays only if the old one was playing.
void MainComponent::switchAuditionKeepingPosition (const juce::File& file)
{
    const double position = audition.positionSeconds();
    const bool wasPlaying = audition.isPlaying();
    audition.loadFile (file);
    audition.seekSeconds (position);
    if (wasPlaying)
        audition.play();
}

void MainComponent::toggleListeningMode (ChannelMode mode)
{
    // The buttons are resynced here because the change may come from keys or the menu rather than
    // the buttons themselves.
    audition.channelMode.store (toggledListeningMode (audition.channelMode.load(), mode));
    transportBar.syncModeButtons();
}

void MainComponent::abPressed()
{
    // While a compare runs, each press steps to the next entry through nextCompareIndex and plays
    // it; a new set is built only when none is active.
    if (! abRows.empty())
    {
        abIndex = listening::nextCompareIndex (abIndex, static_cast<int> (abRows.size()));
        playAbCurrent();
        return;
    }

    const auto rows = listening::compareRows (table.selectedModelIndicesInDisplayOrder());
    if (rows.empty())
    {
        setStatus (listening::compareHint());
        return;
    }

    // The codec preview is switched off first so the compare plays the masters, not the decoded
    // file.
    if (codecActive)
    {
        codecActive = false;
        transportBar.setCodecActive (false);
    }

    abRows = rows;
    abIndex = 0;

    juce::Array<juce::File> files;
    // Rows whose record is gone are skipped, so files may hold fewer entries than abRows.
    for (auto row : abRows)
        if (const auto* record = trackAt (row))
            files.add (juce::File (record->file.path));

    // When the set does not load, playAbCurrent switches single files instead.
    audition.loadAbSet (files, audition.positionSeconds(), audition.isPlaying());
    playAbCurrent();
}

void MainComponent::playAbCurrent()
{
    // An out-of-range index or a row whose track has disappeared ends the compare instead of
    // playing.
    const bool validIndex = abIndex >= 0 && static_cast<size_t> (abIndex) < abRows.size();
    const auto* record = validIndex ? trackAt (abRows[static_cast<size_t> (abIndex)]) : nullptr;
    if (record == nullptr)
    {
        exitAbCompare();
        return;
    }

    const int row = abRows[static_cast<size_t> (abIndex)];

    // abCount above 0 means the set loaded and the engine switches source by index; otherwise the
    // row's file is loaded alone at the same position.
    if (audition.abCount.load() > 0)
        audition.selectAbSource (abIndex);
    else
        switchAuditionKeepingPosition (juce::File (record->file.path));

    // A compare always plays every master at its own level.
    audition.outputGain.store (1.0f);

    inspector.setTrack (record);
    updateMeterReferenceFor (row);
    table.setPlayingRow (row);
    transportBar.setAbState (static_cast<int> (abRows.size()), abIndex);

    setStatus (listening::hearingStatus (abIndex, fileNameOfPath (record->file.path)));
}

void MainComponent::exitAbCompare()
{
    // Returns at once when no compare runs, so runCodecPreview can call it unconditionally without
    // touching the gain.
    if (abRows.empty())
        return;

    abRows.clear();
    abIndex = -1;
    audition.exitAbSet();
    table.setPlayingRow (-1);
    transportBar.setAbState (0, -1);
    // The output gain was forced to 1 during the compare; this puts back the selected platform's
    // level.
    applyNormalizationGain();
}

void MainComponent::runCodecPreview()
{
    const auto* record = trackAt (selectedRow);
    // No selection, or an encode already running, makes the press do nothing.
    if (record == nullptr || codecBusy)
        return;

    exitAbCompare();

    const juce::File source (record->file.path);

    // A press while the preview plays switches back to the master at the same position.
    if (codecActive)
    {
        switchAuditionKeepingPosition (source);
        codecActive = false;
        transportBar.setCodecActive (false);
        setStatus (listening::codecMasterText());
        return;
    }

    // A held preview is reused only while its source file is unchanged.
    if (listening::previewIsCurrent (codecSourcePath, record->file.path, codecFile.existsAsFile(),
                                     juce::Time (codecSourceModified), source.getLastModificationTime()))
    {
        switchAuditionKeepingPosition (codecFile);
        codecActive = true;
        transportBar.setCodecActive (true);
        setStatus (listening::codecDecodedText());
        return;
    }

    if (! CodecPreview::available())
    {
        setStatus (listening::codecUnavailableText());
        return;
    }

    // Any earlier preview, stale or of another track, is deleted before a new encode starts.
    discardCodecPreview();
    codecBusy = true;
    transportBar.setCodecBusy (true);
    setStatus (listening::codecEncodingText());

    // The source's time is read before the encode: a save during the encode must make the
    // preview look stale, not current.
    const auto sourceModified = source.getLastModificationTime().toMilliseconds();
    const auto sourcePath = record->file.path;
    // The encode runs on its own thread; only copies and a SafePointer cross over, and the result
    // comes back to the message thread through callAsync.
    juce::Thread::launch ([safe = juce::Component::SafePointer<MainComponent> (this), source, sourcePath, sourceModified] {
        auto result = CodecPreview::measure (source);
        juce::MessageManager::callAsync ([safe, result, sourcePath, sourceModified] {
            if (safe == nullptr)
            {
                // Nobody will hear it: leave no trace of the decoded file.
                if (result.decodedWav != juce::File())
                {
                    result.decodedWav.deleteFile();
                    result.decodedWav.getParentDirectory().deleteFile();
                }
                return;
            }
            safe->codecPreviewFinished (result, sourcePath, sourceModified);
        });
    });
}

void MainComponent::codecPreviewFinished (const CodecPreviewResult& result, const juce::String& sourcePath,
                                          juce::int64 sourceModified)
{
    codecBusy = false;
    transportBar.setCodecBusy (false);

    if (! result.ok)
    {
        setStatus (listening::codecFailedText (result.error));
        return;
    }

    // The track is found again by path rather than by its row at launch, since rows may have been
    // removed during the encode.
    int row = -1;
    for (size_t i = 0; i < model.tracks.size(); ++i)
        if (model.tracks[i].file.path == sourcePath)
        {
            row = static_cast<int> (i);
            break;
        }

    // Without its track the decoded file has no use and is deleted with its folder.
    if (row < 0)
    {
        result.decodedWav.deleteFile();
        result.decodedWav.getParentDirectory().deleteFile();
        setStatus (listening::codecTrackRemovedText());
        return;
    }

    auto& record = model.tracks[static_cast<size_t> (row)];
    // The measured true peak is stored on the record and the track re-evaluated so its status
    // reflects it.
    record.set ("codec_preview_tp", result.truePeakDbtp, "dBTP");
    const auto status = Evaluator::evaluate (model.profile, record);
    // The bounds check covers a statuses vector shorter than tracks.
    if (static_cast<size_t> (row) < model.statuses.size())
        model.statuses[static_cast<size_t> (row)] = status;
    table.refresh();
    repaint();

    codecFile = result.decodedWav;
    codecRow = row;
    codecSourcePath = sourcePath;
    codecSourceModified = sourceModified;

    // The preview plays at once only if its track is still selected and no compare runs; otherwise
    // it is held until the next press finds it current.
    if (row == selectedRow && abRows.empty())
    {
        switchAuditionKeepingPosition (codecFile);
        codecActive = true;
        transportBar.setCodecActive (true);
        setStatus (listening::codecDecodedText (result.truePeakDbtp));
        return;
    }

    setStatus (listening::codecReadyText (fileNameOfPath (sourcePath)));
}

void MainComponent::discardCodecPreview()
{
    if (codecFile == juce::File())
        return;

    // The engine is unloaded only when the preview is what it is playing.
    if (codecActive)
        audition.unload();

    // The preview's private folder goes with its file.
    const auto folder = codecFile.getParentDirectory();
    codecFile.deleteFile();
    folder.deleteFile(); // only when empty

    codecFile = juce::File();
    codecRow = -1;
    codecSourcePath.clear();
    codecActive = false;
    transportBar.setCodecActive (false);
}

void MainComponent::applyNormalizationGain()
{
    // normalizationFor picks the gain from normalizeId, the platform list and the selected track;
    // an empty status leaves the status line as it is.
    const auto normalization = listening::normalizationFor (normalizeId, platforms, trackAt (selectedRow));
    audition.outputGain.store (normalization.gain);
    if (normalization.status.isNotEmpty())
        setStatus (normalization.status);
}

void MainComponent::updateMeterReference()
{
    updateMeterReferenceFor (selectedRow);
}

void MainComponent::updateMeterReferenceFor (int row)
{
    // Without a track the strip gets the plain defaults: no levels and no ceilings.
    const auto* record = trackAt (row);
    meterStrip.setReference (record != nullptr ? listening::meterReferences (record, model.profile)
                                               : MeterStrip::TrackRefs {});
}

// The panel is shown in its running state and the layout redone before the comparison starts on a
// background thread.
void MainComponent::startDiff (const juce::File& fileA, const juce::File& fileB)
{
    diffPanel.setVisible (true);
    diffPanel.showRunning (fileA.getFileName(), fileB.getFileName());
    resized();

    juce::Thread::launch ([safe = juce::Component::SafePointer<MainComponent> (this), fileA, fileB] {
        DiffOptions options;
        // The comparison uses fixed options: no gain matching, a -90 dB null threshold and
        // alignSeconds of 30.
        options.gainMatch = false;
        options.nullThresholdDb = -90.0;
        options.alignSeconds = 30.0;
        auto result = NullDiff::compare (fileA, fileB, options);
        juce::MessageManager::callAsync ([safe, result, fileA, fileB] {
            // The result is dropped if the component is gone by the time it arrives.
            if (safe != nullptr)
                safe->diffPanel.show (fileA.getFileName(), fileB.getFileName(), result);
        });
    });
}

} // namespace kst::ui
