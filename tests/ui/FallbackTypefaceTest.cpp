// Text in scripts the compiled-in faces lack (Greek in Oswald; Arabic and CJK in all of them) is
// drawn from the system's fonts instead of as the faces' "missing glyph" boxes. The system fonts
// are those scripts/setup.sh installs (fonts-dejavu-core, fonts-droid-fallback).

#include "ui/FallbackTypeface.h"
#include "ui/Tokens.h"

#include "UiTestUtils.h"

#include <gtest/gtest.h>

namespace kst::ui
{
namespace
{

struct NamedFont
{
    const char* name;
    juce::Font font;
};

std::vector<NamedFont> tokenFonts()
{
    return { { "label", tokens::label (20.0f, false) },
             { "label bold", tokens::label (20.0f, true) },
             { "mono", tokens::mono (20.0f) },
             { "display", tokens::display (20.0f) } };
}

// Greek, Arabic (drawn letter by letter, unshaped) and Japanese names.
const juce::String greek = juce::String::fromUTF8 ("\xce\x88\xce\xbd\xce\xb1 \xcf\x84\xcf\x81\xce\xb1\xce\xb3\xce\xbf\xcf\x8d\xce\xb4\xce\xb9");
const juce::String arabic = juce::String::fromUTF8 ("\xd8\xa3\xd8\xba\xd9\x86\xd9\x8a\xd8\xa9");
const juce::String japanese = juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x9b\xb2");

// A character in no font: every face draws its missing-glyph box for it.
const juce::String missing = juce::String::charToString (static_cast<juce::juce_wchar> (0x10FFFD));

constexpr int cellWidth = 40;
constexpr int cellHeight = 40;

juce::Image drawn (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, cellWidth, cellHeight, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, 4, 0, cellWidth - 8, cellHeight, juce::Justification::centredLeft, false);
    return image;
}

int inked (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getBrightness() > 0.25f ? 1 : 0;
    return n;
}

int differing (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += std::abs (a.getPixelAt (x, y).getBrightness() - b.getPixelAt (x, y).getBrightness()) > 0.25f ? 1 : 0;
    return n;
}

// Each letter of each script, in each of the four fonts, is a glyph with ink of its own: not the
// box the font draws for a character it lacks.
TEST (FallbackTypeface, EveryLetterOfGreekArabicAndJapaneseIsDrawnNotABox)
{
    for (const auto& [name, font] : tokenFonts())
    {
        const auto box = drawn (font, missing);
        ASSERT_GT (inked (box), 20) << name << ": the missing-glyph box itself";

        for (const auto& sample : { greek, arabic, japanese })
        {
            for (auto p = sample.getCharPointer(); ! p.isEmpty(); ++p)
            {
                if (*p == ' ')
                    continue;
                SCOPED_TRACE (juce::String (name) + " U+" + juce::String::toHexString ((int) *p).toUpperCase());
                const auto letter = drawn (font, juce::String::charToString (*p));
                EXPECT_GT (inked (letter), 10);
                EXPECT_GT (differing (letter, box), inked (box) / 4);
            }
        }
    }
}

// Text the compiled-in face has is measured and placed by that face alone, kerning included.
TEST (FallbackTypeface, TextTheFaceHasIsLaidOutByTheFaceAlone)
{
    const auto latinAndCyrillic = juce::String ("AVATAR Kestrova 0123 ") + juce::String::fromUTF8 ("\xd0\x81\xd0\xb6\xd0\xb8\xd0\xba");
    for (const auto& [name, font] : tokenFonts())
    {
        SCOPED_TRACE (name);
        auto* fallback = dynamic_cast<FallbackTypeface*> (font.getTypefacePtr().get());
        ASSERT_NE (fallback, nullptr);
        const auto alone = juce::Font (fallback->getPrimary()).withHeight (font.getHeight());
        for (const auto& text : { juce::String ("AVATAR Kestrova"), latinAndCyrillic })
        {
            juce::Array<int> glyphs, aloneGlyphs;
            juce::Array<float> offsets, aloneOffsets;
            font.getGlyphPositions (text, glyphs, offsets);
            alone.getGlyphPositions (text, aloneGlyphs, aloneOffsets);
            EXPECT_EQ (glyphs, aloneGlyphs);
            EXPECT_EQ (offsets, aloneOffsets);
            EXPECT_FLOAT_EQ (font.getStringWidthFloat (text), alone.getStringWidthFloat (text));
        }
        EXPECT_EQ (font.getAscent(), alone.getAscent());
        EXPECT_EQ (font.getDescent(), alone.getDescent());
    }
}

// A system font's glyph gets a number of its own (never one of the compiled-in face's), keeps its
// advance, and stays within the line between the face's ascent and descent.
TEST (FallbackTypeface, SystemGlyphsHaveTheirOwnNumbersAndFitTheLine)
{
    for (const auto& [name, font] : tokenFonts())
    {
        SCOPED_TRACE (name);
        auto* face = dynamic_cast<FallbackTypeface*> (font.getTypefacePtr().get());
        ASSERT_NE (face, nullptr);
        const auto ideograph = japanese.getCharPointer()[0];
        EXPECT_FALSE (face->primaryHasCharacter (ideograph));
        EXPECT_TRUE (face->drawsFromSystemFont (ideograph));
        EXPECT_FALSE (face->drawsFromSystemFont ('A'));
        EXPECT_FALSE (face->drawsFromSystemFont (0x10FFFD));

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face->getGlyphPositions ("A" + japanese.substring (0, 1) + "B", glyphs, offsets);
        ASSERT_EQ (glyphs.size(), 3);
        ASSERT_EQ (offsets.size(), 4);
        EXPECT_LT (glyphs[0], FallbackTypeface::fallbackGlyphBase);
        EXPECT_GE (glyphs[1], FallbackTypeface::fallbackGlyphBase);
        EXPECT_LT (glyphs[2], FallbackTypeface::fallbackGlyphBase);

        // A full-width ideograph is one em wide: between 0.6 and 1 of the normalised height.
        const float advance = offsets[2] - offsets[1];
        EXPECT_GT (advance, 0.6f);
        EXPECT_LT (advance, 1.0f);

        juce::Path outline;
        ASSERT_TRUE (face->getOutlineForGlyph (glyphs[1], outline));
        const auto bounds = outline.getBounds();
        EXPECT_FALSE (bounds.isEmpty());
        EXPECT_GE (bounds.getY(), -face->getAscent() - 0.01f);
        EXPECT_LE (bounds.getBottom(), face->getDescent() + 0.01f);
        EXPECT_GE (bounds.getX(), offsets[0] - 0.01f);
        EXPECT_LE (bounds.getRight(), advance + 0.01f);
    }
}

// For looking: each font with the three scripts and Latin.
TEST (FallbackTypeface, SnapshotOfEveryScript)
{
    const auto fonts = tokenFonts();
    juce::Image image (juce::Image::RGB, 900, 40 * static_cast<int> (fonts.size()) + 20, true);
    {
        juce::Graphics g (image);
        g.fillAll (tokens::bg);
        g.setColour (tokens::text);
        int y = 10;
        for (const auto& [name, font] : fonts)
        {
            g.setFont (font);
            g.drawText (juce::String (name) + ": Kestrova " + greek + " / " + arabic + " / " + japanese, 10, y, 880, 40,
                        juce::Justification::centredLeft, false);
            y += 40;
        }
    }
    EXPECT_TRUE (test::writePng (image, "fallback_scripts.png"));
}

} // namespace
} // namespace kst::ui
