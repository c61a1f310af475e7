#include "ui/FallbackTypeface.h"
#include "ui/KestrovaLookAndFeel.h"
#include "ui/Tokens.h"

#include "MessagePump.h"
#include "TempHome.h"
#include "UiTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kst::ui
{
namespace
{

TEST (LookAndFeel, MapsFrameworkColourIdsOntoTokens)
{
    KestrovaLookAndFeel lnf;
    using namespace tokens;
    const struct
    {
        int id;
        juce::Colour colour;
    } cases[] = {
        { juce::ResizableWindow::backgroundColourId, bg },
        { juce::TextButton::buttonColourId, surface },
        { juce::TextButton::buttonOnColourId, surfaceAlt },
        { juce::TextButton::textColourOffId, text },
        { juce::TextButton::textColourOnId, warn },
        { juce::Label::textColourId, text },
        { juce::TextEditor::backgroundColourId, surface },
        { juce::TextEditor::textColourId, text },
        { juce::TextEditor::highlightColourId, text.withAlpha (0.25f) },
        { juce::TextEditor::focusedOutlineColourId, hairline },
        { juce::Slider::thumbColourId, text },
        { juce::Slider::trackColourId, surfaceAlt },
        { juce::Slider::backgroundColourId, surface },
        { juce::Slider::rotarySliderFillColourId, text.withAlpha (0.35f) },
        { juce::Slider::rotarySliderOutlineColourId, hairline },
        { juce::ComboBox::backgroundColourId, surface },
        { juce::ComboBox::textColourId, text },
        { juce::ComboBox::outlineColourId, hairline },
        { juce::ComboBox::arrowColourId, textDim },
        { juce::PopupMenu::backgroundColourId, surfaceAlt },
        { juce::PopupMenu::textColourId, text },
        { juce::PopupMenu::highlightedBackgroundColourId, selection },
        { juce::PopupMenu::highlightedTextColourId, text },
        { juce::TooltipWindow::backgroundColourId, surfaceAlt },
        { juce::TooltipWindow::textColourId, text },
        { juce::TooltipWindow::outlineColourId, textFaint },
        { juce::ScrollBar::thumbColourId, text.withAlpha (0.25f) },
        { juce::ScrollBar::trackColourId, surface },
        { juce::ScrollBar::backgroundColourId, bg },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.id).toStdString());
        EXPECT_EQ (lnf.findColour (c.id), c.colour);
    }
}

/** The text with every character beyond ASCII replaced by one that no font has. */
juce::String asBoxes (const juce::String& text)
{
    juce::String boxes;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        boxes += *p < 0x80 ? *p : static_cast<juce::juce_wchar> (0x10FFFD);
    return boxes;
}

// The framework's own file dialog (what the open, scan and save dialogs are on this platform)
// lists a file named in Japanese and Chinese with the program's faces and their system-font
// fallback: its name is drawn, where a font without those characters draws the same boxes as
// for characters no font has.
TEST (LookAndFeel, TheFileDialogDrawsNamesInEveryScript)
{
    KestrovaLookAndFeel lnf;
    test::TempDir dir;
    const auto when = juce::Time (2026, 0, 5, 12, 0);

    // The dialog's browser over the folder holding one file of that name, once it lists it.
    const auto browserWith = [&] (const juce::String& fileName) {
        for (const auto& old : dir.getRoot().findChildFiles (juce::File::findFiles, false))
            old.deleteFile();
        const auto file = dir.file (fileName);
        EXPECT_TRUE (file.replaceWithText ("flac"));
        EXPECT_TRUE (file.setLastModificationTime (when));

        juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                            dir.getRoot(), nullptr, nullptr);
        browser.setSize (640, 320);
        auto* display = browser.getDisplayComponent();
        EXPECT_NE (display, nullptr);
        if (display == nullptr)
            return juce::Image();
        auto& list = display->directoryContentsList;
        for (int i = 0; i < 10000 && (list.isStillLoading() || list.getNumFiles() < 1); ++i)
        {
            test::dispatchPendingMessages();
            juce::Thread::sleep (1);
        }
        EXPECT_EQ (list.getNumFiles(), 1);
        test::dispatchPendingMessages();
        return test::snapshot (browser);
    };

    const auto name = juce::String::fromUTF8 ("02 \xe5\xa4\x9c\xe3\x81\xae\xe6\xb5\xb7 \xe6\xb5\x8b\xe8\xaf\x95.flac");
    const auto drawn = browserWith (name);
    const auto boxed = browserWith (asBoxes (name));
    ASSERT_TRUE (drawn.isValid() && boxed.isValid());
    EXPECT_TRUE (test::writePng (drawn, "file-dialog-cjk-name.png"));

    int differing = 0;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
            differing += test::channelDistance (drawn.getPixelAt (x, y), boxed.getPixelAt (x, y)) > 60 ? 1 : 0;
    EXPECT_GT (differing, 40) << "the name is drawn as boxes";

    // The dialog's fonts, the default families, take what their faces lack from other fonts.
    for (const auto& font : { juce::Font (14.0f), juce::Font (14.0f, juce::Font::bold),
                              juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain) })
    {
        auto* face = dynamic_cast<FallbackTypeface*> (font.getTypefacePtr().get());
        ASSERT_NE (face, nullptr) << font.getTypefaceName();
        EXPECT_TRUE (face->drawsFromSystemFont (0x6D77)); // a CJK character its face lacks
    }
}

TEST (LookAndFeel, IsTheDefaultWhileAliveSoParentlessMenusUseIt)
{
    {
        KestrovaLookAndFeel lnf;
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &lnf);

        // A component on no parent (a popup menu window, the column chooser) finds the token colours.
        juce::Component orphan;
        EXPECT_EQ (&orphan.getLookAndFeel(), &lnf);
        EXPECT_EQ (orphan.findColour (juce::PopupMenu::backgroundColourId), tokens::surfaceAlt);
        EXPECT_EQ (orphan.findColour (juce::PopupMenu::highlightedBackgroundColourId), tokens::selection);
    }
    // Gone: the framework's own default takes over again.
    EXPECT_EQ (dynamic_cast<KestrovaLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

// Button faces: probes at the centre (fill) and on the left edge, where a 1.0 outline covers
// pixel 0 only and a 1.5 outline (centred 0.5 in) also a quarter of pixel 1.
TEST (LookAndFeel, ButtonFillAndOutlineFollowState)
{
    KestrovaLookAndFeel lnf;
    const auto hovered = tokens::surface.brighter (0.08f);

    struct Case
    {
        const char* name;
        bool toggled;
        bool highlighted;
        bool down;
        juce::Colour background;
        juce::Colour expectedFill;
        juce::Colour expectedOutline;
        bool thickOutline;
    };
    const Case cases[] = {
        { "normal", false, false, false, tokens::surface, tokens::surface, tokens::hairline, false },
        { "hovered", false, true, false, tokens::surface, hovered, tokens::hairline, false },
        { "pressed and hovered", false, true, true, tokens::surface, tokens::surfaceAlt, tokens::hairline, false },
        { "toggled", true, false, false, tokens::surfaceAlt, tokens::surfaceAlt, tokens::warn, true },
        { "toggled and pressed", true, true, true, tokens::surfaceAlt, tokens::surfaceAlt, tokens::warn, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button;
        button.setBounds (0, 0, 60, 24);
        button.setToggleState (c.toggled, juce::dontSendNotification);

        juce::Image image (juce::Image::ARGB, 60, 24, true);
        {
            juce::Graphics g (image);
            lnf.drawButtonBackground (g, button, c.background, c.highlighted, c.down);
        }
        EXPECT_LE (test::channelDistance (image.getPixelAt (30, 12), c.expectedFill), 1);
        EXPECT_LE (test::channelDistance (image.getPixelAt (0, 12), c.expectedOutline), 1);
        const auto inner = image.getPixelAt (1, 12);
        if (c.thickOutline)
        {
            EXPECT_GT (test::channelDistance (inner, c.expectedFill), 20);
        }
        else
        {
            EXPECT_LE (test::channelDistance (inner, c.expectedFill), 1);
        }
    }
}

TEST (LookAndFeel, ToggledOutlineUsesTheButtonsOwnTextOnColour)
{
    KestrovaLookAndFeel lnf;
    juce::TextButton button;
    button.setBounds (0, 0, 60, 24);
    button.setToggleState (true, juce::dontSendNotification);
    button.setColour (juce::TextButton::textColourOnId, tokens::pass);

    juce::Image image (juce::Image::ARGB, 60, 24, true);
    {
        juce::Graphics g (image);
        lnf.drawButtonBackground (g, button, tokens::surfaceAlt, true, true);
    }
    EXPECT_LE (test::channelDistance (image.getPixelAt (0, 12), tokens::pass), 1);
}

float distanceToSegment (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    const auto ab = b - a;
    const auto lengthSquared = ab.x * ab.x + ab.y * ab.y;
    auto t = lengthSquared > 0.0f ? ((p - a).x * ab.x + (p - a).y * ab.y) / lengthSquared : 0.0f;
    t = juce::jlimit (0.0f, 1.0f, t);
    return p.getDistanceFrom (a + ab * t);
}

// Drawn at 8x so sub-pixel geometry shows: every inked point must lie on the knob (radius r
// plus half its outline) or on the pointer (half its thickness plus the square cap). A value
// arc with a negative radius would be mirrored outside the knob and fail this.
TEST (LookAndFeel, RotarySliderDrawsNothingOutsideItsKnob)
{
    KestrovaLookAndFeel lnf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    const auto start = juce::MathConstants<float>::pi * 1.2f;
    const auto end = juce::MathConstants<float>::pi * 2.8f;
    constexpr float scale = 8.0f;
    constexpr float margin = 0.3f;

    const struct
    {
        int width, height;
    } sizes[] = { { 8, 8 }, { 10, 10 }, { 12, 12 }, { 13, 13 }, { 20, 20 }, { 40, 40 }, { 40, 9 } };

    for (const auto& size : sizes)
    {
        for (const float pos : { 0.0f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (juce::String (size.width) + "x" + juce::String (size.height) + " at " + juce::String (pos));
            juce::Image image (juce::Image::ARGB, static_cast<int> (size.width * scale),
                               static_cast<int> (size.height * scale), true);
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                lnf.drawRotarySlider (g, 0, 0, size.width, size.height, pos, start, end, slider);
            }

            const auto r = std::max (0.0f, std::min (size.width - 8.0f, size.height - 8.0f) / 2.0f);
            const juce::Point<float> centre (size.width / 2.0f, size.height / 2.0f);
            const auto angle = start + pos * (end - start);
            const auto rotate = juce::AffineTransform::rotation (angle, centre.x, centre.y);
            const auto p0 = juce::Point<float> (centre.x, centre.y - 0.25f * r).transformedBy (rotate);
            const auto p1 = juce::Point<float> (centre.x, centre.y - r + 3.0f).transformedBy (rotate);

            int stray = 0;
            for (int py = 0; py < image.getHeight(); ++py)
                for (int px = 0; px < image.getWidth(); ++px)
                {
                    if (image.getPixelAt (px, py).getAlpha() < 8)
                        continue;
                    const juce::Point<float> p ((px + 0.5f) / scale, (py + 0.5f) / scale);
                    const bool onKnob = p.getDistanceFrom (centre) <= r + 0.5f + margin;
                    const bool onPointer = distanceToSegment (p, p0, p1) <= std::sqrt (2.0f) + margin;
                    if (! onKnob && ! onPointer)
                        ++stray;
                }
            EXPECT_EQ (stray, 0);
        }
    }

    // A normal knob is still drawn in full: face, and value arc at radius r - 2.5.
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        lnf.drawRotarySlider (g, 0, 0, 40, 40, 1.0f, start, end, slider);
    }
    EXPECT_LE (test::channelDistance (image.getPixelAt (20, 28), tokens::surface), 1);
    // The arc passes straight above the centre (angle 0 lies inside 1.2 pi .. 2.8 pi).
    const auto arcPixel = image.getPixelAt (20, static_cast<int> (20 - 13.5f));
    EXPECT_GT (test::channelDistance (arcPixel, tokens::surface), 20);
}

TEST (LookAndFeel, TableHeaderBottomLineAndNarrowColumns)
{
    KestrovaLookAndFeel lnf;
    const juce::Colour bottomLine (0xFF35353Bu);

    for (const auto background : { tokens::bg, tokens::fail })
    {
        SCOPED_TRACE (background.toDisplayString (true).toStdString());
        juce::TableHeaderComponent header;
        header.setLookAndFeel (&lnf);
        header.setColour (juce::TableHeaderComponent::backgroundColourId, background);
        header.setColour (juce::TableHeaderComponent::textColourId, tokens::textDim);
        header.addColumn ("Filename", 1, 120, 5);
        header.addColumn ("LUFS", 2, 80, 5);
        header.addColumn ("Peak", 3, 10, 5);   // narrower than 12: no visible name
        header.addColumn ("Sorted", 4, 14, 5); // sorted, narrower than 15: no visible arrow
        header.addColumn ("Wide", 5, 60, 5);
        header.setSortColumnId (4, true);
        header.setBounds (0, 0, 284, 24);

        const auto image = test::snapshot (header);
        header.setLookAndFeel (nullptr);

        for (int x : { 0, 100, 283 })
            EXPECT_EQ (image.getPixelAt (x, 23), bottomLine);
        EXPECT_EQ (image.getPixelAt (100, 2), background);

        // The narrow columns (x 200..223) are bare background above the bottom line.
        int inked = 0;
        for (int y = 0; y < 23; ++y)
            for (int x = 200; x < 224; ++x)
                inked += image.getPixelAt (x, y) != background ? 1 : 0;
        EXPECT_EQ (inked, 0);

        // "Filename" is drawn from the left, "LUFS" against the right of its column.
        auto inkInColumn = [&] (int x0, int x1) {
            int n = 0;
            for (int y = 0; y < 23; ++y)
                for (int x = x0; x < x1; ++x)
                    n += image.getPixelAt (x, y) != background ? 1 : 0;
            return n;
        };
        EXPECT_GT (inkInColumn (0, 40), 0);
        EXPECT_EQ (inkInColumn (80, 120), 0);
        EXPECT_EQ (inkInColumn (120, 150), 0);
        EXPECT_GT (inkInColumn (160, 200), 0);
    }
}

// A name too long for a column that gave way breaks at its blank onto two lines in a header
// tall enough for two (30 pixels for two lines of 13.42), rather than losing its end to an
// ellipsis; a name that fits stays on one line in the middle.
TEST (LookAndFeel, ALongHeaderNameTakesTwoLinesInANarrowColumn)
{
    KestrovaLookAndFeel lnf;
    juce::TableHeaderComponent header;
    header.setLookAndFeel (&lnf);
    header.setColour (juce::TableHeaderComponent::backgroundColourId, tokens::bg);
    header.setColour (juce::TableHeaderComponent::textColourId, tokens::textDim);
    header.addColumn ("Loudness Range (LRA)", 1, 90, 5);
    header.addColumn ("Clips", 2, 60, 5);
    header.setBounds (0, 0, 150, 30);
    const auto image = test::snapshot (header);
    header.setLookAndFeel (nullptr);
    EXPECT_TRUE (test::writePng (image, "header_two_lines.png"));

    auto inkInRows = [&] (int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += image.getPixelAt (x, y).getBrightness() > tokens::bg.getBrightness() + 0.2f ? 1 : 0;
        return n;
    };
    // Two lines: ink near the top and near the bottom of the long name's column.
    EXPECT_GT (inkInRows (0, 90, 0, 8), 5);
    EXPECT_GT (inkInRows (0, 90, 20, 29), 5);
    // One line: "Clips" keeps to the middle.
    EXPECT_EQ (inkInRows (90, 150, 0, 8), 0);
    EXPECT_GT (inkInRows (90, 150, 8, 22), 5);
}

TEST (LookAndFeel, SortArrowPointsUpForwardsAndDownBackwards)
{
    KestrovaLookAndFeel lnf;
    for (const bool forwards : { true, false })
    {
        SCOPED_TRACE (forwards ? "forwards" : "backwards");
        juce::TableHeaderComponent header;
        header.setLookAndFeel (&lnf);
        header.setColour (juce::TableHeaderComponent::backgroundColourId, tokens::bg);
        header.addColumn ("LUFS", 1, 80, 5);
        header.setSortColumnId (1, forwards);
        header.setBounds (0, 0, 80, 50);
        const auto image = test::snapshot (header);
        header.setLookAndFeel (nullptr);

        // Arrow box: x 65..73, y 18..32; the base row is full width, the apex row narrow.
        auto rowInk = [&] (int y) {
            int n = 0;
            for (int x = 64; x < 76; ++x)
                n += test::channelDistance (image.getPixelAt (x, y), tokens::text) <= 40 ? 1 : 0;
            return n;
        };
        const int top = rowInk (19);
        const int bottom = rowInk (31);
        if (forwards)
        {
            EXPECT_GT (bottom, top);
        }
        else
        {
            EXPECT_GT (top, bottom);
        }
    }
}

} // namespace
} // namespace kst::ui
