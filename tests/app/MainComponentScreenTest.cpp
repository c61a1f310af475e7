// The main window as a 1366 x 768 screen shows it under a window manager: every part on screen
// without scrolling, and names in Greek, Arabic and Japanese drawn in the table and the title
// strip rather than as boxes.

#include "app/MainComponent.h"

#include "app/KestrovaApplication.h"
#include "app/MainLayout.h"
#include "ui/AppSettings.h"
#include "ui/MeterStrip.h"
#include "ui/SettingsPanel.h"

#include "MessagePump.h"
#include "TempHome.h"
#include "UiTestUtils.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

// The main component's size in a window filling a 1366 x 768 work area under openbox (a
// 20-pixel title bar, 1-pixel sides, a 5-pixel bottom edge) below the 24-pixel menu bar.
constexpr int width = 1364;
constexpr int height = 719;

const juce::String greekName = juce::String::fromUTF8 ("07 \xce\x88\xce\xbd\xce\xb1 \xcf\x84\xcf\x81\xce\xb1\xce\xb3\xce\xbf\xcf\x8d\xce\xb4\xce\xb9");
const juce::String arabicName = juce::String::fromUTF8 ("08 \xd8\xa3\xd8\xba\xd9\x86\xd9\x8a\xd8\xa9");
const juce::String japaneseName = juce::String::fromUTF8 ("09 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x9b\xb2");
const juce::String studioName = juce::String::fromUTF8 ("\xce\xa3\xcf\x84\xce\xbf\xcf\x8d\xce\xbd\xcf\x84\xce\xb9\xce\xbf "
                                                        "\xe6\x9d\xb1\xe4\xba\xac "
                                                        "\xd8\xa7\xd8\xb3\xd8\xaa\xd9\x88\xd8\xaf\xd9\x8a\xd9\x88");

/** The text with every character beyond ASCII replaced by one no font has: what a face without
    those scripts draws, box for box. */
juce::String asBoxes (const juce::String& text)
{
    juce::String boxes;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        boxes += *p < 0x80 ? *p : static_cast<juce::juce_wchar> (0x10FFFD);
    return boxes;
}

/** A main component with six Latin tracks and the three named ones, and a studio name, as a
    window of the given size holds it. */
struct Screen
{
    Screen (const juce::StringArray& names, const juce::String& studio)
    {
        EXPECT_TRUE (AppSettings::file().getParentDirectory().createDirectory());
        EXPECT_TRUE (AppSettings::file().replaceWithText ("{ \"studio_name\": " + juce::JSON::toString (studio) + " }"));
        main = std::make_unique<MainComponent> (AuditionEngine::Output::none);
        main->setBounds (0, 0, width, height);
        std::vector<TrackRecord> records;
        for (const auto& name : names)
        {
            TrackRecord record;
            record.file.path = home.file (name + ".wav").getFullPathName();
            record.file.sampleRate = 44100.0;
            record.file.numChannels = 2;
            record.file.bitDepthDeclared = 24;
            record.file.durationSec = 20.0;
            record.set ("lufs_i", -14.0, "LUFS");
            records.push_back (record);
        }
        main->addAnalysedRecords (records);
        test::dispatchPendingMessages();
    }

    test::TempHome home;
    std::unique_ptr<MainComponent> main;
};

juce::StringArray namesWith (const juce::String& greek, const juce::String& arabic, const juce::String& japanese)
{
    return { "01 Harbour Lights", "02 Salt Road", "03 The Long Quiet", "04 Wire and Wool",
             "05 Undertow", "06 Keeper", greek, arabic,
             japanese };
}

TEST (MainComponentScreen, At1366x768EveryPartIsOnScreenWithoutScrolling)
{
    Screen screen (namesWith (greekName, arabicName, japaneseName), studioName);
    auto& main = *screen.main;
    EXPECT_TRUE (test::writePng (test::snapshot (main), "main-window-1366x768.png"));

    // Every column of the table, "Status" last, without a horizontal scroll bar.
    auto& list = main.getTable().getListBox();
    auto& header = main.getTable().getHeader();
    ASSERT_TRUE (main.getTable().isVisible());
    const auto statusIndex = header.getIndexOfColumnId (SessionTable::colStatus, true);
    EXPECT_EQ (statusIndex, header.getNumColumns (true) - 1);
    EXPECT_LE (header.getColumnPosition (statusIndex).getRight(), list.getVisibleRowWidth());
    EXPECT_FALSE (list.getHorizontalScrollBar().isVisible());

    // The meters whole, beside the inspector; the status line and the counters at the bottom.
    ASSERT_TRUE (main.getMeterStrip().isVisible());
    EXPECT_GE (main.getMeterStrip().getHeight(), MeterStrip::minimumHeight);
    EXPECT_LE (main.getMeterStrip().getBottom(), height);
    EXPECT_TRUE (main.getLocalBounds().contains (main.getCountsArea()));
    EXPECT_EQ (main.getCountsArea().getBottom(), height - 2);
}

// Windows filling a 1280 x 720 screen with a 24-pixel panel and a 1024 x 768 one, less the
// menu bar and the frame: in the main view, with ALBUM, with the difference band and with the
// settings over them, the table keeps its header and five rows and the settings card is whole.
// The screenshots are for a person to look at.
TEST (MainComponentScreen, EveryViewKeepsFiveRowsOnSmallScreens)
{
    struct Size
    {
        const char* name;
        int width, height;
    };
    for (const auto& size : { Size { "1280x720", 1278, 720 - 24 - 24 - 25 }, Size { "1024x768", 1022, 768 - 24 - 25 } })
    {
        for (const char* view : { "main", "album", "diff", "settings" })
        {
            SCOPED_TRACE (juce::String (size.name) + " " + view);
            Screen screen (namesWith (greekName, arabicName, japaneseName), studioName);
            auto& main = *screen.main;
            main.setBounds (0, 0, size.width, size.height);
            const juce::String v (view);
            if (v == "album")
                main.toggleAlbumView();
            if (v == "diff")
                main.startDiff (screen.home.file ("01 Harbour Lights.wav"), screen.home.file ("missing.wav"));
            if (v == "settings")
                main.toggleSettings();
            // A difference test of a missing file ends with its error shown.
            test::dispatchPendingMessages();
            for (int i = 0; i < 500 && main.getDiffPanel().isRunning(); ++i)
            {
                juce::Thread::sleep (10);
                test::dispatchPendingMessages();
            }

            EXPECT_GE (main.getTable().getHeight(), 30 + 5 * 32);
            EXPECT_GE (main.getMeterStrip().getHeight(), MeterStrip::minimumHeight);
            if (v == "album")
            {
                EXPECT_TRUE (main.getAlbumPanel().isVisible());
                EXPECT_GT (main.getAlbumPanel().getHeight(), 40);
            }
            if (v == "settings")
            {
                const auto card = SettingsPanel::cardBounds (main.getSettingsPanel().getWidth(),
                                                             main.getSettingsPanel().getHeight());
                EXPECT_TRUE (main.getSettingsPanel().getLocalBounds().contains (card));
            }
            EXPECT_TRUE (test::writePng (test::snapshot (main),
                                         juce::String ("main-window-") + size.name + "-" + view + ".png"));
        }
    }
}

// With the null test's band open, ALBUM shows the album band above it in windows
// filling a 1280 x 720 screen with a panel, a 1024 x 768 one and in the smallest window the
// program allows: each band tall enough to be read, the meters whole, the inspector's waveform on
// screen, the table's header and rows above, and no band over another. In the smallest window
// the profile box is as wide as in a large one and the settings card is whole.
TEST (MainComponentScreen, TheAlbumBandShowsWithTheDifferenceBandAtLaptopSizes)
{
    struct Size
    {
        const char* name;
        int width, height, rows;
    };
    const Size sizes[] = { { "1280x720", 1278, 720 - 24 - 24 - 25, 5 },
                           { "1024x768", 1022, 768 - 24 - 25, 5 },
                           { "smallest", app::minimumWindowWidth, app::minimumWindowHeight - 24, 3 } };
    for (const auto& size : sizes)
    {
        SCOPED_TRACE (size.name);
        Screen screen (namesWith (greekName, arabicName, japaneseName), studioName);
        auto& main = *screen.main;
        main.setBounds (0, 0, size.width, size.height);
        main.selectRow (0);
        main.startDiff (screen.home.file ("01 Harbour Lights.wav"), screen.home.file ("missing.wav"));
        test::dispatchPendingMessages();
        for (int i = 0; i < 500 && main.getDiffPanel().isRunning(); ++i)
        {
            juce::Thread::sleep (10);
            test::dispatchPendingMessages();
        }
        main.toggleAlbumView();
        test::dispatchPendingMessages();

        const auto& album = main.getAlbumPanel();
        const auto& diff = main.getDiffPanel();
        ASSERT_TRUE (album.isVisible());
        ASSERT_TRUE (diff.isVisible());
        EXPECT_GE (album.getHeight(), MainLayout::albumLeast - 12);
        EXPECT_GE (album.getWidth(), 400);
        EXPECT_GE (diff.getHeight(), DiffPanel::wholeHeight);
        EXPECT_FALSE (album.getBounds().intersects (diff.getBounds()));
        EXPECT_GE (main.getTable().getHeight(), 30 + size.rows * 32);
        EXPECT_GE (album.getY(), main.getTable().getBottom());
        EXPECT_GE (main.getMeterStrip().getHeight(), MeterStrip::minimumHeight);
        EXPECT_GE (main.getInspector().getHeight(), MainLayout::inspectorLeast - 12);
        for (const auto& band : { album.getBounds(), diff.getBounds(), main.getInspector().getBounds() })
            EXPECT_FALSE (band.intersects (main.getMeterStrip().getBounds()));
        EXPECT_LE (main.getMeterStrip().getBottom(), main.getTransportBar().getY());
        EXPECT_TRUE (test::writePng (test::snapshot (main), juce::String ("main-window-") + size.name + "-album-and-diff.png"));

        if (juce::String (size.name) == "smallest")
        {
            // The profile box is as wide as in any larger window: its names are cut no more
            // than there.
            EXPECT_EQ (main.getProfileBox().getWidth(), computeMainLayout (1918, 1031, {}).profileBox.getWidth());

            main.toggleSettings();
            test::dispatchPendingMessages();
            const auto card = SettingsPanel::cardBounds (main.getSettingsPanel().getWidth(), main.getSettingsPanel().getHeight());
            EXPECT_TRUE (main.getSettingsPanel().getLocalBounds().contains (card));
            EXPECT_TRUE (test::writePng (test::snapshot (main), "main-window-smallest-settings.png"));
        }
    }
}

// The same screen with the names' other scripts replaced by boxes: where the two differ, the
// names are drawn. Greek is in the label face itself; Arabic and Japanese come from system
// fonts, and so does Greek in the display face of the title strip.
TEST (MainComponentScreen, NamesInEveryScriptAreDrawnInTheTableAndTheTitleStrip)
{
    Screen real (namesWith (greekName, arabicName, japaneseName), studioName);
    Screen boxes (namesWith (asBoxes (greekName), asBoxes (arabicName), asBoxes (japaneseName)), asBoxes (studioName));

    const auto differing = [] (const juce::Image& a, const juce::Image& b) {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += test::channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 60 ? 1 : 0;
        return n;
    };

    // The file name cells of the three rows.
    for (const int row : { 6, 7, 8 })
    {
        SCOPED_TRACE (row);
        const auto cellOf = [row] (Screen& s) {
            auto& list = s.main->getTable().getListBox();
            const auto cell = list.getCellPosition (SessionTable::colFilename, row, true);
            return list.createComponentSnapshot (cell, true, 1.0f);
        };
        EXPECT_GT (differing (cellOf (real), cellOf (boxes)), 40);
    }

    // The studio name in capitals, centred in the title strip.
    const juce::Rectangle<int> strip (0, 0, width, MainLayout::titleStripHeight);
    const auto realStrip = real.main->createComponentSnapshot (strip, true, 1.0f);
    const auto boxStrip = boxes.main->createComponentSnapshot (strip, true, 1.0f);
    EXPECT_TRUE (test::writePng (realStrip, "title-strip-scripts.png"));
    EXPECT_GT (differing (realStrip, boxStrip), 100);
}

} // namespace
} // namespace kst::ui
