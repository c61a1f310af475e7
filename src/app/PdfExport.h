#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>

namespace kst::ui
{

/** Prints an HTML document to a PDF file with a headless browser (chromium, else
    chromium-browser or google-chrome on the PATH).

    The browser runs as a child process (ChildProcess) from an argument list, on a private copy
    of the document to which the page set-up is added: US Letter (612 x 792 pt), margins 28 pt top
    and bottom and 24 pt left and right, backgrounds printed, the page colour reaching the sheet's
    edges. The PDF is written into a partial file in the destination folder and renamed over the
    destination only when it is complete, so an existing file there survives a failed render. The
    partial file and the private folder (page copy and browser profile) are recorded as work in
    progress (ScratchFiles.h) while they exist, so a start after a killed run removes them.

    Each render runs on a thread of its own, owned by this object; destroying the object stops
    every render still running (the browser killed with its helpers, the partial file and the
    private folder deleted, the thread joined) without calling its completion. Message thread
    only. */
class PdfExport
{
public:
    /** How a render ended. */
    struct Result
    {
        bool ok = false;
        /** Why it failed, in words for the status line ("the PDF renderer (chromium) timed out after 30 s",
            "check the destination is writable"); empty when ok. */
        juce::String failure;
    };

    using Completion = std::function<void (const Result&)>;

    /** What a render may be told besides the document: the browser and the time-out. */
    struct Options
    {
        juce::File browser;    ///< the program to run; the empty file finds the browser on the PATH
        int timeoutMs = 30000; ///< counted from the call; then the browser is killed and the render fails
    };

    PdfExport();
    ~PdfExport();

    /** Returns at once; calls `completion` (when set) exactly once, later, on the message thread,
        unless this object is destroyed first: ok when the browser exited with status 0 and a
        complete PDF (its last 64 bytes hold "%%EOF") now sits at `pdfFile`; failed, with the
        reason, when the destination cannot be written, no browser is found, the browser exits
        with any other status or is killed (even after writing a complete file), or `timeoutMs`
        passed (the browser is then killed). Several renders may run at once. */
    void renderHtmlToPdf (const juce::String& html, const juce::File& pdfFile, Completion completion);
    void renderHtmlToPdf (const juce::String& html, const juce::File& pdfFile, Completion completion,
                          const Options& options);

    /** Renders started and not yet completed. */
    int runningRenders() const noexcept { return static_cast<int> (jobs.size()); }

    /** The first of chromium, chromium-browser, google-chrome that is an executable file in a
        folder of the PATH; the empty file when there is none. */
    static juce::File findBrowser();

    /** The private copy's text: `html` with the page set-up style added at the end of its head
        (before the body when it has no head end, at the start when it has neither). */
    static juce::String withPageSetup (const juce::String& html);

    /** The browser's argument list, program first. `--no-sandbox` only when `asRoot`. */
    static juce::StringArray browserArguments (const juce::File& browser, const juce::File& htmlCopy,
                                               const juce::File& output, const juce::File& profileFolder, bool asRoot);

    /** True when `file` is not empty and its last min(64, size) bytes hold "%%EOF". */
    static bool isCompletePdf (const juce::File& file);

private:
    class RenderJob;
    struct Running
    {
        std::unique_ptr<RenderJob> job;
        Completion completion;
    };

    /** A render's end, on the message thread: joins its thread, then calls its completion. */
    void finish (int id, const Result& result);

    std::map<int, Running> jobs; ///< the renders in flight, by id
    int nextId = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PdfExport)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PdfExport)
};

} // namespace kst::ui
