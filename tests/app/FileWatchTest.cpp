// Telling a new bounce under the same name from the file that was analysed, and the verdicts
// that wait for its new analysis.

#include "app/FileWatch.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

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

        ASSERT_TRUE (c.change (file, dir.file ({}), analysedNs));
        const auto now = FileFacts::of (path);
        EXPECT_EQ (watch.isStale (path, now), c.stale);
        EXPECT_EQ (watch.needsAnalysis (path, now), c.stale);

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
    FileFacts first { true, 100, 1, 2, 3 };
    FileFacts second { true, 100, 1, 2, 4 };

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

// A version whose analysis failed (a file that is gone, a bounce that cannot be decoded) is not
// analysed again at every look; the next version is, and the row stays stale meanwhile.
TEST (FileWatch, AVersionWhoseAnalysisFailedIsNotQueuedAgainUntilItChanges)
{
    const FileFacts analysed { true, 100, 1, 2, 3 };
    const FileFacts gone {};
    const FileFacts bounce { true, 120, 5, 2, 4 };

    FileWatch watch;
    watch.queued ("/a.wav", 1, analysed);
    watch.landed ("/a.wav", 1);

    ASSERT_TRUE (watch.needsAnalysis ("/a.wav", gone));
    watch.queued ("/a.wav", 2, gone);
    watch.failed ("/a.wav", 2);
    EXPECT_FALSE (watch.needsAnalysis ("/a.wav", gone)) << "the same missing file is queued again";
    EXPECT_TRUE (watch.isStale ("/a.wav", gone));

    // Back as it was: nothing to do. A new bounce is analysed, and its failure counts for it alone.
    EXPECT_FALSE (watch.needsAnalysis ("/a.wav", analysed));
    EXPECT_FALSE (watch.isStale ("/a.wav", analysed));
    ASSERT_TRUE (watch.needsAnalysis ("/a.wav", bounce));
    watch.queued ("/a.wav", 3, bounce);
    watch.failed ("/a.wav", 3);
    EXPECT_FALSE (watch.needsAnalysis ("/a.wav", bounce));
    EXPECT_TRUE (watch.needsAnalysis ("/a.wav", gone)) << "gone again after another version failed";

    // Once a version lands, an earlier failure says nothing about the file any more.
    watch.queued ("/a.wav", 4, gone);
    watch.queued ("/a.wav", 5, analysed);
    watch.landed ("/a.wav", 5);
    watch.failed ("/a.wav", 4); // an older request answering late
    EXPECT_FALSE (watch.needsAnalysis ("/a.wav", analysed));
    EXPECT_TRUE (watch.needsAnalysis ("/a.wav", gone)) << "a late failure of a forgotten request counted";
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
