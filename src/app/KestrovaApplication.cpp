#include "app/KestrovaApplication.h"

#include "app/CommandLine.h"
#include "app/DesktopServices.h"
#include "app/MainComponent.h"
#include "app/QuitSignals.h"
#include "app/SelfTestRunner.h"
#include "io/ScratchFiles.h"
#include "model/Version.h"
#include "ui/Tokens.h"

#include <cmath>

namespace kst
{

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
        // The user area (screen less panels and docks) is in whole pixels here already.
        setBounds (display->userArea);
    }
    else
    {
        centreWithSize (1280, 860);
    }

    setVisible (true);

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
    // The menu model belongs to the content: detach it before the content goes.
    setMenuBar (nullptr);
    clearContentComponent();
}

void KestrovaApplication::MainWindow::focusGained (FocusChangeType)
{
    if (auto* content = getContentComponent(); content != nullptr && content->isShowing())
        content->grabKeyboardFocus();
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
    openPaths (getCommandLineParameterArray());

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
    openPaths (app::splitDocumentText (commandLine));
}

void KestrovaApplication::systemRequestedQuit()
{
    quit();
}

void KestrovaApplication::openPaths (const juce::StringArray& paths)
{
    const auto kept = app::filterOpenPaths (paths);
    if (kept.isEmpty() || mainWindow == nullptr)
        return;

    if (auto* main = dynamic_cast<ui::MainComponent*> (mainWindow->getContentComponent()))
        main->addFiles (kept);
}

} // namespace kst
