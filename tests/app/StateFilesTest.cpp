// The window's own state files (settings, sessions, the column choice) when something other
// than a small regular file stands at their path: read at once as unusable, never a hang or a
// runaway read, and JSON nested deep enough to exhaust the parser's stack is refused.

#include "app/MainComponent.h"
#include "app/SessionFileIO.h"
#include "ui/AppSettings.h"
#include "ui/SessionTable.h"

#include "SpecialFiles.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

juce::String visibleColumns (SessionTable& table)
{
    juce::StringArray names;
    auto& header = table.getHeader();
    for (int i = 0; i < header.getNumColumns (true); ++i)
        names.add (header.getColumnName (header.getColumnIdOfIndex (i, true)));
    return names.joinIntoString ("|");
}

juce::String defaultColumns()
{
    test::TempHome home;
    SessionModel model;
    SessionTable table (model);
    return visibleColumns (table);
}

TEST (StateFiles, PipesAndDevicesReadAsUnusableAtOnce)
{
    const auto defaults = defaultColumns();
    ASSERT_TRUE (defaults.contains ("Filename"));

    struct Reader
    {
        const char* name;
        std::function<juce::File (const test::TempHome&)> path;
        std::function<bool (const juce::File&)> readsAsMissing;
    };
    const Reader readers[] = {
        { "settings", [] (const test::TempHome&) { return AppSettings::file(); },
          [] (const juce::File&) {
              const auto s = AppSettings::load();
              return s.studioName.isEmpty() && s.engineerName.isEmpty() && s.logoPath.isEmpty();
          } },
        { "session", [] (const test::TempHome& home) { return home.file ("album.kestsession"); },
          [] (const juce::File& f) {
              SessionFile session;
              session.profile = "left over";
              return ! sessionio::read (f, session) && session.profile.isEmpty() && session.files.isEmpty();
          } },
        { "column choice", [] (const test::TempHome&) { return SessionTable::columnConfigFile(); },
          [&defaults] (const juce::File&) {
              SessionModel model;
              SessionTable table (model);
              return visibleColumns (table) == defaults;
          } },
    };

    for (const auto& reader : readers)
        for (const auto kind : { test::SpecialFile::fifo, test::SpecialFile::devZeroLink })
        {
            SCOPED_TRACE (juce::String (reader.name) + ", " + test::nameOf (kind));
            test::TempHome home;
            const auto file = reader.path (home);
            ASSERT_TRUE (test::makeSpecialFile (file, kind));

            bool missing = false;
            EXPECT_TRUE (test::finishesPromptly ([&] { missing = reader.readsAsMissing (file); }, file));
            EXPECT_TRUE (missing);
        }
}

juce::String nestedArrays (int depth)
{
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}

TEST (StateFiles, DeeplyNestedSettingsAndLastSessionAreRefused)
{
    test::TempHome home;
    ASSERT_TRUE (AppSettings::file().replaceWithText ("{\"studio_name\": \"Deep Studio\", \"x\": " + nestedArrays (100000)
                                                      + "}"));
    EXPECT_TRUE (AppSettings::load().studioName.isEmpty());

    // As the last-session file it is read at every start.
    const auto last = MainComponent::lastSessionFile();
    ASSERT_TRUE (last.replaceWithText ("{\"version\": 1, \"files\": [\"/m/a.wav\", " + nestedArrays (100000) + "]}"));
    MainComponent main;
    main.restoreLastSessionIfEmpty();
    // The refused settings stay named in the status line until they are kept aside.
    EXPECT_EQ (main.getStatusText(), "Not a Kestrova session: last-session.kestsession  |  Settings NOT read - "
                                         + AppSettings::file().getFullPathName()
                                         + ": not valid JSON: JSON nested more than 64 levels deep");
    EXPECT_EQ (main.getModel().tracks.size(), 0u);
    EXPECT_EQ (main.getNumInFlight(), 0);
}

} // namespace
} // namespace kst::ui
