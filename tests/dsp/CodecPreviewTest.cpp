#include "dsp/CodecPreview.h"

#include "io/ProgramFolders.h"

#include "EnvGuard.h"
#include "Processes.h"
#include "Signals.h"
#include "TempHome.h"
#include "TruePeakCases.h"
#include "WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kst
{
namespace
{

/** Makes a folder the working directory for the lifetime of the object. */
class CwdGuard
{
public:
    explicit CwdGuard (const juce::File& dir)
        : previous (juce::File::getCurrentWorkingDirectory())
    {
        dir.setAsCurrentWorkingDirectory();
    }
    ~CwdGuard() { previous.setAsCurrentWorkingDirectory(); }

private:
    juce::File previous;
};

int modeOf (const juce::File& f)
{
    struct stat st
    {
    };
    if (::stat (f.getFullPathName().toRawUTF8(), &st) != 0)
        return -1;
    return (int) (st.st_mode & 07777);
}

juce::Array<juce::File> entriesOf (const juce::File& dir)
{
    return dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*");
}

/** A short stereo master: a 997 Hz sine near full scale. */
bool writeSineMaster (const juce::File& file, double peakDbfs = -1.0)
{
    const auto left = test::sine (997.0, 48000.0, 96000, peakDbfs);
    const auto right = test::sine (997.0, 48000.0, 96000, peakDbfs, 0.5);
    return test::writeWav (file, { left, right }, {});
}

/** Every test works with its own temporary-files folder and program folder, so the private
    preview folders can be checked and nothing is left in the real ones. */
class CodecPreviewTest : public ::testing::Test
{
protected:
    test::TempHome home; // the previews record their private folders in the program folder
    test::TempDir scratch;
    juce::File tmp = scratch.file ("tmp");
    bool madeTmp = tmp.createDirectory().wasOk();
    test::EnvGuard tmpDir { "TMPDIR", tmp.getFullPathName() };
};

// ---------------------------------------------------------------------------------------------
// With the real tool.

class CodecPreviewRealTest : public CodecPreviewTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (madeTmp);
        ASSERT_TRUE (CodecPreview::available()) << "ffmpeg is not on the PATH (scripts/setup.sh installs it)";
    }
};

TEST_F (CodecPreviewRealTest, RoundTripKeepsOnlyTheDecodedWavInAPrivateFolder)
{
    const auto source = scratch.file ("master.wav");
    ASSERT_TRUE (writeSineMaster (source));

    const auto result = CodecPreview::measure (source);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_TRUE (result.error.isEmpty());
    ASSERT_TRUE (result.decodedWav.existsAsFile());
    EXPECT_TRUE (result.decodedWav.getFileName().endsWith (".wav"));

    // The temporary-files folder gained one private folder holding only the decoded WAV.
    const auto folder = result.decodedWav.getParentDirectory();
    EXPECT_EQ (folder.getParentDirectory(), tmp);
    EXPECT_EQ (modeOf (folder), 0700);
    ASSERT_EQ (entriesOf (tmp).size(), 1);
    ASSERT_EQ (entriesOf (folder).size(), 1);
    EXPECT_EQ (entriesOf (folder)[0], result.decodedWav);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (result.decodedWav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_DOUBLE_EQ (reader->sampleRate, 48000.0);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_NEAR ((double) reader->lengthInSamples, 96000.0, 2048.0);

    // The AAC round trip of a -1 dBFS sine peaks near its source level, possibly a little above.
    EXPECT_TRUE (std::isfinite (result.truePeakDbtp));
    EXPECT_GT (result.truePeakDbtp, -2.0);
    EXPECT_LT (result.truePeakDbtp, 1.5);
}

TEST_F (CodecPreviewRealTest, SilentSourceGivesTheSilenceTruePeak)
{
    const auto source = scratch.file ("silence.wav");
    ASSERT_TRUE (test::writeWav (source, { test::silence (48000), test::silence (48000) }));

    const auto result = CodecPreview::measure (source);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_LT (result.truePeakDbtp, -90.0);
}

TEST_F (CodecPreviewRealTest, SourcesTheToolCannotReadFailAndLeaveNothing)
{
    struct Case
    {
        const char* name;
        bool create;
        const char* bytes;
    };
    const Case cases[] = {
        { "missing file", false, "" },
        { "not audio", true, "this is not audio at all" },
        { "empty file", true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = scratch.file (juce::String (c.name) + ".wav");
        if (c.create)
        {
            ASSERT_TRUE (source.replaceWithText (c.bytes));
        }

        const auto result = CodecPreview::measure (source);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "AAC encode failed");
        EXPECT_EQ (result.decodedWav, juce::File());
        EXPECT_EQ (result.truePeakDbtp, -200.0);
        EXPECT_TRUE (entriesOf (tmp).isEmpty());
    }
}

TEST_F (CodecPreviewRealTest, HostileFileNamesAreOnlyEverFileNames)
{
    // Run from the source's folder, so that anything a shell made of these names would land
    // beside the source.
    const juce::String names[] = {
        "-n master with spaces.wav",
        "it's \"quoted\" $(touch pwned1) `touch pwned2`; touch pwned3 & | > out.wav",
        "-i concat:x|y *.wav",
        "pipe:1",
    };

    int index = 0;
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto dir = scratch.file ("hostile" + juce::String (index++));
        ASSERT_TRUE (dir.createDirectory().wasOk());
        const auto source = dir.getChildFile (name);
        ASSERT_TRUE (writeSineMaster (source, -3.0));

        CodecPreviewResult result;
        {
            CwdGuard cwd (dir);
            result = CodecPreview::measure (source);
        }
        ASSERT_TRUE (result.ok) << result.error;
        EXPECT_NEAR (result.truePeakDbtp, -3.0, 1.5);

        const auto left = entriesOf (dir);
        ASSERT_EQ (left.size(), 1);
        EXPECT_EQ (left[0], source);
        EXPECT_EQ (entriesOf (tmp).size(), 1);

        result.decodedWav.getParentDirectory().deleteRecursively();
    }
}

// ---------------------------------------------------------------------------------------------
// Without the tool.

TEST_F (CodecPreviewTest, MissingToolIsReportedAtOnce)
{
    ASSERT_TRUE (madeTmp);
    const auto source = scratch.file ("master.wav");
    ASSERT_TRUE (writeSineMaster (source));

    // An executable "ffmpeg" in the working folder is not found through a relative PATH entry.
    const auto emptyBin = scratch.file ("empty-bin");
    ASSERT_TRUE (emptyBin.createDirectory().wasOk());
    const auto local = scratch.file ("ffmpeg");
    ASSERT_TRUE (local.replaceWithText ("#!/bin/sh\nexit 0\n", false, false, "\n"));
    ASSERT_TRUE (local.setExecutePermission (true));

    const juce::String paths[] = { emptyBin.getFullPathName(), ".", "", ":" + emptyBin.getFullPathName() };

    for (const auto& path : paths)
    {
        SCOPED_TRACE ("PATH=" + path);
        CwdGuard cwd (scratch.getRoot());
        test::EnvGuard pathGuard ("PATH", path);

        EXPECT_FALSE (CodecPreview::available());
        EXPECT_EQ (CodecPreview::findTool(), juce::File());

        const auto result = CodecPreview::measure (source);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "ffmpeg not found");
        EXPECT_EQ (result.decodedWav, juce::File());
        EXPECT_TRUE (entriesOf (tmp).isEmpty());
    }

    EXPECT_STREQ (CodecPreview::unavailableStatus, "Codec preview unavailable (ffmpeg not found)");
}

// ---------------------------------------------------------------------------------------------
// With a stand-in tool: a shell script named ffmpeg that logs how it was run.

class CodecPreviewFakeToolTest : public CodecPreviewTest
{
protected:
    juce::File bin = scratch.file ("bin");
    juce::File log = scratch.file ("args.log");
    juce::File fixture = scratch.file ("fixture.wav");
    juce::File pidFile = scratch.file ("pid");

    void SetUp() override
    {
        ASSERT_TRUE (madeTmp);
        ASSERT_TRUE (bin.createDirectory().wasOk());
        ASSERT_TRUE (writeSineMaster (fixture, -6.0));
    }

    /** Installs the stand-in: it appends "run", its arguments one a line, the folder mode of
        its output, its standard input and the start of its working folder's name to the log,
        then runs `body` with $out set to the output path without its "file:" prefix. */
    void installTool (const juce::String& body)
    {
        const auto q = [] (const juce::File& f) { return "'" + f.getFullPathName() + "'"; };
        juce::String script;
        script << "#!/bin/sh\n"
               << "PATH=/usr/bin:/bin\n"
               << "log=" << q (log) << "\n"
               << "echo run >> \"$log\"\n"
               << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log\"; out=\"$a\"; done\n"
               << "out=\"${out#file:}\"\n"
               << "echo \"mode $(stat -c %a \"$(dirname \"$out\")\")\" >> \"$log\"\n"
               << "echo \"stdin $(readlink /proc/$$/fd/0)\" >> \"$log\"\n"
               << "echo \"in $(basename \"$(pwd)\" | cut -c 1-13)\" >> \"$log\"\n"
               << "fixture=" << q (fixture) << "\n"
               << "pidfile=" << q (pidFile) << "\n"
               << body << "\n";
        const auto tool = bin.getChildFile ("ffmpeg");
        ASSERT_TRUE (tool.replaceWithText (script, false, false, "\n"));
        ASSERT_TRUE (tool.setExecutePermission (true));
    }
};

TEST_F (CodecPreviewFakeToolTest, RunsExactlyTheTwoCommandLines)
{
    installTool ("case \"$*\" in *pcm_f32le*) cp \"$fixture\" \"$out\";; *) echo m4a > \"$out\";; esac\nexit 0");
    test::EnvGuard path ("PATH", bin.getFullPathName());
    ASSERT_EQ (CodecPreview::findTool(), bin.getChildFile ("ffmpeg"));

    const auto source = scratch.file ("-my master.wav");
    ASSERT_TRUE (writeSineMaster (source));

    const auto result = CodecPreview::measure (source);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_NEAR (result.truePeakDbtp, -6.0, 0.5); // the fixture's level, measured by the analyzer

    const auto folder = result.decodedWav.getParentDirectory();
    const auto m4a = "file:" + folder.getChildFile ("preview.m4a").getFullPathName();
    const auto wav = "file:" + result.decodedWav.getFullPathName();

    juce::StringArray expected;
    expected.add ("run");
    expected.addArray (juce::StringArray { "-nostdin", "-hide_banner", "-loglevel", "error", "-n", "-i",
                                           "file:" + source.getFullPathName(), "-vn", "-c:a", "aac", "-b:a",
                                           "256k", "-f", "mp4", m4a });
    expected.add ("mode 700");
    expected.add ("stdin /dev/null");
    expected.add ("in kestrova-aac-");
    expected.add ("run");
    expected.addArray (juce::StringArray { "-nostdin", "-hide_banner", "-loglevel", "error", "-n", "-i", m4a,
                                           "-c:a", "pcm_f32le", "-f", "wav", wav });
    expected.add ("mode 700");
    expected.add ("stdin /dev/null");
    expected.add ("in kestrova-aac-");

    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    lines.removeEmptyStrings (false);
    EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));

    // The encoded file is gone; only the decoded WAV stays.
    ASSERT_EQ (entriesOf (folder).size(), 1);
    EXPECT_EQ (entriesOf (folder)[0], result.decodedWav);
}

// The preview's figure is the decoded audio's true peak within EBU Tech 3341's tolerance: a
// decode holding one of its cases (a tone whose peak lies between the samples) reads its peak.
TEST_F (CodecPreviewFakeToolTest, DecodedTruePeakMeetsTheTech3341Cases)
{
    installTool ("case \"$*\" in *pcm_f32le*) cp \"$fixture\" \"$out\";; *) echo m4a > \"$out\";; esac\nexit 0");
    test::EnvGuard path ("PATH", bin.getFullPathName());
    const auto source = scratch.file ("master.wav");
    ASSERT_TRUE (writeSineMaster (source));

    for (const auto& c : test::truePeakCases (48000.0))
    {
        SCOPED_TRACE (c.name);
        const auto tone = test::sine (c.frequencyHz, 48000.0, 48000, c.peakDbtp, c.phaseRad);
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::float32;
        ASSERT_TRUE (test::writeWav (fixture, { tone, tone }, spec));

        const auto result = CodecPreview::measure (source);
        ASSERT_TRUE (result.ok) << result.error;
        EXPECT_LE (result.truePeakDbtp, c.peakDbtp + test::truePeakOverTolerance);
        EXPECT_GE (result.truePeakDbtp, c.peakDbtp - test::truePeakUnderTolerance);
        result.decodedWav.getParentDirectory().deleteRecursively();
    }
}

TEST_F (CodecPreviewFakeToolTest, EveryFailureRemovesThePrivateFolder)
{
    struct Case
    {
        const char* name;
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        { "encoder exits with an error", "exit 1", "AAC encode failed" },
        { "encoder dies from a signal", "echo m4a > \"$out\"\nkill -9 $$", "AAC encode failed" },
        { "encoder writes output but fails", "echo partial > \"$out\"\nexit 2", "AAC encode failed" },
        { "decoder exits with an error",
          "case \"$*\" in *pcm_f32le*) echo partial > \"$out\"; exit 1;; esac\necho m4a > \"$out\"",
          "AAC decode failed" },
        { "decoder dies from a signal",
          "case \"$*\" in *pcm_f32le*) cp \"$fixture\" \"$out\"; kill -9 $$;; esac\necho m4a > \"$out\"",
          "AAC decode failed" },
        { "decoded file is not audio", "echo garbage > \"$out\"", "could not analyze decoded preview" },
        { "decoded file is truncated",
          "case \"$*\" in *pcm_f32le*) head -c 30000 \"$fixture\" > \"$out\"; exit 0;; esac\necho m4a > \"$out\"",
          "could not analyze decoded preview" },
    };

    const auto source = scratch.file ("master.wav");
    ASSERT_TRUE (writeSineMaster (source));
    test::EnvGuard path ("PATH", bin.getFullPathName());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        installTool (c.body);

        const auto result = CodecPreview::measure (source);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, juce::String (c.error));
        EXPECT_EQ (result.decodedWav, juce::File());
        EXPECT_EQ (result.truePeakDbtp, -200.0);
        EXPECT_TRUE (entriesOf (tmp).isEmpty());
    }
}

TEST_F (CodecPreviewFakeToolTest, ToolOverrunningItsTimeOutIsKilled)
{
    // exec keeps the script's process id, so the logged id is the process that must be killed.
    installTool ("echo $$ > \"$pidfile\"\nexec sleep 30");
    test::EnvGuard path ("PATH", bin.getFullPathName());

    const auto source = scratch.file ("master.wav");
    ASSERT_TRUE (writeSineMaster (source));

    const auto result = CodecPreview::measure (source, 1500);

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "AAC encode failed");
    EXPECT_TRUE (entriesOf (tmp).isEmpty());

    const int pid = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);
    // Killed and reaped: no such process remains, not even a zombie.
    EXPECT_EQ (::kill (pid, 0), -1);
    EXPECT_EQ (errno, ESRCH);
}

/** Waits until a stand-in that logs its process id has started; 0 when it never did. */
int waitForPid (const juce::File& pidFile)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (const int pid = pidFile.loadFileAsString().trim().getIntValue(); pid > 0)
            return pid;
        juce::Thread::sleep (5);
    }
    return 0;
}

int countRuns (const juce::File& log)
{
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    return (int) std::count (lines.begin(), lines.end(), juce::String ("run"));
}

TEST_F (CodecPreviewFakeToolTest, CancellingKillsTheConverterAndLeavesNothing)
{
    struct Case
    {
        const char* name;
        const char* body; // logs its process id, then waits in place of the stage being cancelled
        int runs;
    };
    const Case cases[] = {
        { "during the encode", "echo $$ > \"$pidfile\"\nexec sleep 30", 1 },
        { "during the decode",
          "case \"$*\" in *pcm_f32le*) echo partial > \"$out\"; echo $$ > \"$pidfile\"; exec sleep 30;; esac\n"
          "echo m4a > \"$out\"",
          2 },
    };

    const auto source = scratch.file ("master.wav");
    ASSERT_TRUE (writeSineMaster (source));
    test::EnvGuard path ("PATH", bin.getFullPathName());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.deleteFile();
        pidFile.deleteFile();
        installTool (c.body);

        std::atomic<bool> cancel { false };
        CodecPreviewResult result;
        std::thread worker ([&] { result = CodecPreview::measure (source, cancel); });

        const int pid = waitForPid (pidFile);
        cancel.store (true);
        worker.join();
        ASSERT_GT (pid, 0);

        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "codec preview cancelled");
        EXPECT_EQ (result.decodedWav, juce::File());
        EXPECT_EQ (countRuns (log), c.runs);
        EXPECT_TRUE (entriesOf (tmp).isEmpty());
        // Killed and reaped, not left running until its own end.
        EXPECT_EQ (::kill (pid, 0), -1);
        EXPECT_EQ (errno, ESRCH);
    }

    // A flag set before the start runs nothing at all.
    log.deleteFile();
    installTool ("exit 0");
    const std::atomic<bool> already { true };
    const auto result = CodecPreview::measure (source, already);
    EXPECT_EQ (result.error, "codec preview cancelled");
    EXPECT_EQ (countRuns (log), 0);
    EXPECT_TRUE (entriesOf (tmp).isEmpty());
}

// A converter may start helpers of its own; stopping it must stop them too, not leave them
// encoding on for a minute.
TEST_F (CodecPreviewFakeToolTest, AConverterIsStoppedWithTheHelpersItStarted)
{
    const auto source = scratch.file ("master.wav");
    ASSERT_TRUE (writeSineMaster (source));
    test::EnvGuard path ("PATH", bin.getFullPathName());
    // The helper's id first, then the converter's own.
    installTool ("sleep 60 &\necho $! > \"$pidfile\"\necho $$ >> \"$pidfile\"\nwait");

    for (const bool cancelled : { false, true })
    {
        SCOPED_TRACE (cancelled ? "cancelled" : "over its time-out");
        pidFile.deleteFile();
        std::atomic<bool> cancel { false };
        CodecPreviewResult result;
        // The time-out leaves the script room to start its helper and log both ids on a loaded machine.
        std::thread worker ([&] { result = CodecPreview::measure (source, cancel, cancelled ? 60000 : 3000); });
        const auto pids = test::loggedPids (pidFile, 2);
        if (cancelled)
            cancel.store (true);
        worker.join();

        EXPECT_EQ (result.error, cancelled ? "codec preview cancelled" : "AAC encode failed");
        EXPECT_TRUE (entriesOf (tmp).isEmpty());
        ASSERT_EQ (pids.size(), 2);
        for (const auto pid : pids)
            EXPECT_TRUE (test::waitUntilEnded (pid)) << "process " << pid << " still runs";
    }
}

// The program killed outright while it encodes: the converter ends with it, and the private
// folder it worked in is on record for the next start to remove.
TEST_F (CodecPreviewFakeToolTest, AConverterEndsWhenTheProgramIsKilled)
{
    const auto source = scratch.file ("master.wav");
    ASSERT_TRUE (writeSineMaster (source));
    test::EnvGuard path ("PATH", bin.getFullPathName());
    installTool ("echo partial > \"$out\"\necho $$ > \"$pidfile\"\nexec sleep 60");

    // The program here is a forked copy of this test that runs the preview.
    const pid_t program = ::fork();
    ASSERT_GE (program, 0);
    if (program == 0)
    {
        CodecPreview::measure (source);
        ::_exit (0);
    }

    const auto pids = test::loggedPids (pidFile, 1);
    ::kill (program, SIGKILL);
    int status = 0;
    ::waitpid (program, &status, 0);
    ASSERT_EQ (pids.size(), 1);
    EXPECT_TRUE (test::waitUntilEnded (pids[0])) << "the converter outlived the program";

    const auto left = entriesOf (tmp);
    ASSERT_EQ (left.size(), 1);
    const auto held = folders::inProgressRecords().findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (held.size(), 1);
    EXPECT_EQ (held[0].loadFileAsString().trim(), left[0].getFullPathName());
}

TEST_F (CodecPreviewFakeToolTest, ThePrivateFolderIsOnRecordWhileItExists)
{
    const auto source = scratch.file ("master.wav");
    ASSERT_TRUE (writeSineMaster (source));
    test::EnvGuard path ("PATH", bin.getFullPathName());
    const auto recorded = [] { return folders::inProgressRecords().findChildFiles (juce::File::findFiles, false, "*"); };

    installTool ("case \"$*\" in *pcm_f32le*) cp \"$fixture\" \"$out\";; *) echo m4a > \"$out\";; esac\nexit 0");
    const auto result = CodecPreview::measure (source);
    ASSERT_TRUE (result.ok) << result.error;
    ASSERT_EQ (recorded().size(), 1);
    EXPECT_EQ (recorded()[0].loadFileAsString().trim(), result.decodedWav.getParentDirectory().getFullPathName());
    CodecPreview::removeDecoded (result.decodedWav);
    EXPECT_TRUE (recorded().isEmpty());

    installTool ("exit 1");
    EXPECT_FALSE (CodecPreview::measure (source).ok);
    EXPECT_TRUE (recorded().isEmpty());
}

TEST_F (CodecPreviewFakeToolTest, SourceTimeIsTheOneBeforeTheEncode)
{
    const auto source = scratch.file ("master.wav");
    ASSERT_TRUE (writeSineMaster (source));
    const juce::Time before (2020, 0, 1, 12, 0, 0, 0, false);
    ASSERT_TRUE (source.setLastModificationTime (before));

    // The engineer saves the master again while it is being encoded.
    installTool ("case \"$*\" in *pcm_f32le*) cp \"$fixture\" \"$out\";; *) echo m4a > \"$out\"; touch '"
                 + source.getFullPathName() + "';; esac\nexit 0");
    test::EnvGuard path ("PATH", bin.getFullPathName());

    const auto result = CodecPreview::measure (source);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.sourceModified, before);
    EXPECT_NE (source.getLastModificationTime(), result.sourceModified);

    // Failures carry the time too.
    installTool ("exit 1");
    EXPECT_EQ (CodecPreview::measure (source).sourceModified, source.getLastModificationTime());
}

TEST_F (CodecPreviewFakeToolTest, RemovingTheDecodedFileRemovesItsPrivateFolder)
{
    installTool ("case \"$*\" in *pcm_f32le*) cp \"$fixture\" \"$out\";; *) echo m4a > \"$out\";; esac\nexit 0");
    test::EnvGuard path ("PATH", bin.getFullPathName());

    const auto source = scratch.file ("master.wav");
    ASSERT_TRUE (writeSineMaster (source));
    const auto result = CodecPreview::measure (source);
    ASSERT_TRUE (result.ok) << result.error;

    CodecPreview::removeDecoded (result.decodedWav);
    EXPECT_TRUE (entriesOf (tmp).isEmpty());

    // A WAV anywhere else is deleted, but its folder stays.
    const auto elsewhere = scratch.file ("keep/take.wav");
    ASSERT_TRUE (elsewhere.create().wasOk());
    CodecPreview::removeDecoded (elsewhere);
    EXPECT_FALSE (elsewhere.exists());
    EXPECT_TRUE (elsewhere.getParentDirectory().isDirectory());

    CodecPreview::removeDecoded ({}); // nothing held: nothing happens
}

} // namespace
} // namespace kst
