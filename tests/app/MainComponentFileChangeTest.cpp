// What changes under a running window: a master bounced again under the same name after its
// analysis (the window notices, analyses it again, and the verdict and the report belong to the
// audio the file now holds), and the settings that another window saves meanwhile.

#include "app/ListeningRules.h"
#include "app/MainComponent.h"

#include "io/Sha256.h"
#include "model/SessionFile.h"
#include "store/HistoryStore.h"

#include "EnvGuard.h"
#include "MessagePump.h"
#include "PdfTestSupport.h"
#include "ReportExportFixture.h"
#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kst::ui
{
namespace
{

bool waitForAnalyses (MainComponent& main)
{
    return test::pumpEachUntil ([&main] { return ! main.isSearchingFolders() && main.getNumInFlight() == 0; });
}

/** One second of a stereo 440 Hz sine at `peakDbfs`, as a WAV image. */
juce::MemoryBlock bounce (double peakDbfs)
{
    const auto tone = test::sine (440.0, 48000.0, 48000, peakDbfs);
    return test::makeWav ({ tone, tone });
}

juce::String sha256Of (const juce::MemoryBlock& bytes)
{
    Sha256 digest;
    digest.update (bytes.getData(), bytes.getSize());
    return digest.finalizeHex();
}

/** Writes `bytes` beside `file` and renames it over `file`, as a DAW writes a new bounce. */
void replaceByRename (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto temp = file.getSiblingFile (file.getFileName() + ".part");
    ASSERT_TRUE (temp.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (temp.moveFileTo (file));
}

/** Overwrites `file` with `bytes` in place (same inode) and sets its access and modification
    times back to what they were, as a copy that keeps times or a restore from backup does. First
    waits until the clock that stamps status changes has moved past the file's last one, so that
    the rewrite cannot carry the very stamp the file had. */
void rewriteInPlaceKeepingTimes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto path = file.getFullPathName();
    struct stat before
    {
    };
    ASSERT_EQ (::stat (path.toRawUTF8(), &before), 0);
    const auto probe = file.getSiblingFile ("clock.probe");
    for (;;)
    {
        ASSERT_TRUE (probe.replaceWithText ("tick"));
        struct stat probeInfo
        {
        };
        ASSERT_EQ (::stat (probe.getFullPathName().toRawUTF8(), &probeInfo), 0);
        if (probeInfo.st_ctim.tv_sec > before.st_ctim.tv_sec
            || (probeInfo.st_ctim.tv_sec == before.st_ctim.tv_sec && probeInfo.st_ctim.tv_nsec > before.st_ctim.tv_nsec))
            break;
        juce::Thread::yield();
    }
    probe.deleteFile();

    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    EXPECT_EQ (::pwrite (fd, bytes.getData(), bytes.getSize(), 0), static_cast<ssize_t> (bytes.getSize()));
    EXPECT_EQ (::ftruncate (fd, static_cast<off_t> (bytes.getSize())), 0);
    EXPECT_EQ (::close (fd), 0);
    const timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ (::utimensat (AT_FDCWD, path.toRawUTF8(), times, 0), 0);

    struct stat after
    {
    };
    ASSERT_EQ (::stat (path.toRawUTF8(), &after), 0);
    ASSERT_EQ (after.st_ino, before.st_ino);
    ASSERT_EQ (after.st_size, before.st_size);
    ASSERT_EQ (after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

/** `size` random bytes. */
juce::MemoryBlock noise (size_t size)
{
    juce::MemoryBlock bytes (size);
    juce::Random random (42);
    for (size_t i = 0; i < size; ++i)
        static_cast<uint8_t*> (bytes.getData())[i] = static_cast<uint8_t> (random.nextInt (256));
    return bytes;
}

int rowOf (MainComponent& main, const juce::File& file)
{
    const auto& tracks = main.getModel().tracks;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].file.path == file.getFullPathName())
            return static_cast<int> (i);
    return -1;
}

struct Album
{
    explicit Album (const test::TempHome& home)
        : first (home.file ("album/01.wav")),
          second (home.file ("album/02.wav"))
    {
        first.getParentDirectory().createDirectory();
        EXPECT_TRUE (first.replaceWithData (take1.getData(), take1.getSize()));
        EXPECT_TRUE (second.replaceWithData (take1.getData(), take1.getSize()));
    }

    // Two bounces of the same length (so of the same size), the second louder.
    juce::MemoryBlock take1 = bounce (-12.0), take2 = bounce (-0.5);
    juce::File first, second;
};

/** The album's two files analysed in a window of their own. */
struct AnalysedAlbum
{
    explicit AnalysedAlbum (AuditionEngine::Output output = AuditionEngine::Output::defaultDevice)
        : main (output)
    {
        main.setBounds (0, 0, 1280, 860);
        main.addFiles ({ album.first.getFullPathName(), album.second.getFullPathName() });
        ok = waitForAnalyses (main);
    }

    test::TempHome home;
    Album album { home };
    MainComponent main;
    bool ok = false; ///< both analyses ended
};

// The mastering loop: analyse, bounce 01.wav again, click its row, sign it off, export. The row
// is analysed again, the verdict waits for that and goes to the new audio in the session and the
// history, and the report describes the new audio.
TEST (MainComponentFileChange, AVerdictGivenAfterABounceBelongsToTheNewAudio)
{
    test::TempHome home;
    test::FakeBrowser browser (home);
    Album album (home);

    MainComponent main;
    main.setBounds (0, 0, 1280, 860);
    main.addFiles ({ album.first.getParentDirectory().getFullPathName() });
    ASSERT_TRUE (waitForAnalyses (main));
    ASSERT_EQ (main.getModel().tracks.size(), 2u);
    const auto oldSha = sha256Of (album.take1);
    const auto newSha = sha256Of (album.take2);
    ASSERT_EQ (main.getModel().tracks[static_cast<size_t> (rowOf (main, album.first))].file.sha256, oldSha);

    replaceByRename (album.first, album.take2);

    main.selectRow (rowOf (main, album.first));
    EXPECT_EQ (main.getStatusText(), "01.wav changed since its analysis - analysing it again");
    EXPECT_EQ (main.getNumInFlight(), 1);
    EXPECT_EQ (main.getTable().fileMarkNote (album.first.getFullPathName()), "changed - analysing again");
    EXPECT_TRUE (main.getTable().fileMarkNote (album.second.getFullPathName()).isEmpty());

    main.setVerdictOnSelected (Verdict::pass);
    EXPECT_EQ (main.getStatusText(),
               "01.wav verdict: PASS (waits for the new analysis - the file changed; it will follow the new audio)");
    EXPECT_EQ (main.getModel().tracks[static_cast<size_t> (rowOf (main, album.first))].verdict, Verdict::unset)
        << "the old audio's row took the verdict";

    EXPECT_EQ (main.getTable().fileMarkNote (album.first.getFullPathName()), "changed - analysing again")
        << "the row stopped saying so before its new analysis landed";

    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getTable().getFileMark (album.first.getFullPathName()), SessionTable::FileMark::none);
    const auto& track = main.getModel().tracks[static_cast<size_t> (rowOf (main, album.first))];
    EXPECT_EQ (track.file.sha256, newSha);
    // The selected track's meters compare with the new audio's levels, not the old ones.
    const auto expected = listening::meterReferences (&track, main.getModel().profile);
    EXPECT_EQ (main.getMeterStrip().getReference().truePeak, expected.truePeak);
    EXPECT_EQ (main.getMeterStrip().getReference().integratedLufs, expected.integratedLufs);
    EXPECT_EQ (track.verdict, Verdict::pass);
    EXPECT_EQ (main.getStatusText(), "01.wav verdict: PASS (saved - follows this audio)");

    {
        HistoryStore reader (HistoryStore::defaultLocation());
        TrackRecord stored;
        ASSERT_TRUE (reader.loadByHash (newSha, stored));
        EXPECT_EQ (stored.verdict, Verdict::pass);
        TrackRecord old;
        if (reader.loadByHash (oldSha, old))
            EXPECT_EQ (old.verdict, Verdict::unset) << "the verdict went to the audio that is gone";
    }

    const auto pdf = home.file ("album.pdf");
    ASSERT_TRUE (test::exportAndWait (main, pdf));
    const auto page = browser.seen.loadFileAsString();
    EXPECT_TRUE (page.contains (newSha));
    // 02.wav still holds the first take; only it may carry the old digest.
    EXPECT_EQ (page.indexOf (oldSha), page.lastIndexOf (oldSha));
}

// The selected track bounced again while it plays: once its new analysis lands, playback is the
// new audio (here a longer take), at the same place and still playing, not the old content the
// open file still held.
TEST (MainComponentFileChange, PlaybackOfTheSelectedTrackFollowsItsNewAnalysis)
{
    AnalysedAlbum analysed (AuditionEngine::Output::none);
    ASSERT_TRUE (analysed.ok);
    auto& album = analysed.album;
    auto& main = analysed.main;

    main.selectRow (rowOf (main, album.first));
    auto& audition = main.getAudition();
    ASSERT_NEAR (audition.lengthSeconds(), 1.0, 1.0e-6);
    audition.seekSeconds (0.25);

    const auto tone = test::sine (440.0, 48000.0, 96000, -3.0);
    replaceByRename (album.first, test::makeWav ({ tone, tone }));
    main.windowActivated();
    EXPECT_NEAR (audition.lengthSeconds(), 1.0, 1.0e-6) << "playback left the audio its row describes";

    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_NEAR (audition.lengthSeconds(), 2.0, 1.0e-6) << "playback kept the old take";
    EXPECT_NEAR (audition.positionSeconds(), 0.25, 0.01);
    EXPECT_EQ (main.getSelectedRow(), rowOf (main, album.first));
}

// A verdict given after a bounce waits for the new analysis; when that fails (the new file cannot
// be decoded), the verdict has no audio to follow: it is not set on the old audio's row, and the
// status line says that it was not kept instead of leaving the engineer to think it was.
TEST (MainComponentFileChange, AVerdictWaitingForABounceThatCannotBeDecodedIsSaidNotKept)
{
    AnalysedAlbum analysed;
    ASSERT_TRUE (analysed.ok);
    auto& album = analysed.album;
    auto& main = analysed.main;

    const juce::MemoryBlock cut (album.take2.getData(), 20); // the RIFF header and no more
    replaceByRename (album.first, cut);
    main.selectRow (rowOf (main, album.first));
    main.setVerdictOnSelected (Verdict::pass);
    ASSERT_TRUE (waitForAnalyses (main));

    const auto status = main.getStatusText();
    EXPECT_TRUE (status.startsWith ("01.wav verdict PASS NOT kept - its new content could not be analysed; ")) << status;
    EXPECT_EQ (main.getModel().tracks[static_cast<size_t> (rowOf (main, album.first))].verdict, Verdict::unset);
    EXPECT_EQ (main.getTable().fileMarkNote (album.first.getFullPathName()), "changed - could not be analysed");

    // It is not analysed again until it changes, and says so rather than "analysing it again"; a
    // verdict now would wait for an analysis that never comes, and is refused.
    main.selectRow (rowOf (main, album.first));
    EXPECT_EQ (main.getNumInFlight(), 0);
    EXPECT_EQ (main.getStatusText(), "01.wav changed since its analysis, and its new content could not be analysed");
    main.setVerdictOnSelected (Verdict::pass);
    EXPECT_EQ (main.getStatusText(),
               "01.wav verdict NOT given - the file changed since its analysis, and its new content could not be analysed");

    // The report is written, with the file among those not in it, and not from its old analysis.
    test::FakeBrowser browser (analysed.home);
    const auto pdf = analysed.home.file ("album.pdf");
    ASSERT_TRUE (test::exportAndWait (main, pdf)) << main.getStatusText();
    EXPECT_TRUE (main.getStatusText().contains ("1 file(s) NOT in it: 01.wav (could not be decoded")) << main.getStatusText();
    // 02.wav still holds the first take; only it may carry the old digest.
    const auto page = browser.seen.loadFileAsString();
    EXPECT_EQ (page.indexOf (sha256Of (album.take1)), page.lastIndexOf (sha256Of (album.take1)));
}

/** The verdict the history holds for an audio, or nothing. */
std::optional<Verdict> storedVerdict (const juce::String& sha256)
{
    HistoryStore reader (HistoryStore::defaultLocation());
    TrackRecord stored;
    if (! reader.loadByHash (sha256, stored))
        return std::nullopt;
    return stored.verdict;
}

// A verdict given to a new bounce while its analysis runs is not lost when the window goes before
// the analysis lands (a quit), nor when another session is opened: it waits on disk, and lands
// for the new audio once that is analysed, at the next start (the last session restored) or when
// the file is opened again.
TEST (MainComponentFileChange, AVerdictWaitingForANewAnalysisOutlivesAQuitOrAnotherSession)
{
    for (const bool quit : { true, false })
    {
        SCOPED_TRACE (quit ? "quit" : "another session opened");
        test::TempHome home;
        Album album (home);
        const auto newSha = sha256Of (album.take2);
        auto main = std::make_unique<MainComponent>();
        main->setBounds (0, 0, 1280, 860);
        main->addFiles ({ album.first.getFullPathName(), album.second.getFullPathName() });
        ASSERT_TRUE (waitForAnalyses (*main));

        replaceByRename (album.first, album.take2);
        main->selectRow (rowOf (*main, album.first));
        main->setVerdictOnSelected (Verdict::pass);
        ASSERT_EQ (main->getStatusText(),
                   "01.wav verdict: PASS (waits for the new analysis - the file changed; it will follow the new audio)");

        // At once: the new analysis has not been handed over (no message was dispatched).
        if (quit)
        {
            main.reset();
            main = std::make_unique<MainComponent>();
            main->setBounds (0, 0, 1280, 860);
            main->restoreLastSessionIfEmpty();
        }
        else
        {
            const auto other = home.file ("other.kestsession");
            SessionFile session;
            session.files = { album.second.getFullPathName() };
            ASSERT_TRUE (other.replaceWithText (session.toJson()));
            main->openSessionFrom (other);
            ASSERT_TRUE (waitForAnalyses (*main));
            EXPECT_FALSE (storedVerdict (newSha).has_value());
            main->addFiles ({ album.first.getFullPathName() });
        }
        ASSERT_TRUE (waitForAnalyses (*main));

        EXPECT_EQ (storedVerdict (newSha), Verdict::pass) << "the verdict given to the new audio was lost";
        const int row = rowOf (*main, album.first);
        ASSERT_GE (row, 0);
        EXPECT_EQ (main->getModel().tracks[static_cast<size_t> (row)].file.sha256, newSha);
        EXPECT_EQ (main->getModel().tracks[static_cast<size_t> (row)].verdict, Verdict::pass);
        EXPECT_EQ (main->getNumWaitingForHistory(), 0);
        EXPECT_FALSE (HistoryBacklog::keepFileBeside (HistoryStore::defaultLocation()).exists());
    }
}

// A held verdict keeps the time it was given: given in this window before another window stored
// a verdict for the same new audio, it does not replace that one when its analysis lands later.
// The row shows the verdict the history keeps, and the status line says which was not taken.
TEST (MainComponentFileChange, AHeldVerdictLandsWithTheTimeItWasGiven)
{
    AnalysedAlbum analysed;
    ASSERT_TRUE (analysed.ok);
    auto& album = analysed.album;
    auto& main = analysed.main;
    const auto newSha = sha256Of (album.take2);

    replaceByRename (album.first, album.take2);
    main.selectRow (rowOf (main, album.first));
    main.setVerdictOnSelected (Verdict::pass);
    const auto& held = main.getHistoryWrites().getBacklog().getHeld();
    ASSERT_EQ (held.count (album.first.getFullPathName()), 1u);
    const auto givenMs = held.at (album.first.getFullPathName()).givenMs;

    // The other window analysed the new bounce too, and its engineer failed it after this one's
    // verdict was given.
    {
        HistoryStore other (HistoryStore::defaultLocation());
        TrackRecord record;
        record.file.path = album.first.getFullPathName();
        record.file.sha256 = newSha;
        record.verdict = Verdict::fail;
        std::vector<HistoryStore::Write> writes { { record, "Other", true } };
        writes.front().verdictGivenMs = givenMs + 1;
        ASSERT_TRUE (other.storeMany (writes));
    }

    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (storedVerdict (newSha), Verdict::fail) << "the earlier verdict replaced the later one";
    EXPECT_EQ (main.getModel().tracks[static_cast<size_t> (rowOf (main, album.first))].verdict, Verdict::fail);
    EXPECT_TRUE (main.getStatusText().contains ("Verdicts NOT taken - 01.wav PASS: a later verdict (FAIL) is in the history"))
        << main.getStatusText();
}

// A report asked for after a bounce is not written from the old analysis: the export waits for the
// new analysis of the changed file, says so while it waits (also after the summary of the batch
// that landed before), and then goes on by itself; the report describes the new audio.
TEST (MainComponentFileChange, AReportAskedForAfterABounceWaitsForTheNewAnalysisAndGoesOn)
{
    AnalysedAlbum analysed;
    ASSERT_TRUE (analysed.ok);
    auto& album = analysed.album;
    auto& main = analysed.main;
    auto& home = analysed.home;
    test::FakeBrowser browser (home);

    replaceByRename (album.first, album.take2);

    const auto pdf = home.file ("album.pdf");
    int calls = 0;
    bool written = false;
    main.exportReportTo (pdf, [&] (bool ok) {
        ++calls;
        written = ok;
    });
    EXPECT_EQ (calls, 0) << "the export was refused";
    EXPECT_EQ (main.getStatusText(), "Report waits for the new analysis of 01.wav; the export goes on when it is done");
    EXPECT_FALSE (browser.seen.exists()) << "the renderer was started";

    ASSERT_TRUE (test::pumpEachUntil ([&calls] { return calls > 0; }));
    test::dispatchPendingMessages();
    EXPECT_EQ (calls, 1);
    ASSERT_TRUE (written) << main.getStatusText();
    EXPECT_EQ (main.getStatusText(), "Report PDF written: " + pdf.getFullPathName());
    const auto page = browser.seen.loadFileAsString();
    EXPECT_TRUE (page.contains (sha256Of (album.take2)));
    EXPECT_EQ (page.indexOf (sha256Of (album.take1)), page.lastIndexOf (sha256Of (album.take1)));
}

// Becoming the active window is enough to notice a bounce: the row is analysed again and the
// status line names it, once.
TEST (MainComponentFileChange, ABounceIsNoticedWhenTheWindowIsActivated)
{
    AnalysedAlbum analysed;
    ASSERT_TRUE (analysed.ok);
    auto& album = analysed.album;
    auto& main = analysed.main;

    main.windowActivated();
    EXPECT_EQ (main.getNumInFlight(), 0) << "an unchanged file was analysed again";
    EXPECT_EQ (main.getTable().getFileMark (album.first.getFullPathName()), SessionTable::FileMark::none);

    replaceByRename (album.first, album.take2);
    main.windowActivated();
    EXPECT_EQ (main.getStatusText(), "01.wav changed since its analysis - analysing it again");
    EXPECT_EQ (main.getNumInFlight(), 1);
    EXPECT_EQ (main.getTable().getFileMark (album.first.getFullPathName()), SessionTable::FileMark::changed);
    main.windowActivated();
    EXPECT_EQ (main.getNumInFlight(), 1);

    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getModel().tracks[static_cast<size_t> (rowOf (main, album.first))].file.sha256, sha256Of (album.take2));
    EXPECT_EQ (main.getTable().getFileMark (album.first.getFullPathName()), SessionTable::FileMark::none);
}

// A track damaged in place (random bytes, its size and times kept) is noticed and could not be
// decoded; put back with its times (a copy that keeps them), it is analysed again, its failure is
// forgotten, and the report holds it again instead of naming it among the files left out.
TEST (MainComponentFileChange, ATrackDamagedInPlaceAndRestoredWithItsTimesIsInTheReportAgain)
{
    AnalysedAlbum analysed;
    ASSERT_TRUE (analysed.ok);
    auto& album = analysed.album;
    auto& main = analysed.main;
    test::FakeBrowser browser (analysed.home);
    const auto path = album.first.getFullPathName();

    rewriteInPlaceKeepingTimes (album.first, noise (album.take1.getSize()));
    main.windowActivated();
    EXPECT_EQ (main.getNumInFlight(), 1) << "the damaged file was not noticed";
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getTable().fileMarkNote (path), "changed - could not be analysed");
    EXPECT_TRUE (main.getStatusText().startsWith ("1 file(s) could NOT be decoded")) << main.getStatusText();

    rewriteInPlaceKeepingTimes (album.first, album.take1);
    main.windowActivated();
    EXPECT_EQ (main.getNumInFlight(), 1) << "the restored file was not analysed again";
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getTable().getFileMark (path), SessionTable::FileMark::none);
    EXPECT_FALSE (main.getStatusText().contains ("could NOT be decoded")) << main.getStatusText();

    const auto pdf = analysed.home.file ("album.pdf");
    ASSERT_TRUE (test::exportAndWait (main, pdf)) << main.getStatusText();
    EXPECT_EQ (main.getStatusText(), "Report PDF written: " + pdf.getFullPathName());
    const auto page = browser.seen.loadFileAsString();
    EXPECT_FALSE (page.containsIgnoreCase ("not in this report")) << "a restored track was left out";
    EXPECT_FALSE (page.contains ("could not be decoded"));
    EXPECT_TRUE (page.contains ("01.wav"));
}

// A file replaced while the window stays in front, its row never selected, is noticed by the
// window's regular look at the session's files: it is analysed again and its row describes the
// new audio, without an activation or a click.
TEST (MainComponentFileChange, AFileReplacedWhileTheWindowStaysInFrontIsAnalysedAgain)
{
    AnalysedAlbum analysed;
    ASSERT_TRUE (analysed.ok);
    auto& album = analysed.album;
    auto& main = analysed.main;

    replaceByRename (album.first, album.take2);
    const auto newSha = sha256Of (album.take2);
    ASSERT_TRUE (test::pumpEachUntil ([&] {
        const auto row = rowOf (main, album.first);
        return row >= 0 && main.getModel().tracks[static_cast<size_t> (row)].file.sha256 == newSha
               && main.getNumInFlight() == 0;
    })) << "the new bounce was never noticed";
    EXPECT_EQ (main.getTable().getFileMark (album.first.getFullPathName()), SessionTable::FileMark::none);
}

// The summary after files went bad counts only the rows whose rating stands for their file: a
// deleted file is missing (not queued, not "could NOT be decoded"; its row says so), a file that
// became garbage could not be decoded, and neither is counted among the decoded files with its
// old rating.
TEST (MainComponentFileChange, TheSummaryCountsOnlyRowsWhoseRatingStandsAndCallsAMissingFileMissing)
{
    AnalysedAlbum analysed;
    ASSERT_TRUE (analysed.ok);
    auto& album = analysed.album;
    auto& main = analysed.main;

    ASSERT_TRUE (album.first.deleteFile());
    replaceByRename (album.second, noise (album.take1.getSize()));
    main.windowActivated();
    EXPECT_EQ (main.getNumInFlight(), 1) << "the deleted file was queued, or the garbage was not";
    ASSERT_TRUE (waitForAnalyses (main));

    const auto status = main.getStatusText();
    EXPECT_TRUE (status.startsWith ("1 file(s) could NOT be decoded (re-import to retry): 02.wav")) << status;
    EXPECT_FALSE (status.contains ("01.wav")) << status;
    EXPECT_TRUE (status.endsWith (" - 0 pass, 0 warn, 0 fail among the decoded files")) << status;
    EXPECT_EQ (main.getTable().fileMarkNote (album.first.getFullPathName()), "missing - moved or deleted");
}

// A file moved away after its analysis: its row says it is missing, also after its analysis
// again failed, until the file is back as it was or the row is removed.
TEST (MainComponentFileChange, AFileThatWentAwaySaysOnItsRowThatItIsMissing)
{
    AnalysedAlbum analysed;
    ASSERT_TRUE (analysed.ok);
    auto& album = analysed.album;
    auto& main = analysed.main;

    const auto path = album.second.getFullPathName();
    const auto aside = album.second.getSiblingFile ("02.wav.aside");
    ASSERT_TRUE (album.second.moveFileTo (aside));
    main.windowActivated();
    EXPECT_EQ (main.getTable().getFileMark (path), SessionTable::FileMark::missing);
    EXPECT_EQ (main.getStatusText(), "02.wav is missing - moved, renamed or deleted since its analysis");
    EXPECT_EQ (main.getNumInFlight(), 0) << "a file that is gone was queued for analysis";
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getTable().fileMarkNote (path), "missing - moved or deleted");
    EXPECT_EQ (main.getTable().getFileMark (album.first.getFullPathName()), SessionTable::FileMark::none);

    // A verdict has no new analysis to wait for: none is given, and none waits to land on
    // whatever comes back under the name.
    main.setVerdictOn (rowOf (main, album.second), Verdict::fail);
    EXPECT_EQ (main.getStatusText(),
               "02.wav verdict NOT given - the file is missing (moved, renamed or deleted since its analysis)");
    EXPECT_EQ (main.getModel().tracks[static_cast<size_t> (rowOf (main, album.second))].verdict, Verdict::unset);

    // Back under its name: nothing tells a file moved back from one rewritten in place with its
    // times kept, so it is analysed again, and its row describes it once that landed.
    ASSERT_TRUE (aside.moveFileTo (album.second));
    main.windowActivated();
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getTable().getFileMark (path), SessionTable::FileMark::none);

    // A new bounce later: its analysis lands without the verdict refused while the file was gone.
    replaceByRename (album.second, album.take2);
    main.windowActivated();
    ASSERT_TRUE (waitForAnalyses (main));
    EXPECT_EQ (main.getModel().tracks[static_cast<size_t> (rowOf (main, album.second))].file.sha256,
               sha256Of (album.take2));
    EXPECT_EQ (main.getModel().tracks[static_cast<size_t> (rowOf (main, album.second))].verdict, Verdict::unset)
        << "a verdict given while the file was gone landed on the new bounce";

    ASSERT_TRUE (album.second.deleteFile());
    main.windowActivated();
    EXPECT_EQ (main.getTable().getFileMark (path), SessionTable::FileMark::missing);
    ASSERT_TRUE (waitForAnalyses (main));
    main.getTable().selectModelRow (rowOf (main, album.second));
    main.removeSelectedTracks();
    EXPECT_EQ (main.getTable().getFileMark (path), SessionTable::FileMark::none);
}

/** The main component inside a stand-in window, as the application holds it. */
struct Window
{
    Window()
    {
        frame.setSize (1280, 860);
        main = std::make_unique<MainComponent> (AuditionEngine::Output::none);
        frame.addAndMakeVisible (*main);
        main->setBounds (frame.getLocalBounds());
        test::dispatchPendingMessages(); // the queued branding call
    }

    /** Types `text` at the end of settings field `index` (0 studio, 1 engineer) in an opened
        panel, then closes it. */
    void type (int index, const juce::String& text)
    {
        main->toggleSettings();
        test::dispatchPendingMessages();
        ASSERT_TRUE (main->isSettingsShown());
        std::vector<juce::TextEditor*> editors;
        for (auto* child : main->getSettingsPanel().getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                editors.push_back (editor);
        ASSERT_EQ (editors.size(), 2u);
        editors[static_cast<size_t> (index)]->moveCaretToEnd();
        editors[static_cast<size_t> (index)]->insertTextAtCaret (text);
        test::dispatchPendingMessages();
        main->toggleSettings();
        test::dispatchPendingMessages();
        ASSERT_FALSE (main->isSettingsShown());
    }

    juce::Component frame;
    std::unique_ptr<MainComponent> main;
};

// Two windows on one program folder, both open from the start: the studio name set in one and
// the engineer set in the other are both kept, and each window takes in the other's edit when it
// is activated and before it writes a report.
TEST (MainComponentTwoWindows, EachWindowTakesInWhatTheOtherSaved)
{
    test::TempHome home;
    test::FakeBrowser browser (home);
    Album album (home);

    Window first, second;
    first.type (0, "Northlight Mastering");
    ASSERT_EQ (AppSettings::load().studioName, "Northlight Mastering");

    second.main->windowActivated();
    EXPECT_EQ (second.main->getSettings().studioName, "Northlight Mastering");
    EXPECT_EQ (second.frame.getName(), "Northlight Mastering");

    second.type (1, "Rowan Ashby");
    const auto saved = AppSettings::load();
    EXPECT_EQ (saved.studioName, "Northlight Mastering");
    EXPECT_EQ (saved.engineerName, "Rowan Ashby");

    // The first window, never activated since, writes a report: it carries the engineer.
    first.main->addFiles ({ album.first.getFullPathName() });
    ASSERT_TRUE (waitForAnalyses (*first.main));
    ASSERT_TRUE (test::exportAndWait (*first.main, home.file ("album.pdf")));
    const auto page = browser.seen.loadFileAsString();
    EXPECT_TRUE (page.contains ("Mastered by Rowan Ashby"));
    EXPECT_TRUE (page.contains ("Northlight Mastering"));
    EXPECT_EQ (first.main->getSettings().engineerName, "Rowan Ashby");
}

// Two windows sign off the same audio: window 1 sets FIX, window 2 then HOLD. Once window 1 is
// activated, its rows of that audio show what the history keeps. A verdict window 1 gives while
// that read is on its way is not undone by it. A window that stays in front follows the history
// by itself.
TEST (MainComponentTwoWindows, AnActivatedWindowShowsTheVerdictsAnotherWindowGaveSince)
{
    test::TempHome home;
    Album album (home);
    MainComponent first, second;
    for (auto* main : { &first, &second })
    {
        main->setBounds (0, 0, 1280, 860);
        main->addFiles ({ album.first.getFullPathName(), album.second.getFullPathName() });
        ASSERT_TRUE (waitForAnalyses (*main));
    }
    const auto rowIn = [&album] (MainComponent& main) { return rowOf (main, album.first); };
    const auto verdictIn = [] (MainComponent& main, const juce::File& file) {
        return main.getModel().tracks[static_cast<size_t> (rowOf (main, file))].verdict;
    };
    const auto readDone = [] (MainComponent& main) {
        return test::pumpEachUntil ([&main] { return ! main.getHistoryWrites().isReadingVerdicts(); });
    };

    first.setVerdictOn (rowIn (first), Verdict::fix);
    second.setVerdictOn (rowIn (second), Verdict::hold);
    ASSERT_EQ (storedVerdict (sha256Of (album.take1)), Verdict::hold);

    first.windowActivated();
    ASSERT_TRUE (readDone (first));
    EXPECT_EQ (verdictIn (first, album.first), Verdict::hold) << "the window shows a verdict the history replaced";
    EXPECT_EQ (verdictIn (first, album.second), Verdict::hold) << "the same audio under another name";

    // Window 2 fails it, window 1 is activated and passes it at once, before its read lands.
    second.setVerdictOn (rowIn (second), Verdict::fail);
    first.windowActivated();
    first.setVerdictOn (rowIn (first), Verdict::pass);
    ASSERT_TRUE (readDone (first));
    EXPECT_EQ (verdictIn (first, album.first), Verdict::pass) << "the read undid a verdict given after it began";
    EXPECT_EQ (storedVerdict (sha256Of (album.take1)), Verdict::pass);

    // Without an activation too: the window looks at the history every few seconds.
    second.setVerdictOn (rowIn (second), Verdict::fix);
    EXPECT_TRUE (test::pumpEachUntil ([&] { return verdictIn (first, album.first) == Verdict::fix; }))
        << "a verdict another window gave never showed while this one stayed in front";
}

} // namespace
} // namespace kst::ui
