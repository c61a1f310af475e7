#include "app/PdfExport.h"

#include "app/PdfExportProcess.h"
#include "ui/Tokens.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace kst::ui
{
namespace
{

juce::String pageColour()
{
    return "#" + tokens::bg.toDisplayString (false);
}

/** A new folder only this user can enter, under the system's temporary folder. */
juce::File makePrivateFolder()
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("kestrova-pdf-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::String (pattern));
}

/** Creates a new, empty file with a fresh name beside `target` (never one that exists); the
    empty file when the folder cannot be written. */
juce::File makeSiblingTemporary (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return {};
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        // A short name of its own: a destination name near the length limit still leaves room.
        const auto candidate = folder.getChildFile (
            ".kestrova-report-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".part");
        const auto fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            ::close (fd);
            return candidate;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

/** One render: a worker thread that prepares the private copy, runs the browser and moves the
    result into place, then hands the outcome to the message thread. */
class RenderJob final : public juce::Thread
{
public:
    RenderJob (int idIn, juce::String htmlIn, juce::File targetIn, PdfExport::Options optionsIn)
        : juce::Thread ("pdf render"), id (idIn), html (std::move (htmlIn)), target (std::move (targetIn)),
          options (std::move (optionsIn)),
          deadline (juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (juce::jmax (0, options.timeoutMs)))
    {
    }

    ~RenderJob() override { stopThread (-1); }

    void run() override
    {
        const bool ok = render();
        const auto jobId = id;
        // The job is removed (and its thread joined) only by this message, so the completion
        // runs exactly once and on the message thread.
        juce::MessageManager::callAsync ([jobId, ok] { finish (jobId, ok); });
    }

    static void finish (int jobId, bool ok);

private:
    bool render()
    {
        const auto browser = options.browser == juce::File() ? PdfExport::findBrowser() : options.browser;
        if (browser == juce::File() || ! browser.existsAsFile())
            return false;

        const auto part = makeSiblingTemporary (target);
        if (part == juce::File())
            return false;

        const auto folder = makePrivateFolder();
        bool ok = false;
        if (folder != juce::File())
        {
            ok = renderWith (browser, folder, part);
            folder.deleteRecursively();
        }
        if (! ok)
            part.deleteFile();
        return ok;
    }

    bool renderWith (const juce::File& browser, const juce::File& folder, const juce::File& part)
    {
        const auto copy = folder.getChildFile ("report.html");
        const auto profile = folder.getChildFile ("profile");
        if (! copy.replaceWithText (PdfExport::withPageSetup (html), false, false, "\n") || ! profile.createDirectory())
            return false;

        // The browser writes into the file itself; an empty one must not pass for its result.
        auto process =
            PdfExportProcess::start (PdfExport::browserArguments (browser, copy, part, profile, ::geteuid() == 0));
        if (process == nullptr)
            return false;
        while (! process->waitUntil (juce::jmin (deadline, juce::Time::getMillisecondCounter() + 100)))
        {
            if (juce::Time::getMillisecondCounter() >= deadline || threadShouldExit())
            {
                process->kill();
                return false;
            }
        }
        // A browser that reports a failure has failed, whatever it left in the file.
        if (process->exitCode() != 0 || ! PdfExport::isCompletePdf (part))
            return false;
        // rename() replaces the destination in one step: it is never missing in between.
        return std::rename (part.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }

    const int id;
    const juce::String html;
    const juce::File target;
    const PdfExport::Options options;
    const juce::uint32 deadline;
};

struct Running
{
    std::unique_ptr<RenderJob> job;
    PdfExport::Completion completion;
};

/** The renders in flight, by id; message thread only. Holding a job here keeps it alive. */
std::map<int, Running>& runningJobs()
{
    static std::map<int, Running> jobs;
    return jobs;
}

void RenderJob::finish (int jobId, bool ok)
{
    auto& jobs = runningJobs();
    const auto it = jobs.find (jobId);
    if (it == jobs.end())
        return;
    auto done = std::move (it->second);
    jobs.erase (it);
    done.job->stopThread (-1);
    done.job.reset();
    if (done.completion)
        done.completion (ok);
}

} // namespace

void PdfExport::renderHtmlToPdf (const juce::String& html, const juce::File& pdfFile, Completion completion)
{
    renderHtmlToPdf (html, pdfFile, std::move (completion), Options());
}

void PdfExport::renderHtmlToPdf (const juce::String& html, const juce::File& pdfFile, Completion completion,
                                 const Options& options)
{
    static int nextId = 0;
    const int id = ++nextId;
    auto job = std::make_unique<RenderJob> (id, html, pdfFile, options);
    auto* raw = job.get();
    runningJobs()[id] = Running { std::move (job), std::move (completion) };
    if (! raw->startThread())
        juce::MessageManager::callAsync ([id] { RenderJob::finish (id, false); });
}

juce::File PdfExport::findBrowser()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    juce::StringArray folders;
    folders.addTokens (path, ":", {});
    for (const auto* name : { "chromium", "chromium-browser", "google-chrome" })
        for (const auto& folder : folders)
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;
            const auto candidate = juce::File (folder).getChildFile (name);
            if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
        }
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

int PdfExport::runningRenders()
{
    return static_cast<int> (runningJobs().size());
}

} // namespace kst::ui
