// Telling a new bounce under the same name from the file that was analysed, and the verdicts
// that wait for its new analysis.

#include "app/FileWatch.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kst::ui
{
namespace
{

bool writeBytes (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, "\n");
}

/** Sets the file's modification time to exactly `ns` nanoseconds since the epoch. */
bool setModified (const juce::File& file, int64_t ns)
{
    const timespec times[2] = { { ns / 1000000000, ns % 1000000000 }, { ns / 1000000000, ns % 1000000000 } };
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}

/** Overwrites the start of `file` with `text` in place (same inode, no truncation). */
bool writeInPlace (const juce::File& file, const char* text)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto length = static_cast<size_t> (std::strlen (text));
    const bool written = ::pwrite (fd, text, length, 0) == static_cast<ssize_t> (length);
    return ::close (fd) == 0 && written;
}

/** Waits until the clock that stamps status changes has moved past `ns`: a rewrite at once could
    otherwise be stamped with the very time it had (the stamp's clock ticks every few ms). */
void waitForStatusClockPast (const juce::File& folder, int64_t ns)
{
    const auto probe = folder.getChildFile ("clock.probe");
    for (;;)
    {
        ASSERT_TRUE (probe.replaceWithText ("tick"));
        struct stat info
        {
        };
        ASSERT_EQ (::stat (probe.getFullPathName().toRawUTF8(), &info), 0);
        if (static_cast<int64_t> (info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec > ns)
            return;
        juce::Thread::yield();
    }
}

struct ChangeCase
{
    const char* name;
    bool (*change) (const juce::File& file, const juce::File& folder, int64_t analysedNs);
    bool stale;
};

// Each case starts from "take one" written at a known time and analysed.
const ChangeCase changeCases[] = {
    { "left alone", [] (const juce::File&, const juce::File&, int64_t) { return true; }, false },
    { "read again without a change",
      [] (const juce::File& f, const juce::File&, int64_t) { return f.loadFileAsString() == "take one"; }, false },
    { "longer bounce written in place",
      [] (const juce::File& f, const juce::File&, int64_t ns) { return writeBytes (f, "take one, longer") && setModified (f, ns); },
      true },
    { "same size rewritten later",
      [] (const juce::File& f, const juce::File&, int64_t ns) { return writeBytes (f, "take two") && setModified (f, ns + 1000000); },
      true },
    { "same bytes, only touched", [] (const juce::File& f, const juce::File&, int64_t ns) { return setModified (f, ns + 1); }, true },
    // A copy then a rename, with the old size and time: only the inode tells.
    { "copied in and renamed over, same size and time",
      [] (const juce::File& f, const juce::File& dir, int64_t ns) {
          const auto temp = dir.getChildFile ("01.wav.part");
          return writeBytes (temp, "take two") && setModified (temp, ns) && temp.moveFileTo (f);
      },
      true },
    // Rewritten in place with the old size and times (a copy that keeps times, a restore from
    // backup): same inode, size and time; only the status change time tells.
    { "same size rewritten in place, times set back",
      [] (const juce::File& f, const juce::File&, int64_t ns) { return writeInPlace (f, "take two") && setModified (f, ns); },
      true },
    { "removed", [] (const juce::File& f, const juce::File&, int64_t) { return f.deleteFile(); }, true },
};

TEST (FileWatch, ARecordIsStaleOnceItsFileIsAnotherVersion)
{
    for (const auto& c : changeCases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        const auto file = dir.file ("01.wav");
        const int64_t analysedNs = 1700000000LL * 1000000000LL + 123456789;
        ASSERT_TRUE (writeBytes (file, "take one"));
        ASSERT_TRUE (setModified (file, analysedNs));
        const auto path = file.getFullPathName();

        FileWatch watch;
        const auto before = FileFacts::of (path);
        ASSERT_TRUE (before.exists);
        watch.queued (path, 7, before);
        watch.landed (path, 7);
        ASSERT_FALSE (watch.isStale (path, FileFacts::of (path)));

        struct stat analysedInfo
        {
        };
        ASSERT_EQ (::stat (path.toRawUTF8(), &analysedInfo), 0);
        waitForStatusClockPast (dir.file ({}),
                                static_cast<int64_t> (analysedInfo.st_ctim.tv_sec) * 1000000000 + analysedInfo.st_ctim.tv_nsec);
        ASSERT_TRUE (c.change (file, dir.file ({}), analysedNs));
        const auto now = FileFacts::of (path);
        EXPECT_EQ (watch.isStale (path, now), c.stale);
        // A file that is gone has nothing to analyse.
        EXPECT_EQ (watch.needsAnalysis (path, now), c.stale && now.exists);
        if (! now.exists)
            continue;

        // Queued again for the new version: no further analysis is due, but the record stays
        // stale until that analysis lands.
        watch.queued (path, 8, now);
        EXPECT_FALSE (watch.needsAnalysis (path, now));
        EXPECT_EQ (watch.isStale (path, now), c.stale);
        watch.landed (path, 8);
        EXPECT_FALSE (watch.isStale (path, now));
        EXPECT_FALSE (watch.needsAnalysis (path, now));
    }
}

// The facts that count are those taken when the analysis was queued; a change while it ran is a
// change. Files never queued here are never called changed.
TEST (FileWatch, TheRecordStandsForTheFileAsItWasQueued)
{
    FileFacts first { true, 100, 1, 2, 3, 10 };
    FileFacts second { true, 100, 1, 2, 4, 10 };

    FileWatch watch;
    EXPECT_FALSE (watch.isStale ("/a.wav", second));
    EXPECT_FALSE (watch.needsAnalysis ("/a.wav", second));

    watch.queued ("/a.wav", 1, first);
    EXPECT_FALSE (watch.isStale ("/a.wav", second)) << "nothing landed yet";
    EXPECT_TRUE (watch.needsAnalysis ("/a.wav", second)) << "changed while being analysed";
    watch.landed ("/a.wav", 1);
    EXPECT_TRUE (watch.isStale ("/a.wav", second));

    // An older request answering after a newer one was made does not stand for the newer facts,
    // and a request that was never made changes nothing.
    watch.queued ("/a.wav", 2, first);
    watch.queued ("/a.wav", 3, second);
    watch.landed ("/a.wav", 2);
    EXPECT_TRUE (watch.isStale ("/a.wav", second));
    EXPECT_FALSE (watch.needsAnalysis ("/a.wav", second));
    watch.landed ("/a.wav", 99);
    EXPECT_TRUE (watch.isStale ("/a.wav", second));
    watch.landed ("/a.wav", 3);
    EXPECT_FALSE (watch.isStale ("/a.wav", second));

    watch.forget ("/a.wav");
    EXPECT_FALSE (watch.isStale ("/a.wav", first));
}

// A version whose analysis failed (a bounce that cannot be decoded) is not analysed again at
// every look; the next version is, and the row stays stale meanwhile. A file that is gone is
// never queued: it is missing, not a file that could not be decoded.
TEST (FileWatch, AVersionWhoseAnalysisFailedIsNotQueuedAgainUntilItChanges)
{
    const FileFacts analysed { true, 100, 1, 2, 3, 10 };
    const FileFacts gone {};
    const FileFacts damaged { true, 100, 1, 2, 3, 20 }; // rewritten in place, times kept
    const FileFacts bounce { true, 120, 5, 2, 4, 30 };

    FileWatch watch;
    watch.queued ("/a.wav", 1, analysed);
    watch.landed ("/a.wav", 1);

    EXPECT_FALSE (watch.needsAnalysis ("/a.wav", gone)) << "a file that is gone was queued";
    EXPECT_TRUE (watch.isStale ("/a.wav", gone));

    ASSERT_TRUE (watch.needsAnalysis ("/a.wav", damaged));
    watch.queued ("/a.wav", 2, damaged);
    watch.failed ("/a.wav", 2, "not a WAV file");
    EXPECT_FALSE (watch.needsAnalysis ("/a.wav", damaged)) << "the same damaged file is queued again";
    EXPECT_TRUE (watch.isStale ("/a.wav", damaged));
    EXPECT_TRUE (watch.analysisFailed ("/a.wav", damaged));

    // A new bounce is analysed, and its failure counts for it alone.
    ASSERT_TRUE (watch.needsAnalysis ("/a.wav", bounce));
    watch.queued ("/a.wav", 3, bounce);
    watch.failed ("/a.wav", 3, "not a WAV file");
    EXPECT_FALSE (watch.needsAnalysis ("/a.wav", bounce));
    EXPECT_TRUE (watch.needsAnalysis ("/a.wav", damaged)) << "damaged again after another version failed";

    // Once a version lands, an earlier failure says nothing about the file any more.
    watch.queued ("/a.wav", 4, damaged);
    watch.queued ("/a.wav", 5, analysed);
    watch.landed ("/a.wav", 5);
    watch.failed ("/a.wav", 4); // an older request answering late
    EXPECT_FALSE (watch.needsAnalysis ("/a.wav", analysed));
    EXPECT_TRUE (watch.needsAnalysis ("/a.wav", damaged)) << "a late failure of a forgotten request counted";
    EXPECT_EQ (watch.numFailed(), 0);
}

// A failure belongs to the version of the file that failed: a track damaged in place is a file
// that could not be decoded; put back as it was (a copy that keeps the times), it is another
// version again, due for analysis, and once queued the failure is forgotten: no summary or report
// names it any more.
TEST (FileWatch, AFailureIsForgottenWhenItsFileChangesAgain)
{
    const FileFacts original { true, 100, 1, 2, 3, 10 };
    const FileFacts damaged { true, 100, 1, 2, 3, 20 };
    const FileFacts restored { true, 100, 1, 2, 3, 30 };

    FileWatch watch;
    watch.queued ("/a.wav", 1, original);
    watch.landed ("/a.wav", 1);
    watch.queued ("/a.wav", 2, damaged);
    watch.failed ("/a.wav", 2, "not a WAV file");
    ASSERT_EQ (watch.numFailed(), 1);
    ASSERT_EQ (watch.failures ({}).size(), 1u);
    EXPECT_EQ (watch.failures ({})[0].reason, "not a WAV file");

    EXPECT_TRUE (watch.isStale ("/a.wav", restored));
    ASSERT_TRUE (watch.needsAnalysis ("/a.wav", restored)) << "the restored file is not analysed again";
    watch.queued ("/a.wav", 3, restored);
    EXPECT_EQ (watch.numFailed(), 0);
    EXPECT_TRUE (watch.failedPaths().isEmpty());
    watch.landed ("/a.wav", 3);
    EXPECT_FALSE (watch.isStale ("/a.wav", restored));
}

// What the looks found: news once per change, and whether a row's rating stands for its file.
TEST (FileWatch, LooksTellNewsOnceAndWhetherARecordStands)
{
    const FileFacts analysed { true, 100, 1, 2, 3, 10 };
    const FileFacts bounce { true, 120, 5, 2, 4, 30 };

    FileWatch watch;
    EXPECT_FALSE (watch.looked ("/a.wav", bounce)) << "a file never queued here";
    EXPECT_TRUE (watch.recordStands ("/a.wav"));
    watch.queued ("/a.wav", 1, analysed);
    watch.landed ("/a.wav", 1);
    EXPECT_FALSE (watch.looked ("/a.wav", analysed));
    EXPECT_TRUE (watch.recordStands ("/a.wav"));

    EXPECT_TRUE (watch.looked ("/a.wav", bounce));
    EXPECT_FALSE (watch.looked ("/a.wav", bounce));
    EXPECT_FALSE (watch.recordStands ("/a.wav"));
    EXPECT_FALSE (watch.lookedMissing ("/a.wav"));

    EXPECT_TRUE (watch.looked ("/a.wav", {}));
    EXPECT_TRUE (watch.lookedMissing ("/a.wav"));
    EXPECT_FALSE (watch.recordStands ("/a.wav"));

    EXPECT_TRUE (watch.looked ("/a.wav", analysed));
    EXPECT_TRUE (watch.recordStands ("/a.wav"));
}

// What the record of a file stands for, for the verdicts held for a new analysis: the facts of
// the request that landed, nothing before one did.
TEST (FileWatch, TheFactsOfTheLandedAnalysisAreWhatTheRecordStandsFor)
{
    const FileFacts first { true, 100, 1, 2, 3 };
    const FileFacts bounce { true, 120, 5, 2, 4 };

    FileWatch watch;
    EXPECT_FALSE (watch.analysedFacts ("/a.wav").has_value());
    watch.queued ("/a.wav", 1, first);
    EXPECT_FALSE (watch.analysedFacts ("/a.wav").has_value());
    watch.landed ("/a.wav", 1);
    EXPECT_EQ (watch.analysedFacts ("/a.wav"), first);

    watch.queued ("/a.wav", 2, bounce);
    watch.failed ("/a.wav", 2);
    EXPECT_EQ (watch.analysedFacts ("/a.wav"), first) << "a failed analysis changed what the record stands for";
    watch.queued ("/a.wav", 3, bounce);
    watch.landed ("/a.wav", 3);
    EXPECT_EQ (watch.analysedFacts ("/a.wav"), bounce);

    watch.clear();
    EXPECT_FALSE (watch.analysedFacts ("/a.wav").has_value());
}

} // namespace
} // namespace kst::ui
