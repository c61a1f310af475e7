/*
 * Checks TransportBar, the transport and listening controls over an AuditionEngine, along with
 * formatClock, clockTotalText and toggledListeningMode, which the bar uses. TransportBarTestAccess
 * hands the tests the bar's buttons, caption, normalization box, clock area and timer callback.
 * The tests therefore press buttons by calling their onClick, tick the timer by hand and read the
 * clock texts without a message loop. Layout tests walk the controls in left-to-right order at
 * many widths. The fixture loads a generated tone file into an engine and renders blocks by hand
 * to exercise play, stop, loop and the clock.
 */
#include "ui/TransportBar.h"

#include "ui/KestrovaLookAndFeel.h"
#include "ui/ListeningMode.h"
#include "ui/Tokens.h"
#include "ui/TransportClock.h"

#include "Signals.h"
#include "TempHome.h"
#include "UiTestUtils.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace kst::ui
{

// The bar's children and timer, which only the bar itself reaches otherwise.
struct TransportBarTestAccess
{
    // Returns references to the bar's own members, so the tests act on the live components.
    static juce::TextButton& play (TransportBar& bar) { return bar.playButton; }
    static juce::TextButton& stop (TransportBar& bar) { return bar.stopButton; }
    static juce::TextButton& mono (TransportBar& bar) { return bar.monoButton; }
    static juce::TextButton& diff (TransportBar& bar) { return bar.diffButton; }
    static juce::TextButton& polarity (TransportBar& bar) { return bar.polarityButton; }
    static juce::TextButton& swap (TransportBar& bar) { return bar.swapButton; }
    static juce::TextButton& loop (TransportBar& bar) { return bar.loopButton; }
    static juce::TextButton& codec (TransportBar& bar) { return bar.codecButton; }
    static juce::TextButton& ab (TransportBar& bar) { return bar.abButton; }
    static juce::TextButton& spectro (TransportBar& bar) { return bar.spectroButton; }
    static juce::Label& label (TransportBar& bar) { return bar.normalizeLabel; }
    static juce::ComboBox& box (TransportBar& bar) { return bar.normalizeBox; }
    static juce::Rectangle<int> textArea (TransportBar& bar) { return bar.textArea; }
    // Runs the timer's work once, so the clock texts and toggle states refresh without a running
    // timer.
    static void tick (TransportBar& bar) { bar.timerCallback(); }
    static const juce::String& position (TransportBar& bar) { return bar.positionText; }
    static const juce::String& total (TransportBar& bar) { return bar.totalText; }

    // Left-to-right layout order; the widths vectors in both layout tests are indexed the same
    // way.
    static std::vector<std::pair<const char*, juce::Component*>> layoutOrder (TransportBar& bar)
    {
        return { { "play", &bar.playButton }, { "stop", &bar.stopButton }, { "mono", &bar.monoButton }, { "diff", &bar.diffButton }, { "polarity", &bar.polarityButton }, { "swap", &bar.swapButton }, { "loop", &bar.loopButton }, { "codec", &bar.codecButton }, { "ab", &bar.abButton }, { "spectro", &bar.spectroButton }, { "label", &bar.normalizeLabel }, { "box", &bar.normalizeBox } };
    }
};

namespace
{

using Access = TransportBarTestAccess;

void click (juce::Button& button)
{
    // An ASSERT inside this helper returns only from click, so the test goes on after an unset
    // callback and fails on its later checks.
    ASSERT_TRUE (button.onClick != nullptr);
    // Calls onClick directly instead of simulating a click, so no message loop is needed and the
    // button's own toggling plays no part.
    button.onClick();
}

std::vector<bool> lit (TransportBar& bar)
{
    // Order: mono, diff, polarity, swap.
    return { Access::mono (bar).getToggleState(), Access::diff (bar).getToggleState(),
             Access::polarity (bar).getToggleState(), Access::swap (bar).getToggleState() };
}

TEST (TransportClock, FormatsMinutesSecondsAndTenths)
{
    struct Case
    {
        double seconds;
        const char* text;
    };
    // 61.96 s shows 1:01.9, not 1:02.0. Minutes are not folded into hours, so 3600 s shows
    // 60:00.0. Negative, NaN and infinite times all show 0:00.0.
    for (const auto& c : { Case { 61.96, "1:01.9" }, Case { 1.96, "0:01.9" }, Case { 185.0, "3:05.0" },
                           Case { 0.0, "0:00.0" }, Case { 59.95, "0:59.9" }, Case { 0.04, "0:00.0" },
                           Case { 0.05, "0:00.1" }, Case { 3600.0, "60:00.0" }, Case { -2.0, "0:00.0" },
                           Case { std::nan (""), "0:00.0" }, Case { std::numeric_limits<double>::infinity(), "0:00.0" },
                           Case { 1.0e12, "16666666:40.0" } })
    {
        SCOPED_TRACE (c.seconds);
        EXPECT_EQ (formatClock (c.seconds), juce::String (c.text));
    }
}

TEST (TransportClock, TotalTextCarriesTheModeTag)
{
    // The total is a slash and the length, then two spaces and a bracketed tag for every mode
    // except stereo. A value outside the enum gets no tag.
    EXPECT_EQ (clockTotalText (185.0, ChannelMode::mono), " / 3:05.0  [MONO]");
    EXPECT_EQ (clockTotalText (185.0, ChannelMode::stereo), " / 3:05.0");
    EXPECT_EQ (clockTotalText (0.0, ChannelMode::leftMinusRight), " / 0:00.0  [L-R]");
    EXPECT_EQ (clockTotalText (0.0, ChannelMode::polarity), " / 0:00.0  [POLARITY]");
    EXPECT_EQ (clockTotalText (0.0, ChannelMode::swap), " / 0:00.0  [SWAP]");
    EXPECT_EQ (clockTotalText (0.0, static_cast<ChannelMode> (9)), " / 0:00.0");
}

TEST (ListeningMode, PressingAModeSetsItOrReturnsToStereo)
{
    using M = ChannelMode;
    struct Case
    {
        M current, pressed, result;
    };
    // Pressing the mode already on returns to stereo, pressing another mode switches straight to
    // it, and pressing stereo always gives stereo.
    for (const auto& c : { Case { M::stereo, M::mono, M::mono }, Case { M::mono, M::mono, M::stereo },
                           Case { M::mono, M::swap, M::swap }, Case { M::polarity, M::leftMinusRight, M::leftMinusRight },
                           Case { M::swap, M::swap, M::stereo }, Case { M::stereo, M::stereo, M::stereo },
                           Case { M::polarity, M::stereo, M::stereo } })
    {
        SCOPED_TRACE (std::string (toString (c.current)) + " + " + toString (c.pressed));
        EXPECT_EQ (toggledListeningMode (c.current, c.pressed), c.result);
    }
}

TEST (TransportBar, ModeButtonsToggleTheEngineMode)
{
    AuditionEngine engine (AuditionEngine::Output::none);
    TransportBar bar (engine);
    // A new bar lights no mode button. In every state below, the lit button follows the engine's
    // mode and at most one is lit.
    EXPECT_EQ (lit (bar), (std::vector<bool> { false, false, false, false }));

    click (Access::mono (bar));
    EXPECT_EQ (engine.channelMode.load(), ChannelMode::mono);
    EXPECT_EQ (lit (bar), (std::vector<bool> { true, false, false, false }));
    click (Access::mono (bar));
    EXPECT_EQ (engine.channelMode.load(), ChannelMode::stereo);
    EXPECT_EQ (lit (bar), (std::vector<bool> { false, false, false, false }));

    click (Access::mono (bar));
    // Pressing swap while mono is on switches straight to swap, without passing through stereo.
    click (Access::swap (bar));
    EXPECT_EQ (engine.channelMode.load(), ChannelMode::swap);
    EXPECT_EQ (lit (bar), (std::vector<bool> { false, false, false, true }));

    click (Access::diff (bar));
    EXPECT_EQ (lit (bar), (std::vector<bool> { false, true, false, false }));

    // Changed elsewhere (keys, menu): shown after syncModeButtons.
    engine.channelMode.store (ChannelMode::polarity);
    // Storing into the engine alone leaves the buttons as they were, so diff is still lit.
    EXPECT_EQ (lit (bar), (std::vector<bool> { false, true, false, false }));
    bar.syncModeButtons();
    EXPECT_EQ (lit (bar), (std::vector<bool> { false, false, true, false }));

    // setMode sets the engine's mode and updates the buttons together.
    bar.setMode (ChannelMode::stereo);
    EXPECT_EQ (engine.channelMode.load(), ChannelMode::stereo);
    EXPECT_EQ (lit (bar), (std::vector<bool> { false, false, false, false }));

    // Clicking never toggles a button by itself.
    for (auto* b : { &Access::mono (bar), &Access::loop (bar), &Access::codec (bar), &Access::ab (bar) })
        EXPECT_FALSE (b->getClickingTogglesState());
}

TEST (TransportBar, AbStateShowsTheHeardLetter)
{
    AuditionEngine engine (AuditionEngine::Output::none);
    TransportBar bar (engine);
    struct Case
    {
        int count, index;
        const char* text;
        bool on;
    };
    // The lit letter is A plus the index when 0 ≤ index < count, so count 3 and index 2 give C.
    // Any other pair, including a negative count, shows A/B unlit.
    for (const auto& c : { Case { 3, 2, "C", true }, Case { 2, 0, "A", true }, Case { 2, 1, "B", true },
                           Case { 0, 0, "A/B", false }, Case { 2, -1, "A/B", false },
                           Case { 2, 2, "A/B", false }, Case { 3, 7, "A/B", false }, Case { -1, 0, "A/B", false } })
    {
        SCOPED_TRACE (juce::String (c.count) + ", " + juce::String (c.index));
        bar.setAbState (c.count, c.index);
        EXPECT_EQ (Access::ab (bar).getButtonText(), juce::String (c.text));
        EXPECT_EQ (Access::ab (bar).getToggleState(), c.on);
    }
}

TEST (TransportBar, NormalizationBoxListsPlatformsAfterOff)
{
    AuditionEngine engine (AuditionEngine::Output::none);
    TransportBar bar (engine);
    std::vector<int> calls;
    bar.onNormalizeChanged = [&calls] (int id) { calls.push_back (id); };

    // The three names become items 2 to 4 after the fixed Off item, with ids 1 to 4 in list order.
    // Off is selected without calling onNormalizeChanged.
    bar.setNormalizeOptions ({ "Spotify (-14 LUFS)", "Apple Music (-16 LUFS)", "YouTube (-14 LUFS)" });
    auto& box = Access::box (bar);
    ASSERT_EQ (box.getNumItems(), 4);
    EXPECT_EQ (box.getItemText (0), "Off (master level)");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (box.getItemId (i), i + 1);
    EXPECT_EQ (box.getItemText (2), "Apple Music (-16 LUFS)");
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_TRUE (calls.empty());

    // sendNotificationSync delivers the change at once, so the callback has run with id 3 by the
    // next line.
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (calls, (std::vector<int> { 3 }));

    // Filling again selects Off without a call.
    bar.setNormalizeOptions ({ "Tidal (-14 LUFS)" });
    EXPECT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (calls.size(), 1u);
    EXPECT_FALSE (box.getWantsKeyboardFocus());
}

TEST (TransportBar, CallbackButtonsAndCodecStates)
{
    AuditionEngine engine (AuditionEngine::Output::none);
    TransportBar bar (engine);

    // Empty call-backs: the buttons do nothing.
    click (Access::codec (bar));
    click (Access::ab (bar));
    click (Access::spectro (bar));

    int codec = 0, ab = 0, spectro = 0;
    bar.onCodec = [&] { ++codec; };
    bar.onAbPressed = [&] { ++ab; };
    bar.onSpectro = [&] { ++spectro; };
    click (Access::codec (bar));
    click (Access::ab (bar));
    // Each click forwards once, so two A/B clicks count 2.
    click (Access::ab (bar));
    click (Access::spectro (bar));
    EXPECT_EQ (codec, 1);
    EXPECT_EQ (ab, 2);
    EXPECT_EQ (spectro, 1);

    // Busy disables the codec button and adds a suffix to its text; setting it back restores both.
    bar.setCodecBusy (true);
    EXPECT_FALSE (Access::codec (bar).isEnabled());
    EXPECT_EQ (Access::codec (bar).getButtonText(), juce::String::fromUTF8 ("AAC\xe2\x80\xa6"));
    bar.setCodecBusy (false);
    EXPECT_TRUE (Access::codec (bar).isEnabled());
    EXPECT_EQ (Access::codec (bar).getButtonText(), "AAC");
    bar.setCodecActive (true);
    EXPECT_TRUE (Access::codec (bar).getToggleState());
    bar.setCodecActive (false);
    EXPECT_FALSE (Access::codec (bar).getToggleState());

    // Texts that say which key to use name Ctrl on this platform.
    EXPECT_TRUE (Access::ab (bar).getTooltip().contains ("Ctrl-click"));
    EXPECT_FALSE (Access::ab (bar).getTooltip().contains ("Cmd"));
}

// The widths from the left: each piece gets its width or what is left, so a narrow bar squeezes
// the right-hand controls down to nothing and leaves no time display.
// The bar spans the window: 1600, 1200 and 1024 wide windows (1022 inside a frame), and narrower
// bars down to the margins.
TEST (TransportBar, LayoutAtFullAndNarrowWidths)
{
    AuditionEngine engine (AuditionEngine::Output::none);
    TransportBar bar (engine);
    // Pixel widths in layoutOrder order. The caption is marked -1 because its width depends on its
    // wrapped text, and the last entry is the box's 150.
    const std::vector<int> widths { 40, 40, 60, 56, 36, 52, 36, 48, 60, 76, -1, 150 }; // -1: the caption
    const auto clockFont = tokens::mono (12.0f);
    // The longest clock of a file under 100 minutes, in every listening mode.
    int clock = 0;
    for (auto mode : { ChannelMode::stereo, ChannelMode::mono, ChannelMode::leftMinusRight, ChannelMode::polarity,
                       ChannelMode::swap })
        clock = std::max (clock, static_cast<int> (std::ceil (clockFont.getStringWidthFloat (
                                     formatClock (5999.9) + clockTotalText (5999.9, mode)))));

    struct Case
    {
        int width;
        bool controlsWhole; // every control keeps its full width
    };
    for (const auto& c : { Case { 1600, true }, Case { 1200, true }, Case { 1024, true }, Case { 1022, true }, Case { 936, false }, Case { 400, false } })
    {
        SCOPED_TRACE (c.width);
        bar.setSize (c.width, 44);
        const auto text = Access::textArea (bar);
        // The clock keeps its width at the right end at every width with room for it.
        EXPECT_EQ (text.getRight(), c.width - 10);
        EXPECT_GE (text.getWidth(), clock);

        // Layout starts at the 10-pixel left margin. Each control must start at or after the
        // previous control's right edge and end before the clock area.
        int x = 10;
        const auto order = Access::layoutOrder (bar);
        for (size_t i = 0; i < order.size(); ++i)
        {
            SCOPED_TRACE (order[i].first);
            const auto bounds = order[i].second->getBounds();
            EXPECT_GE (bounds.getX(), x);
            EXPECT_LE (bounds.getRight(), text.getX());
            if (c.controlsWhole)
            {
                if (widths[i] > 0)
                {
                    EXPECT_EQ (bounds.getWidth(), widths[i]);
                }
                else
                {
                    // The caption's text fits: on one line, or word by word on lines of their own.
                    const auto& label = Access::label (bar);
                    const auto font = label.getFont();
                    // The caption may be broken into lines. Rejoined with spaces, they must give
                    // the full caption, so no word is dropped or shortened.
                    const auto lines = juce::StringArray::fromLines (label.getText());
                    EXPECT_EQ (lines.joinIntoString (" "), "Normalization Preview");
                    for (const auto& line : lines)
                        EXPECT_LE (font.getStringWidthFloat (line),
                                   (float) (bounds.getWidth() - label.getBorderSize().getLeftAndRight()))
                            << line;
                    // All the lines together must fit the label's height less its border.
                    EXPECT_LE ((float) lines.size() * font.getHeight(),
                               (float) (bounds.getHeight() - label.getBorderSize().getTopAndBottom()));
                }
            }
            if (order[i].first == std::string ("box"))
            {
                // The box is 24 tall and centred in the 44-pixel bar: (44 - 24) / 2 = 10. Every
                // other control is 30 tall at (44 - 30) / 2 = 7.
                EXPECT_EQ (bounds.getY(), 10);
                EXPECT_EQ (bounds.getHeight(), 24);
            }
            else
            {
                EXPECT_EQ (bounds.getY(), 7);
                EXPECT_EQ (bounds.getHeight(), 30);
            }
            // The next control is checked against this control's right edge, so an overlap fails.
            x = bounds.getRight();
        }
    }
    bar.setSize (30, 10); // smaller than the margins: nothing negative
    EXPECT_GE (Access::box (bar).getHeight(), 0);
    EXPECT_TRUE (Access::textArea (bar).isEmpty());
    kst::test::snapshot (bar); // paints without failing
}

// At every width a window can have, each control of the bar is shown whole or not at all (the
// menu bar carries what the bar does not show): never a sliver, never a shortened text. The
// narrower the bar, the more it leaves to the menus: first the caption, then the normalization
// box, SPECTRO, A/B, AAC and loop; play and stop always stay.
TEST (TransportBar, EveryControlIsWholeOrLeftToTheMenus)
{
    AuditionEngine engine (AuditionEngine::Output::none);
    TransportBar bar (engine);
    // Options are set so the box has choices for the menu checks at the end.
    bar.setNormalizeOptions ({ "Spotify", "Apple Music", "YouTube" });
    const std::vector<int> widths { 40, 40, 60, 56, 36, 52, 36, 48, 60, 76, -1, 150 }; // -1: the caption

    struct Case
    {
        int width;
        std::vector<const char*> leftToMenus; ///< in layout order
    };
    // At 936 the caption is hidden, at 880 the box too, at 720 SPECTRO and at 600 AAC and A/B.
    // Play, stop, the four mode buttons and loop are shown in every case listed.
    const Case cases[] = {
        { 1600, {} },
        { 1280, {} },
        { 1024, {} },
        { 936, { "label" } },
        { 880, { "label", "box" } },
        { 800, { "label", "box" } },
        { 720, { "spectro", "label", "box" } },
        { 600, { "codec", "ab", "spectro", "label", "box" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        bar.setSize (c.width, 44);
        const auto order = Access::layoutOrder (bar);
        std::vector<std::string> hidden;
        for (size_t i = 0; i < order.size(); ++i)
        {
            SCOPED_TRACE (order[i].first);
            auto* control = order[i].second;
            // A hidden control is collected and its bounds are not checked.
            if (! control->isVisible())
            {
                hidden.push_back (order[i].first);
                continue;
            }
            if (widths[i] > 0)
                EXPECT_EQ (control->getWidth(), widths[i]);
            else
                EXPECT_GE (control->getWidth(), 40); // the caption's longest word
            EXPECT_LE (control->getRight(), Access::textArea (bar).getX());
        }
        // Comparing the whole list in order catches both an extra hidden control and a wrong order
        // of hiding.
        EXPECT_EQ (hidden, std::vector<std::string> (c.leftToMenus.begin(), c.leftToMenus.end()));
        // isNormalizationShown reports whether the box is visible at each width.
        EXPECT_EQ (bar.isNormalizationShown(), Access::box (bar).isVisible());
    }

    // The box's choices and the choice itself, for the menu that carries it.
    EXPECT_EQ (bar.getNormalizeChoices(), juce::StringArray ({ "Off (master level)", "Spotify", "Apple Music", "YouTube" }));
    int reported = 0;
    bar.onNormalizeChanged = [&reported] (int id) { reported = id; };
    // chooseNormalize selects the id and reports it through onNormalizeChanged, as a choice made
    // in the box would.
    bar.chooseNormalize (3);
    EXPECT_EQ (bar.getNormalizeId(), 3);
    EXPECT_EQ (reported, 3);
    bar.chooseNormalize (9); // no such choice
    EXPECT_EQ (bar.getNormalizeId(), 3);
}

//==============================================================================
// Driven by a real engine rendering a generated file.
class TransportBarWithAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::float32;
        spec.sampleRate = rate;
        // A generated sine, 185 s at 8000 Hz (1 480 000 samples per channel), written as float WAV
        // on both channels. Its 185 s gives the 3:05.0 the clock checks expect.
        const auto tone = test::sine (1000.0, rate, static_cast<size_t> (rate * 185.0), -3.0);
        file = dir.file ("tone.wav");
        ASSERT_TRUE (test::writeWav (file, { tone, tone }, spec));
        // Prepared with the same block size and rate that the render loops below use.
        engine.prepareToPlay (block, rate);
        ASSERT_TRUE (engine.loadFile (file));
    }

    // Renders until the read-ahead delivers sound.
    bool renderSound()
    {
        // Pulls blocks as a device would, for at most 10 seconds, until one block's magnitude
        // exceeds 0.1. The 1 ms sleep gives the read-ahead time to fill.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        juce::AudioBuffer<float> buffer (2, block);
        while (std::chrono::steady_clock::now() < deadline)
        {
            // Cleared on each pass so that a block left from an earlier pass cannot count as
            // sound.
            buffer.clear();
            engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, block));
            if (buffer.getMagnitude (0, block) > 0.1f)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    static constexpr double rate = 8000.0;
    static constexpr int block = 256;
    // Declared first, so it is built before and destroyed after the other members.
    KestrovaLookAndFeel lookAndFeel; // the program's look, as the default
    test::TempDir dir;
    juce::File file;
    AuditionEngine engine { AuditionEngine::Output::none };
};

TEST_F (TransportBarWithAudio, PlayStopLoopAndTimeDisplay)
{
    TransportBar bar (engine);
    bar.setSize (1200, 44);

    // Before play, the clock shows zero and the file's 185 s as 3:05.0, with no mode tag in
    // stereo.
    Access::tick (bar);
    EXPECT_EQ (Access::position (bar), "0:00.0");
    EXPECT_EQ (Access::total (bar), " / 3:05.0");
    EXPECT_EQ (Access::play (bar).getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6"));

    click (Access::play (bar));
    EXPECT_TRUE (engine.isPlaying());
    // Play is confirmed by rendered sound before the seek.
    ASSERT_TRUE (renderSound());
    engine.seekSeconds (61.96);
    bar.setMode (ChannelMode::mono);
    Access::tick (bar);
    // After the seek to 61.96 s and the switch to mono, one tick shows 1:01.9 with the mono tag,
    // and the play button's text changes while playing.
    EXPECT_EQ (Access::position (bar), "1:01.9");
    EXPECT_EQ (Access::total (bar), " / 3:05.0  [MONO]");
    EXPECT_EQ (Access::play (bar).getButtonText(), juce::String::fromUTF8 ("\xe2\x8f\xb8"));

    click (Access::loop (bar));
    // The loop click sets the engine's flag; the loop button is lit once the timer has run.
    EXPECT_TRUE (engine.looping);
    Access::tick (bar);
    EXPECT_TRUE (Access::loop (bar).getToggleState());

    // Pixel probe: the position is drawn in `text`, the total in `textDim`, at the right end.
    const auto image = kst::test::snapshot (bar);
    const auto area = Access::textArea (bar);
    bool sawText = false, sawDim = false;
    // Scans the clock area for any pixel within 12 of each of the two text colours.
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto p = image.getPixelAt (x, y);
            sawText = sawText || kst::test::channelDistance (p, tokens::text) < 12;
            sawDim = sawDim || kst::test::channelDistance (p, tokens::textDim) < 12;
        }
    EXPECT_TRUE (sawText);
    EXPECT_TRUE (sawDim);
    // Two compare sources with the second one heard lights B.
    bar.setAbState (2, 1);
    Access::tick (bar);
    const auto playing = kst::test::snapshot (bar);
    EXPECT_TRUE (kst::test::writePng (playing, "transport_bar_playing.png"));
    // Lit buttons (mono, loop, the compare letter) have the selection face and warn text; the
    // unlit AAC button keeps the plain face.
    for (auto* lit : { &Access::mono (bar), &Access::loop (bar), &Access::ab (bar) })
    {
        SCOPED_TRACE (lit->getButtonText());
        const auto face = lit->getBounds();
        // A lit face has more than a third of its pixels within 4 of the selection colour and more
        // than 4 pixels near the warn colour of its text.
        EXPECT_GT (kst::test::pixelsNear (playing, face, tokens::selection, 4), face.getWidth() * face.getHeight() / 3);
        EXPECT_GT (kst::test::pixelsNear (playing, face, tokens::warn, 40), 4);
    }
    const auto codec = Access::codec (bar).getBounds();
    // The unlit AAC button has under a twentieth of its pixels near the selection colour and none
    // near warn.
    EXPECT_LT (kst::test::pixelsNear (playing, codec, tokens::selection, 4), codec.getWidth() * codec.getHeight() / 20);
    EXPECT_EQ (kst::test::pixelsNear (playing, codec, tokens::warn, 40), 0);
    // The drawn symbols, enlarged for a look at their shapes.
    EXPECT_TRUE (kst::test::writePng (bar.createComponentSnapshot ({ 0, 0, 460, 44 }, true, 3.0f),
                                      "transport_bar_symbols_x3.png"));

    bar.setCodecBusy (true);
    bar.setAbState (3, 2);
    // At 936 the controls fill the bar and the clock has no room, yet A/B is still shown and lit.
    bar.setSize (936, 44); // the controls fill this width; no room for the time
    const auto busy = kst::test::snapshot (bar);
    EXPECT_TRUE (kst::test::writePng (busy, "transport_bar_busy_936.png"));
    // The third compare letter lit at the narrow width too.
    EXPECT_EQ (Access::ab (bar).getButtonText(), "C");
    EXPECT_GT (kst::test::pixelsNear (busy, Access::ab (bar).getBounds(), tokens::warn, 40), 4);
    bar.setCodecBusy (false);
    bar.setSize (1200, 44);

    // Stop and return: stopped at 0.
    click (Access::stop (bar));
    // Stop halts playback and returns the position to 0. A tick then shows 0:00.0 and the play
    // button's first text again.
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (engine.positionSeconds(), 0.0);
    Access::tick (bar);
    EXPECT_EQ (Access::position (bar), "0:00.0");
    EXPECT_EQ (Access::play (bar).getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6"));
}

TEST_F (TransportBarWithAudio, StopReturnsEveryCompareSourceToZero)
{
    // The second source is a copy of the tone file.
    const auto other = dir.file ("other.wav");
    ASSERT_TRUE (file.copyFileTo (other));
    TransportBar bar (engine);
    // Loads both files as a compare set and renders until sound arrives.
    ASSERT_TRUE (engine.loadAbSet ({ file, other }, 30.0, true));
    ASSERT_TRUE (renderSound());

    // stop() waits for the device to render each source once more: render meanwhile.
    std::atomic<bool> quit { false };
    // Renders blocks as a device thread would until quit is set, so that stop can finish.
    std::thread device ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        while (! quit.load())
        {
            engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, block));
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    click (Access::stop (bar));
    // quit is set only after stop returns, and the thread is joined before any check reads the
    // engine.
    quit.store (true);
    device.join();

    EXPECT_FALSE (engine.isPlaying());
    // Each compare source, selected in turn, reports position 0.
    engine.selectAbSource (0);
    EXPECT_EQ (engine.positionSeconds(), 0.0);
    engine.selectAbSource (1);
    EXPECT_EQ (engine.positionSeconds(), 0.0);
}

} // namespace
} // namespace kst::ui
