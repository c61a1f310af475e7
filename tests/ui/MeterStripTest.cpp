#include "ui/MeterStrip.h"

#include "ui/Tokens.h"

#include "Signals.h"
#include "TempHome.h"
#include "UiTestUtils.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace kst::ui
{

struct MeterStripTestAccess
{
    static juce::Rectangle<int> tpTab (MeterStrip& strip) { return strip.tpTab; }
    static juce::Rectangle<int> peakTab (MeterStrip& strip) { return strip.peakTab; }
};

namespace
{

using Refs = MeterStrip::TrackRefs;
using Ceiling = MeterStrip::TrackRefs::Ceiling;
using Access = MeterStripTestAccess;

constexpr int stripWidth = 176;
constexpr int stripHeight = 300;

juce::Image paintStrip (MeterStrip& strip, const LiveMeterReading& reading)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (strip.getWidth(), 1), juce::jmax (strip.getHeight(), 1), true);
    juce::Graphics g (image);
    strip.paintReading (g, reading);
    return image;
}

// Counts pixels of `area` within `tolerance` of `colour`.
int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 10)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test::channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++n;
    return n;
}

LiveMeterReading reading (float peak, float lufs, float correlation)
{
    LiveMeterReading r;
    r.truePeakL = r.truePeakR = r.samplePeakL = r.samplePeakR = peak;
    r.momentary = r.shortTerm = lufs;
    r.correlation = correlation;
    return r;
}

// Layout of a 176 x 300 strip (content 156 x 284 from (10, 8)): header 14 + gap 4, peak
// section from y 26, max(70, 266 x 42 %) = 111 high: tabs 17, value row 16 (y 43..59), bars
// from y 61, 111 - 17 - 16 - 4 = 74 high; c = 156, bar width 68, left bar x 16, right bar x 92.
const juce::Rectangle<int> valueRow { 10, 43, 156, 16 };
const juce::Rectangle<int> leftBar { 16, 61, 68, 74 };
const juce::Rectangle<int> rightBar { 92, 61, 68, 74 };

TEST (MeterStrip, BarMappingsAndTexts)
{
    struct Case
    {
        double value;
        float peak, loudness;
    };
    for (const auto& c : { Case { -100.0, 0.0f, 0.0f }, Case { -48.0, 0.0f, 0.0f }, Case { -36.0, 0.25f, 0.0f },
                           Case { -24.0, 0.5f, 1.0f / 3.0f }, Case { -12.0, 0.75f, 2.0f / 3.0f },
                           Case { 0.0, 1.0f, 1.0f }, Case { 2.0, 1.0f, 1.0f } })
    {
        SCOPED_TRACE (c.value);
        EXPECT_FLOAT_EQ (MeterStrip::peakFraction (c.value), c.peak);
        EXPECT_FLOAT_EQ (MeterStrip::loudnessFraction (c.value), c.loudness);
    }
    EXPECT_EQ (MeterStrip::levelText (-99.0), "--");
    EXPECT_EQ (MeterStrip::levelText (-98.994), "-98.99");
    EXPECT_EQ (MeterStrip::levelText (-0.5), "-0.50");
    EXPECT_EQ (MeterStrip::levelText (std::nan ("")), "--");
    EXPECT_EQ (MeterStrip::phaseText (0.0), "+0.00");
    EXPECT_EQ (MeterStrip::phaseText (0.874), "+0.87");
    EXPECT_EQ (MeterStrip::phaseText (-0.35), "-0.35");
    // A correlation that rounds to zero reads as zero.
    EXPECT_EQ (MeterStrip::phaseText (-0.004), "+0.00");
    EXPECT_EQ (MeterStrip::phaseText (-0.0), "+0.00");
    EXPECT_EQ (MeterStrip::phaseText (-0.006), "-0.01");
}

TEST (MeterStrip, NonFiniteReadingsCountAsNoReading)
{
    const float nan = std::nanf ("");
    const float inf = std::numeric_limits<float>::infinity();
    LiveMeterReading r;
    r.momentary = nan;
    r.shortTerm = inf;
    r.truePeakL = -inf;
    r.truePeakR = -3.0f;
    r.samplePeakL = nan;
    r.samplePeakR = inf;
    r.correlation = nan;
    const auto s = MeterStrip::sanitize (r);
    EXPECT_EQ (s.momentary, -100.0f);
    EXPECT_EQ (s.shortTerm, -100.0f);
    EXPECT_EQ (s.truePeakL, -100.0f);
    EXPECT_EQ (s.truePeakR, -3.0f);
    EXPECT_EQ (s.samplePeakL, -100.0f);
    EXPECT_EQ (s.samplePeakR, -100.0f);
    EXPECT_EQ (s.correlation, 0.0f);

    // An infinite peak does not fill the bar: it is no reading.
    AuditionEngine engine (AuditionEngine::Output::none);
    MeterStrip strip (engine);
    strip.setSize (stripWidth, stripHeight);
    const auto image = paintStrip (strip, r);
    EXPECT_EQ (countColour (image, leftBar, tokens::surface, 2), leftBar.getWidth() * leftBar.getHeight());
}

// The analysed peak's colour against the profile's ceiling, as drawn.
TEST (MeterStrip, PeakValueColourAgainstTheCeiling)
{
    struct Case
    {
        const char* name;
        double value;
        Ceiling ceiling;
        juce::Colour colour;
    };
    const std::vector<Case> cases {
        { "no ceiling", -0.5, {}, tokens::text },
        { "at the limit", -1.0, { true, -1.0, false }, tokens::pass },
        { "below the limit", -3.0, { true, -1.0, true }, tokens::pass },
        { "above, fail severity", -0.5, { true, -1.0, false }, tokens::fail },
        { "above, warn severity", -0.5, { true, -1.0, true }, tokens::warn },
        // Compared in single precision: a value a rounding error above the limit is at it.
        { "single precision", -0.99999999999, { true, -1.0, false }, tokens::pass },
    };
    AuditionEngine engine (AuditionEngine::Output::none);
    MeterStrip strip (engine);
    strip.setSize (stripWidth, stripHeight);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (MeterStrip::valueColour (c.value, c.ceiling), c.colour);
        Refs refs;
        refs.truePeak = c.value;
        refs.tpCeiling = c.ceiling;
        strip.setReference (refs);
        const auto image = paintStrip (strip, {});
        EXPECT_GT (countColour (image, valueRow, c.colour, 16), 8) << "value not drawn in the expected colour";
        for (const auto other : { tokens::pass, tokens::warn, tokens::fail })
        {
            if (other != c.colour)
            {
                EXPECT_EQ (countColour (image, valueRow, other, 16), 0);
            }
        }
    }
}

TEST (MeterStrip, PeakBarsFillAndCeilingMark)
{
    AuditionEngine engine (AuditionEngine::Output::none);
    MeterStrip strip (engine);
    strip.setSize (stripWidth, stripHeight);
    Refs refs;
    refs.tpCeiling = { true, -1.0, false };
    strip.setReference (refs);

    // +2 dB fills the bar completely: no `surface` left inside it; the top is the fail end of
    // the ramp, the bottom the pass end.
    auto image = paintStrip (strip, reading (2.0f, -100.0f, 0.0f));
    EXPECT_EQ (countColour (image, leftBar, tokens::surface, 2), 0);
    EXPECT_LT (test::channelDistance (image.getPixelAt (leftBar.getCentreX(), leftBar.getBottom() - 1), tokens::pass), 20);

    // The ceiling of -1 dB lies int(47/48 x 74) = 72 pixels above the bottom, in fail at 0.8.
    const int ceilingY = leftBar.getBottom() - 72;
    image = paintStrip (strip, reading (-100.0f, -100.0f, 0.0f));
    const auto mark = tokens::surface.interpolatedWith (tokens::fail, 0.8f);
    EXPECT_EQ (countColour (image, { leftBar.getX(), ceilingY, leftBar.getWidth(), 1 }, mark, 6), leftBar.getWidth());
    EXPECT_EQ (countColour (image, { leftBar.getX(), ceilingY + 1, leftBar.getWidth(), 1 }, tokens::surface, 2),
               leftBar.getWidth());

    // -24 dB fills the lower half of each bar.
    image = paintStrip (strip, reading (-24.0f, -100.0f, 0.0f));
    const int halfY = leftBar.getBottom() - 37;
    EXPECT_NE (image.getPixelAt (rightBar.getCentreX(), halfY), tokens::surface);
    EXPECT_EQ (image.getPixelAt (rightBar.getCentreX(), halfY - 2), tokens::surface);

    // Warn severity marks in warn.
    refs.tpCeiling.warnSeverity = true;
    strip.setReference (refs);
    image = paintStrip (strip, reading (-100.0f, -100.0f, 0.0f));
    EXPECT_EQ (countColour (image, { leftBar.getX(), ceilingY, leftBar.getWidth(), 1 },
                            tokens::surface.interpolatedWith (tokens::warn, 0.8f), 6),
               leftBar.getWidth());
}

// A click on PEAK shows the sample peaks against the sample-peak ceiling.
TEST (MeterStrip, TabsSwitchBetweenTruePeakAndSamplePeak)
{
    AuditionEngine engine (AuditionEngine::Output::none);
    MeterStrip strip (engine);
    strip.setSize (stripWidth, stripHeight);
    Refs refs;
    refs.truePeak = -0.5;
    refs.samplePeak = -3.0;
    refs.tpCeiling = { true, -1.0, false };
    refs.peakCeiling = { true, -1.0, false };
    strip.setReference (refs);

    LiveMeterReading r = reading (-100.0f, -100.0f, 0.0f);
    r.truePeakL = r.truePeakR = 0.0f;
    auto image = paintStrip (strip, r);
    EXPECT_TRUE (strip.isShowingTruePeak());
    EXPECT_EQ (Access::tpTab (strip), juce::Rectangle<int> (10, 26, 32, 15));
    EXPECT_EQ (Access::peakTab (strip), juce::Rectangle<int> (42, 26, 54, 15));
    EXPECT_GT (countColour (image, valueRow, tokens::fail, 16), 8);
    EXPECT_EQ (countColour (image, leftBar, tokens::surface, 2), 0);

    const auto click = [&strip] (juce::Point<int> at) {
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 0.0f,
                                      0.0f, 0.0f, 0.0f, 0.0f, &strip, &strip, juce::Time::getCurrentTime(),
                                      at.toFloat(), juce::Time::getCurrentTime(), 1, false);
        strip.mouseDown (event);
    };
    click (Access::peakTab (strip).getCentre());
    EXPECT_FALSE (strip.isShowingTruePeak());
    image = paintStrip (strip, r);
    EXPECT_GT (countColour (image, valueRow, tokens::pass, 16), 8); // -3.0 sample peak passes
    EXPECT_EQ (countColour (image, leftBar, tokens::surface, 2), leftBar.getWidth() * leftBar.getHeight() - leftBar.getWidth());

    click ({ 150, 200 }); // elsewhere: nothing
    EXPECT_FALSE (strip.isShowingTruePeak());
    click (Access::tpTab (strip).getCentre());
    EXPECT_TRUE (strip.isShowingTruePeak());
}

TEST (MeterStrip, PhaseMarkerAndLoudnessBars)
{
    AuditionEngine engine (AuditionEngine::Output::none);
    MeterStrip strip (engine);
    strip.setSize (stripWidth, stripHeight);
    Refs refs;
    refs.playbackLufs = -18.0;
    strip.setReference (refs);

    // Loudness section from y 26 + 111 + 6 = 143, max(64, 149 x 55 %) = 81 high; the M row at
    // y 155 after its header; its bar runs from x 10 + 16 + 4 = 30, 156 - 16 - 42 - 8 = 90 wide,
    // rows 3 .. 17.
    const juce::Rectangle<int> mBar { 30, 158, 90, 14 };
    auto image = paintStrip (strip, reading (-100.0f, -18.0f, -0.35f));
    // Half full at -18 LUFS; the reference mark of -18 LUFS sits at its end.
    EXPECT_NE (image.getPixelAt (mBar.getX() + 40, mBar.getCentreY()), tokens::surface);
    EXPECT_EQ (image.getPixelAt (mBar.getX() + 50, mBar.getCentreY()), tokens::surface);
    const auto markColour = image.getPixelAt (mBar.getX() + 45, mBar.getCentreY());
    EXPECT_GT (markColour.getBrightness(), 0.6f);

    // Phase section from y 143 + 81 = 224: header 12, value row 236..252, bar 252..262 at x 12,
    // 152 wide. -0.35 puts the fail marker at 12 + int(152 x 0.325) - 1 = 60.
    const juce::Rectangle<int> phaseValue { 10, 236, 156, 16 };
    const juce::Rectangle<int> phaseBar { 12, 252, 152, 10 };
    EXPECT_LT (test::channelDistance (image.getPixelAt (61, 257), tokens::fail), 6);
    EXPECT_EQ (countColour (image, phaseBar, tokens::pass, 6), 0);
    EXPECT_GT (countColour (image, phaseValue, tokens::fail, 16), 8);

    // No reading: the marker in the centre in pass, the value "+0.00" in text.
    image = paintStrip (strip, {});
    EXPECT_LT (test::channelDistance (image.getPixelAt (12 + 76, 257), tokens::pass), 6);
    EXPECT_EQ (countColour (image, phaseValue, tokens::fail, 16), 0);
    EXPECT_GT (countColour (image, phaseValue, tokens::text, 16), 8);
}

// From its minimum height up, the strip draws every section whole: the phase section at the
// bottom keeps its value, its bar and the "-1" and "+1" of its scale inside the strip.
TEST (MeterStrip, EverySectionIsWholeFromTheMinimumHeight)
{
    AuditionEngine engine (AuditionEngine::Output::none);
    MeterStrip strip (engine);
    for (const int height : { MeterStrip::minimumHeight, 227, 240, 262, stripHeight })
    {
        SCOPED_TRACE (height);
        strip.setSize (stripWidth, height);
        // No reading: the phase marker sits in the middle of its bar (x 12 + 152 / 2 - 1), in pass.
        const auto image = paintStrip (strip, reading (-100.0f, -100.0f, 0.0f));
        constexpr int markerX = 12 + 76;
        int barBottom = -1;
        for (int y = height - 1; y >= 0 && barBottom < 0; --y)
            if (test::channelDistance (image.getPixelAt (markerX, y), tokens::pass) < 6)
                barBottom = y + 1;
        ASSERT_GT (barBottom, 0) << "no phase bar";

        // The scale row, 13 pixels under the bar, lies inside the strip's 8-pixel margin.
        const juce::Rectangle<int> scale { 12, barBottom, 152, 13 };
        EXPECT_LE (scale.getBottom(), height - 8);
        const auto inked = [&image] (juce::Rectangle<int> area) {
            int n = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    n += image.getPixelAt (x, y).getBrightness() > tokens::bg.getBrightness() + 0.2f ? 1 : 0;
            return n;
        };
        EXPECT_GT (inked (scale.withWidth (20)), 6) << "no \"-1\"";
        EXPECT_GT (inked (scale.withTrimmedLeft (132)), 6) << "no \"+1\"";

        // The peak bars keep at least 70 - 17 - 16 - 4 = 33 pixels: the left bar's column is
        // surface from y 61 down that far.
        EXPECT_GE (countColour (image, { leftBar.getCentreX(), leftBar.getY(), 1, 200 }, tokens::surface, 0), 33);
    }
}

// Strips narrower than their margins, or shorter than their sections, draw what fits and
// nothing broken (no negative sizes, no degenerate gradients).
TEST (MeterStrip, NarrowAndShortStripsPaintSafely)
{
    AuditionEngine engine (AuditionEngine::Output::none);
    MeterStrip strip (engine);
    Refs refs;
    refs.tpCeiling = { true, -1.0, false };
    refs.playbackLufs = -14.0;
    strip.setReference (refs);
    for (const auto size : { juce::Point<int> { 12, 300 }, juce::Point<int> { 19, 300 }, juce::Point<int> { 0, 0 },
                             juce::Point<int> { 1, 1 }, juce::Point<int> { 176, 20 }, juce::Point<int> { 176, 90 },
                             juce::Point<int> { 31, 400 }, juce::Point<int> { 40, 60 } })
    {
        SCOPED_TRACE (juce::String (size.x) + " x " + juce::String (size.y));
        strip.setSize (size.x, size.y);
        const auto image = paintStrip (strip, reading (2.0f, -5.0f, 1.0f));
        if (size.x <= 31)
        {
            // c = max(cw, 12) gives bars of (c - 20) / 2 <= 0 pixels: no ramp colour anywhere.
            EXPECT_EQ (countColour (image, image.getBounds(), tokens::fail, 30), 0);
        }
    }
}

// A generated 1 kHz tone at -3 dBFS played through the engine's render path, metered as heard.
TEST (MeterStrip, ScreenshotWhileAToneIsPlaying)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    test::TempDir dir;
    const auto tone = test::sine (1000.0, rate, static_cast<size_t> (rate * 10.0), -3.0);
    auto right = test::sine (1000.0, rate, static_cast<size_t> (rate * 10.0), -9.0, 0.6);
    test::WavSpec spec;
    spec.encoding = test::WavEncoding::float32;
    spec.sampleRate = rate;
    const auto file = dir.file ("tone.wav");
    ASSERT_TRUE (test::writeWav (file, { tone, right }, spec));

    AuditionEngine engine (AuditionEngine::Output::none);
    engine.prepareToPlay (block, rate);
    ASSERT_TRUE (engine.loadFile (file));
    engine.play();
    juce::AudioBuffer<float> buffer (2, block);
    int sounding = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (sounding < 240 && std::chrono::steady_clock::now() < deadline) // 2.5 s of audio
    {
        buffer.clear();
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, block));
        if (buffer.getMagnitude (0, block) > 0.1f)
            ++sounding;
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }
    ASSERT_EQ (sounding, 240);
    const auto live = engine.meter.snapshot();
    EXPECT_NEAR (live.samplePeakL, -3.0f, 0.1f);
    EXPECT_NEAR (live.samplePeakR, -9.0f, 0.1f);

    MeterStrip strip (engine);
    Refs refs;
    refs.integratedLufs = -7.12;
    refs.playbackLufs = -7.12;
    refs.truePeak = -2.4;
    refs.samplePeak = -3.0;
    refs.tpCeiling = { true, -1.0, false };
    refs.peakCeiling = { true, -0.1, true };
    strip.setReference (refs);
    strip.setSize (stripWidth, stripHeight);
    const auto toneShot = test::snapshot (strip);
    EXPECT_TRUE (test::writePng (toneShot, "meter_strip_tone.png"));
    // Each bar is filled to the height of the level it shows (-3 dB left, -9 dB right; the
    // ceiling mark above the fill adds a row), its bottom in the pass end of the ramp.
    for (const auto& [bar, level] : { std::pair { leftBar, -3.0 }, std::pair { rightBar, -9.0 } })
    {
        SCOPED_TRACE (level);
        const int unfilled = countColour (toneShot, bar, tokens::surface, 2) / bar.getWidth();
        const int expected = static_cast<int> (MeterStrip::peakFraction (level) * static_cast<float> (bar.getHeight()));
        EXPECT_NEAR (bar.getHeight() - unfilled, expected, 2);
        EXPECT_GT (countColour (toneShot, bar.withTop (bar.getBottom() - 3), tokens::pass, 20), bar.getWidth());
    }
    strip.setSize (stripWidth, 520);
    EXPECT_TRUE (test::writePng (test::snapshot (strip), "meter_strip_tone_tall.png"));
    strip.setSize (60, 200);
    EXPECT_TRUE (test::writePng (test::snapshot (strip), "meter_strip_narrow.png"));
}

} // namespace
} // namespace kst::ui
