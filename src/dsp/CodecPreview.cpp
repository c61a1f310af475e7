/*
 * Measures how a track survives AAC. ffmpeg encodes the source at 256 kb/s into a private scratch
 * folder and decodes it back to 32-bit float WAV. A loudness-only analysis pass then reads the
 * decoded file's true peak. An optional cancel flag is checked before each step and polled while a
 * tool runs. Any failure deletes the folder and returns one of the fixed error texts. On success
 * the decoded WAV is kept in the result, and removeDecoded later deletes it, along with its folder
 * once that is empty.
 */
#include "dsp/CodecPreview.h"

#include "analysis/AnalysisPass.h"
#include "analysis/analyzers/LoudnessAnalyzer.h"
#include "io/ChildProcess.h"
#include "io/ScratchFiles.h"
#include "model/MeasurementIds.h"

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

enum class RunOutcome
{
    succeeded,
    failed,
    cancelled
};

// A null flag means the measurement cannot be cancelled.
bool isSet (const std::atomic<bool>* flag) noexcept
{
    return flag != nullptr && flag->load (std::memory_order_acquire);
}

/** Runs the tool in the preview's private folder with its output discarded. Succeeds only when
    it exits by itself with code 0 within `timeoutMs`; when it overruns, or `cancel` becomes true,
    it is killed with every process it started and reaped. */
RunOutcome runTool (const juce::StringArray& args, const juce::File& folder, int timeoutMs,
                    const std::atomic<bool>* cancel)
{
    ChildProcess::Options options;
    options.workingFolder = folder;
    // The lambda is polled while the tool runs; run.stopped reports that it ended because the flag
    // was set.
    const auto run = ChildProcess::run (args, options, timeoutMs, [cancel] { return isSet (cancel); });
    if (run.stopped)
        return RunOutcome::cancelled;
    return run.succeeded() ? RunOutcome::succeeded : RunOutcome::failed;
}

juce::String fileArg (const juce::File& f)
{
    // "file:" keeps ffmpeg from reading a path as an option, a protocol or a device.
    return "file:" + f.getFullPathName();
}

} // namespace

juce::File CodecPreview::findTool()
{
    return ChildProcess::findProgram ("ffmpeg");
}

bool CodecPreview::available()
{
    // findProgram yields the default, empty File when no ffmpeg is found.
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
    // An empty File, as in a failed result, has nothing to remove.
    if (decodedWav == juce::File())
        return;

    decodedWav.deleteFile();

    // The folder is deleted only when its name carries the preview prefix and it is empty. It is
    // forgotten by the scratch registry only after that delete succeeds.
    const auto folder = decodedWav.getParentDirectory();
    if (folder.getFileName().startsWith (scratch::previewFolderPrefix)
        && folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty()
        && folder.deleteFile())
        scratch::forget (folder);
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

    // Not being able to make the folder is reported as an encode failure.
    const auto folder = scratch::makePrivateFolder (scratch::previewFolderPrefix);
    if (folder == juce::File())
    {
        result.error = encodeFailedError;
        return result;
    }

    const auto m4a = folder.getChildFile ("preview.m4a");
    const auto wav = folder.getChildFile ("preview.wav");

    // "-n" refuses to overwrite an existing output, and "-vn" leaves out any video stream, such as
    // embedded cover art.
    const juce::StringArray encode { tool.getFullPathName(), "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-n", "-i", fileArg (source), "-vn", "-c:a", "aac", "-b:a", "256k",
                                     "-f", "mp4", fileArg (m4a) };
    // Returns a copy of the result carrying the error, so sourceModified stays set. The folder is
    // forgotten only when deleting it succeeded.
    const auto fail = [&] (const char* error) {
        if (folder.deleteRecursively())
            scratch::forget (folder);
        result.error = error;
        return result;
    };

    // A cancel set between the two tools stops the next one before it starts.
    if (isSet (cancel))
        return fail (cancelledError);

    if (const auto outcome = runTool (encode, folder, timeoutMs, cancel); outcome != RunOutcome::succeeded)
        return fail (outcome == RunOutcome::cancelled ? cancelledError : encodeFailedError);

    const juce::StringArray decode { tool.getFullPathName(), "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-n", "-i", fileArg (m4a), "-c:a", "pcm_f32le", "-f", "wav", fileArg (wav) };
    if (isSet (cancel))
        return fail (cancelledError);

    if (const auto outcome = runTool (decode, folder, timeoutMs, cancel); outcome != RunOutcome::succeeded)
        return fail (outcome == RunOutcome::cancelled ? cancelledError : decodeFailedError);

    // Once decoded, the AAC file is no longer needed, and the folder holds only the WAV.
    m4a.deleteFile();

    AnalysisPass pass;
    pass.addAnalyzer (std::make_shared<LoudnessAnalyzer>());
    TrackRecord record;

    const auto stop = [cancel] { return isSet (cancel); };
    // The flag is read again after a failed pass to tell a cancel from a failed analysis.
    if (isSet (cancel) || ! pass.run (wav, record, AnalysisPass::defaultBlockSize, {}, stop))
        return fail (isSet (cancel) ? cancelledError : analyzeFailedError);

    // Without a true-peak measurement, the result is still ok and truePeakDbtp keeps its default.
    if (const auto* tp = record.find (ids::truePeak))
        result.truePeakDbtp = tp->value;

    result.decodedWav = wav;
    result.ok = true;
    return result;
}

} // namespace kst
