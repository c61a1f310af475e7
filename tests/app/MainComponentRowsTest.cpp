// The views, the engine and the workers keep to live rows while the session changes under them:
// every action that adds, moves, removes or re-rates rows, in every state in which a row is
// shown, heard, encoded or compared, with the whole window painted after each step (under the
// address sanitizer a view that still reads a record the session let go stops the run there).

#include "app/MainComponent.h"

#include "analysis/analyzers/LoudnessAnalyzer.h"
#include "analysis/analyzers/OverviewAnalyzer.h"
#include "model/SessionFile.h"

#include "FakeConverter.h"
#include "MessagePump.h"
#include "Signals.h"
#include "TempHome.h"
#include "UiTestUtils.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kst::ui
{
namespace
{

constexpr double rate = 48000.0;
constexpr int blockFrames = 256;

enum class State
{
    selected, ///< a row selected, its waveform painted
    playing,  ///< the selected row playing
    compare,  ///< an A/B/C compare of the first three rows
    codec,    ///< a codec preview of the selected row still encoding
    nullTest  ///< a difference test of the selected row against a file dropped on it
};

enum class Action
{
    addOne,
    addFolderOf50,
    remove,
    reorderByDrag,
    sort,
    relink,
    openSession,
    changeProfile
};

juce::String stateName (State s)
{
    switch (s)
    {
    case State::selected:
        return "Selected";
    case State::playing:
        return "Playing";
    case State::compare:
        return "Compare";
    case State::codec:
        return "CodecPreview";
    case State::nullTest:
        return "NullTest";
    }
    return "Unknown";
}

juce::String actionName (Action a)
{
    switch (a)
    {
    case Action::addOne:
        return "AddOne";
    case Action::addFolderOf50:
        return "AddFolderOf50";
    case Action::remove:
        return "Remove";
    case Action::reorderByDrag:
        return "ReorderByDrag";
    case Action::sort:
        return "Sort";
    case Action::relink:
        return "Relink";
    case Action::openSession:
        return "OpenSession";
    case Action::changeProfile:
        return "ChangeProfile";
    }
    return "Unknown";
}

void PrintTo (State s, std::ostream* os)
{
    *os << stateName (s).toStdString();
}

/** Actions after which the track shown before is still the one shown. */
bool keepsShownTrack (Action a, State s)
{
    switch (a)
    {
    case Action::addOne:
    case Action::addFolderOf50:
    case Action::sort:
    case Action::relink:
    case Action::changeProfile:
        return true;
    case Action::reorderByDrag:
        return s != State::compare; // the compare is left; no row was selected by a click
    case Action::remove:
    case Action::openSession:
        return false;
    }
    return false;
}

void writeTone (const juce::File& file, double frequency, double seconds)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto tone = test::sine (frequency, rate, static_cast<size_t> (rate * seconds), -12.0);
    ASSERT_TRUE (test::writeWav (file, { tone, tone }, { test::WavEncoding::float32, rate }));
}

/** A window in its own HOME, without an audio device, analysing with the two analyzers whose
    results the inspector draws. Each action starts from the same session (openBase): four
    present files and one that is missing (it lies in another folder, for the relink), shown
    with the album view, in session order, with the base profile. */
struct RowsFixture
{
    RowsFixture()
    {
        const auto profiles = home.file ("profiles");
        profiles.createDirectory();
        profiles.getChildFile ("a-strict.json")
            .replaceWithText (R"({"name": "Strict", "id": "digital-delivery", "rules": {"lufs_i": {"max": -14.0}}})");
        profiles.getChildFile ("b-loose.json").replaceWithText (R"({"name": "Loose", "id": "loose", "rules": {}})");

        for (int i = 1; i <= 4; ++i)
            writeTone (master (i), 220.0 * i, 0.3);
        writeTone (home.file ("found/05.wav"), 1100.0, 0.3);
        writeTone (home.file ("dropped/other.wav"), 330.0, 0.3);
        writeTone (home.file ("one/06.wav"), 770.0, 0.2);
        for (int i = 0; i < 50; ++i)
            writeTone (home.file ("fifty/" + juce::String (i).paddedLeft ('0', 2) + ".wav"), 100.0 + i, 0.05);

        juce::StringArray paths;
        for (int i = 1; i <= 4; ++i)
            paths.add (master (i).getFullPathName());
        paths.add (master (5).getFullPathName()); // missing: it lies in "found"
        writeSession (home.file ("album.kestsession"), paths);

        main = std::make_unique<MainComponent> (AuditionEngine::Output::none);
        main->setBounds (0, 0, 1280, 860);
        main->loadProfilesFrom (profiles);
        main->getAudition().prepareToPlay (blockFrames, rate);
        main->getScheduler().setAnalyzerFactory ([] {
            return AnalyzerList { std::make_shared<OverviewAnalyzer>(), std::make_shared<LoudnessAnalyzer>() };
        });
        test::dispatchPendingMessages();
    }

    /** The base session, opened afresh: whatever the last action left is closed. */
    void openBase()
    {
        converter.close();
        main->showMainFileView();
        main->getTable().getHeader().setSortColumnId (0, true);
        main->openSessionFrom (home.file ("album.kestsession"));
        ASSERT_TRUE (settle());
        ASSERT_EQ (main->getModel().tracks.size(), 4u);
        ASSERT_EQ (main->getMissingFiles().size(), 1);
        ASSERT_EQ (main->getModel().profile.id, "digital-delivery");
        main->toggleAlbumView();
        paint();
    }

    ~RowsFixture()
    {
        converter.open();
        main.reset();
    }

    juce::File master (int i) const { return home.file ("masters/" + juce::String (i).paddedLeft ('0', 2) + ".wav"); }

    static void writeSession (const juce::File& file, const juce::StringArray& paths)
    {
        SessionFile session;
        session.profile = "digital-delivery";
        session.files = paths;
        ASSERT_TRUE (file.replaceWithText (session.toJson()));
    }

    void paint() { test::snapshot (*main); }

    /** Dispatches messages, painting after every step that delivered any, until `done` holds
        (at most 60 s). */
    template <typename Predicate>
    bool pumpPaintingUntil (Predicate done)
    {
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            if (juce::dispatchNextMessageOnSystemQueue (true))
                paint();
            else
                juce::Thread::sleep (5);
        }
        return true;
    }

    /** Until nothing is searched, relinked, analysed or compared any more. */
    bool settle()
    {
        return pumpPaintingUntil ([this] {
            return main->getNumInFlight() == 0 && ! main->isSearchingFolders() && ! main->isRelinking()
                   && ! main->getDiffPanel().isRunning();
        });
    }

    void selectRow (int row)
    {
        main->getTable().selectModelRow (row);
        main->selectRow (row);
    }

    void enter (State state)
    {
        auto& m = *main;
        switch (state)
        {
        case State::selected:
            selectRow (1);
            break;
        case State::playing:
            // No block is rendered: with none arriving, stopping does not wait for a fade-out.
            selectRow (1);
            m.getAudition().play();
            EXPECT_TRUE (m.getAudition().isPlaying());
            break;
        case State::compare:
            m.getTable().reselectModelRows ({ 0, 1, 2 });
            m.abPressed();
            EXPECT_EQ (m.getAbRows().size(), 3u);
            break;
        case State::codec:
            selectRow (1);
            m.runCodecPreview();
            EXPECT_TRUE (m.isCodecBusy());
            break;
        case State::nullTest:
        {
            selectRow (1);
            auto& list = m.getTable().getListBox();
            const auto onRow = m.getLocalPoint (&list, list.getRowPosition (1, true).getCentre());
            m.filesDropped ({ home.file ("dropped/other.wav").getFullPathName() }, onRow.x, onRow.y);
            EXPECT_TRUE (m.isDiffPanelShown());
            break;
        }
        }
        ASSERT_NE (m.getInspector().getTrack(), nullptr);
    }

    void act (Action action)
    {
        auto& m = *main;
        auto& table = m.getTable();
        switch (action)
        {
        case Action::addOne:
            m.addFiles ({ home.file ("one/06.wav").getFullPathName() });
            break;
        case Action::addFolderOf50:
            m.addFiles ({ home.file ("fifty").getFullPathName() });
            break;
        case Action::remove:
            m.removeSelectedTracks();
            break;
        case Action::reorderByDrag:
        {
            // The first selected row is dragged into the gap below the last row.
            auto& list = table.getListBox();
            const auto description = table.getDragSourceDescription (list.getSelectedRows());
            const auto last = list.getRowPosition (list.getNumRows() - 1, true);
            const auto at = table.getLocalPoint (&list, juce::Point<int> (last.getCentreX(), last.getBottom() - 2));
            table.itemDropped ({ description, nullptr, at });
            break;
        }
        case Action::sort:
            table.getHeader().setSortColumnId (SessionTable::colFilename, false);
            break;
        case Action::relink:
            m.relinkMissingFrom (home.file ("found"));
            break;
        case Action::openSession:
            writeSession (home.file ("other.kestsession"), { master (2).getFullPathName(), master (1).getFullPathName() });
            m.openSessionFrom (home.file ("other.kestsession"));
            break;
        case Action::changeProfile:
            m.getProfileBox().setSelectedItemIndex (1, juce::sendNotificationSync);
            break;
        }
    }

    /** The row the inspector must show: the compare source heard, else the selected row. */
    const TrackRecord* expectedShown()
    {
        auto& m = *main;
        const auto& rows = m.getAbRows();
        const auto index = m.getAbIndex();
        const int row = index >= 0 && static_cast<size_t> (index) < rows.size() ? rows[static_cast<size_t> (index)]
                                                                                : m.getSelectedRow();
        const auto& tracks = m.getModel().tracks;
        return row >= 0 && static_cast<size_t> (row) < tracks.size() ? &tracks[static_cast<size_t> (row)] : nullptr;
    }

    test::TempHome home;
    test::FakeConverter converter { home.file ("converter"), 0.5 };
    std::unique_ptr<MainComponent> main;
};

class MainComponentRows : public ::testing::TestWithParam<State>
{
};

TEST_P (MainComponentRows, ViewsFollowLiveRowsThroughEveryChange)
{
    const auto state = GetParam();
    RowsFixture f;
    auto& m = *f.main;

    for (const auto action : { Action::addOne, Action::addFolderOf50, Action::remove, Action::reorderByDrag, Action::sort,
                               Action::relink, Action::openSession, Action::changeProfile })
    {
        SCOPED_TRACE (actionName (action));
        ASSERT_NO_FATAL_FAILURE (f.openBase());
        ASSERT_NO_FATAL_FAILURE (f.enter (state));
        f.paint();
        ASSERT_NE (m.getInspector().getTrack(), nullptr);
        const auto shownPath = m.getInspector().getTrack()->file.path;

        f.act (action);
        f.paint();
        ASSERT_TRUE (f.settle());

        // The encode finishes and hands its result over to whatever row its track has now.
        f.converter.open();
        ASSERT_TRUE (f.pumpPaintingUntil ([&m] { return ! m.isCodecBusy(); }));
        f.paint();

        // The inspector shows exactly the model's record of the row the window says is shown.
        EXPECT_EQ (m.getInspector().getTrack(), f.expectedShown());
        if (keepsShownTrack (action, state))
        {
            ASSERT_NE (m.getInspector().getTrack(), nullptr);
            EXPECT_EQ (m.getInspector().getTrack()->file.path, shownPath);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryAction, MainComponentRows,
                          ::testing::Values (State::selected, State::playing, State::compare, State::codec, State::nullTest),
                          [] (const ::testing::TestParamInfo<State>& info) { return stateName (info.param).toStdString(); });

} // namespace
} // namespace kst::ui
