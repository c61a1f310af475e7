#include "app/LastSession.h"

#include "app/MainStatusText.h"
#include "app/SessionRules.h"
#include "io/FileLock.h"
#include "io/ProgramFolders.h"
#include "model/TextFile.h"

#include <cmath>
#include <limits>
#include <utility>

namespace kst::ui
{

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

LastSession::Mode LastSession::modeFromEnvironment()
{
    return sessionio::isSelfTestRun() ? Mode::off : Mode::keep;
}

LastSession::LastSession (const juce::File& fileToKeep, Mode modeToUse, std::function<void()> saveDueCallback)
    : file (fileToKeep),
      mode (modeToUse),
      saveDue (std::move (saveDueCallback)),
      lastSaveMs (-std::numeric_limits<double>::infinity())
{
    if (mode == Mode::off)
        return;

    // Where no lock file can be made (a folder that cannot be made, a read-only one), this
    // instance keeps the session as before; its writes fail there as well, and say so (save()
    // tries to make the folder again and reports a failure as a failed write).
    (void) makeFolder();
    lock = FileLock::tryTake (file.getSiblingFile (folders::sessionLockName), FileLock::Target::file);
    keptElsewhere = lock.isHeldElsewhere();

    if (! keptElsewhere)
        startKeeping();
    reportedWarning = warning();
}

void LastSession::startKeeping()
{
    // A run killed while it autosaved leaves its temporary file beside the last session. Only
    // the keeper looks: another instance's file may be one being written right now.
    removeLeftoverTemporaryFiles (file);

    // A program folder that XDG_CONFIG_HOME moved takes the last session over from the
    // earlier place, once: left there, it would come back after this one was removed.
    if (file == folders::program().getChildFile (file.getFileName()))
        folders::takeOverFromEarlier (file.getFileName());
}

bool LastSession::tryToKeep()
{
    if (mode == Mode::off || ! keptElsewhere)
        return false;

    auto taken = FileLock::tryTake (file.getSiblingFile (folders::sessionLockName), FileLock::Target::file);
    if (! taken.isHeld())
        return false;

    // The keeper has ended: this instance's session is the one to keep now, and says so. The
    // file holds the session the keeper left; an empty list here does not remove it.
    lock = std::move (taken);
    keptElsewhere = false;
    tookLockSinceSave = true;
    leftByKeeper = true;
    startKeeping();
    return true;
}

bool LastSession::maySave()
{
    tryToKeep();
    return stepFor (false) != Step::leave;
}

LastSession::~LastSession()
{
    stopTimer();
}

LastSession::Step LastSession::stepFor (bool listIsEmpty) const noexcept
{
    if (mode == Mode::off || keptElsewhere || ! shown)
        return Step::leave;
    if (! listIsEmpty)
        return Step::write;
    return unreadable || leftByKeeper ? Step::leave : Step::remove;
}

bool LastSession::save (const SessionFile& session)
{
    stopTimer();

    // The notice lasts from taking the lock through the save that follows it.
    tryToKeep();
    keptNotice = tookLockSinceSave;
    tookLockSinceSave = false;

    const auto step = stepFor (session.files.isEmpty());
    if (step == Step::leave)
        return warningChanged();

    lastSaveMs = now();
    lastFileCount = session.files.size();

    if (step == Step::write)
    {
        lastOutcome = makeFolder() ? sessionio::write (file, session) : sessionio::WriteOutcome::failed;
        leftByKeeper = leftByKeeper && lastOutcome != sessionio::WriteOutcome::written;
    }
    else
        lastOutcome = file.deleteFile() ? sessionio::WriteOutcome::written : sessionio::WriteOutcome::failed;

    return warningChanged();
}

bool LastSession::warningChanged()
{
    // Against what the last save reported: the lock may have been taken in maySave() before.
    auto now = warning();
    const bool changed = now != reportedWarning;
    reportedWarning = std::move (now);
    return changed;
}

bool LastSession::makeFolder() const
{
    const auto folder = file.getParentDirectory();
    return folder.isDirectory() || folder.createDirectory().wasOk();
}

void LastSession::saveSoon()
{
    if (isTimerRunning())
        return;

    const auto delay = delayBeforeSave (lastSaveMs, now());
    if (delay > 0.0)
        startTimer (static_cast<int> (std::ceil (delay)));
    else if (saveDue != nullptr)
        saveDue();
}

double LastSession::delayBeforeSave (double lastSaveMs, double nowMs) noexcept
{
    return std::max (0.0, lastSaveMs + minSaveIntervalMs - nowMs);
}

juce::String LastSession::warning() const
{
    if (mode == Mode::off)
        return {};
    if (keptElsewhere)
        return sessionrules::notKept();

    switch (lastOutcome)
    {
    case sessionio::WriteOutcome::failed:
        return statustext::sessionNotSaved (file.getFullPathName());
    case sessionio::WriteOutcome::tooLarge:
        return sessionrules::tooLarge (lastFileCount);
    case sessionio::WriteOutcome::written:
        break;
    }
    return keptNotice || tookLockSinceSave ? keptFromNowOn() : juce::String();
}

juce::String LastSession::keptFromNowOn()
{
    return "Session kept from now on - the Kestrova window that kept the last session has closed";
}

void LastSession::timerCallback()
{
    stopTimer();
    if (saveDue != nullptr)
        saveDue();
}

} // namespace kst::ui
