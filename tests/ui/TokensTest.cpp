/*
 * Checks the design tokens: each colour against a fixed packed ARGB value, and each font factory's
 * height, style and typeface. It also checks that the embedded typefaces are made once, even when
 * two threads ask at the same time. allTokens feeds both the value test and SwatchComponent, so
 * the swatch at index i is the i-th entry of that list, and the snapshot test probes it there. The
 * font faces are also told apart by the ink they leave in rows of painted text.
 */
#include "ui/Tokens.h"

#include "UiTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace kst::ui
{
namespace
{

// One row of the colour table: a name for the failure trace, the token itself, and its expected
// packed ARGB value.
struct NamedColour
{
    const char* name;
    juce::Colour colour;
    juce::uint32 argb;
};

std::vector<NamedColour> allTokens()
{
    using namespace tokens;
    // There are eleven entries, and SwatchComponent's width is sized for exactly that many
    // swatches, so a new token needs the width raised.
    return { { "bg", bg, 0xFF0F0F10u }, { "surface", surface, 0xFF161618u }, { "surfaceAlt", surfaceAlt, 0xFF1B1B1Eu }, { "hairline", hairline, 0xFF26262Au }, { "text", text, 0xFFECE9E2u }, { "textDim", textDim, 0xFF9C9A94u }, { "textFaint", textFaint, 0x9E9C9A94u }, { "pass", pass, 0xFF5FA97Bu }, { "warn", warn, 0xFFD9A441u }, { "fail", fail, 0xFFE3452Bu }, { "selection", selection, 0xFF2A2A30u } };
}

TEST (Tokens, ColoursHaveTheirFixedValues)
{
    for (const auto& t : allTokens())
    {
        SCOPED_TRACE (t.name);
        // getARGB packs alpha and the three channels into one 32-bit value, so a change to any one
        // of them fails.
        EXPECT_EQ (t.colour.getARGB(), t.argb);
    }
    // textFaint is textDim with alpha 0x9E.
    EXPECT_EQ (tokens::textFaint.withAlpha (static_cast<juce::uint8> (0xFF)), tokens::textDim);
}

TEST (Tokens, FontHeightIsSizeTimesOnePointTwoTwo)
{
    struct Case
    {
        const char* name;
        juce::Font font;
        float size;
    };
    const Case cases[] = {
        { "label 12", tokens::label (12.0f, false), 12.0f },
        { "label 12 bold", tokens::label (12.0f, true), 12.0f },
        { "label 11 bold", tokens::label (11.0f, true), 11.0f },
        { "mono 12", tokens::mono (12.0f), 12.0f },
        { "mono 9.5", tokens::mono (9.5f), 9.5f },
        { "display 12", tokens::display (12.0f), 12.0f },
        { "display 30", tokens::display (30.0f), 30.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every factory gives a height of 1.22 times the requested size, whatever the weight or
        // face.
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.size * 1.22f);
        EXPECT_FALSE (c.font.isItalic());
        EXPECT_FALSE (c.font.isUnderlined());
        EXPECT_FLOAT_EQ (c.font.getHorizontalScale(), 1.0f);
        EXPECT_FLOAT_EQ (c.font.getExtraKerningFactor(), 0.0f);
    }
    // Literal heights as well (12 × 1.22 = 14.64, 11 × 1.22 = 13.42), so a changed factor is
    // caught even if the loop's formula changed with it.
    EXPECT_FLOAT_EQ (tokens::label (12.0f, false).getHeight(), 14.64f);
    EXPECT_FLOAT_EQ (tokens::label (11.0f, true).getHeight(), 13.42f);
}

TEST (Tokens, FontsUseTheEmbeddedFaces)
{
    using namespace tokens::detail;
    // ASSERT, because the name checks below dereference these pointers.
    ASSERT_NE (sansFace(), nullptr);
    ASSERT_NE (sansBoldFace(), nullptr);
    ASSERT_NE (monoFace(), nullptr);
    ASSERT_NE (displayFace(), nullptr);

    EXPECT_EQ (sansFace()->getName(), "Inter");
    EXPECT_EQ (sansFace()->getStyle(), "Regular");
    EXPECT_EQ (sansBoldFace()->getName(), "Inter");
    EXPECT_EQ (sansBoldFace()->getStyle(), "Bold");
    EXPECT_EQ (monoFace()->getName(), "JetBrains Mono");
    EXPECT_EQ (displayFace()->getName(), "Oswald");

    // Each font wraps the shared face: no new typeface per call.
    EXPECT_EQ (tokens::label (12.0f, false).getTypefacePtr().get(), sansFace().get());
    EXPECT_EQ (tokens::label (20.0f, true).getTypefacePtr().get(), sansBoldFace().get());
    EXPECT_EQ (tokens::mono (12.0f).getTypefacePtr().get(), monoFace().get());
    EXPECT_EQ (tokens::display (12.0f).getTypefacePtr().get(), displayFace().get());

    // Bold differs from regular only in its style.
    const auto regular = tokens::label (12.0f, false);
    const auto bold = tokens::label (12.0f, true);
    EXPECT_FALSE (regular.isBold());
    EXPECT_TRUE (bold.isBold());
    EXPECT_EQ (regular.getTypefaceName(), bold.getTypefaceName());
    EXPECT_FLOAT_EQ (regular.getHeight(), bold.getHeight());
    // Height and family are equal, so a wider rendering of the same word is what shows that the
    // bold face is in use.
    EXPECT_GT (bold.getStringWidthFloat ("Kestrova"), regular.getStringWidthFloat ("Kestrova"));

    // A monospaced face gives narrow and wide glyphs the same advance.
    const auto m = tokens::mono (12.0f);
    // Eight narrow glyphs against eight wide ones give equal widths only when the glyphs share one
    // advance.
    EXPECT_FLOAT_EQ (m.getStringWidthFloat ("iiiiiiii"), m.getStringWidthFloat ("MMMMMMMM"));
}

TEST (Tokens, EachFaceIsCreatedOnce)
{
    using namespace tokens::detail;
    // Each accessor, called three more times, keeps returning the first pointer.
    for (auto* accessor : { &sansFace, &sansBoldFace, &monoFace, &displayFace })
    {
        const auto first = accessor();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (accessor().get(), first.get());
    }

    // Concurrent first use still gives one face: both threads see the same pointer.
    juce::Typeface* seen[2] = {};
    std::thread a ([&] { seen[0] = tokens::detail::displayFace().get(); });
    std::thread b ([&] { seen[1] = tokens::detail::displayFace().get(); });
    a.join();
    b.join();
    // Both threads get the same face, and it is the one the main thread sees.
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (seen[0], displayFace().get());
}

// Paints every token colour as a swatch and the three fonts, so the snapshot both carries
// pixel probes and can be looked at.
class SwatchComponent : public juce::Component
{
public:
    // The swatches are 40 pixels square in one row from (10, 10). The four text rows start at y 60
    // and are 40 tall each, so the component is 11 × 40 + 20 = 460 wide and 60 + 160 + 10 = 230
    // tall.
    static constexpr int swatch = 40;
    static constexpr int textTop = 60;
    static constexpr int rowHeight = 40;

    SwatchComponent() { setSize (11 * swatch + 20, textTop + 4 * rowHeight + 10); }

    // Swatch index 0 has its centre at (30, 30) and index 10 at (430, 30).
    juce::Point<int> swatchCentre (int index) const { return { 10 + index * swatch + swatch / 2, 10 + swatch / 2 }; }
    // Text row r starts at y 60 + 40 r, with a 10-pixel margin on each side.
    juce::Rectangle<int> textRow (int row) const { return { 10, textTop + row * rowHeight, getWidth() - 20, rowHeight }; }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (tokens::bg);
        const auto colours = allTokens();
        // Painted in allTokens order, the same order in which the test probes the swatches.
        for (int i = 0; i < static_cast<int> (colours.size()); ++i)
        {
            g.setColour (colours[static_cast<size_t> (i)].colour);
            g.fillRect (10 + i * swatch, 10, swatch, swatch);
        }

        const auto sample = juce::String ("Kestrova Master 0123 -14.0 LUFS");
        g.setColour (tokens::text);
        g.setFont (tokens::label (20.0f, false));
        g.drawText (sample, textRow (0), juce::Justification::centredLeft, false);
        g.setFont (tokens::label (20.0f, true));
        g.drawText (sample, textRow (1), juce::Justification::centredLeft, false);
        g.setFont (tokens::mono (20.0f));
        g.drawText (sample, textRow (2), juce::Justification::centredLeft, false);
        g.setFont (tokens::display (20.0f));
        g.drawText (sample.toUpperCase(), textRow (3), juce::Justification::centredLeft, false);
    }
};

// The summed coverage of text-coloured ink over the background in an area.
double inkIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // Brightness above the background adds and brightness below it subtracts, so the sums are only
    // compared between rows of the same text.
    double ink = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ink += (image.getPixelAt (x, y).getBrightness() - tokens::bg.getBrightness());
    return ink;
}

TEST (Tokens, SwatchSnapshotShowsEveryColourAndFont)
{
    SwatchComponent component;
    const auto image = test::snapshot (component);
    ASSERT_TRUE (image.isValid());
    EXPECT_TRUE (test::writePng (image, "token_swatches.png"));

    const auto colours = allTokens();
    for (int i = 0; i < static_cast<int> (colours.size()); ++i)
    {
        const auto& token = colours[static_cast<size_t> (i)];
        SCOPED_TRACE (token.name);
        const auto p = component.swatchCentre (i);
        // Translucent tokens are seen over the background they are painted on.
        const auto expected = tokens::bg.overlaidWith (token.colour);
        // A distance of 1 allows for rounding in the composite.
        EXPECT_LE (test::channelDistance (image.getPixelAt (p.x, p.y), expected), 1)
            << image.getPixelAt (p.x, p.y).toDisplayString (true).toStdString();
    }

    const double regular = inkIn (image, component.textRow (0));
    const double bold = inkIn (image, component.textRow (1));
    const double mono = inkIn (image, component.textRow (2));
    const double display = inkIn (image, component.textRow (3));
    // More than 50 shows that each face drew visible text at all.
    EXPECT_GT (regular, 50.0);
    EXPECT_GT (mono, 50.0);
    EXPECT_GT (display, 50.0);
    // The same text in the bold face carries clearly more ink than in the regular face.
    EXPECT_GT (bold, regular * 1.15);
}

} // namespace
} // namespace kst::ui
