// The window's state files follow XDG_CONFIG_HOME: the settings, the last session and the column
// choice are written under it, and what the earlier program folder (~/.config/Kestrova, where
// they lay while XDG_CONFIG_HOME was not read) still holds is read until the new one has its own.

#include "app/MainComponent.h"

#include "model/SessionFile.h"
#include "ui/AppSettings.h"
#include "ui/SessionTable.h"

#include "EnvGuard.h"
#include "MessagePump.h"
#include "Signals.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

void writeTone (const juce::File& file)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto tone = test::sine (440.0, 48000.0, 24000, -12.0);
    ASSERT_TRUE (test::writeWav (file, { tone, tone }));
}

juce::StringArray sessionFilesIn (const juce::File& file)
{
    bool ok = false;
    return SessionFile::fromJson (file.loadFileAsString(), ok).files;
}

TEST (ProgramFolder, StateIsWrittenUnderXdgConfigHome)
{
    test::TempHome home;
    test::EnvGuard config ("XDG_CONFIG_HOME", home.file ("cfg").getFullPathName());
    const auto folder = home.file ("cfg/Kestrova");
    const auto a = home.file ("masters/a.wav");
    writeTone (a);

    EXPECT_EQ (MainComponent::lastSessionFile(), folder.getChildFile ("last-session.kestsession"));
    EXPECT_EQ (AppSettings::file(), folder.getChildFile ("settings.json"));
    EXPECT_EQ (SessionTable::columnConfigFile(), folder.getChildFile ("columns.txt"));

    {
        MainComponent main (AuditionEngine::Output::none);
        main.addFiles ({ a.getFullPathName() });
        ASSERT_TRUE (test::pumpEachUntil ([&main] { return main.getNumInFlight() == 0; }));
        main.getTable().columnChooserClosed (SessionTable::colVerdict); // shows a hidden column

        AppSettings settings;
        settings.studioName = "Harbour Room";
        ASSERT_TRUE (settings.save());
    }

    EXPECT_EQ (sessionFilesIn (folder.getChildFile ("last-session.kestsession")), juce::StringArray { a.getFullPathName() });
    EXPECT_TRUE (folder.getChildFile ("columns.txt").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("settings.json").loadFileAsString().contains ("Harbour Room"));
    EXPECT_FALSE (home.file (".config/Kestrova/last-session.kestsession").exists());
    EXPECT_FALSE (home.file (".config/Kestrova/columns.txt").exists());
    EXPECT_FALSE (home.file (".config/Kestrova/settings.json").exists());
}

TEST (ProgramFolder, TheEarlierFolderIsReadWhileTheNewOneHoldsNothing)
{
    test::TempHome home;
    const auto earlier = home.file (".config/Kestrova");
    ASSERT_TRUE (earlier.createDirectory());
    const auto a = home.file ("masters/a.wav");
    writeTone (a);
    ASSERT_TRUE (earlier.getChildFile ("settings.json").replaceWithText (R"({"studio_name": "Old Studio"})"));
    ASSERT_TRUE (earlier.getChildFile ("columns.txt").replaceWithText ("Key"));
    SessionFile session;
    session.files.add (a.getFullPathName());
    ASSERT_TRUE (earlier.getChildFile ("last-session.kestsession").replaceWithText (session.toJson()));

    test::EnvGuard config ("XDG_CONFIG_HOME", home.file ("cfg").getFullPathName());
    const auto last = home.file ("cfg/Kestrova/last-session.kestsession");

    {
        MainComponent main (AuditionEngine::Output::none);
        EXPECT_EQ (main.getSettings().studioName, "Old Studio");
        EXPECT_FALSE (main.getTable().getHeader().isColumnVisible (SessionTable::colKey));

        main.restoreLastSessionIfEmpty();
        EXPECT_EQ (main.getStatusText(), "Restored last session - analyzing 1 file(s)");
        ASSERT_TRUE (test::pumpEachUntil ([&main] { return main.getNumInFlight() == 0; }));
        ASSERT_EQ (main.getModel().tracks.size(), 1u);

        // The session now lives in the new folder only.
        EXPECT_EQ (sessionFilesIn (last), juce::StringArray { a.getFullPathName() });
        EXPECT_FALSE (earlier.getChildFile ("last-session.kestsession").exists());

        // Emptied, it is gone, and the earlier folder has none to bring back.
        main.getTable().selectAllRows();
        main.removeSelectedTracks();
        EXPECT_FALSE (last.exists());
    }

    MainComponent next (AuditionEngine::Output::none);
    next.restoreLastSessionIfEmpty();
    EXPECT_EQ (next.getNumQueued(), 0);
    EXPECT_TRUE (next.getModel().tracks.empty());

    // The earlier settings and column choice stay where they were; nothing wrote them.
    EXPECT_TRUE (earlier.getChildFile ("settings.json").existsAsFile());
    EXPECT_EQ (earlier.getChildFile ("columns.txt").loadFileAsString(), "Key");
}

// A window that does not read XDG_CONFIG_HOME keeps its last session in the earlier folder and
// holds that folder's lock. A window that does read it leaves that session where it is while the
// other runs, so the other does not lose it; once the other has quit, the next start takes it
// over.
TEST (ProgramFolder, TheLiveSessionOfAWindowInTheEarlierFolderStaysThere)
{
    test::TempHome home; // XDG_CONFIG_HOME is ~/.config: the earlier folder is the program folder
    const auto earlier = home.file (".config/Kestrova");
    const auto a = home.file ("masters/a.wav");
    writeTone (a);
    SessionFile session;
    session.files.add (a.getFullPathName());
    ASSERT_TRUE (earlier.createDirectory());
    const auto earlierLast = earlier.getChildFile ("last-session.kestsession");
    ASSERT_TRUE (earlierLast.replaceWithText (session.toJson()));

    auto earlierWindow = std::make_unique<LastSession> (earlierLast, LastSession::Mode::keep, std::function<void()> {});
    ASSERT_FALSE (earlierWindow->isKeptElsewhere());

    test::EnvGuard config ("XDG_CONFIG_HOME", home.file ("cfg").getFullPathName());
    const auto last = home.file ("cfg/Kestrova/last-session.kestsession");
    {
        MainComponent main (AuditionEngine::Output::none);
        main.restoreLastSessionIfEmpty();
        EXPECT_EQ (main.getNumQueued(), 0);
        EXPECT_EQ (sessionFilesIn (earlierLast), juce::StringArray { a.getFullPathName() })
            << "the running window's session was taken";
        EXPECT_FALSE (last.exists());
    }
    EXPECT_TRUE (earlierLast.existsAsFile());

    earlierWindow.reset();
    MainComponent next (AuditionEngine::Output::none);
    EXPECT_FALSE (earlierLast.exists());
    EXPECT_EQ (sessionFilesIn (last), juce::StringArray { a.getFullPathName() });
}

} // namespace
} // namespace kst::ui
