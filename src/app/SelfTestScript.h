#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kst::app
{

/** What an unattended self-test run was asked to do, read once from the environment:
    KESTROVA_OPEN (a file, folder or session file to add first), KESTROVA_REPORT (where to write
    the PDF report), KESTROVA_SNAPSHOT_DIR (folder for the three window snapshots) and
    KESTROVA_SPECTRO ("1": start a spectrogram render right before quitting). Unset variables
    read as empty. */
struct SelfTestSettings
{
    juce::String openText;   ///< KESTROVA_OPEN as given, for the result lines
    juce::String openPath;   ///< the same, made absolute against the working folder
    juce::String reportPath; ///< absolute, or empty
    juce::String snapshotDir;
    bool spectrogram = false;

    /** Reads the variables through `getVariable` (name -> value, empty when unset). Relative
        paths are taken against `workingFolder`; absolute ones are kept as they are. */
    static SelfTestSettings read (const std::function<juce::String (const char*)>& getVariable,
                                  const juce::File& workingFolder);

    /** The process's own environment and working folder. */
    static SelfTestSettings fromEnvironment();
};

/** The application as the self-test sees it: the main component's intake, its self-test hooks
    and the report export. Implemented over the real main component by the runner, and by fakes
    in tests. */
class SelfTestTarget
{
public:
    virtual ~SelfTestTarget() = default;

    virtual void addFiles (const juce::StringArray& paths) = 0;
    /** True while a folder given to addFiles is still being searched (nothing of it queued yet). */
    virtual bool isSearching() const = 0;
    virtual int numTracks() const = 0;
    /** Files queued for analysis since the window was opened (answered or not). */
    virtual int numQueued() const = 0;
    /** Files queued for analysis whose results have not arrived. */
    virtual int numInFlight() const = 0;
    /** Selects and loads one row for playback; false when it cannot be played. */
    virtual bool selectRow (int row) = 0;
    virtual bool prepareSnapshotState (int shot) = 0;
    /** True only when the whole PNG is in `file`. */
    virtual bool saveSnapshot (const juce::File& file) = 0;
    /** Starts the PDF export; `completion` runs once, later, with whether the PDF was written. */
    virtual void exportReport (const juce::File& file, std::function<void (bool)> completion) = 0;
    virtual void startSpectrogram() = 0;
    virtual juce::String summary() const = 0;
};

/** The self-test's fixed sequence, one step per timer tick: add the files, wait until their
    folder has been searched and no analysis is in flight, select every row, take the three snapshots (main, album, A/B views:
    prepare, one tick to repaint, save), export the report and wait for it, then finish with one
    result line.

    Outcomes (`getResultLine`, exit status from `getExitCode`):
    - "KESTROVA_SELFTEST_OK <version>" plus, with a file to open, " | <summary> | rowselect=ok"
      and, with a report, " | report=ok" or " | report=FAILED" (exit 1 when FAILED);
    - "KESTROVA_SELFTEST_FAIL no-audio-files-in <path>" when the path gives no audio to queue;
    - "KESTROVA_SELFTEST_FAIL no-decoded-audio-in <path>" when every queued file failed;
    - "KESTROVA_SELFTEST_FAIL selectRow <i>" when a row cannot be loaded for playback;
    - "KESTROVA_SELFTEST_FAIL snapshot-not-written <file>" when a snapshot could not be written
      completely;
    - "KESTROVA_SELFTEST_FAIL timeout" when analysis or report is still pending after 301
      counted ticks (about two minutes at 400 ms a tick).
    Every FAIL line exits 1. Message thread only. */
class SelfTestScript
{
public:
    static constexpr int tickLimit = 301;
    static const char* const shotNames[3];

    SelfTestScript (SelfTestSettings settings, juce::String version);

    /** One tick. With no target (no window or main component yet, or already gone) nothing
        happens and the tick is not counted. Returns true once the run has finished; later
        calls do nothing and return true. */
    bool tick (SelfTestTarget* target);

    bool isFinished() const noexcept { return finished; }
    /** The line to print (without line feed); empty until finished. */
    const juce::String& getResultLine() const noexcept { return resultLine; }
    int getExitCode() const noexcept { return exitCode; }
    int getTicks() const noexcept { return ticks; }

private:
    struct ReportState
    {
        bool done = false;
        bool ok = false;
    };

    bool step (SelfTestTarget& target);
    bool fail (const juce::String& reason);
    bool finish (SelfTestTarget& target);
    bool waitOrTimeOut (SelfTestTarget& target);

    SelfTestSettings settings;
    juce::String version;
    bool opened = false;
    bool searched = false; ///< the opened path's search has ended and its outcome was checked
    bool rowsChecked = false;
    bool rowSelectOk = false;
    bool snapshotsDone = false;
    int snapshotStep = 0;
    bool reportStarted = false;
    // Shared with the export's completion, which may outlive this object.
    std::shared_ptr<ReportState> report = std::make_shared<ReportState>();
    int ticks = 0;
    bool finished = false;
    juce::String resultLine;
    int exitCode = 0;
};

} // namespace kst::app
