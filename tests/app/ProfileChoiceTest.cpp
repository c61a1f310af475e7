// The profile choice without a window: the default at loading, the box's later choice, a
// session's profile chosen by id or stood in for, and the profile files left out named.

#include "app/ProfileChoice.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kst::ui
{
namespace
{

using Files = std::vector<std::pair<juce::String, juce::String>>;

/** A folder of profile files written from (name, text) pairs. */
juce::File writeFolder (const test::TempDir& dir, const juce::String& name, const Files& files)
{
    const auto folder = dir.file (name);
    EXPECT_TRUE (folder.createDirectory());
    for (const auto& [fileName, text] : files)
        EXPECT_TRUE (folder.getChildFile (fileName).replaceWithText (text));
    return folder;
}

juce::String profile (const char* id, const char* name)
{
    return juce::String (R"({"name": ")") + name + R"(", "id": ")" + id + R"(", "rules": {"lufs_i": {"max": -9}}})";
}

/** A choice on its own box, with every callback written down in order. */
struct Probe
{
    Probe()
    {
        choice.onChosen = [this] (const SpecProfile& p) { events.add ("chosen " + p.id); };
        choice.onStatus = [this] (const juce::String& text) { events.add ("status " + text); };
    }

    juce::StringArray boxTexts() const
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts;
    }

    juce::ComboBox box;
    ProfileChoice choice { box };
    juce::StringArray events;
};

/** The note that a session's profile is stood in for, as withProfileNotes appends it. */
juce::String standIn (const char* id, const char* by)
{
    return juce::String ("  |  Session profile \"") + id + "\" is not loaded - " + by;
}

TEST (ProfileChoice, LoadingChoosesDigitalDeliveryElseTheFirst)
{
    struct Case
    {
        const char* name;
        Files files;
        juce::StringArray boxTexts;
        int selectedId;
        juce::StringArray events;
    };

    const std::vector<Case> cases = {
        { "digital-delivery is chosen wherever it stands",
          { { "1-a.json", "{\"name\": \"A\", \"id\": \"a\", \"rules\": {}}" },
            { "2-dd.json", "{\"name\": \"DD\", \"id\": \"digital-delivery\", \"rules\": {}}" },
            { "3-c.json", "{\"name\": \"C\", \"id\": \"c\", \"rules\": {}}" } },
          { "A", "DD", "C" },
          2,
          { "chosen digital-delivery" } },
        { "without it the first in name order",
          { { "10-y.json", "{\"name\": \"Y\", \"id\": \"y\", \"rules\": {}}" },
            { "2-x.json", "{\"name\": \"X\", \"id\": \"x\", \"rules\": {}}" } },
          { "X", "Y" },
          1,
          { "chosen x" } },
        { "the platform and vinyl tables are no profiles",
          { { "platforms.json", R"({"platforms": [{"name": "Spotify", "reference_lufs": -14}]})" },
            { "vinyl.json", R"({"side_capacity_sec": 1320})" },
            { "z.json", "{\"name\": \"Z\", \"id\": \"z\", \"rules\": {}}" } },
          { "Z" },
          1,
          { "chosen z" } },
        { "an empty folder chooses nothing", {}, {}, 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        Probe p;
        p.choice.loadProfilesFrom (writeFolder (dir, "profiles", c.files));

        EXPECT_EQ (p.boxTexts(), c.boxTexts);
        EXPECT_EQ (p.box.getSelectedId(), c.selectedId);
        EXPECT_EQ (static_cast<int> (p.choice.getProfiles().size()), c.boxTexts.size());
        EXPECT_EQ (p.events, c.events);
        EXPECT_EQ (p.choice.withProfileNotes ("x"), "x");
    }
}

// The box is the engineer's: each change with a notification hands its profile on; a box
// without a selection hands on nothing. A later empty folder empties the box but leaves the
// session rated, and saved, with the profile it had. A click on the box leaves the keyboard
// focus where it was, so the digit keys still reach the window.
TEST (ProfileChoice, TheBoxHandsOnWhatIsPickedInIt)
{
    test::TempDir dir;
    Probe p;
    EXPECT_FALSE (p.box.getWantsKeyboardFocus());
    EXPECT_FALSE (p.box.getMouseClickGrabsKeyboardFocus());
    p.choice.loadProfilesFrom (writeFolder (dir, "profiles", { { "a.json", profile ("digital-delivery", "A") }, { "b.json", profile ("b", "B") } }));
    ASSERT_EQ (p.events, juce::StringArray { "chosen digital-delivery" });

    p.box.setSelectedId (2, juce::sendNotificationSync);
    p.box.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (p.events, (juce::StringArray { "chosen digital-delivery", "chosen b" }));
    EXPECT_EQ (p.choice.sessionProfileId(), "b");

    p.choice.loadProfilesFrom (writeFolder (dir, "empty", {}));
    EXPECT_EQ (p.box.getNumItems(), 0);
    EXPECT_TRUE (p.choice.getProfiles().empty());
    EXPECT_EQ (p.events.size(), 2);
    EXPECT_EQ (p.choice.sessionProfileId(), "b");
}

TEST (ProfileChoice, ASessionsProfileIsChosenByIdOrStoodInFor)
{
    const Files named = { { "a.json", profile ("digital-delivery", "Strict") }, { "b.json", profile ("loose", "Loose") } };
    // A profile with rules and no name is listed; it is said by its id.
    const Files unnamed = { { "a.json", R"({"id": "digital-delivery", "rules": {"lufs_i": {"max": -9}}})" },
                            { "b.json", profile ("loose", "Loose") } };

    struct Case
    {
        const char* name;
        Files files;
        juce::String sessionId;
        juce::StringArray eventsAfterOpen; ///< after the default's "chosen" at loading, if any
        int selectedId;
        juce::String savedId;
        juce::String notes; ///< what withProfileNotes adds
    };

    const std::vector<Case> cases = {
        { "a loaded id is chosen", named, "loose", { "chosen loose" }, 2, "loose", {} },
        { "an unknown id: the default stands in", named, "gone", {}, 1, "gone", standIn ("gone", "rated with Strict instead") },
        { "the stand-in without a name is said by its id",
          unnamed,
          "gone",
          {},
          1,
          "gone",
          standIn ("gone", "rated with digital-delivery instead") },
        { "no profile loaded: nothing is rated", {}, "gone", {}, 0, "gone", standIn ("gone", "tracks are not rated") },
        { "a session without an id asks for none", named, "", {}, 1, "digital-delivery", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempDir dir;
        Probe p;
        p.choice.loadProfilesFrom (writeFolder (dir, "profiles", c.files));
        p.events.clear();

        p.choice.selectSessionProfile (c.sessionId);
        EXPECT_EQ (p.events, c.eventsAfterOpen);
        EXPECT_EQ (p.box.getSelectedId(), c.selectedId);
        EXPECT_EQ (p.choice.sessionProfileId(), c.savedId);
        EXPECT_EQ (p.choice.withProfileNotes ("Restored"), "Restored" + c.notes);

        if (p.box.getNumItems() < 2)
            continue;

        // The engineer picks a profile: it is the session's own from now on, and the stand-in
        // is no longer said.
        p.box.setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ (p.choice.sessionProfileId(), "loose");
        EXPECT_EQ (p.choice.withProfileNotes ("Restored"), "Restored");
    }
}

// A profile file left out is said once when loading, after the default is handed on (so the
// status line ends on it), and every later line carries it until a loading leaves none out.
TEST (ProfileChoice, ProfileFilesLeftOutAreNamedUntilTheNextLoading)
{
    test::TempDir dir;
    Probe p;
    const auto broken = writeFolder (dir, "broken", { { "a.json", "[1, 2]" }, { "b.json", profile ("b", "B") } });
    const juce::String note = "Profile skipped: a.json (not a JSON object)";

    p.choice.loadProfilesFrom (broken);
    EXPECT_EQ (p.events, (juce::StringArray { "chosen b", "status " + note }));
    EXPECT_EQ (p.choice.getSkippedNote(), note);
    EXPECT_EQ (p.choice.withProfileNotes ("Analyzing 1 file(s)"), "Analyzing 1 file(s)  |  " + note);
    EXPECT_EQ (p.choice.withProfileNotes (note), note); // a line that names them already

    // With a session's profile missing too, the stand-in comes first.
    p.choice.selectSessionProfile ("gone");
    EXPECT_EQ (p.choice.withProfileNotes ("Restored"), "Restored" + standIn ("gone", "rated with B instead") + "  |  " + note);

    p.events.clear();
    p.choice.loadProfilesFrom (writeFolder (dir, "clean", { { "b.json", profile ("b", "B") } }));
    EXPECT_EQ (p.events, juce::StringArray { "chosen b" });
    EXPECT_TRUE (p.choice.getSkippedNote().isEmpty());
    EXPECT_EQ (p.choice.withProfileNotes ("Restored"), "Restored");
}

// The box outlives the choice in the window: a change after the choice is gone reaches nothing.
TEST (ProfileChoice, TheBoxIsLetGoWithTheChoice)
{
    test::TempDir dir;
    juce::ComboBox box;
    int chosen = 0;
    {
        ProfileChoice choice (box);
        choice.onChosen = [&chosen] (const SpecProfile&) { ++chosen; };
        choice.loadProfilesFrom (writeFolder (dir, "profiles", { { "a.json", profile ("a", "A") }, { "b.json", profile ("b", "B") } }));
        ASSERT_EQ (chosen, 1);
    }
    EXPECT_FALSE (static_cast<bool> (box.onChange));
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (chosen, 1);
}

} // namespace
} // namespace kst::ui
