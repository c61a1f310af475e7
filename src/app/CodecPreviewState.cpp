/*
 * Holds one decoded AAC preview and decides what each event does to it, leaving playback, encoding
 * and file deletion to the owner. The busy flag set by beginEncode() is cleared only by finish(),
 * so press() does nothing while an encode is out. A held preview is reused only while its source
 * path, modification time and decoded file still check out.
 */
#include "app/CodecPreviewState.h"

#include "app/ListeningRules.h"

namespace kst::ui
{

CodecPreviewState::Press CodecPreviewState::press (bool hasTrack, const juce::String& selectedPath,
                                                   juce::Time sourceModifiedNow)
{
    if (! hasTrack || busy)
        return Press::nothing;

    // A second press while the decoded audio is heard returns to the master but keeps the file, so
    // the next press can reuse it without encoding.
    if (active)
    {
        active = false;
        return Press::master;
    }

    if (listening::previewIsCurrent (sourcePath, selectedPath, file.existsAsFile(), juce::Time (sourceModified),
                                     sourceModifiedNow))
    {
        active = true;
        return Press::decoded;
    }
    return Press::encode;
}

CodecPreviewState::Finish CodecPreviewState::finish (bool ok, const juce::File& decodedFile,
                                                     const juce::String& madeFrom, juce::Time modified, int trackRow,
                                                     int selectedRow, bool comparing)
{
    busy = false;
    if (! ok)
        return Finish::failed;
    // A failure or a removed track returns before anything held is replaced.
    if (trackRow < 0)
        return Finish::trackRemoved;

    file = decodedFile;
    row = trackRow;
    sourcePath = madeFrom;
    sourceModified = modified.toMilliseconds();

    if (trackRow == selectedRow && ! comparing)
    {
        active = true;
        return Finish::heard;
    }
    return Finish::ready;
}

bool CodecPreviewState::heldForAnotherFile (const juce::String& path) const noexcept
{
    return sourcePath.isNotEmpty() && sourcePath != path;
}

CodecPreviewState::Discarded CodecPreviewState::discard() noexcept
{
    // With nothing held, row, path and active are left as they are and an empty Discarded is
    // returned.
    if (file == juce::File())
        return {};

    Discarded d { file, active };
    file = juce::File();
    row = -1;
    sourcePath.clear();
    active = false;
    return d;
}

void CodecPreviewState::remapRow (const std::function<int (int)>& remap)
{
    row = remap (row);
}

} // namespace kst::ui
