// Listening control: the A/B/C compare at master level, the listening modes, the AAC round-trip
// preview, the preview at a platform's playback level, the meter references and the
// null/difference test of a file dropped on a row.

#include "ui/MainComponent.h"

#include "dsp/CodecPreview.h"
#include "dsp/NullDiff.h"
#include "model/Evaluator.h"

#include <cmath>

namespace kst::ui
{

namespace
{
const char* const sourceLetters[] = { "A", "B", "C" };

juce::String fileNameOfPath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path).getFileName() : path;
}
} // namespace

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
    audition.channelMode.store (toggledListeningMode (audition.channelMode.load(), mode));
    transportBar.syncModeButtons();
}

void MainComponent::abPressed()
{
    if (! abRows.empty())
    {
        abIndex = (abIndex + 1) % static_cast<int> (abRows.size());
        playAbCurrent();
        return;
    }

    auto rows = table.selectedModelIndicesInDisplayOrder();
    if (rows.size() < 2)
    {
        setStatus ("A/B: select 2-3 tracks first (Ctrl-click or Shift-click), then press A/B");
        return;
    }
    if (rows.size() > 3)
        rows.resize (3);

    if (codecActive)
    {
        codecActive = false;
        transportBar.setCodecActive (false);
    }

    abRows = rows;
    abIndex = 0;

    juce::Array<juce::File> files;
    for (auto row : abRows)
        if (const auto* record = trackAt (row))
            files.add (juce::File (record->file.path));

    // When the set does not load, playAbCurrent switches single files instead.
    audition.loadAbSet (files, audition.positionSeconds(), audition.isPlaying());
    playAbCurrent();
}

void MainComponent::playAbCurrent()
{
    const bool validIndex = abIndex >= 0 && static_cast<size_t> (abIndex) < abRows.size();
    const auto* record = validIndex ? trackAt (abRows[static_cast<size_t> (abIndex)]) : nullptr;
    if (record == nullptr)
    {
        exitAbCompare();
        return;
    }

    const int row = abRows[static_cast<size_t> (abIndex)];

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

    setStatus (juce::String ("Hearing ") + sourceLetters[abIndex] + ": " + fileNameOfPath (record->file.path)
               + "  (master level)" + "  -  press A/B to cycle, click any row to exit");
}

void MainComponent::exitAbCompare()
{
    if (abRows.empty())
        return;

    abRows.clear();
    abIndex = -1;
    audition.exitAbSet();
    table.setPlayingRow (-1);
    transportBar.setAbState (0, -1);
    applyNormalizationGain();
}

void MainComponent::runCodecPreview()
{
    const auto* record = trackAt (selectedRow);
    if (record == nullptr || codecBusy)
        return;

    exitAbCompare();

    const juce::File source (record->file.path);

    if (codecActive)
    {
        switchAuditionKeepingPosition (source);
        codecActive = false;
        transportBar.setCodecActive (false);
        setStatus ("Master (A) - press C / AAC to hear the decoded AAC again");
        return;
    }

    // A held preview is reused only while its source file is unchanged.
    if (codecSourcePath == record->file.path && codecFile.existsAsFile()
        && source.getLastModificationTime().toMilliseconds() == codecSourceModified)
    {
        switchAuditionKeepingPosition (codecFile);
        codecActive = true;
        transportBar.setCodecActive (true);
        setStatus ("Decoded AAC (B) - press C / AAC to return to the master");
        return;
    }

    if (! CodecPreview::available())
    {
        setStatus (CodecPreview::unavailableStatus);
        return;
    }

    discardCodecPreview();
    codecBusy = true;
    transportBar.setCodecBusy (true);
    setStatus ("Codec preview: encoding AAC 256" + juce::String::fromUTF8 ("\xe2\x80\xa6"));

    // The source's time is read before the encode: a save during the encode must make the
    // preview look stale, not current.
    const auto sourceModified = source.getLastModificationTime().toMilliseconds();
    const auto sourcePath = record->file.path;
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
        setStatus ("Codec preview failed: " + result.error);
        return;
    }

    int row = -1;
    for (size_t i = 0; i < model.tracks.size(); ++i)
        if (model.tracks[i].file.path == sourcePath)
        {
            row = static_cast<int> (i);
            break;
        }

    if (row < 0)
    {
        result.decodedWav.deleteFile();
        result.decodedWav.getParentDirectory().deleteFile();
        setStatus ("Codec preview finished, but the track was removed");
        return;
    }

    auto& record = model.tracks[static_cast<size_t> (row)];
    record.set ("codec_preview_tp", result.truePeakDbtp, "dBTP");
    const auto status = Evaluator::evaluate (model.profile, record);
    if (static_cast<size_t> (row) < model.statuses.size())
        model.statuses[static_cast<size_t> (row)] = status;
    table.refresh();
    repaint();

    codecFile = result.decodedWav;
    codecRow = row;
    codecSourcePath = sourcePath;
    codecSourceModified = sourceModified;

    if (row == selectedRow && abRows.empty())
    {
        switchAuditionKeepingPosition (codecFile);
        codecActive = true;
        transportBar.setCodecActive (true);
        setStatus ("Decoded AAC (B) - post-AAC TP " + juce::String (result.truePeakDbtp, 2)
                   + " dBTP - press C / AAC to flip back to the master");
        return;
    }

    setStatus ("AAC preview ready for " + fileNameOfPath (sourcePath) + " (select it and press C)");
}

void MainComponent::discardCodecPreview()
{
    if (codecFile == juce::File())
        return;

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
    if (normalizeId < 2)
    {
        audition.outputGain.store (1.0f);
        if (normalizeId == 1 && selectedRow >= 0)
            setStatus ("Playback: master level (no normalization)");
        return;
    }

    const auto platformIndex = static_cast<size_t> (normalizeId - 2);
    const auto* record = trackAt (selectedRow);
    const auto* loudness = record != nullptr ? record->find ("lufs_i") : nullptr;
    if (platformIndex >= platforms.size() || loudness == nullptr)
    {
        audition.outputGain.store (1.0f);
        return;
    }

    // A mono file is heard on both speakers: 3 dB louder than its measured loudness.
    const double heard = loudness->value + (record->file.numChannels == 1 ? 3.0103 : 0.0);
    if (! (heard > -99.0))
    {
        audition.outputGain.store (1.0f);
        return;
    }

    const auto& platform = platforms[platformIndex];
    const double gainDb = platform.referenceLufs - heard;
    audition.outputGain.store (static_cast<float> (std::pow (10.0, gainDb / 20.0)));

    if (gainDb > 0.0)
    {
        setStatus ("Preview boost +" + juce::String (gainDb, 2) + " dB to " + platform.name + "'s "
                   + juce::String (platform.referenceLufs, 1)
                   + " LUFS target (the platform itself applies little or no positive gain - it would play "
                     "near master level)");
        return;
    }

    auto text = "Playing as " + platform.name + ": " + juce::String (gainDb, 2) + " dB -> "
                + juce::String (platform.referenceLufs, 1) + " LUFS";
    if (const auto* truePeak = record->find ("true_peak_dbtp"))
        text << "   |   true peak after normalization: " << juce::String (gainDb + truePeak->value, 2) << " dBTP";
    setStatus (text);
}

void MainComponent::updateMeterReference()
{
    updateMeterReferenceFor (selectedRow);
}

void MainComponent::updateMeterReferenceFor (int row)
{
    MeterStrip::TrackRefs refs;

    if (const auto* record = trackAt (row))
    {
        auto valueOf = [record] (const char* id) {
            const auto* m = record->find (id);
            return m != nullptr ? m->value : -100.0;
        };

        refs.integratedLufs = valueOf ("lufs_i");
        if (record->find ("lufs_i") != nullptr)
            refs.playbackLufs = refs.integratedLufs + (record->file.numChannels == 1 ? 3.0103 : 0.0);
        refs.truePeak = valueOf ("true_peak_dbtp");
        refs.samplePeak = valueOf ("sample_peak_dbfs");

        // In profile order: a later rule for the same id replaces an earlier one.
        for (const auto& rule : model.profile.rules)
        {
            if (! rule.hasMax)
                continue;
            const MeterStrip::TrackRefs::Ceiling ceiling { true, rule.max, rule.severity == Status::warn };
            if (rule.id == "true_peak_dbtp")
                refs.tpCeiling = ceiling;
            else if (rule.id == "sample_peak_dbfs")
                refs.peakCeiling = ceiling;
        }
    }

    meterStrip.setReference (refs);
}

void MainComponent::startDiff (const juce::File& fileA, const juce::File& fileB)
{
    diffPanel.setVisible (true);
    diffPanel.showRunning (fileA.getFileName(), fileB.getFileName());
    resized();

    juce::Thread::launch ([safe = juce::Component::SafePointer<MainComponent> (this), fileA, fileB] {
        DiffOptions options;
        options.gainMatch = false;
        options.nullThresholdDb = -90.0;
        options.alignSeconds = 30.0;
        auto result = NullDiff::compare (fileA, fileB, options);
        juce::MessageManager::callAsync ([safe, result, fileA, fileB] {
            if (safe != nullptr)
                safe->diffPanel.show (fileA.getFileName(), fileB.getFileName(), result);
        });
    });
}

} // namespace kst::ui
