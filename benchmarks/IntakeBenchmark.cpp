// A big album as an engineer meets it: the built Kestrova is started on a folder of many short
// generated WAVs (20,000 unless told) under an X display, its window is probed all along, and
// while most files are still queued it is asked to quit, by SIGINT or by the close button.
// Prints the longest time the window did not answer and the time from the quit request to the
// program's exit, and how many files the saved session still names.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_intake [files [seconds to quit [sigint|close [folders]]]]
//
// The probe is an X drag-and-drop round trip: the benchmark offers the window a drag of a type
// it does not take (XdndEnter, then an XdndPosition every 25 ms), and the window answers every
// position with an XdndStatus from its message thread. The wait for that answer is the wait a
// key press or the close button would have; nothing is dropped and the window's content sees
// no drag. The program under test is the one built beside this benchmark (or $KST_KESTROVA),
// with as many workers as it chooses (or $KESTROVA_JOBS).

#include "KestrovaProcess.h"
#include "Signals.h"
#include "WavWriter.h"

#include "model/SessionFile.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point t)
{
    return std::chrono::duration<double> (Clock::now() - t).count();
}

struct Options
{
    int files = 20000;
    double quitAfterSeconds = 20.0;
    bool closeButton = false;
    int folders = 1;
};

/** `files` WAVs of 20 ms (stereo, 16 bit, 48 kHz), each with audio of its own so that every
    file has its own SHA-256, spread over `folders` folders. */
bool writeAlbum (const juce::File& root, const Options& options)
{
    const auto tone = kst::test::sine (440.0, 48000.0, 960, -12.0);
    kst::test::WavSpec spec;
    spec.encoding = kst::test::WavEncoding::pcm16;
    const auto image = kst::test::makeWav ({ tone, tone }, spec);

    // The first audio bytes carry the file's number.
    const auto* bytes = static_cast<const char*> (image.getData());
    size_t audioStart = 0;
    for (size_t i = 12; i + 8 < image.getSize(); ++i)
        if (std::memcmp (bytes + i, "data", 4) == 0)
        {
            audioStart = i + 8;
            break;
        }
    if (audioStart == 0)
        return false;

    for (int i = 0; i < options.files; ++i)
    {
        auto folder = root;
        if (options.folders > 1)
            folder = root.getChildFile ("disc " + juce::String (i % options.folders + 1).paddedLeft ('0', 3));
        if (! folder.isDirectory() && ! folder.createDirectory())
            return false;

        juce::MemoryBlock file (image);
        const auto number = static_cast<uint32_t> (i + 1);
        file.copyFrom (&number, static_cast<int> (audioStart), sizeof (number));
        const auto name = juce::String (i + 1).paddedLeft ('0', 5) + " track.wav";
        if (! folder.getChildFile (name).replaceWithData (file.getData(), file.getSize()))
            return false;
    }
    return true;
}

int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}

/** One connection to the X server, with the atoms the probe and the close request use. */
class XConnection
{
public:
    XConnection()
        : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        root = DefaultRootWindow (display);
        // An input-only window of our own: the drag source the answers are addressed to.
        own = XCreateWindow (display, root, 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
        xdndEnter = XInternAtom (display, "XdndEnter", False);
        xdndPosition = XInternAtom (display, "XdndPosition", False);
        xdndStatus = XInternAtom (display, "XdndStatus", False);
        xdndActionCopy = XInternAtom (display, "XdndActionCopy", False);
        probeType = XInternAtom (display, "application/x-kestrova-bench-probe", False);
        wmProtocols = XInternAtom (display, "WM_PROTOCOLS", False);
        wmDeleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    }

    ~XConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const noexcept { return display != nullptr; }

    /** The viewable top-level window titled "Kestrova", or 0. */
    Window findMainWindow()
    {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree (display, root, &rootReturn, &parent, &children, &count) == 0)
            return 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            // The title is written as UTF8_STRING, which XFetchName does not read.
            XTextProperty name {};
            XWindowAttributes attributes {};
            if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
            {
                const std::string title (reinterpret_cast<const char*> (name.value), name.nitems);
                if (title == "Kestrova" && XGetWindowAttributes (display, children[i], &attributes) != 0
                    && attributes.map_state == IsViewable)
                    found = children[i];
                XFree (name.value);
            }
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    bool exists (Window window)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, window, &attributes) != 0;
    }

    void sendClientMessage (Window target, Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (type == wmProtocols ? wmDeleteWindow : own);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent (display, target, False, NoEventMask, &event);
        XFlush (display);
    }

    /** Waits up to `seconds` for an XdndStatus from `target`; true when it came. */
    bool awaitStatus (Window target, double seconds)
    {
        const auto until = Clock::now() + std::chrono::duration<double> (seconds);
        for (;;)
        {
            while (XPending (display) > 0)
            {
                XEvent event {};
                XNextEvent (display, &event);
                if (event.type == ClientMessage && event.xclient.message_type == xdndStatus
                    && static_cast<Window> (event.xclient.data.l[0]) == target)
                    return true;
            }
            const auto left = std::chrono::duration<double> (until - Clock::now()).count();
            if (left <= 0.0)
                return false;
            pollfd fd { ConnectionNumber (display), POLLIN, 0 };
            ::poll (&fd, 1, std::max (1, static_cast<int> (left * 1000.0)));
        }
    }

    Display* display = nullptr;
    Window root = 0, own = 0;
    Atom xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndActionCopy = 0, probeType = 0;
    Atom wmProtocols = 0, wmDeleteWindow = 0;
};

/** The probe's findings, shared between its thread and the main thread. */
struct Findings
{
    std::mutex lock;
    std::vector<double> waitsMs;  ///< one per answered (or cut off) probe
    std::vector<double> serverMs; ///< a round trip to the X server alone, before each probe
    double longestMs = 0.0;
    double longestAtSeconds = 0.0; ///< when the longest wait began, since the start
    double windowSeenAtSeconds = -1.0;
    bool longestUnanswered = false; ///< the longest wait was cut off by the quit request
};

/** Probes the window until `stop`: one position at a time, the next 25 ms after an answer. */
void probeWindow (Clock::time_point started, const std::atomic<bool>& stop, Findings& findings)
{
    XConnection x;
    if (! x.isOpen())
        return;

    Window target = 0;
    int position = 0;
    while (! stop.load())
    {
        if (target == 0)
        {
            target = x.findMainWindow();
            if (target == 0)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                continue;
            }
            {
                const std::scoped_lock guard (findings.lock);
                if (findings.windowSeenAtSeconds < 0.0)
                    findings.windowSeenAtSeconds = secondsSince (started);
            }
            // Version 3, up to three types in the message: one type the window does not take.
            x.sendClientMessage (target, x.xdndEnter, 3L << 24, static_cast<long> (x.probeType), 0, 0);
        }
        else
        {
            // The server's own share: a round trip that no client's message thread is part of.
            const auto syncStart = Clock::now();
            XSync (x.display, False);
            const auto serverMs = secondsSince (syncStart) * 1000.0;
            {
                const std::scoped_lock guard (findings.lock);
                findings.serverMs.push_back (serverMs);
            }

            position = (position + 1) % 64;
            x.sendClientMessage (target, x.xdndPosition, 0, ((200 + position) << 16) | 200, CurrentTime,
                                 static_cast<long> (x.xdndActionCopy));
        }

        const auto sent = Clock::now();
        const auto sentAt = secondsSince (started);
        bool answered = false;
        bool gone = false;
        while (! answered && ! stop.load())
        {
            answered = x.awaitStatus (target, 0.5);
            if (! answered && ! x.exists (target))
            {
                gone = true; // replaced while it was being set up, or closed: look for it again
                break;
            }
        }
        if (gone)
        {
            target = 0;
            continue;
        }

        const auto waitedMs = secondsSince (sent) * 1000.0;
        {
            const std::scoped_lock guard (findings.lock);
            findings.waitsMs.push_back (waitedMs);
            if (waitedMs > findings.longestMs)
            {
                findings.longestMs = waitedMs;
                findings.longestAtSeconds = sentAt;
                findings.longestUnanswered = ! answered;
            }
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (25));
    }
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto index = static_cast<size_t> (p * static_cast<double> (values.size() - 1) + 0.5);
    return values[std::min (index, values.size() - 1)];
}

} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (argc > 1)
        options.files = juce::jlimit (1, 1000000, juce::String (argv[1]).getIntValue());
    if (argc > 2)
        options.quitAfterSeconds = juce::jlimit (1.0, 3600.0, juce::String (argv[2]).getDoubleValue());
    if (argc > 3)
        options.closeButton = juce::String (argv[3]) == "close";
    if (argc > 4)
        options.folders = juce::jlimit (1, 100000, juce::String (argv[4]).getIntValue());

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "bench_intake needs an X display: run it under xvfb-run -a -s \"-screen 0 1920x1080x24\"\n");
        return 1;
    }
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);

    const char* program = std::getenv ("KST_KESTROVA");
    const std::string kestrova = program != nullptr ? program : KST_KESTROVA_PATH;

    const auto work = juce::File::createTempFile ("kst-bench-intake");
    const auto album = work.getChildFile ("album");
    for (auto* folder : { "home", "config", "data", "album" })
        work.getChildFile (folder).createDirectory();

    const auto writeStart = Clock::now();
    if (! writeAlbum (album, options))
    {
        std::fprintf (stderr, "could not write the album into %s\n", album.getFullPathName().toRawUTF8());
        work.deleteRecursively();
        return 1;
    }
    std::printf ("bench_intake: %d files of 20 ms in %d folder(s), written in %.1f s\n", options.files, options.folders,
                 secondsSince (writeStart));
    std::fflush (stdout);

    Findings findings;
    std::atomic<bool> stopProbe { false };
    double quitRequestedAt = -1.0;
    XConnection closer;

    kst::test::ProcessSpec spec;
    spec.arguments = { album.getFullPathName().toStdString() };
    spec.environment = { { "HOME", work.getChildFile ("home").getFullPathName().toStdString() },
                         { "XDG_CONFIG_HOME", work.getChildFile ("config").getFullPathName().toStdString() },
                         { "XDG_DATA_HOME", work.getChildFile ("data").getFullPathName().toStdString() } };
    // The worker count is the program's own choice unless KESTROVA_JOBS is set for the benchmark.
    if (const char* jobs = std::getenv ("KESTROVA_JOBS"))
        spec.environment["KESTROVA_JOBS"] = jobs;
    spec.workingFolder = work;
    spec.timeoutSeconds = options.quitAfterSeconds + 900.0;
    spec.killAfterStopSeconds = 900.0; // however long the quit takes, it is measured

    const auto started = Clock::now();
    std::thread probe (probeWindow, started, std::cref (stopProbe), std::ref (findings));
    spec.whileRunning = [&] (pid_t) {
        if (quitRequestedAt >= 0.0 || secondsSince (started) < options.quitAfterSeconds)
            return true;

        stopProbe = true;
        quitRequestedAt = secondsSince (started);
        if (! options.closeButton)
            return false; // SIGINT, timed by the runner

        const auto window = closer.isOpen() ? closer.findMainWindow() : 0;
        if (window != 0)
            closer.sendClientMessage (window, closer.wmProtocols, CurrentTime, 0, 0, 0);
        else
            std::fprintf (stderr, "bench_intake: the window was not found for the close button\n");
        return true;
    };

    const auto result = kst::test::runProgram (kestrova, spec);
    stopProbe = true;
    probe.join();

    const std::scoped_lock guard (findings.lock);
    if (findings.windowSeenAtSeconds < 0.0)
        std::printf ("the window never appeared\n");
    else
    {
        const auto& waits = findings.waitsMs;
        const auto slow = std::count_if (waits.begin(), waits.end(), [] (double ms) { return ms >= 200.0; });
        std::printf ("window shown %.1f s after the start; %zu probes: median %.0f ms, 99th percentile %.0f ms, "
                     "%ld of 200 ms or more\n",
                     findings.windowSeenAtSeconds, waits.size(), percentile (waits, 0.5), percentile (waits, 0.99),
                     static_cast<long> (slow));
        std::printf ("longest message-thread stall: %.0f ms (from %.1f s after the start%s)\n", findings.longestMs,
                     findings.longestAtSeconds, findings.longestUnanswered ? ", still unanswered at the quit request" : "");
        const auto& server = findings.serverMs;
        std::printf ("the X server alone: median %.0f ms, 99th percentile %.0f ms, longest %.0f ms\n",
                     percentile (server, 0.5), percentile (server, 0.99),
                     server.empty() ? 0.0 : *std::max_element (server.begin(), server.end()));
    }

    if (quitRequestedAt < 0.0)
        std::printf ("the program ended before the quit request (after %.1f s)\n", result.seconds);
    else
    {
        const auto afterQuit = options.closeButton ? result.seconds - quitRequestedAt : result.secondsAfterInterrupt;
        std::printf ("%s at %.1f s: exit %.2f s later (", options.closeButton ? "close button" : "SIGINT", quitRequestedAt,
                     afterQuit);
        if (result.signal != 0)
            std::printf ("killed by signal %d)\n", result.signal);
        else
            std::printf ("exit status %d)\n", result.exitCode);
    }

    const auto lastSession = work.getChildFile ("config/Kestrova/last-session.kestsession");
    bool parsed = false;
    const auto session = kst::SessionFile::fromJson (lastSession.loadFileAsString(), parsed);
    std::printf ("saved session names %d of %d files\n", parsed ? session.files.size() : 0, options.files);
    if (result.err.find ("Sanitizer") != std::string::npos)
        std::printf ("the program's standard error holds a sanitizer report\n");

    work.deleteRecursively();
    return 0;
}
