#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kst
{

class QuitSignals;

namespace app
{

/** The smallest the main window may be made, in logical pixels (menu bar included, the window
    manager's frame not): the smallest size at which every part of it can be used with every band
    open. Its height holds the header, the status row, the transport, the table's header with
    three rows, the album band beside the difference band at their least heights, and the
    inspector band with whole meters, under the 24-pixel menu bar (and the settings card over the
    table); its width gives the header's controls their whole 640 pixels beside the wordmark's
    200, so the profile box is as wide as in any larger window. */
constexpr int minimumWindowWidth = 864;
constexpr int minimumWindowHeight = 554;

/** The main window's size limits. They are logical pixels, and the window keeps to them when it
    is sized from inside the program; the window manager is given them (WM_NORMAL_HINTS) in
    physical pixels at the scale the window draws. The framework writes that hint from the
    constrainer's limits times its own display scale only, leaving out the global factor by
    which the program scales everything (Xft.dpi, GDK_SCALE): so the limits held for the hint
    are the logical ones times `globalScale`, and checkBounds keeps to the logical ones. */
class WindowSizeLimits : public juce::ComponentBoundsConstrainer
{
public:
    WindowSizeLimits (juce::Point<int> logicalMinimum, juce::Point<int> logicalMaximum, double globalScale);

    juce::Point<int> getLogicalMinimum() const noexcept { return minimum; }

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

private:
    juce::Point<int> minimum, maximum;
    juce::Point<int> hintedMinimum, hintedMaximum;
};

} // namespace app

/** The application object: opens the main window for the whole run and hands the documents the
    desktop asks it to open to the window's main component.

    KESTROVA_SELFTEST switches the start-up: unset or empty, the command-line paths are opened
    and, when none was handed over, the last session is restored; "1", the self-test runner drives the window instead (no
    update check, no command-line paths, no restore); any other value opens the command-line
    paths but restores nothing.

    Before the window opens it draws at the scale the desktop asks for (GDK_SCALE, Xft.dpi in
    the X resources, or what the framework finds itself; app::desktopScale), which the framework
    alone would miss. At start it removes what an earlier run that was killed left behind
    (ScratchFiles.h), and
    for its whole run SIGTERM, SIGHUP and SIGINT quit it the way its close button does
    (QuitSignals). Message thread only. */
class KestrovaApplication : public juce::JUCEApplication
{
public:
    /** The window holding the main component; its menu bar is the component's menu model.

        It opens over the primary display's work area: the monitor less the desktop's panels, as
        the window manager publishes it (the framework itself knows only the whole screen here).
        A window manager then puts its frame (title bar and borders) around the window, whose
        size it announces only once it has framed it: the window watches for that for a few
        seconds after it is shown and then moves and shrinks itself so that it, frame included,
        lies in the work area and fills it. */
    class MainWindow : public juce::DocumentWindow, private juce::Timer
    {
    public:
        explicit MainWindow (const juce::String& title);
        ~MainWindow() override;

        /** Quits at once, without a prompt (the session is kept by the component itself). */
        void closeButtonPressed() override;

        /** The window itself takes the keyboard focus when the desktop activates it; it hands the
            focus on to the main component, whose keys would otherwise stay dead until a click. */
        void focusGained (FocusChangeType cause) override;

        /** On becoming the active window the main component looks at the settings file and the
            session's files again: another window or a new bounce may have changed them. */
        void activeWindowStatusChanged() override;

    private:
        void timerCallback() override;

        /** Moves and sizes the window so that it, with `physicalFrame` (the window manager's
            frame, physical pixels) around it, lies in the desktop's work area. */
        void placeInWorkArea (juce::BorderSize<int> physicalFrame);

        juce::Rectangle<int> workArea; ///< where the window was first put (logical); empty without a display
        int placementChecks = 0;       ///< timer ticks spent waiting for the frame
        /** Whether the window was the active one when last told; the framework also calls
            activeWindowStatusChanged on other changes (a new look and feel, tear-down). */
        bool wasActive = false;
        bool tearingDown = false; ///< set before the content goes
        std::unique_ptr<app::WindowSizeLimits> sizeLimits;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    /** The unattended self-test run (SelfTestRunner.h). */
    class SelfTestRunner;

    KestrovaApplication();
    ~KestrovaApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** Keeps the texts that name existing files or folders, relative ones taken against
        `workingFolder` (dropped without one: see app::filterOpenPaths), and hands them, in
        order and as absolute paths, to the main component's intake; anything else is dropped
        without a message. */
    void openPaths (const juce::StringArray& paths, const juce::File& workingFolder = {});

private:
    std::unique_ptr<QuitSignals> quitSignals; ///< from initialise to the end: a signal quits in order
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<SelfTestRunner> selfTest; ///< only when KESTROVA_SELFTEST is "1"
};

} // namespace kst
