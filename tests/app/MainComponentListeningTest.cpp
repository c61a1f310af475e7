// Listening control of the main component, driven through its real audition engine with the
// render call-back called by the test (no audio device): the A/B/C compare, the listening
// modes, the normalization preview, the meter references, the codec preview (with a stand-in
// converter that counts its runs) and the difference test of a file dropped on a row.

#include "app/MainComponent.h"
#include "app/MainMenu.h"

#include "app/ListeningRules.h"
#include "ui/DiffPanelTexts.h"
#include "ui/Tokens.h"

#include "FakeConverter.h"
#include "MessagePump.h"
#include "Signals.h"
#include "TempHome.h"
#include "UiTestUtils.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace kst::ui
{
namespace
{

using Clock = std::chrono::steady_clock;

constexpr double rate = 48000.0;
constexpr int blockFrames = 256;

TrackRecord recordFor (const juce::File& file, double lufs, int channels = 2, double truePeak = -1.5)
{
    TrackRecord r;
    r.file.path = file.getFullPathName();
    r.file.container = "WAV";
    r.file.sampleRate = rate;
    r.file.numChannels = channels;
    r.file.lengthSamples = static_cast<int64_t> (rate * 4);
    r.file.durationSec = 4.0;
    r.set ("lufs_i", lufs, "LUFS");
    r.set ("true_peak_dbtp", truePeak, "dBTP");
    r.set ("sample_peak_dbfs", truePeak - 0.2, "dBFS");
    return r;
}

/** The component with no audio device in its own HOME, prepared for rendering at 48 kHz. */
struct ListeningFixture
{
    ListeningFixture()
    {
        masters.createDirectory();
        const auto folder = home.file ("profiles");
        folder.createDirectory();
        folder.getChildFile ("strict.json")
            .replaceWithText (R"({"name": "Strict", "id": "digital-delivery", "rules": {
                  "true_peak_dbtp": {"max": -1.0},
                  "codec_preview_tp": {"max": -1.0}}})");
        main = std::make_unique<MainComponent> (AuditionEngine::Output::none);
        main->setBounds (0, 0, 1280, 860);
        main->loadProfilesFrom (folder);
        main->getAudition().prepareToPlay (blockFrames, rate);
        test::dispatchPendingMessages();
    }

    /** A stereo WAV of constant levels (4 s at 48 kHz). */
    juce::File constantWav (const juce::String& name, float left, float right) const
    {
        const auto file = masters.getChildFile (name);
        const size_t n = static_cast<size_t> (rate * 4);
        EXPECT_TRUE (test::writeWav (file, { std::vector<float> (n, left), std::vector<float> (n, right) },
                                     { test::WavEncoding::float32, rate }));
        return file;
    }

    juce::AudioBuffer<float> render()
    {
        juce::AudioBuffer<float> block (2, blockFrames);
        block.clear();
        main->getAudition().getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, blockFrames));
        return block;
    }

    /** Renders (paced, so the read-ahead keeps up) until a block satisfies `ready`. */
    std::optional<juce::AudioBuffer<float>> renderUntil (const std::function<bool (const juce::AudioBuffer<float>&)>& ready)
    {
        const auto deadline = Clock::now() + std::chrono::seconds (10);
        while (Clock::now() < deadline)
        {
            auto block = render();
            if (ready (block))
                return block;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return std::nullopt;
    }

    /** Waits, dispatching messages, until `done` or 20 s. */
    bool waitFor (const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds (20);
        while (! done())
        {
            if (Clock::now() > deadline)
                return false;
            test::dispatchPendingMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }

    test::TempHome home;
    juce::File masters { home.file ("masters") };
    std::unique_ptr<MainComponent> main;
};

/** The area, in the main component, of the transport button that reads `text`; empty when none
    does. */
juce::Rectangle<int> transportButtonArea (MainComponent& m, const juce::String& text)
{
    for (auto* child : m.getTransportBar().getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return m.getLocalArea (button, button->getLocalBounds());
    return {};
}

/** Checks that the transport button reading `text` is drawn lit: its face in the selection
    colour, its text in the warn colour. */
void expectLitButton (const juce::Image& image, MainComponent& m, const juce::String& text)
{
    SCOPED_TRACE (text);
    const auto area = transportButtonArea (m, text);
    ASSERT_FALSE (area.isEmpty());
    EXPECT_GT (test::pixelsNear (image, area, tokens::selection, 4), area.getWidth() * area.getHeight() / 3);
    EXPECT_GT (test::pixelsNear (image, area, tokens::warn, 40), 4);
}

bool constantBlock (const juce::AudioBuffer<float>& b, float left, float right)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i) - left) > 1e-5f || std::abs (b.getSample (1, i) - right) > 1e-5f)
            return false;
    return true;
}

TEST (MainComponentListening, AbCompareNeedsTwoTracksComparesTheFirstThreeAndCycles)
{
    ListeningFixture f;
    auto& m = *f.main;
    const char* names[] = { "one.wav", "two.wav", "three.wav", "four.wav" };
    std::vector<TrackRecord> records;
    for (int i = 0; i < 4; ++i)
        records.push_back (recordFor (f.constantWav (names[i], 0.1f * static_cast<float> (i + 1), 0.0f), -12.0));
    m.addAnalysedRecords (records);

    // One selected track: only the hint.
    m.getTable().selectModelRow (2);
    m.selectRow (2);
    m.abPressed();
    EXPECT_EQ (m.getStatusText(), "A/B: select 2-3 tracks first (Ctrl-click or Shift-click), then press A/B");
    EXPECT_TRUE (m.getAbRows().empty());

    // Four selected, sorted by name: the first three in display order are four.wav (row 3),
    // one.wav (row 0) and three.wav (row 2).
    m.getTable().sortOrderChanged (SessionTable::colFilename, true);
    m.getTable().selectAllRows();
    test::dispatchPendingMessages();
    m.abPressed();
    ASSERT_EQ (m.getAbRows(), (std::vector<int> { 3, 0, 2 }));
    m.getAudition().play();

    const juce::String tail = "  (master level)  -  press A/B to cycle, click any row to exit";
    struct Step
    {
        int index;
        int row;
        juce::String status;
    };
    const Step cycle[] = { { 0, 3, "Hearing A: four.wav" },
                           { 1, 0, "Hearing B: one.wav" },
                           { 2, 2, "Hearing C: three.wav" },
                           { 0, 3, "Hearing A: four.wav" } };
    bool first = true;
    for (const auto& step : cycle)
    {
        SCOPED_TRACE (step.status);
        if (! first)
            m.abPressed();
        first = false;
        EXPECT_EQ (m.getAbIndex(), step.index);
        EXPECT_EQ (m.getStatusText(), step.status + tail);
        EXPECT_EQ (m.getInspector().getTrack(), &m.getModel().tracks[static_cast<size_t> (step.row)]);

        // The source heard is the one named, at master level.
        const float level = 0.1f * static_cast<float> (step.row + 1);
        EXPECT_TRUE (f.renderUntil ([level] (const auto& b) { return constantBlock (b, level, 0.0f); }).has_value());
    }

    m.abPressed(); // B heard, for the picture
    const auto compare = test::snapshot (m);
    EXPECT_TRUE (test::writePng (compare, "listening-ab-compare.png"));
    // The A/B button reads the letter heard and is lit; the AAC button beside it is not.
    expectLitButton (compare, m, "B");
    const auto codec = transportButtonArea (m, "AAC");
    EXPECT_LT (test::pixelsNear (compare, codec, tokens::selection, 4), codec.getWidth() * codec.getHeight() / 20);
    // The heard row (one.wav, second in name order) is outlined in the warn colour; the first is not.
    auto& list = m.getTable().getListBox();
    const auto heard = m.getLocalArea (&list, list.getRowPosition (1, true)).getIntersection (m.getLocalBounds());
    const auto other = m.getLocalArea (&list, list.getRowPosition (0, true)).getIntersection (m.getLocalBounds());
    EXPECT_GT (test::pixelsNear (compare, heard, tokens::warn, 8), heard.getWidth() * 3 / 2);
    EXPECT_LT (test::pixelsNear (compare, other, tokens::warn, 8), other.getWidth() / 2);
    m.abPressed();
    m.abPressed(); // A again

    // Choosing a platform during the compare changes nothing audible.
    m.getTransportBar().onNormalizeChanged (2);
    EXPECT_EQ (m.getStatusText(),
               "Normalization applies when you exit the compare - A/B/C plays every master at its own level");
    EXPECT_FLOAT_EQ (m.getAudition().outputGain.load(), 1.0f);

    // A click on a row leaves the compare; the waiting choice then applies.
    m.getTable().onRowSelected (3);
    EXPECT_TRUE (m.getAbRows().empty());
    EXPECT_EQ (m.getAbIndex(), -1);
    EXPECT_EQ (m.getSelectedRow(), 3);
    EXPECT_NEAR (m.getAudition().outputGain.load(), std::pow (10.0, -2.0 / 20.0), 1e-6); // -12 LUFS to -14
}

TEST (MainComponentListening, ReorderDuringACompareLeavesItAndKeepsTheSelection)
{
    ListeningFixture f;
    auto& m = *f.main;
    m.addAnalysedRecords ({ recordFor (f.constantWav ("a.wav", 0.1f, 0.1f), -12.0),
                            recordFor (f.constantWav ("b.wav", 0.2f, 0.2f), -12.0),
                            recordFor (f.constantWav ("c.wav", 0.3f, 0.3f), -12.0) });
    m.selectRow (1);
    m.getTable().reselectModelRows ({ 0, 1 });
    m.abPressed();
    ASSERT_FALSE (m.getAbRows().empty());

    m.reorderTracks ({ 1, 2, 0 });
    EXPECT_TRUE (m.getAbRows().empty());
    EXPECT_EQ (m.getSelectedRow(), 0);
    EXPECT_TRUE (m.getModel().tracks[0].file.path.endsWith ("b.wav"));
}

TEST (MainComponentListening, ListeningModesActOnTheRenderedChannels)
{
    ListeningFixture f;
    auto& m = *f.main;
    m.addAnalysedRecords ({ recordFor (f.constantWav ("lr.wav", 0.5f, 0.25f), -20.0) });
    m.selectRow (0);
    m.getAudition().play();

    struct Case
    {
        ChannelMode mode;
        float left, right;
    };
    const Case cases[] = {
        { ChannelMode::mono, 0.375f, 0.375f },
        { ChannelMode::leftMinusRight, 0.125f, 0.125f },
        { ChannelMode::polarity, -0.5f, -0.25f },
        { ChannelMode::swap, 0.25f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (toString (c.mode));
        m.toggleListeningMode (c.mode);
        EXPECT_EQ (m.getAudition().channelMode.load(), c.mode);
        EXPECT_TRUE (f.renderUntil ([&c] (const auto& b) { return constantBlock (b, c.left, c.right); }).has_value());

        // The same mode again goes back to stereo.
        m.toggleListeningMode (c.mode);
        EXPECT_EQ (m.getAudition().channelMode.load(), ChannelMode::stereo);
        EXPECT_TRUE (f.renderUntil ([] (const auto& b) { return constantBlock (b, 0.5f, 0.25f); }).has_value());
    }
}

TEST (MainComponentListening, NormalizationPreviewGainIsHeard)
{
    ListeningFixture f;
    auto& m = *f.main;
    ASSERT_EQ (m.getPlatforms().front().referenceLufs, -14.0);

    // A 1 kHz sine at -20 dBFS on both channels, measured at -20 LUFS.
    const auto tone = test::sine (1000.0, rate, static_cast<size_t> (rate * 4), -20.0);
    const auto file = f.masters.getChildFile ("sine.wav");
    ASSERT_TRUE (test::writeWav (file, { tone, tone }, { test::WavEncoding::float32, rate }));
    m.addAnalysedRecords ({ recordFor (file, -20.0) });
    m.selectRow (0);
    m.getTransportBar().onNormalizeChanged (1);
    EXPECT_EQ (m.getStatusText(), "Playback: master level (no normalization)");

    m.getTransportBar().onNormalizeChanged (2);
    EXPECT_NEAR (m.getAudition().outputGain.load(), 1.99526f, 1e-4f);
    EXPECT_TRUE (m.getStatusText().startsWith ("Preview boost +6.00 dB to " + m.getPlatforms().front().name));

    m.getAudition().play();
    float peak = 0.0f;
    int loudBlocks = 0;
    const auto deadline = Clock::now() + std::chrono::seconds (10);
    while (loudBlocks < 40 && Clock::now() < deadline)
    {
        const auto block = f.render();
        const float p = block.getMagnitude (0, block.getNumSamples());
        if (p > 0.0f)
        {
            ++loudBlocks;
            peak = std::max ({ peak, p, block.getMagnitude (1, 0, block.getNumSamples()) });
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_EQ (loudBlocks, 40);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (peak), -14.0, 0.05);

    // Off again: master level.
    m.getTransportBar().onNormalizeChanged (1);
    EXPECT_FLOAT_EQ (m.getAudition().outputGain.load(), 1.0f);
}

// In a window too narrow for the transport's normalization box, the Transport menu reaches it:
// its choice is applied and the box follows.
TEST (MainComponentListening, TheMenuReachesTheNormalizationPreviewOfANarrowWindow)
{
    ListeningFixture f;
    auto& m = *f.main;
    m.setSize (720, 480);

    const auto file = f.masters.getChildFile ("sine.wav");
    const auto tone = test::sine (1000.0, rate, static_cast<size_t> (rate), -20.0);
    ASSERT_TRUE (test::writeWav (file, { tone, tone }, { test::WavEncoding::float32, rate }));
    m.addAnalysedRecords ({ recordFor (file, -20.0) });
    m.selectRow (0);
    m.resized();
    EXPECT_EQ (m.getTransportBar().getWidth(), 720);
    EXPECT_FALSE (m.getTransportBar().isNormalizationShown());

    // The window's Transport menu: "Normalization Preview" with "Off (master level)" and a
    // choice per platform.
    const auto choicesInMenu = [&m] {
        std::vector<MenuItem> choices;
        for (const auto& item : menuItems ("Transport", m.getMenuState()))
            if (item.isSubMenu() && item.text == "Normalization Preview")
                choices = item.subItems;
        return choices;
    };
    auto choices = choicesInMenu();
    ASSERT_EQ (choices.size(), m.getPlatforms().size() + 1);
    EXPECT_EQ (choices[0].text, "Off (master level)");
    EXPECT_TRUE (choices[0].ticked);
    m.runCommand (choices[1].id);
    EXPECT_EQ (m.getNormalizeId(), 2);
    EXPECT_EQ (m.getTransportBar().getNormalizeId(), 2);
    EXPECT_NEAR (m.getAudition().outputGain.load(), 1.99526f, 1e-4f);
    choices = choicesInMenu();
    EXPECT_FALSE (choices[0].ticked);
    EXPECT_TRUE (choices[1].ticked);

    m.runCommand (choices[0].id);
    EXPECT_EQ (m.getNormalizeId(), 1);
    EXPECT_FLOAT_EQ (m.getAudition().outputGain.load(), 1.0f);
}

using test::FakeConverter;

TEST (MainComponentListening, CodecPreviewEncodesOnceAndFlipsUntilTheSourceChanges)
{
    ListeningFixture f;
    FakeConverter converter (f.home.file ("converter"));
    auto& m = *f.main;
    const auto source = f.constantWav ("master.wav", 0.25f, 0.25f);
    m.addAnalysedRecords ({ recordFor (source, -14.0) });
    m.selectRow (0);
    ASSERT_EQ (m.getModel().statuses[0], Status::pass);

    m.runCodecPreview();
    EXPECT_TRUE (m.isCodecBusy());
    EXPECT_EQ (m.getStatusText(), listening::codecEncodingText());

    // Busy: a second press starts nothing.
    m.runCodecPreview();
    converter.open();
    ASSERT_TRUE (f.waitFor ([&m] { return ! m.isCodecBusy(); }));
    EXPECT_EQ (converter.runCount(), 2) << m.getStatusText(); // one encode, one decode
    EXPECT_TRUE (m.isCodecActive());
    EXPECT_TRUE (m.getStatusText().startsWith ("Decoded AAC (B) - post-AAC TP "));
    EXPECT_TRUE (m.getCodecFile().existsAsFile());

    // The decoded peak is rated against the profile: the row now fails.
    const auto* measured = m.getModel().tracks[0].find ("codec_preview_tp");
    ASSERT_NE (measured, nullptr);
    EXPECT_GT (measured->value, -1.0);
    EXPECT_EQ (m.getModel().statuses[0], Status::fail);

    // B is what plays: the decoded sine, not the master's constant level.
    EXPECT_NEAR (m.getAudition().lengthSeconds(), 4.0, 0.01);
    m.getAudition().play();
    EXPECT_TRUE (f.renderUntil ([] (const auto& b) { return b.getMagnitude (0, 0, b.getNumSamples()) > 0.9f; }).has_value());
    m.getAudition().stop();
    const auto active = test::snapshot (m);
    EXPECT_TRUE (test::writePng (active, "listening-aac-active.png"));
    // The AAC button is lit, and the counters show the fail the decoded peak brought.
    expectLitButton (active, m, "AAC");
    EXPECT_GT (test::pixelsNear (active, m.getCountsArea(), tokens::fail, 40), 10);
    EXPECT_EQ (test::pixelsNear (active, m.getCountsArea(), tokens::pass, 12), 0);

    struct Press
    {
        bool active;
        juce::String status;
    };
    const Press presses[] = { { false, listening::codecMasterText() },
                              { true, listening::codecDecodedText() },
                              { false, listening::codecMasterText() } };
    for (const auto& press : presses)
    {
        m.runCodecPreview();
        EXPECT_EQ (m.isCodecActive(), press.active);
        EXPECT_EQ (m.getStatusText(), press.status);
        EXPECT_EQ (converter.runCount(), 2);
    }

    // The source is saved again: the next C encodes once more.
    const auto decodedBefore = m.getCodecFile();
    ASSERT_TRUE (source.setLastModificationTime (source.getLastModificationTime() + juce::RelativeTime::seconds (5)));
    m.runCodecPreview();
    EXPECT_TRUE (m.isCodecBusy());
    ASSERT_TRUE (f.waitFor ([&m] { return ! m.isCodecBusy(); }));
    EXPECT_EQ (converter.runCount(), 4);
    EXPECT_TRUE (m.isCodecActive());
    EXPECT_FALSE (decodedBefore.exists()); // the stale preview was deleted

    // Selecting another track drops the preview and its file.
    const auto held = m.getCodecFile();
    m.addAnalysedRecords ({ recordFor (f.constantWav ("other.wav", 0.1f, 0.1f), -14.0) });
    m.selectRow (1);
    EXPECT_FALSE (m.isCodecActive());
    EXPECT_EQ (m.getCodecFile(), juce::File());
    EXPECT_FALSE (held.getParentDirectory().exists());
}

// A source bounced again and analysed again: what is heard is the new take. A compare opens its
// sources again where it stood; a codec preview made from the old take is dropped with its file,
// and the new master plays in its place.
TEST (MainComponentListening, ANewAnalysisOfWhatIsHeardOpensTheNewTake)
{
    ListeningFixture f;
    FakeConverter converter (f.home.file ("converter"));
    auto& m = *f.main;
    const auto a = f.constantWav ("a.wav", 0.1f, 0.1f);
    const auto b = f.constantWav ("b.wav", 0.2f, 0.2f);
    m.addAnalysedRecords ({ recordFor (a, -12.0), recordFor (b, -12.0) });

    // Two seconds instead of four, renamed over the old file as a DAW writes it.
    const auto bounceAgain = [] (const juce::File& file) {
        const auto part = file.getSiblingFile (file.getFileName() + ".part");
        const size_t n = static_cast<size_t> (rate * 2);
        EXPECT_TRUE (test::writeWav (part, { std::vector<float> (n, 0.3f), std::vector<float> (n, 0.3f) },
                                     { test::WavEncoding::float32, rate }));
        EXPECT_TRUE (part.moveFileTo (file));
    };

    m.selectRow (0);
    m.getTable().reselectModelRows ({ 0, 1 });
    m.abPressed();
    ASSERT_EQ (m.getAbRows().size(), 2u);
    m.getAudition().seekSeconds (1.5);
    bounceAgain (a);
    m.addAnalysedRecords ({ recordFor (a, -10.0) });
    EXPECT_EQ (m.getAbRows().size(), 2u) << "the compare was left";
    EXPECT_NEAR (m.getAudition().lengthSeconds(), 2.0, 0.01) << "the compare still plays the old take";
    EXPECT_NEAR (m.getAudition().positionSeconds(), 1.5, 0.01);
    m.exitAbCompare();

    m.selectRow (1);
    m.runCodecPreview();
    converter.open();
    ASSERT_TRUE (f.waitFor ([&m] { return ! m.isCodecBusy(); }));
    ASSERT_TRUE (m.isCodecActive());
    const auto preview = m.getCodecFile();
    bounceAgain (b);
    m.addAnalysedRecords ({ recordFor (b, -10.0) });
    EXPECT_FALSE (m.isCodecActive()) << "the preview of the old take is still heard";
    EXPECT_FALSE (preview.exists());
    EXPECT_NEAR (m.getAudition().lengthSeconds(), 2.0, 0.01);
}

TEST (MainComponentListening, ASourceSavedDuringTheEncodeMakesThePreviewStale)
{
    ListeningFixture f;
    FakeConverter converter (f.home.file ("converter"));
    auto& m = *f.main;
    const auto source = f.constantWav ("master.wav", 0.25f, 0.25f);
    m.addAnalysedRecords ({ recordFor (source, -14.0) });
    m.selectRow (0);

    m.runCodecPreview();
    ASSERT_TRUE (f.waitFor ([&converter] { return converter.runCount() == 1; }));
    ASSERT_TRUE (source.setLastModificationTime (source.getLastModificationTime() + juce::RelativeTime::seconds (5)));
    converter.open();
    ASSERT_TRUE (f.waitFor ([&m] { return ! m.isCodecBusy(); }));
    ASSERT_TRUE (m.isCodecActive());

    // Back to the master, then C again: the preview is of the audio before the save.
    m.runCodecPreview();
    m.runCodecPreview();
    EXPECT_TRUE (m.isCodecBusy());
    ASSERT_TRUE (f.waitFor ([&m] { return ! m.isCodecBusy(); }));
    EXPECT_EQ (converter.runCount(), 4);
}

TEST (MainComponentListening, CodecPreviewOfARemovedTrackLeavesNoFile)
{
    ListeningFixture f;
    FakeConverter converter (f.home.file ("converter"));
    auto& m = *f.main;
    m.addAnalysedRecords ({ recordFor (f.constantWav ("gone.wav", 0.25f, 0.25f), -14.0) });
    m.selectRow (0);
    m.runCodecPreview();

    m.getTable().selectAllRows();
    test::dispatchPendingMessages();
    m.removeSelectedTracks();
    converter.open();
    ASSERT_TRUE (f.waitFor ([&m] { return ! m.isCodecBusy(); }));

    EXPECT_EQ (m.getStatusText(), listening::codecTrackRemovedText());
    const auto outputs = converter.outputPaths();
    ASSERT_EQ (outputs.size(), 2);
    for (const auto& path : outputs)
    {
        SCOPED_TRACE (path);
        EXPECT_FALSE (juce::File (path).exists());
        EXPECT_FALSE (juce::File (path).getParentDirectory().exists());
    }
}

TEST (MainComponentListening, ClosingDuringAnEncodeLeavesNoConverterAndNoFile)
{
    ListeningFixture f;
    FakeConverter converter (f.home.file ("converter"));
    f.main->addAnalysedRecords ({ recordFor (f.constantWav ("long.wav", 0.25f, 0.25f), -14.0) });
    f.main->selectRow (0);
    f.main->runCodecPreview();
    ASSERT_TRUE (f.waitFor ([&converter] { return converter.runCount() == 1; }));

    // The converter waits at its gate: the window closes in the middle of the encode.
    f.main.reset();
    test::dispatchPendingMessages();

    EXPECT_TRUE (converter.noRunAlive());
    const auto outputs = converter.outputPaths();
    ASSERT_EQ (outputs.size(), 1);
    EXPECT_FALSE (juce::File (outputs[0]).getParentDirectory().exists()) << outputs[0];
    EXPECT_EQ (converter.runCount(), 1);
}

// The panel shows the newest null test: a slow earlier test that ends after a later one does
// not replace the later one's result.
TEST (MainComponentListening, AnEarlierNullTestEndingLateDoesNotReplaceTheNewerResult)
{
    ListeningFixture f;
    auto& m = *f.main;
    const auto longTone = test::sine (440.0, rate, static_cast<size_t> (rate * 30), -6.0);
    const auto slowA = f.masters.getChildFile ("slow-a.wav");
    const auto slowB = f.masters.getChildFile ("slow-b.wav");
    ASSERT_TRUE (test::writeWav (slowA, { longTone, longTone }, { test::WavEncoding::float32, rate }));
    ASSERT_TRUE (test::writeWav (slowB, { longTone, longTone }, { test::WavEncoding::float32, rate }));
    const auto fastA = f.constantWav ("fast-a.wav", 0.25f, 0.25f);
    const auto fastB = f.constantWav ("fast-b.wav", 0.5f, 0.5f);

    m.startDiff (slowA, slowB);
    m.startDiff (fastA, fastB);
    ASSERT_TRUE (f.waitFor ([&m] { return m.getNumWorkersRunning() == 0; }));
    test::dispatchPendingMessages();

    EXPECT_FALSE (m.getDiffPanel().isRunning());
    EXPECT_EQ (m.getDiffPanel().getNameA(), "fast-a.wav");
    EXPECT_EQ (m.getDiffPanel().getNameB(), "fast-b.wav");
}

TEST (MainComponentListening, OneFileDroppedOnARowRunsTheNullTest)
{
    ListeningFixture f;
    auto& m = *f.main;
    const auto tone = test::sine (440.0, rate, static_cast<size_t> (rate * 2), -6.0);
    const auto master = f.masters.getChildFile ("master.wav");
    const auto copy = f.masters.getChildFile ("copy.wav");
    ASSERT_TRUE (test::writeWav (master, { tone, tone }, { test::WavEncoding::float32, rate }));
    ASSERT_TRUE (test::writeWav (copy, { tone, tone }, { test::WavEncoding::float32, rate }));
    m.addAnalysedRecords ({ recordFor (master, -9.0) });

    // A point on the first row: just below the table's header.
    auto& list = m.getTable().getListBox();
    const auto rowArea = list.getRowPosition (0, true);
    const auto onRow = m.getLocalPoint (&list, rowArea.getCentre());
    ASSERT_EQ (m.getTable().modelIndexAtPosition (m.getTable().getLocalPoint (&m, onRow)), 0);

    m.filesDropped ({ copy.getFullPathName() }, onRow.x, onRow.y);
    EXPECT_TRUE (m.isDiffPanelShown());
    EXPECT_EQ (m.getNumInFlight(), 0); // nothing added
    ASSERT_TRUE (f.waitFor ([&m] { return ! m.getDiffPanel().isRunning(); }));
    EXPECT_TRUE (m.getDiffPanel().getResult().ok);
    EXPECT_TRUE (m.getDiffPanel().getResult().nullPass);
    EXPECT_EQ (m.getDiffPanel().getNameA(), "master.wav");
    EXPECT_EQ (m.getDiffPanel().getNameB(), "copy.wav");
    EXPECT_EQ (m.getModel().tracks.size(), 1u);
    const auto result = test::snapshot (m);
    EXPECT_TRUE (test::writePng (result, "listening-diff-result.png"));
    // The panel's badge is filled in the pass colour (a null), none of it in the fail colour.
    auto& panel = m.getDiffPanel();
    const juce::Rectangle<int> inner (12, 8, panel.getWidth() - 24, panel.getHeight() - 16);
    const auto badge = m.getLocalArea (&panel, diffview::badgeBox (inner));
    ASSERT_FALSE (badge.isEmpty());
    EXPECT_GT (test::pixelsNear (result, badge, tokens::pass, 4), badge.getWidth() * badge.getHeight() / 3);
    EXPECT_EQ (test::pixelsNear (result, badge, tokens::fail, 40), 0);

    // Below the last row, or with two files, the drop adds to the session instead.
    m.showMainFileView();
    struct Drop
    {
        const char* what;
        juce::StringArray files;
        juce::Point<int> at;
    };
    const Drop drops[] = {
        { "below the rows", { copy.getFullPathName() }, m.getLocalPoint (&list, juce::Point<int> (rowArea.getCentreX(), list.getHeight() - 20)) },
        { "two files on the row", { copy.getFullPathName(), master.getFullPathName() }, onRow },
    };
    for (const auto& drop : drops)
    {
        SCOPED_TRACE (drop.what);
        m.filesDropped (drop.files, drop.at.x, drop.at.y);
        EXPECT_FALSE (m.isDiffPanelShown());
        EXPECT_GT (m.getNumInFlight(), 0);
        ASSERT_TRUE (f.waitFor ([&m] { return m.getNumInFlight() == 0; }));
    }
    EXPECT_EQ (m.getModel().tracks.size(), 2u);

    // A pipe named like audio, dropped on the row: no null test (its thread would block in
    // opening it) and nothing added.
    const auto pipe = f.masters.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    m.showMainFileView();
    m.filesDropped ({ pipe.getFullPathName() }, onRow.x, onRow.y);
    EXPECT_FALSE (m.isDiffPanelShown());
    EXPECT_EQ (m.getNumInFlight(), 0);
    EXPECT_EQ (m.getModel().tracks.size(), 2u);
}

// No audio output device (the system lists none, or it would not open): every way of asking
// for playback says so in the status line, with the system's reason, and the transport keeps
// showing the play symbol and a clock that does not pretend to run.
TEST (MainComponentListening, WithoutAnOutputDevicePlayIsRefusedAndSaid)
{
    test::TempHome home;
    const auto master = home.file ("masters/master.wav");
    ASSERT_TRUE (master.getParentDirectory().createDirectory());
    const auto tone = test::sine (440.0, rate, static_cast<size_t> (rate * 4), -12.0);
    ASSERT_TRUE (test::writeWav (master, { tone, tone }, { test::WavEncoding::float32, rate }));

    MainComponent m (AuditionEngine::Output::unavailable);
    m.setBounds (0, 0, 1280, 860);
    m.addAnalysedRecords ({ recordFor (master, -9.0) });
    m.getTable().selectModelRow (0);
    m.selectRow (0);
    ASSERT_EQ (m.getSelectedRow(), 0);

    juce::Button* playButton = nullptr;
    for (auto* child : m.getTransportBar().getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getTooltip() == "Play/Stop (Space)")
            playButton = button;
    ASSERT_NE (playButton, nullptr);
    const auto playSymbol = playButton->getButtonText();

    const std::pair<const char*, std::function<void()>> asks[] = {
        { "Space", [&m] { m.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)); } },
        { "the play button", [playButton] { playButton->onClick(); } },
        { "a click on an issue marker", [&m] { m.getInspector().onSeek (1.0, true); } },
    };
    for (const auto& [what, ask] : asks)
    {
        SCOPED_TRACE (what);
        m.selectRow (0); // the selection's own status line
        ask();
        EXPECT_EQ (m.getStatusText(), "No audio output device - playback is silent (no output device was opened)");
        EXPECT_FALSE (m.getAudition().isPlaying());

        // The transport bar looks at the engine 15 times a second.
        const auto until = juce::Time::getMillisecondCounter() + 200;
        while (juce::Time::getMillisecondCounter() < until)
            test::dispatchPendingMessages();
        EXPECT_EQ (playButton->getButtonText(), playSymbol);
        EXPECT_FALSE (m.getAudition().isPlaying());
    }
}

} // namespace
} // namespace kst::ui
