#include "ui/WaveformInspector.h"
#include "ui/InspectorFormat.h"
#include "ui/SpectrogramRenderer.h"
#include "ui/Tokens.h"

#include "Signals.h"
#include "TempHome.h"
#include "UiTestUtils.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

// The framework's own one-message dispatcher on Linux (modal loops are switched off, so
// MessageManager::runDispatchLoopUntil does not exist): runs one pending message, or returns
// false at once when none is waiting.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kst::ui
{
namespace
{

void pumpMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** Runs the message loop until no spectrogram render is running and its result, if any, has
    been delivered. */
bool waitForRenders (int timeoutMs = 120000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    for (;;)
    {
        pumpMessages();
        if (WaveformInspector::runningRenderJobs() == 0)
        {
            pumpMessages();
            return true;
        }
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::Point<float> downAt, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt, now, clicks, p != downAt);
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
{
    return mouseAt (c, p, p);
}

juce::MouseWheelDetails wheel (float dx, float dy)
{
    juce::MouseWheelDetails w {};
    w.deltaX = dx;
    w.deltaY = dy;
    return w;
}

Issue issueAt (IssueType type, double start, Severity severity, const char* note = "")
{
    Issue issue;
    issue.type = type;
    issue.startSec = start;
    issue.endSec = start;
    issue.severity = severity;
    issue.note = note;
    return issue;
}

/** Overview pairs of a synthetic master: a level envelope (quiet intro, verses, louder choruses,
    a breakdown, a fade) with seeded programme-like variation. */
std::vector<float> syntheticPairs (double duration, uint32_t seed, float width)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> jitter (0.55f, 1.0f);
    constexpr int numPairs = 2048;
    std::vector<float> pairs;
    pairs.reserve (2 * numPairs);
    for (int p = 0; p < numPairs; ++p)
    {
        const double t = duration * p / numPairs;
        const double f = t / duration;
        double env = f < 0.06   ? 0.15 + f / 0.06 * 0.35
                     : f < 0.30 ? 0.55
                     : f < 0.45 ? 0.92
                     : f < 0.55 ? 0.60
                     : f < 0.62 ? 0.25
                     : f < 0.88 ? 0.95
                                : 0.95 * (1.0 - (f - 0.88) / 0.12);
        env *= 0.9 + 0.1 * std::sin (t * 2.1);
        const auto hi = static_cast<float> (env) * jitter (rng) * width;
        const auto lo = -static_cast<float> (env) * jitter (rng) * width;
        pairs.push_back (std::min (lo, 0.0f));
        pairs.push_back (std::max (hi, 0.0f));
    }
    return pairs;
}

/** Momentary loudness every 100 ms following the same envelope, floored at -70. */
std::vector<float> syntheticLoudness (const std::vector<float>& pairs, double duration)
{
    std::vector<float> values;
    const auto n = static_cast<size_t> (duration * 10.0);
    const auto numPairs = pairs.size() / 2;
    for (size_t k = 0; k < n; ++k)
    {
        const auto p = std::min (numPairs - 1, k * numPairs / n);
        const auto peak = std::max (pairs[2 * p + 1], 1.0e-4f);
        values.push_back (std::max (-70.0f, 20.0f * std::log10 (peak) - 8.5f + 1.5f * std::sin (k * 0.7f)));
    }
    return values;
}

TrackRecord stereoRecord()
{
    TrackRecord r;
    r.file.path = "/masters/Northern Lights - 03 Tidewater (Master 24-96).wav";
    r.file.sampleRate = 96000.0;
    r.file.numChannels = 2;
    r.file.durationSec = 221.74;
    r.overviewL = syntheticPairs (r.file.durationSec, 1, 0.97f);
    r.overviewR = syntheticPairs (r.file.durationSec, 2, 0.93f);
    r.overview.resize (r.overviewL.size());
    for (size_t i = 0; i < r.overview.size(); i += 2)
    {
        r.overview[i] = std::min (r.overviewL[i], r.overviewR[i]);
        r.overview[i + 1] = std::max (r.overviewL[i + 1], r.overviewR[i + 1]);
    }
    r.momentaryLufs = syntheticLoudness (r.overview, r.file.durationSec);
    r.issues = {
        issueAt (IssueType::interSampleOver, 71.2, Severity::critical, "+0.6 dBTP"),
        issueAt (IssueType::clippedRun, 98.45, Severity::critical, "14 samples at full scale"),
        issueAt (IssueType::click, 65.38, Severity::warning, "peak 0.41 above its neighbours"),
        issueAt (IssueType::dropout, 131.0, Severity::critical),
        issueAt (IssueType::silence, 0.0, Severity::info, "leading silence 0.4 s"),
        issueAt (IssueType::hum, 30.5, Severity::warning, "50 Hz"),
        issueAt (IssueType::dcOffset, 160.2, Severity::info),
        issueAt (IssueType::other, 190.0, Severity::info),
        issueAt (static_cast<IssueType> (12), 205.0, Severity::warning), // unknown kind: line only
    };
    return r;
}

TrackRecord monoRecord()
{
    TrackRecord r;
    r.file.path = "/masters/Spoken Intro (mono).flac";
    r.file.sampleRate = 44100.0;
    r.file.numChannels = 1;
    r.file.durationSec = 48.3;
    r.overview = syntheticPairs (r.file.durationSec, 7, 0.7f);
    r.momentaryLufs = syntheticLoudness (r.overview, r.file.durationSec);
    r.issues = { issueAt (IssueType::click, 12.25, Severity::warning), issueAt (IssueType::dcOffset, 30.0, Severity::info) };
    return r;
}

/** The simplest drawable record: a flat overview, the given issues, no loudness. */
TrackRecord plainRecord (double duration, std::vector<Issue> issues = {})
{
    TrackRecord r;
    r.file.path = "/tmp/plain.wav";
    r.file.sampleRate = 48000.0;
    r.file.durationSec = duration;
    r.overview = { -0.5f, 0.5f, -0.5f, 0.5f };
    r.issues = std::move (issues);
    return r;
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test::channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++n;
    return n;
}

/** A part of a snapshot enlarged three times, for looking at small text and glyphs. */
bool writeEnlarged (const juce::Image& image, juce::Rectangle<int> area, const juce::String& fileName)
{
    const auto part = image.getClippedImage (area);
    return test::writePng (part.rescaled (area.getWidth() * 3, area.getHeight() * 3, juce::Graphics::lowResamplingQuality),
                           fileName);
}

/** The waveform colour as drawn: pass at 75 % over the surface. */
juce::Colour waveColour()
{
    return tokens::surface.overlaidWith (tokens::pass.withAlpha (0.75f));
}

//==============================================================================
TEST (WaveformInspector, AreasStackWaveRulerGapAndLane)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 800, 300);
    EXPECT_EQ (inspector.waveArea(), juce::Rectangle<int> (0, 0, 800, 250));
    EXPECT_EQ (inspector.rulerArea(), juce::Rectangle<int> (0, 250, 800, 16));
    EXPECT_EQ (inspector.laneArea(), juce::Rectangle<int> (0, 268, 800, 32));

    inspector.setBounds (0, 0, 100, 40); // too small for all three: nothing goes negative
    EXPECT_EQ (inspector.waveArea().getHeight(), 0);
    EXPECT_EQ (inspector.rulerArea(), juce::Rectangle<int> (0, 0, 100, 6));
    EXPECT_EQ (inspector.laneArea(), juce::Rectangle<int> (0, 8, 100, 32));
}

TEST (WaveformInspector, EmptyStateForRecordsWithNothingToDraw)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 600, 200);
    const auto empty = test::snapshot (inspector);
    // The hint is drawn: some pixel in the middle is not the surface.
    EXPECT_GT (countNear (empty, { 200, 90, 200, 20 }, tokens::textDim, 60), 0);

    auto twoValues = plainRecord (10.0);
    twoValues.overview = { -0.5f, 0.5f };
    const auto noDuration = plainRecord (0.0);
    const auto nanDuration = plainRecord (std::numeric_limits<double>::quiet_NaN());
    const struct
    {
        const char* name;
        const TrackRecord* record;
    } cases[] = { { "overview of 2 values", &twoValues },
                  { "duration 0", &noDuration },
                  { "duration NaN", &nanDuration } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        inspector.setTrack (c.record);
        const auto image = test::snapshot (inspector);
        int differing = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                differing += image.getPixelAt (x, y) != empty.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
}

// Left full scale, right silent: the waveform appears in the top lane only. A mono record
// without overviewL draws its combined overview over the whole wave area.
TEST (WaveformInspector, ChannelLanesFollowTheOverviewArrays)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 400, 250); // wave area 200 high: L lane 4..96, R lane 104..196

    auto stereo = plainRecord (10.0);
    stereo.overviewL = { -1.0f, 1.0f, -1.0f, 1.0f };
    stereo.overviewR = { 0.0f, 0.0f, 0.0f, 0.0f };
    inspector.setTrack (&stereo);
    auto image = test::snapshot (inspector);
    EXPECT_GT (countNear (image, { 100, 20, 200, 60 }, waveColour(), 8), 10000);
    EXPECT_EQ (countNear (image, { 100, 110, 200, 40 }, waveColour(), 8), 0);
    EXPECT_EQ (countNear (image, { 100, 160, 200, 30 }, waveColour(), 8), 0);

    auto mono = plainRecord (10.0);
    mono.overview = { -1.0f, 1.0f, -1.0f, 1.0f };
    inspector.setTrack (&mono);
    image = test::snapshot (inspector);
    // 0.96 of the 200-pixel area around its centre: rows 4 to 196.
    EXPECT_GT (countNear (image, { 100, 30, 200, 140 }, waveColour(), 8), 27000);
}

TEST (WaveformInspector, NonFiniteOverviewAndLoudnessValuesAreSkipped)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 400, 250);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    auto record = plainRecord (10.0);
    record.overview = { nan, nan, -inf, inf, nan, inf };
    record.momentaryLufs = { nan, inf, -inf, nan };
    inspector.setTrack (&record);
    const auto image = test::snapshot (inspector);
    EXPECT_EQ (countNear (image, inspector.waveArea().withTrimmedTop (20), waveColour(), 8), 0);
    EXPECT_EQ (countNear (image, inspector.laneArea(), tokens::warn, 60), 0);
}

TEST (WaveformInspector, SetTrackShowsTheWholeTrackFromTheStart)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1000, 200);
    auto a = plainRecord (120.0);
    auto b = plainRecord (30.0);

    inspector.setTrack (&a);
    inspector.mouseWheelMove (mouseAt (inspector, { 800.0f, 50.0f }), wheel (0.0f, 1.0f));
    inspector.setPlayheadSeconds (50.0);
    ASSERT_LT (inspector.getViewLength(), 120.0);

    inspector.setTrack (&b);
    EXPECT_EQ (inspector.getViewStart(), 0.0);
    EXPECT_EQ (inspector.getViewLength(), 30.0);
    EXPECT_EQ (inspector.getPlayheadSeconds(), 0.0);

    inspector.setTrack (nullptr);
    EXPECT_EQ (inspector.getViewLength(), 0.0);
    EXPECT_EQ (inspector.getTrack(), nullptr);
}

TEST (WaveformInspector, RetargetKeepsTheViewWithinTheNewRecord)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1000, 200);
    auto a = plainRecord (120.0);
    inspector.setTrack (&a);
    for (int i = 0; i < 5; ++i)
        inspector.mouseWheelMove (mouseAt (inspector, { 900.0f, 50.0f }), wheel (0.0f, 1.0f));
    inspector.setPlayheadSeconds (80.0);
    const auto start = inspector.getViewStart();
    const auto length = inspector.getViewLength();

    auto moved = a; // the same record at another address
    inspector.retarget (&moved);
    EXPECT_EQ (inspector.getTrack(), &moved);
    EXPECT_EQ (inspector.getViewStart(), start);
    EXPECT_EQ (inspector.getViewLength(), length);
    EXPECT_EQ (inspector.getPlayheadSeconds(), 80.0);

    // A shorter record: the span would reach past its end, and once was longer than it.
    auto shorter = plainRecord (20.0);
    inspector.retarget (&shorter);
    EXPECT_GE (inspector.getViewStart(), 0.0);
    EXPECT_LE (inspector.getViewStart() + inspector.getViewLength(), 20.0 + 1e-9);
    EXPECT_LE (inspector.getViewLength(), 20.0);
}

TEST (WaveformInspector, WheelZoomStopsAtTheLimitsAndDoubleClickShowsTheWholeTrack)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1000, 200);
    auto record = plainRecord (128.0);
    inspector.setTrack (&record);

    for (int i = 0; i < 20; ++i)
        inspector.mouseWheelMove (mouseAt (inspector, { 250.0f, 50.0f }), wheel (0.0f, 0.5f));
    EXPECT_DOUBLE_EQ (inspector.getViewLength(), 2.0);
    EXPECT_LE (inspector.getViewStart(), 32.0); // the anchor (32 s) stayed in view
    EXPECT_GE (inspector.getViewStart() + 2.0, 32.0);

    // Sideways scroll pans; a wheel event with no movement does nothing.
    const auto before = inspector.getViewStart();
    inspector.mouseWheelMove (mouseAt (inspector, { 250.0f, 50.0f }), wheel (-1.0f, 0.0f));
    EXPECT_DOUBLE_EQ (inspector.getViewStart(), before + 0.9 * 2.0);
    inspector.mouseWheelMove (mouseAt (inspector, { 250.0f, 50.0f }), wheel (0.0f, 0.0f));
    EXPECT_DOUBLE_EQ (inspector.getViewStart(), before + 0.9 * 2.0);

    for (int i = 0; i < 25; ++i)
        inspector.mouseWheelMove (mouseAt (inspector, { 250.0f, 50.0f }), wheel (0.0f, -0.5f));
    EXPECT_DOUBLE_EQ (inspector.getViewLength(), 128.0);
    EXPECT_DOUBLE_EQ (inspector.getViewStart(), 0.0);

    for (int i = 0; i < 3; ++i)
        inspector.mouseWheelMove (mouseAt (inspector, { 250.0f, 50.0f }), wheel (0.0f, 0.5f));
    inspector.mouseDoubleClick (mouseAt (inspector, { 250.0f, 50.0f }, { 250.0f, 50.0f }, 2));
    EXPECT_DOUBLE_EQ (inspector.getViewLength(), 128.0);
    EXPECT_DOUBLE_EQ (inspector.getViewStart(), 0.0);
}

TEST (WaveformInspector, DraggingPansAZoomedViewAndSurvivesZeroWidth)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1000, 200);
    auto record = plainRecord (100.0);
    inspector.setTrack (&record);

    // Whole track: dragging does nothing.
    inspector.mouseDown (mouseAt (inspector, { 500.0f, 50.0f }));
    inspector.mouseDrag (mouseAt (inspector, { 300.0f, 50.0f }, { 500.0f, 50.0f }));
    EXPECT_EQ (inspector.getViewStart(), 0.0);

    for (int i = 0; i < 4; ++i)
        inspector.mouseWheelMove (mouseAt (inspector, { 500.0f, 50.0f }), wheel (0.0f, 1.0f));
    const auto start = inspector.getViewStart();
    const auto length = inspector.getViewLength();
    inspector.mouseDown (mouseAt (inspector, { 500.0f, 50.0f }));
    inspector.mouseDrag (mouseAt (inspector, { 400.0f, 50.0f }, { 500.0f, 50.0f }));
    EXPECT_DOUBLE_EQ (inspector.getViewStart(), start + 0.1 * length);

    inspector.setBounds (0, 0, 0, 200);
    inspector.mouseDrag (mouseAt (inspector, { 100.0f, 50.0f }, { 500.0f, 50.0f }));
    EXPECT_TRUE (std::isfinite (inspector.getViewStart()));
    EXPECT_DOUBLE_EQ (inspector.getViewStart(), start + 0.1 * length);
}

TEST (WaveformInspector, MarkerHitTesting)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1000, 200); // 100 px per second; wave area 150 high
    auto record = plainRecord (10.0, { issueAt (IssueType::click, 0.5, Severity::warning),
                                       issueAt (IssueType::hum, 5.0, Severity::info),
                                       issueAt (IssueType::dropout, 5.0, Severity::critical),
                                       issueAt (IssueType::silence, 5.12, Severity::info) });
    inspector.setTrack (&record);

    const struct
    {
        const char* name;
        juce::Point<float> at;
        int issue; // index in the record, -1 for none
    } cases[] = {
        { "3 px right of 0.5 s", { 53.0f, 60.0f }, 0 },
        { "7.9 px left", { 42.1f, 60.0f }, 0 },
        { "8 px away is outside", { 58.0f, 60.0f }, -1 },
        { "equal places: the earlier issue", { 500.0f, 60.0f }, 1 },
        { "nearer one wins", { 509.0f, 10.0f }, 3 },
        { "in the ruler", { 50.0f, 155.0f }, -1 },
        { "bottom edge of the wave area excluded", { 50.0f, 150.0f }, -1 },
        { "left of the component", { -1.0f, 60.0f }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto* hit = inspector.hitTestMarker (c.at);
        EXPECT_EQ (hit, c.issue < 0 ? nullptr : &record.issues[static_cast<size_t> (c.issue)]);
    }

    // A marker outside the visible span cannot be hit, even where it would be drawn.
    for (int i = 0; i < 10; ++i)
        inspector.mouseWheelMove (mouseAt (inspector, { 900.0f, 60.0f }), wheel (0.0f, 1.0f));
    ASSERT_GT (inspector.getViewStart(), 0.5);
    for (float x = 0.0f; x < 1000.0f; x += 4.0f)
        ASSERT_NE (inspector.hitTestMarker ({ x, 60.0f }), &record.issues[0]);
}

TEST (WaveformInspector, ClicksSeekAndMarkerClicksPlayWithPreRoll)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1000, 200);
    auto record = plainRecord (10.0, { issueAt (IssueType::click, 0.5, Severity::warning),
                                       issueAt (IssueType::dropout, 6.0, Severity::critical) });
    inspector.setTrack (&record);

    std::vector<std::pair<double, bool>> seeks;
    inspector.onSeek = [&] (double t, bool play) { seeks.emplace_back (t, play); };

    inspector.mouseDown (mouseAt (inspector, { 53.0f, 60.0f }));
    inspector.mouseDown (mouseAt (inspector, { 300.0f, 60.0f }));
    inspector.mouseDown (mouseAt (inspector, { 602.0f, 30.0f }));
    inspector.mouseDown (mouseAt (inspector, { 2000.0f, 160.0f })); // beyond the edge: the end
    ASSERT_EQ (seeks.size(), 4u);
    EXPECT_EQ (seeks[0], std::make_pair (0.0, true));
    EXPECT_EQ (seeks[1], std::make_pair (3.0, false));
    EXPECT_EQ (seeks[2], std::make_pair (5.0, true));
    EXPECT_EQ (seeks[3], std::make_pair (10.0, false));

    // Without a receiver a click does nothing, but still starts a drag.
    inspector.onSeek = nullptr;
    inspector.mouseDown (mouseAt (inspector, { 300.0f, 60.0f }));
    EXPECT_EQ (seeks.size(), 4u);
}

TEST (WaveformInspector, TooltipDescribesTheMarkerUnderTheMouse)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1000, 200);
    auto record = plainRecord (100.0, { issueAt (IssueType::click, 65.38, Severity::warning, "peak 0.41 above its neighbours") });
    inspector.setTrack (&record);

    EXPECT_EQ (inspector.getTooltip(), "");
    inspector.mouseMove (mouseAt (inspector, { 655.0f, 40.0f }));
    EXPECT_EQ (inspector.getTooltip(), "Suspected click   1:05.4\npeak 0.41 above its neighbours");
    EXPECT_EQ (inspector.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    inspector.mouseMove (mouseAt (inspector, { 400.0f, 40.0f }));
    EXPECT_EQ (inspector.getTooltip(), "");
    EXPECT_EQ (inspector.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

// Two presses of "next" before the owner's 30 Hz playhead update comes back must not land on
// the same marker: the inspector keeps the position it sought to.
TEST (WaveformInspector, QuickMarkerPressesMoveOnFromTheSoughtPosition)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1000, 200);
    auto record = plainRecord (30.0, { issueAt (IssueType::click, 20.0, Severity::warning),
                                       issueAt (IssueType::click, 10.0, Severity::warning) });
    EXPECT_EQ (inspector.gotoMarker (1), -1.0); // no track
    inspector.setTrack (&record);

    std::vector<std::pair<double, bool>> seeks;
    inspector.onSeek = [&] (double t, bool play) { seeks.emplace_back (t, play); };
    inspector.setPlayheadSeconds (5.0);
    EXPECT_EQ (inspector.gotoMarker (1), 10.0);
    EXPECT_EQ (inspector.gotoMarker (1), 20.0);
    EXPECT_EQ (inspector.gotoMarker (1), 10.0);  // wraps
    EXPECT_EQ (inspector.gotoMarker (-1), 20.0); // from 9 s previous wraps to the last
    ASSERT_EQ (seeks.size(), 4u);
    EXPECT_EQ (seeks[0], std::make_pair (9.0, true));
    EXPECT_EQ (seeks[1], std::make_pair (19.0, true));
    EXPECT_EQ (seeks[2], std::make_pair (9.0, true));
    EXPECT_EQ (seeks[3], std::make_pair (19.0, true));

    // An empty receiver: the target is still returned, nothing moves.
    inspector.onSeek = nullptr;
    inspector.setPlayheadSeconds (5.0);
    EXPECT_EQ (inspector.gotoMarker (1), 10.0);
    EXPECT_EQ (inspector.gotoMarker (1), 10.0);
    EXPECT_EQ (inspector.getPlayheadSeconds(), 5.0);

    auto noIssues = plainRecord (30.0);
    inspector.setTrack (&noIssues);
    EXPECT_EQ (inspector.gotoMarker (1), -1.0);
}

// A header claiming an enormous length must not cost a tick per 300 s on every paint.
TEST (WaveformInspector, PaintsEnormousAndZeroSizedViews)
{
    WaveformInspector inspector;
    auto record = plainRecord (4.0e12, { issueAt (IssueType::click, 1.0e12, Severity::warning) });
    record.momentaryLufs = { -20.0f, -10.0f };
    inspector.setTrack (&record);
    inspector.setPlayheadSeconds (2.0e12);
    for (const auto size : { juce::Rectangle<int> (0, 0, 1200, 300), juce::Rectangle<int> (0, 0, 0, 0),
                             juce::Rectangle<int> (0, 0, 3, 20) })
    {
        inspector.setBounds (size);
        if (! size.isEmpty())
            (void) test::snapshot (inspector);
    }
    inspector.setBounds (0, 0, 1200, 300);
    const auto image = test::snapshot (inspector);
    // The ruler holds at most 1200 / 90 + 1 major ticks (textFaint, 4 px high at its top).
    const auto ruler = inspector.rulerArea();
    int ticks = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        if (test::channelDistance (image.getPixelAt (x, ruler.getY() + 2), tokens::bg) > 20)
            ++ticks;
    EXPECT_GE (ticks, 2);
    EXPECT_LE (ticks, 1200 / 90 + 1);
}

//==============================================================================
// Spectrogram renders on worker threads.

class WaveformInspectorRender : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ (WaveformInspector::runningRenderJobs(), 0); }
    void TearDown() override { EXPECT_TRUE (waitForRenders()); }

    /** A record of a WAV written into the temporary folder. */
    TrackRecord recordOf (const juce::String& name, const std::vector<float>& samples, double rate = 48000.0)
    {
        TrackRecord r = plainRecord (static_cast<double> (samples.size()) / rate);
        r.file.path = dir.file (name).getFullPathName();
        r.file.sampleRate = rate;
        test::WavSpec spec;
        spec.encoding = test::WavEncoding::float32;
        spec.sampleRate = rate;
        EXPECT_TRUE (test::writeWav (dir.file (name), { samples }, spec));
        return r;
    }

    test::TempDir dir;
};

TEST_F (WaveformInspectorRender, ToggleRendersOnceAndKeepsTheImage)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 600, 200);
    auto record = recordOf ("tone.wav", test::sine (1000.0, 48000.0, 96000, -20.0));
    inspector.setTrack (&record);
    EXPECT_FALSE (inspector.isSpectrogramShown());

    inspector.toggleSpectrogram();
    EXPECT_TRUE (inspector.isSpectrogramShown());
    ASSERT_TRUE (waitForRenders());
    ASSERT_TRUE (inspector.hasSpectrogramImage());
    // The 1 kHz row of the accepted image is bright.
    EXPECT_GT (test::channelDistance (inspector.getSpectrogramImage().getPixelAt (500, 114), tokens::bg), 100);

    inspector.toggleSpectrogram();
    EXPECT_FALSE (inspector.isSpectrogramShown());
    EXPECT_TRUE (inspector.hasSpectrogramImage());
    inspector.toggleSpectrogram(); // shown again at once, no new render
    EXPECT_EQ (WaveformInspector::runningRenderJobs(), 0);
    EXPECT_TRUE (inspector.hasSpectrogramImage());

    inspector.setTrack (&record); // a new track drops the image and renders again
    EXPECT_FALSE (inspector.hasSpectrogramImage());
    ASSERT_TRUE (waitForRenders());
    EXPECT_TRUE (inspector.hasSpectrogramImage());
}

// The first track's render is still running (or its result still queued) when the second
// track arrives: only the second track's image may ever be shown.
TEST_F (WaveformInspectorRender, StaleRenderNeverShows)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 600, 200);
    auto tone = recordOf ("tone.wav", test::sine (1000.0, 48000.0, 480000, 0.0));
    auto quiet = recordOf ("quiet.wav", test::silence (48000));

    inspector.toggleSpectrogram();
    inspector.setTrack (&tone);
    inspector.setTrack (&quiet);
    ASSERT_TRUE (waitForRenders());
    ASSERT_TRUE (inspector.hasSpectrogramImage());
    const auto& image = inspector.getSpectrogramImage();
    for (const int x : { 0, 500, 1023 })
        EXPECT_EQ (image.getPixelAt (x, 114), spectrogram::colourOf (0.0f)) << x;

    // The same once the first render has surely finished and posted: switched to another
    // track after the job ended, its queued result is dropped on the message thread.
    inspector.setTrack (&tone);
    while (WaveformInspector::runningRenderJobs() > 0)
        juce::Thread::sleep (5);
    inspector.setTrack (nullptr);
    pumpMessages();
    EXPECT_FALSE (inspector.hasSpectrogramImage());
}

// A file that does not open gives no image and no message; a relative path is not resolved
// against the working folder, even when a file of that name lies there. A header declaring
// 65535 channels is refused before anything is sized by it, and a file cut off after its
// header gives no image rather than one with silence drawn where its audio is missing.
TEST_F (WaveformInspectorRender, UnopenableFilesGiveNoImage)
{
    const auto tone = test::sine (1000.0, 48000.0, 48000, -20.0);
    (void) recordOf ("tone.wav", tone);
    ASSERT_TRUE (dir.file ("text.wav").replaceWithText ("not audio"));
    test::WavSpec manyChannels;
    manyChannels.declaredChannels = 65535;
    ASSERT_TRUE (test::writeWav (dir.file ("channels.wav"), { tone }, manyChannels));
    test::WavSpec cutShort;
    cutShort.truncateBytes = tone.size(); // a third of the 24-bit data
    ASSERT_TRUE (test::writeWav (dir.file ("cut.wav"), { tone }, cutShort));
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (dir.getRoot().setAsCurrentWorkingDirectory());

    const struct
    {
        const char* name;
        juce::String path;
    } cases[] = {
        { "missing", dir.file ("gone.wav").getFullPathName() },
        { "not audio", dir.file ("text.wav").getFullPathName() },
        { "relative", "tone.wav" },
        { "empty", "" },
        { "65535 channels declared", dir.file ("channels.wav").getFullPathName() },
        { "cut short", dir.file ("cut.wav").getFullPathName() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WaveformInspector inspector;
        inspector.setBounds (0, 0, 600, 200);
        auto record = plainRecord (10.0);
        record.file.path = c.path;
        inspector.setTrack (&record);
        inspector.toggleSpectrogram();
        ASSERT_TRUE (waitForRenders());
        EXPECT_FALSE (inspector.hasSpectrogramImage());
        (void) test::snapshot (inspector); // the wave area stays plain
    }
    previousFolder.setAsCurrentWorkingDirectory();
}

TEST_F (WaveformInspectorRender, DeletingTheInspectorMidRenderDropsTheResult)
{
    auto record = recordOf ("long.wav", test::whiteNoise (48000 * 60, 11, -12.0));
    for (int i = 0; i < 3; ++i)
    {
        auto inspector = std::make_unique<WaveformInspector>();
        inspector->setBounds (0, 0, 600, 200);
        inspector->setTrack (&record);
        inspector->toggleSpectrogram();
        if (i > 0)
            juce::Thread::sleep (i * 20); // mid-way through the columns as well as at the start
        inspector.reset();
        EXPECT_EQ (WaveformInspector::runningRenderJobs(), 0); // joined by the destructor
        ASSERT_TRUE (waitForRenders());
    }
}

//==============================================================================
// Screenshots for a person to look at.

TEST (WaveformInspectorScreens, StereoTrackWithEveryKindOfMarker)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1200, 300);
    auto record = stereoRecord();
    inspector.setTrack (&record);
    inspector.setPlayheadSeconds (83.46);
    const auto image = test::snapshot (inspector);
    EXPECT_TRUE (test::writePng (image, "inspector-stereo.png"));
    EXPECT_TRUE (writeEnlarged (image, { 0, 0, 400, 40 }, "inspector-stereo-start.png"));
    EXPECT_TRUE (writeEnlarged (image, { 330, 0, 400, 24 }, "inspector-stereo-glyphs.png"));
    EXPECT_TRUE (writeEnlarged (image, { 800, 240, 400, 60 }, "inspector-stereo-corner.png"));

    // Each marker shows in its severity's colour somewhere in the glyph row.
    EXPECT_GT (countNear (image, { 0, 4, 1200, 9 }, tokens::fail, 30), 20);
    EXPECT_GT (countNear (image, { 0, 4, 1200, 9 }, tokens::warn, 30), 20);
    // The hum marker at 30.5 s (x 165) lies under the title pill and must still show.
    EXPECT_GT (countNear (image, { 163, 4, 5, 9 }, tokens::warn, 30), 6);
}

TEST (WaveformInspectorScreens, MonoTrack)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1200, 300);
    auto record = monoRecord();
    inspector.setTrack (&record);
    inspector.setPlayheadSeconds (1.2);
    const auto image = test::snapshot (inspector);
    EXPECT_TRUE (test::writePng (image, "inspector-mono.png"));
    // One lane of waveform over the wave area: the wave colour around its middle line, the
    // plain surface near its top and bottom edges (the signal peaks at 0.7).
    const auto wave = inspector.waveArea();
    EXPECT_GT (countNear (image, wave.withSizeKeepingCentre (wave.getWidth(), 20), waveColour(), 8), wave.getWidth() * 5);
    EXPECT_EQ (countNear (image, wave.withTrimmedTop (24).withHeight (4), waveColour(), 8), 0);
}

TEST (WaveformInspectorScreens, EmptyState)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1200, 300);
    const auto image = test::snapshot (inspector);
    EXPECT_TRUE (test::writePng (image, "inspector-empty.png"));
    // Only the dim hint in the middle; no waveform anywhere.
    EXPECT_GT (countNear (image, { 450, 130, 300, 40 }, tokens::textDim, 40), 30);
    EXPECT_EQ (countNear (image, image.getBounds(), waveColour(), 8), 0);
}

// Zoomed into the first chorus: the loudness lane's curve against its -14 and -23 guides, a
// sub-second ruler and the playhead label held inside the right edge.
TEST (WaveformInspectorScreens, ZoomedLoudnessLane)
{
    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1200, 300);
    auto record = stereoRecord();
    inspector.setTrack (&record);
    for (int i = 0; i < 16; ++i)
        inspector.mouseWheelMove (mouseAt (inspector, { 320.0f, 60.0f }), wheel (0.0f, 1.0f));
    inspector.setPlayheadSeconds (inspector.getViewStart() + inspector.getViewLength() * 0.995);
    const auto image = test::snapshot (inspector);
    EXPECT_TRUE (test::writePng (image, "inspector-loudness.png"));

    const int w = image.getWidth();
    const int h = image.getHeight();
    const auto lane = inspector.laneArea();
    const auto ruler = inspector.rulerArea();
    const auto playheadX = static_cast<int> (inspector.secondsToX (inspector.getPlayheadSeconds()));
    ASSERT_LT (inspector.getViewLength(), 10.0);
    ASSERT_GT (playheadX, w - 23); // the label cannot be centred on it: it must stay inside

    const auto exactly = [&image] (int x, int y, juce::Colour c) { return test::channelDistance (image.getPixelAt (x, y), c) <= 2; };
    // The curve is the only warm colour in the lane (warn over the near-black background).
    const auto onCurve = [&image] (int x, int y) {
        const auto c = image.getPixelAt (x, y);
        return static_cast<int> (c.getRed()) - static_cast<int> (c.getBlue()) > 24;
    };

    // The curve: each value in view lies at H - (value + 70) / 70 x 32 (clamped to the lane).
    // In its column the stroke is there and everything else is the lane's background, the two
    // 1-pixel guides at -14 and -23 LUFS and the lane's top line. (The loudness sits near
    // -14 LUFS, so the curve runs along that guide: only columns where it lies clear of a guide
    // show that guide.)
    const auto spacing = record.file.durationSec / static_cast<double> (record.momentaryLufs.size() - 1);
    const int guide14 = h - static_cast<int> (0.8 * lane.getHeight());
    const int guide23 = h - static_cast<int> (0.67142856 * lane.getHeight());
    const auto guideColour = tokens::bg.overlaidWith (tokens::hairline.withAlpha (0.8f));
    int probed = 0;
    int guidesSeen = 0;
    for (size_t k = 0; k < record.momentaryLufs.size(); ++k)
    {
        const auto t = static_cast<double> (k) * spacing;
        const auto x = static_cast<int> (std::round (inspector.secondsToX (t)));
        if (x < 2 || x > w - 64 || std::abs (x - playheadX) < 3)
            continue;
        const auto level = std::clamp ((record.momentaryLufs[k] + 70.0f) / 70.0f, 0.0f, 1.0f);
        const auto y = static_cast<int> (std::round (h - level * lane.getHeight()));
        SCOPED_TRACE ("value " + juce::String (static_cast<int> (k)) + " at x " + juce::String (x) + ", y "
                      + juce::String (y));
        ++probed;
        EXPECT_TRUE (onCurve (x, y) || onCurve (x, y - 1) || onCurve (x, y + 1));
        EXPECT_TRUE (exactly (x, lane.getY(), tokens::hairline));
        for (int row = lane.getY() + 1; row < h; ++row)
        {
            if (std::abs (row - y) <= 2)
                continue;
            const bool guide = row == guide14 || row == guide23;
            EXPECT_TRUE (exactly (x, row, guide ? guideColour : tokens::bg)) << "row " << row;
            guidesSeen += guide ? 1 : 0;
        }
    }
    EXPECT_GT (probed, 40);
    EXPECT_GT (guidesSeen, 40);

    // The guides' labels, -14 at the right edge and -23 beside it, each on its own line.
    EXPECT_GT (countNear (image, { w - 30, guide14 - 5, 26, 11 }, tokens::textDim, 40), 6);
    EXPECT_GT (countNear (image, { w - 58, guide23 - 5, 26, 11 }, tokens::textDim, 40), 6);

    // The ruler at half-second steps: a 4-pixel major tick and a label at each, 2-pixel minor
    // ticks at the quarters between.
    const auto step = inspector::rulerStep (w / inspector.getViewLength());
    ASSERT_DOUBLE_EQ (step, 0.5);
    const auto tickColour = tokens::bg.overlaidWith (tokens::textFaint);
    int ticks = 0;
    for (auto t = std::ceil (inspector.getViewStart() / step) * step;
         t <= inspector.getViewStart() + inspector.getViewLength(); t += step)
    {
        const auto x = static_cast<int> (inspector.secondsToX (t));
        if (x >= w - 46)
            break; // under the playhead's box
        SCOPED_TRACE ("tick at " + juce::String (t));
        ++ticks;
        EXPECT_TRUE (exactly (x, ruler.getY(), tokens::hairline.overlaidWith (tokens::textFaint)));
        for (int dy = 1; dy < 4; ++dy)
            EXPECT_TRUE (exactly (x, ruler.getY() + dy, tickColour)) << dy;
        EXPECT_TRUE (exactly (x, ruler.getY() + 4, tokens::bg));
        const auto minorX = static_cast<int> (inspector.secondsToX (t + step / 4));
        if (minorX < w)
        {
            EXPECT_TRUE (exactly (minorX, ruler.getY() + 1, tokens::hairline));
            EXPECT_TRUE (exactly (minorX, ruler.getY() + 2, tokens::bg));
        }
        if (x + 40 < playheadX - 23)
            EXPECT_GT (countNear (image, { x + 3, ruler.getY() + 2, 36, ruler.getHeight() - 2 }, tokens::textDim, 60), 8);
    }
    EXPECT_GE (ticks, 12);

    // The playhead: a line from the top to the bottom, and its time in a box against the right
    // edge.
    for (const int y : { 100, 200, lane.getY() + 2 })
        EXPECT_TRUE (exactly (playheadX, y, tokens::text)) << y;
    const auto boxMiddle = ruler.getCentreY();
    for (const int x : { w - 44, w - 3 })
        EXPECT_TRUE (exactly (x, ruler.getY() + 2, tokens::surfaceAlt) || exactly (x, boxMiddle, tokens::surfaceAlt)) << x;
    EXPECT_FALSE (exactly (w - 48, boxMiddle, tokens::surfaceAlt));
    EXPECT_GT (countNear (image, { w - 46, ruler.getY() + 1, 46, ruler.getHeight() - 2 }, tokens::warn, 60), 10);
}

TEST_F (WaveformInspectorRender, SpectrogramScreen)
{
    // Eight seconds at 44.1 kHz: a low hum throughout, a rising sweep, a band of noise in the
    // middle and a click.
    constexpr double rate = 44100.0;
    const auto n = static_cast<size_t> (8.0 * rate);
    std::vector<float> samples (n);
    const auto noise = test::pinkNoise (n, 5, -24.0);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double f = 60.0 * std::pow (16000.0 / 60.0, t / 8.0);
        phase += 2.0 * juce::MathConstants<double>::pi * f / rate;
        double s = 0.25 * std::sin (phase) + 0.01 * std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * t);
        if (t > 3.0 && t < 5.0)
            s += noise[i];
        samples[i] = static_cast<float> (s);
    }
    samples[static_cast<size_t> (6.2 * rate)] = 0.9f;

    auto record = recordOf ("sweep.wav", samples, rate);
    record.overview.clear();
    for (size_t b = 0; b < 1024; ++b)
    {
        float lo = 0.0f, hi = 0.0f;
        for (size_t i = b * n / 1024; i < (b + 1) * n / 1024; ++i)
        {
            lo = std::min (lo, samples[i]);
            hi = std::max (hi, samples[i]);
        }
        record.overview.push_back (lo);
        record.overview.push_back (hi);
    }
    record.momentaryLufs = syntheticLoudness (record.overview, 8.0);
    record.issues = { issueAt (IssueType::click, 6.2, Severity::warning), issueAt (IssueType::hum, 0.5, Severity::warning, "50 Hz") };

    WaveformInspector inspector;
    inspector.setBounds (0, 0, 1200, 300);
    inspector.setTrack (&record);
    inspector.toggleSpectrogram();
    ASSERT_TRUE (waitForRenders());
    ASSERT_TRUE (inspector.hasSpectrogramImage());
    inspector.setPlayheadSeconds (2.5);
    const auto image = test::snapshot (inspector);
    EXPECT_TRUE (test::writePng (image, "inspector-spectrogram.png"));
    // The wave area shows the spectrogram, not the waveform: no pixel of the wave colour, and
    // the loud low start of the sweep lights the lower left (left of the playhead) brightly.
    const auto wave = inspector.waveArea();
    EXPECT_EQ (countNear (image, wave, waveColour(), 4), 0);
    const juce::Rectangle<int> sweepStart (wave.getX(), wave.getCentreY(), 300, wave.getHeight() / 2);
    int bright = 0;
    for (int y = sweepStart.getY(); y < sweepStart.getBottom(); ++y)
        for (int x = sweepStart.getX(); x < sweepStart.getRight(); ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > 0.5f)
                ++bright;
    EXPECT_GT (bright, 500);
    EXPECT_TRUE (writeEnlarged (image, { 900, 0, 300, 250 }, "inspector-spectrogram-guides.png"));
}

} // namespace
} // namespace kst::ui
