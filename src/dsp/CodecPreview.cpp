#include "dsp/CodecPreview.h"

#include "analysis/AnalysisPass.h"
#include "analysis/analyzers/LoudnessAnalyzer.h"
#include "model/MeasurementIds.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kst
{

const char* const CodecPreview::toolNotFoundError = "ffmpeg not found";
const char* const CodecPreview::encodeFailedError = "AAC encode failed";
const char* const CodecPreview::decodeFailedError = "AAC decode failed";
const char* const CodecPreview::analyzeFailedError = "could not analyze decoded preview";
const char* const CodecPreview::unavailableStatus = "Codec preview unavailable (ffmpeg not found)";

namespace
{

/** Runs `args` (args[0] an absolute path to the executable) without a shell, with standard
    input, output and error on /dev/null so the child can neither wait for input nor block on a
    full pipe. True only when the child exits by itself with code 0 within `timeoutMs`; a child
    still running then is killed and reaped. */
bool runTool (const juce::StringArray& args, int timeoutMs)
{
    std::vector<std::string> storage;
    for (const auto& a : args)
        storage.emplace_back (a.toRawUTF8());

    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init (&actions) != 0)
        return false;
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The child starts with no blocked signals and the default SIGPIPE action, whatever the
    // calling thread has set.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init (&attr) != 0)
    {
        posix_spawn_file_actions_destroy (&actions);
        return false;
    }
    sigset_t noSignals, defaults;
    sigemptyset (&noSignals);
    sigemptyset (&defaults);
    sigaddset (&defaults, SIGPIPE);
    posix_spawnattr_setsigmask (&attr, &noSignals);
    posix_spawnattr_setsigdefault (&attr, &defaults);
    posix_spawnattr_setflags (&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attr);

    if (spawned != 0)
        return false;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + (double) juce::jmax (0, timeoutMs);
    int status = 0;

    for (;;)
    {
        const pid_t done = ::waitpid (pid, &status, WNOHANG);

        if (done == pid)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;

        if (done < 0 && errno != EINTR)
            return false;

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            break;

        juce::Thread::sleep (5);
    }

    // Overran its time-out: stop it and reap it so that no zombie is left behind.
    ::kill (pid, SIGKILL);
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return false;
}

/** A new folder with a unique name in the temporary-files folder, readable only by this user
    (mkdtemp creates it with mode 0700 and never reuses an existing name); the empty file on
    failure. */
juce::File makePrivateFolder()
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    std::string pattern = base.getChildFile ("kestrova-aac-XXXXXX").getFullPathName().toStdString();

    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (juce::String::fromUTF8 (pattern.c_str()));
}

juce::String fileArg (const juce::File& f)
{
    // "file:" keeps ffmpeg from reading a path as an option, a protocol or a device.
    return "file:" + f.getFullPathName();
}

} // namespace

juce::File CodecPreview::findTool()
{
    const char* path = std::getenv ("PATH");
    if (path == nullptr)
        return {};

    juce::StringArray dirs;
    dirs.addTokens (juce::String::fromUTF8 (path), ":", "");

    for (const auto& dir : dirs)
    {
        if (dir.isEmpty() || ! juce::File::isAbsolutePath (dir))
            continue;

        const auto candidate = juce::File (dir).getChildFile ("ffmpeg");
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

bool CodecPreview::available()
{
    return findTool() != juce::File();
}

CodecPreviewResult CodecPreview::measure (const juce::File& source, int timeoutMs)
{
    CodecPreviewResult result;

    const auto tool = findTool();
    if (tool == juce::File())
    {
        result.error = toolNotFoundError;
        return result;
    }

    const auto folder = makePrivateFolder();
    if (folder == juce::File())
    {
        result.error = encodeFailedError;
        return result;
    }

    const auto m4a = folder.getChildFile ("preview.m4a");
    const auto wav = folder.getChildFile ("preview.wav");

    const juce::StringArray encode { tool.getFullPathName(), "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-n", "-i", fileArg (source), "-vn", "-c:a", "aac", "-b:a", "256k",
                                     "-f", "mp4", fileArg (m4a) };
    if (! runTool (encode, timeoutMs))
    {
        folder.deleteRecursively();
        result.error = encodeFailedError;
        return result;
    }

    const juce::StringArray decode { tool.getFullPathName(), "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-n", "-i", fileArg (m4a), "-c:a", "pcm_f32le", "-f", "wav", fileArg (wav) };
    if (! runTool (decode, timeoutMs))
    {
        folder.deleteRecursively();
        result.error = decodeFailedError;
        return result;
    }

    m4a.deleteFile();

    AnalysisPass pass;
    pass.addAnalyzer (std::make_shared<LoudnessAnalyzer>());
    TrackRecord record;

    if (! pass.run (wav, record, AnalysisPass::defaultBlockSize))
    {
        folder.deleteRecursively();
        result.error = analyzeFailedError;
        return result;
    }

    if (const auto* tp = record.find (ids::truePeak))
        result.truePeakDbtp = tp->value;

    result.decodedWav = wav;
    result.ok = true;
    return result;
}

} // namespace kst
