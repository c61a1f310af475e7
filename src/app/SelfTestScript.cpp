#include "app/SelfTestScript.h"

namespace kst::app
{

namespace
{
juce::String absoluteAgainst (const juce::String& text, const juce::File& workingFolder)
{
    if (text.isEmpty() || juce::File::isAbsolutePath (text))
        return text;

    return workingFolder.getChildFile (text).getFullPathName();
}
} // namespace

SelfTestSettings SelfTestSettings::read (const std::function<juce::String (const char*)>& getVariable,
                                         const juce::File& workingFolder)
{
    SelfTestSettings settings;
    settings.openText = getVariable ("KESTROVA_OPEN");
    settings.openPath = absoluteAgainst (settings.openText, workingFolder);
    settings.reportPath = absoluteAgainst (getVariable ("KESTROVA_REPORT"), workingFolder);
    settings.snapshotDir = absoluteAgainst (getVariable ("KESTROVA_SNAPSHOT_DIR"), workingFolder);
    settings.spectrogram = getVariable ("KESTROVA_SPECTRO") == "1";
    return settings;
}

SelfTestSettings SelfTestSettings::fromEnvironment()
{
    return read ([] (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); },
                 juce::File::getCurrentWorkingDirectory());
}

//==============================================================================
const char* const SelfTestScript::shotNames[3] = { "shot-main.png", "shot-album.png", "shot-ab.png" };

SelfTestScript::SelfTestScript (SelfTestSettings settingsToUse, juce::String versionText)
    : settings (std::move (settingsToUse)), version (std::move (versionText))
{
}

bool SelfTestScript::tick (SelfTestTarget* target)
{
    if (finished)
        return true;

    if (target == nullptr)
        return false;

    return step (*target);
}

bool SelfTestScript::step (SelfTestTarget& target)
{
    if (settings.openPath.isNotEmpty())
    {
        if (! opened)
        {
            opened = true;
            target.addFiles (juce::StringArray (settings.openPath));
        }
        else
        {
            ++ticks;
        }

        // A folder is searched on a thread of its own: what it gave is known once that ends.
        if (! searched)
        {
            if (target.isSearching())
                return waitOrTimeOut (target);

            // Nothing queued at all; files that were queued and failed already are told apart.
            searched = true;
            if (target.numTracks() == 0 && target.numInFlight() == 0 && target.numQueued() == 0)
                return fail ("no-audio-files-in " + settings.openText);

            return false;
        }

        if (target.numInFlight() > 0)
            return waitOrTimeOut (target);

        // Files were queued, none is pending and none landed: every one failed to decode.
        if (target.numTracks() == 0)
            return fail ("no-decoded-audio-in " + settings.openText);
    }
    else
    {
        ++ticks;
    }

    if (! rowsChecked)
    {
        rowsChecked = true;
        for (int row = 0; row < target.numTracks(); ++row)
            if (! target.selectRow (row))
                return fail ("selectRow " + juce::String (row));

        rowSelectOk = true;
        return false;
    }

    if (settings.snapshotDir.isNotEmpty() && ! snapshotsDone)
    {
        const auto shot = snapshotStep / 3;
        const auto phase = snapshotStep % 3;

        if (phase == 0)
            target.prepareSnapshotState (shot);
        else if (phase == 2)
        {
            // A snapshot that was not written whole (a full disk, a folder that cannot be
            // written) fails the run: an empty PNG must never pass for a picture.
            const auto file = juce::File (settings.snapshotDir).getChildFile (shotNames[shot]);
            if (! target.saveSnapshot (file))
                return fail ("snapshot-not-written " + file.getFullPathName());
        }
        // Phase 1 leaves a tick for the window to repaint in the new state.

        if (snapshotStep == 8)
            snapshotsDone = true;

        ++snapshotStep;
        return false;
    }

    if (settings.reportPath.isNotEmpty())
    {
        if (! reportStarted)
        {
            reportStarted = true;
            target.exportReport (juce::File (settings.reportPath), [state = report] (bool ok) {
                state->ok = ok;
                state->done = true;
            });
            return false;
        }

        if (! report->done)
            return waitOrTimeOut (target);
    }

    return finish (target);
}

bool SelfTestScript::waitOrTimeOut (SelfTestTarget& target)
{
    if (ticks < tickLimit)
        return false;

    // Still waiting for analysis or the report: that is no pass.
    if (settings.spectrogram)
        target.startSpectrogram();

    return fail ("timeout");
}

bool SelfTestScript::fail (const juce::String& reason)
{
    finished = true;
    resultLine = "KESTROVA_SELFTEST_FAIL " + reason;
    exitCode = 1;
    return true;
}

bool SelfTestScript::finish (SelfTestTarget& target)
{
    if (settings.spectrogram)
        target.startSpectrogram();

    resultLine = "KESTROVA_SELFTEST_OK " + version;

    if (settings.openPath.isNotEmpty())
        resultLine << " | " << target.summary() << " | rowselect=" << (rowSelectOk ? "ok" : "n/a");

    if (settings.reportPath.isNotEmpty())
    {
        resultLine << " | report=" << (report->ok ? "ok" : "FAILED");
        if (! report->ok)
            exitCode = 1;
    }

    finished = true;
    return true;
}

} // namespace kst::app
