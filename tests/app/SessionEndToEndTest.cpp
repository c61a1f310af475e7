// End to end: two runs of the built program over one last session. The first keeps it; the
// second, started on another file, leaves it alone; the first killed with SIGKILL frees it for
// the next start, which restores it.

#include "KestrovaProcess.h"

#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"
#include "model/SessionFile.h"
#include "store/HistoryStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kst::test
{
namespace
{

/** True when another process holds the lock on `lockFile` right now. */
bool isLocked (const juce::File& lockFile)
{
    const int fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close (fd); // gives the lock back when this process took it
    return held;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

TEST (SessionEndToEnd, ASecondRunLeavesTheFirstsSessionAndAKilledRunFreesIt)
{
    TempDir root;
    for (const auto* name : { "home", "config", "data", "work" })
        ASSERT_TRUE (root.file (name).createDirectory());

    ProcessSpec spec;
    spec.environment = { { "HOME", root.file ("home").getFullPathName().toStdString() },
                         { "XDG_CONFIG_HOME", root.file ("config").getFullPathName().toStdString() },
                         { "XDG_DATA_HOME", root.file ("data").getFullPathName().toStdString() } };
    spec.workingFolder = root.file ("work");
    spec.timeoutSeconds = 180.0;

    const auto tone = sine (997.0, 44100.0, 44100, -20.0);
    const auto a = root.file ("work/a.wav");
    const auto b = root.file ("work/b.wav");
    ASSERT_TRUE (writeWav (a, { tone, tone }));
    ASSERT_TRUE (writeWav (b, { tone, tone }));

    const auto folder = root.file ("config/Kestrova");
    ASSERT_TRUE (folder.createDirectory());
    const auto last = folder.getChildFile ("last-session.kestsession");
    const auto lock = folder.getChildFile ("session.lock");
    SessionFile session;
    session.files.add (a.getFullPathName());
    ASSERT_TRUE (last.replaceWithText (session.toJson()));

    const auto savedFiles = [&last] {
        bool ok = false;
        return SessionFile::fromJson (last.loadFileAsString(), ok).files;
    };
    const auto analysed = [&root] (const char* name) {
        const auto history = root.file ("data/Kestrova/history.sqlite");
        if (! history.existsAsFile())
            return false;
        HistoryStore store (history);
        return ! store.searchByName (name, 10).empty();
    };

    // The first run restores the session (its analysis reaches the history) and holds the lock;
    // meanwhile a second run on b.wav analyses it and quits; then the first is killed.
    bool secondRan = false;
    bool firstHeld = false;
    ProcessResult second;
    auto first = spec;
    const auto firstDeadline = nowMs() + 90000.0;
    first.whileRunning = [&] (pid_t pid) {
        if (secondRan || ! analysed ("a.wav"))
            return nowMs() < firstDeadline;

        secondRan = true;
        firstHeld = isLocked (lock);
        auto other = spec;
        other.arguments = { b.getFullPathName().toStdString() };
        const auto otherDeadline = nowMs() + 90000.0;
        other.whileRunning = [&] (pid_t) { return ! analysed ("b.wav") && nowMs() < otherDeadline; };
        second = runProgram (KST_KESTROVA_PATH, other);

        ::kill (pid, SIGKILL);
        return true;
    };
    const auto firstResult = runProgram (KST_KESTROVA_PATH, first);

    ASSERT_TRUE (secondRan) << "the first run never restored the session";
    EXPECT_TRUE (firstHeld);
    EXPECT_EQ (firstResult.signal, SIGKILL);
    EXPECT_TRUE (analysed ("b.wav"));
    EXPECT_EQ (second.exitCode, 0);
    EXPECT_EQ (savedFiles(), juce::StringArray { a.getFullPathName() });

    // The system took the lock back with the killed process: the next start keeps the session
    // and restores it (a fresh history shows what it analysed).
    EXPECT_FALSE (isLocked (lock));
    ASSERT_TRUE (root.file ("data/Kestrova").deleteRecursively());
    bool held = false;
    auto next = spec;
    const auto nextDeadline = nowMs() + 90000.0;
    next.whileRunning = [&] (pid_t) {
        held = held || isLocked (lock);
        return ! (held && analysed ("a.wav")) && nowMs() < nextDeadline;
    };
    const auto nextResult = runProgram (KST_KESTROVA_PATH, next);
    EXPECT_TRUE (held);
    EXPECT_TRUE (analysed ("a.wav"));
    EXPECT_EQ (nextResult.exitCode, 0);
    EXPECT_EQ (savedFiles(), juce::StringArray { a.getFullPathName() });
}

} // namespace
} // namespace kst::test
