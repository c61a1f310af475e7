#include "app/PdfExport.h"

#include "io/ChildProcess.h"
#include "io/Deadline.h"
#include "io/ScratchFiles.h"
#include "ui/Tokens.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace kst::ui
{
namespace
{

juce::String pageColour()
{
    return "#" + tokens::bg.toDisplayString (false);
}

PdfExport::Result failed (const juce::String& why)
{
    return { false, why };
}

/** "30 s", "0.4 s". */
juce::String secondsText (int ms)
{
    return (ms % 1000 == 0 ? juce::String (ms / 1000) : juce::String (ms / 1000.0, 1)) + " s";
}

} // namespace

/** One render: a worker thread that prepares the private copy, runs the browser and moves the
    result into place, then hands the outcome to the message thread. */
class PdfExport::RenderJob final : public juce::Thread
{
public:
    RenderJob (juce::WeakReference<PdfExport> ownerIn, int idIn, juce::String htmlIn, juce::File targetIn,
               PdfExport::Options optionsIn)
        : juce::Thread ("pdf render"), owner (std::move (ownerIn)), id (idIn), html (std::move (htmlIn)),
          target (std::move (targetIn)), options (std::move (optionsIn)),
          giveUpAt (deadline::after (options.timeoutMs))
    {
    }

    ~RenderJob() override { stopThread (-1); }

    void run() override
    {
        const auto result = render();
        // The job is removed (and its thread joined) only by this message, so the completion
        // runs exactly once and on the message thread; never once the owner has gone.
        juce::MessageManager::callAsync ([owner = owner, jobId = id, result] {
            if (auto* o = owner.get())
                o->finish (jobId, result);
        });
    }

private:
    Result render()
    {
        const auto browser = options.browser == juce::File() ? PdfExport::findBrowser() : options.browser;
        if (browser == juce::File())
            return failed ("no browser to print it (chromium, chromium-browser or google-chrome) on the PATH");
        if (! browser.existsAsFile())
            return failed ("no browser at " + browser.getFullPathName());

        const auto part = scratch::makePartialFileBeside (target);
        if (part == juce::File())
            return failed (writableHint());

        const auto folder = scratch::makePrivateFolder (scratch::renderFolderPrefix);
        auto result = failed (writableHint());
        if (folder != juce::File())
        {
            result = renderWith (browser, folder, part);
            if (folder.deleteRecursively())
                scratch::forget (folder);
        }
        // The partial file was renamed over the destination, or goes now.
        if (result.ok || part.deleteFile())
            scratch::forget (part);
        return result;
    }

    Result renderWith (const juce::File& browser, const juce::File& folder, const juce::File& part)
    {
        const auto copy = folder.getChildFile ("report.html");
        const auto profile = folder.getChildFile ("profile");
        if (! copy.replaceWithText (PdfExport::withPageSetup (html), false, false, "\n") || ! profile.createDirectory())
            return failed (writableHint());

        // The browser writes into the file itself; an empty one must not pass for its result.
        // It runs in the private folder, and ends with this thread.
        ChildProcess::Options launch;
        launch.workingFolder = folder;
        juce::String error;
        auto process = ChildProcess::start (PdfExport::browserArguments (browser, copy, part, profile, ::geteuid() == 0),
                                            launch, error);
        if (process == nullptr)
            return failed (error);
        const auto name = browser.getFileName();
        while (! process->waitUntil (std::min (giveUpAt, deadline::after (100))))
        {
            if (deadline::Clock::now() >= giveUpAt || threadShouldExit())
            {
                process->kill();
                return failed ("the PDF renderer (" + name + ") timed out after " + secondsText (juce::jmax (0, options.timeoutMs)));
            }
        }
        // A browser that reports a failure has failed, whatever it left in the file.
        if (process->exitCode() != 0)
            return failed (process->terminationSignal() != 0
                               ? name + " was ended by signal " + juce::String (process->terminationSignal())
                               : name + " failed with exit status " + juce::String (process->exitCode()));
        if (! PdfExport::isCompletePdf (part))
            return failed (name + " wrote no complete PDF");
        // rename() replaces the destination in one step: it is never missing in between.
        if (std::rename (part.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return failed (writableHint());
        return { true, {} };
    }

    /** What a failure to write in the destination's folder (or the private folder) says. */
    static juce::String writableHint() { return "check the destination is writable"; }

    const juce::WeakReference<PdfExport> owner;
    const int id;
    const juce::String html;
    const juce::File target;
    const PdfExport::Options options;
    const deadline::TimePoint giveUpAt; ///< armed before the page is loaded
};

PdfExport::PdfExport() = default;

PdfExport::~PdfExport()
{
    // Every render is told to stop first, so that they all wind down together; each then kills
    // its browser and deletes what it made before its thread is joined.
    for (auto& [id, running] : jobs)
        running.job->signalThreadShouldExit();
    for (auto& [id, running] : jobs)
        running.job->stopThread (-1);
    jobs.clear();
}

void PdfExport::finish (int jobId, const Result& result)
{
    const auto it = jobs.find (jobId);
    if (it == jobs.end())
        return;
    auto done = std::move (it->second);
    jobs.erase (it);
    done.job->stopThread (-1);
    done.job.reset();
    if (done.completion)
        done.completion (result);
}

void PdfExport::renderHtmlToPdf (const juce::String& html, const juce::File& pdfFile, Completion completion)
{
    renderHtmlToPdf (html, pdfFile, std::move (completion), Options());
}

void PdfExport::renderHtmlToPdf (const juce::String& html, const juce::File& pdfFile, Completion completion,
                                 const Options& options)
{
    const int id = ++nextId;
    auto job = std::make_unique<RenderJob> (juce::WeakReference<PdfExport> (this), id, html, pdfFile, options);
    auto* raw = job.get();
    jobs[id] = Running { std::move (job), std::move (completion) };
    if (! raw->startThread())
        juce::MessageManager::callAsync ([owner = juce::WeakReference<PdfExport> (this), id] {
            if (auto* o = owner.get())
                o->finish (id, failed ("its thread could not be started"));
        });
}

juce::File PdfExport::findBrowser()
{
    for (const auto* name : { "chromium", "chromium-browser", "google-chrome" })
        if (const auto found = ChildProcess::findProgram (name); found != juce::File())
            return found;
    return {};
}

juce::String PdfExport::withPageSetup (const juce::String& html)
{
    const auto colour = pageColour();
    // The page rule's own background paints the margin boxes, so the dark page reaches the
    // sheet's edges while every page, not only the first, keeps its margins.
    const juce::String style = "<style>"
                               "@page{size:612pt 792pt;margin:28pt 24pt;background:"
                               + colour + "}"
                                          "html{-webkit-print-color-adjust:exact;print-color-adjust:exact;background:"
                               + colour + "}"
                                          // The album summary must stay inside the page: its nine columns get narrower side
                                          // padding, and a track title too long even then wraps instead of pushing the table
                                          // past the page's right edge.
                                          "table.summary th,table.summary td{padding-left:4px;padding-right:4px}"
                                          "table.summary td.t{white-space:normal;overflow-wrap:anywhere}"
                                          "</style>";

    auto at = html.indexOfIgnoreCase ("</head>");
    if (at < 0)
        at = html.indexOfIgnoreCase ("<body");
    if (at < 0)
        return style + html;
    return html.substring (0, at) + style + html.substring (at);
}

juce::StringArray PdfExport::browserArguments (const juce::File& browser, const juce::File& htmlCopy,
                                               const juce::File& output, const juce::File& profileFolder, bool asRoot)
{
    juce::StringArray args { browser.getFullPathName(),
                             "--headless",
                             "--disable-gpu",
                             "--no-pdf-header-footer",
                             "--print-to-pdf=" + output.getFullPathName(),
                             "--user-data-dir=" + profileFolder.getFullPathName(),
                             "--no-first-run",
                             "--disable-background-networking",
                             "--disable-component-update",
                             "--disable-sync" };
    if (asRoot)
        args.add ("--no-sandbox");
    args.add (juce::URL (htmlCopy).toString (false));
    return args;
}

bool PdfExport::isCompletePdf (const juce::File& file)
{
    const auto size = file.getSize();
    if (size <= 0)
        return false;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    const auto tail = juce::jmin<juce::int64> (64, size);
    in.setPosition (size - tail);
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (tail));
    std::string raw (static_cast<const char*> (bytes.getData()), bytes.getSize());
    return raw.find ("%%EOF") != std::string::npos;
}

} // namespace kst::ui
