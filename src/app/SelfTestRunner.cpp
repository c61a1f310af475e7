#include "app/SelfTestRunner.h"

#include "app/MainComponent.h"
#include "app/SelfTestHooks.h"
#include "model/Version.h"

#include <cstdio>

namespace kst
{

namespace
{
/** The self-test's view of the real main component: its public functions, and the hooks that
    drive it for the checks and snapshots. */
class MainComponentTarget final : public app::SelfTestTarget
{
public:
    explicit MainComponentTarget (ui::MainComponent& mainToUse)
        : main (mainToUse), hooks (mainToUse) {}

    void addFiles (const juce::StringArray& paths) override { main.addFiles (paths); }
    bool isSearching() const override { return main.isSearchingFolders(); }
    int numTracks() const override { return static_cast<int> (main.getModel().tracks.size()); }
    int numInFlight() const override { return main.getNumInFlight(); }
    int numQueued() const override { return main.getNumQueued(); }
    bool selectRow (int row) override { return hooks.selectRow (row); }
    bool prepareSnapshotState (int shot) override { return hooks.prepareSnapshotState (shot); }
    bool saveSnapshot (const juce::File& file) override { return hooks.saveSnapshot (file); }
    void exportReport (const juce::File& file, std::function<void (bool)> completion) override
    {
        main.exportReportTo (file, std::move (completion));
    }
    void startSpectrogram() override { hooks.startSpectrogram(); }
    juce::String summary() const override { return hooks.summary(); }

private:
    ui::MainComponent& main;
    ui::SelfTestHooks hooks;
};
} // namespace

KestrovaApplication::SelfTestRunner::SelfTestRunner (KestrovaApplication& owner)
    : app (owner), script (app::SelfTestSettings::fromEnvironment(), versionString())
{
    startTimer (400);
}

KestrovaApplication::SelfTestRunner::~SelfTestRunner()
{
    stopTimer();
}

void KestrovaApplication::SelfTestRunner::timerCallback()
{
    ui::MainComponent* main = nullptr;
    if (app.mainWindow != nullptr)
        main = dynamic_cast<ui::MainComponent*> (app.mainWindow->getContentComponent());

    if (main == nullptr)
    {
        script.tick (nullptr);
        return;
    }

    MainComponentTarget target (*main);
    if (! script.tick (&target))
        return;

    stopTimer();

    const auto line = script.getResultLine() + "\n";
    std::fputs (line.toRawUTF8(), stdout);
    std::fflush (stdout);

    // What the status line says at the end, for a test that checks what the window told the
    // engineer (a warning about the history, for instance): written to the named file.
    if (const auto statusFile = juce::SystemStats::getEnvironmentVariable ("KESTROVA_STATUS_FILE", {}); statusFile.isNotEmpty())
        juce::File::getCurrentWorkingDirectory().getChildFile (statusFile).replaceWithText (main->getStatusText() + "\n");

    app.setApplicationReturnValue (script.getExitCode());
    app.systemRequestedQuit();
}

} // namespace kst
