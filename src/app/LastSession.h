#pragma once

#include "app/SessionFileIO.h"

#include "io/FileLock.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace kst::ui
{

/** The last-session file as one instance of the program keeps it: whether this instance may
    write it, whether this run may replace it yet, when a streaming autosave is due, and what
    the status line says when the session is not kept.

    Several instances may run at once; one keeps the last session. It holds an advisory lock
    (flock) on "session.lock" beside the file for its whole life; the system releases it when
    the process ends in any way, SIGKILL included. An instance that finds the lock held neither
    restores nor writes nor removes the file, and says so in its warning. It tries the lock
    again at each save: once the keeper has ended, it keeps the session from then on, and its
    warning says so until the next save. Until it has written a list of its own, an empty list
    leaves the file the keeper left.

    A run replaces or removes the file only once it showed or changed a session (markShown): a
    start whose arguments gave nothing to analyse leaves the session the engineer left alone.
    While the file is known not to be a session (markUnreadable), an empty list leaves it too.

    Message thread only. */
class LastSession : private juce::Timer
{
public:
    enum class Mode
    {
        keep, ///< take the lock, clear leftovers of a killed write, write and remove the file
        off   ///< the self-test: nothing is locked, written or removed
    };

    /** Off when KESTROVA_SELFTEST has a value, otherwise keep. */
    static Mode modeFromEnvironment();

    /** `saveDue` runs when a throttled save (saveSoon) is due; it is expected to call save(). In
        keep mode the lock is taken here, and when it is, temporary files that a killed run left
        beside the file are removed. */
    LastSession (const juce::File& file, Mode mode, std::function<void()> saveDue);

    /** Releases the lock. */
    ~LastSession() override;

    const juce::File& getFile() const noexcept { return file; }

    /** Another instance holds the lock: this one's session is not kept, and the last session
        is that instance's to restore. */
    bool isKeptElsewhere() const noexcept { return keptElsewhere; }

    /** This run showed or changed a session: from now on a save may replace or remove the file. */
    void markShown() noexcept { shown = true; }

    /** The file did not open as a session: an empty list then leaves it in place, to be looked
        at or repaired. markReadable ends that once the file opened as a session. */
    void markUnreadable() noexcept { unreadable = true; }
    void markReadable() noexcept { unreadable = false; }

    /** What a save does. */
    enum class Step
    {
        write,
        remove,
        leave
    };

    /** The step for a session whose list of files is empty or not: leave in off mode, when kept
        elsewhere or before markShown; otherwise write a list, and remove the file for an empty
        one unless it is unreadable or holds the session of a keeper that ended before this
        instance wrote a list. */
    Step stepFor (bool listIsEmpty) const noexcept;

    /** True when stepFor gives more than leave for some list. An instance whose lock another
        holds tries to take it first (see save). */
    bool maySave();

    /** Writes or removes the file now as stepFor says. An instance whose lock another held tries
        to take it first, and keeps the file from then on when it gets it. A failure leaves the
        previous file and is kept for warning() until a later save succeeds. Ends a throttled
        save that was waiting. Returns true when warning() changed since the last save (or
        construction). */
    bool save (const SessionFile& session);

    /** A throttled save while analyses stream in: runs `saveDue` at once when the last save was
        at least minSaveIntervalMs ago, otherwise once when that time is up. */
    void saveSoon();

    /** How long a throttled save waits at `nowMs` when the last save was at `lastSaveMs`
        (milliseconds on one clock; negative infinity for none yet): 0 when due. */
    static double delayBeforeSave (double lastSaveMs, double nowMs) noexcept;

    static constexpr double minSaveIntervalMs = 3000.0;

    /** True while a throttled save waits for its time. */
    bool isSaveWaiting() const noexcept { return isTimerRunning(); }

    /** The status-line warning: the session is not kept (another instance keeps it), not saved
        (the file could not be written or removed, or the list is too large for a session file),
        kept from now on (keptFromNowOn(), from taking the lock late until the next save after
        the one that followed it), or empty when all is well. */
    juce::String warning() const;

    /** What warning() says once an instance that could not keep the session does. */
    static juce::String keptFromNowOn();

private:
    void timerCallback() override;

    /** Makes the file's folder when it does not exist; false when it cannot be made. */
    bool makeFolder() const;

    /** True when warning() differs from what the last save reported; remembers it. */
    bool warningChanged();

    /** Takes the lock when another instance held it at the last try; true when it did now. */
    bool tryToKeep();

    /** What the keeper does once it holds the lock: clears leftovers of a killed write and takes
        the file over from the earlier program folder. */
    void startKeeping();

    const juce::File file;
    const Mode mode;
    std::function<void()> saveDue;
    FileLock lock; ///< the session lock, held while this instance keeps the session
    bool keptElsewhere = false;
    bool shown = false;
    bool unreadable = false;
    bool leftByKeeper = false;      ///< the lock was taken late; the file holds the keeper's session
    bool tookLockSinceSave = false; ///< the lock was taken late, after the last save
    bool keptNotice = false;        ///< the last save followed taking the lock late
    juce::String reportedWarning;
    double lastSaveMs;
    sessionio::WriteOutcome lastOutcome = sessionio::WriteOutcome::written;
    int lastFileCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LastSession)
};

} // namespace kst::ui
