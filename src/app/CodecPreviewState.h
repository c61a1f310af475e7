#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kst::ui
{

/** The AAC round-trip preview as the main component holds it: the decoded file of the last
    preview, the row and source file it was made from (with that file's modification time
    before the encode), whether the decoded audio is what is heard, and whether an encode runs.

    Only the rules: each call says what the owner does next (load which file, start an encode,
    delete a file, which status to show); the owner plays audio, runs the encode and updates
    its views. Message thread only. */
class CodecPreviewState
{
public:
    /** What a press of the codec preview key does. */
    enum class Press
    {
        nothing, ///< no track selected, or an encode runs
        master,  ///< the preview was heard: the master is heard again
        decoded, ///< the held preview is current: it is heard again, no encode
        encode   ///< no current preview: discard() the held one and beginEncode()
    };

    /** Decides a press for the selected track (`hasTrack` false: none) whose file is
        `sourcePath`, last modified `sourceModifiedNow`. A held preview is used again only while
        it was made from that path, its decoded file exists and the source is unchanged since
        before its encode. Applies master and decoded itself (what is heard). */
    Press press (bool hasTrack, const juce::String& sourcePath, juce::Time sourceModifiedNow);

    /** An encode starts. */
    void beginEncode() noexcept { busy = true; }

    /** What a finished encode leads to. */
    enum class Finish
    {
        failed,       ///< the encode failed: nothing is held
        trackRemoved, ///< its track left the session meanwhile: delete the decoded file
        heard,        ///< held, and heard now (its track is selected and no compare runs)
        ready         ///< held, heard when the key is pressed again
    };

    /** Takes an encode's result: `ok` with `decodedFile` made from `sourcePath` (modified
        `sourceModified` before the encode), whose track is at `row` now (-1: gone).
        `selectedRow` and `comparing` say what is heard at the moment. */
    Finish finish (bool ok, const juce::File& decodedFile, const juce::String& sourcePath, juce::Time sourceModified,
                   int row, int selectedRow, bool comparing);

    /** Whether a preview is held that was made from another file than `path` (one to discard
        when that file's row is selected). */
    bool heldForAnotherFile (const juce::String& path) const noexcept;

    /** The master is heard (another row selected, a compare started). */
    void hearMaster() noexcept { active = false; }

    /** What discard() hands back: the file to delete (with its folder) and whether it was
        heard (the owner then unloads it). */
    struct Discarded
    {
        juce::File file;
        bool wasHeard = false;
    };

    /** Forgets the held preview and returns it; an empty file when none is held (nothing then
        changes). */
    Discarded discard() noexcept;

    /** The rows moved: `remap` gives a row's new index. */
    void remapRow (const std::function<int (int)>& remap);

    bool isBusy() const noexcept { return busy; }
    bool isActive() const noexcept { return active; }
    const juce::File& getFile() const noexcept { return file; }
    int getRow() const noexcept { return row; }
    const juce::String& getSourcePath() const noexcept { return sourcePath; }

private:
    juce::File file;                ///< decoded file of the preview; none when empty
    int row = -1;                   ///< model row the preview was made for
    juce::String sourcePath;        ///< path of the track the preview was made from
    juce::int64 sourceModified = 0; ///< that file's modification time before the encode
    bool active = false;            ///< the decoded preview is what is heard
    bool busy = false;              ///< an encode runs
};

} // namespace kst::ui
