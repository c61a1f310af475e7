#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kst::ui
{

/** Prints an HTML document to a PDF file with a headless browser (chromium, else
    chromium-browser or google-chrome on the PATH).

    The browser runs as a child process from an argument list, on a private copy of the document
    to which the page set-up is added: US Letter (612 x 792 pt), margins 28 pt top and bottom and
    24 pt left and right, backgrounds printed, the page colour reaching the sheet's edges. The PDF
    is written into a temporary file in the destination folder and renamed over the destination
    only when it is complete, so an existing file there survives a failed render. Stateless apart
    from the set of running renders. */
class PdfExport
{
public:
    PdfExport() = delete;

    using Completion = std::function<void (bool)>;

    /** What a render may be told besides the document: the browser and the time-out. */
    struct Options
    {
        juce::File browser;    ///< the program to run; the empty file finds the browser on the PATH
        int timeoutMs = 30000; ///< counted from the call; then the browser is killed and the render fails
    };

    /** Message thread. Returns at once; calls `completion` (when set) exactly once, later, on the
        message thread: true when the browser exited with status 0 and a complete PDF (its last 64
        bytes hold "%%EOF") now sits at `pdfFile`; false when the destination cannot be written,
        no browser is found, the browser exits with any other status or is killed (even after
        writing a complete file), or `timeoutMs` passed. Several renders may run at once. */
    static void renderHtmlToPdf (const juce::String& html, const juce::File& pdfFile, Completion completion);
    static void renderHtmlToPdf (const juce::String& html, const juce::File& pdfFile, Completion completion,
                                 const Options& options);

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

    /** Renders started and not yet completed (message thread). */
    static int runningRenders();
};

} // namespace kst::ui
