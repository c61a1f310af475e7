#include "ui/AppSettings.h"
#include "io/FileLock.h"

#include "io/ProgramFolders.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kst::ui
{
namespace
{

juce::File programFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kestrova");
}

void expectEmpty (const AppSettings& s)
{
    EXPECT_TRUE (s.studioName.isEmpty());
    EXPECT_TRUE (s.engineerName.isEmpty());
    EXPECT_TRUE (s.logoPath.isEmpty());
}

TEST (AppSettings, FileIsSettingsJsonInTheProgramFolder)
{
    test::TempHome home;
    const auto f = AppSettings::file();
    EXPECT_EQ (f, home.file (".config/Kestrova/settings.json"));
    EXPECT_TRUE (f.getParentDirectory().isDirectory());
    EXPECT_FALSE (f.exists());
}

TEST (AppSettings, MissingFileGivesEmptyTexts)
{
    test::TempHome home;
    expectEmpty (AppSettings::load());
}

TEST (AppSettings, UnusableContentGivesEmptyTexts)
{
    const struct
    {
        const char* name;
        const char* content;
    } cases[] = {
        { "empty file", "" },
        { "malformed", "{\"studio_name\": \"Half" },
        { "not json", "studio_name = Lighthouse" },
        { "array", "[\"Lighthouse\", \"Ann\"]" },
        { "string", "\"Lighthouse\"" },
        { "number", "42" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempHome home;
        ASSERT_TRUE (AppSettings::file().replaceWithText (c.content));
        expectEmpty (AppSettings::load());
    }

    // A folder where the file should be is unreadable as a file.
    test::TempHome home;
    ASSERT_TRUE (AppSettings::file().createDirectory());
    expectEmpty (AppSettings::load());
}

TEST (AppSettings, ReadingAcceptsAnyOrderMissingAndExtraKeys)
{
    const struct
    {
        const char* name;
        const char* content;
        const char* studio;
        const char* engineer;
        const char* logo;
    } cases[] = {
        { "only studio", "{\"studio_name\": \"Lighthouse Mastering\"}", "Lighthouse Mastering", "", "" },
        { "reordered with extras",
          "{\"x\": [1, 2], \"logo_path\": \"/l.png\", \"engineer_name\": \"Ann\", \"studio_name\": \"S\", \"y\": {}}",
          "S", "Ann", "/l.png" },
        { "number and bool", "{\"studio_name\": 42, \"engineer_name\": true}", "42", "1", "" },
        { "null", "{\"studio_name\": null}", "", "", "" },
        { "escaped text", "{\"studio_name\": \"Caf\\u00e9 \\ud83c\\udfa7\", \"logo_path\": \"/l\\u0041.png\"}",
          "Caf\xc3\xa9 \xf0\x9f\x8e\xa7", "", "/lA.png" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempHome home;
        ASSERT_TRUE (AppSettings::file().replaceWithText (c.content));
        const auto s = AppSettings::load();
        EXPECT_EQ (s.studioName, juce::String::fromUTF8 (c.studio));
        EXPECT_EQ (s.engineerName, juce::String::fromUTF8 (c.engineer));
        EXPECT_EQ (s.logoPath, juce::String::fromUTF8 (c.logo));
    }
}

TEST (AppSettings, SaveWritesCrlfIndentedJsonInKeyOrderAndRoundTrips)
{
    test::TempHome home;
    AppSettings s;
    s.studioName = juce::String::fromUTF8 ("Studio M\xc3\xb8llebakken \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac");
    s.engineerName = juce::String::fromUTF8 ("Ren\xc3\xa9 \"Q\" O'Brien\\");
    s.logoPath = juce::String::fromUTF8 ("/home/r\xc3\xa9n\xc3\xa9/Logos/logo \xf0\x9f\x8e\xa7.png");
    ASSERT_TRUE (s.save());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (AppSettings::file().loadFileAsData (bytes));
    const auto raw = bytes.toString();
    ASSERT_GE (bytes.getSize(), 3u);
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    EXPECT_FALSE (data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) << "no byte-order mark";

    // Every line feed is preceded by a carriage return, and there is more than one line.
    int lineFeeds = 0;
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        if (data[i] == '\n')
        {
            ++lineFeeds;
            EXPECT_TRUE (i > 0 && data[i - 1] == '\r') << "bare LF at " << i;
        }
        if (data[i] == '\r')
        {
            EXPECT_TRUE (i + 1 < bytes.getSize() && data[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    EXPECT_GE (lineFeeds, 4);

    const auto studioAt = raw.indexOf ("\"studio_name\"");
    const auto engineerAt = raw.indexOf ("\"engineer_name\"");
    const auto logoAt = raw.indexOf ("\"logo_path\"");
    EXPECT_GE (studioAt, 0);
    EXPECT_LT (studioAt, engineerAt);
    EXPECT_LT (engineerAt, logoAt);
    EXPECT_TRUE (raw.contains ("\r\n  \"engineer_name\"")) << "indented, one key per line";

    // The parsed content is exactly the three texts.
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()),
                                                                   static_cast<int> (bytes.getSize())));
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 3);
    EXPECT_EQ (parsed["studio_name"].toString(), s.studioName);
    EXPECT_EQ (parsed["engineer_name"].toString(), s.engineerName);
    // The framework's reader splits a character beyond U+FFFF into its two escaped halves;
    // the file itself holds the standard escape.
    EXPECT_TRUE (raw.containsIgnoreCase ("\\ud83c\\udfa7"));

    const auto back = AppSettings::load();
    EXPECT_EQ (back.studioName, s.studioName);
    EXPECT_EQ (back.engineerName, s.engineerName);
    EXPECT_EQ (back.logoPath, s.logoPath);

    // A second save replaces the content; nothing of the first is left over.
    AppSettings cleared;
    ASSERT_TRUE (cleared.save());
    expectEmpty (AppSettings::load());
    EXPECT_FALSE (AppSettings::file().loadFileAsString().contains ("Ren"));
    // No temporary files are left beside it.
    EXPECT_EQ (AppSettings::file().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                                   | juce::File::ignoreHiddenFiles,
                                                                               "*"),
               1);
    EXPECT_EQ (AppSettings::file().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"),
               1);
}

TEST (AppSettings, AMissingOrEmptyFileIsNoProblem)
{
    for (const bool empty : { false, true })
    {
        SCOPED_TRACE (empty ? "empty" : "missing");
        test::TempHome home;
        if (empty)
        {
            ASSERT_TRUE (AppSettings::file().replaceWithText (" \r\n"));
        }
        auto s = AppSettings::load();
        expectEmpty (s);
        EXPECT_TRUE (s.readProblem.isEmpty());
        EXPECT_TRUE (s.readNote().isEmpty());
        EXPECT_TRUE (s.statusWarning().isEmpty());

        s.studioName = "Lighthouse";
        ASSERT_TRUE (s.save());
        EXPECT_EQ (s.keptAside, juce::File());
        EXPECT_EQ (programFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

// A settings file that is there but cannot be used: the fields start empty, the reason is
// given, and the first save keeps the file aside, whole, before it writes the new one. Nothing
// the engineer saved is ever replaced by less.
TEST (AppSettings, AFileThatCannotBeReadIsNamedAndKeptAsideBeforeTheFirstSave)
{
    const juce::String saved = "{\r\n  \"studio_name\": \"Lighthouse Mastering\",\r\n  \"engineer_name\": \"Rowan Ashby\",\r\n"
                               "  \"logo_path\": \"/art/logo.png\"\r\n}";
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        const char* reason; ///< the start of readProblem
        bool asRootToo;     ///< root reads files whatever their mode
    };
    const Case cases[] = {
        { "cut short", [&] (const juce::File& f) { return f.replaceWithText (saved.substring (0, 70)); }, "not valid JSON: ", true },
        { "not an object", [] (const juce::File& f) { return f.replaceWithText ("[\"Lighthouse\"]"); }, "not a JSON object", true },
        { "a folder", [] (const juce::File& f) { return f.getChildFile ("keep").create().wasOk(); }, "not a regular file", true },
        { "a pipe", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; }, "not a regular file", true },
        { "larger than the cap",
          [&] (const juce::File& f) { return f.replaceWithText (saved.dropLastCharacters (1) + ", \"x\": \"" + juce::String::repeatedString ("x", 5 * 1024 * 1024) + "\"}"); },
          "larger than 4 MiB", true },
        { "mode 000",
          [&] (const juce::File& f) { return f.replaceWithText (saved) && ::chmod (f.getFullPathName().toRawUTF8(), 0) == 0; },
          "Permission denied", false },
        // The text form of an object or a list is a memory address ("BY OBJECT 0XF322F4C0" in
        // the report's letterhead).
        { "studio name as an object",
          [] (const juce::File& f) { return f.replaceWithText (R"({"studio_name": {"a": 1}, "engineer_name": "Ann"})"); },
          "studio_name is an object, not text", true },
        { "engineer name as a list",
          [] (const juce::File& f) { return f.replaceWithText (R"({"studio_name": "S", "engineer_name": ["Ann"]})"); },
          "engineer_name is a list, not text", true },
        { "logo path as an empty object", [] (const juce::File& f) { return f.replaceWithText (R"({"logo_path": {}})"); },
          "logo_path is an object, not text", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (! c.asRootToo && ::geteuid() == 0)
            continue;
        test::TempHome home;
        const auto file = AppSettings::file();
        ASSERT_TRUE (c.make (file));
        struct stat before
        {
        };
        ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &before), 0);

        auto s = AppSettings::load();
        expectEmpty (s);
        EXPECT_TRUE (s.readProblem.startsWith (c.reason)) << s.readProblem;
        EXPECT_EQ (s.statusWarning(), "Settings NOT read - " + file.getFullPathName() + ": " + s.readProblem);
        EXPECT_EQ (s.readNote(), "settings.json could not be read: it is kept aside at the first edit");

        // The first keystroke in the panel saves one field.
        s.studioName = "L";
        ASSERT_TRUE (s.save());
        ASSERT_NE (s.keptAside, juce::File());
        EXPECT_EQ (s.keptAside.getParentDirectory(), programFolder());
        EXPECT_TRUE (s.keptAside.getFileName().startsWith ("settings.json.unreadable-"));
        EXPECT_EQ (s.keptAside.getFileName().length(), juce::String ("settings.json.unreadable-20250101-120000").length());
        struct stat after
        {
        };
        ASSERT_EQ (::lstat (s.keptAside.getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_EQ (after.st_ino, before.st_ino) << "the very file, moved aside whole";
        EXPECT_TRUE (s.statusWarning().isEmpty());
        EXPECT_EQ (s.readNote(), "settings.json could not be read: kept as " + s.keptAside.getFileName());
        EXPECT_EQ (AppSettings::load().studioName, "L");

        // Later saves replace only what this run wrote.
        s.studioName = "Li";
        ASSERT_TRUE (s.save());
        EXPECT_EQ (programFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
        EXPECT_EQ (AppSettings::load().studioName, "Li");
    }
}

// Tests run as root, for whom a chmod'ed folder is still writable; a regular file standing where
// a folder should be makes the write fail for everyone.
TEST (AppSettings, SaveReportsAFailedWriteAndKeepsTheOldFile)
{
    AppSettings s;
    s.studioName = "Lighthouse";

    {
        SCOPED_TRACE ("configuration folder is a regular file");
        test::TempHome home;
        ASSERT_TRUE (home.file (".config").replaceWithText ("not a folder"));
        EXPECT_FALSE (s.save());
        expectEmpty (AppSettings::load());
        EXPECT_EQ (home.file (".config").loadFileAsString(), "not a folder");
    }
    {
        SCOPED_TRACE ("program folder is a regular file");
        test::TempHome home;
        ASSERT_TRUE (home.file (".config").createDirectory());
        ASSERT_TRUE (home.file (".config/Kestrova").replaceWithText ("not a folder"));
        EXPECT_FALSE (s.save());
        EXPECT_EQ (home.file (".config/Kestrova").loadFileAsString(), "not a folder");
    }
    {
        SCOPED_TRACE ("settings file is a folder");
        test::TempHome home;
        ASSERT_TRUE (AppSettings::file().createDirectory());
        ASSERT_TRUE (AppSettings::file().getChildFile ("keep").replaceWithText ("x"));
        EXPECT_FALSE (s.save());
        EXPECT_TRUE (AppSettings::file().isDirectory());
    }
    {
        SCOPED_TRACE ("works again once the obstacle is gone");
        test::TempHome home;
        ASSERT_TRUE (home.file (".config").replaceWithText ("not a folder"));
        EXPECT_FALSE (s.save());
        ASSERT_TRUE (home.file (".config").deleteFile());
        EXPECT_TRUE (s.save());
        EXPECT_EQ (AppSettings::load().studioName, "Lighthouse");
    }
    EXPECT_EQ (programFolder().getFileName(), "Kestrova");
}

//==============================================================================
// Two windows (two records) on one settings file.

/** Studio, engineer and logo. */
struct Texts
{
    juce::String studio, engineer, logo;
};

juce::String describe (const Texts& t)
{
    return "{" + t.studio + " | " + t.engineer + " | " + t.logo + "}";
}

juce::String describeRecord (const AppSettings& s)
{
    return describe ({ s.studioName, s.engineerName, s.logoPath });
}

/** The three texts the settings file holds, read as the framework reads JSON. */
juce::String describeFile()
{
    const auto parsed = juce::JSON::parse (AppSettings::file().loadFileAsString());
    return describe ({ parsed["studio_name"].toString(), parsed["engineer_name"].toString(), parsed["logo_path"].toString() });
}

juce::Array<juce::File> keptAsideFiles()
{
    return programFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "settings.json.unreadable-*");
}

const juce::String brokenFile = "{\"studio_name\": \"Lighthouse Mast";

/** One step of an interleaving: something window 1 or 2 does, or another program writes. */
struct Step
{
    juce::String what;
    std::function<void (AppSettings (&windows)[2])> run;
};

Step start (int window)
{
    return { "window " + juce::String (window) + " starts",
             [window] (AppSettings (&w)[2]) { w[window - 1] = AppSettings::load(); } };
}

Step edit (int window, juce::String AppSettings::*field, const juce::String& text)
{
    return { "window " + juce::String (window) + " saves \"" + text + "\"", [=] (AppSettings (&w)[2]) {
                w[window - 1].*field = text;
                EXPECT_TRUE (w[window - 1].save());
            } };
}

Step fileBecomes (const juce::String& text)
{
    return { "another program writes " + text, [text] (AppSettings (&)[2]) { ASSERT_TRUE (AppSettings::file().replaceWithText (text)); } };
}

// Each save writes this window's own edits over what the file holds at that moment: another
// window's edits made since are kept, and only a file that cannot be read is ever kept aside.
TEST (AppSettings, TwoWindowsKeepEachOthersEdits)
{
    const auto studio = &AppSettings::studioName;
    const auto engineer = &AppSettings::engineerName;
    const auto logo = &AppSettings::logoPath;
    const juce::String full = R"({"studio_name": "Harbour Room", "engineer_name": "Eve", "logo_path": "/art/h.png"})";

    struct Case
    {
        std::string name;
        juce::String fileAtStart; ///< empty: no file
        std::vector<Step> steps;
        Texts expected;
        int keptAside;
    };

    const Case cases[] = {
        { "window 2 sets the engineer after window 1 set the studio",
          {},
          { start (1), start (2), edit (1, studio, "Lighthouse"), edit (2, engineer, "Ann") },
          { "Lighthouse", "Ann", "" },
          0 },
        { "each window edits another field of a full file",
          full,
          { start (1), start (2), edit (1, studio, "Lighthouse"), edit (2, engineer, "Ann"), edit (1, logo, "/art/l.png") },
          { "Lighthouse", "Ann", "/art/l.png" },
          0 },
        { "a field one window cleared stays cleared",
          full,
          { start (1), start (2), edit (2, engineer, ""), edit (1, studio, "Lighthouse") },
          { "Lighthouse", "", "/art/h.png" },
          0 },
        { "both edit one field: the later save wins",
          {},
          { start (1), start (2), edit (1, studio, "Lighthouse"), edit (2, studio, "Harbour") },
          { "Harbour", "", "" },
          0 },
        { "window 1 saves again after window 2, which started later",
          {},
          { start (1), edit (1, studio, "Lighthouse"), start (2), edit (2, engineer, "Ann"), edit (1, logo, "/art/l.png") },
          { "Lighthouse", "Ann", "/art/l.png" },
          0 },
        { "a hand edit between two saves of one window is kept",
          full,
          { start (1), edit (1, studio, "Lighthouse"), fileBecomes (R"({"studio_name": "Lighthouse", "engineer_name": "Zoe"})"),
            edit (1, logo, "/art/l.png") },
          { "Lighthouse", "Zoe", "/art/l.png" },
          0 },
        { "both start on a broken file: only that file is kept aside",
          brokenFile,
          { start (1), start (2), edit (1, studio, "Lighthouse"), edit (2, engineer, "Ann") },
          { "Lighthouse", "Ann", "" },
          1 },
        { "a file broken after the start is kept aside, not replaced",
          full,
          { start (1), fileBecomes (brokenFile), edit (1, studio, "Lighthouse") },
          { "Lighthouse", "Eve", "/art/h.png" },
          1 },
    };

    // Every field changed by one window that the other, open since before, never touches: the
    // other's next save (of the following field) keeps it. Both windows in either role.
    struct Field
    {
        const char* name;
        juce::String AppSettings::*setting;
        juce::String Texts::*text;
    };
    const Field fields[] = { { "studio", studio, &Texts::studio },
                             { "engineer", engineer, &Texts::engineer },
                             { "logo", logo, &Texts::logo } };
    std::vector<Case> all (std::begin (cases), std::end (cases));
    for (size_t f = 0; f < std::size (fields); ++f)
    {
        const auto& changed = fields[f];
        const auto& saved = fields[(f + 1) % std::size (fields)];
        for (const int first : { 1, 2 })
        {
            const int other = 3 - first;
            Texts expected { "Harbour Room", "Eve", "/art/h.png" };
            expected.*changed.text = "/changed/by-" + juce::String (first);
            expected.*saved.text = "/saved/by-" + juce::String (other);
            all.push_back ({ "only window " + std::to_string (first) + " changes the " + changed.name,
                             full,
                             { start (1), start (2), edit (first, changed.setting, expected.*changed.text),
                               edit (other, saved.setting, expected.*saved.text) },
                             expected,
                             0 });
        }
    }

    for (const auto& c : all)
    {
        SCOPED_TRACE (c.name);
        test::TempHome home;
        if (c.fileAtStart.isNotEmpty())
        {
            ASSERT_TRUE (AppSettings::file().replaceWithText (c.fileAtStart));
        }

        AppSettings windows[2];
        for (const auto& step : c.steps)
        {
            SCOPED_TRACE (step.what.toStdString());
            step.run (windows);
        }

        EXPECT_EQ (describeFile(), describe (c.expected));
        const auto aside = keptAsideFiles();
        ASSERT_EQ (aside.size(), c.keptAside);
        if (c.keptAside == 1)
        {
            EXPECT_EQ (aside[0].loadFileAsString(), brokenFile) << "the broken file, whole";
        }

        // The window that saved last holds what the file holds, and nothing is left to keep aside.
        for (const auto& w : windows)
        {
            EXPECT_FALSE (w.keepAsideBeforeSave);
            EXPECT_TRUE (w.statusWarning().isEmpty()) << w.statusWarning();
        }
        EXPECT_EQ (describeRecord (AppSettings::load()), describe (c.expected));
    }
}

// The read, merge and replace of a save is one step for every other window. A save that finds
// the lock held never waits for it (the message thread saves): it does nothing and says the lock
// was held; tried again once the holder is done, it merges into what the holder wrote. A read
// never waits either.
TEST (AppSettings, ASaveThatMeetsAnotherWindowsLockLeavesTheFileAndMergesWhenTriedAgain)
{
    test::TempHome home;
    ASSERT_TRUE (AppSettings::file().replaceWithText (R"({"studio_name": "", "engineer_name": "Eve", "logo_path": ""})"));
    auto window1 = AppSettings::load();
    window1.studioName = "Lighthouse";

    auto window2 = FileLock::tryTake (programFolder(), FileLock::Target::folder);
    ASSERT_TRUE (window2.isHeld()) << "window 2 holds the lock while it saves";
    EXPECT_EQ (AppSettings::load().engineerName, "Eve") << "a read goes on while the lock is held";

    EXPECT_FALSE (window1.save());
    EXPECT_TRUE (window1.lastSaveMetLock);
    EXPECT_EQ (describeFile(), describe ({ "", "Eve", "" })) << "nothing written under another's lock";
    EXPECT_EQ (window1.studioName, "Lighthouse") << "the record keeps its edit for the next try";

    EXPECT_TRUE (AppSettings::file().replaceWithText (R"({"studio_name": "", "engineer_name": "Ann", "logo_path": ""})"));
    window2.release();

    EXPECT_TRUE (window1.save());
    EXPECT_FALSE (window1.lastSaveMetLock);
    EXPECT_EQ (describeFile(), describe ({ "Lighthouse", "Ann", "" }));
    EXPECT_EQ (window1.engineerName, "Ann") << "the record holds what it wrote";
}

// An open window takes in what another one saved, except its own edits not yet saved.
TEST (AppSettings, ReloadTakesInAnotherWindowsSaveAndKeepsOwnEdits)
{
    const juce::String full = R"({"studio_name": "Harbour Room", "engineer_name": "Eve", "logo_path": "/art/h.png"})";

    struct Case
    {
        const char* name;
        juce::String fileAtStart;                           ///< empty: no file
        std::function<void (AppSettings& window1)> between; ///< what happens after window 1 started
        bool changed;                                       ///< what reload() returns
        Texts expected;                                     ///< window 1's texts after reload()
        juce::String problem;                               ///< window 1's readProblem after reload()
    };

    const Case cases[] = {
        { "nothing happened", full, [] (AppSettings&) {}, false, { "Harbour Room", "Eve", "/art/h.png" }, {} },
        { "window 2 saved the studio",
          full,
          [] (AppSettings&) {
              auto window2 = AppSettings::load();
              window2.studioName = "Lighthouse";
              EXPECT_TRUE (window2.save());
          },
          true,
          { "Lighthouse", "Eve", "/art/h.png" },
          {} },
        { "window 1's own edit not yet saved stays",
          full,
          [] (AppSettings& window1) {
              window1.engineerName = "Ann";
              auto window2 = AppSettings::load();
              window2.studioName = "Lighthouse";
              window2.engineerName = "Zoe";
              EXPECT_TRUE (window2.save());
          },
          true,
          { "Lighthouse", "Ann", "/art/h.png" },
          {} },
        { "the file was removed", full, [] (AppSettings&) { EXPECT_TRUE (AppSettings::file().deleteFile()); }, false, { "Harbour Room", "Eve", "/art/h.png" }, {} },
        { "the file was broken", full, [] (AppSettings&) { EXPECT_TRUE (AppSettings::file().replaceWithText (brokenFile)); }, false, { "Harbour Room", "Eve", "/art/h.png" }, "not valid JSON: " },
        { "window 2 kept the broken file aside and wrote a new one",
          brokenFile,
          [] (AppSettings&) {
              auto window2 = AppSettings::load();
              window2.studioName = "Lighthouse";
              EXPECT_TRUE (window2.save());
          },
          true,
          { "Lighthouse", "", "" },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempHome home;
        if (c.fileAtStart.isNotEmpty())
        {
            ASSERT_TRUE (AppSettings::file().replaceWithText (c.fileAtStart));
        }
        auto window1 = AppSettings::load();
        // File times here may have a coarse resolution: the changes below must not depend on them.
        c.between (window1);

        EXPECT_EQ (window1.reload(), c.changed);
        EXPECT_EQ (describeRecord (window1), describe (c.expected));
        EXPECT_TRUE (window1.readProblem.startsWith (c.problem)) << window1.readProblem;
        EXPECT_EQ (window1.readProblem.isEmpty(), c.problem.isEmpty()) << window1.readProblem;
        EXPECT_EQ (window1.keepAsideBeforeSave, c.problem.isNotEmpty());
        EXPECT_FALSE (window1.reload()) << "nothing changed since";

        // Its next save writes its own edits over what the file holds; a broken file is kept aside.
        window1.logoPath = "/art/l.png";
        ASSERT_TRUE (window1.save());
        EXPECT_EQ (describeFile(), describe ({ c.expected.studio, c.expected.engineer, "/art/l.png" }));
    }
}

} // namespace
} // namespace kst::ui
