// The main component with every view it owns: the session view's bands, the panel toggles, the
// selection reaching the inspector, engine and meters, and the views kept pointing at live
// records while the session changes.

#include "app/MainComponent.h"

#include "ui/DiffPanelTexts.h"
#include "ui/Tokens.h"

#include "MessagePump.h"
#include "TempHome.h"
#include "UiTestUtils.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

// Returns a stereo, 48 kHz, 24-bit WAV record 180 s long, holding the given loudness figures,
// drawing data and one critical clipped run at 42 s. Only its path and figures vary between calls.
TrackRecord fixtureRecord (const juce::String& path, double truePeak, double lufs, int channels = 2)
{
    TrackRecord r;
    r.file.path = path;
    r.file.container = "WAV";
    r.file.codec = "WAV file";
    r.file.sampleRate = 48000.0;
    r.file.bitDepthDeclared = 24;
    r.file.numChannels = channels;
    // 48000 × 180 = 8,640,000 samples, which matches `durationSec`.
    r.file.lengthSamples = 48000 * 180;
    r.file.durationSec = 180.0;
    r.set ("lufs_i", lufs, "LUFS");
    r.set ("true_peak_dbtp", truePeak, "dBTP");
    // The sample peak sits 0.3 dB under the true peak, so −1.4 dBTP gives −1.7 dBFS.
    r.set ("sample_peak_dbfs", truePeak - 0.3, "dBFS");
    r.set ("lra_lu", 6.5, "LU");
    r.set ("correlation_min", 0.4, "");

    // A waveform, loudness lane and third-octave curve so the views have something to draw.
    for (int i = 0; i < 512; ++i)
    {
        // Level stays between 0.3 and 0.8. Each step pushes a min/max pair, so the overview holds
        // 1024 values.
        const auto level = static_cast<float> (0.3 + 0.5 * std::abs (std::sin (i * 0.05)));
        r.overview.push_back (-level);
        r.overview.push_back (level);
    }
    // 1800 values of `lufs` − 3 ± 4, so they range from `lufs` − 7 to `lufs` + 1.
    for (int i = 0; i < 1800; ++i)
        r.momentaryLufs.push_back (static_cast<float> (lufs - 3.0 + 4.0 * std::sin (i * 0.01)));
    // 31 bands falling 0.6 dB each, from −6 down to −24.
    for (int i = 0; i < 31; ++i)
        r.spectrumBands.push_back (static_cast<float> (-6.0 - i * 0.6));

    Issue clip;
    clip.type = IssueType::clippedRun;
    clip.severity = Severity::critical;
    clip.startSec = 42.0;
    clip.endSec = 42.01;
    clip.note = "3 clipped samples";
    r.issues.push_back (clip);
    return r;
}

/** The component in its own HOME with a "Strict" profile (true peak max -1 fail, sample peak
    max -0.5 warn), no audio device, laid out at 1280 x 860. */
struct WiredFixture
{
    // The profile must be on disk before `loadProfilesFrom` reads the folder. Pumping messages
    // afterwards lets anything posted while the component is built and loaded run before a test
    // begins.
    WiredFixture()
    {
        const auto folder = home.file ("profiles");
        folder.createDirectory();
        // Rules written here: a true peak above −1.0 fails, a sample peak above −0.5 warns, and
        // integrated loudness warns above −9 with a maximum of −5.
        folder.getChildFile ("strict.json")
            .replaceWithText (R"({"name": "Strict", "id": "digital-delivery", "rules": {
                  "true_peak_dbtp": {"max": -1.0},
                  "sample_peak_dbfs": {"max": -0.5, "severity": "warn"},
                  "lufs_i": {"warnAbove": -9.0, "max": -5.0}}})");
        // `Output::none`, so the audition engine opens no audio device.
        main = std::make_unique<MainComponent> (AuditionEngine::Output::none);
        main->setBounds (0, 0, 1280, 860);
        main->loadProfilesFrom (folder);
        test::dispatchPendingMessages();
    }

    // Builds a path under the temporary HOME's "masters" folder. The file itself is not created.
    juce::String path (const juce::String& name) const { return home.file ("masters/" + name).getFullPathName(); }

    // Peaks start at −1.4 and rise by 0.3 per name, with loudness 10 below the peak. For "a.wav",
    // "b.wav" that gives −1.4/−11.4 and −1.1/−11.1, both under the Strict true-peak limit; a third
    // name would reach −0.8 and exceed it. All names go in as one batch.
    void addNamed (std::initializer_list<const char*> names)
    {
        std::vector<TrackRecord> records;
        double peak = -1.4;
        for (auto* name : names)
        {
            records.push_back (fixtureRecord (path (name), peak, -10.0 + peak));
            peak += 0.3;
        }
        main->addAnalysedRecords (records);
    }

    test::TempHome home;
    std::unique_ptr<MainComponent> main;
};

TEST (MainComponentWiring, SessionViewShowsTheBandsAndTheLastRemovalHidesThem)
{
    WiredFixture f;
    auto& m = *f.main;

    // Order: table, inspector, meter strip, transport.
    auto shown = [&m] {
        return std::vector<bool> { m.getTable().isVisible(), m.getInspector().isVisible(),
                                   m.getMeterStrip().isVisible(), m.getTransportBar().isVisible() };
    };
    EXPECT_EQ (shown(), (std::vector<bool> { false, false, false, false }));

    f.addNamed ({ "a.wav", "b.wav" });
    EXPECT_EQ (shown(), (std::vector<bool> { true, true, true, true }));

    // From the top: table, inspector band with the meters at its right, transport, status row.
    const auto table = m.getTable().getBounds();
    const auto inspector = m.getInspector().getBounds();
    const auto meters = m.getMeterStrip().getBounds();
    const auto transport = m.getTransportBar().getBounds();
    EXPECT_LT (table.getBottom(), inspector.getY());
    EXPECT_EQ (meters.getY(), inspector.getY());
    EXPECT_LT (inspector.getRight(), meters.getX());
    EXPECT_LE (inspector.getBottom(), transport.getY());
    EXPECT_EQ (transport.getWidth(), m.getWidth());
    EXPECT_FALSE (inspector.isEmpty());

    // Pumping between selecting and removing lets the table's selection change reach the component
    // before `removeSelectedTracks` reads it.
    m.getTable().selectAllRows();
    test::dispatchPendingMessages();
    m.removeSelectedTracks();
    EXPECT_EQ (shown(), (std::vector<bool> { false, false, false, false }));
    EXPECT_EQ (m.getInspector().getTrack(), nullptr);
}

TEST (MainComponentWiring, BandsTakeRoomFromTheTableInOrder)
{
    WiredFixture f;
    auto& m = *f.main;
    f.addNamed ({ "a.wav" });
    // Baseline height with no band open, used to check that each band's room is returned.
    const int tableAlone = m.getTable().getHeight();

    m.toggleAlbumView();
    const int tableWithAlbum = m.getTable().getHeight();
    // The second file does not exist, yet the difference panel still opens and starts a run; that
    // run is waited out at the end.
    m.startDiff (juce::File (f.path ("a.wav")), juce::File (f.path ("missing.wav")));

    // Table, album band, difference band, inspector: top to bottom without overlap.
    const auto table = m.getTable().getBounds();
    const auto album = m.getAlbumPanel().getBounds();
    const auto diff = m.getDiffPanel().getBounds();
    const auto inspector = m.getInspector().getBounds();
    EXPECT_LT (m.getTable().getHeight(), tableAlone);
    EXPECT_LE (table.getBottom(), album.getY());
    EXPECT_LE (album.getBottom(), diff.getY());
    EXPECT_LE (diff.getBottom(), inspector.getY());

    // Closing the difference panel gives its room back.
    m.getDiffPanel().getCloseButton().triggerClick();
    test::dispatchPendingMessages();
    EXPECT_FALSE (m.isDiffPanelShown());
    EXPECT_EQ (m.getTable().getHeight(), tableWithAlbum);
    m.toggleAlbumView();
    EXPECT_EQ (m.getTable().getHeight(), tableAlone);

    // Let the test of a missing file finish before the component goes.
    for (int i = 0; i < 500 && m.getDiffPanel().isRunning(); ++i)
    {
        juce::Thread::sleep (10);
        test::dispatchPendingMessages();
    }
}

TEST (MainComponentWiring, PanelTogglesFollowTheirRules)
{
    WiredFixture f;
    auto& m = *f.main;
    f.addNamed ({ "a.wav" });

    // Order: album view, spec reference, shortcuts, settings, and the ALBUM button's lit state.
    auto state = [&m] {
        return std::vector<bool> { m.isAlbumViewShown(), m.isSpecReferenceShown(), m.isShortcutsShown(),
                                   m.isSettingsShown(), m.getAlbumButton().getToggleState() };
    };

    struct Step
    {
        const char* what;
        std::function<void()> action;
        std::vector<bool> expected; // album, reference, shortcuts, settings, ALBUM lit
    };
    // The rules traced: album and reference can be open together, and shortcuts replace the
    // reference. Settings close everything, album included, and the album view can return with the
    // reference still open. `showMainFileView` clears all. The button is lit exactly when the
    // album view is.
    const std::vector<Step> steps {
        { "ALBUM button", [&m] { m.getAlbumButton().triggerClick(); }, { true, false, false, false, true } },
        { "SPECS", [&m] { m.toggleSpecReference(); }, { true, true, false, false, true } },
        { "? hides the reference", [&m] { m.toggleShortcuts(); }, { true, false, true, false, true } },
        { "? again", [&m] { m.toggleShortcuts(); }, { true, false, false, false, true } },
        { "settings clear the rest", [&m] { m.toggleSettings(); }, { false, false, false, true, false } },
        { "settings again", [&m] { m.toggleSettings(); }, { false, false, false, false, false } },
        { "SPECS", [&m] { m.toggleSpecReference(); }, { false, true, false, false, false } },
        { "album", [&m] { m.toggleAlbumView(); }, { true, true, false, false, true } },
        { "main file view", [&m] { m.showMainFileView(); }, { false, false, false, false, false } },
    };

    // Each action is followed by a message pump, so any queued update lands before the state is
    // read.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.action();
        test::dispatchPendingMessages();
        EXPECT_EQ (state(), step.expected);
    }

    // The sheets lie over the table and the bands below it, down to the transport.
    const auto table = m.getTable().getBounds();
    const auto sheet = table.withBottom (m.getTransportBar().getY() - 8);
    // After the last step everything is closed, so this opens shortcuts. `toggleSettings` then
    // opens settings.
    m.toggleShortcuts();
    EXPECT_EQ (m.getShortcutsPanel().getBounds(), sheet);
    m.toggleSettings();
    EXPECT_EQ (m.getSettingsPanel().getBounds(), sheet);

    // Each sheet's own close button hides it.
    m.getSettingsPanel().onClose();
    EXPECT_FALSE (m.isSettingsShown());
}

TEST (MainComponentWiring, SelectingARowReachesInspectorEngineAndMeters)
{
    WiredFixture f;
    auto& m = *f.main;
    const auto file = f.home.file ("masters/tone.wav");
    file.getParentDirectory().createDirectory();
    // Two channels of 96,000 samples each at a constant 0.25. The engine is expected to report 2.0
    // s.
    ASSERT_TRUE (test::writeWav (file, { std::vector<float> (48000 * 2, 0.25f), std::vector<float> (48000 * 2, 0.25f) }));

    // "other.wav" never exists on disk; it is used below as the file that cannot be opened.
    m.addAnalysedRecords ({ fixtureRecord (f.path ("other.wav"), -2.0, -12.0),
                            fixtureRecord (file.getFullPathName(), -0.7, -11.0) });
    m.selectRow (1);

    ASSERT_NE (m.getInspector().getTrack(), nullptr);
    EXPECT_EQ (m.getInspector().getTrack()->file.path, file.getFullPathName());
    EXPECT_NEAR (m.getAudition().lengthSeconds(), 2.0, 1e-6);
    EXPECT_FALSE (m.getAudition().isPlaying());

    // A seek from the inspector moves the engine, and the 30 Hz timer brings the playhead back.
    m.getInspector().onSeek (1.25, false);
    EXPECT_NEAR (m.getAudition().positionSeconds(), 1.25, 0.01);
    // Polls for up to 2 s in 5 ms steps until the component's timer has copied the engine position
    // into the inspector.
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    while (std::abs (m.getInspector().getPlayheadSeconds() - 1.25) > 0.01 && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::Thread::sleep (5);
        test::dispatchPendingMessages();
    }
    EXPECT_NEAR (m.getInspector().getPlayheadSeconds(), 1.25, 0.01);

    // A file that does not open is still selected: the inspector shows it, the engine is empty.
    m.selectRow (0);
    EXPECT_EQ (m.getInspector().getTrack()->file.path, f.path ("other.wav"));
    EXPECT_EQ (m.getAudition().lengthSeconds(), 0.0);
}

TEST (MainComponentWiring, InspectorNeverKeepsARecordTheSessionMoved)
{
    WiredFixture f;
    auto& m = *f.main;
    f.addNamed ({ "first.wav" });
    m.selectRow (0);

    // Many more rows: the session's storage is reallocated under the selected record.
    for (int batch = 0; batch < 6; ++batch)
    {
        std::vector<TrackRecord> records;
        for (int i = 0; i < 8; ++i)
            records.push_back (fixtureRecord (f.path ("more-" + juce::String (batch * 8 + i) + ".wav"), -2.0, -12.0));
        m.addAnalysedRecords (records);
        ASSERT_EQ (m.getInspector().getTrack(), &m.getModel().tracks[0]);
    }

    // Painting reads the record; under the address sanitizer a stale pointer would stop here.
    test::snapshot (m);

    // Reordering moves the record too.
    std::vector<int> order;
    // Reverses the rows, 48 down to 0. The selected record moves from index 0 to the last index,
    // and the selection and inspector must follow it there.
    for (int i = static_cast<int> (m.getModel().tracks.size()) - 1; i >= 0; --i)
        order.push_back (i);
    m.reorderTracks (order);
    EXPECT_EQ (m.getSelectedRow(), static_cast<int> (order.size()) - 1);
    EXPECT_EQ (m.getInspector().getTrack(), &m.getModel().tracks.back());
}

TEST (MainComponentWiring, TransportListsThePlatforms)
{
    WiredFixture f;
    auto& m = *f.main;
    ASSERT_GE (m.getPlatforms().size(), 1u);

    // The transport lists every platform with its reference level after "Off".
    auto* box = test::firstChildOf<juce::ComboBox> (m.getTransportBar());
    ASSERT_NE (box, nullptr);
    // Item 0 is "Off" and each platform follows in order, so index 1 is the first platform.
    ASSERT_EQ (box->getNumItems(), static_cast<int> (m.getPlatforms().size()) + 1);
    const auto& first = m.getPlatforms().front();
    // Two spaces, then the reference level to one decimal, so a reference of −14 reads "  (-14.0
    // LUFS)" after the name.
    EXPECT_EQ (box->getItemText (1), first.name + "  (" + juce::String (first.referenceLufs, 1) + " LUFS)");
}

TEST (MainComponentWiring, Screenshots)
{
    struct Size
    {
        int w, h;
    };
    // Each size gets a fresh fixture, so state from the previous size cannot leak into its images.
    for (const auto size : { Size { 1280, 860 }, Size { 1760, 840 } })
    {
        SCOPED_TRACE (size.w);
        WiredFixture f;
        auto& m = *f.main;
        m.setBounds (0, 0, size.w, size.h);
        f.addNamed ({ "01 Opening.wav", "02 Night Drive (Radio Edit).wav", "03 Glass.wav", "04 Interlude.wav",
                      "05 Hold On.wav", "06 Long Closing Track With A Very Long Title.wav" });
        // Selects in both the table and the component, so the fill and the inspector agree on row
        // 1.
        m.getTable().selectModelRow (1);
        m.selectRow (1);
        const auto suffix = juce::String (size.w) + "x" + juce::String (size.h) + ".png";
        const auto session = test::snapshot (m);
        EXPECT_TRUE (test::writePng (session, "wired-session-" + suffix));
        // The selected second row carries the selection fill; the first does not.
        auto& list = m.getTable().getListBox();
        const auto rowArea = [&] (int row) { return m.getLocalArea (&list, list.getRowPosition (row, true)); };
        // Row 1 needs more than ten rows' width worth of pixels within 1 of the selection colour.
        // Row 0 must stay under a single row's width.
        EXPECT_GT (test::pixelsNear (session, rowArea (1), tokens::selection, 1), rowArea (1).getWidth() * 10);
        EXPECT_LT (test::pixelsNear (session, rowArea (0), tokens::selection, 1), rowArea (0).getWidth());

        m.toggleAlbumView();
        // A made-up passing null: residual RMS −96.4 dB, peak −81.2 dB, and 180 per-second values
        // between −108 and −92. No comparison is actually run.
        DiffResult result;
        result.ok = true;
        result.residualRmsDb = -96.4;
        result.residualPeakDb = -81.2;
        result.lengthsMatch = true;
        result.lengthA = result.lengthB = 48000 * 180;
        result.nullPass = true;
        for (int i = 0; i < 180; ++i)
            result.perSecondDb.push_back (static_cast<float> (-100.0 + 8.0 * std::sin (i * 0.2)));
        // The panel is shown directly rather than through `startDiff`, so `resized` is called to
        // make the layout give it a band.
        m.getDiffPanel().setVisible (true);
        m.getDiffPanel().show ("02 Night Drive (Radio Edit).wav", "02 Night Drive v2.wav", result);
        m.resized();
        const auto bands = test::snapshot (m);
        EXPECT_TRUE (test::writePng (bands, "wired-bands-" + suffix));
        // The difference panel's badge reads a null: filled in the pass colour.
        auto& panel = m.getDiffPanel();
        // Insets the panel by 12 px at the sides and 8 px at top and bottom before asking for the
        // badge box. The result is mapped into the component's coordinates so it can be found in
        // the snapshot.
        const juce::Rectangle<int> inner (12, 8, panel.getWidth() - 24, panel.getHeight() - 16);
        const auto badge = m.getLocalArea (&panel, diffview::badgeBox (inner));
        ASSERT_FALSE (badge.isEmpty());
        // At least a third of the badge's pixels must be within 4 of the pass colour.
        EXPECT_GT (test::pixelsNear (bands, badge, tokens::pass, 4), badge.getWidth() * badge.getHeight() / 3);

        // Resets to the main view, then opens each sheet in turn. Under the toggle rules each one
        // replaces the one before it in the image.
        m.showMainFileView();
        m.toggleSpecReference();
        EXPECT_TRUE (test::writePng (test::snapshot (m), "wired-reference-" + suffix));
        m.toggleShortcuts();
        EXPECT_TRUE (test::writePng (test::snapshot (m), "wired-shortcuts-" + suffix));
        m.toggleSettings();
        EXPECT_TRUE (test::writePng (test::snapshot (m), "wired-settings-" + suffix));
    }
}

} // namespace
} // namespace kst::ui
