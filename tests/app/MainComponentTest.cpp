// The main component built with a temporary HOME, fixture records put straight into its
// session, and the message loop pumped where the component defers work.

#include "app/MainComponent.h"

#include "app/MainStatusText.h"
#include "store/HistoryStore.h"
#include "ui/Tokens.h"

#include "TempHome.h"
#include "UiTestUtils.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kst::ui
{
namespace
{

void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

const juce::String dash = juce::String::fromUTF8 ("  \xe2\x80\x94  ");
const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");

/** A profile folder: "strict" fails true peaks above -1 dBTP and warns above -9 LUFS; "loose"
    has a name and no rules; "cd" fails true peaks above -0.1. */
void writeProfiles (const juce::File& folder)
{
    folder.createDirectory();
    folder.getChildFile ("1-strict.json")
        .replaceWithText (
            R"({"name": "Strict", "id": "digital-delivery", "rules": {
              "true_peak_dbtp": {"max": -1.0},
              "lufs_i": {"warnAbove": -9.0, "max": -5.0}}})");
    folder.getChildFile ("2-loose.json").replaceWithText (R"({"name": "Loose", "id": "loose", "rules": {}})");
    folder.getChildFile ("10-cd.json")
        .replaceWithText (R"({"name": "CD", "id": "cd", "rules": {"true_peak_dbtp": {"max": -0.1}}})");
    folder.getChildFile ("platforms.json")
        .replaceWithText (R"({"platforms": [{"name": "Spotify", "reference_lufs": -14}]})");
}

TrackRecord makeRecord (const juce::String& path, double truePeak, double lufs, const juce::String& sha)
{
    TrackRecord r;
    r.file.path = path;
    r.file.sha256 = sha;
    r.file.container = "WAV";
    r.file.codec = "WAV file";
    r.file.sampleRate = 48000.0;
    r.file.bitDepthDeclared = 24;
    r.file.numChannels = 2;
    r.file.lengthSamples = 48000 * 200;
    r.file.durationSec = 200.0;
    r.set ("lufs_i", lufs, "LUFS");
    r.set ("true_peak_dbtp", truePeak, "dBTP");
    r.set ("sample_peak_dbfs", truePeak - 0.3, "dBFS");
    r.set ("lra_lu", 6.5, "LU");
    return r;
}

/** A tenth of a second of stereo silence at 48 kHz. */
void writeSilence (const juce::String& path)
{
    const juce::File file (path);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (test::writeWav (file, { std::vector<float> (4800), std::vector<float> (4800) }));
}

juce::String shaOf (int n)
{
    return juce::String::repeatedString (juce::String::toHexString (n).paddedLeft ('0', 2), 32);
}

/** Builds the component in its own HOME, with the fixture profiles loaded. */
struct Fixture
{
    explicit Fixture (bool breakHistory = false)
    {
        if (breakHistory)
        {
            // A file that is not an SQLite database: the history stays closed and is never written.
            const auto db = HistoryStore::defaultLocation();
            db.getParentDirectory().createDirectory();
            db.replaceWithText ("not a database");
        }

        writeProfiles (home.file ("profiles"));
        main = std::make_unique<MainComponent>();
        main->setBounds (0, 0, 1280, 860);
        main->loadProfilesFrom (home.file ("profiles"));
        pumpMessages();
    }

    /** clean.wav (passes), fail.wav (one failure, one warning), mix3.wav (passes), each with a
        short silent file behind it, so that selecting it loads it for playback. */
    void addThree()
    {
        for (auto name : { "clean.wav", "fail.wav", "mix3.wav" })
            writeSilence (path (name));
        main->addAnalysedRecords ({ makeRecord (path ("clean.wav"), -1.5, -14.0, shaOf (1)),
                                    makeRecord (path ("fail.wav"), -0.2, -8.0, shaOf (2)),
                                    makeRecord (path ("mix3.wav"), -2.0, -12.0, shaOf (3)) });
    }

    juce::String path (const juce::String& name) const { return home.file ("masters/" + name).getFullPathName(); }

    test::TempHome home;
    std::unique_ptr<MainComponent> main;
};

TEST (MainComponent, FreshStartShowsTheEmptyState)
{
    Fixture f;
    EXPECT_EQ (f.main->getStatusText(), "Drop audio files or a folder to begin");
    EXPECT_FALSE (f.main->getTable().isVisible());
    EXPECT_EQ (f.main->getSelectedRow(), -1);

    // Profiles are listed in natural file-name order; "Strict" is the digital-delivery default.
    auto& box = f.main->getProfileBox();
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (0), "Strict");
    EXPECT_EQ (box.getItemText (1), "Loose");
    EXPECT_EQ (box.getItemText (2), "CD");
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (f.main->getModel().profile.id, "digital-delivery");
}

TEST (MainComponent, SelectingATrackExplainsItsRating)
{
    Fixture f;
    f.addThree();
    ASSERT_TRUE (f.main->getTable().isVisible());

    struct Case
    {
        int row;
        juce::String expected;
    };

    const Case cases[] = {
        { 0, f.path ("clean.wav") },
        { 1, "fail.wav" + dash + "true_peak_dbtp -0.20 exceeds max -1.00" + dot + "lufs_i -8.00 above warn level -9.00" },
        { 2, f.path ("mix3.wav") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        f.main->selectRow (c.row);
        EXPECT_EQ (f.main->getSelectedRow(), c.row);
        EXPECT_EQ (f.main->getStatusText(), c.expected);
    }

    // Rows outside the session change nothing.
    for (int row : { -1, 3, 99 })
    {
        f.main->selectRow (row);
        EXPECT_EQ (f.main->getSelectedRow(), 2);
        EXPECT_EQ (f.main->getStatusText(), f.path ("mix3.wav"));
    }
}

TEST (MainComponent, ATrackThatCannotBePlayedSaysSo)
{
    Fixture f;
    f.addThree();

    // moved.wav was analysed and then moved away; cut.wav holds a third of the audio its header
    // declares (a damaged copy).
    test::WavSpec cutShort;
    cutShort.truncateBytes = 9600;
    ASSERT_TRUE (test::writeWav (juce::File (f.path ("cut.wav")), { std::vector<float> (4800), std::vector<float> (4800) }, cutShort));
    f.main->addAnalysedRecords ({ makeRecord (f.path ("moved.wav"), -0.2, -8.0, shaOf (4)),
                                  makeRecord (f.path ("cut.wav"), -2.0, -12.0, shaOf (5)) });

    const auto rowOf = [&f] (const juce::String& name) {
        const auto& tracks = f.main->getModel().tracks;
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].file.path == f.path (name))
                return static_cast<int> (i);
        return -1;
    };

    struct Case
    {
        const char* file;
        juce::String expected; ///< the start of the status line
    };

    const Case cases[] = {
        { "moved.wav", "Cannot play moved.wav: the file does not exist" },
        { "fail.wav", "fail.wav" + dash + "true_peak_dbtp -0.20 exceeds max -1.00" + dot + "lufs_i -8.00 above warn level -9.00" },
        { "cut.wav", "Cannot play cut.wav: could not decode frames 4799 to 4799: the audio data ends before the length its "
                     "header declares" },
        { "clean.wav", f.path ("clean.wav") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto row = rowOf (c.file);
        ASSERT_GE (row, 0);
        f.main->selectRow (row);
        EXPECT_EQ (f.main->getSelectedRow(), row);
        EXPECT_TRUE (f.main->getStatusText().startsWith (c.expected)) << f.main->getStatusText();
    }

    // The message stays with the track when another profile rates it.
    f.main->selectRow (rowOf ("moved.wav"));
    f.main->getProfileBox().setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (f.main->getModel().profile.id, "loose");
    EXPECT_EQ (f.main->getStatusText(), "Cannot play moved.wav: the file does not exist");
    EXPECT_TRUE (test::writePng (test::snapshot (*f.main), "main-window-cannot-play.png"));
}

TEST (MainComponent, VerdictIsStoredUnderTheAudiosDigest)
{
    Fixture f;
    f.addThree();

    f.main->setVerdictOn (2, Verdict::fix);
    EXPECT_EQ (f.main->getStatusText(), "mix3.wav verdict: FIX (saved - follows this audio)");
    EXPECT_EQ (f.main->getModel().tracks[2].verdict, Verdict::fix);

    {
        HistoryStore reader (HistoryStore::defaultLocation());
        TrackRecord stored;
        ASSERT_TRUE (reader.loadByHash (shaOf (3), stored));
        EXPECT_EQ (stored.verdict, Verdict::fix);
    }

    // A second verdict on the same audio updates the same row.
    f.main->selectRow (2);
    f.main->setVerdictOnSelected (Verdict::pass);
    EXPECT_EQ (f.main->getStatusText(), "mix3.wav verdict: PASS (saved - follows this audio)");
    {
        HistoryStore reader (HistoryStore::defaultLocation());
        TrackRecord stored;
        ASSERT_TRUE (reader.loadByHash (shaOf (3), stored));
        EXPECT_EQ (stored.verdict, Verdict::pass);
    }

    f.main->setVerdictOn (2, Verdict::unset);
    EXPECT_EQ (f.main->getStatusText(), "mix3.wav verdict: cleared");

    // No selection: nothing happens and the status stays.
    f.main->setVerdictOn (-1, Verdict::fail);
    f.main->setVerdictOn (3, Verdict::fail);
    EXPECT_EQ (f.main->getStatusText(), "mix3.wav verdict: cleared");
}

TEST (MainComponent, VerdictWithoutAHistoryIsKeptForTheSessionAndSaysSo)
{
    Fixture f (true);
    f.addThree();

    f.main->setVerdictOn (2, Verdict::fix);
    EXPECT_EQ (f.main->getModel().tracks[2].verdict, Verdict::fix);
    EXPECT_EQ (f.main->getStatusText(),
               "mix3.wav verdict: FIX (this session only - the analysis history could not store it)");
    EXPECT_EQ (HistoryStore::defaultLocation().loadFileAsString(), "not a database");

    // A fresh analysis of the same audio under the same path keeps the verdict the history
    // could not hold; different audio under that path starts without one.
    f.main->addAnalysedRecords ({ makeRecord (f.path ("mix3.wav"), -2.0, -12.0, shaOf (3)) });
    EXPECT_EQ (f.main->getModel().tracks[2].verdict, Verdict::fix);
    f.main->addAnalysedRecords ({ makeRecord (f.path ("mix3.wav"), -2.0, -12.0, shaOf (9)) });
    EXPECT_EQ (f.main->getModel().tracks[2].verdict, Verdict::unset);
    EXPECT_EQ (f.main->getModel().tracks.size(), 3u);
}

TEST (MainComponent, RemovingEveryTrackReturnsToTheEmptyState)
{
    Fixture f;
    f.addThree();
    f.main->getTable().selectAllRows();
    pumpMessages();

    f.main->removeSelectedTracks();
    EXPECT_EQ (f.main->getStatusText(), "3 track(s) removed");
    EXPECT_TRUE (f.main->getModel().tracks.empty());
    EXPECT_FALSE (f.main->getTable().isVisible());
    EXPECT_EQ (f.main->getSelectedRow(), -1);
    EXPECT_EQ (f.main->getDropResultsFor().size(), 3);

    // The counters are gone: their area shows only the background.
    const auto image = test::snapshot (*f.main);
    const auto area = f.main->getCountsArea();
    int foreign = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test::channelDistance (image.getPixelAt (x, y), tokens::bg) > 8)
                ++foreign;
    EXPECT_EQ (foreign, 0);

    // Nothing selected: removing again does nothing.
    f.main->removeSelectedTracks();
    EXPECT_EQ (f.main->getStatusText(), "3 track(s) removed");
}

TEST (MainComponent, ReorderMovesTheSelectionWithItsTrackAndRefusesABadList)
{
    Fixture f;
    f.addThree();
    f.main->selectRow (1);
    const auto status = f.main->getStatusText();

    for (const auto& bad : std::vector<std::vector<int>> { { 0, 0, 2 }, { 0, 1 }, { 2, 1, 0, 3 }, { 0, 1, 5 } })
    {
        SCOPED_TRACE (::testing::PrintToString (bad));
        f.main->reorderTracks (bad);
        EXPECT_EQ (f.main->getSelectedRow(), 1);
        EXPECT_EQ (f.main->getModel().tracks[1].file.path, f.path ("fail.wav"));
        EXPECT_EQ (f.main->getStatusText(), status);
    }

    // fail.wav (row 1) moves to the end.
    f.main->reorderTracks ({ 0, 2, 1 });
    EXPECT_EQ (f.main->getSelectedRow(), 2);
    EXPECT_EQ (f.main->getModel().tracks[2].file.path, f.path ("fail.wav"));
    EXPECT_EQ (f.main->getModel().statuses[2], Status::fail);
    EXPECT_EQ (f.main->getStatusText(), "Track order updated (manual order; sorting cleared)");
    EXPECT_EQ (f.main->getTable().selectedModelIndices(), std::vector<int> { 2 });
}

TEST (MainComponent, DigitKeysPickProfilesThatExist)
{
    Fixture f;
    f.addThree();
    ASSERT_EQ (f.main->getModel().statuses[1], Status::fail);

    EXPECT_FALSE (f.main->keyPressed (juce::KeyPress ('4')));
    pumpMessages();
    EXPECT_EQ (f.main->getModel().profile.id, "digital-delivery");

    // "2" is the second listed profile, "Loose": no rules, so every track is n/a.
    EXPECT_TRUE (f.main->keyPressed (juce::KeyPress ('2')));
    pumpMessages();
    EXPECT_EQ (f.main->getModel().profile.id, "loose");
    for (auto s : f.main->getModel().statuses)
        EXPECT_EQ (s, Status::none);

    EXPECT_TRUE (f.main->keyPressed (juce::KeyPress ('3')));
    pumpMessages();
    EXPECT_EQ (f.main->getModel().profile.id, "cd");
    // CD allows true peaks up to -0.1 dBTP: fail.wav (-0.2) now passes.
    EXPECT_EQ (f.main->getModel().statuses[1], Status::pass);
}

TEST (MainComponent, NoProfilesLeaveTheBoxEmptyAndTracksUnrated)
{
    Fixture f;
    test::TempDir empty;
    f.main->loadProfilesFrom (empty.getRoot());
    EXPECT_EQ (f.main->getProfileBox().getNumItems(), 0);
    EXPECT_FALSE (f.main->keyPressed (juce::KeyPress ('1')));
}

TEST (MainComponent, MenuCommandsWithoutSelectionDoNothing)
{
    Fixture f;
    f.addThree();
    const auto before = f.main->getStatusText();
    f.main->runCommand (102);
    f.main->runCommand (103);
    f.main->runCommand (999);
    EXPECT_EQ (f.main->getStatusText(), before);

    f.main->runCommand (403);
    EXPECT_EQ (f.main->getStatusText(), "Update check is not available on this platform");
}

TEST (MainComponent, Screenshots)
{
    {
        Fixture f;
        // The drop hint under the wordmark: dim while nothing is dragged, in the warn colour over
        // a drag.
        const auto hint = juce::Rectangle<int> (0, 860 / 2 + 52, 1280, 20);
        const auto empty = test::snapshot (*f.main);
        EXPECT_TRUE (test::writePng (empty, "main-window-empty.png"));
        EXPECT_EQ (test::pixelsNear (empty, hint, tokens::warn, 40), 0);
        EXPECT_GT (test::pixelsNear (empty, hint, tokens::textDim, 40), 50);

        f.main->setDragFeedback (true, 2);
        const auto drag = test::snapshot (*f.main);
        EXPECT_TRUE (test::writePng (drag, "main-window-drag.png"));
        EXPECT_GT (test::pixelsNear (drag, hint, tokens::warn, 40), 50);
    }

    Fixture f;
    const char* names[] = { "01 Opening.wav", "02 Night Drive (Radio Edit).wav",
                            "03 Glass.wav", "04 Interlude.wav",
                            "05 Hold On.wav", "06 Long Closing Track With A Very Long Title.wav" };
    const double peaks[] = { -1.2, -0.3, -1.6, -3.0, -1.1, -0.9 };
    const double loudness[] = { -10.5, -8.2, -11.0, -16.0, -9.5, -9.9 };
    std::vector<TrackRecord> records;
    for (int i = 0; i < 6; ++i)
    {
        writeSilence (f.path (names[i]));
        records.push_back (makeRecord (f.path (names[i]), peaks[i], loudness[i], shaOf (i + 10)));
    }
    f.main->addAnalysedRecords (records);
    f.main->getTable().selectModelRow (1);
    f.main->selectRow (1);
    const auto image = test::snapshot (*f.main);
    EXPECT_TRUE (test::writePng (image, "main-window-six-tracks.png"));

    // The selected second row is filled with the selection colour, its neighbours are not.
    auto& list = f.main->getTable().getListBox();
    for (int row = 0; row < 3; ++row)
    {
        SCOPED_TRACE (row);
        const auto area = f.main->getLocalArea (&list, list.getRowPosition (row, true));
        const auto pixel = image.getPixelAt (area.getX() + 300, area.getY() + 3);
        EXPECT_EQ (test::channelDistance (pixel, tokens::selection) <= 1, row == 1) << pixel.toDisplayString (true);
    }
}

} // namespace
} // namespace kst::ui

namespace kst::ui
{
namespace
{

TEST (MainComponent, ReportExportNeedsTracksAndReportsAFailedDestination)
{
    Fixture f;
    f.main->exportReport();
    EXPECT_EQ (f.main->getStatusText(), "Nothing to report yet");

    f.addThree();
    // A destination inside a regular file cannot be written: the export fails once, says so,
    // and leaves nothing behind.
    const auto blocker = f.home.file ("blocker");
    blocker.replaceWithText ("not a folder");
    int calls = 0;
    bool written = true;
    f.main->exportReportTo (blocker.getChildFile ("report.pdf"),
                            [&] (bool ok) {
                                ++calls;
                                written = ok;
                            });
    for (int i = 0; i < 600 && calls == 0; ++i)
    {
        pumpMessages();
        juce::Thread::sleep (50);
    }
    pumpMessages();
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (written);
    EXPECT_EQ (f.main->getStatusText(),
               juce::String::fromUTF8 ("PDF export FAILED \xe2\x80\x94 check the destination is writable"));
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
}

} // namespace
} // namespace kst::ui
