// The profile choice through the main component: the meter strip follows every change, a
// duplicated id resolves to the same profile at a fresh start and in a restored session, and
// every profile file left out is named in the status line.

#include "app/MainComponent.h"

#include "model/SessionFile.h"
#include "ui/Tokens.h"

#include "MessagePump.h"
#include "TempHome.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace kst::ui
{
namespace
{

// Builds an analysed record for a loud master measured at -8 LUFS integrated, +2.0 dBTP true peak
// and 0.0 dBFS sample peak, 48 kHz stereo, 180 s. No audio file is written here, so a test that
// needs the track to load for playback writes the WAV itself.
TrackRecord hotMaster (const juce::String& path)
{
    TrackRecord r;
    r.file.path = path;
    // repeatedString ("ab", 32) yields a 64-character text.
    r.file.sha256 = juce::String::repeatedString ("ab", 32);
    r.file.sampleRate = 48000.0;
    r.file.numChannels = 2;
    r.file.durationSec = 180.0;
    r.set ("lufs_i", -8.0, "LUFS");
    r.set ("true_peak_dbtp", 2.0, "dBTP");
    r.set ("sample_peak_dbfs", 0.0, "dBFS");
    return r;
}

// Collects a combo box's item texts in display order, so one comparison checks both the list of
// kept profiles and its length.
juce::StringArray boxTexts (juce::ComboBox& box)
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));
    return texts;
}

// Two profiles are loaded, one with no rules and one with a true-peak max of -1.0 and a
// sample-peak max of -0.5 at warn severity. The test switches between them first through the box
// and then through a digit key, and after each switch the meter strip's reference must carry the
// ceilings of the profile now chosen.
TEST (MainComponentProfiles, EveryProfileChangeGivesTheMetersTheNewCeilings)
{
    test::TempHome home;
    const auto folder = home.file ("profiles");
    ASSERT_TRUE (folder.createDirectory());
    // The numeric prefixes fix the load order, and the assertion after loading expects the first
    // file's profile, Loose, to be the one in use.
    folder.getChildFile ("1-loose.json").replaceWithText (R"({"name": "Loose", "id": "loose", "rules": {}})");
    folder.getChildFile ("2-strict.json")
        .replaceWithText (R"({"name": "Strict", "id": "strict", "rules": {
            "true_peak_dbtp": {"max": -1.0},
            "sample_peak_dbfs": {"max": -0.5, "severity": "warn"}}})");

    MainComponent main (AuditionEngine::Output::none);
    main.setBounds (0, 0, 1280, 860);
    main.loadProfilesFrom (folder);
    // Pending messages are drained after loadProfilesFrom before any assertion, as every test here
    // does except the last one, which reads the status line at once.
    test::dispatchPendingMessages();
    ASSERT_EQ (main.getModel().profile.id, "loose");

    main.addAnalysedRecords ({ hotMaster (home.file ("masters/hot.wav").getFullPathName()) });
    // The row is selected both in the table and on the component, and getSelectedRow then confirms
    // the component sees row 0.
    main.getTable().selectModelRow (0);
    main.selectRow (0);
    ASSERT_EQ (main.getSelectedRow(), 0);
    // Under Loose the reference still carries the measured +2.0 dBTP, but no true-peak ceiling is
    // enabled because the profile has no rules.
    ASSERT_DOUBLE_EQ (main.getMeterStrip().getReference().truePeak, 2.0);
    ASSERT_FALSE (main.getMeterStrip().getReference().tpCeiling.enabled);

    // Pairs a label with a way of choosing profile n, so the same checks run once through the
    // combo box and once through a keypress.
    struct Way
    {
        const char* name;
        std::function<void (MainComponent&, int)> pick;
    };

    const Way ways[] = {
        { "profile box", [] (MainComponent& m, int n) { m.getProfileBox().setSelectedId (n, juce::sendNotificationSync); } },
        { "digit key",
          [] (MainComponent& m, int n) {
              // '0' + n gives the digit key for profile n; for example, n = 2 gives '2'.
              // keyPressed must report the key as handled.
              EXPECT_TRUE (m.keyPressed (juce::KeyPress ('0' + n)));
              test::dispatchPendingMessages();
          } },
    };

    for (const auto& way : ways)
    {
        // SCOPED_TRACE tags each failure with the way used, since both ways share one component
        // and one set of checks.
        SCOPED_TRACE (way.name);

        way.pick (main, 2);
        ASSERT_EQ (main.getModel().profile.id, "strict");
        const auto strict = main.getMeterStrip().getReference();
        EXPECT_DOUBLE_EQ (strict.truePeak, 2.0);
        EXPECT_TRUE (strict.tpCeiling.enabled);
        EXPECT_DOUBLE_EQ (strict.tpCeiling.limit, -1.0);
        // The true-peak rule names no severity, so its ceiling is not warn; the sample-peak rule's
        // "severity": "warn" sets warnSeverity for peakCeiling.
        EXPECT_FALSE (strict.tpCeiling.warnSeverity);
        EXPECT_TRUE (strict.peakCeiling.enabled);
        EXPECT_DOUBLE_EQ (strict.peakCeiling.limit, -0.5);
        EXPECT_TRUE (strict.peakCeiling.warnSeverity);
        // The +2.00 dBTP value is drawn in the fail colour under the new ceiling.
        EXPECT_EQ (MeterStrip::valueColour (strict.truePeak, strict.tpCeiling), tokens::fail);

        // Going back to Loose must clear both ceilings, not just replace them, and the +2.00 value
        // returns to the plain text colour.
        way.pick (main, 1);
        ASSERT_EQ (main.getModel().profile.id, "loose");
        const auto loose = main.getMeterStrip().getReference();
        EXPECT_FALSE (loose.tpCeiling.enabled);
        EXPECT_FALSE (loose.peakCeiling.enabled);
        EXPECT_EQ (MeterStrip::valueColour (loose.truePeak, loose.tpCeiling), tokens::text);
    }
}

// Two files share the id "digital-delivery", and the test checks that loading keeps the first by
// natural file order and that a session restored by id selects that same kept profile.
TEST (MainComponentProfiles, ADuplicatedIdPicksTheSameProfileAtStartAndOnRestore)
{
    test::TempHome home;
    const auto folder = home.file ("profiles");
    ASSERT_TRUE (folder.createDirectory());
    // Natural order: "2-first" before "10-second" although "1" < "2" as plain text.
    folder.getChildFile ("2-first.json")
        .replaceWithText (R"({"name": "First DD", "id": "digital-delivery", "rules": {"true_peak_dbtp": {"max": -1.0}}})");
    // Loose sits between the two duplicates in natural order, so once the second duplicate is
    // dropped the box holds First DD at id 1 and Loose at id 2.
    folder.getChildFile ("5-loose.json").replaceWithText (R"({"name": "Loose", "id": "loose", "rules": {}})");
    folder.getChildFile ("10-second.json")
        .replaceWithText (R"({"name": "Second DD", "id": "digital-delivery", "rules": {"true_peak_dbtp": {"max": -3.0}}})");

    MainComponent main (AuditionEngine::Output::none);
    main.loadProfilesFrom (folder);
    test::dispatchPendingMessages();

    // Fresh start: the first file keeps the id; the other is left out and named.
    EXPECT_EQ (main.getModel().profile.name, "First DD");
    // Only the kept profiles appear in the box, in load order; the dropped file's "Second DD" is
    // absent.
    EXPECT_EQ (boxTexts (main.getProfileBox()), (juce::StringArray { "First DD", "Loose" }));
    EXPECT_EQ (main.getStatusText(),
               "Profile skipped: 10-second.json (id \"digital-delivery\" already used by 2-first.json)");

    // A restored session selects by id: the same profile.
    main.getProfileBox().setSelectedId (2, juce::sendNotificationSync);
    // The selection is moved to Loose first, so the restore has to change it back for the later
    // checks to pass.
    ASSERT_EQ (main.getModel().profile.id, "loose");
    // The session carries only a profile id; openSessionFrom must map that id to the profile kept
    // at load, which is box id 1.
    SessionFile session;
    session.profile = "digital-delivery";
    const auto file = home.file ("album.kestsession");
    ASSERT_TRUE (file.replaceWithText (session.toJson()));
    main.openSessionFrom (file);
    EXPECT_EQ (main.getModel().profile.name, "First DD");
    EXPECT_EQ (main.getProfileBox().getSelectedId(), 1);
}

// The status line shows the selected track's reasons under the current profile. Each profile
// change rebuilds them: a fail under a true-peak max, no reasons (just the path) under no rules,
// and a warn under a loudness warn level.
TEST (MainComponentProfiles, TheSelectedTracksReasonsFollowTheProfile)
{
    test::TempHome home;
    const auto folder = home.file ("profiles");
    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile ("1-strict.json")
        .replaceWithText (R"({"name": "Strict", "id": "digital-delivery", "rules": {"true_peak_dbtp": {"max": -1.0}}})");
    folder.getChildFile ("2-loose.json").replaceWithText (R"({"name": "Loose", "id": "loose", "rules": {}})");
    folder.getChildFile ("3-loud.json")
        .replaceWithText (R"({"name": "Loud", "id": "loud", "rules": {"lufs_i": {"warnAbove": -9.0}}})");

    MainComponent main (AuditionEngine::Output::none);
    main.setBounds (0, 0, 1280, 860);
    main.loadProfilesFrom (folder);
    test::dispatchPendingMessages();

    // The master's file exists, so selecting it loads it for playback.
    const auto file = home.file ("masters/hot.wav");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // Two channels of 4800 zero samples make a real, short file at the record's path, so that
    // selecting the row can load it.
    ASSERT_TRUE (test::writeWav (file, { std::vector<float> (4800), std::vector<float> (4800) }));
    main.addAnalysedRecords ({ hotMaster (file.getFullPathName()) });
    main.getTable().selectModelRow (0);
    main.selectRow (0);

    // Separator the status line puts between the file name and its reasons.
    const auto dash = juce::String::fromUTF8 ("  \xe2\x80\x94  ");
    // Strict's max of -1.0 against the measured 2.0 gives this fail reason, with both values
    // printed to two decimals.
    EXPECT_EQ (main.getStatusText(), "hot.wav" + dash + "true_peak_dbtp 2.00 exceeds max -1.00");

    // The profile box and a digit key: the reasons are built anew for the profile chosen.
    main.getProfileBox().setSelectedId (2, juce::sendNotificationSync);
    // Loose has no rules, so no reason is produced and the line shows the track's full path.
    EXPECT_EQ (main.getStatusText(), file.getFullPathName());

    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('3')));
    test::dispatchPendingMessages();
    ASSERT_EQ (main.getModel().profile.id, "loud");
    // Loud's warnAbove of -9.0 is passed by the measured -8.0, so the reason is a warning rather
    // than a fail.
    EXPECT_EQ (main.getStatusText(), "hot.wav" + dash + "lufs_i -8.00 above warn level -9.00");

    // Without a selected track a profile change leaves the status line alone.
    main.removeSelectedTracks();
    // The status is captured after removal, so the check compares only what the profile change
    // does.
    const auto removed = main.getStatusText();
    main.getProfileBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (main.getStatusText(), removed);
}

// For each set of profile files, the test checks the status line after loading and the profile id
// the model ends up with once the unusable files are left out.
TEST (MainComponentProfiles, SkippedProfileFilesAreNamedInTheStatusLine)
{
    // Separator between entries when more than one file is skipped; a single skip uses the
    // "Profile skipped:" form instead of a count.
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");

    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;
        juce::String expectedStatus;
        juce::String expectedProfile;
    };

    // Each case lists its files, the exact status line expected, and the id of the profile in use.
    // In the last case the files without a name and rules are not reported, so the line keeps its
    // start prompt.
    const std::vector<Case> cases = {
        { "a broken default profile",
          { { "digital-delivery.json", R"({"name": "Digital Delivery", "id": "digital-delivery", "rules": {)" },
            { "streaming.json", R"({"name": "Streaming", "id": "streaming", "rules": {"lufs_i": {"max": -9}}})" } },
          "Profile skipped: digital-delivery.json (not valid JSON: the text ends inside an object (line 1, column 66))",
          "streaming" },
        { "a limit that is not a number",
          { { "a.json", R"({"name": "A", "id": "digital-delivery", "rules": {"true_peak_dbtp": {"max": "NaN"}}})" },
            { "b.json", R"({"name": "B", "id": "b", "rules": {"true_peak_dbtp": {"max": -1}}})" } },
          "Profile skipped: a.json (true_peak_dbtp max is not a number)",
          "b" },
        { "two files left out",
          { { "a.json", "[1, 2]" },
            { "b.json", R"({"name": "B", "id": "b", "rules": {}})" },
            { "c.json", R"({"description": "no name, no rules"})" } },
          "2 profiles skipped: a.json (not a JSON object)" + dot + "c.json (no name and no rules)",
          "b" },
        { "a rule given twice, a misspelt limit key",
          { { "a.json", R"({"name": "A", "id": "digital-delivery", "rules": {"true_peak_dbtp": {"max": -1}, "true_peak_dbtp": {"warnAbove": -3}}})" },
            { "b.json", R"({"name": "B", "id": "b", "rules": {"true_peak_dbtp": {"Max": -1}}})" },
            { "c.json", R"({"name": "C", "id": "c", "rules": {"true_peak_dbtp": {"max": -1}}})" } },
          R"(2 profiles skipped: a.json (key "true_peak_dbtp" appears twice (line 1, column 82)))" + dot
              + R"(b.json (true_peak_dbtp has an unknown key "Max"))",
          "c" },
        { "the shared tables are not reported",
          { { "platforms.json", R"({"platforms": [{"name": "Spotify", "reference_lufs": -14}]})" },
            { "vinyl.json", R"({"side_capacity_sec": 1320})" },
            { "b.json", R"({"name": "B", "id": "b", "rules": {}})" } },
          "Drop audio files or a folder to begin",
          "b" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own TempHome, so files from one case never reach the next.
        test::TempHome home;
        const auto folder = home.file ("profiles");
        ASSERT_TRUE (folder.createDirectory());
        for (const auto& [fileName, text] : c.files)
            ASSERT_TRUE (folder.getChildFile (fileName).replaceWithText (text));

        MainComponent main (AuditionEngine::Output::none);
        main.loadProfilesFrom (folder);
        test::dispatchPendingMessages();
        EXPECT_EQ (main.getStatusText(), c.expectedStatus);
        EXPECT_EQ (main.getModel().profile.id, c.expectedProfile);
    }
}

// A returning user whose default profile file broke: the start names the skipped file, and the
// lines that follow it (the restore or the intake, the progress, the summary) keep naming it,
// with the profile that stands in for the session's own. The session keeps asking for its own
// profile until the engineer picks one.
TEST (MainComponentProfiles, ABrokenSessionProfileIsSaidAndStoodInFor)
{
    test::TempHome home;
    const auto folder = home.file ("profiles");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("digital-delivery.json")
                     .replaceWithText (R"({"name": "Digital Delivery", "id": "digital-delivery", "rules": {)"));
    ASSERT_TRUE (folder.getChildFile ("loose.json")
                     .replaceWithText (R"({"name": "Loose", "id": "loose", "rules": {"true_peak_dbtp": {"max": 3.0}}})"));
    ASSERT_TRUE (folder.getChildFile ("streaming.json")
                     .replaceWithText (R"({"name": "Streaming", "id": "streaming", "rules": {"lufs_i": {"max": -9}}})"));
    const auto master = home.file ("masters/a.wav");
    ASSERT_TRUE (master.getParentDirectory().createDirectory());
    ASSERT_TRUE (test::writeWav (master, { std::vector<float> (9600, 0.1f), std::vector<float> (9600, 0.1f) }));

    const juce::String skipped =
        "Profile skipped: digital-delivery.json (not valid JSON: the text ends inside an object (line 1, column 66))";
    const juce::String standIn = "Session profile \"digital-delivery\" is not loaded - rated with Loose instead";
    // Reads the autosaved last-session file back and returns the profile it names; the parse flag
    // is not checked.
    const auto savedProfile = [] {
        bool ok = false;
        return SessionFile::fromJson (MainComponent::lastSessionFile().loadFileAsString(), ok).profile;
    };

    struct Case
    {
        const char* name;
        bool restore; ///< else the file is given on the command line
        juce::String firstLine;
        juce::String notes;
    };
    const Case cases[] = {
        { "the last session restored", true, "Restored last session - analyzing 1 file(s)", "  |  " + standIn + "  |  " + skipped },
        { "a file on the command line", false, "Analyzing 1 file(s)" + juce::String::fromUTF8 ("\xe2\x80\xa6"), "  |  " + skipped },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionFile session;
        session.profile = "digital-delivery";
        session.files.add (master.getFullPathName());
        // Both cases begin from a last session naming the broken profile and the one master.
        ASSERT_TRUE (MainComponent::lastSessionFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (MainComponent::lastSessionFile().replaceWithText (session.toJson()));

        MainComponent main (AuditionEngine::Output::none);
        main.loadProfilesFrom (folder);
        // Right after loading, before any restore or intake, the status line holds the skip
        // message alone.
        EXPECT_EQ (main.getStatusText(), skipped);
        if (c.restore)
            main.restoreLastSessionIfEmpty();
        else
            main.addFiles ({ master.getFullPathName() });
        EXPECT_EQ (main.getStatusText(), c.firstLine + c.notes);
        // Loose, the first profile that loaded, stands in for the missing one.
        EXPECT_EQ (main.getModel().profile.id, "loose");

        // Waits until no analysis is in flight; the assertion stops the case if that never
        // happens.
        ASSERT_TRUE (test::pumpEachUntil ([&main] { return main.getNumInFlight() == 0; }));
        test::dispatchPendingMessages();
        // The master's samples are 0.1, about -20 dBFS, well under Loose's 3.0 dBTP max, so it
        // passes. The notes stay appended to the summary line.
        EXPECT_EQ (main.getStatusText(), "Album clean - 1/1 pass at Loose. Ready to ship." + c.notes);
        EXPECT_EQ (savedProfile(), c.restore ? "digital-delivery" : "loose");

        if (! c.restore)
            continue;

        // The engineer picks a profile: it is the session's from now on.
        main.getProfileBox().setSelectedId (2, juce::sendNotificationSync);
        // With digital-delivery skipped, the box holds Loose at id 1 and Streaming at id 2.
        ASSERT_EQ (main.getModel().profile.id, "streaming");
        main.autosaveSession();
        EXPECT_EQ (savedProfile(), "streaming");
        EXPECT_FALSE (main.withProfileNotes ("x").contains ("Session profile"));
    }
}

} // namespace
} // namespace kst::ui
