#include "app/KestrovaApplication.h"

#include "app/CommandLine.h"
#include "app/DesktopGeometry.h"
#include "app/DesktopServices.h"
#include "app/DesktopX11.h"
#include "app/MainComponent.h"
#include "app/MainLayout.h"
#include "app/QuitSignals.h"
#include "app/SelfTestRunner.h"
#include "io/ScratchFiles.h"
#include "model/Version.h"
#include "ui/Tokens.h"

#include <cmath>
#include <optional>

namespace kst
{

namespace
{
// How often, and for how long, the new window looks for the frame its window manager put
// around it (a window manager frames a window within a few hundred milliseconds of its showing).
constexpr int placementCheckMs = 25;
constexpr int placementChecksAtMost = 200;

using app::minimumWindowHeight;
using app::minimumWindowWidth;

/** Where the window may go on the primary display: its work area in physical pixels, and how
    the display maps physical pixels to the framework's logical ones. */
struct DesktopPlace
{
    juce::Rectangle<int> physicalWorkArea;
    juce::Point<int> physicalOrigin, logicalOrigin;
    double scale = 1.0;
};

std::optional<DesktopPlace> primaryDesktopPlace (const app::DesktopReadings& readings)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        return std::nullopt;

    DesktopPlace place;
    place.physicalOrigin = display->topLeftPhysical;
    place.logicalOrigin = display->totalArea.getPosition();
    place.scale = display->scale > 0.0 ? display->scale : 1.0;

    const juce::Rectangle<int> monitor { display->topLeftPhysical.x, display->topLeftPhysical.y,
                                         static_cast<int> (std::lround (display->totalArea.getWidth() * place.scale)),
                                         static_cast<int> (std::lround (display->totalArea.getHeight() * place.scale)) };

    // The framework gives the whole monitor as its user area here: the panels come from what
    // the window manager publishes.
    place.physicalWorkArea = readings.screenSize.x > 0 && readings.screenSize.y > 0
                                 ? app::workAreaOfMonitor (monitor, readings.screenSize, readings.workArea, readings.struts)
                                 : monitor;
    return place;
}

/** Draws everything at the scale the desktop asks for. The framework takes its own scale only
    from the desktop's settings daemon or the monitor's stated size; the global factor makes up
    the difference. Before any window exists, so that none is made at the wrong size. */
void applyDesktopScale()
{
    auto& desktop = juce::Desktop::getInstance();
    const auto readings = app::readDesktop();
    const auto place = primaryDesktopPlace (readings);
    if (! place)
        return;

    const double frameworkScale = place->scale / desktop.getGlobalScaleFactor();
    const double scale = app::desktopScale (app::xftDpiOf (readings.resources),
                                            juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}),
                                            frameworkScale, place->physicalWorkArea, { minimumWindowWidth, minimumWindowHeight });
    if (std::abs (scale - frameworkScale) > 1.0e-6)
        desktop.setGlobalScaleFactor (static_cast<float> (scale / frameworkScale));
}
} // namespace

//==============================================================================
namespace app
{

WindowSizeLimits::WindowSizeLimits (juce::Point<int> logicalMinimum, juce::Point<int> logicalMaximum,
                                    double globalScale)
    : minimum (logicalMinimum), maximum (logicalMaximum)
{
    const double scale = globalScale > 0.0 ? globalScale : 1.0;
    auto scaled = [scale] (juce::Point<int> p) {
        return juce::Point<int> { static_cast<int> (std::ceil (p.x * scale - 1.0e-9)),
                                  static_cast<int> (std::ceil (p.y * scale - 1.0e-9)) };
    };
    hintedMinimum = scaled (minimum);
    hintedMaximum = scaled (maximum);
    setSizeLimits (hintedMinimum.x, hintedMinimum.y, hintedMaximum.x, hintedMaximum.y);
}

void WindowSizeLimits::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                    const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                    bool isStretchingBottom, bool isStretchingRight)
{
    // Bounds inside the program are logical pixels: check them against the logical limits, then
    // hold the scaled ones again for the window manager's hint.
    setSizeLimits (minimum.x, minimum.y, maximum.x, maximum.y);
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);
    setSizeLimits (hintedMinimum.x, hintedMinimum.y, hintedMaximum.x, hintedMaximum.y);
}

} // namespace app

//==============================================================================
KestrovaApplication::MainWindow::MainWindow (const juce::String& title)
    : juce::DocumentWindow (title, ui::tokens::bg, juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);

    auto* content = new ui::MainComponent();
    setContentOwned (content, true);
    setMenuBar (&content->getMenuModel());

    setResizable (true, true);
    // The limits the window manager enforces are scaled as the window draws (Xft.dpi, GDK_SCALE).
    sizeLimits = std::make_unique<app::WindowSizeLimits> (juce::Point<int> { minimumWindowWidth, minimumWindowHeight },
                                                          juce::Point<int> { 10000, 10000 },
                                                          juce::Desktop::getInstance().getGlobalScaleFactor());
    setConstrainer (sizeLimits.get());

    if (const auto place = primaryDesktopPlace (app::readDesktop()))
    {
        // The window manager's frame comes on top of this; timerCallback takes it off again.
        workArea = app::logicalInside (place->physicalWorkArea, place->physicalOrigin, place->logicalOrigin, place->scale);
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
    // The limits go before the window's own tear-down.
    setConstrainer (nullptr);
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
    // announced before the real one, so only a frame with a size ends the wait. The framework
    // takes its own copy of the frame off every position it asks for; until it has one, the
    // window would land a frame's width off, so both must be known.
    const auto hasSize = [] (const juce::BorderSize<int>& b) { return b.getTopAndBottom() > 0 || b.getLeftAndRight() > 0; };
    const auto known = peer->getFrameSizeIfPresent();
    if (const auto frame = app::readFrameExtents (*peer); frame && hasSize (*frame) && known && hasSize (*known))
    {
        stopTimer();
        placeInWorkArea (*frame);
        return;
    }

    if (++placementChecks < placementChecksAtMost)
        return;

    // No frame was announced: none at all (no window manager), or one that does not say. The
    // offset by which the window manager moved the content still shows its frame's edges.
    stopTimer();
    if (const auto frame = ui::inferredFrame (workArea.getPosition(), getScreenPosition()); ! frame.isEmpty())
    {
        const auto scale = static_cast<double> (getDesktopScaleFactor()) * peer->getPlatformScaleFactor();
        const auto physical = [scale] (int edge) { return static_cast<int> (std::lround (edge * scale)); };
        placeInWorkArea ({ physical (frame.getTop()), physical (frame.getLeft()), physical (frame.getBottom()),
                           physical (frame.getRight()) });
    }
}

void KestrovaApplication::MainWindow::placeInWorkArea (juce::BorderSize<int> physicalFrame)
{
    // Read again: a panel that started after the window may have changed the work area.
    const auto place = primaryDesktopPlace (app::readDesktop());
    if (! place)
        return;

    if (const auto bounds = app::windowBoundsOnDesktop (place->physicalWorkArea, physicalFrame, place->physicalOrigin,
                                                        place->logicalOrigin, place->scale);
        ! bounds.isEmpty())
        setBounds (bounds);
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

    applyDesktopScale();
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
