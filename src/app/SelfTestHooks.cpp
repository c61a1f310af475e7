#include "app/SelfTestHooks.h"

#include "app/MainComponent.h"

namespace kst::ui
{

bool SelfTestHooks::selectRow (int row)
{
    const auto& model = main.getModel();
    if (row < 0 || static_cast<size_t> (row) >= model.tracks.size())
        return false;

    main.selectRow (row);
    auto& audition = main.getAudition();
    audition.seekSeconds (0.25);
    // Two writes the audio thread may see: the listening mode round trip must not disturb it.
    audition.channelMode.store (ChannelMode::mono);
    audition.channelMode.store (ChannelMode::stereo);
    return audition.lengthSeconds() > 0.0;
}

bool SelfTestHooks::prepareSnapshotState (int shot)
{
    if (shot < 0 || shot > 2)
        return false;

    // The window's menu bar lies inside it here, so the content is sized, not the frame: the
    // snapshots then show the component at 1760 x 840 whatever the menu bar takes.
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (main.getTopLevelComponent()))
    {
        window->setTopLeftPosition (40, 30);
        window->setContentComponentSize (1760, 840);
    }

    const auto numTracks = main.getModel().tracks.size();
    if (shot == 0)
    {
        main.showMainFileView();
        if (numTracks >= 3)
        {
            // The table shows the row the inspector shows, as after a click.
            main.getTable().selectModelRow (2);
            main.selectRow (2);
        }
    }
    else if (shot == 1)
    {
        if (! main.isAlbumViewShown())
            main.toggleAlbumView();
    }
    else
    {
        main.showMainFileView();
        if (numTracks >= 2)
        {
            main.getTable().reselectModelRows ({ 0, 1 });
            main.setSelectedRowOnly (0);
            main.abPressed();
        }
    }

    return true;
}

bool SelfTestHooks::saveSnapshot (const juce::File& file)
{
    const auto image = main.createComponentSnapshot (main.getLocalBounds(), true, 2.0f);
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

void SelfTestHooks::startSpectrogram()
{
    main.getInspector().toggleSpectrogram();
}

juce::String SelfTestHooks::summary() const
{
    const auto& model = main.getModel();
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
