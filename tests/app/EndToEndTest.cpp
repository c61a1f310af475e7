// End to end: the built Kestrova started under the test's X display with a temporary HOME, as a
// user or the unattended self-test starts it, on audio generated here. What it prints, its exit
// status and the files it writes are checked; snapshots and a screen grab are copied into the
// build folder for a person to look at.

#include "KestrovaProcess.h"
#include "ScreenGrab.h"

#include "Processes.h"
#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"
#include "model/SessionFile.h"
#include "model/Version.h"
#include "store/HistoryStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <thread>

namespace kst::test
{
namespace
{

constexpr double rate = 44100.0;
constexpr size_t frames = static_cast<size_t> (2.5 * rate);

const juce::File outputFolder { KST_APP_TEST_OUTPUT_DIR };

/** A run of the program with its own HOME, XDG folders and working folder. */
class KestrovaRun
{
public:
    KestrovaRun()
    {
        for (const auto* name : { "home", "config", "data", "work" })
            root.file (name).createDirectory();
    }

    ProcessResult start (std::map<std::string, std::string> env, std::vector<std::string> args = {},
                         std::function<bool (pid_t)> whileRunning = {}, double timeout = 240.0,
                         int stopSignal = SIGINT)
    {
        env["HOME"] = file ("home").getFullPathName().toStdString();
        env["XDG_CONFIG_HOME"] = file ("config").getFullPathName().toStdString();
        env["XDG_DATA_HOME"] = file ("data").getFullPathName().toStdString();

        ProcessSpec spec;
        spec.arguments = std::move (args);
        spec.environment = std::move (env);
        spec.workingFolder = file ("work");
        spec.timeoutSeconds = timeout;
        spec.whileRunning = std::move (whileRunning);
        spec.stopSignal = stopSignal;
        auto result = runProgram (KST_KESTROVA_PATH, spec);

        // Sanitizer reports and other complaints belong in the test log.
        if (! result.err.empty())
            std::cerr << "[Kestrova stderr]\n"
                      << result.err << "\n";

        return result;
    }

    juce::File file (const juce::String& relative) const { return root.file (relative); }

private:
    TempDir root;
};

std::vector<float> square (double frequencyHz, size_t numSamples)
{
    // A square overdriven past full scale and clipped: long runs of samples at exactly ±1.
    std::vector<float> out (numSamples);
    for (size_t i = 0; i < numSamples; ++i)
        out[i] = std::fmod (static_cast<double> (i) * frequencyHz / rate, 1.0) < 0.5 ? 1.0f : -1.0f;
    return out;
}

void writeCorrupt (const juce::File& file, uint32_t seed)
{
    juce::Random random (seed);
    juce::MemoryBlock bytes (20000);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = static_cast<char> (random.nextInt (256));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

/** The album of the self-test: a -20 dBFS stereo sine, a mono file, a clipped square, a silent
    file (names in natural order, "10" after "3") and one corrupt ".wav". */
void writeAlbum (const juce::File& folder)
{
    folder.createDirectory();
    const auto tone = sine (997.0, rate, frames, -20.0);
    WavSpec spec;
    spec.sampleRate = rate;
    ASSERT_TRUE (writeWav (folder.getChildFile ("1 sine.wav"), { tone, tone }, spec));
    ASSERT_TRUE (writeWav (folder.getChildFile ("2 mono.wav"), { sine (440.0, rate, frames, -12.0) }, spec));
    const auto clipped = square (100.0, frames);
    ASSERT_TRUE (writeWav (folder.getChildFile ("3 square.wav"), { clipped, clipped }, spec));
    ASSERT_TRUE (writeWav (folder.getChildFile ("10 silent.wav"), { silence (frames), silence (frames) }, spec));
    writeCorrupt (folder.getChildFile ("4 corrupt.wav"), 23);
}

juce::String okPrefix()
{
    return juce::String ("KESTROVA_SELFTEST_OK ") + versionString();
}

/** One track of the summary: name, status, overview floats, lane values, issues. */
struct SummaryTrack
{
    juce::String name;
    int status = -1, overview = -1, lane = -1, issues = -1;
};

/** Splits "<n> rows; profile=<name>; a.wav=2(ov:4096,lane:26,iss:1) b.wav=..." (file names
    may hold blanks, so each track is cut at its closing parenthesis). */
bool parseSummary (const juce::String& summary, int& rows, juce::String& profile, std::vector<SummaryTrack>& tracks)
{
    rows = summary.upToFirstOccurrenceOf (" rows; ", false, false).getIntValue();
    auto rest = summary.fromFirstOccurrenceOf (" rows; profile=", false, false);
    profile = rest.upToFirstOccurrenceOf ("; ", false, false);
    rest = rest.fromFirstOccurrenceOf ("; ", false, false).trim();

    while (rest.isNotEmpty())
    {
        const auto item = rest.upToFirstOccurrenceOf (")", false, false);
        if (item.length() == rest.length())
            return false;

        SummaryTrack track;
        track.name = item.upToLastOccurrenceOf ("=", false, false);
        const auto figures = item.fromLastOccurrenceOf ("=", false, false);
        track.status = figures.upToFirstOccurrenceOf ("(", false, false).getIntValue();
        track.overview = figures.fromFirstOccurrenceOf ("ov:", false, false).getIntValue();
        track.lane = figures.fromFirstOccurrenceOf ("lane:", false, false).getIntValue();
        track.issues = figures.fromFirstOccurrenceOf ("iss:", false, false).getIntValue();
        tracks.push_back (track);
        rest = rest.fromFirstOccurrenceOf (")", false, false).trim();
    }

    return true;
}

/** Width and height from a PNG file's header; {0, 0} when it is no PNG. */
std::pair<int, int> pngSize (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() < 24)
        return { 0, 0 };

    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    if (b[0] != 0x89 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G')
        return { 0, 0 };

    auto be32 = [b] (size_t at) { return static_cast<int> ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]); };
    return { be32 (16), be32 (20) };
}

/** A complete PDF: the header at the start and the end-of-file marker in the last 64 bytes. */
bool isCompletePdf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() < 100)
        return false;

    const juce::String head (static_cast<const char*> (bytes.getData()), 5);
    const auto tailStart = bytes.getSize() - 64;
    const juce::String tail (static_cast<const char*> (bytes.getData()) + tailStart, 64);
    return head == "%PDF-" && tail.contains ("%%EOF");
}

void keepForLooking (const juce::File& file, const juce::String& name)
{
    outputFolder.createDirectory();
    file.copyFileTo (outputFolder.getChildFile (name));
}

//==============================================================================
TEST (EndToEnd, SelfTestAlonePrintsTheVersionLineAndQuits)
{
    KestrovaRun run;
    const auto result = run.start ({ { "KESTROVA_SELFTEST", "1" } });

    EXPECT_EQ (result.out, "KESTROVA_SELFTEST_OK 0.4.6\n");
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_FALSE (result.timedOut);
    // Two ticks of 400 ms after start; a sanitized build takes a few seconds to start.
    EXPECT_LT (result.seconds, 60.0);
}

TEST (EndToEnd, AnAlbumIsAnalysedSelectedSnapshottedAndReported)
{
    KestrovaRun run;
    writeAlbum (run.file ("work/album"));
    const auto shots = run.file ("shots/not/yet/there");
    const auto report = run.file ("out/album report.pdf");
    run.file ("out").createDirectory();

    // A relative KESTROVA_OPEN is taken against the working folder.
    const auto result = run.start ({ { "KESTROVA_SELFTEST", "1" },
                                     { "KESTROVA_OPEN", "album" },
                                     { "KESTROVA_SNAPSHOT_DIR", shots.getFullPathName().toStdString() },
                                     { "KESTROVA_REPORT", report.getFullPathName().toStdString() } });

    ASSERT_FALSE (result.timedOut);
    EXPECT_EQ (result.exitCode, 0);

    const juce::String line = juce::String (result.out).trimEnd();
    ASSERT_TRUE (line.startsWith (okPrefix() + " | ")) << line;
    EXPECT_TRUE (line.endsWith (" | rowselect=ok | report=ok")) << line;

    const auto summary = line.fromFirstOccurrenceOf (" | ", false, false).upToFirstOccurrenceOf (" | rowselect", false, false);
    int rows = 0;
    juce::String profile;
    std::vector<SummaryTrack> tracks;
    ASSERT_TRUE (parseSummary (summary, rows, profile, tracks)) << summary;

    EXPECT_EQ (rows, 4); // the corrupt file is no row
    EXPECT_TRUE (profile.isNotEmpty());
    ASSERT_EQ (tracks.size(), 4u);
    const char* order[] = { "1 sine.wav", "2 mono.wav", "3 square.wav", "10 silent.wav" };
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        SCOPED_TRACE (order[i]);
        EXPECT_EQ (tracks[i].name, juce::String (order[i]));
        EXPECT_GE (tracks[i].status, 0);
        EXPECT_LE (tracks[i].status, 3);
        EXPECT_GT (tracks[i].overview, 0);
        // The same length gives the same number of momentary readings.
        EXPECT_EQ (tracks[i].lane, tracks[0].lane);
    }
    EXPECT_GT (tracks[0].lane, 0);
    // Full-scale runs: clipping findings, and a master no delivery profile passes.
    EXPECT_GT (tracks[2].issues, 0);
    EXPECT_EQ (tracks[2].status, 3);

    EXPECT_TRUE (isCompletePdf (report));

    for (const auto* name : { "shot-main.png", "shot-album.png", "shot-ab.png" })
    {
        SCOPED_TRACE (name);
        const auto shot = shots.getChildFile (name);
        ASSERT_TRUE (shot.existsAsFile());
        // Twice the window's 1760 x 840.
        EXPECT_EQ (pngSize (shot), std::make_pair (3520, 1680));
        keepForLooking (shot, juce::String ("e2e-") + name);
    }
}

TEST (EndToEnd, FoldersThatGiveNoAudioFailWithTheirOwnLine)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> fill;
        const char* reason;
    };
    const std::vector<Case> cases {
        { "empty folder", [] (const juce::File&) {}, "no-audio-files-in " },
        { "only notes", [] (const juce::File& f) { f.getChildFile ("notes.txt").replaceWithText ("mix notes"); },
          "no-audio-files-in " },
        { "every file corrupt",
          [] (const juce::File& f) {
              writeCorrupt (f.getChildFile ("a.wav"), 1);
              writeCorrupt (f.getChildFile ("b.flac"), 2);
          },
          "no-decoded-audio-in " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KestrovaRun run;
        const auto folder = run.file ("work/in");
        folder.createDirectory();
        c.fill (folder);

        const auto result = run.start ({ { "KESTROVA_SELFTEST", "1" }, { "KESTROVA_OPEN", folder.getFullPathName().toStdString() } });

        EXPECT_EQ (result.out, "KESTROVA_SELFTEST_FAIL " + std::string (c.reason) + folder.getFullPathName().toStdString() + "\n");
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_FALSE (result.timedOut);
    }
}

TEST (EndToEnd, AReportThatCannotBeWrittenFailsTheRun)
{
    KestrovaRun run;
    const auto tone = sine (997.0, rate, frames, -20.0);
    ASSERT_TRUE (writeWav (run.file ("work/one.wav"), { tone, tone }));
    // A destination below a plain file cannot be created, whoever runs the test.
    ASSERT_TRUE (run.file ("blocker").replaceWithText ("not a folder"));
    const auto report = run.file ("blocker/report.pdf");

    const auto result = run.start ({ { "KESTROVA_SELFTEST", "1" },
                                     { "KESTROVA_OPEN", run.file ("work/one.wav").getFullPathName().toStdString() },
                                     { "KESTROVA_REPORT", report.getFullPathName().toStdString() } });

    const juce::String line = juce::String (result.out).trimEnd();
    EXPECT_TRUE (line.startsWith (okPrefix() + " | 1 rows; ")) << line;
    EXPECT_TRUE (line.endsWith (" | rowselect=ok | report=FAILED")) << line;
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_FALSE (report.exists());
}

TEST (EndToEnd, ASpectrogramStartedRightBeforeQuittingNeitherCrashesNorHangs)
{
    KestrovaRun run;
    const auto tone = sine (997.0, rate, frames, -20.0);
    const auto noise = pinkNoise (frames, 7, -6.0);
    ASSERT_TRUE (writeWav (run.file ("work/one.wav"), { tone, noise }));

    // The render starts while the window goes; repeated, to give a race a chance to show.
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        const auto result = run.start ({ { "KESTROVA_SELFTEST", "1" },
                                         { "KESTROVA_SPECTRO", "1" },
                                         { "KESTROVA_OPEN", run.file ("work/one.wav").getFullPathName().toStdString() } },
                                       {}, {}, 120.0);
        ASSERT_FALSE (result.timedOut);
        ASSERT_EQ (result.signal, 0);
        ASSERT_EQ (result.exitCode, 0);
        ASSERT_TRUE (juce::String (result.out).startsWith (okPrefix() + " | 1 rows; ")) << result.out;
    }
}

TEST (EndToEnd, FilesOnTheCommandLineAreAnalysedAndShownAsRows)
{
    KestrovaRun run;
    writeAlbum (run.file ("work/album"));
    const auto history = run.file ("data/Kestrova/history.sqlite");

    // The README's start: the folder as the one argument, no self-test.
    int landed = 0;
    juce::Image screen;
    double grabDeadline = 0.0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 180000.0;
    const auto result = run.start (
        {}, { run.file ("work/album").getFullPathName().toStdString() },
        [&] (pid_t pid) {
            if (history.existsAsFile())
            {
                HistoryStore store (history);
                landed = static_cast<int> (store.searchByName (".wav", 100).size());
            }
            if (landed < 4)
                return juce::Time::getMillisecondCounterHiRes() < deadline;

            // Every file stored: look at the program's own window until it shows the session
            // view. A loaded machine may not have painted it yet, and a window of another test
            // on the same display may cover it for a while, so look again for up to 30 s.
            if (grabDeadline == 0.0)
                grabDeadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
            screen = grabWindowOf (static_cast<int> (pid));
            return distinctColours (screen) <= 50 && juce::Time::getMillisecondCounterHiRes() < grabDeadline;
        });

    EXPECT_EQ (landed, 4);
    ASSERT_TRUE (screen.isValid());
    const auto shot = outputFolder.getChildFile ("e2e-command-line.png");
    ASSERT_TRUE (writePng (screen, shot));

    // The session view, not the empty drop zone: the table's rows put many distinct colours on
    // the screen, where the empty state is two greys and the wordmark.
    EXPECT_GT (distinctColours (screen), 50);

    // Interrupted, it quits the way its menu does.
    EXPECT_EQ (result.signal, 0);
    EXPECT_EQ (result.exitCode, 0);
}

/** Starts the program as a user does (arguments, KESTROVA_SELFTEST as given, never "1") and
    stops it once `wanted` files are in the history or after 60 s; returns how many were. */
int startAndCountAnalysed (KestrovaRun& run, const std::string& selfTest, std::vector<std::string> args, int wanted)
{
    const auto history = run.file ("data/Kestrova/history.sqlite");
    int landed = 0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    std::map<std::string, std::string> env;
    if (! selfTest.empty())
        env["KESTROVA_SELFTEST"] = selfTest;

    const auto result = run.start (env, std::move (args), [&] (pid_t) {
        if (history.existsAsFile())
        {
            HistoryStore store (history);
            landed = static_cast<int> (store.searchByName (".wav", 100).size());
        }
        // A last look after every file landed, for the autosave that follows the batch.
        if (landed >= wanted)
            std::this_thread::sleep_for (std::chrono::seconds (1));
        return landed < wanted && juce::Time::getMillisecondCounterHiRes() < deadline;
    });
    EXPECT_EQ (result.exitCode, 0);
    return landed;
}

TEST (EndToEnd, AnyOtherSelfTestValueOpensTheArgumentsButKeepsNoSession)
{
    const auto tone = sine (997.0, rate, frames, -20.0);

    for (const std::string value : { "", "yes" })
    {
        SCOPED_TRACE (value);
        KestrovaRun run;
        ASSERT_TRUE (writeWav (run.file ("work/given.wav"), { tone, tone }));
        const auto lastSession = run.file ("config/Kestrova/last-session.kestsession");

        // The command-line path is opened either way.
        EXPECT_EQ (startAndCountAnalysed (run, value, { run.file ("work/given.wav").getFullPathName().toStdString() }, 1), 1);

        // Only a plain start keeps the session, and only a plain start brings it back.
        EXPECT_EQ (lastSession.existsAsFile(), value.empty());
        if (! value.empty())
            continue;

        EXPECT_TRUE (lastSession.loadFileAsString().contains ("given.wav"));
        ASSERT_TRUE (writeWav (run.file ("work/restored.wav"), { tone }));
        SessionFile session;
        session.profile = "digital-delivery";
        session.files.add (run.file ("work/restored.wav").getFullPathName());
        ASSERT_TRUE (lastSession.replaceWithText (session.toJson()));
        EXPECT_EQ (startAndCountAnalysed (run, value, {}, 2), 2);
    }
}

// `Kestrova album`, typed in the folder that holds the album: the album is analysed, not the
// session left from the last run.
TEST (EndToEnd, ARelativePathOnTheCommandLineIsTakenInTheCallersFolder)
{
    KestrovaRun run;
    const auto tone = sine (997.0, rate, frames, -20.0);
    ASSERT_TRUE (run.file ("work/album").createDirectory());
    ASSERT_TRUE (run.file ("old").createDirectory());
    ASSERT_TRUE (writeWav (run.file ("work/album/01 first.wav"), { tone, tone }));
    // Distinct audio each: the history keeps one row per content.
    const auto other = sine (440.0, rate, frames, -20.0);
    ASSERT_TRUE (writeWav (run.file ("work/album/02 second.wav"), { other, other }));
    ASSERT_TRUE (writeWav (run.file ("old/left over.wav"), { tone }));

    const auto lastSession = run.file ("config/Kestrova/last-session.kestsession");
    ASSERT_TRUE (lastSession.getParentDirectory().createDirectory());
    SessionFile session;
    session.files.add (run.file ("old/left over.wav").getFullPathName());
    ASSERT_TRUE (lastSession.replaceWithText (session.toJson()));

    EXPECT_EQ (startAndCountAnalysed (run, "", { "album" }, 2), 2);

    const auto history = run.file ("data/Kestrova/history.sqlite");
    ASSERT_TRUE (history.existsAsFile());
    HistoryStore store (history);
    EXPECT_EQ (store.searchByName ("first.wav", 10).size(), 1u);
    EXPECT_EQ (store.searchByName ("second.wav", 10).size(), 1u);
    EXPECT_TRUE (store.searchByName ("left over", 10).empty());

    bool ok = false;
    EXPECT_EQ (SessionFile::fromJson (lastSession.loadFileAsString(), ok).files,
               (juce::StringArray { run.file ("work/album/01 first.wav").getFullPathName(),
                                    run.file ("work/album/02 second.wav").getFullPathName() }));
}

TEST (EndToEnd, ASessionFileWithMissingPathsOpensWhatIsThere)
{
    KestrovaRun run;
    const auto tone = sine (997.0, rate, frames, -20.0);
    ASSERT_TRUE (writeWav (run.file ("work/a.wav"), { tone, tone }));
    ASSERT_TRUE (writeWav (run.file ("work/b.wav"), { tone }));

    struct Case
    {
        const char* name;
        juce::StringArray files;
        const char* start; ///< how the line starts, after "KESTROVA_SELFTEST_"
        int exitCode;
    };
    const auto present = [&] (const char* name) { return run.file (juce::String ("work/") + name).getFullPathName(); };
    const std::vector<Case> cases {
        { "two present, one missing",
          { present ("a.wav"), run.file ("gone/lost.wav").getFullPathName(), present ("b.wav") },
          "OK ",
          0 },
        { "every file missing",
          { run.file ("gone/one.wav").getFullPathName(), run.file ("gone/two.flac").getFullPathName() },
          "FAIL no-audio-files-in ",
          1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionFile session;
        session.profile = "digital-delivery";
        session.files = c.files;
        const auto file = run.file ("work/check.kestsession");
        ASSERT_TRUE (file.replaceWithText (session.toJson()));

        const auto result = run.start ({ { "KESTROVA_SELFTEST", "1" }, { "KESTROVA_OPEN", file.getFullPathName().toStdString() } });

        const juce::String line = juce::String (result.out).trimEnd();
        EXPECT_TRUE (line.startsWith (juce::String ("KESTROVA_SELFTEST_") + c.start)) << line;
        EXPECT_EQ (result.exitCode, c.exitCode);
        if (c.exitCode == 0)
        {
            EXPECT_TRUE (line.contains (" | 2 rows; ")) << line;
            EXPECT_TRUE (line.contains ("a.wav=") && line.contains ("b.wav=")) << line;
            EXPECT_TRUE (line.endsWith (" | rowselect=ok")) << line;
        }
        else
        {
            EXPECT_EQ (line, "KESTROVA_SELFTEST_FAIL no-audio-files-in " + file.getFullPathName());
        }
    }
}

TEST (EndToEnd, APipeNamedForTheSelfTestIsNoAudio)
{
    KestrovaRun run;
    const auto pipe = run.file ("work/pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // Nothing would ever write to it: a worker that opened it would never come back.
    const auto result = run.start ({ { "KESTROVA_SELFTEST", "1" }, { "KESTROVA_OPEN", pipe.getFullPathName().toStdString() } }, {},
                                   {}, 90.0);

    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.out, "KESTROVA_SELFTEST_FAIL no-audio-files-in " + pipe.getFullPathName().toStdString() + "\n");
    EXPECT_EQ (result.exitCode, 1);
}

// Started as a user starts it on hostile paths, the program does what it can with them and
// still quits cleanly within 5 s of a SIGINT: a pipe named like audio (in a folder and named
// directly) would block the worker that opened it, a session nested 100,000 levels deep would
// overflow the parser's stack, and a session naming one file 20,000 times would queue 20,000
// analyses.
TEST (EndToEnd, HostilePathsOnTheCommandLineNeitherCrashNorHoldUpTheQuit)
{
    const auto tone = sine (997.0, rate, frames, -20.0);

    struct Case
    {
        const char* name;
        std::function<std::vector<std::string> (KestrovaRun&)> prepare; ///< the arguments
        int analysed;                                                   ///< files that land in the history
    };
    const std::vector<Case> cases {
        { "a folder with a pipe, and the pipe named directly",
          [&] (KestrovaRun& run) {
              const auto album = run.file ("work/album");
              album.createDirectory();
              EXPECT_TRUE (writeWav (album.getChildFile ("one.wav"), { tone, tone }));
              const auto pipe = album.getChildFile ("pipe.wav");
              EXPECT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
              return std::vector<std::string> { album.getFullPathName().toStdString(), pipe.getFullPathName().toStdString() };
          },
          1 },
        { "a session nested 100,000 levels deep",
          [] (KestrovaRun& run) {
              const auto deep = run.file ("work/deep.kestsession");
              const int levels = 100000;
              EXPECT_TRUE (deep.replaceWithText ("{\"version\": 1, \"files\": " + juce::String::repeatedString ("[", levels)
                                                 + juce::String::repeatedString ("]", levels) + "}"));
              return std::vector<std::string> { deep.getFullPathName().toStdString() };
          },
          0 },
        { "a session naming one file 20,000 times",
          [&] (KestrovaRun& run) {
              const auto one = run.file ("work/one.wav");
              EXPECT_TRUE (writeWav (one, { tone, tone }));
              SessionFile session;
              session.profile = "digital-delivery";
              for (int i = 0; i < 20000; ++i)
                  session.files.add (one.getFullPathName());
              const auto file = run.file ("work/repeat.kestsession");
              EXPECT_TRUE (file.replaceWithText (session.toJson()));
              return std::vector<std::string> { file.getFullPathName().toStdString() };
          },
          1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KestrovaRun run;
        const auto args = c.prepare (run);
        const auto history = run.file ("data/Kestrova/history.sqlite");

        int landed = 0;
        double settleUntil = 0.0;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
        const auto result = run.start ({}, args, [&] (pid_t) {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (history.existsAsFile())
            {
                HistoryStore store (history);
                landed = static_cast<int> (store.searchByName (".wav", 100).size());
            }
            // The window is up (the history opens with it) and the arguments were handed over
            // right after; what was to be analysed has landed. Then a little longer, for
            // whatever would follow.
            if (settleUntil == 0.0 && history.existsAsFile() && landed >= c.analysed)
                settleUntil = now + 2000.0;
            return now < deadline && (settleUntil == 0.0 || now < settleUntil);
        });

        EXPECT_EQ (landed, c.analysed);
        EXPECT_FALSE (result.timedOut);
        EXPECT_EQ (result.signal, 0);
        EXPECT_EQ (result.exitCode, 0);
        EXPECT_GE (result.secondsAfterInterrupt, 0.0);
        EXPECT_LT (result.secondsAfterInterrupt, 5.0);
    }
}

/** A run whose report goes to a stand-in browser: "chromium" first on the PATH, running
    `body` with $out the PDF it was told to write; the temporary folder is the run's own "tmp".
    Returns the environment of a self-test run that analyses one file and exports its report to
    "work/report.pdf". */
std::map<std::string, std::string> reportRunWithBrowser (KestrovaRun& run, const juce::String& body)
{
    const auto bin = run.file ("bin");
    bin.createDirectory();
    run.file ("tmp").createDirectory();
    const auto browser = bin.getChildFile ("chromium");
    EXPECT_TRUE (browser.replaceWithText ("#!/bin/sh\nout=\nfor a in \"$@\"; do case \"$a\" in --print-to-pdf=*) "
                                          "out=\"${a#--print-to-pdf=}\";; esac; done\n"
                                              + body + "\n",
                                          false, false, "\n"));
    EXPECT_TRUE (browser.setExecutePermission (true));
    const auto tone = sine (997.0, rate, frames, -20.0);
    EXPECT_TRUE (writeWav (run.file ("work/one.wav"), { tone, tone }));

    return { { "KESTROVA_SELFTEST", "1" },
             { "KESTROVA_OPEN", run.file ("work/one.wav").getFullPathName().toStdString() },
             { "KESTROVA_REPORT", run.file ("work/report.pdf").getFullPathName().toStdString() },
             { "TMPDIR", run.file ("tmp").getFullPathName().toStdString() },
             { "PATH", bin.getFullPathName().toStdString() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin").toStdString() } };
}

/** What a render leaves while it runs: the partial PDF beside the destination, the private
    folder (page copy and browser profile) and their records in the program folder. */
juce::StringArray renderLeftovers (KestrovaRun& run)
{
    juce::StringArray found;
    for (const auto& f : run.file ("work").findChildFiles (juce::File::findFiles, false, ".kestrova-report-*"))
        found.add (f.getFileName());
    for (const auto& f : run.file ("tmp").findChildFiles (juce::File::findDirectories, false, "kestrova-*"))
        found.add (f.getFileName());
    for (const auto& f : run.file ("config/Kestrova/in-progress").findChildFiles (juce::File::findFiles, false, "*"))
        found.add ("record " + f.getFileName());
    return found;
}

// A session manager's SIGTERM, or the terminal's SIGHUP, while the report is being printed: the
// program quits the way its close button quits it, and the browser with its helpers, the partial
// PDF and the browser's private folder all go with it.
TEST (EndToEnd, SignalsDuringAReportExportQuitInOrderAndLeaveNothing)
{
    for (const int signal : { SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        KestrovaRun run;
        const auto pids = run.file ("pids");
        // The browser starts a helper, writes half a PDF and hangs.
        const auto env = reportRunWithBrowser (run, "sleep 60 & echo $! >> '" + pids.getFullPathName() + "'\nprintf '%%PDF-1.4 half' > \"$out\"\necho $$ >> '" + pids.getFullPathName() + "'\nwait");

        bool sawLeftovers = false;
        const auto result = run.start (
            env, {}, [&] (pid_t) {
            sawLeftovers = renderLeftovers (run).size() == 4;
            return test::loggedPids (pids, 0).size() < 2 || ! sawLeftovers; }, 240.0, signal);

        EXPECT_FALSE (result.timedOut);
        EXPECT_EQ (result.signal, 0) << "ended by the signal itself, without any clean-up";
        EXPECT_EQ (result.exitCode, 0);
        EXPECT_GE (result.secondsAfterInterrupt, 0.0);
        EXPECT_LT (result.secondsAfterInterrupt, 5.0);
        EXPECT_TRUE (sawLeftovers);

        const auto logged = test::loggedPids (pids, 2);
        ASSERT_EQ (logged.size(), 2);
        for (const auto pid : logged)
            EXPECT_TRUE (test::waitUntilEnded (pid)) << "process " << pid << " outlived the program";
        EXPECT_EQ (renderLeftovers (run), juce::StringArray());
        EXPECT_FALSE (run.file ("work/report.pdf").exists());
    }
}

// Asked to end by a signal, a user's run saves its session on the way out, as when its window
// is closed.
TEST (EndToEnd, SignalsQuitAUserRunInOrderAndItsSessionIsSaved)
{
    const auto tone = sine (997.0, rate, frames, -20.0);
    for (const int signal : { SIGTERM, SIGHUP, SIGINT })
    {
        SCOPED_TRACE (signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP"
                                                                       : "SIGINT");
        KestrovaRun run;
        ASSERT_TRUE (writeWav (run.file ("work/given.wav"), { tone, tone }));
        const auto history = run.file ("data/Kestrova/history.sqlite");
        const auto lastSession = run.file ("config/Kestrova/last-session.kestsession");

        int landed = 0;
        double settleUntil = 0.0;
        const auto result = run.start (
            {}, { run.file ("work/given.wav").getFullPathName().toStdString() },
            [&] (pid_t) {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                if (history.existsAsFile())
                    landed = static_cast<int> (HistoryStore (history).searchByName (".wav", 10).size());
                if (landed == 0)
                    return true;
                // Once the batch's own autosave is done, only the one at the quit can write it again.
                if (settleUntil == 0.0)
                    settleUntil = now + 1000.0;
                if (now < settleUntil)
                    return true;
                lastSession.deleteFile();
                return false;
            },
            120.0, signal);

        EXPECT_EQ (landed, 1);
        EXPECT_FALSE (result.timedOut);
        EXPECT_EQ (result.signal, 0);
        EXPECT_EQ (result.exitCode, 0);
        EXPECT_LT (result.secondsAfterInterrupt, 5.0);
        EXPECT_TRUE (lastSession.loadFileAsString().contains ("given.wav")) << "the session was not saved at the quit";
    }
}

// Killed outright (SIGKILL: no clean-up can run), the program still takes the browser with it;
// what the render left is removed when the program next starts.
TEST (EndToEnd, AKilledRunTakesItsBrowserAlongAndTheNextStartClearsWhatItLeft)
{
    KestrovaRun run;
    const auto pids = run.file ("pids");
    auto env = reportRunWithBrowser (run, "printf '%%PDF-1.4 half' > \"$out\"\necho $$ >> '" + pids.getFullPathName() + "'\nexec sleep 60");

    const auto killed = run.start (
        env, {}, [&] (pid_t) { return test::loggedPids (pids, 0).size() < 1 || renderLeftovers (run).size() < 4; },
        240.0, SIGKILL);
    EXPECT_EQ (killed.signal, SIGKILL);
    const auto logged = test::loggedPids (pids, 1);
    ASSERT_EQ (logged.size(), 1);
    EXPECT_TRUE (test::waitUntilEnded (logged[0])) << "the browser outlived the program";
    const auto left = renderLeftovers (run);
    EXPECT_EQ (left.size(), 4) << left.joinIntoString (", ");

    // The next start, with nothing to do, clears them.
    env.erase ("KESTROVA_OPEN");
    env.erase ("KESTROVA_REPORT");
    const auto next = run.start (env);
    EXPECT_EQ (next.exitCode, 0);
    EXPECT_EQ (renderLeftovers (run), juce::StringArray());
}

TEST (EndToEnd, TheManualShipsBesideTheProgramAndNeedsNothingElse)
{
    // Where the Help menu's look-up finds it in the build tree.
    const auto manual = juce::File (KST_KESTROVA_PATH).getSiblingFile ("docs").getChildFile ("Kestrova Manual.html");
    ASSERT_TRUE (manual.existsAsFile());
    const auto html = manual.loadFileAsString();

    EXPECT_TRUE (html.contains ("<title>Kestrova Manual</title>"));
    // Self-contained: it opens the same with no network and nothing beside it.
    for (const auto* outside : { "<script", "<link", "<img", "@import", "url(", "src=", "http:", "https:" })
        EXPECT_FALSE (html.containsIgnoreCase (outside)) << outside;

    // Every link of the contents leads to a section of the page.
    int links = 0;
    for (auto rest = html; rest.contains ("href=\"#");)
    {
        rest = rest.fromFirstOccurrenceOf ("href=\"#", false, false);
        const auto id = rest.upToFirstOccurrenceOf ("\"", false, false);
        EXPECT_TRUE (html.contains ("id=\"" + id + "\"")) << id;
        ++links;
    }
    EXPECT_GE (links, 10);

    // Written for this platform: the command key is Ctrl.
    EXPECT_FALSE (html.contains ("Cmd"));
}

} // namespace
} // namespace kst::test
