#include "app/KestrovaApplication.h"

#include "app/CommandLine.h"
#include "app/DesktopServices.h"
#include "app/MainComponent.h"
#include "app/MainLayout.h"
#include "app/QuitSignals.h"
#include "app/SelfTestRunner.h"
#include "io/ScratchFiles.h"
#include "model/Version.h"
#include "ui/Tokens.h"

#include <cmath>

namespace kst
{

namespace
{
// How often, and for how long, the new window looks for the frame its window manager put
// around it (a window manager frames a window within a few hundred milliseconds of its showing).
constexpr int placementCheckMs = 25;
constexpr int placementChecksAtMost = 200;
} // namespace

//==============================================================================
KestrovaApplication::MainWindow::MainWindow (const juce::String& title)
    : juce::DocumentWindow (title, ui::tokens::bg, juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);

    auto* content = new ui::MainComponent();
    setContentOwned (content, true);
    setMenuBar (&content->getMenuModel());

    setResizable (true, true);
    setResizeLimits (720, 480, 10000, 10000);

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        // The user area (screen less panels and docks) is in whole pixels here already. The
        // window manager's frame comes on top of it; timerCallback takes it off again.
        workArea = display->userArea;
        setBounds (workArea);
    }
    else
    {
        centreWithSize (1280, 860);
    }

    setVisible (true);

    if (! workArea.isEmpty())
        startTimer (placementCheckMs);

    if (auto* peer = getPeer())
        ui::makeTitleBarTransparent (peer);

    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<juce::Component> (content)] {
            if (safe != nullptr && safe->isShowing())
                safe->grabKeyboardFocus();
        });
}

KestrovaApplication::MainWindow::~MainWindow()
{
    stopTimer();
    tearingDown = true;
    // The menu model belongs to the content: detach it before the content goes.
    setMenuBar (nullptr);
    clearContentComponent();
}

void KestrovaApplication::MainWindow::focusGained (FocusChangeType)
{
    if (auto* content = getContentComponent(); content != nullptr && content->isShowing())
        content->grabKeyboardFocus();
}

void KestrovaApplication::MainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    const bool active = isActiveWindow();
    const bool activated = active && ! wasActive;
    wasActive = active;
    if (! activated || tearingDown)
        return;
    if (auto* main = dynamic_cast<ui::MainComponent*> (getContentComponent()))
        main->windowActivated();
}

void KestrovaApplication::MainWindow::timerCallback()
{
    auto* peer = getPeer();
    if (peer == nullptr)
    {
        stopTimer();
        return;
    }

    // The frame, as the window manager announces it (_NET_FRAME_EXTENTS). A zero frame may be
    // announced before the real one, so only a frame with a size ends the wait.
    if (const auto frame = peer->getFrameSizeIfPresent();
        frame && (frame->getTopAndBottom() > 0 || frame->getLeftAndRight() > 0))
    {
        stopTimer();
        setBounds (ui::windowBoundsInWorkArea (workArea, *frame));
        return;
    }

    if (++placementChecks < placementChecksAtMost)
        return;

    // No frame was announced: none at all (no window manager), or one that does not say. The
    // offset by which the window manager moved the content still shows its frame's edges.
    stopTimer();
    if (const auto frame = ui::inferredFrame (workArea.getPosition(), getScreenPosition()); ! frame.isEmpty())
        setBounds (ui::windowBoundsInWorkArea (workArea, frame));
}

void KestrovaApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

//==============================================================================
KestrovaApplication::KestrovaApplication() = default;

KestrovaApplication::~KestrovaApplication()
{
    selfTest.reset();
    mainWindow.reset();
}

const juce::String KestrovaApplication::getApplicationName()
{
    return "Kestrova";
}

const juce::String KestrovaApplication::getApplicationVersion()
{
    return versionString();
}

bool KestrovaApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void KestrovaApplication::initialise (const juce::String&)
{
    // A signal that asks the program to end takes the same road as the close button: the
    // window and its workflows shut down in order.
    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

    // Before anything new is made: what a killed run left in the temporary folders and beside
    // its report destinations goes.
    scratch::removeLeftovers();

    mainWindow = std::make_unique<MainWindow> ("Kestrova");

    if (juce::SystemStats::getEnvironmentVariable ("KESTROVA_SELFTEST", "0") == "1")
    {
        selfTest = std::make_unique<SelfTestRunner> (*this);
        return;
    }

    ui::initSparkle();
    // Relative paths mean what they meant in the folder the program was started from.
    openPaths (getCommandLineParameterArray(), juce::File::getCurrentWorkingDirectory());

    // The last session comes back on the first turn of the message loop, and only into a
    // window that nothing was handed to before (a session named here that did not open keeps
    // its own status line).
    if (juce::SystemStats::getEnvironmentVariable ("KESTROVA_SELFTEST", {}).isEmpty())
        juce::MessageManager::callAsync (
            [safe = juce::Component::SafePointer<juce::Component> (mainWindow->getContentComponent())] {
                if (auto* main = dynamic_cast<ui::MainComponent*> (safe.getComponent()))
                    main->restoreLastSessionIfEmpty();
            });
}

void KestrovaApplication::shutdown()
{
    mainWindow.reset();
}

void KestrovaApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    // The folder the other start was made from is not known here: only absolute paths count.
    openPaths (app::splitDocumentText (commandLine));
}

void KestrovaApplication::systemRequestedQuit()
{
    quit();
}

void KestrovaApplication::openPaths (const juce::StringArray& paths, const juce::File& workingFolder)
{
    const auto kept = app::filterOpenPaths (paths, workingFolder);
    if (kept.isEmpty() || mainWindow == nullptr)
        return;

    if (auto* main = dynamic_cast<ui::MainComponent*> (mainWindow->getContentComponent()))
        main->addFiles (kept);
}

} // namespace kst
