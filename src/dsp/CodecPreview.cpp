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
const char* const CodecPreview::cancelledError = "codec preview cancelled";
const char* const CodecPreview::unavailableStatus = "Codec preview unavailable (ffmpeg not found)";

namespace
{

constexpr const char* privateFolderPrefix = "kestrova-aac-";

enum class RunOutcome
{
    succeeded,
    failed,
    cancelled
};

bool isSet (const std::atomic<bool>* flag) noexcept
{
    return flag != nullptr && flag->load (std::memory_order_acquire);
}

/** Runs `args` (args[0] an absolute path to the executable) without a shell, with standard
    input, output and error on /dev/null so the child can neither wait for input nor block on a
    full pipe. Succeeds only when the child exits by itself with code 0 within `timeoutMs`; a
    child still running then, or when `cancel` becomes true, is killed and reaped. Only this
    thread kills the child, before it reaps it, so the signal can never reach a process that
    took over a reused process id. */
RunOutcome runTool (const juce::StringArray& args, int timeoutMs, const std::atomic<bool>* cancel)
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
        return RunOutcome::failed;
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The child starts with no blocked signals and the default SIGPIPE action, whatever the
    // calling thread has set.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init (&attr) != 0)
    {
        posix_spawn_file_actions_destroy (&actions);
        return RunOutcome::failed;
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
        return RunOutcome::failed;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + (double) juce::jmax (0, timeoutMs);
    int status = 0;
    auto outcome = RunOutcome::failed;

    for (;;)
    {
        const pid_t done = ::waitpid (pid, &status, WNOHANG);

        if (done == pid)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? RunOutcome::succeeded : RunOutcome::failed;

        if (done < 0 && errno != EINTR)
            return RunOutcome::failed;

        if (isSet (cancel))
        {
            outcome = RunOutcome::cancelled;
            break;
        }

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            break;

        juce::Thread::sleep (5);
    }

    // Cancelled or overran its time-out: stop it and reap it so that no zombie is left behind.
    ::kill (pid, SIGKILL);
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return outcome;
}

/** A new folder with a unique name in the temporary-files folder, readable only by this user
    (mkdtemp creates it with mode 0700 and never reuses an existing name); the empty file on
    failure. */
juce::File makePrivateFolder()
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    std::string pattern = base.getChildFile (juce::String (privateFolderPrefix) + "XXXXXX").getFullPathName().toStdString();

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
    return measureImpl (source, timeoutMs, nullptr);
}

CodecPreviewResult CodecPreview::measure (const juce::File& source, const std::atomic<bool>& cancel, int timeoutMs)
{
    return measureImpl (source, timeoutMs, &cancel);
}

void CodecPreview::removeDecoded (const juce::File& decodedWav)
{
    if (decodedWav == juce::File())
        return;

    decodedWav.deleteFile();

    const auto folder = decodedWav.getParentDirectory();
    if (folder.getFileName().startsWith (privateFolderPrefix)
        && folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty())
        folder.deleteFile();
}

CodecPreviewResult CodecPreview::measureImpl (const juce::File& source, int timeoutMs, const std::atomic<bool>* cancel)
{
    CodecPreviewResult result;

    // Read before anything touches the source: a save during the encode then shows as a newer
    // time than the preview's, never as the same one.
    result.sourceModified = source.getLastModificationTime();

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
    const auto fail = [&] (const char* error) {
        folder.deleteRecursively();
        result.error = error;
        return result;
    };

    if (isSet (cancel))
        return fail (cancelledError);

    if (const auto outcome = runTool (encode, timeoutMs, cancel); outcome != RunOutcome::succeeded)
        return fail (outcome == RunOutcome::cancelled ? cancelledError : encodeFailedError);

    const juce::StringArray decode { tool.getFullPathName(), "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-n", "-i", fileArg (m4a), "-c:a", "pcm_f32le", "-f", "wav", fileArg (wav) };
    if (isSet (cancel))
        return fail (cancelledError);

    if (const auto outcome = runTool (decode, timeoutMs, cancel); outcome != RunOutcome::succeeded)
        return fail (outcome == RunOutcome::cancelled ? cancelledError : decodeFailedError);

    m4a.deleteFile();

    AnalysisPass pass;
    pass.addAnalyzer (std::make_shared<LoudnessAnalyzer>());
    TrackRecord record;

    const auto stop = [cancel] { return isSet (cancel); };
    if (isSet (cancel) || ! pass.run (wav, record, AnalysisPass::defaultBlockSize, {}, stop))
        return fail (isSet (cancel) ? cancelledError : analyzeFailedError);

    if (const auto* tp = record.find (ids::truePeak))
        result.truePeakDbtp = tp->value;

    result.decodedWav = wav;
    result.ok = true;
    return result;
}

} // namespace kst
