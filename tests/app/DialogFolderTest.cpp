// Where the window's file dialogs open: the folder the last one was left in, else the home folder
// (the report's save dialog: the desktop folder), never the program's working folder.

#include "app/DialogFolder.h"
#include "app/MainComponent.h"
#include "app/ReportExport.h"

#include "MessagePump.h"
#include "TempHome.h"
#include "XErrorsIgnored.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

struct ForgetsTheFolder
{
    ForgetsTheFolder() { dialogfolder::forget(); }
    ~ForgetsTheFolder() { dialogfolder::forget(); }
};

TEST (DialogFolder, TheLastFolderUsedElseTheFallback)
{
    ForgetsTheFolder clean;
    test::TempDir dir;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ASSERT_TRUE (dir.file ("album").createDirectory());
    ASSERT_TRUE (dir.file ("album/01.wav").replaceWithText ("x"));

    struct Step
    {
        const char* name;
        juce::File chosen; ///< what the dialog returned; none: nothing remembered
        juce::File expected;
    };
    const Step steps[] = {
        { "nothing used yet: home", {}, home },
        { "a chosen file: its folder", dir.file ("album/01.wav"), dir.file ("album") },
        { "a dismissed dialog changes nothing", juce::File(), dir.file ("album") },
        { "a chosen folder: that folder", dir.getRoot(), dir.getRoot() },
        { "a report not written yet: its folder", dir.file ("album/report.pdf"), dir.file ("album") },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        dialogfolder::remember (step.chosen);
        EXPECT_EQ (dialogfolder::start(), step.expected);
        EXPECT_NE (dialogfolder::start(), juce::File::getCurrentWorkingDirectory());
    }
    // The report's save dialog starts there too.
    EXPECT_EQ (ReportExport::initialDestination(), dir.file ("album/kestrova-report.pdf"));

    // A folder that went away: the fallback again.
    ASSERT_TRUE (dir.file ("album").deleteRecursively());
    EXPECT_EQ (dialogfolder::start(), home);
    EXPECT_EQ (dialogfolder::start (dir.getRoot()), dir.getRoot());
}

/** The folder the open file dialog on the desktop shows, or none when no dialog is open. */
juce::File openDialogFolder()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
        {
            std::function<juce::FileBrowserComponent*(juce::Component&)> find = [&find] (juce::Component& c) -> juce::FileBrowserComponent* {
                if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&c))
                    return browser;
                for (auto* child : c.getChildren())
                    if (auto* found = find (*child))
                        return found;
                return nullptr;
            };
            if (auto* browser = find (*dialog))
                return browser->getRoot();
        }
    return {};
}

void closeOpenDialogs()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            dialog->exitModalState (0);
    test::dispatchPendingMessages();
}

// The open dialog starts in the home folder, not in the folder the program was started from,
// and later in the folder last used.
TEST (DialogFolder, TheOpenDialogStartsAtHomeThenWhereTheLastOneWasLeft)
{
    ForgetsTheFolder clean;
    test::XErrorsIgnored xErrorsIgnored; // the dialog is a window of its own
    test::TempHome home;
    test::TempDir started;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (started.getRoot().setAsCurrentWorkingDirectory());

    {
        MainComponent main (AuditionEngine::Output::none);
        main.chooseOpenFiles();
        EXPECT_EQ (openDialogFolder(), juce::File::getSpecialLocation (juce::File::userHomeDirectory));
        EXPECT_NE (openDialogFolder(), started.getRoot());
        closeOpenDialogs();

        ASSERT_TRUE (home.file ("masters").createDirectory());
        dialogfolder::remember (home.file ("masters/01 Intro.wav"));
        main.chooseOpenFiles();
        EXPECT_EQ (openDialogFolder(), home.file ("masters"));
        closeOpenDialogs();
    }
    previous.setAsCurrentWorkingDirectory();
}

} // namespace
} // namespace kst::ui
