// Hooks through which the unattended self-test run drives the window: row checks, the states
// for the three snapshots, the snapshot itself, a spectrogram render and the summary line.

#include "app/MainComponent.h"

namespace kst::ui
{

bool MainComponent::selfTestSelectRow (int row)
{
    if (row < 0 || static_cast<size_t> (row) >= model.tracks.size())
        return false;

    selectRow (row);
    audition.seekSeconds (0.25);
    // Two writes the audio thread may see: the listening mode round trip must not disturb it.
    audition.channelMode.store (ChannelMode::mono);
    audition.channelMode.store (ChannelMode::stereo);
    return audition.lengthSeconds() > 0.0;
}

bool MainComponent::selfTestPrepareSnapshotState (int shot)
{
    if (shot < 0 || shot > 2)
        return false;

    // The window's menu bar lies inside it here, so the content is sized, not the frame: the
    // snapshots then show this component at 1760 x 840 whatever the menu bar takes.
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
    {
        window->setTopLeftPosition (40, 30);
        window->setContentComponentSize (1760, 840);
    }

    if (shot == 0)
    {
        showMainFileView();
        if (model.tracks.size() >= 3)
        {
            // The table shows the row the inspector shows, as after a click.
            table.selectModelRow (2);
            selectRow (2);
        }
    }
    else if (shot == 1)
    {
        if (! albumPanel.isVisible())
            toggleAlbumView();
    }
    else
    {
        showMainFileView();
        if (model.tracks.size() >= 2)
        {
            table.reselectModelRows ({ 0, 1 });
            selectedRow = 0;
            abPressed();
        }
    }

    return true;
}

bool MainComponent::selfTestSaveSnapshot (const juce::File& file)
{
    const auto image = createComponentSnapshot (getLocalBounds(), true, 2.0f);
    if (! image.isValid())
        return false;

    // Encoded in memory first: the PNG writer does not report failed writes of its own.
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, encoded) || encoded.getDataSize() == 0)
        return false;

    file.getParentDirectory().createDirectory();
    file.deleteFile();

    {
        juce::FileOutputStream out (file, 16384);
        if (! out.openedOk() || ! out.write (encoded.getData(), encoded.getDataSize()))
            return false;
        // The buffer's last bytes reach the disk here; a full disk shows up now, not never.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return file.getSize() == static_cast<juce::int64> (encoded.getDataSize());
}

void MainComponent::selfTestStartSpectrogram()
{
    inspector.toggleSpectrogram();
}

juce::String MainComponent::selfTestSummary() const
{
    juce::String text;
    text << static_cast<int> (model.tracks.size()) << " rows; profile=" << model.profile.name << "; ";

    for (size_t i = 0; i < model.tracks.size(); ++i)
    {
        const auto& track = model.tracks[i];
        const auto status = i < model.statuses.size() ? static_cast<int> (model.statuses[i]) : 0;
        text << juce::File (track.file.path).getFileName() << "=" << status << "(ov:" << static_cast<int> (track.overview.size())
             << ",lane:" << static_cast<int> (track.momentaryLufs.size()) << ",iss:" << static_cast<int> (track.issues.size())
             << ") ";
    }

    return text.trim();
}

} // namespace kst::ui
