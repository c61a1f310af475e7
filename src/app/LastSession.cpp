#include "app/LastSession.h"

#include "app/MainStatusText.h"
#include "app/SessionRules.h"
#include "io/ProgramFolders.h"
#include "model/TextFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>

namespace kst::ui
{

namespace
{
/** Takes the advisory lock on `lockFile` and returns its descriptor, or -1 when the lock is not
    taken; `heldElsewhere` tells whether that is because another instance holds it. */
int takeLock (const juce::File& lockFile, bool& heldElsewhere)
{
    heldElsewhere = false;

    // O_CLOEXEC: a child process (the PDF browser, the encoder) must not inherit the lock and
    // hold it after this instance has ended.
    const int fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0)
        return -1;

    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (errno == EINTR)
            continue;

        heldElsewhere = errno == EWOULDBLOCK;
        ::close (fd);
        return -1;
    }
}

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
    lockFd = takeLock (file.getSiblingFile (folders::sessionLockName), keptElsewhere);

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

    bool heldElsewhere = false;
    const int fd = takeLock (file.getSiblingFile (folders::sessionLockName), heldElsewhere);
    if (fd < 0)
        return false;

    // The keeper has ended: this instance's session is the one to keep now, and says so. The
    // file holds the session the keeper left; an empty list here does not remove it.
    lockFd = fd;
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
    if (lockFd >= 0)
        ::close (lockFd);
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
